// Small choropleth frames for the tests of the choropleth module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace region_frames {

using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

// A unit square with its lower left corner at (x, 0).
inline Json square(double x) {
    return {{"type", "Polygon"},
            {"coordinates", Json::array({Json::array({Json::array({x, 0.0}), Json::array({x + 1, 0.0}),
                                                      Json::array({x + 1, 1.0}), Json::array({x, 1.0}),
                                                      Json::array({x, 0.0})})})}};
}

// A Choropleth frame of the given geometry entries and colour values,
// colour bounds [0, 10], titled "Rate", without a palette.
inline VizFrame region_frame(std::vector<Json> geometry, std::vector<double> values) {
    VizFrame frame;
    frame.markType = "Choropleth";
    frame.mark = std::make_shared<vexo::models::Choropleth>(vexo::models::Choropleth({.id = 1, .name = "areas"}));
    frame.extraData.insert_or_assign("geometry", Column::object(std::move(geometry)));
    frame.color = Column::float64(std::move(values));
    frame.colorBounds = {0.0, 10.0};
    frame.colorTitle = "Rate";
    return frame;
}

inline std::shared_ptr<vexo::models::ColorPalette> palette(std::vector<std::string> colors) {
    return std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = colors}));
}

}  // namespace region_frames
