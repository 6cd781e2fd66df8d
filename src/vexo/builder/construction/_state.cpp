/*
 * Thin accessors over the build's State, plus a range check built on them that reads a setting
 * through state_get, judges it as a double and writes the outcome back through state_set.
 */
#include "vexo/builder/construction/_state.hpp"

#include <string>
#include <utility>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction {

Json state_get(const State& state, std::string_view key, Json default_value) {
    auto value = state.find(key);
    if (!value || value->is_null()) return default_value;
    return std::move(*value);
}

void state_set(State& state, std::string_view key, Json value) {
    state.set(key, std::move(value));
}

bool state_contains(const State& state, std::string_view key) {
    return state.contains(key);
}

void state_keep_within(State& state, std::string_view key, double lo, double hi, const Json& fallback) {
    // With no default passed, a missing key and a stored null both arrive as null.
    Json value = state_get(state, key);
    if (value.is_null()) {
        state_set(state, key, fallback);
        return;
    }
    if (!value.is_number() && !value.is_boolean()) {
        throw TypeError("the setting '" + std::string(key) + "' must be a number, not a " + type_name_of(value));
    }
    const double v = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
    // The double only decides: within 1 to 10, a stored integer 5 is written back as that integer,
    // while 12 gives the fallback, which is itself not checked against the bounds. NaN fails both
    // comparisons.
    state_set(state, key, lo <= v && v <= hi ? std::move(value) : fallback);
}

}  // namespace vexo::builder::construction
