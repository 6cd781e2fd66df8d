# VTK geometry of 3D vector fields: the resampled field and the RK4 tracing
# behind the streamline tubes (nanoflann k-d tree), the tubes themselves,
# the point dataset and its glyphs, the guide rectangles and the axis
# clipping planes (through the clipping module). Warnings go to the build
# journal (scenejournal).
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES geometry/streamfield.cpp geometry/streamtubes.cpp geometry/dataset.cpp
                         geometry/planes.cpp)
  list(APPEND QG_PRIVATE_LINKS vexo_scenejournal nanoflann::nanoflann
                               VTK::FiltersCore VTK::FiltersSources VTK::RenderingCore)
  list(APPEND QG_PUBLIC_LINKS vexo_scenepane VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel
                              VTK::FiltersGeneral VTK::RenderingCore)
else()
  vexo_test(NAME quiverglyph_geometry
    SOURCES ${quiverglyph_tests}/geometry/test_streamfield.cpp
            ${quiverglyph_tests}/geometry/test_streamtubes.cpp
            ${quiverglyph_tests}/geometry/test_dataset.cpp
            ${quiverglyph_tests}/geometry/test_planes.cpp
    LINKS vexo_quiverglyph vexo_scenejournal VTK::CommonCore VTK::CommonDataModel VTK::RenderingCore
          VTK::RenderingOpenGL2 VTK::FiltersSources)
  if(VEXO_BUILD_TESTS)
    vtk_module_autoinit(TARGETS test_quiverglyph_geometry MODULES VTK::RenderingOpenGL2 VTK::FiltersSources)
  endif()
endif()
