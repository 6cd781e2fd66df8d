// The one dynamic value type of vexo: an insertion-ordered JSON value.
// Integers and floating-point numbers are distinct values (2 versus 2.0).
#pragma once

#include <nlohmann/json.hpp>

namespace vexo {

using Json = nlohmann::ordered_json;

}  // namespace vexo
