// Frame columns as plain arrays of doubles for the vector-field numerics.
#pragma once

#include <vector>

#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The cells of a Float64, Int64 or Bool column as doubles, missing cells as
// NaN. TypeError for any other column type.
VEXO_QUIVERGLYPH_EXPORT std::vector<double> column_as_doubles(const Column& column);

}  // namespace vexo::builder::construction::quiverglyph
