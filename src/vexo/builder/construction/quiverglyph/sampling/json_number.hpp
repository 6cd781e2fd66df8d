// Internal: a number read from the state or from a record the module wrote,
// the way every vector-field unit reads one.
#pragma once

#include <string>
#include <string_view>

#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph::detail {

// A value read as a floating-point number: numbers, booleans (1, 0) and
// numeric text ("2.5", " 1e3 ", "nan"). ValueError for other text,
// TypeError for null, lists and dictionaries (naming `what` when given).
inline double json_float(const Json& value, std::string_view what = {}) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (const auto parsed = parse_float(text)) return *parsed;
        throw ValueError("this text is not a number: '" + text + "'");
    }
    if (!what.empty())
        throw TypeError(std::string(what) + " must be a number, not '" + type_name_of(value) + "'");
    throw TypeError("a number was expected, not a value of type '" + type_name_of(value) + "'");
}

}  // namespace vexo::builder::construction::quiverglyph::detail
