# The map output of the vector-field marks: the deck.gl arrow layers (shafts
# and heads) and the streamline layer over longitude/latitude, with the
# geographic arrow scale. A second test program (label render) writes the
# vector-map example's layers into map.html and opens it in Chromium.
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES maplayers/geoarrows.cpp maplayers/geostreamlines.cpp maplayers/geooutput.cpp)
  list(APPEND QG_PRIVATE_LINKS vexo_scenejournal vexo_mark)
  list(APPEND QG_PUBLIC_LINKS vexo_scenepane)
else()
  vexo_test(NAME quiverglyph_maplayers
    SOURCES ${quiverglyph_tests}/maplayers/test_geoarrows.cpp
            ${quiverglyph_tests}/maplayers/test_geostreamlines.cpp
            ${quiverglyph_tests}/maplayers/test_geooutput.cpp
    LINKS vexo_quiverglyph vexo_scenejournal vexo_scenepane vexo_mark vexo_color vexo_build vexo_scenebinder)
  vexo_test(NAME quiverglyph_maplayers_render
    SOURCES ${quiverglyph_tests}/maplayers/test_maplayers_render.cpp
    LINKS vexo_quiverglyph vexo_scenepane vexo_build vexo_scenebinder vexo_figurepages vexo_deckbuilder
          VTK::CommonCore VTK::IOImage
    LABELS render)
  if(VEXO_BUILD_TESTS)
    vtk_module_autoinit(TARGETS test_quiverglyph_maplayers_render MODULES VTK::IOImage)
  endif()
endif()
