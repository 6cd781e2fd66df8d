# The 3D probes of vector fields: placing and clearing probes, the probe
# arrow and streamline (on the fast grid, traced with the geometry's RK4),
# the domain test over the Delaunay triangulation of the samples, and the
# guide-plane intersection line and marker. Log lines go through the
# journal bridge.
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES probes/fastgrid.cpp probes/domain.cpp probes/actors.cpp probes/placement.cpp)
  list(APPEND QG_PRIVATE_LINKS VTK::FiltersCore VTK::FiltersGeneral VTK::FiltersSources VTK::RenderingCore)
  list(APPEND QG_PUBLIC_LINKS VTK::CommonCore VTK::CommonDataModel VTK::RenderingCore)
else()
  vexo_test(NAME quiverglyph_probes INTERNALS
    SOURCES ${quiverglyph_tests}/probes/test_fastgrid.cpp
            ${quiverglyph_tests}/probes/test_domain.cpp
            ${quiverglyph_tests}/probes/test_actors.cpp
            ${quiverglyph_tests}/probes/test_placement.cpp
    LINKS vexo_quiverglyph vexo_journalbridge VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel
          VTK::RenderingCore VTK::RenderingOpenGL2 VTK::FiltersSources)
  # Probes drawn off screen into a picture (needs an X display).
  vexo_test(NAME quiverglyph_probes_render INTERNALS
    SOURCES ${quiverglyph_tests}/probes/test_probes_render.cpp
    LINKS vexo_quiverglyph vexo_figurepages VTK::CommonCore VTK::RenderingCore VTK::IOImage
    LABELS render)
  if(TARGET test_quiverglyph_probes_render)
    vtk_module_autoinit(TARGETS test_quiverglyph_probes_render MODULES VTK::IOImage)
  endif()
endif()
