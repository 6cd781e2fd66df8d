// The network payload, the description and panel, and the module's C entry.
#include "vexo/builder/construction/graphglyph/graphglyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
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
#include "vexo/core/pagefigures.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/data.hpp"
#include "vexo/models/field.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::graphglyph {

namespace {

// One of the frame's node lists; ValueError when the loader left it out.
const Column& node_list(const VizFrame& frame, std::string_view key) {
    const auto found = frame.extraData.find(std::string(key));
    const Column* column = found == frame.extraData.end() ? nullptr : std::get_if<Column>(&found->second);
    if (column == nullptr) {
        const std::string way_out =
            key == "nodeProperties"
                ? "bind its nodeProperties to a column of JSON objects, one a node ({\"label\": \"Oslo\"}, or an "
                  "empty cell), in a data set that also has a node_id column the links' ends name"
                : "bind its sources and targets to the two columns of the links' ends";
        throw ValueError("Network mark: the frame has no '" + std::string(key) + "' list: " + way_out +
                         " (docs/workspace.md, the network example)");
    }
    return *column;
}

// The node record of entry `id`. Its property text is read with the depth
// bound of the data readers: a text nested deeper (which copying the
// label would follow level by level, one stack frame each) leaves the node
// without its properties, and `too_deep` gets the node's id. A missing or
// blank cell is a node without properties too, and `blank` gets its id.
Json node_record(std::size_t id, const std::string& shown_id, const Json& property_text,
                 std::vector<std::size_t>& too_deep, std::vector<std::size_t>& blank, bool& coloured) {
    const std::string way_out =
        " \u2014 write a JSON object such as {\"label\": \"Harbour\", \"color\": \"#1F77B4\"}, or leave the "
        "cell empty for a node without properties";
    const bool missing = property_text.is_null() ||
                         (property_text.is_string() &&
                          property_text.get_ref<const std::string&>().find_first_not_of(" \t\r\n") ==
                              std::string::npos);
    if (!missing && !property_text.is_string()) {
        throw ValueError("Network mark: the properties of node " + shown_id + " are not JSON text but " +
                         type_name_of(property_text) + way_out);
    }
    Json properties = Json::object();
    if (missing) {
        blank.push_back(id);
    } else {
        try {
            properties = loomwright::read_json_value(property_text.get_ref<const std::string&>());
        } catch (const loomwright::JsonDepthError&) {
            too_deep.push_back(id);
            properties = Json::object();
        } catch (const loomwright::ReadError& e) {
            throw ValueError("Network mark: the properties of node " + shown_id + " are not valid JSON: " +
                             e.what() + way_out);
        }
    }
    if (!properties.is_object()) {
        throw ValueError("Network mark: the properties of node " + shown_id + " are not a JSON object" + way_out);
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
        node["name"] = "Node " + shown_id;
    }
    node["color"] = properties.contains("color") ? neutralize_json(properties.at("color")) : Json("white");
    if (properties.contains("color")) coloured = true;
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

// The text a node_id or a link end is matched by: a whole number (an
// integer, a whole double or a text holding one) as its digits, another
// number as written, a text trimmed; nullopt for a blank, a boolean or
// anything else, which names no node.
std::optional<std::string> id_key(const Json& value) {
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        if (std::trunc(number) == number && std::fabs(number) < 9.0e18)
            return std::to_string(static_cast<std::int64_t>(number));
        return value.dump();
    }
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (const auto whole = parse_int(text)) return std::to_string(*whole);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// How many ends of a dropped link the warning lists before "…".
constexpr std::size_t LISTED_LINKS = 5;
// How many nodes whose properties were left out the warning lists.
constexpr std::size_t LISTED_NODES = 5;

// The smallest and the largest node drawn from a size channel, across in
// pixels: the symbol's area grows in step with the value.
constexpr double NODE_SIZE_MIN = 6.0;
constexpr double NODE_SIZE_MAX = 28.0;

// The data set a channel's field belongs to, or null.
std::shared_ptr<models::Data> data_of(const std::shared_ptr<models::Channel>& channel) {
    if (!channel || !channel->field()) return nullptr;
    return channel->field()->data();
}

std::string data_name(const models::Data& data) {
    return data.name.empty() ? "data " + std::to_string(data.id) : "'" + data.name + "'";
}

// The size value of a cell: a finite number, or a text holding one; none
// for a blank, a non-finite number or anything else. `texts` is set when
// the cell is a text that is not blank and no number.
std::optional<double> size_value(const Json& cell, bool& texts) {
    if (cell.is_number()) {
        const double value = cell.get<double>();
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    if (!cell.is_string()) {
        if (!cell.is_null()) texts = true;
        return std::nullopt;
    }
    const std::string& text = cell.get_ref<const std::string&>();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    if (const auto number = parse_float(text); number && std::isfinite(*number)) return number;
    texts = true;
    return std::nullopt;
}

// Each node's symbol size from the mark's size channel, by area: the
// lowest value NODE_SIZE_MIN across, the highest NODE_SIZE_MAX, a column
// of one value the middle area for all. Empty when the mark has no size
// channel or it cannot be used (the journal says why); a node without a
// value (a blank, NaN) has none and keeps the default size, counted in a
// warning.
std::vector<std::optional<double>> node_sizes(const VizFrame& frame, std::size_t node_count, State& state) {
    const models::Mark* mark = frame.mark.get();
    const auto channel = mark != nullptr ? mark->size_channel() : nullptr;
    if (!channel || !channel->field()) return {};
    const std::string field = channel->field()->name;
    if (field.empty() || field == "EMPTY" || field == "UNDEFINED") return {};
    const std::string unused = "; every node is drawn at one size";
    const auto sizes_data = data_of(channel);
    const auto nodes_data = data_of(mark->node_properties_channel());
    if (sizes_data && nodes_data && sizes_data->id != nodes_data->id) {
        log_warning(state, "Network mark: the size field '" + field + "' is in the data set " +
                               data_name(*sizes_data) + ", not in the nodes' data set " + data_name(*nodes_data) +
                               " \u2014 bind size to a numeric field of " + data_name(*nodes_data) + unused);
        return {};
    }
    const Column* column = frame.extra_column(framekeys::NODE_SIZES);
    if (column == nullptr) {
        log_warning(state, "Network mark: the size field '" + field + "' could not be read" + unused);
        return {};
    }
    if (column->size() != node_count) {
        log_warning(state, fmt::format("Network mark: the size field '{}' has {} values for {} nodes{}", field,
                                       column->size(), node_count, unused));
        return {};
    }
    std::vector<std::optional<double>> values(node_count);
    bool texts = false;
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < node_count; ++i) {
        values[i] = size_value(column->cell(i), texts);
        if (values[i]) ++numbers;
    }
    if (node_count == 0) return {};
    if (numbers == 0) {
        if (texts) {
            log_warning(state, "Network mark: the size field '" + field +
                                   "' holds no numbers \u2014 bind size to a numeric field" + unused);
        } else {
            log_warning(state, "Network mark: the size field '" + field + "' has no values" + unused);
        }
        return {};
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& value : values) {
        if (!value) continue;
        low = std::min(low, *value);
        high = std::max(high, *value);
    }
    const double span = high - low;
    // By area, as sized points are; a column of one value (or a span too
    // wide for a double) takes the middle area.
    std::vector<double> present;
    present.reserve(numbers);
    for (const auto& value : values) {
        if (value) present.push_back(*value);
    }
    const double middle = std::sqrt((NODE_SIZE_MIN * NODE_SIZE_MIN + NODE_SIZE_MAX * NODE_SIZE_MAX) / 2.0);
    const std::vector<double> scaled = span > 0.0 && std::isfinite(span)
                                           ? rescale_size(present, NODE_SIZE_MIN, NODE_SIZE_MAX, span)
                                           : std::vector<double>(present.size(), middle);
    std::vector<std::optional<double>> sizes(node_count);
    for (std::size_t i = 0, k = 0; i < node_count; ++i) {
        if (values[i]) sizes[i] = scaled[k++];
    }
    if (numbers < node_count) {
        log_warning(state, fmt::format("Network mark: {} of {} nodes have no number in the size field '{}' and "
                                       "are drawn at the default size",
                                       node_count - numbers, node_count, field));
    }
    return sizes;
}

}  // namespace

ConstructionResult process_graphglyph(VizFrame& frame, State& state, ViewContext*, const std::string&) {
    const Column& sources = node_list(frame, framekeys::SOURCES);
    const Column& targets = node_list(frame, framekeys::TARGETS);
    const Column& properties = node_list(frame, framekeys::NODE_PROPERTIES);

    // With a node_id column beside the properties, a link end names the
    // node of that id wherever its row is; without one, the node on that
    // row (counted from 0).
    const auto ids_found = frame.extraData.find(std::string(framekeys::NODE_IDS));
    const Column* node_ids =
        ids_found == frame.extraData.end() ? nullptr : std::get_if<Column>(&ids_found->second);
    if (node_ids != nullptr && node_ids->size() != properties.size()) node_ids = nullptr;
    std::map<std::string, std::size_t> position_of;
    std::vector<std::string> repeated;
    std::vector<std::string> shown_ids;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        std::optional<std::string> key = node_ids != nullptr ? id_key(node_ids->cell(i)) : std::to_string(i);
        shown_ids.push_back(key ? *key : std::to_string(i));
        if (key && !position_of.emplace(*key, i).second) repeated.push_back(*key);
    }
    if (!repeated.empty()) {
        std::string listed;
        for (std::size_t k = 0; k < std::min(repeated.size(), LISTED_NODES); ++k)
            listed += (k == 0 ? "" : ", ") + repeated[k];
        if (repeated.size() > LISTED_NODES) listed += ", …";
        log_warning(state, fmt::format("Network mark: {} node ids are on more than one row; links name the first "
                                       "row of each, the others are drawn without links: {}",
                                       repeated.size(), listed));
    }

