// Small network frames for the tests of the network module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/data.hpp"
#include "vexo/models/field.hpp"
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

// A channel over the field `name` of `data`.
inline std::shared_ptr<vexo::models::NumericChannel> field_channel(const std::shared_ptr<vexo::models::Data>& data,
                                                                   const std::string& name) {
    auto field = std::make_shared<vexo::models::Field>(vexo::models::Field::Init{.id = 1, .name = name});
    field->_data_ref = data;
    auto channel = std::make_shared<vexo::models::NumericChannel>(vexo::models::NumericChannel::Init{.id = 1});
    channel->_field_ref = field;
    return channel;
}

// A network frame of one node per size value whose mark binds size to the
// field "rank" and the properties to "properties"; both of the data set
// "nodes" unless `sizes_data` names another one. The loaded sizes are
// `sizes`.
inline VizFrame sized_network_frame(const std::vector<Json>& sizes, const std::string& sizes_data = "nodes") {
    VizFrame frame = network_frame({}, {}, std::vector<Json>(sizes.size(), Json("{}")));
    auto nodes = std::make_shared<vexo::models::RawData>(vexo::models::RawData::Init{.id = 2, .name = "nodes"});
    auto other = sizes_data == "nodes" ? nodes
                                       : std::make_shared<vexo::models::RawData>(
                                             vexo::models::RawData::Init{.id = 1, .name = sizes_data});
    // A field links back to its data set weakly (the document owns it):
    // the test's data sets live as long as the tests.
    static std::vector<std::shared_ptr<vexo::models::Data>> kept;
    kept.push_back(nodes);
    kept.push_back(other);
    frame.mark->_resolved_channels.insert_or_assign("size", field_channel(other, "rank"));
    frame.mark->_resolved_channels.insert_or_assign("nodeProperties", field_channel(nodes, "properties"));
    frame.extraData.insert_or_assign("nodeSizes", Column::object(sizes));
    return frame;
}

}  // namespace network_frames
