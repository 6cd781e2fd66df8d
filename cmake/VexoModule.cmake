# Libraries and their tests.
#
# vexo_module(NAME <name> [DELIVERABLE | PART] SOURCES ...
#             [LOADS <vexo libraries>...]
#             [PUBLIC_LINKS <targets>...] [PRIVATE_LINKS <targets>...]
#             [TESTS <test sources>...] [TEST_LINKS <targets>...]
#             [TEST_LABELS <labels>...] [TEST_DEFINITIONS <definitions>...]
#             [TEST_INTERNALS])
#
# Makes the shared library vexo_<name> (alias vexo::<name>) from SOURCES.
# Symbols are hidden by default; each library gets an export header
# <vexo/export/<name>.h> with the macro VEXO_<NAME>_EXPORT (and
# VEXO_<NAME>_TESTED for what only its tests call, exported only with
# VEXO_TEST_INTERNALS, hidden otherwise), and keeps the template instances
# of the standard library and nlohmann_json its code made to itself
# (cmake/vexo-exports.map).
#
# Parts. A PART is a library that no other links: vexo loads it by name
# (vexo::load_part) when a build needs what it holds, so that what every
# build needs starts without VTK's rendering, igraph, GEOS, clingo or
# OpenSSL. It exports its entry alone (cmake/vexo-part.map); the library
# that declares its functions for hosts defines them, calling the part's
# table. Every program of the build depends on every part, so that a part
# is built before a program that may load it.
#
# Linking. LOADS names other vexo libraries (without the vexo_ prefix); they
# are linked PUBLIC. Every other dependency (GEOS, ICU, clingo, GSL, libxml2,
# VTK, zlib, Threads, the dl library, loomwright...) is PRIVATE_LINKS unless
# a public header of the library includes its headers, and only then
# PUBLIC_LINKS: `grep '#include <' <the library's .hpp files>` decides. A
# test that uses a third-party library itself links it (TEST_LINKS), even
# when its library links it already.
#
# Tests. Test sources live under tests/, mirroring src/
# (tests/vexo/asp/test_aspkernel.cpp tests src/vexo/asp/aspkernel.cpp),
# with their fixtures under tests/data/. Every test executable is declared
# in the CMakeLists.txt that makes the library it tests, right after the
# library; there are no test declarations under tests/ (tests/CMakeLists.txt
# holds only the test of the third-party set, which has no library of ours):
#   - TESTS of vexo_module() make the library's test executable test_<name>,
#     linked with the library and TEST_LINKS, compiled with
#     TEST_DEFINITIONS;
#   - vexo_test(NAME <name>_<topic> ...) beside the vexo_module() call makes
#     any further executable of that library, for cases that need a process
#     of their own (a host that registers its logger before first use, one
#     executable per core topic).
# An executable that calls a library's VEXO_<NAME>_TESTED internals is
# declared so (TEST_INTERNALS of vexo_module(), INTERNALS of vexo_test()):
# it is built only with VEXO_TEST_INTERNALS, since without it the libraries
# export none of them. The test vexo_libraries.exported_internals fails on
# an executable that calls one without the declaration, and on one that
# declares it and calls none. Code that names such an executable after its
# declaration asks if(TARGET test_<name>).
# The cases of an executable carry the label of its name (without test_),
# plus TEST_LABELS / LABELS; cases that need an X display (VTK rendering)
# carry the label `render`: their executables are linked with
# tests/vexo/builder/driver/pages/own_display.cpp, so that each test process
# draws on an Xvfb of its own and render tests run side by side. Each
# test gets VEXO_TEST_DATA_DIR, the path of tests/data. vexo_finalize()
# stops the configuration when a tests/.../test_*.cpp file belongs to no
# test executable, so a test file is never left out unnoticed.
include(GenerateExportHeader)
include(GoogleTest)

set_property(GLOBAL PROPERTY VEXO_DELIVERABLES "")
set_property(GLOBAL PROPERTY VEXO_TEST_SOURCES "")

