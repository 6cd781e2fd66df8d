// The partition-mark entry, its ECharts option, its description and panel
// note, and the module's C entry.
#include "vexo/builder/construction/nestglyph/nestglyph.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "vexo/builder/construction/category_colors.hpp"
#include "vexo/builder/construction/nestglyph/nestglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::nestglyph {

namespace internal {

std::string parent_text(const Json& cell) {
    if (cell.is_null()) return "";
    if (cell.is_number_float() && std::isnan(cell.get<double>())) return "";
    std::string text = text_of(cell);
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return "";
    text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    if (text == "nan" || text == "None") return "";
    return text;
}

}  // namespace internal

namespace {

bool is_sunburst(const VizFrame& frame) {
    return frame.coordinateSystem == "POLAR";
}

// The number of levels of a tree of nodes (the top nodes are level 1),
// walked without recursion.
std::size_t tree_depth(const Json& nodes) {
    std::size_t depth = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending;
    if (nodes.is_array() && !nodes.empty()) pending.emplace_back(&nodes, 1);
    while (!pending.empty()) {
        const auto [list, level] = pending.back();
        pending.pop_back();
        depth = std::max(depth, level);
        for (const Json& node : *list) {
            const auto children = node.find("children");
            if (children != node.end() && children->is_array() && !children->empty())
                pending.emplace_back(&*children, level + 1);
        }
    }
    return depth;
}

// The series have room for all their keys, so that the keys after "data"
// do not copy the tree.
Json sunburst_series(Json tree, const Json& tokens) {
    Json series = json_object_with_room(8);
    series["type"] = "sunburst";
    series["data"] = std::move(tree);
    series["radius"] = Json::array({0, "90%"});
    series["center"] = Json::array({"50%", "50%"});
    series["sort"] = nullptr;
    series["emphasis"] = {{"focus", "ancestor"}};
    series["label"] = {{"rotate", "radial"},
                       {"fontSize", 11},
                       {"color", tokens.at("text_primary")},
                       {"fontFamily", tokens.at("font_family")}};
    const auto ring = [](const std::string& r0, const std::string& r, int width, const char* border) {
        return Json{{"r0", r0}, {"r", r}, {"itemStyle", {{"borderWidth", width}, {"borderColor", border}}}};
    };
    const std::size_t depth = tree_depth(series["data"]);
    if (depth <= 3) {
        series["levels"] = Json::array({Json::object(), ring("15%", "45%", 2, "rgba(0,0,0,0.25)"),
                                        ring("45%", "70%", 1, "rgba(0,0,0,0.2)"),
                                        ring("70%", "90%", 1, "rgba(0,0,0,0.15)")});
        return series;
    }
    // A deeper tree shares the rings' span out evenly, one ring per level:
    // a level without an entry of its own would be drawn over its parents'.
    const auto percent = [depth](std::size_t k) {
        return format_g(15.0 + 75.0 * static_cast<double>(k) / static_cast<double>(depth), 6) + "%";
    };
    Json levels = Json::array({Json::object()});
    for (std::size_t k = 0; k < depth; ++k) {
        levels.push_back(ring(percent(k), percent(k + 1), k == 0 ? 2 : 1,
                              k == 0   ? "rgba(0,0,0,0.25)"
                              : k == 1 ? "rgba(0,0,0,0.2)"
                                       : "rgba(0,0,0,0.15)"));
    }
    series["levels"] = std::move(levels);
    return series;
}

Json treemap_series(Json tree, const Json& tokens) {
    const Json& background = tokens.at("background");
    Json series = json_object_with_room(14);
    series["name"] = "Treemap";
    series["type"] = "treemap";
    series["data"] = std::move(tree);
    series["visibleMin"] = 1;
    series["roam"] = false;
    // The left padding serves both sides.
    series["left"] = tokens.at("figure_padding_left");
    series["right"] = tokens.at("figure_padding_left");
    series["top"] = tokens.at("figure_padding_top");
    series["bottom"] = tokens.at("figure_padding_bottom");
    series["breadcrumb"] = {
        {"show", true},
        {"bottom", tokens.at("figure_margin_bottom")},
        {"left", "center"},
        {"height", 22},
        {"itemStyle",
         {{"color", background},
          {"borderColor", tokens.at("axis_line")},
          {"borderWidth", 1},
          {"shadowBlur", 0},
          {"textStyle",
           {{"color", tokens.at("text_primary")}, {"fontFamily", tokens.at("font_family")}, {"fontSize", 11}}}}},
        {"emphasis", {{"itemStyle", {{"color", tokens.at("split_line")}, {"borderColor", tokens.at("text_primary")}}}}}};
    series["label"] = {{"show", true}, {"formatter", "{b}"}, {"fontSize", 12}, {"fontFamily", tokens.at("font_family")}};
    series["upperLabel"] = {{"show", true},
                            {"height", 30},
                            {"fontFamily", tokens.at("font_family")},
                            {"fontSize", 12},
                            {"fontWeight", "600"}};
    series["itemStyle"] = {{"borderColor", background}, {"borderWidth", 1}, {"borderRadius", 6}, {"gapWidth", 2}};
    series["levels"] = Json::array(
        {Json{{"itemStyle", {{"borderColor", background}, {"borderWidth", 0}, {"gapWidth", 2}, {"borderRadius", 6}}},
              {"upperLabel", {{"show", false}}}},
         Json{{"itemStyle", {{"borderColor", background}, {"gapWidth", 2}}},
              {"emphasis", {{"itemStyle", {{"borderColor", tokens.at("text_primary")}}}}}},
         Json{{"itemStyle", {{"borderColor", background}, {"gapWidth", 2}}}}});
    return series;
}

// The part of an id after its last "/".
std::string last_segment(const std::string& id) {
    const auto slash = id.rfind('/');
    return slash == std::string::npos ? id : id.substr(slash + 1);
}

}  // namespace

