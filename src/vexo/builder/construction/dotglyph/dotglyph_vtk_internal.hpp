// The sphere glyphs of a point mark's VTK scene: the part
// libvexo_dotglyph_vtk, loaded the first time points are drawn by VTK, so
// that the module's ECharts and deck.gl figures load without VTK's data
// model, filters and rendering. The module (glyphs_vtk.cpp) chooses the
// points and their radii and calls this table.
#pragma once

#include <array>
#include <vector>

#include <vtkSmartPointer.h>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"

namespace vexo::builder::construction::dotglyph::detail {

// The points drawn, their colour values and their radii, and the
// spheres' resolution (sphere_resolution).
struct GlyphPoints {
    std::vector<std::array<double, 3>> xyz;
    std::vector<double> color;
    std::vector<double> radii;
    int quality = 0;
};

struct DotglyphVtk {
    // A mapper of one sphere per point, placed after the positions are
    // stretched by the frame's axis scalings (so the spheres stay round),
    // coloured by value through the frame's lookup table over the colour
    // channel's bounds when it has them; updated.
    vtkSmartPointer<vtkAbstractMapper> (*sphere_glyphs)(const GlyphPoints& points, const VizFrame& frame);
};

}  // namespace vexo::builder::construction::dotglyph::detail
