# The install tree and the exported CMake package.
#
#   <prefix>/lib/libvexo_*.so.<version>   every library and mark module (RUNPATH $ORIGIN), with
#                                          the links libvexo_*.so.<soversion> (its SONAME) and libvexo_*.so
#   <prefix>/lib/libvexo.so               the umbrella a host links with -lvexo (a linker script)
#   <prefix>/lib/vexo/rules/*.lp           the rule programs the solver wrapper reads
#   <prefix>/lib/cmake/vexo/               vexoConfig.cmake, vexoConfigVersion.cmake, vexoTargets*.cmake
#   <prefix>/lib/pkgconfig/vexo.pc        every library
#   <prefix>/lib/pkgconfig/vexo-documents.pc  the libraries of vexo::documents (no VTK)
#   <prefix>/include/vexo/..., loomwright/ the public headers, with vexo/export/*.h and vexo/version.hpp
#   <prefix>/include/vexo/third_party/     clingo.h and clingo.hh (Debian ships only the library)
#   <prefix>/share/vexo/node_modules/      the browser bundles the pages copy, with their licences
#   <prefix>/bin/vexo-render               (RUNPATH $ORIGIN/../lib)
#
# Nothing installed names the source or the build tree: the libraries find
# each other, the mark modules, the rules and the page libraries from where
# the library that needs them lies (dladdr).
include(CMakePackageConfigHelpers)

set(VEXO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/vexo"
    CACHE STRING "Where vexoConfig.cmake is installed, below the prefix")
set(VEXO_INSTALL_RULESDIR "${CMAKE_INSTALL_LIBDIR}/vexo/rules")
set(VEXO_INSTALL_JSDIR "${CMAKE_INSTALL_DATADIR}/vexo/node_modules")

# The browser bundles the page writers copy (relative to node_modules), and
# the licence files that go with them.
set(VEXO_PAGE_BUNDLES
  echarts/dist/echarts.min.js echarts/LICENSE echarts/NOTICE
  echarts-gl/dist/echarts-gl.min.js echarts-gl/LICENSE
  deck.gl/dist.min.js deck.gl/LICENSE
  @deck.gl/json/dist.min.js @deck.gl/json/LICENSE)

