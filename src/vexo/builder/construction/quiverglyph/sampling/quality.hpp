// Tessellation and integration detail of a VTK vector-field scene, from the
// number of vectors alone: the more vectors, the coarser the glyphs and
// tubes and the fewer streamline steps.
#pragma once

#include <cstdint>

#include "vexo/core/json.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// {"arrow_resolution", "cone_resolution", "probe_resolution", "tube_sides",
// "streamline_steps"}, each an integer, in this order. Counts below 1 count
// as 1.
VEXO_QUIVERGLYPH_EXPORT Json compute_vtk_quality_settings(std::int64_t vector_count);

}  // namespace vexo::builder::construction::quiverglyph
