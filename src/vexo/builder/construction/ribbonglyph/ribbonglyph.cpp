// The flow-mark entry, its Sankey option, its description and panel note,
// and the module's C entry.
#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <span>
#include <unordered_set>

#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/construction/category_colors.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::ribbonglyph {

namespace {

// A label column of the frame as one text per distinct cell and each
// row's code into them.
struct LabelColumn {
    // One entry for each row; its length is the row count.
    std::vector<std::uint32_t> codes;
    // Indexed by code, not by row. Two different cells can reduce to the same text, such as "a"
    // and " a", so equal texts may stand under two codes.
    std::vector<std::string> texts;

    [[nodiscard]] std::size_t size() const { return codes.size(); }
    // The row is not checked, so it must be below size().
    [[nodiscard]] const std::string& operator[](std::size_t row) const { return texts[codes[row]]; }
};

// Only the first row of each distinct cell is converted, which spares the text work for repeated
// labels. An absent column yields no rows, and the chart then ends in the no-data option.
LabelColumn labels_of(const VizFrame& frame, std::string_view key) {
    LabelColumn out;
    if (const Column* column = frame.extra_column(key)) {
        Factorized f = column->factorize();
        out.texts.reserve(f.first_rows.size());
        for (const std::size_t row : f.first_rows) out.texts.push_back(_sanitize(column->cell(row)));
        out.codes = std::move(f.codes);
    }
    return out;
}

// Null is not accepted and ends in the type error, so callers must deal with missing amounts
// first: the row loop marks them on their pair, and link_records refuses them with a message that
// names the flow.
double flow_value(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        if (const auto parsed = parse_float(value.get<std::string>())) return *parsed;
        throw ValueError("this text is not a number: " + quoted_text(value.get<std::string>()));
    }
    throw TypeError("a number was expected, not a value of type '" + type_name_of(value) + "'");
}

// The nodes in order with their depths, each name once: a name that comes
// back (two path nodes written alike) joins the first node of that name.
struct Nodes {
    // Parallel to depths; position k describes the same node in both.
    std::vector<std::string> names;
    std::vector<std::int64_t> depths;
};

// The first node of a name also decides its depth, and through it the colour column. Links refer
// to nodes by name, so the flows of the later ones attach to it without further work.
Nodes unique_nodes(const std::vector<std::string>& names, const std::vector<std::int64_t>& depths,
                   std::vector<std::string>& warnings) {
    Nodes out;
    vexo::KeyedSet<std::string> seen;
    // Three nodes of one name still give one warning.
    std::set<std::string> repeated;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (seen.insert(names[k]).second) {
            out.names.push_back(names[k]);
            out.depths.push_back(depths[k]);
        } else if (repeated.insert(names[k]).second) {
            warnings.push_back("Flow mark: several nodes are named " + quoted_text(names[k]) +
                               " \u2014 they are drawn as one");
        }
    }
    return out;
}

