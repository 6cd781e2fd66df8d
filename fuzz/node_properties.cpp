// The property texts of a network mark's nodes, read as the network
// construction reads them. A frame of three nodes holds the input's text at
// one of them and empty objects at the others. The construction gives a
// payload or a vexo error (malformed text, no object). A payload has one
// node record per property text, each of "id", "name" and "color" in this
// order, with its position as id; a text nested deeper than the data
// readers take gives a warning and the node drawn without properties; no
// text of a name or colour passes for a function. The page's JSON writer
// then writes the payload, and each node record's text reads back
// through the bounded reader as the same record.
//
// Input: one control byte (its value modulo 3 is the position of the text),
// then the property text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_support.hpp"
#include "vexo/builder/construction/graphglyph/graphglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/state.hpp"
#include "vexo/models/mark.hpp"

using namespace vexo::fuzz;
using vexo::Json;

namespace {

constexpr std::size_t kNodes = 3;
constexpr std::string_view kFunctionPrefix = "__JSFN__";

bool passes_for_function(const Json& v) {
    return v.is_string() && v.get_ref<const std::string&>().rfind(kFunctionPrefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = split_control(data, size);
    if (!input) return 0;
    const std::size_t at = input->control % kNodes;
    std::vector<Json> properties(kNodes, Json("{}"));
    properties[at] = std::string(input->text);

    vexo::builder::VizFrame frame;
    frame.markType = "Node";
    frame.mark = std::make_shared<vexo::models::Node>(vexo::models::Node({.id = 1, .name = "net"}));
    frame.extraData.insert_or_assign("sources", vexo::Column::object({Json(0)}));
    frame.extraData.insert_or_assign("targets", vexo::Column::object({Json(1)}));
    frame.extraData.insert_or_assign("nodeProperties", vexo::Column::object(properties));
    vexo::State state;
    Json payload;
    try {
        const auto result =
            vexo::builder::construction::graphglyph::process_graphglyph(frame, state, nullptr, "graph");
        payload = std::get<Json>(result.object);
    } catch (const vexo::Error&) {
        return 0;
    }

    const Json& nodes = payload.at("graph_object").at("nodes");
    if (nodes.size() != kNodes)
        finding(fmt::format("{} node records for {} property texts", nodes.size(), kNodes));
    for (std::size_t i = 0; i < kNodes; ++i) {
        const Json& node = nodes[i];
        std::vector<std::string> keys;
        for (const auto& item : node.items()) keys.push_back(item.key());
        if (keys != std::vector<std::string>{"id", "name", "color"})
            finding("a node record's keys: " + node.dump());
        if (node["id"] != Json(static_cast<std::int64_t>(i)))
            finding("node " + std::to_string(i) + " has the id " + node["id"].dump());
        if (passes_for_function(node["name"]) || passes_for_function(node["color"])) {
            finding("a node's text passes for a function");
        }
    }
    const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
    if (!warnings.empty()) {
        const Json plain = {{"id", static_cast<std::int64_t>(at)},
                            {"name", "Node " + std::to_string(at)},
                            {"color", "white"}};
        if (nodes[at] != plain)
            finding("a node whose properties were left out is drawn as " + nodes[at].dump());
    }

    // A node record nests no deeper than its property text did.
    for (const Json& node : nodes) {
        const std::string text = vexo::json_text(node, {.script_safe = true});
        Json back;
        try {
            back = loomwright::read_json_value(text);
        } catch (const vexo::Error& e) {
            finding(std::string("a node record's text does not read back: ") + e.what());
        }
        if (back != node) finding("a node record's text reads back as another record");
    }
    (void)vexo::json_text(payload, {.script_safe = true});
    return 0;
}
