// The partition-mark entry, its ECharts option, its description and panel
// note, and the module's C entry.
#include "vexo/builder/construction/nestglyph/nestglyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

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
    const auto ring = [](const char* r0, const char* r, int width, const char* border) {
        return Json{{"r0", r0}, {"r", r}, {"itemStyle", {{"borderWidth", width}, {"borderColor", border}}}};
    };
    series["levels"] = Json::array({Json::object(), ring("15%", "45%", 2, "rgba(0,0,0,0.25)"),
                                    ring("45%", "70%", 1, "rgba(0,0,0,0.2)"),
                                    ring("70%", "90%", 1, "rgba(0,0,0,0.15)")});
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

// Up to five names in quotes, then how many more there are.
std::string name_list(const std::vector<std::string>& names) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(names.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) out += (i > 0 ? ", " : "") + quoted_text(names[i]);
    if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

}  // namespace

void complete_hierarchy(std::vector<std::string>& raw_ids, std::vector<std::string>& parents, NodeValues& values,
                        std::vector<std::string>& warnings) {
    const std::size_t given = raw_ids.size();
    std::unordered_map<std::string, std::size_t> row_of_id;
    for (std::size_t i = 0; i < given; ++i) row_of_id.emplace(raw_ids[i], i);

    // Parents named without a row of their own become rows at the top.
    std::vector<std::string> inferred;
    for (std::size_t i = 0; i < given && i < parents.size(); ++i) {
        const std::string& parent = parents[i];
        if (parent.empty() || row_of_id.contains(parent)) continue;
        row_of_id.emplace(parent, raw_ids.size());
        inferred.push_back(parent);
        raw_ids.push_back(parent);
        parents.emplace_back();
        if (values) values->push_back(nullptr);
    }
    if (!inferred.empty()) {
        warnings.push_back("Partition mark: " + name_list(inferred) + (inferred.size() == 1 ? " is" : " are") +
                           " named as a parent without a row of " + (inferred.size() == 1 ? "its" : "their") +
                           " own — made from " + (inferred.size() == 1 ? "its" : "their") +
                           " children, at the top of the hierarchy");
    }
    if (!values) return;

    // A row without a value (blank, as inner rows are usually written) is
    // sized by the sum of its children's, filled the same way, from the
    // leaves up.
    const std::size_t n = raw_ids.size();
    std::vector<std::vector<std::size_t>> children(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (row_of_id.at(raw_ids[i]) != i || parents[i].empty()) continue;  // a repeated id is not drawn
        const auto parent = row_of_id.find(parents[i]);
        if (parent != row_of_id.end() && parent->second != i) children[parent->second].push_back(i);
    }
    const auto finite = [&](std::size_t row) {
        const std::optional<double> number = internal::value_number((*values)[row]);
        return number && std::isfinite(*number) ? number : std::nullopt;
    };
    enum class Visit : std::uint8_t { Unvisited, Open, Done };
    std::vector<Visit> state(n, Visit::Unvisited);
    std::vector<double> sized(n, 0.0);
    std::vector<std::string> filled;
    for (std::size_t start = 0; start < n; ++start) {
        if (state[start] != Visit::Unvisited) continue;
        std::vector<std::size_t> stack = {start};
        while (!stack.empty()) {
            const std::size_t row = stack.back();
            if (state[row] == Visit::Unvisited) {
                state[row] = Visit::Open;
                for (std::size_t child : children[row]) {
                    if (state[child] == Visit::Unvisited) stack.push_back(child);
                }
                continue;
            }
            stack.pop_back();
            if (state[row] == Visit::Done) continue;
            state[row] = Visit::Done;
            if (const auto own = finite(row)) {
                sized[row] = std::max(*own, 0.0);
                continue;
            }
            if (children[row].empty()) continue;  // a leaf without a value stays as it is
            double sum = 0.0;
            for (std::size_t child : children[row]) sum += state[child] == Visit::Done ? sized[child] : 0.0;
            sized[row] = sum;
            (*values)[row] = sum;
            if (row < given) filled.push_back(raw_ids[row]);
        }
    }
    if (!filled.empty()) {
        warnings.push_back("Partition mark: " + name_list(filled) + (filled.size() == 1 ? " has" : " have") +
                           " no value — sized by the sum of " + (filled.size() == 1 ? "its" : "their") +
                           " children");
    }
}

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
    complete_hierarchy(raw_ids, parents, values, warnings);
    _ensure_single_root(raw_ids, parents, values);

    // Path ids ("a/b/c") show their last segment; the links keep the whole id.
    const bool has_path_ids =
        std::any_of(raw_ids.begin(), raw_ids.end(), [](const std::string& id) { return id.find('/') != id.npos; });
    std::vector<std::string> labels;
    labels.reserve(raw_ids.size());
    for (const std::string& id : raw_ids) labels.push_back(neutralize_text(has_path_ids ? last_segment(id) : id));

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
    // ECharts HTML-escapes the names and values it puts into a string
    // template, so labels from data show as text.
    option["tooltip"] = echarts_item_tooltip(tokens, {{"formatter", "<b>{b}</b><br/>value: {c}"}});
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
