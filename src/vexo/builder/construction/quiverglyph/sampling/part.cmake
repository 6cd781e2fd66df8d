# Sampling and 2D streamlines of the vector-field marks: settings, magnitudes,
# quality tiers, 2D/3D subsampling, scattered interpolation (Delaunay
# triangulation with a bucket-grid point location, nanoflann nearest sample), streamlines,
# colour scales and the module caches.
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES
    sampling/columns.cpp sampling/settings.cpp sampling/quality.cpp sampling/subsample.cpp
    sampling/scattered.cpp sampling/interp.cpp sampling/streamlines.cpp sampling/colorscale.cpp)
  list(APPEND QG_PRIVATE_LINKS vexo_scenejournal vexo_mark vexo_delaunay nanoflann::nanoflann)
  list(APPEND QG_PUBLIC_LINKS vexo_scenepane)
else()
  vexo_test(NAME quiverglyph_sampling INTERNALS
    SOURCES ${quiverglyph_tests}/sampling/test_settings.cpp
            ${quiverglyph_tests}/sampling/test_subsample.cpp
            ${quiverglyph_tests}/sampling/test_interp.cpp
            ${quiverglyph_tests}/sampling/test_streamlines.cpp
            ${quiverglyph_tests}/sampling/test_colorscale.cpp
    LINKS vexo_quiverglyph vexo_scenejournal vexo_scenepane vexo_mark vexo_color vexo_journalbridge)
endif()
