// Small network frames for the tests of the network module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/mark.hpp"

namespace network_frames {

using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

// A Node frame whose extraData holds the given lists (a list left out when
// its optional is empty).
inline VizFrame network_frame(const std::vector<Json>& sources, const std::vector<Json>& targets,
                              const std::vector<Json>& properties = {}) {
    VizFrame frame;
    frame.markType = "Node";
    frame.mark = std::make_shared<vexo::models::Node>(vexo::models::Node({.id = 1, .name = "net"}));
    frame.extraData.insert_or_assign("sources", Column::object(sources));
    frame.extraData.insert_or_assign("targets", Column::object(targets));
    frame.extraData.insert_or_assign("nodeProperties", Column::object(properties));
    return frame;
}

}  // namespace network_frames