ConstructionResult process_nestglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                     const std::string& backend) {
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Partition mark does not support backend " + quoted_text(backend) +
                         " \u2014 use 'echarts'");
    }
    return process_nestglyph_echarts(frame, state);
}

ConstructionResult process_nestglyph_echarts(const VizFrame& frame, State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);

    std::vector<std::string> raw_ids;
    if (frame.isXDiscrete && !frame.xDiscreteLabels.empty()) {
        raw_ids = _resolve_discrete_labels(frame.x, frame.xDiscreteLabels);
    } else {
        raw_ids.reserve(frame.x.size());
        for (std::size_t i = 0; i < frame.x.size(); ++i) raw_ids.push_back(frame.x.text(i));
    }

    std::vector<std::string> parents;
    if (const Column* column = frame.extra_column("parent")) {
        parents.reserve(column->size());
        for (std::size_t i = 0; i < column->size(); ++i) parents.push_back(internal::parent_text(column->cell(i)));
    } else {
        parents.assign(raw_ids.size(), std::string());
    }

    NodeValues values;
    if (frame.yExtent != 0.0) {
        values.emplace();
        values->reserve(frame.y.size());
        for (std::size_t i = 0; i < frame.y.size(); ++i) values->push_back(frame.y.cell(i));
    }

    std::vector<std::string> warnings;
    _complete_hierarchy(raw_ids, parents, values, &warnings);
    const bool made_root = _ensure_single_root(raw_ids, parents, values);

    // Path ids ("a/b/c") show their last segment; the links keep the whole id.
    const bool has_path_ids =
        std::any_of(raw_ids.begin(), raw_ids.end(), [](const std::string& id) { return id.find('/') != id.npos; });
    std::vector<std::string> labels;
    labels.reserve(raw_ids.size());
    for (const std::string& id : raw_ids) labels.push_back(neutralize_text(has_path_ids ? last_segment(id) : id));
    if (made_root) labels[0] = std::string(SYNTHETIC_ROOT);

    Json tree = _build_tree(raw_ids, parents, values, labels, &warnings, MAX_DRAWN_LEVELS);
    for (const std::string& warning : warnings) log_warning(state, warning);

    const bool sunburst = is_sunburst(frame);
    std::int64_t n_buckets = 0;
    if (!tree.empty()) {
        const auto found = tree[0].find("children");
        if (found != tree[0].end()) n_buckets = static_cast<std::int64_t>(found->size());
    }
    // One colour per bucket: the frame's palette, else the theme's
    // qualitative colours, so that the buckets stay apart.
    const std::vector<std::string> palette_colors = category_colors(frame, state, n_buckets);

    _assign_hierarchical_colors(tree, palette_colors);

    Json option = echarts_option_head(tokens, sunburst ? "Sunburst" : "Treemap", {.renderer = "svg"});
    // Names from data show as text; the value as the data hold it.
    option["tooltip"] = echarts_item_tooltip(
        tokens, {{"formatter", std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
                                   "var v=params.value;return '<b>'+_escHtml(params.name)+'</b><br/>value: '+"
                                   "_fmtNum(Array.isArray(v)?v[0]:v);"}});
    option["color"] = palette_colors;
    // Moved in: a list built from braces would copy the whole tree.
    option["series"] = Json::array();
    option["series"].push_back(sunburst ? sunburst_series(std::move(tree), tokens)
                                        : treemap_series(std::move(tree), tokens));
    keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
    return ConstructionResult{std::move(option), std::string(KIND_ECHARTS), {}, {}};
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    MarkDescription description;
    description.display_name = is_sunburst(markFrame) ? "Sunburst" : "Treemap";
    if (markFrame.extraData.contains("parent")) {
        const std::string* title = markFrame.extra_text("parent_title");
        description.extras.push_back("parent: \"" + (title != nullptr ? *title : std::string("parent")) + "\"");
    }
    return description;
}

Json partition_widget_descriptors(const State& /*state*/, const VizFrame* /*markFrame*/) {
    return info_note("PartitionNoteTitle", "PartitionNote");
}

const MarkModule& nestglyph_module() {
    static const MarkModule module{
        .kind = "Partition",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_nestglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State& state) { return partition_widget_descriptors(state, nullptr); },
    };
    return module;
}

}  // namespace vexo::builder::construction::nestglyph

VEXO_MARK_MODULE_ENTRY(nestglyph, ::vexo::builder::construction::nestglyph::nestglyph_module())
