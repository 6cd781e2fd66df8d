// Small uniform-grid frames for the tests of the grid module.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../dotglyph/point_frames.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace grid_frames {

namespace lg = vexo::builder::construction::latticeglyph;
using lg::Grid;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

using point_frames::palette;

// Sets only the arguments that are numbers. The default text or a null leaves the setting as a
// fresh mark has it, so a test can give it through the State instead; mark(4, 3.0) sets resolution
// and radius and leaves influence alone.
inline std::shared_ptr<vexo::models::UniGridMark> mark(Json resolution = "UNDEFINED",
                                                       Json radius = "UNDEFINED",
                                                       Json influence = "UNDEFINED") {
    auto m = std::make_shared<vexo::models::UniGridMark>(vexo::models::UniGridMark({.id = 1, .name = "g"}));
    // A resolution may arrive as a double, such as 1000.0, and is turned into an integer here.
    if (resolution.is_number()) m->set_resolution(resolution.get<std::int64_t>());
    if (radius.is_number()) m->set_radius(radius.get<double>());
    if (influence.is_number()) m->set_influence(influence.get<double>());
    return m;
}

inline double extent_of(const std::vector<double>& v) {
    // Without this check an empty list would dereference its end iterator.
    if (v.empty()) return 0.0;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

// A frame of x, y, (z) and colour values with titles "X", "Y", "Value";
// bounds and extents from the values; colour 0 everywhere when none given.
inline VizFrame frame_of(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& color = {}, const std::vector<double>& z = {}) {
    VizFrame frame;
    frame.markType = "UniGridMark";
    frame.mark = mark();
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    // Missing z or colour values become one zero per x value, so the columns stay equally long.
    // Lists that are given are not checked and must match x in length.
    frame.z = Column::float64(z.empty() ? std::vector<double>(x.size(), 0.0) : z);
    frame.color = Column::float64(color.empty() ? std::vector<double>(x.size(), 0.0) : color);
    // This flag tells zeros filled in from colours given: without a colour list the 3D grid takes
    // its density path.
    frame.isDefinedColorField = !color.empty();
    frame.cp = palette({"#000000", "#FFFFFF"});
    frame.xTitle = "X";
    frame.yTitle = "Y";
    frame.colorTitle = color.empty() ? "" : "Value";
    // Gives the smallest and largest value, so {100, 200, 150, 120} yields {100, 200} and, below,
    // an extent of 100. An empty list yields {0, 0}, which fits the zeros filled in above.
    const auto bounds = [](const std::vector<double>& v) -> vexo::builder::Bounds {
        if (v.empty()) return {0.0, 0.0};
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return {*lo, *hi};
    };
    frame.xBounds = bounds(x);
    frame.yBounds = bounds(y);
    frame.zBounds = bounds(z);
    frame.colorBounds = bounds(color);
    frame.xExtent = extent_of(x);
    frame.yExtent = extent_of(y);
    frame.zExtent = extent_of(z);
    return frame;
}

// A grid from rows of values (rows along x).
inline Grid grid_of(const std::vector<std::vector<double>>& rows) {
    // The first row sets the number of columns, so every other row needs at least as many values;
    // more are ignored. No rows give a grid of 0 by 0.
    Grid g(rows.size(), rows.empty() ? 0 : rows.front().size(), 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < g.cols; ++j) g.at(i, j) = rows[i][j];
    return g;
}

}  // namespace grid_frames
