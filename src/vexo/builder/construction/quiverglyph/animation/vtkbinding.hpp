// VTK's readiness for the vector-field marks.
//
// The library links VTK but registers nothing with VTK while it loads:
// VTK's object factories (the OpenGL overrides behind vtkRenderWindow,
// vtkRenderer, vtkPolyDataMapper, vtkTexture, vtkShaderProperty ...) are
// made ready by ensure_vtk(), which every VTK entry of the module calls
// first (the flow texture, the arrow particles, the vector-field dataset
// and the 3D scene). Other VTK code of the module runs inside or after such
// an entry and relies on that earlier call.
#pragma once

#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// Registers VTK's OpenGL object factories once per process. After it
// returns, vtkRenderWindow::New() gives an OpenGL render window and
// vtkPolyDataMapper::New() an OpenGL mapper, so shader replacements and
// texture transforms take effect. Safe to call from any thread, any number
// of times; a call that throws leaves nothing bound and the next call tries
// again.
VEXO_QUIVERGLYPH_EXPORT void ensure_vtk();

// Whether ensure_vtk() has completed in this process.
VEXO_QUIVERGLYPH_EXPORT bool vtk_bound();

}  // namespace vexo::builder::construction::quiverglyph
