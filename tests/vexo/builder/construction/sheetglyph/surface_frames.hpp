// Small surface-mark frames for the tests of the surface module.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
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

// What is wrong with a surface series as ECharts GL reads it, empty when
// nothing: its "dataShape" must be [rows, columns] of the lattice (`rows`
// y values by `columns` x values) and its data the rows one after another,
// each at one y along ascending x, the rows at ascending y (a category or
// date axis: its texts, which must repeat along the other axis).
inline std::string surface_lattice_fault(const Json& series, std::size_t columns, std::size_t rows) {
    if (series.value("dataShape", Json()) != Json::array({rows, columns}))
        return "dataShape " + series.value("dataShape", Json()).dump() + ", not [" + std::to_string(rows) + ", " +
               std::to_string(columns) + "]";
    const Json& data = series.at("data");
    if (data.size() != rows * columns) return std::to_string(data.size()) + " items";
    const auto value = [&](std::size_t r, std::size_t c) -> const Json& {
        const Json& item = data[r * columns + c];
        return item.is_object() ? item.at("value") : item;
    };
    const auto before = [](const Json& a, const Json& b) { return a.is_number() ? a < b : a != b; };
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const Json& at = value(r, c);
            if (at[1] != value(r, 0)[1]) return "row " + std::to_string(r) + " changes y at column " + std::to_string(c);
            if (at[0] != value(0, c)[0]) return "column " + std::to_string(c) + " changes x at row " + std::to_string(r);
            if (c > 0 && !before(value(r, c - 1)[0], at[0])) return "x does not advance along row " + std::to_string(r);
        }
        if (r > 0 && !before(value(r - 1, 0)[1], value(r, 0)[1])) return "y does not advance at row " + std::to_string(r);
    }
    return "";
}

// The vertices of a surface series (rows of its "dataShape") strictly
// inside the convex hull of the points (x, y) whose height is null: holes
// the data do not have.
inline std::size_t holes_inside_hull(const Json& series, const std::vector<double>& x, const std::vector<double>& y) {
    // The hull, counter-clockwise (Andrew's monotone chain).
    std::vector<std::pair<double, double>> points;
    for (std::size_t k = 0; k < x.size(); ++k) points.emplace_back(x[k], y[k]);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    const auto cross = [](const auto& o, const auto& a, const auto& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k > 0 ? k - 1 : 0);
    double x_span = 0, y_span = 0;
    if (!points.empty()) {
        x_span = points.back().first - points.front().first;
        for (const auto& p : points) y_span = std::max(y_span, std::fabs(p.second - points.front().second));
    }
    std::size_t holes = 0;
    for (const Json& item : series.at("data")) {
        const Json& value = item.is_object() ? item.at("value") : item;
        if (!value[2].is_null()) continue;
        const std::pair<double, double> p{value[0].get<double>(), value[1].get<double>()};
        bool inside = hull.size() >= 3;
        for (std::size_t i = 0; i < hull.size() && inside; ++i) {
            const auto& a = hull[i];
            const auto& b = hull[(i + 1) % hull.size()];
            const double length = std::hypot(b.first - a.first, b.second - a.second);
            inside = cross(a, b, p) > 1e-9 * length * std::max(x_span, y_span);
        }
        holes += inside;
    }
    return holes;
}

// The journal's list under `name` ("warnings", "messages").
inline Json journal_list(const State& state, const char* name) {
    const Json journal = state.get("scenejournal");
    return journal.is_object() ? journal.value(name, Json::array()) : Json::array();
}

}  // namespace surface_frames
