// Small 2D vector fields for the figure tests: linear fields on a grid, so
// that the linear interpolation between the samples is exact and probe
// readings can be worked out by hand.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../node_run.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"

namespace field_fixtures {

using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

// The field (u, v) = f(x, y) sampled on the integer grid [0, nx) x [0, ny).
inline VizFrame grid_frame(const std::function<std::pair<double, double>(double, double)>& f, int nx = 11,
                           int ny = 6) {
    std::vector<double> x, y, u, v;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const auto [a, b] = f(i, j);
            x.push_back(i);
            y.push_back(j);
            u.push_back(a);
            v.push_back(b);
        }
    }
    VizFrame frame;
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.extraData["u"] = Column::float64(u);
    frame.extraData["v"] = Column::float64(v);
    frame.xTitle = "east";
    frame.yTitle = "north";
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#000000", "#FFFFFF"}}));
    return frame;
}

// u = 0.5 + 0.15 x (0.5 to 2.0 over x in 0..10), v = 0.2 y - 0.5.
inline std::pair<double, double> sloped(double x, double y) { return {0.5 + 0.15 * x, 0.2 * y - 0.5}; }
// u = 0.5 + 0.15 x, v = 0: magnitudes 0.5 to 2.0.
inline std::pair<double, double> eastward(double x, double) { return {0.5 + 0.15 * x, 0.0}; }

// Settings of a state, one by one.
inline void set_all(vexo::State& state, const Json& settings) {
    for (const auto& [key, value] : settings.items()) state.set(key, value);
}

// The messages logged on the construction channel while it lives.
class Captured {
public:
    [[nodiscard]] std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& record : capture_->records()) out.push_back(record.message);
        return out;
    }

private:
    vexo::logging::ScopedCapture capture_{"vexo.builder.construction", vexo::logging::DEBUG};
};

using node_run::have_node;
using node_run::run_node;

}  // namespace field_fixtures
