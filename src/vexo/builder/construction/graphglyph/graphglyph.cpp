// The network payload, the description and panel, and the module's C entry.
#include "vexo/builder/construction/graphglyph/graphglyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "loomwright/errors.hpp"
#include "loomwright/readers.hpp"
#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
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

// The node record of entry `id`. Its property text is read with the depth
// bound of the data readers: a text nested deeper (which copying the
// label would follow level by level, one stack frame each) leaves the node
// without its properties, and `too_deep` gets the node's id.
Json node_record(std::size_t id, const Json& property_text, std::vector<std::size_t>& too_deep) {
    if (!property_text.is_string()) {
        throw ValueError("Network mark: node property " + std::to_string(id) + " is not JSON text but " +
                         type_name_of(property_text));
    }
    Json properties;
    try {
        properties = loomwright::read_json_value(property_text.get_ref<const std::string&>());
    } catch (const loomwright::JsonDepthError&) {
        too_deep.push_back(id);
        properties = Json::object();
    } catch (const loomwright::ReadError& e) {
        throw ValueError("Network mark: node property " + std::to_string(id) + " is not valid JSON: " + e.what());
    }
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

// The node a link end names: a whole number (an integer, a whole double or
// a text holding one) from 0 to below `node_count`; nullopt for anything else.
std::optional<std::int64_t> node_id_of(const Json& end, std::size_t node_count) {
    std::optional<std::int64_t> id;
    if (end.is_number_integer()) {
        id = end.get<std::int64_t>();
    } else if (end.is_number_float()) {
        const double value = end.get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e18)
            id = static_cast<std::int64_t>(value);
    } else if (end.is_string()) {
        id = parse_int(end.get<std::string>());
    }
    if (!id || *id < 0 || static_cast<std::uint64_t>(*id) >= node_count) return std::nullopt;
    return id;
}

// How many ends of a dropped link the warning lists before "…".
constexpr std::size_t LISTED_LINKS = 5;
// How many nodes whose properties were left out the warning lists.
constexpr std::size_t LISTED_NODES = 5;

}  // namespace

ConstructionResult process_graphglyph(VizFrame& frame, State& state, ViewContext*, const std::string&) {
    const Column& sources = node_list(frame, framekeys::SOURCES);
    const Column& targets = node_list(frame, framekeys::TARGETS);
    const Column& properties = node_list(frame, framekeys::NODE_PROPERTIES);

    Json nodes = Json::array();
    std::vector<std::size_t> too_deep;
    for (std::size_t i = 0; i < properties.size(); ++i)
        nodes.push_back(node_record(i, properties.cell(i), too_deep));
    if (!too_deep.empty()) {
        std::string listed;
        for (std::size_t k = 0; k < std::min(too_deep.size(), LISTED_NODES); ++k)
            listed += (k == 0 ? "node " : ", node ") + std::to_string(too_deep[k]);
        if (too_deep.size() > LISTED_NODES) listed += ", …";
        log_warning(state, fmt::format("Network mark: {} of {} node properties nest deeper than {} levels and are "
                                       "left out, the nodes drawn without them: {}",
                                       too_deep.size(), properties.size(), loomwright::kMaxJsonDepth, listed));
    }
    if (targets.size() < sources.size()) {
        throw IndexError("Network mark: " + std::to_string(sources.size()) + " sources but only " +
                         std::to_string(targets.size()) + " targets");
    }
    // A link whose end names no node would make the graph view fail on the
    // whole payload: it is left out, and the journal says which.
    Json links = Json::array();
    std::vector<std::string> dropped;
    std::size_t dropped_count = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Json source = sources.cell(i);
        Json target = targets.cell(i);
        if (!node_id_of(source, nodes.size()) || !node_id_of(target, nodes.size())) {
            if (++dropped_count <= LISTED_LINKS)
                dropped.push_back("Link " + std::to_string(i) + " (" + text_of(source) + " -> " +
                                  text_of(target) + ")");
            continue;
        }
        Json link = Json::object();
        link["source"] = std::move(source);
        link["target"] = std::move(target);
        link["color"] = "white";
        link["name"] = "Link " + std::to_string(i);
        links.push_back(std::move(link));
    }
    if (dropped_count > 0) {
        std::string listed = fmt::format("{}", fmt::join(dropped, ", "));
        if (dropped_count > LISTED_LINKS) listed += ", …";
        const std::string ids =
            nodes.empty() ? std::string("the mark has no nodes") : "node ids are 0 to " + std::to_string(nodes.size() - 1);
        log_warning(state, "Network mark: " + std::to_string(dropped_count) + " of " +
                               std::to_string(sources.size()) + " links left out, an end names no node (" + ids +
                               "): " + listed);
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
