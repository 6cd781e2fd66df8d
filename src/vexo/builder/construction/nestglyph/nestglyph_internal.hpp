// Pieces shared by the partition builders (not exported).
#pragma once

#include <optional>
#include <string>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction::nestglyph::internal {

// A value as a double: numbers by value, booleans 1 or 0, texts when they
// read as a decimal number; none for null and anything else.
std::optional<double> value_number(const Json& value);

// A parent cell as an id: "" (no parent) for null, NaN and the texts
// "nan" and "None" once blanks around them are trimmed; else the trimmed
// text form.
std::string parent_text(const Json& cell);

}  // namespace vexo::builder::construction::nestglyph::internal
