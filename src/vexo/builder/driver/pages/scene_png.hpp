// VTK scenes written as pictures: scene.png rendered off screen.
#pragma once

#include <filesystem>
#include <vector>

#include "vexo/core/files.hpp"
#include "vexo/export/figurepages.h"

class vtkProp;
class vtkRenderer;

namespace vexo::builder {

// Renders the props of `renderer` (actors, volumes, cube axes, scalar bars:
// whatever the caller added), with its camera and background, into an off
// screen window of width x height pixels and writes DIR/scene.png. The
// renderer itself is left as it was and may belong to a window of its own.
// Needs an X display (Xvfb on machines without a screen). Returns the
// picture's path; throws vexo::ValueError for a null renderer or a size
// below 1 and vexo::RuntimeError when the picture cannot be written.
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_vtk_png(const std::filesystem::path& dir,
                                                            vtkRenderer* renderer, int width, int height);
// The same into the folder the caller holds open; the picture is encoded in
// memory and written whole (vexo::WriteFolder::write).
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_vtk_png(const WriteFolder& dir, vtkRenderer* renderer,
                                                            int width, int height);

// The same for a scene made of `props` on a black background, the camera
// framing them all.
VEXO_FIGUREPAGES_EXPORT std::filesystem::path write_vtk_png(const std::filesystem::path& dir,
                                                            const std::vector<vtkProp*>& props, int width,
                                                            int height);

}  // namespace vexo::builder