# A path below the prefix, relative to the library folder.
function(vexo_path_from_libdir out to)
  file(RELATIVE_PATH rel "/prefix/${CMAKE_INSTALL_LIBDIR}" "/prefix/${to}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# Linker flags for a library file: "-L<folder> -l<name>" when the folder
# holds the name's lib<name>.so (the folder left out when the linker
# searches it anyway), else the file itself.
function(vexo_pc_file_flags out file)
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(base "${file}" NAME)
  set(flags "${file}")
  if(base MATCHES "^lib(.+)[.]so([.].*)?$")
    set(name "${CMAKE_MATCH_1}")
    if(EXISTS "${folder}/lib${name}.so")
      set(flags "-l${name}")
      if(NOT folder IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
        set(flags "-L${folder} ${flags}")
      endif()
    endif()
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# The library file of an imported target (its release, plain or debug one).
function(vexo_imported_file out target)
  set(location "")
  foreach(property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION_NONE
                   IMPORTED_LOCATION IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_DEBUG)
    if(NOT location)
      get_target_property(location ${target} ${property})
    endif()
  endforeach()
  if(NOT location)
    message(FATAL_ERROR "${target} names no library file")
  endif()
  set(${out} "${location}" PARENT_SCOPE)
endfunction()

# The linker flags of imported targets (their release, plain or debug
# library file), each -L folder once.
function(vexo_pc_link_flags out)
  set(folders "")
  set(names "")
  foreach(dep IN LISTS ARGN)
    vexo_imported_file(location ${dep})
    vexo_pc_file_flags(flags "${location}")
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-L")
        if(NOT flag IN_LIST folders)
          list(APPEND folders "${flag}")
        endif()
      else()
        list(APPEND names "${flag}")
      endif()
    endforeach()
  endforeach()
  list(JOIN folders " " folder_text)
  list(JOIN names " " name_text)
  string(STRIP "${folder_text} ${name_text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The umbrella library libvexo.so: a GNU ld script, as libc.so is, so that
# `-lvexo` links every vexo library and the libraries that the public
# headers call inline (fmt, libxml2, clingo, the VTK objects vexo hands
# out). Each is AS_NEEDED: the host's program needs only those it calls, so
# a host of the documents alone loads no VTK library.
function(vexo_install_umbrella)
  get_property(libraries GLOBAL PROPERTY VEXO_LIBRARIES)
  set(inputs "")
  foreach(target IN LISTS libraries)
    string(APPEND inputs " -l${target}")
  endforeach()
  foreach(target IN ITEMS fmt::fmt LibXml2::LibXml2 VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel
                          VTK::CommonMath VTK::CommonTransforms VTK::RenderingCore VTK::RenderingVolume)
    vexo_imported_file(file ${target})
    string(APPEND inputs " ${file}")
  endforeach()
  string(APPEND inputs " ${VEXO_CLINGO_LIBRARY}")
  file(WRITE "${CMAKE_BINARY_DIR}/package/libvexo.so"
    "/* GNU ld script\n"
    "   vexo ${PROJECT_VERSION}: a host links every vexo library with -lvexo; each library here becomes\n"
    "   a dependency of the host's program only when the program calls it. */\n"
    "INPUT(AS_NEEDED(${inputs} ))\n")
  install(FILES "${CMAKE_BINARY_DIR}/package/libvexo.so" DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT vexo)
endfunction()

function(vexo_install_package)
  vexo_install_umbrella()
  install(TARGETS vexo_clingo EXPORT vexoTargets)
  # The public headers: not a module's own (_name.hpp) nor a library's
  # shared internals (name_internal.hpp), which no public header includes.
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/vexo" "${PROJECT_SOURCE_DIR}/src/loomwright"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT vexo
    FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h"
    PATTERN "_*.hpp" EXCLUDE PATTERN "*_internal.hpp" EXCLUDE)
  install(DIRECTORY "${CMAKE_BINARY_DIR}/generated/vexo/export"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vexo" COMPONENT vexo)
  install(FILES "${CMAKE_BINARY_DIR}/generated/vexo/version.hpp"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vexo" COMPONENT vexo)
  install(FILES "${VEXO_THIRD_PARTY_INCLUDE}/clingo.h" "${VEXO_THIRD_PARTY_INCLUDE}/clingo.hh"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/vexo/third_party" COMPONENT vexo)
  install(DIRECTORY "${CMAKE_BINARY_DIR}/lib/vexo/rules/"
    DESTINATION "${VEXO_INSTALL_RULESDIR}" COMPONENT vexo FILES_MATCHING PATTERN "*.lp")
  foreach(bundle IN LISTS VEXO_PAGE_BUNDLES)
    get_filename_component(folder "${bundle}" DIRECTORY)
    install(FILES "${VEXO_JS_MODULES_DIR}/${bundle}"
      DESTINATION "${VEXO_INSTALL_JSDIR}/${folder}" COMPONENT vexo)
  endforeach()

  install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION "${VEXO_INSTALL_CMAKEDIR}" COMPONENT vexo)
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/vexoConfig.cmake.in"
    "${CMAKE_BINARY_DIR}/package/vexoConfig.cmake"
    INSTALL_DESTINATION "${VEXO_INSTALL_CMAKEDIR}")
  # As compatible as the libraries' SONAMEs say: before 1.0 one minor
  # version, from 1.0 on one major version.
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(compatibility SameMinorVersion)
  else()
    set(compatibility SameMajorVersion)
  endif()
  write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/vexoConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}" COMPATIBILITY ${compatibility})
  install(FILES "${CMAKE_BINARY_DIR}/package/vexoConfig.cmake"
                "${CMAKE_BINARY_DIR}/package/vexoConfigVersion.cmake"
    DESTINATION "${VEXO_INSTALL_CMAKEDIR}" COMPONENT vexo)

  # pkg-config: vexo.pc (every library) and vexo-documents.pc (the
  # libraries of vexo::documents, without VTK). What pkg-config knows
  # (fmt, nlohmann_json, libxml2) is required by name; VTK and clingo,
  # which have no .pc file, are named by their folder and library name.
  # The public headers include fmt, nlohmann-json and libxml2, and a host's
  # own code links what they define inline (the formatting log functions
  # call fmt; clingo.hh calls clingo; the VTK objects vexo hands out).
  set(VEXO_PC_REQUIRES "fmt, nlohmann_json = ${VEXO_NLOHMANN_JSON_VERSION}, libxml-2.0")
  get_property(libraries GLOBAL PROPERTY VEXO_LIBRARIES)
  get_property(document_libraries GLOBAL PROPERTY VEXO_DOCUMENT_LIBRARIES)
  vexo_pc_link_flags(vtk_libs VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel VTK::CommonMath
                              VTK::CommonTransforms VTK::RenderingCore VTK::RenderingVolume)
  vexo_pc_file_flags(clingo_libs "${VEXO_CLINGO_LIBRARY}")
  set(cflags "")
  get_target_property(dirs VTK::CommonCore INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    # The compiler's own folders are searched anyway; naming them with -I
    # would change the order of its system headers.
    if(dir AND NOT dir MATCHES "[$]<" AND NOT dir STREQUAL "/usr/include" AND NOT " ${cflags} " MATCHES " -I${dir} ")
      string(APPEND cflags " -I${dir}")
    endif()
  endforeach()
  # The prefix from where the file lies, so that a moved prefix still works.
  file(RELATIVE_PATH VEXO_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  foreach(package IN ITEMS vexo vexo-documents)
    if(package STREQUAL "vexo")
      set(VEXO_PC_DESCRIPTION "Visualization engine: ECharts options, VTK scenes and deck.gl layers from a chart specification")
      set(listed ${libraries})
      set(VEXO_PC_CFLAGS "${cflags}")
      set(VEXO_PC_EXTRA_LIBS "${vtk_libs} ${clingo_libs}")
    else()
      set(VEXO_PC_DESCRIPTION "vexo's documents: read, check, complete and write chart specifications (no VTK)")
      set(listed ${document_libraries})
      set(VEXO_PC_CFLAGS "")
      set(VEXO_PC_EXTRA_LIBS "${clingo_libs}")
    endif()
    set(VEXO_PC_NAME "${package}")
    set(VEXO_PC_LIBS "")
    foreach(target IN LISTS listed)
      string(APPEND VEXO_PC_LIBS " -l${target}")
    endforeach()
    configure_file("${PROJECT_SOURCE_DIR}/cmake/vexo.pc.in" "${CMAKE_BINARY_DIR}/package/${package}.pc" @ONLY)
    install(FILES "${CMAKE_BINARY_DIR}/package/${package}.pc"
      DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT vexo)
  endforeach()
endfunction()
