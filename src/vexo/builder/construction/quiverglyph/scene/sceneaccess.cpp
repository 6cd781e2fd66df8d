#include "vexo/builder/construction/quiverglyph/scene/sceneaccess.hpp"

#include <utility>

namespace vexo::builder::construction::quiverglyph {

Json scene_state_get(const State& state, std::string_view key, Json default_value) {
    return state.get(key, std::move(default_value));
}

void scene_state_set(State& state, std::string_view key, Json value) {
    state.set(key, std::move(value));
}

}  // namespace vexo::builder::construction::quiverglyph
