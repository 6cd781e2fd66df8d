// Small contour-mark frames for the tests of the contour module.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace contour_frames {

using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

// A frame of the given points and colour values, titled "X", "Y" and
// "Height", with the bounds of the data and a two-colour palette; the mark
// is a Contour with every setting unset unless `mark` is given.
inline VizFrame contour_frame(const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& color,
                              std::shared_ptr<vexo::models::Mark> mark = nullptr) {
    VizFrame frame;
    frame.markType = "Contour";
    frame.mark = mark
                     ? std::move(mark)
                     : std::make_shared<vexo::models::Contour>(vexo::models::Contour({.id = 1, .name = "c"}));
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.color = Column::float64(color);
    frame.isDefinedColorField = true;
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#000000", "#FFFFFF"}}));
    frame.xTitle = "X";
    frame.yTitle = "Y";
    frame.colorTitle = "Height";
    if (!x.empty()) {
        const auto [xl, xh] = std::minmax_element(x.begin(), x.end());
        const auto [yl, yh] = std::minmax_element(y.begin(), y.end());
        frame.xBounds = {*xl, *xh};
        frame.yBounds = {*yl, *yh};
    }
    return frame;
}

// n × n jittered grid points over [0, 10]² with a value rising from 0 at
// the lower left to 10 at the upper right (exactly at the two corners).
inline VizFrame ramp_frame(int n = 12) {
    std::vector<double> x, y, v;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const bool corner = (i == 0 || i == n - 1) && (j == 0 || j == n - 1);
            const double px = 10.0 * i / (n - 1) + (corner ? 0.0 : 0.2 * std::sin(3.0 * i + 5.0 * j));
            const double py = 10.0 * j / (n - 1) + (corner ? 0.0 : 0.2 * std::cos(2.0 * i - 7.0 * j));
            x.push_back(px);
            y.push_back(py);
            v.push_back((std::clamp(px, 0.0, 10.0) + std::clamp(py, 0.0, 10.0)) / 2.0);
        }
    }
    return contour_frame(x, y, v);
}

// The points (i, j) of an n × n grid, i and j from 0 to n − 1, with
// value(i, j) at each.
struct GridPoints {
    std::vector<double> x, y, v;
};
template <class Value>
GridPoints grid_points(int n, Value value) {
    GridPoints g;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            g.x.push_back(i);
            g.y.push_back(j);
            g.v.push_back(value(i, j));
        }
    }
    return g;
}

}  // namespace contour_frames
