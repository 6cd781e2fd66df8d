// What the choropleth module's units share and nothing else needs.
#pragma once

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::regionglyph::internal {

// A region's colour value as a number: numbers as they are, booleans 1 or
// 0, null NaN, a text holding a number parsed. ValueError for another
// text, TypeError for any other value.
double region_value(const Json& value);

}  // namespace vexo::builder::construction::regionglyph::internal
