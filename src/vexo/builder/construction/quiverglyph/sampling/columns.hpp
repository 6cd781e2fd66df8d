// Frame columns as plain arrays of doubles for the vector-field numerics.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The cells of a Float64, Int64 or Bool column as doubles, missing cells as
// NaN. TypeError for any other column type.
VEXO_QUIVERGLYPH_EXPORT std::vector<double> column_as_doubles(const Column& column);

// A digest of the values of `columns` (their bytes, in order) and of the
// first column's length: two independent 64-bit hashes as 32 hex digits,
// the second over the bytes with the row count in front. Equal values give
// equal digests; a change to any value almost surely gives another.
VEXO_QUIVERGLYPH_EXPORT std::string columns_digest(std::initializer_list<std::span<const double>> columns);

}  // namespace vexo::builder::construction::quiverglyph
