// What the choropleth module's units share and nothing else needs.
#pragma once

#include <optional>
#include <string>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::regionglyph::internal {

// A region's colour value as a number: numbers as they are, booleans 1 or
// 0, null NaN, a text holding a number parsed. ValueError for another
// text, TypeError for any other value.
double region_value(const Json& value);

// The shape the map draws for a geometry entry: a non-empty mapping as it
// is, a JSON text of one parsed; none for anything else (null, "", "None",
// "nan", a text that is no JSON or JSON of no mapping, an empty mapping),
// which draws nothing, and none for a mapping with a position the map
// cannot place (a longitude that is not a finite number, a latitude outside
// -90 to 90, a position that is not two numbers): the map would fail on
// it, every region with it. `problem`, when given, receives why a text or
// mapping gave none ("" for null, "", "None" and "nan").
std::optional<Json> region_shape(const Json& entry, std::string* problem = nullptr);

// The same without a copy: `entry` itself when it is a mapping the map
// draws, `parsed` (which receives it) for a JSON text of one, null for none.
const Json* region_shape_of(const Json& entry, Json& parsed, std::string* problem = nullptr);

}  // namespace vexo::builder::construction::regionglyph::internal
