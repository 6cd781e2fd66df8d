// The network payload, the description and panel, and the module's C entry.
#include "vexo/builder/construction/graphglyph/graphglyph.hpp"

#include <string_view>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::graphglyph {

namespace {

// One of the frame's node lists; ValueError when the loader left it out.
const Column& node_list(const VizFrame& frame, std::string_view key) {
    const auto found = frame.extraData.find(std::string(key));
    const Column* column = found == frame.extraData.end() ? nullptr : std::get_if<Column>(&found->second);
    if (column == nullptr) throw ValueError("Network mark: the frame has no '" + std::string(key) + "' list");
    return *column;
}

Json node_record(std::size_t id, const Json& property_text) {
    if (!property_text.is_string()) {
        throw ValueError("Network mark: node property " + std::to_string(id) + " is not JSON text but " +
                         type_name_of(property_text));
    }
    const Json properties = Json::parse(property_text.get<std::string>());
    if (!properties.is_object()) {
        throw ValueError("Network mark: node property " + std::to_string(id) + " is not a JSON object");
    }
    // Texts of the data stay texts: the host never takes a node's name or
    // colour for a function.
    Json node = Json::object();
    node["id"] = static_cast<std::int64_t>(id);
    if (properties.contains("label")) {
        node["name"] = neutralize_json(properties.at("label"));
    } else if (properties.contains("name")) {
        node["name"] = neutralize_json(properties.at("name"));
    } else {
        node["name"] = "Node " + std::to_string(id);
    }
    node["color"] = properties.contains("color") ? neutralize_json(properties.at("color")) : Json("white");
    return node;
}

}  // namespace

ConstructionResult process_graphglyph(VizFrame& frame, State& state, ViewContext*, const std::string&) {
    const Column& sources = node_list(frame, framekeys::SOURCES);
    const Column& targets = node_list(frame, framekeys::TARGETS);
    const Column& properties = node_list(frame, framekeys::NODE_PROPERTIES);

    Json nodes = Json::array();
    for (std::size_t i = 0; i < properties.size(); ++i) nodes.push_back(node_record(i, properties.cell(i)));

    if (targets.size() < sources.size()) {
        throw IndexError("Network mark: " + std::to_string(sources.size()) + " sources but only " +
                         std::to_string(targets.size()) + " targets");
    }
    Json links = Json::array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Json link = Json::object();
        link["source"] = sources.cell(i);
        link["target"] = targets.cell(i);
        link["color"] = "white";
        link["name"] = "Link " + std::to_string(i);
        links.push_back(std::move(link));
    }

    Json payload = Json::object();
    payload["graph_object"] = {{"nodes", std::move(nodes)}, {"links", std::move(links)}};
    payload["is_3d"] = state_get(state, "node.is3D", false);
    return ConstructionResult{std::move(payload), std::string(KIND_GRAPH), {}, {}};
}

MarkDescription describe_mark(const VizFrame&, const std::string&) {
    return MarkDescription{.display_name = "Network graph", .extras = {}};
}

namespace {

Json descriptors(const std::string& tag, bool is_3d) {
    Json note = {{"type", "info"}, {"title", "NodeNoteTitle"}, {"text", "NodeNote"}};
    Json toggle = {{"type", "switch"},
                   {"key", tag + ".is3D"},
                   {"label", "Node3DMode"},
                   {"default", is_3d},
                   {"icon", "3d"}};
    return Json::array({std::move(note), std::move(toggle)});
}

}  // namespace

Json node_widget_descriptors(const State&, const VizFrame& markFrame) {
    const auto* node = dynamic_cast<const models::Node*>(markFrame.mark.get());
    if (node == nullptr) throw TypeError("node_widget_descriptors needs the frame of a Node mark");
    return descriptors(node->_tag, node->is3D.get().value_or(false));
}

const MarkModule& graphglyph_module() {
    static const MarkModule module{
        .kind = "Node",
        .backends = {std::string(BACKEND_GRAPH)},
        .construct = process_graphglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the switch starts off.
        .widgets = [](const State&) { return descriptors("node", false); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return node_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::graphglyph

VEXO_MARK_MODULE_ENTRY(graphglyph, ::vexo::builder::construction::graphglyph::graphglyph_module())
