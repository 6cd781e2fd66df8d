# Third-party dependencies, all from Debian packages (see scripts/install-deps).
# Their headers are included as system headers so that our warning flags
# apply to vexo's own code only.

# vexo::Json is nlohmann's ordered_json, whose mangled names carry the
# version of the headers (the namespace json_abi_v3_11_2 of 3.11.2): a host
# must compile against the very version vexo was built with, which
# vexo.pc and vexoConfig.cmake require (VEXO_NLOHMANN_JSON_VERSION).
find_package(nlohmann_json 3.11 REQUIRED)
set(VEXO_NLOHMANN_JSON_VERSION "${nlohmann_json_VERSION}")
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(GEOS REQUIRED)
find_package(Qhull REQUIRED)
# CGAL's 2D Delaunay triangulation (header only; brings GMP and MPFR). Its
# notice about Debug builds is for the sanitized test build, which is one
# on purpose.
set(CGAL_DO_NOT_WARN_ABOUT_CMAKE_BUILD_TYPE TRUE)
find_package(CGAL 5 REQUIRED)
find_package(nanoflann REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(GSL REQUIRED)
# The layout of the networks graph.html draws (igraph's C library), through
# pkg-config: Debian's CMake file for it names the static libraries of
# igraph's own dependencies, which only their -dev packages install.
find_package(PkgConfig REQUIRED)
pkg_check_modules(IGRAPH REQUIRED IMPORTED_TARGET igraph>=0.10)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(Threads REQUIRED)
# SHA-256 of the files the workspace restore must recognise.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# The X client library: VTK's render window on Debian is an X window.
find_package(X11 REQUIRED)
find_package(VTK 9.1 REQUIRED COMPONENTS
  CommonCore CommonDataModel CommonColor FiltersCore FiltersSources
  RenderingCore RenderingOpenGL2 InteractionStyle RenderingFreeType
  RenderingAnnotation RenderingVolume RenderingVolumeOpenGL2 IOImage
  FiltersGeneral FiltersGeometry FiltersPoints FiltersFlowPaths)

# clingo: Debian ships the library but not its headers; scripts/install-deps
# extracts clingo.h and clingo.hh from the source package of the same version.
set(VEXO_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third_party/include"
    CACHE PATH "Folder holding clingo.h and clingo.hh")
find_library(VEXO_CLINGO_LIBRARY NAMES clingo libclingo.so.3 REQUIRED)
if(NOT EXISTS "${VEXO_THIRD_PARTY_INCLUDE}/clingo.hh")
  message(FATAL_ERROR
    "clingo.hh not found in ${VEXO_THIRD_PARTY_INCLUDE}: run scripts/install-deps ${CMAKE_BINARY_DIR}")
endif()
add_library(vexo_clingo INTERFACE)
add_library(vexo::clingo ALIAS vexo_clingo)
# Installed, the two headers go with vexo's own (include/vexo/third_party),
# since public headers of the answer-set libraries include them.
target_include_directories(vexo_clingo SYSTEM INTERFACE
  "$<BUILD_INTERFACE:${VEXO_THIRD_PARTY_INCLUDE}>"
  "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vexo/third_party>")
target_link_libraries(vexo_clingo INTERFACE "${VEXO_CLINGO_LIBRARY}")
set_target_properties(vexo_clingo PROPERTIES EXPORT_NAME clingo)
