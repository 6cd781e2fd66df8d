// Pieces of the small frames that the construction module tests build.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"

namespace frame_fixtures {

// The names every construction test uses.
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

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

// A frame of x, y (and z when given: else zeros) values titled "X", "Y",
// "Z" ("EMPTY" without z), extents from the values' ranges, colour values
// all `color_fill`, no colour title.
inline vexo::builder::VizFrame xyz_frame(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& z, double color_fill) {
    vexo::builder::VizFrame frame;
    frame.x = vexo::Column::float64(x);
    frame.y = vexo::Column::float64(y);
    frame.z = vexo::Column::float64(z.empty() ? std::vector<double>(x.size(), 0.0) : z);
    frame.color = vexo::Column::float64(std::vector<double>(x.size(), color_fill));
    frame.xTitle = "X";
    frame.yTitle = "Y";
    frame.zTitle = z.empty() ? "EMPTY" : "Z";
    frame.colorTitle = "EMPTY";
    frame.xExtent = extent_of(x);
    frame.yExtent = extent_of(y);
    frame.zExtent = z.empty() ? 0.0 : extent_of(z);
    return frame;
}

}  // namespace frame_fixtures
