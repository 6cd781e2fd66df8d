// The partition-mark entry, its ECharts option, its description and panel
// note, and the module's C entry.
#include "vexo/builder/construction/nestglyph/nestglyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/table.hpp"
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

// The units of a partition: the rows of one id are one unit, in the order
// of their first rows, that hangs under its first row's parent and is
// sized by the sum of its rows' values (a unit of one row keeps its row's
// value as it stands). One factorisation of the ids and one of the
// parents: the work per row is a look-up, the texts are made once per
// distinct cell.
struct Units {
    std::vector<std::string> ids;
    std::vector<std::string> parents;
    NodeValues values;
    std::vector<std::size_t> rows;  // of each unit
    std::vector<std::string> other_parents;  // ids whose rows name more than one parent
};

Units units_of(const VizFrame& frame) {
    Units out;
    const std::size_t n = frame.x.size();
    const Factorized cells = frame.x.factorize();
    std::vector<std::string> cell_ids =
        frame.isXDiscrete && !frame.xDiscreteLabels.empty()
            ? _resolve_discrete_labels(frame.x.take(cells.first_rows), frame.xDiscreteLabels)
            : [&] {
                  std::vector<std::string> texts;
                  texts.reserve(cells.first_rows.size());
                  for (const std::size_t row : cells.first_rows) texts.push_back(frame.x.text(row));
                  return texts;
              }();
    // Cells of one text (1 and 1.0) are one unit. Each unit's id is moved
    // into place and looked up there (the list has room for every cell, so
    // none moves again).
    std::vector<std::size_t> unit_of_cell(cell_ids.size());
    const std::vector<std::uint64_t> id_hash = internal::text_hashes(cell_ids);
    internal::IdIndex unit_of_id(cell_ids.size());
    out.ids.reserve(cell_ids.size());
    for (std::size_t c = 0; c < cell_ids.size(); ++c) {
        const std::size_t known = unit_of_id.find(cell_ids[c], id_hash[c]);
        if (known != internal::IdIndex::npos) {
            unit_of_cell[c] = known;
            continue;
        }
        unit_of_cell[c] = out.ids.size();
        out.ids.push_back(std::move(cell_ids[c]));
        unit_of_id.insert(out.ids.back(), id_hash[c], unit_of_cell[c]);
    }
    const std::size_t units = out.ids.size();
    // Each row's parent text, by the parent column's distinct cells.
    const Column* parent_column = frame.extra_column("parent");
    Factorized parent_cells;
    std::vector<std::string> parent_texts;
    if (parent_column != nullptr) {
        parent_cells = parent_column->factorize();
        parent_texts.reserve(parent_cells.first_rows.size());
        for (const std::size_t row : parent_cells.first_rows) {
            parent_texts.push_back(internal::parent_text(parent_column->cell(row)));
        }
    }
    const auto parent_of_row = [&](std::size_t row) -> const std::string* {
        if (parent_column == nullptr || row >= parent_cells.codes.size()) return nullptr;
        return &parent_texts[parent_cells.codes[row]];
    };
    // The values: a number column read in place, any other a cell at a time.
    const bool sized = frame.yExtent != 0.0;
    const bool numbers = sized && (frame.y.type() == ColumnType::Float64 || frame.y.type() == ColumnType::Int64);
    std::optional<NumericView> y_numbers;
    if (numbers) y_numbers.emplace(frame.y);
    const auto value_of_row = [&](std::size_t row) -> std::optional<double> {
        if (row >= frame.y.size()) return std::nullopt;
        if (numbers) return std::isnan((*y_numbers)[row]) ? std::nullopt : std::optional<double>((*y_numbers)[row]);
        return internal::value_number(frame.y.cell(row));
    };
    out.rows.assign(units, 0);
    std::vector<std::size_t> first_row(units, 0);
    std::vector<const std::string*> parent(units, nullptr);
    std::vector<double> sum(units, 0.0);
    std::vector<std::uint8_t> has_value(units, 0), two_parents(units, 0);
    for (std::size_t row = 0; row < n; ++row) {
        const std::size_t u = unit_of_cell[cells.codes[row]];
        const std::string* p = parent_of_row(row);
        if (out.rows[u]++ == 0) {
            first_row[u] = row;
            parent[u] = p;
        } else if (p != parent[u] && (p == nullptr || parent[u] == nullptr || *p != *parent[u])) {
            two_parents[u] = 1;
        }
        if (!sized) continue;
        if (const std::optional<double> v = value_of_row(row)) {
            sum[u] += *v;
            has_value[u] = 1;
        }
    }
    out.parents.reserve(units);
    for (std::size_t u = 0; u < units; ++u) {
        out.parents.push_back(parent[u] != nullptr ? *parent[u] : std::string());
        if (two_parents[u] != 0) out.other_parents.push_back(out.ids[u]);
    }
    if (sized) {
        out.values.emplace();
        out.values->reserve(units);
        for (std::size_t u = 0; u < units; ++u) {
            if (out.rows[u] == 1) {
                out.values->push_back(first_row[u] < frame.y.size() ? frame.y.cell(first_row[u]) : Json(nullptr));
            } else {
                out.values->push_back(has_value[u] != 0 ? Json(sum[u]) : Json(nullptr));
            }
        }
    }
    return out;
}

// Up to five ids in quotes with their row counts, then how many more.
std::string repeated_list(const Units& units) {
    std::string out;
    std::size_t listed = 0, repeated = 0;
    for (std::size_t u = 0; u < units.ids.size(); ++u) {
        if (units.rows[u] < 2) continue;
        if (++repeated > 5) continue;
        if (listed++ > 0) out += ", ";
        out += quoted_text(units.ids[u]) + " on " + std::to_string(units.rows[u]) + " rows";
    }
    if (repeated > listed) out += " and " + std::to_string(repeated - listed) + " more";
    return out;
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

    Units units = units_of(frame);
    if (const std::string repeated = repeated_list(units); !repeated.empty()) {
        log_message(state, "Partition mark: ids on several rows, each drawn once and sized by the sum of its rows' "
                           "values: " + repeated);
    }
    std::vector<std::string> raw_ids = std::move(units.ids);
    std::vector<std::string> parents = std::move(units.parents);
    NodeValues values = std::move(units.values);
    if (!units.other_parents.empty()) {
        std::vector<std::string> ids = units.other_parents;
        const std::size_t more = ids.size() > 5 ? ids.size() - 5 : 0;
        ids.resize(std::min<std::size_t>(ids.size(), 5));
        std::string listed;
        for (const std::string& id : ids) listed += (listed.empty() ? "" : ", ") + quoted_text(id);
        if (more > 0) listed += " and " + std::to_string(more) + " more";
        log_warning(state, "Partition mark: the rows of " + listed +
                               " name different parents \u2014 each is drawn under its first row's parent");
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

    Json tree = _build_tree(raw_ids, parents, values, labels, &warnings, MAX_DRAWN_LEVELS, MAX_DRAWN_UNITS);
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
