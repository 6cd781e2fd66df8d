// Reading, writing, testing and bounding one setting of the per-build state.
//
// Every construction module reaches its settings through these functions. Keys are the widget convention's texts ("point.pointSize",
// "space.clipping.mode") or the few plain keys other modules fix; nothing
// here imposes a syntax. A stored null counts as absent for state_get but
// as present for state_contains. The functions keep nothing between calls;
// they are as thread-safe as the State itself.
#pragma once

#include <string_view>

#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/_state.h"

namespace vexo::builder::construction {

// The value stored under `key` when it is not null, else `default_value`.
// A stored 0, false, empty text or empty list is returned as it is; integers
// and floating-point numbers come back as stored.
VEXO_STATE_EXPORT Json state_get(const State& state, std::string_view key, Json default_value = nullptr);

// Stores `value` under `key` unchanged (null included).
VEXO_STATE_EXPORT void state_set(State& state, std::string_view key, Json value);

// Whether the state holds `key`, whatever its value (null included).
VEXO_STATE_EXPORT bool state_contains(const State& state, std::string_view key);

// Keeps the number under `key` within lo..hi (both included): a number in
// range stays as stored (an integer stays an integer); an absent or null
// value, NaN or a number out of range becomes `fallback` (never the nearer
// bound). Booleans count as the numbers 0 and 1. The key is written on
// every call but one: a value that is no number (a text, a list) is left
// as it is, and raises TypeError naming the key.
VEXO_STATE_EXPORT void state_keep_within(State& state, std::string_view key, double lo, double hi,
                                         const Json& fallback);

}  // namespace vexo::builder::construction