// Node records shaded by column: column d shades from palette colour 2d
// towards 2d + 1 at the hue of the first; targets that are never sources
// carry their label on the left.
Json node_records(const VizFrame& frame, const State& state, const Nodes& nodes, const NamedFlows& flows) {
    // Depths start at 0, so the deepest one plus 1 is the number of columns. An empty node list
    // counts as one column.
    std::int64_t num_columns = 1;
    if (!nodes.depths.empty()) num_columns = *std::max_element(nodes.depths.begin(), nodes.depths.end()) + 1;
    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    std::vector<std::string> palette_colors =
        category_colors(frame, state, std::max<std::int64_t>(2, 2 * num_columns));
    // Each column needs a pair of colours to shade between, so a palette with fewer than two is
    // replaced by the fixed pair.
    if (palette_colors.size() < 2) palette_colors = {std::string(FALLBACK_FIRST), std::string(FALLBACK_SECOND)};

    std::map<std::int64_t, std::vector<std::size_t>> columns;
    // Nodes keep their order within a column, and that order sets their place in the shading.
    for (std::size_t k = 0; k < nodes.depths.size(); ++k) columns[nodes.depths[k]].push_back(k);
    std::vector<std::string> colors(nodes.names.size());
    const auto rgb = [](const std::string& hex) {
        const auto c = _hex_to_rgb(hex);
        return Rgb{double(c[0]), double(c[1]), double(c[2])};
    };
    const auto count = static_cast<std::int64_t>(palette_colors.size());
    for (const auto& [col, indices] : columns) {
        // The modulo lets a short palette repeat: with 4 colours, column 2 asks for 4 and 5 and
        // gets 0 and 1.
        const Rgb c0 = rgb(palette_colors[static_cast<std::size_t>(floor_mod(2 * col, count))]);
        const Rgb c1 = rgb(palette_colors[static_cast<std::size_t>(floor_mod(2 * col + 1, count))]);
        const std::size_t n = indices.size();
        for (std::size_t j = 0; j < n; ++j) {
            // Three nodes in a column take 0, 0.5 and 1. A single node takes the middle, which
            // also avoids dividing 0 by 0.
            const double t = n > 1 ? double(j) / double(n - 1) : 0.5;
            colors[indices[j]] = _rgb_to_hex(_lerp_ls_fixed_hue(c0, c1, t));
        }
    }

    // The sets come from the flows that are drawn, so a node whose outgoing flows were all left
    // out counts as a pure target.
    const vexo::KeyedSet<std::string> source_set(flows.sources.begin(), flows.sources.end());
    const vexo::KeyedSet<std::string> target_set(flows.targets.begin(), flows.targets.end());
    Json out = Json::array();
    for (std::size_t k = 0; k < nodes.names.size(); ++k) {
        // ECharts joins links to nodes by name, so the name must go through the same
        // neutralize_text call as the link ends in link_records. Changing only one of the two
        // would break the match.
        Json node = {{"name", neutralize_text(nodes.names[k])}, {"itemStyle", {{"color", colors[k]}}}};
        if (target_set.contains(nodes.names[k]) && !source_set.contains(nodes.names[k])) {
            node["label"] = {{"position", "left"}};
        }
        out.push_back(std::move(node));
    }
    return out;
}

// Writes one link for each drawn flow in the given order; repeated pairs, which can occur with
// path labels, become separate links.
Json link_records(const NamedFlows& flows) {
    Json out = Json::array();
    for (std::size_t i = 0; i < flows.sources.size(); ++i) {
        // A missing value would reach the chart as null and break the
        // layout of every link.
        if (flows.values[i].is_null()) {
            // The first flow without a value stops the build. Missing amounts are carried as null
            // up to this point so that both ends can be named here.
            throw ValueError("Flow mark: the flow from " + quoted_text(flows.sources[i]) + " to " +
                             quoted_text(flows.targets[i]) + " has no value");
        }
        out.push_back({{"source", neutralize_text(flows.sources[i])},
                       {"target", neutralize_text(flows.targets[i])},
                       {"value", flow_value(flows.values[i])}});
    }
    return out;
}

Json sankey_option(const Json& tokens, Json nodes, Json links) {
    Json option = echarts_option_head(tokens, "Sankey diagram", {.renderer = "svg"});
    // The default tooltip of ECharts writes node names as escaped text;
    // the amounts as the data hold them.
    option["tooltip"] = echarts_item_tooltip(tokens, {{"triggerOn", "mousemove"}});
    // Must follow the assignment of the tooltip, which replaces the whole object. The value is
    // script text passed as a string.
    option["tooltip"]["valueFormatter"] = std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS);
    Json series = Json::object();
    series["type"] = "sankey";
    series["data"] = std::move(nodes);
    series["links"] = std::move(links);
    series["emphasis"] = {{"focus", "trajectory"}};
    // ECharts places the nodes from the links by itself; the depths computed here are not written
    // to the option and serve for the colours alone.
    series["nodeAlign"] = "justify";
    series["center"] = Json::array({"50%", "50%"});
    series["nodeGap"] = 12;
    series["nodeWidth"] = 18;
    // The left padding serves both sides.
    series["left"] = tokens.at("figure_padding_left");
    series["right"] = tokens.at("figure_padding_left");
    series["top"] = tokens.at("figure_padding_top");
    series["bottom"] = tokens.at("figure_padding_bottom");
    series["label"] = {
        {"color", tokens.at("text_primary")}, {"fontFamily", tokens.at("font_family")}, {"fontSize", 11}};
    series["lineStyle"] = {{"curveness", 0.5}, {"color", "gradient"}};
    option["series"] = Json::array();
    option["series"].push_back(std::move(series));
    return option;
}

