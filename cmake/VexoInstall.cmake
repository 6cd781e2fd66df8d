# The install tree and the exported CMake package.
#
#   <prefix>/lib/libvexo_*.so             every library and mark module (RUNPATH $ORIGIN)
#   <prefix>/lib/vexo/rules/*.lp           the rule programs the solver wrapper reads
#   <prefix>/lib/cmake/vexo/               vexoConfig.cmake, vexoConfigVersion.cmake, vexoTargets*.cmake
#   <prefix>/lib/pkgconfig/vexo.pc
#   <prefix>/include/vexo/..., loomwright/ the headers, with vexo/export/*.h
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

function(vexo_install_package)
  install(TARGETS vexo_clingo EXPORT vexoTargets)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/vexo" "${PROJECT_SOURCE_DIR}/src/loomwright"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT vexo
    FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h")
  install(DIRECTORY "${CMAKE_BINARY_DIR}/generated/vexo/export"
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
  write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/vexoConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
  install(FILES "${CMAKE_BINARY_DIR}/package/vexoConfig.cmake"
                "${CMAKE_BINARY_DIR}/package/vexoConfigVersion.cmake"
    DESTINATION "${VEXO_INSTALL_CMAKEDIR}" COMPONENT vexo)

  # pkg-config: every library, and the include folders of what the public
  # headers include (VTK, nlohmann-json, libxml2 live in folders of their own).
  get_property(libraries GLOBAL PROPERTY VEXO_LIBRARIES)
  set(libs "")
  foreach(target IN LISTS libraries)
    string(APPEND libs " -l${target}")
  endforeach()
  # What a host's own code links when it calls what the public headers
  # define inline: the VTK libraries of the objects vexo hands out, clingo,
  # fmt and libxml2.
  foreach(dep VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel VTK::CommonMath
              VTK::CommonTransforms VTK::RenderingCore VTK::RenderingVolume fmt::fmt LibXml2::LibXml2)
    set(location "")
    foreach(property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION
                     IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_DEBUG)
      if(NOT location)
        get_target_property(location ${dep} ${property})
      endif()
    endforeach()
    if(location)
      string(APPEND libs " ${location}")
    endif()
  endforeach()
  string(APPEND libs " ${VEXO_CLINGO_LIBRARY}")
  set(cflags "")
  foreach(dep VTK::CommonCore LibXml2::LibXml2 nlohmann_json::nlohmann_json)
    get_target_property(dirs ${dep} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
      # The compiler's own folders are searched anyway; naming them with -I
      # would change the order of its system headers.
      if(dir AND NOT dir MATCHES "[$]<" AND NOT dir STREQUAL "/usr/include" AND NOT " ${cflags} " MATCHES " -I${dir} ")
        string(APPEND cflags " -I${dir}")
      endif()
    endforeach()
  endforeach()
  set(VEXO_PC_LIBS "${libs}")
  set(VEXO_PC_CFLAGS "${cflags}")
  # The prefix from where the file lies, so that a moved prefix still works.
  file(RELATIVE_PATH VEXO_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/vexo.pc.in" "${CMAKE_BINARY_DIR}/package/vexo.pc" @ONLY)
  install(FILES "${CMAKE_BINARY_DIR}/package/vexo.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT vexo)
endfunction()
