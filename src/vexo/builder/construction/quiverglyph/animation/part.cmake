# Particle animation of 3D vector fields: VTK's readiness (ensure_vtk), the
# actor markers, the dashed flow texture, the arrow particles and their
# advance, and the flow animation with its clock thread. The headers hand
# out VTK objects and the view context of the module contract.
if(QG_PASS STREQUAL "sources")
  list(APPEND QG_SOURCES
    animation/vtkbinding.cpp animation/markers.cpp animation/flowtexture.cpp
    animation/particles.cpp animation/flowanim.cpp)
  list(APPEND QG_PUBLIC_LINKS VTK::CommonCore VTK::CommonDataModel VTK::CommonTransforms VTK::RenderingCore)
  # RenderingOpenGL2: ensure_vtk registers its object factories by hand (no
  # vtk_module_autoinit here: the library registers nothing while it loads).
  list(APPEND QG_PRIVATE_LINKS VTK::CommonExecutionModel VTK::FiltersCore VTK::RenderingOpenGL2 Threads::Threads)
else()
  set(qanim_tests "${quiverglyph_tests}/animation")
  vexo_test(NAME quiverglyph_animation
    SOURCES ${qanim_tests}/test_vtkbinding.cpp ${qanim_tests}/test_flowtexture.cpp
            ${qanim_tests}/test_particles.cpp ${qanim_tests}/test_flowanim.cpp
    LINKS vexo_quiverglyph VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel VTK::CommonTransforms
          VTK::FiltersCore VTK::FiltersSources VTK::RenderingCore VTK::RenderingOpenGL2)
  # Drawn off screen (needs an X display). No vtk_module_autoinit: the
  # factories come from ensure_vtk, which these cases exercise.
  vexo_test(NAME quiverglyph_animation_render
    SOURCES ${qanim_tests}/test_flow_render.cpp
    LINKS vexo_quiverglyph VTK::CommonCore VTK::CommonDataModel VTK::CommonTransforms VTK::FiltersSources
          VTK::RenderingCore VTK::RenderingOpenGL2
    LABELS render)
endif()
