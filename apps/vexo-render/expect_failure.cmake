# Runs PROGRAM with ARGS (a ;-list, may be empty) and checks that it exits
# with EXPECT_STATUS and that its stderr is one line starting with
# EXPECT_STDERR.
include("${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake")
