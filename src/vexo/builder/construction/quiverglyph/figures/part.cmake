# The vector-field figures: the probe-arrow script text, the axes and
# magnitude colour bars of the 2D figure, the 2D ECharts figure with its
# probe handlers and overlay, the insights of a frame and the settings
# panels (2D and map, 3D) with their entry.
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES figures/scripts.cpp figures/axes.cpp figures/insights.cpp figures/widgets.cpp
                         figures/echarts2d.cpp figures/probes2d.cpp)
  list(APPEND QG_PRIVATE_LINKS vexo_helpers vexo_mark)
  list(APPEND QG_PUBLIC_LINKS vexo_scenepane)
else()
  vexo_test(NAME quiverglyph_figures INTERNALS
    SOURCES ${quiverglyph_tests}/figures/test_scripts.cpp
            ${quiverglyph_tests}/figures/test_axes.cpp
            ${quiverglyph_tests}/figures/test_insights.cpp
            ${quiverglyph_tests}/figures/test_widgets.cpp
            ${quiverglyph_tests}/figures/test_echarts2d.cpp
            ${quiverglyph_tests}/figures/test_probes2d.cpp
    LINKS vexo_quiverglyph vexo_scenepane vexo_mark vexo_color vexo_presets vexo_theme vexo_clipping vexo_helpers
          vexo_build vexo_scenebinder)
  # The 2D figure of the example workspace drawn by headless Chromium.
  vexo_test(NAME quiverglyph_figures_render
    SOURCES ${quiverglyph_tests}/figures/test_echarts2d_render.cpp
    LINKS vexo_quiverglyph vexo_scenepane vexo_build vexo_scenebinder vexo_figurepages VTK::CommonCore VTK::IOImage
    LABELS render)
  if(VEXO_BUILD_TESTS)
    vtk_module_autoinit(TARGETS test_quiverglyph_figures_render MODULES VTK::IOImage)
  endif()
endif()
