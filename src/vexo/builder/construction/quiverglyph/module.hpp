// Module-wide constants of the vector-field marks.
#pragma once

#include <cstddef>

namespace vexo::builder::construction::quiverglyph {

// The most entries a module cache of interpolators keeps.
inline constexpr std::size_t VF_CACHE_MAX = 3;
// The hard cap of the vector sample count, whatever the state asks for.
inline constexpr std::size_t VF_HARD_MAX = 10000;

}  // namespace vexo::builder::construction::quiverglyph
