# vexo_module(NAME <name> [DELIVERABLE] SOURCES ... [LOADS <deliverables>...]
#             [LINKS <other targets>...] [TESTS <test sources>...] [TEST_LINKS ...]
#             [TEST_LABELS ...])
#
# Makes the shared library vexo_<name> (alias vexo::<name>) from SOURCES.
# Symbols are hidden by default; each library gets an export header
# <vexo/export/<name>.h> with the macro VEXO_<NAME>_EXPORT.
# LOADS names other vexo libraries (without the vexo_ prefix), LINKS any
# other target. TESTS builds the executable test_<name> with GoogleTest and
# registers its cases with CTest.
include(GenerateExportHeader)
include(GoogleTest)

set_property(GLOBAL PROPERTY VEXO_DELIVERABLES "")

set(VEXO_WARNINGS -Wall -Wextra -Wpedantic)
if(VEXO_SANITIZE)
  set(VEXO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${VEXO_SANITIZE_FLAGS})
  add_link_options(${VEXO_SANITIZE_FLAGS})
endif()

function(vexo_module)
  cmake_parse_arguments(M "DELIVERABLE" "NAME"
    "SOURCES;LOADS;LINKS;TESTS;TEST_LINKS;TEST_LABELS" ${ARGN})
  set(target vexo_${M_NAME})
  add_library(${target} SHARED ${M_SOURCES})
  add_library(vexo::${M_NAME} ALIAS ${target})
  string(TOUPPER "${M_NAME}" upper)
  string(REGEX REPLACE "^_" "" upper "${upper}")
  set(export_dir "${CMAKE_BINARY_DIR}/generated")
  generate_export_header(${target}
    BASE_NAME vexo_${upper}
    EXPORT_MACRO_NAME VEXO_${upper}_EXPORT
    EXPORT_FILE_NAME "${export_dir}/vexo/export/${M_NAME}.h")
  target_include_directories(${target} PUBLIC
    "${PROJECT_SOURCE_DIR}/src" "${export_dir}")
  target_compile_options(${target} PRIVATE ${VEXO_WARNINGS})
  foreach(dep IN LISTS M_LOADS)
    target_link_libraries(${target} PUBLIC vexo_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LINKS})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
  if(M_DELIVERABLE)
    set_property(GLOBAL APPEND PROPERTY VEXO_DELIVERABLES ${target})
  endif()
  if(M_TESTS AND VEXO_BUILD_TESTS)
    vexo_test(NAME ${M_NAME} SOURCES ${M_TESTS} LINKS ${target} ${M_TEST_LINKS}
              LABELS ${M_TEST_LABELS})
  endif()
endfunction()

# vexo_test(NAME <name> SOURCES ... LINKS ... [LABELS ...])
function(vexo_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LINKS;LABELS" ${ARGN})
  set(exe test_${T_NAME})
  add_executable(${exe} ${T_SOURCES})
  target_compile_options(${exe} PRIVATE ${VEXO_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${T_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    VEXO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_NAME};${T_LABELS}")
endfunction()

# The INTERFACE target vexo::vexo links every deliverable that exists.
function(vexo_finalize)
  get_property(all GLOBAL PROPERTY VEXO_DELIVERABLES)
  add_library(vexo INTERFACE)
  add_library(vexo::vexo ALIAS vexo)
  target_link_libraries(vexo INTERFACE ${all})
endfunction()
