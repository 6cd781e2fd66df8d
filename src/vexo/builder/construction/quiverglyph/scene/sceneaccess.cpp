/*
 * Reads module state straight through State::get, so a stored null is returned rather than
 * replaced by the default.
 */
#include "vexo/builder/construction/quiverglyph/scene/sceneaccess.hpp"

#include <utility>

namespace vexo::builder::construction::quiverglyph {

Json scene_state_get(const State& state, std::string_view key, Json default_value) {
    return state.get(key, std::move(default_value));
}

}  // namespace vexo::builder::construction::quiverglyph
