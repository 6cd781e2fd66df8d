# The VTK scene of 3D vector fields: the assembly of data, interpolators,
# glyphs, tubes, colouring, flow animation, scene cache, probes, guide
# planes and clipping, and the module's own state access.
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES scene/sceneaccess.cpp scene/scene.cpp scene/sceneprobes.cpp)
  list(APPEND QG_PRIVATE_LINKS fmt::fmt
                               VTK::CommonTransforms VTK::FiltersCore VTK::FiltersGeneral VTK::FiltersSources
                               VTK::RenderingCore)
  list(APPEND QG_PUBLIC_LINKS VTK::CommonCore VTK::RenderingCore)
else()
  vexo_test(NAME quiverglyph_scene INTERNALS
    SOURCES ${quiverglyph_tests}/scene/test_scene.cpp
            ${quiverglyph_tests}/scene/test_scene_probes.cpp
    LINKS vexo_quiverglyph vexo_scenejournal vexo_build vexo_scenebinder VTK::CommonCore VTK::CommonDataModel
          VTK::CommonTransforms VTK::RenderingCore VTK::RenderingAnnotation VTK::FiltersSources)
  vexo_test(NAME quiverglyph_scene_render INTERNALS
    SOURCES ${quiverglyph_tests}/scene/test_scene_render.cpp
    LINKS vexo_quiverglyph vexo_workspace vexo_figurepages VTK::CommonCore VTK::RenderingCore VTK::IOImage
    LABELS render)
  if(TARGET test_quiverglyph_scene_render)
    vtk_module_autoinit(TARGETS test_quiverglyph_scene_render MODULES VTK::IOImage)
  endif()
endif()
