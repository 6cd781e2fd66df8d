// What the text module's units share and nothing else needs.
#pragma once

#include <optional>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::labelglyph::internal {

// A card's value as a double: a double as it is, an integer as the nearest
// double, a boolean 1 or 0, a text holding a decimal floating-point number
// parsed; nothing for every other value.
std::optional<double> card_number(const Json& value);

}  // namespace vexo::builder::construction::labelglyph::internal
