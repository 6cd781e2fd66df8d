// What the probe units share: reading the scene record and probe records,
// dictionaries of numbers written by the 3D scene and by probe placement.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/json_number.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph::detail {

// A value of a probe record as a floating-point number (json_float).
inline double probe_float(const Json& value) {
    return json_float(value);
}

// The entry `key` of a dictionary; KeyError when it is absent, TypeError
// when `record` is no dictionary.
inline const Json& record_at(const Json& record, const char* key) {
    if (!record.is_object()) throw TypeError("expected a dictionary, not '" + type_name_of(record) + "'");
    const auto it = record.find(key);
    if (it == record.end()) throw KeyError(std::string("'") + key + "'");
    return *it;
}

// The entry `key` of a dictionary, or `fallback` when it is absent.
inline Json record_get(const Json& record, const char* key, Json fallback) {
    if (!record.is_object()) throw TypeError("expected a dictionary, not '" + type_name_of(record) + "'");
    const auto it = record.find(key);
    return it == record.end() ? fallback : *it;
}

// A list of numbers as doubles; TypeError for anything else.
inline std::vector<double> float_list(const Json& value, const char* name) {
    if (!value.is_array())
        throw TypeError(std::string("'") + name + "' must be a list of numbers, not '" + type_name_of(value) +
                        "'");
    std::vector<double> out;
    out.reserve(value.size());
    for (const Json& item : value) out.push_back(probe_float(item));
    return out;
}

// Exactly `N` numbers out of a list; ValueError for another count, as an
// unpacking of the wrong size reports it.
template <std::size_t N>
std::array<double, N> unpack_floats(const Json& value, const char* name) {
    const std::vector<double> values = float_list(value, name);
    if (values.size() < N)
        throw ValueError("not enough values to unpack (expected " + std::to_string(N) + ", got " +
                         std::to_string(values.size()) + ")");
    if (values.size() > N) throw ValueError("too many values to unpack (expected " + std::to_string(N) + ")");
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = values[i];
    return out;
}

}  // namespace vexo::builder::construction::quiverglyph::detail
