// Small surface-mark frames for the tests of the surface module.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "../frame_fixtures.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace surface_frames {

namespace sg = vexo::builder::construction::sheetglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using frame_fixtures::palette;
using frame_fixtures::extent_of;

// A surface frame of x, y, z (and colour when given) values with titles
// "X", "Y", "Z" ("EMPTY" colour title without colours) and extents from
// the values' ranges.
inline VizFrame frame_of(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z, const std::vector<double>& color = {}) {
    VizFrame frame;
    frame.markType = "Surface";
    frame.mark = std::make_shared<vexo::models::Surface>(vexo::models::Surface({.id = 1, .name = "s"}));
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.z = Column::float64(z);
    frame.color = Column::float64(color.empty() ? std::vector<double>(x.size(), 0.0) : color);
    frame.cp = palette({"#112233", "#445566"});
    frame.xTitle = "X";
    frame.yTitle = "Y";
    frame.zTitle = "Z";
    frame.colorTitle = color.empty() ? "EMPTY" : "C";
    if (!color.empty()) {
        const auto [lo, hi] = std::minmax_element(color.begin(), color.end());
        frame.colorBounds = {*lo, *hi};
    }
    frame.xExtent = extent_of(x);
    frame.yExtent = extent_of(y);
    frame.zExtent = extent_of(z);
    return frame;
}

// The journal's list under `name` ("warnings", "messages").
inline Json journal_list(const State& state, const char* name) {
    const Json journal = state.get("scenejournal");
    return journal.is_object() ? journal.value(name, Json::array()) : Json::array();
}

}  // namespace surface_frames
