// Small point-mark frames for the tests of the point module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../frame_fixtures.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::dotglyph {}

namespace point_frames {

using namespace frame_fixtures;
namespace dg = vexo::builder::construction::dotglyph;

// A frame of x, y (and z when given) values with titles "X", "Y", "Z" and
// extents set from the values' ranges; no colour or size channel.
inline VizFrame frame_of(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z = {}) {
    VizFrame frame = frame_fixtures::xyz_frame(x, y, z, std::nan(""));
    frame.markType = "PointMark";
    frame.mark = std::make_shared<vexo::models::PointMark>(vexo::models::PointMark({.id = 1, .name = "p"}));
    frame.cp = palette({"#112233", "#445566"});
    frame.sizeTitle = "EMPTY";
    return frame;
}

// Discrete colour: codes per row, labels per code (position -> label).
inline void discrete_colors(VizFrame& frame, const std::vector<double>& codes,
                            const std::vector<std::string>& labels,
                            std::vector<std::string> colors = {"#FF0000", "#00FF00", "#0000FF"}) {
    frame.useDiscreteColor = true;
    frame.isDefinedColorField = true;
    frame.color = Column::float64(codes);
    frame.colorTitle = "Kind";
    frame.labelToColor.clear();
    for (std::size_t i = 0; i < labels.size(); ++i)
        frame.labelToColor[static_cast<std::int64_t>(i)] = labels[i];
    frame.cp = palette(std::move(colors));
}

}  // namespace point_frames
