// Small text-mark frames for the tests of the text module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace text_frames {

using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

// A Text frame of the given columns (missing lists: zeros), titled "X", "Y",
// "Z" and without a colour channel.
inline VizFrame text_frame(Column x, Column y, Column z, Column color = {}) {
    VizFrame frame;
    frame.markType = "Text";
    frame.mark = std::make_shared<vexo::models::Text>(vexo::models::Text({.id = 1, .name = "cards"}));
    const std::size_t n = std::max({x.size(), y.size(), z.size()});
    const auto zeros = [n] { return Column::float64(std::vector<double>(n, 0.0)); };
    frame.x = x.size() ? std::move(x) : zeros();
    frame.y = y.size() ? std::move(y) : zeros();
    frame.z = z.size() ? std::move(z) : zeros();
    frame.color = color.size() ? std::move(color) : zeros();
    frame.xTitle = "X";
    frame.yTitle = "Y";
    frame.zTitle = "Z";
    frame.colorTitle = "EMPTY";
    return frame;
}

inline std::shared_ptr<vexo::models::ColorPalette> palette(std::vector<std::string> colors) {
    return std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = colors}));
}

}  // namespace text_frames
