// Reading the vector-field module's own state keys (the 3D scene cache, the
// stored probes); they are written with the shared state_set.
//
// Unlike the shared state_get of the construction modules, scene_state_get
// hands back a stored null as it is: only a key that is not there gives the
// default.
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

}  // namespace vexo::builder::construction::quiverglyph
