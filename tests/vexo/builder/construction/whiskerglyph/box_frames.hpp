// Small box and violin frames for the tests of the box module.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "../frame_fixtures.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace box_frames {

namespace wg = vexo::builder::construction::whiskerglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using frame_fixtures::palette;

// A box mark with both flags set as given (a flag left unset holds
// "UNDEFINED").
inline std::shared_ptr<vexo::models::BoxViolin> box_mark(bool violin, bool horizontal) {
    auto mark = std::make_shared<vexo::models::BoxViolin>(vexo::models::BoxViolin({.id = 1, .name = "b"}));
    mark->violin = violin;
    mark->horizontal = horizontal;
    return mark;
}

// Categories on x (codes into `labels`), values on y; no colour channel
// (zeros, title "EMPTY"); a two-colour palette; a vertical box mark.
inline VizFrame category_frame(const std::vector<std::string>& labels, const std::vector<double>& codes,
                               const std::vector<double>& values) {
    VizFrame frame;
    frame.markType = "BoxViolin";
    frame.mark = box_mark(false, false);
    frame.x = Column::float64(codes);
    frame.y = Column::float64(values);
    frame.z = Column::float64(std::vector<double>(codes.size(), 0.0));
    frame.color = Column::float64(std::vector<double>(codes.size(), 0.0));
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = labels;
    frame.xTitle = "Group";
    frame.yTitle = "Score";
    frame.colorTitle = "EMPTY";
    frame.xExtent = static_cast<double>(labels.size());
    frame.yExtent = 1.0;
    frame.cp = palette({"#112233", "#445566"});
    return frame;
}

// Discrete colour: a code per row and the label of each code.
inline void color_groups(VizFrame& frame, const std::vector<double>& codes, const std::vector<std::string>& labels) {
    frame.useDiscreteColor = true;
    frame.color = Column::float64(codes);
    frame.colorTitle = "Kind";
    frame.labelToColor.clear();
    for (std::size_t i = 0; i < labels.size(); ++i) frame.labelToColor[static_cast<std::int64_t>(i)] = labels[i];
}

inline Json option_of(const vexo::builder::construction::ConstructionResult& result) {
    return std::get<Json>(result.object);
}

inline std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace box_frames