// A diagram without a flow to draw is no figure: an error of the build,
// naming the mark; the warnings before it say why each flow went.
void not_drawn(const VizFrame& frame, State& state, std::size_t rows) {
    // The mark may be absent, and a general name then stands in for it.
    const std::string who = frame.mark ? frame.mark->class_name() + " " + quoted_text(frame.mark->name) + " (id " +
                                             std::to_string(frame.mark->id) + ")"
                                       : std::string("Flow mark");
    // This only logs and does not throw, so the caller still has to return an option. The count is
    // of the rows read, including those with a blank label.
    log_error(state, who + " is not drawn: none of its " + std::to_string(rows) +
                         " flows can be drawn (a flow needs a source and a target, an amount of 0 or more, and no "
                         "cycle; the warnings name the flows left out)");
}

}  // namespace

ConstructionResult process_ribbonglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                       const std::string& backend) {
    // Any other backend is refused before the frame is read.
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Flow mark does not support backend " + quoted_text(backend) + " \u2014 use 'echarts'");
    }
    return process_ribbonglyph_echarts(frame, state);
}

// Reads the rows into flows, merging equal pairs when the labels are plain categories. The flows
// then get their nodes and lose what would close a cycle, and the rest becomes the chart option.
// Problems with single flows go to the journal in state, whereas a missing or unreadable amount on
// a drawn flow throws.
ConstructionResult process_ribbonglyph_echarts(const VizFrame& frame, State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const LabelColumn raw_sources = labels_of(frame, "source");
    const LabelColumn raw_targets = labels_of(frame, "target");
    // An extent of exactly 0 means the frame has no amounts: z is not read at all and each row
    // weighs 1.
    const bool weighted = frame.zExtent != 0.0;

    NamedFlows flows;
    // The shortest column sets the limit, so the unchecked row access below stays in range; z
    // takes part only when it is used.
    const std::size_t rows =
        std::min({raw_sources.size(), raw_targets.size(), weighted ? frame.z.size() : raw_sources.size()});
    // Amounts as numbers where the frame holds numbers; a cell at a time
    // otherwise, so that a text is named.
    const bool numbers = weighted && frame.z.type() == ColumnType::Float64;
    // A view into the frame's own column, without a copy.
    const std::span<const double> amounts = numbers ? frame.z.float64_values() : std::span<const double>();
    const auto amount_of = [&](std::size_t i) -> Json {
        if (!weighted) return Json(1);
        if (!numbers) return frame.z.cell(i);
        // NaN is turned into null, so a missing amount looks the same whichever type the column
        // has.
        return std::isnan(amounts[i]) ? Json(nullptr) : Json(amounts[i]);
    };
    const auto has_slash = [](const std::string& label) { return label.find('/') != std::string::npos; };
    // Looking at the distinct texts is enough and cheaper than looking at the rows. One slash in
    // either column switches the whole frame to path handling.
    const bool has_path_ids = std::any_of(raw_sources.texts.begin(), raw_sources.texts.end(), has_slash) ||
                              std::any_of(raw_targets.texts.begin(), raw_targets.texts.end(), has_slash);
    // Between categories, the flows of one source and target are one band:
    // their total, gathered by the pair's codes as the rows come.
    vexo::KeyedMap<std::uint64_t, std::size_t> pair_place;
    // These vectors are parallel to flows.sources while pairs are gathered. They record the
    // running total, whether it is made of integers only, and whether an amount was missing.
    std::vector<double> pair_sums;
    std::vector<bool> pair_whole, pair_missing;
    // A band cannot be narrower than nothing: a flow of a negative amount
    // is left out, and the journal names it.
    std::size_t negative = 0;
    std::string negatives;
    for (std::size_t i = 0; i < rows; ++i) {
        // Rows without a source or target are skipped without a warning of their own.
        if (raw_sources[i].empty() || raw_targets[i].empty()) continue;
        const Json amount = amount_of(i);
        if (weighted) {
            if (amount.is_number() && amount.get<double>() < 0.0) {
                // Three flows are named and the fourth adds only the ellipsis, so five negative
                // amounts give three names, the ellipsis and the count 5.
                if (++negative <= 3) {
                    negatives += (negative == 1 ? "" : ", ") + quoted_text(raw_sources[i]) + " to " +
                                 quoted_text(raw_targets[i]) + " (" + text_of(amount) + ")";
                } else if (negative == 4) {
                    negatives += ", \u2026";
                }
                // Skipping here, before the pair gets a place, means that a pair with only
                // negative amounts creates no flow.
                continue;
            }
        }
        if (has_path_ids) {
            // Path rows are not merged at this stage, because their direction, root and node names
            // are settled only in _prepare_hierarchical.
            flows.sources.push_back(raw_sources[i]);
            flows.targets.push_back(raw_targets[i]);
            flows.values.push_back(amount);
            continue;
        }
        // With 5 target texts, source code 2 and target code 3 give 2 * 5 + 3 = 13. A target code
        // is always below the number of texts, so no two pairs share a key, and two 32-bit codes
        // fit into 64 bits.
        const std::uint64_t key = static_cast<std::uint64_t>(raw_sources.codes[i]) * raw_targets.texts.size() +
                                  raw_targets.codes[i];
        // The place offered is the current number of flows, which is where the new pair is
        // appended; a known pair returns its earlier place instead.
        const auto [at, fresh] = pair_place.emplace(key, flows.sources.size());
        if (fresh) {
            flows.sources.push_back(raw_sources[i]);
            flows.targets.push_back(raw_targets[i]);
            pair_sums.push_back(0.0);
            pair_whole.push_back(true);
            pair_missing.push_back(false);
        }
        const std::size_t k = at->second;
        if (amount.is_null()) {
            // The pair stays in the list although nothing is added, so that link_records can
            // report it.
            pair_missing[k] = true;
            continue;
        }
        pair_sums[k] += flow_value(amount);
        // One amount that is not an integer makes the total a floating-point number for good.
        pair_whole[k] = pair_whole[k] && amount.is_number_integer();
    }
    if (!has_path_ids) {
        // A pair one of whose flows has no value keeps none, so that it is named.
        flows.values.reserve(pair_sums.size());
        for (std::size_t k = 0; k < pair_sums.size(); ++k) {
            if (pair_missing[k]) {
                // The partial total is dropped on purpose: showing it would hide that an amount is
                // missing.
                flows.values.emplace_back(nullptr);
            } else if (pair_whole[k] && std::abs(pair_sums[k]) < 9.0e15) {
                // Below 9.0e15 a double holds each whole number exactly, since its limit is 2 to
                // the power 53, about 9.007e15. The cast therefore loses nothing, and three
                // unweighted rows of one pair are written as 3, not 3.0.
                flows.values.emplace_back(static_cast<std::int64_t>(pair_sums[k]));
            } else {
                flows.values.emplace_back(pair_sums[k]);
            }
        }
    }

    if (negative > 0) {
        // Logged before the test for an empty list, so that the error of not_drawn is preceded by
        // its reason.
        log_warning(state, "Flow mark: " + std::to_string(negative) + " of " + std::to_string(rows) +
                               " flows have a negative amount and are left out \u2014 a Sankey diagram draws "
                               "amounts of 0 and more: " + negatives);
    }
    // Reached when each row had a blank label or a negative amount. The placeholder option still
    // gets the legend step, as the drawn chart does.
    if (flows.sources.empty()) {
        not_drawn(frame, state, rows);
        Json option = echarts_no_data_option(tokens, "Sankey (no data)");
        keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
        return ConstructionResult{std::move(option), std::string(KIND_ECHARTS), {}, {}};
    }

    std::vector<std::string> warnings;
    Nodes nodes;
    NamedFlows drawn;
    if (has_path_ids) {
        HierarchicalFlows hierarchy = _prepare_hierarchical(flows.sources, flows.targets, flows.values);
        NamedFlows named;
        named.values = std::move(hierarchy.values);
        for (std::size_t i = 0; i < hierarchy.source_indices.size(); ++i) {
            // Indices are replaced by display labels because the chart and the cycle check both
            // work with names.
            named.sources.push_back(hierarchy.display_labels.at(hierarchy.source_indices[i]));
            named.targets.push_back(hierarchy.display_labels.at(hierarchy.target_indices[i]));
        }
        // The nodes are made unique by name before the cycle check, which also goes by name: two
        // nodes drawn as one can turn a harmless chain into a loop.
        nodes = unique_nodes(hierarchy.display_labels, hierarchy.node_depths, warnings);
        drawn = _acyclic_flows(named, warnings);
    } else {
        // Depths follow the drawable flows, so that they always end; a node
        // whose every flow is left out is not drawn as a label alone.
        drawn = _acyclic_flows(flows, warnings);
        // The set both removes repeats and sorts, so the order of the nodes, and with it their
        // shades, does not depend on the order of the rows.
        std::set<std::string> distinct(drawn.sources.begin(), drawn.sources.end());
        distinct.insert(drawn.targets.begin(), drawn.targets.end());
        nodes.names.assign(distinct.begin(), distinct.end());
        // Each name here belongs to a drawn flow and the flows hold no cycle, so each depth is the
        // true longest chain.
        nodes.depths = _compute_depths_flat(nodes.names, drawn.sources, drawn.targets);
    }
    // The warnings go out before the error below, whose text points back to them.
    for (const std::string& warning : warnings) log_warning(state, warning);
    if (drawn.sources.empty()) not_drawn(frame, state, rows);

    // Nodes and links are built from the same drawn flows, so a link never names a node that is
    // absent from the data.
    Json option = sankey_option(tokens, node_records(frame, state, nodes, drawn), link_records(drawn));
    keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
    return ConstructionResult{std::move(option), std::string(KIND_ECHARTS), {}, {}};
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    const auto title = [&](std::string_view key, const char* fallback) {
        // A null pointer means that the frame carries no title for this side, and the plain word
        // is used.
        const std::string* text = markFrame.extra_text(key);
        return text != nullptr ? *text : std::string(fallback);
    };
    return {"Sankey diagram",
            {"source: \"" + title("source_title", "source") + "\"",
             "target: \"" + title("target_title", "target") + "\""}};
}

// Neither argument is used, which is why the module table can pass a null frame.
Json flow_widget_descriptors(const State& /*state*/, const VizFrame* /*markFrame*/) {
    return info_note("SankeyNoteTitle", "SankeyNote");
}

const MarkModule& ribbonglyph_module() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The construct entry is the function that checks the backend, not the ECharts one it
    // calls.
    static const MarkModule module{
        .kind = "Flow",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_ribbonglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State& state) { return flow_widget_descriptors(state, nullptr); },
    };
    return module;
}

}  // namespace vexo::builder::construction::ribbonglyph

VEXO_MARK_MODULE_ENTRY(ribbonglyph, ::vexo::builder::construction::ribbonglyph::ribbonglyph_module())
