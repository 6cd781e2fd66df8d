// The 3D grid of a uniform-grid mark's VTK scene (grid_vtk.cpp): the part
// libvexo_latticeglyph_vtk, loaded the first time a grid is drawn by VTK,
// so that the module's ECharts and deck.gl figures load without VTK's data
// model, filters and rendering. The module declares
// _process_latticeglyph_vtk (latticeglyph.hpp) and defines it by calling
// this table.
#pragma once

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"

namespace vexo::builder::construction::latticeglyph::detail {

struct LatticeglyphVtk {
    ConstructionResult (*process_vtk)(const VizFrame& frame, State& state);
};

}  // namespace vexo::builder::construction::latticeglyph::detail