    Json nodes = Json::array();
    std::vector<std::size_t> too_deep;
    std::vector<std::size_t> blank;
    const std::vector<std::optional<double>> sizes = node_sizes(frame, properties.size(), state);
    bool coloured = false;  // whether any node has a colour of its own
    for (std::size_t i = 0; i < properties.size(); ++i) {
        nodes.push_back(node_record(i, shown_ids[i], properties.cell(i), too_deep, blank, coloured));
    }
    // A size is no part of a node's record: a page that draws the network
    // takes the nodes' sizes from its store (null for a node at the
    // default size).
    // Nor is whether the nodes have colours of their own: a page draws the
    // parts of a large network without them in colours of its own.
    if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) page->building().extras["node_colours"] = coloured;
    if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY); page && !sizes.empty()) {
        Json across = Json::array();
        for (std::size_t i = 0; i < properties.size(); ++i) {
            across.push_back(i < sizes.size() && sizes[i] ? Json(std::round(*sizes[i] * 100.0) / 100.0) : Json());
        }
        page->building().extras["node_sizes"] = std::move(across);
    }
    if (!blank.empty()) {
        std::string listed;
        for (std::size_t k = 0; k < std::min(blank.size(), LISTED_NODES); ++k)
            listed += (k == 0 ? "" : ", ") + shown_ids[blank[k]];
        if (blank.size() > LISTED_NODES) listed += ", …";
        log_warning(state, fmt::format("Network mark: {} of {} nodes have an empty properties cell and are drawn "
                                       "without a label or colour of their own: {}",
                                       blank.size(), properties.size(), listed));
    }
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
        std::optional<std::int64_t> from;
        std::optional<std::int64_t> to;
        if (node_ids != nullptr) {
            const auto position = [&](const Json& end) -> std::optional<std::int64_t> {
                const auto key = id_key(end);
                const auto found = key ? position_of.find(*key) : position_of.end();
                if (found == position_of.end()) return std::nullopt;
                return static_cast<std::int64_t>(found->second);
            };
            from = position(source);
            to = position(target);
        } else {
            from = node_id_of(source, nodes.size());
            to = node_id_of(target, nodes.size());
        }
        if (!from || !to) {
            if (++dropped_count <= LISTED_LINKS)
                dropped.push_back("Link " + std::to_string(i) + " (" + text_of(source) + " -> " +
                                  text_of(target) + ")");
            continue;
        }
        // Ends named by node_id are passed on as the nodes' places.
        if (node_ids != nullptr) {
            source = *from;
            target = *to;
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
        std::string ids;
        if (nodes.empty()) {
            ids = "the mark has no nodes";
        } else if (node_ids == nullptr) {
            ids = "node ids are 0 to " + std::to_string(nodes.size() - 1);
        } else {
            ids = "node ids are the node_id column: ";
            for (std::size_t k = 0; k < std::min(shown_ids.size(), LISTED_NODES); ++k)
                ids += (k == 0 ? "" : ", ") + shown_ids[k];
            if (shown_ids.size() > LISTED_NODES) ids += ", …";
        }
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
