// Pieces of the small frames that the construction module tests build.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vexo/models/color.hpp"

namespace frame_fixtures {

// A palette of the given hex colours.
inline std::shared_ptr<vexo::models::ColorPalette> palette(std::vector<std::string> colors) {
    return std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = colors}));
}

// The range of the values (0 for none).
inline double extent_of(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return *hi - *lo;
}

}  // namespace frame_fixtures
