#include "vexo/builder/construction/_state.hpp"

#include <utility>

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

}  // namespace vexo::builder::construction
