// Small line-mark frames for the tests of the line module.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "../frame_fixtures.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace line_frames {

using namespace frame_fixtures;
namespace tg = vexo::builder::construction::traceglyph;

// A frame of x, y (and z when given) values titled "X", "Y", "Z", extents
// from the values' ranges; colour values all 0 without a colour channel.
inline VizFrame frame_of(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z = {}) {
    VizFrame frame = frame_fixtures::xyz_frame(x, y, z, 0.0);
    frame.markType = "LineMark";
    frame.mark = std::make_shared<vexo::models::LineMark>(vexo::models::LineMark({.id = 1, .name = "l"}));
    frame.size = Column::float64(std::vector<double>(x.size(), 0.0));
    frame.cp = palette({"#1A2B3C", "#445566", "#778899"});
    return frame;
}

// Discrete colour: codes per row, labels per code (position -> label).
inline void discrete_colors(VizFrame& frame, const std::vector<double>& codes, const std::vector<std::string>& labels) {
    frame.useDiscreteColor = true;
    frame.isDefinedColorField = true;
    frame.color = Column::float64(codes);
    frame.colorTitle = "Region";
    frame.labelToColor.clear();
    for (std::size_t i = 0; i < labels.size(); ++i) frame.labelToColor[static_cast<std::int64_t>(i)] = labels[i];
}

inline void bands(VizFrame& frame, const std::vector<double>& lower, const std::vector<double>& upper) {
    frame.extraData.insert_or_assign("lower_y", Column::float64(lower));
    frame.extraData.insert_or_assign("upper_y", Column::float64(upper));
}

}  // namespace line_frames
