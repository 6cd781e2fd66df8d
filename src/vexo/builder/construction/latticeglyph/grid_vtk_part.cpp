// The entry of the part libvexo_latticeglyph_vtk
// (latticeglyph_vtk_internal.hpp).
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph_vtk_internal.hpp"
#include "vexo/export/latticeglyph_vtk.h"

namespace {

// Hands the grid's VTK drawing function out through a table; the calling side keeps a static
// reference to it, so the table needs static storage.
const vexo::builder::construction::latticeglyph::detail::LatticeglyphVtk kTable = {
    .process_vtk = &vexo::builder::construction::latticeglyph::_process_latticeglyph_vtk};

}  // namespace

// C linkage leaves the symbol unmangled, so a lookup by plain name can find it.
extern "C" VEXO_LATTICEGLYPH_VTK_EXPORT const vexo::builder::construction::latticeglyph::detail::LatticeglyphVtk*
vexo_latticeglyph_vtk_part() {
    return &kTable;
}
