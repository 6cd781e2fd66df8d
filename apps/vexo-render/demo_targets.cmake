# What scripts/demo builds: the commands Ninja runs for the targets the
# script names (`scripts/demo --targets`), read from this build's graph
# whether or not they are up to date. They must link vexo-render and every
# mark module it loads (MODULES, the library targets), and must compile no
# test program, no benchmark and no fuzz target.
execute_process(COMMAND bash "${DEMO}" --targets
  RESULT_VARIABLE status OUTPUT_VARIABLE targets ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scripts/demo --targets failed (${status}): ${err}")
endif()
string(STRIP "${targets}" targets)
string(REPLACE "\n" ";" targets "${targets}")
if(NOT targets)
  message(FATAL_ERROR "scripts/demo --targets names no target")
endif()
execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t commands ${targets}
  RESULT_VARIABLE status OUTPUT_VARIABLE commands ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t commands ${targets} failed (${status}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${commands}")
set(unwanted "")
foreach(line IN LISTS lines)
  # A test, benchmark or fuzz program: its object files or its link.
  if(line MATCHES "(^| |/)(tests/test_|test_[A-Za-z0-9_]+\\.dir/|bench/|fuzz/|[A-Za-z0-9_]*_bench|gtest|gmock)")
    string(SUBSTRING "${line}" 0 200 shown)
    list(APPEND unwanted "${shown}")
  endif()
endforeach()
if(unwanted)
  list(JOIN unwanted "\n  " shown)
  message(FATAL_ERROR "the demo's build runs commands for tests or benchmarks:\n  ${shown}")
endif()
foreach(module IN LISTS MODULES ITEMS vexo-render)
  if(module STREQUAL "vexo-render")
    set(output "bin/vexo-render")
  else()
    set(output "lib/lib${module}[.]so[.0-9]*")
  endif()
  if(NOT commands MATCHES " -o ${output} ")
    message(FATAL_ERROR "the demo's build does not link ${output}")
  endif()
endforeach()
