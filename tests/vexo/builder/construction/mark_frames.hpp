// Small frames shared by the tests of the bar and histogram modules.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace mark_frames {

// The names the bar and histogram tests use.
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using vexo::models::ColorPalette;

inline const double NaN = std::numeric_limits<double>::quiet_NaN();

// The keys of an object, in order.
inline std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// A palette of the given hex colours.
inline std::shared_ptr<vexo::models::ColorPalette> palette(std::vector<std::string> colors) {
    return std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = std::move(colors)}));
}

// A frame of the mark over x and y (zeros when y is empty), without colour
// (all colour values 0, title "EMPTY"), the palette red, green, blue, the
// titles given and the y extent.
inline vexo::builder::VizFrame frame_of(std::shared_ptr<vexo::models::Mark> mark, const std::vector<double>& x,
                                        const std::vector<double>& y, const std::string& x_title,
                                        const std::string& y_title, double y_extent) {
    vexo::builder::VizFrame frame;
    frame.mark = std::move(mark);
    frame.x = vexo::Column::float64(x);
    frame.y = vexo::Column::float64(y.empty() ? std::vector<double>(x.size(), 0.0) : y);
    frame.color = vexo::Column::float64(std::vector<double>(x.size(), 0.0));
    frame.cp = palette({"#FF0000", "#00FF00", "#0000FF"});
    frame.xTitle = x_title;
    frame.yTitle = y_title;
    frame.colorTitle = "EMPTY";
    frame.yExtent = y_extent;
    return frame;
}

// Discrete colour "Kind": colour codes per row, labels per code, colour
// bounds over the codes.
inline void label_colors(vexo::builder::VizFrame& frame, const std::vector<double>& codes,
                         const std::vector<std::string>& labels) {
    frame.useDiscreteColor = true;
    frame.color = vexo::Column::float64(codes);
    frame.colorTitle = "Kind";
    frame.colorBounds = {vexo::Json(0), vexo::Json(static_cast<std::int64_t>(labels.size()) - 1)};
    frame.labelToColor.clear();
    for (std::size_t i = 0; i < labels.size(); ++i) frame.labelToColor[static_cast<std::int64_t>(i)] = labels[i];
}

}  // namespace mark_frames
