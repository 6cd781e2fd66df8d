# Runs PROGRAM with ARGS (a ;-list, may be empty) and checks that it exits
# with EXPECT_STATUS and that its stderr is one line starting with
# EXPECT_STDERR.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL EXPECT_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}; stderr: ${err}")
endif()
string(FIND "${err}" "${EXPECT_STDERR}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "stderr does not start with '${EXPECT_STDERR}': ${err}")
endif()
string(REGEX MATCHALL "\n" lines "${err}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "stderr holds ${count} lines, expected one: ${err}")
endif()
