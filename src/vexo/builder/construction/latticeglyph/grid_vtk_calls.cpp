// The 3D grid for VTK (latticeglyph.hpp), drawn by the module's VTK part
// (latticeglyph_vtk_internal.hpp), which is loaded on the first call.
#include "vexo/_extras.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph_vtk_internal.hpp"

namespace vexo::builder::construction::latticeglyph {

ConstructionResult _process_latticeglyph_vtk(const VizFrame& frame, State& state) {
    static const detail::LatticeglyphVtk& part = load_part<detail::LatticeglyphVtk>("latticeglyph_vtk");
    return part.process_vtk(frame, state);
}

}  // namespace vexo::builder::construction::latticeglyph
