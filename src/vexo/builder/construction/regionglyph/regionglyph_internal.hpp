// What the choropleth module's units share and nothing else needs.
#pragma once

#include <optional>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::regionglyph::internal {

// A region's colour value as a number: numbers as they are, booleans 1 or
// 0, null NaN, a text holding a number parsed. ValueError for another
// text, TypeError for any other value.
double region_value(const Json& value);

// The shape the map draws for a geometry entry: a non-empty mapping as it
// is, a JSON text of one parsed; none for anything else (null, "", "None",
// "nan", a text that is no JSON or JSON of no mapping, an empty mapping),
// which draws nothing.
std::optional<Json> region_shape(const Json& entry);

}  // namespace vexo::builder::construction::regionglyph::internal
