// Reading and writing the vector-field module's own state keys (the 3D
// scene cache, the stored probes).
//
// Unlike the shared state_get of the construction modules, scene_state_get
// hands back a stored null as it is: only a key that is not there gives the
// default. scene_state_set stores the value unchanged.
#pragma once

#include <string_view>

#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The value stored under `key` (null included), or `default_value` when the
// state has no such key.
VEXO_QUIVERGLYPH_EXPORT Json scene_state_get(const State& state, std::string_view key,
                                             Json default_value = nullptr);

// Stores `value` under `key`, replacing any earlier value as a whole.
VEXO_QUIVERGLYPH_EXPORT void scene_state_set(State& state, std::string_view key, Json value);

}  // namespace vexo::builder::construction::quiverglyph