set(VEXO_WARNINGS -Wall -Wextra -Wpedantic)
# CI builds with every warning an error (VEXO_WERROR=ON scripts/test), so
# that a new warning fails it; the build has none.
if(VEXO_WERROR)
  list(APPEND VEXO_WARNINGS -Werror)
endif()
if(VEXO_SANITIZE)
  # GCC leaves the conversion of a NaN or out-of-range double to an integer
  # out of "undefined": it is asked for by name.
  set(VEXO_SANITIZE_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_compile_options(${VEXO_SANITIZE_FLAGS})
  add_link_options(${VEXO_SANITIZE_FLAGS})
endif()

function(vexo_module)
  cmake_parse_arguments(M "DELIVERABLE;PART;TEST_INTERNALS" "NAME"
    "SOURCES;LOADS;PUBLIC_LINKS;PRIVATE_LINKS;LINKS;TESTS;TEST_LINKS;TEST_LABELS;TEST_DEFINITIONS"
    ${ARGN})
  if(M_LINKS)
    message(FATAL_ERROR "vexo_module(${M_NAME}): LINKS is gone: list each dependency under "
      "PUBLIC_LINKS (a public header includes it) or PRIVATE_LINKS (the sources only)")
  endif()
  set(target vexo_${M_NAME})
  add_library(${target} SHARED ${M_SOURCES})
  add_library(vexo::${M_NAME} ALIAS ${target})
  string(TOUPPER "${M_NAME}" upper)
  string(REGEX REPLACE "^_" "" upper "${upper}")
  set(export_dir "${CMAKE_BINARY_DIR}/generated")
  # VEXO_<NAME>_TESTED marks what only the library's own tests call:
  # exported for them with VEXO_TEST_INTERNALS, else hidden as the
  # library's own.
  if(VEXO_TEST_INTERNALS)
    set(internal_macro
      "\n/* VEXO_${upper}_TESTED marks what libvexo_${M_NAME} exports for vexo's own tests\n"
      "   alone (a build with VEXO_TEST_INTERNALS): it is not an interface of vexo, and\n"
      "   may change or go in any release. cmake/vexo-internal-exports.txt lists each\n"
      "   such symbol. */\n"
      "#define VEXO_${upper}_TESTED VEXO_${upper}_EXPORT\n")
  else()
    set(internal_macro
      "\n/* VEXO_${upper}_TESTED marks what only vexo's own tests call in libvexo_${M_NAME}:\n"
      "   this build (without VEXO_TEST_INTERNALS) does not export it. It is not an\n"
      "   interface of vexo. */\n"
      "#define VEXO_${upper}_TESTED VEXO_${upper}_NO_EXPORT\n")
  endif()
  string(CONCAT internal_macro ${internal_macro})
  generate_export_header(${target}
    BASE_NAME vexo_${upper}
    EXPORT_MACRO_NAME VEXO_${upper}_EXPORT
    EXPORT_FILE_NAME "${export_dir}/vexo/export/${M_NAME}.h"
    CUSTOM_CONTENT_FROM_VARIABLE internal_macro)
  target_include_directories(${target} PUBLIC
    "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>" "$<BUILD_INTERFACE:${export_dir}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  target_compile_options(${target} PRIVATE ${VEXO_WARNINGS})
  # Beyond what -fvisibility=hidden hides, the instances of the standard
  # library's and nlohmann_json's templates the library's code made stay
  # its own (cmake/vexo-exports.map); a part keeps everything but its entry
  # (cmake/vexo-part.map).
  set(export_map "${PROJECT_SOURCE_DIR}/cmake/vexo-exports.map")
  if(M_PART)
    set(export_map "${PROJECT_SOURCE_DIR}/cmake/vexo-part.map")
    set_property(GLOBAL APPEND PROPERTY VEXO_PART_TARGETS ${target})
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${export_map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${export_map}")
  foreach(dep IN LISTS M_LOADS)
    target_link_libraries(${target} PUBLIC vexo_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_PUBLIC_LINKS} PRIVATE ${M_PRIVATE_LINKS})
  # Installed, a library finds its siblings beside itself. Its file is
  # libvexo_<name>.so.<version>, its SONAME libvexo_<name>.so.<soversion>
  # (a link to the file), and libvexo_<name>.so a link to that.
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
    EXPORT_NAME ${M_NAME}
    VERSION "${PROJECT_VERSION}"
    SOVERSION "${VEXO_SOVERSION}"
    INSTALL_RPATH "$ORIGIN")
  set_property(GLOBAL APPEND PROPERTY VEXO_LIBRARIES ${target})
  if(VEXO_INSTALL)
    install(TARGETS ${target} EXPORT vexoTargets
      LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT vexo)
  endif()
  if(M_DELIVERABLE)
    set_property(GLOBAL APPEND PROPERTY VEXO_DELIVERABLES ${target})
  endif()
  if(M_TESTS)
    set(internals "")
    if(M_TEST_INTERNALS)
      set(internals INTERNALS)
    endif()
    vexo_test(NAME ${M_NAME} SOURCES ${M_TESTS} LINKS ${target} ${M_TEST_LINKS}
              LABELS ${M_TEST_LABELS} DEFINITIONS ${M_TEST_DEFINITIONS} ${internals})
  elseif(M_TEST_INTERNALS)
    message(FATAL_ERROR "vexo_module(${M_NAME}): TEST_INTERNALS without TESTS")
  endif()
endfunction()

# vexo_test(NAME <name> SOURCES ... LINKS ... [LABELS ...] [DEFINITIONS ...]
#           [INTERNALS])
# makes the test executable test_<name> when VEXO_BUILD_TESTS is on; one
# that calls VEXO_<NAME>_TESTED internals (INTERNALS) only with
# VEXO_TEST_INTERNALS as well.
function(vexo_test)
  cmake_parse_arguments(T "INTERNALS" "NAME" "SOURCES;LINKS;LABELS;DEFINITIONS" ${ARGN})
  if(NOT VEXO_BUILD_TESTS)
    return()
  endif()
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY VEXO_TEST_SOURCES "${source}")
  endforeach()
  if(T_INTERNALS AND NOT VEXO_TEST_INTERNALS)
    set_property(GLOBAL APPEND PROPERTY VEXO_TESTS_LEFT_OUT test_${T_NAME})
    return()
  endif()
  set(exe test_${T_NAME})
  set(support)
  if("render" IN_LIST T_LABELS)
    # Each render test process starts an X server of its own.
    set(support "${PROJECT_SOURCE_DIR}/tests/vexo/builder/driver/pages/own_display.cpp")
  endif()
  add_executable(${exe} ${T_SOURCES} ${support})
  target_compile_options(${exe} PRIVATE ${VEXO_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${T_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    VEXO_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data" ${T_DEFINITIONS})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # Labels are set after discovery by a script of their own: a list handed
  # to gtest_discover_tests(PROPERTIES LABELS ...) loses its semicolons on
  # the way, and every label after the first became a property name.
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60)
  set(labels ${T_NAME} ${T_LABELS})
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
  file(WRITE "${label_script}"
    "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
  if(T_INTERNALS)
    set_property(GLOBAL APPEND PROPERTY VEXO_INTERNAL_TEST_TARGETS ${exe})
  else()
    set_property(GLOBAL APPEND PROPERTY VEXO_PUBLIC_TEST_TARGETS ${exe})
  endif()
endfunction()

# The INTERFACE target vexo::vexo links every library of vexo: the
# deliverables, and the answer-set driver and workspace workflows that the
# README documents for hosts (check_document, run_check, render_figures).
# With tests, every tests/.../test_*.cpp must belong to a test executable.
#
# The INTERFACE target vexo::documents links what a host needs that only
# reads, checks, completes and writes specifications (the document model,
# the XML reader and writer, the answer-set driver and applicator), and
# nothing of VTK: the configuration stops when one of its libraries links
# VTK, directly or through another. VEXO_DOCUMENT_LIBRARIES holds its
# libraries, dependencies first.
set(VEXO_DOCUMENT_TARGETS vexo_chartdoc vexo_xmlreader vexo_serializer vexo_aspdriver vexo_applicator)

# Every target `target` links, directly or through another, private links
# of its libraries included, each once, dependencies first.
function(vexo_link_closure out target)
  set(seen "")
  set(order "")
  function(_vexo_visit item)
    if(item MATCHES "^[$]<LINK_ONLY:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item IN_LIST seen)
      return()
    endif()
    list(APPEND seen "${item}")
    set(seen "${seen}" PARENT_SCOPE)
    if(TARGET "${item}")
      get_target_property(type "${item}" TYPE)
      set(links "")
      get_target_property(public "${item}" INTERFACE_LINK_LIBRARIES)
      if(public)
        list(APPEND links ${public})
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(private "${item}" LINK_LIBRARIES)
        if(private)
          list(APPEND links ${private})
        endif()
      endif()
      foreach(link IN LISTS links)
        _vexo_visit("${link}")
        set(seen "${seen}" PARENT_SCOPE)
      endforeach()
    endif()
    list(APPEND order "${item}")
    set(order "${order}" PARENT_SCOPE)
  endfunction()
  _vexo_visit("${target}")
  set(${out} "${order}" PARENT_SCOPE)
endfunction()

# The marks stand beneath the build driver: no library under
# src/vexo/builder/construction/ links one under src/vexo/builder/driver/,
# directly or through another, and no source or header of theirs includes
# a header of the driver. What both use (the map geometry, the frames, the
# themes) lives beneath the marks.
function(vexo_check_layers libraries)
  set(construction "${PROJECT_SOURCE_DIR}/src/vexo/builder/construction")
  set(driver "${PROJECT_SOURCE_DIR}/src/vexo/builder/driver")
  set(driver_libraries "")
  foreach(target IN LISTS libraries)
    get_target_property(dir ${target} SOURCE_DIR)
    if(dir STREQUAL driver OR dir MATCHES "^${driver}/")
      list(APPEND driver_libraries ${target})
    endif()
  endforeach()
  foreach(target IN LISTS libraries)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT (dir STREQUAL construction OR dir MATCHES "^${construction}/"))
      continue()
    endif()
    vexo_link_closure(closure ${target})
    foreach(item IN LISTS closure)
      if(item IN_LIST driver_libraries)
        message(FATAL_ERROR "${target} (a mark module) links ${item} of the build driver: move what the marks "
          "need of it beneath them (a module of its own under src/vexo/builder/)")
      endif()
    endforeach()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${construction}/*.cpp" "${construction}/*.hpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"vexo/builder/driver/")
    if(includes)
      list(GET includes 0 first)
      message(FATAL_ERROR "${source}: ${first}: a mark module includes a header of the build driver; move what "
        "it needs beneath the marks")
    endif()
  endforeach()
endfunction()

# Every executable target of `dir` and the folders below it that links one
# of `libraries` (not the tools the build runs, which the parts may need).
function(vexo_programs out dir libraries)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(link IN_LIST libraries)
        list(APPEND found ${target})
        break()
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vexo_programs(below "${subdir}" "${libraries}")
    list(APPEND found ${below})
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(vexo_finalize)
  get_property(all GLOBAL PROPERTY VEXO_LIBRARIES)
  # The parts are loaded by name, never linked: every program (vexo-render,
  # the tests, the benches, the fuzzers) needs them built.
  get_property(parts GLOBAL PROPERTY VEXO_PART_TARGETS)
  if(parts)
    add_custom_target(vexo_parts)
    add_dependencies(vexo_parts ${parts})
    vexo_programs(programs "${PROJECT_SOURCE_DIR}" "${all}")
    foreach(program IN LISTS programs)
      add_dependencies(${program} vexo_parts)
    endforeach()
  endif()
  add_library(vexo INTERFACE)
  add_library(vexo::vexo ALIAS vexo)
  target_link_libraries(vexo INTERFACE ${all})

  add_library(vexo_documents INTERFACE)
  add_library(vexo::documents ALIAS vexo_documents)
  set_target_properties(vexo_documents PROPERTIES EXPORT_NAME documents)
  target_link_libraries(vexo_documents INTERFACE ${VEXO_DOCUMENT_TARGETS})
  vexo_link_closure(closure vexo_documents)
  set(document_libraries "")
  foreach(item IN LISTS closure)
    if(item MATCHES "^VTK::|vtk")
      message(FATAL_ERROR "vexo::documents links ${item}: a host that only reads, checks and writes "
        "specifications would need VTK. Keep VTK out of ${VEXO_DOCUMENT_TARGETS} and what they load.")
    endif()
    if(item IN_LIST all)
      list(APPEND document_libraries "${item}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VEXO_DOCUMENT_LIBRARIES "${document_libraries}")
  vexo_check_layers("${all}")

  if(VEXO_INSTALL)
    install(TARGETS vexo vexo_documents EXPORT vexoTargets)
    vexo_install_package()
    if(VEXO_TEST_INTERNALS)
      string(CONCAT warning "vexo: this build exports the internals of its libraries that only vexo's "
        "tests call (VEXO_TEST_INTERNALS=ON): a build for installing leaves the option off, as "
        "scripts/test-install builds one")
      install(CODE "message(WARNING \"${warning}\")" COMPONENT vexo)
    endif()
  endif()
  if(VEXO_BUILD_TESTS)
    get_property(left_out GLOBAL PROPERTY VEXO_TESTS_LEFT_OUT)
    if(left_out)
      list(LENGTH left_out count)
      message(STATUS "vexo: ${count} test executables call internals that only a build with "
        "-DVEXO_TEST_INTERNALS=ON exports, and are not built (scripts/test builds them)")
    endif()
    # No library exports an internal (a name in a detail or an anonymous
    # namespace, or one that starts with an underscore) that
    # cmake/vexo-internal-exports.txt does not list with its reason; without
    # VEXO_TEST_INTERNALS none of those only the tests call. The programs
    # not declared to call them call none, and those declared call some.
    set(library_files "")
    foreach(target IN LISTS all)
      list(APPEND library_files "$<TARGET_FILE:${target}>")
    endforeach()
    set(program_arguments "")
    get_property(public_tests GLOBAL PROPERTY VEXO_PUBLIC_TEST_TARGETS)
    get_property(internal_tests GLOBAL PROPERTY VEXO_INTERNAL_TEST_TARGETS)
    if(TARGET vexo-render)
      list(APPEND public_tests vexo-render)
    endif()
    foreach(program IN LISTS public_tests)
      list(APPEND program_arguments --public "$<TARGET_FILE:${program}>")
    endforeach()
    foreach(program IN LISTS internal_tests)
      list(APPEND program_arguments --internal "$<TARGET_FILE:${program}>")
    endforeach()
    set(mode "")
    if(NOT VEXO_TEST_INTERNALS)
      set(mode --hidden)
    endif()
    add_test(NAME vexo_libraries.exported_internals
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/exported-internals" ${mode} ${program_arguments}
              "${CMAKE_BINARY_DIR}" ${library_files})
    set_tests_properties(vexo_libraries.exported_internals PROPERTIES LABELS libraries)
    file(GLOB_RECURSE test_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/test_*.cpp")
    get_property(registered GLOBAL PROPERTY VEXO_TEST_SOURCES)
    if(registered)
      list(REMOVE_ITEM test_files ${registered})
    endif()
    if(test_files)
      list(JOIN test_files "\n  " unregistered)
      message(FATAL_ERROR "test sources that no test executable compiles (declare them with "
        "vexo_module(TESTS) or vexo_test() beside their library):\n  ${unregistered}")
    endif()
  endif()
endfunction()
