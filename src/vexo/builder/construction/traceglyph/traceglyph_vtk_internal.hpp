// The tube of a line mark's VTK scene: the part libvexo_traceglyph_vtk,
// loaded the first time a line is drawn by VTK, so that the module's
// ECharts figures load without VTK's data model, filters and rendering.
// The module (tube_vtk.cpp) chooses the points, their radii and where the
// path breaks, and calls this table.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <vtkSmartPointer.h>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"

namespace vexo::builder::construction::traceglyph::detail {

// The path of a tube: x, y, z and colour value per point, the radius at
// each point, and the pieces the path is broken into (the points of each,
// in order).
struct TubePath {
    std::array<std::vector<double>, 4> columns;
    std::vector<double> radii;
    std::vector<std::vector<std::size_t>> pieces;
};

struct TraceglyphVtk {
    // A mapper of a tube of 20 sides along each piece, its radius the
    // points' (absolute scalars), placed after the positions are stretched
    // by the frame's axis scalings, coloured by value through the frame's
    // lookup table; updated.
    vtkSmartPointer<vtkAbstractMapper> (*tube)(const TubePath& path, const VizFrame& frame);
};

}  // namespace vexo::builder::construction::traceglyph::detail
