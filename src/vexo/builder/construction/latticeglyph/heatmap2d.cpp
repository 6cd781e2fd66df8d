// The 2D heatmap of a flat uniform-grid frame on ECharts: the points binned
// into a grid of means, modes or counts, smoothed where both axes and the
// colour are continuous, and drawn as a native heatmap (two discrete axes)
// or as rectangles of a custom series.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/builder/construction/lattice.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::latticeglyph {

const std::string_view NO_ROWS_WARNING = "Heatmap: no rows with finite values \u2014 the figure is empty";

std::string _js_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            out += "\\'";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\/";
            ++i;
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Json _heatmap_cell_label(bool show, bool color_is_discrete, const Json& tokens,
                         const std::optional<std::string>& cat_label_map_json) {
    if (!show) return {{"show", false}};
    std::string text;
    if (color_is_discrete && cat_label_map_json && !cat_label_map_json->empty()) {
        text = "var labels = " + *cat_label_map_json +
               ";var d = params.data;var k = String(d[2]);return labels[k] !== undefined ? labels[k] : d[2];";
    } else {
        text = "var d = params.data;var v = d && d[2];if (v == null || isNaN(v)) return '';"
               "return (+v).toFixed(2).replace(/\\.?0+$/, '');";
    }
    // The text in the ink of more contrast with the cell's colour: dark on
    // light cells, light on dark ones, in every theme and on every colour
    // of the scale. A text with braces would break the rich-text markup and
    // keeps ECharts' own choice.
    std::string formatter = std::string(JSFN_PREFIX) + "var t = (function () {" + text + "})();" +
                            std::string(HEATMAP_LABEL_INK_JS);
    return {{"show", true},
            {"formatter", std::move(formatter)},
            {"fontFamily", tokens.at("font_family")},
            {"fontSize", 11},
            {"fontWeight", "500"},
            {"rich",
             {{"dark", {{"color", HEATMAP_DARK_INK}, {"fontFamily", tokens.at("font_family")}, {"fontSize", 11},
                        {"fontWeight", "500"}}},
              {"light", {{"color", HEATMAP_LIGHT_INK}, {"fontFamily", tokens.at("font_family")}, {"fontSize", 11},
                         {"fontWeight", "500"}}}}}};
}

namespace {

// The text of a half width in JavaScript: the shortest round-trip form, 0
// for what is not finite (a rectangle of no extent).
std::string half_width_text(double half) {
    return format_float(std::isfinite(half) ? half : 0.0);
}

double first_step(const std::vector<double>& edges) {
    return edges.size() >= 2 ? edges[1] - edges[0] : 1.0;
}

}  // namespace

Json _build_heatmap_series(const Json& heatmap_data, const std::string& color_title, bool x_is_discrete,
                           bool y_is_discrete, const std::vector<double>& x_bin_edges,
                           const std::vector<double>& y_bin_edges, bool color_is_discrete, const Json& tokens,
                           const std::optional<std::string>& cat_label_map_json) {
    Json series = Json::object();
    if (x_is_discrete && y_is_discrete) {
        series["type"] = "heatmap";
        series["name"] = neutralize_text(color_title);
        series["data"] = heatmap_data;
        series["emphasis"] = {{"itemStyle", {{"shadowBlur", 10}, {"shadowColor", "rgba(0,0,0,0.5)"}}}};
        series["progressive"] = 1000;
        series["animation"] = false;
        series["label"] = _heatmap_cell_label(true, color_is_discrete, tokens, cat_label_map_json);
        return series;
    }
    // Each cell is centred on its point with the size of its bin on each
    // axis: api.size measures a category axis in bands (a bin of 1 is one
    // band, centred on its category) and a value axis in data units.
    const std::string render_item =
        std::string(JSFN_PREFIX) + "var x = api.value(0);var y = api.value(1);var hw = " +
        half_width_text(0.5 * first_step(x_bin_edges)) +
        ";var hh = " + half_width_text(0.5 * first_step(y_bin_edges)) +
        ";var c = api.coord([x, y]);var s = api.size([2 * hw, 2 * hh], [x, y]);var w = Math.abs(s[0]);"
        "var h = Math.abs(s[1]);return {  type: 'rect',  shape: {x: c[0] - w / 2, y: c[1] - h / 2, width: w, "
        "height: h},  style: api.style({fill: api.visual('color')}),};";
    series["type"] = "custom";
    series["name"] = neutralize_text(color_title);
    series["coordinateSystem"] = "cartesian2d";
    series["data"] = heatmap_data;
    series["encode"] = {{"x", 0}, {"y", 1}};
    series["renderItem"] = render_item;
    // Cells are cut at the plot's edges: zoomed in, they would cover the
    // axes, the title and the colour key of any page the option is shown in.
    series["clip"] = true;
    series["progressive"] = 1000;
    series["animation"] = false;
    return series;
}

namespace {

std::vector<double> category_edges(std::size_t n) {
    std::vector<double> edges(n + 1);
    for (std::size_t k = 0; k <= n; ++k) edges[k] = -0.5 + static_cast<double>(k);
    return edges;
}

// `resolution` cells of equal width from the smallest to the largest value;
// an axis without width (one value) gets one cell around it
// (axis_with_width), which fills the axis.
std::vector<double> even_edges(std::span<const double> values, std::int64_t resolution, bool datetime) {
    if (values.empty())
        throw ValueError("zero-size array to reduction operation minimum which has no identity");
    const auto [min_it, max_it] = std::minmax_element(values.begin(), values.end());
    if (*min_it == *max_it) resolution = 1;
    const auto [lo, hi] = axis_with_width(*min_it, *max_it, datetime);
    std::vector<double> edges(static_cast<std::size_t>(resolution) + 1);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        edges[k] = lo + static_cast<double>(k) * (hi - lo) / static_cast<double>(resolution);
    }
    edges.back() = hi;
    return edges;
}

bool without_width(std::span<const double> values) {
    return std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end();
}

// Cell coordinates of one axis: the labels, the centres, or the centres in
// whole milliseconds on a time axis.
Json bin_centers(const std::vector<double>& edges, const std::vector<std::string>* labels, bool datetime) {
    Json out = Json::array();
    if (labels != nullptr) {
        for (const std::string& label : *labels) out.push_back(neutralize_text(label));
        return out;
    }
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double centre = 0.5 * (edges[k] + edges[k + 1]);
        if (datetime) {
            out.push_back(round_to_int(centre / static_cast<double>(NS_TO_MS)));
        } else {
            out.push_back(centre);
        }
    }
    return out;
}

// The hex colours of n samples of the frame's palette, or of n categories
// (ColorPalette::category_colors); a frame whose palette gives none (no
// colour channel) takes the theme's sequential palette, or its qualitative
// one for categories.
std::vector<std::string> hex_colors(const VizFrame& frame, const State& state, std::int64_t n,
                                    bool categories = false) {
    std::vector<std::string> out;
    if (frame.cp) {
        for (const auto& color : categories ? frame.cp->category_colors(n) : frame.cp->sample(n))
            out.push_back(color.getHexValue());
    }
    if (!out.empty()) return out;
    const auto fallback = themes::resolve_theme_palette(
        state, categories ? models::ColorPaletteCategory::QUALITATIVE : models::ColorPaletteCategory::SEQUENTIAL);
    for (const auto& color : categories ? fallback->category_colors(n) : fallback->sample(n))
        out.push_back(color.getHexValue());
    return out;
}

// The axis after the builder: label thinning on a discrete axis, fixed
// ends at the outer cell edges otherwise. The ends of a lattice axis lie
// half a step beyond the data and get no label of their own (it would
// crowd the label of the first or last lattice point).
void finish_axis(Json& axis, bool discrete, std::size_t label_count, bool datetime,
                 const std::vector<double>& edges, bool lattice) {
    if (lattice) {
        Json label = axis.contains("axisLabel") ? axis["axisLabel"] : Json::object();
        if (label.is_object()) {
            label["showMinLabel"] = false;
            label["showMaxLabel"] = false;
            axis["axisLabel"] = std::move(label);
        }
    }
    if (discrete) {
        Json label = axis.contains("axisLabel") ? axis["axisLabel"] : Json::object();
        if (!label.is_object()) throw TypeError("the axis's \"axisLabel\" is not a mapping");
        label["interval"] = std::max<std::int64_t>(0, static_cast<std::int64_t>(label_count / 8) - 1);
        label["hideOverlap"] = true;
        axis["axisLabel"] = std::move(label);
        return;
    }
    if (datetime) {
        axis["min"] = round_to_int(edges.front() / static_cast<double>(NS_TO_MS));
        axis["max"] = round_to_int(edges.back() / static_cast<double>(NS_TO_MS));
    } else {
        axis["min"] = edges.front();
        axis["max"] = edges.back();
    }
}

std::vector<double> in_milliseconds(std::vector<double> edges, bool datetime) {
    if (datetime) {
        for (double& e : edges) e /= static_cast<double>(NS_TO_MS);
    }
    return edges;
}

constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kLargest = std::numeric_limits<double>::max();

// The rows whose x, y, z and colour are all finite: a missing or infinite
// value in any column drops its row (an infinite colour would swamp every
// cell it smooths into). A column the frame left empty reads zeros. Where
// every row is finite (as the loader leaves them), the frame's own values,
// not a copy.
class FiniteRows {
public:
    explicit FiniteRows(const VizFrame& frame) {
        const std::size_t n = frame.x.size();
        const Column* columns[kColumns] = {&frame.x, &frame.y, &frame.color, &frame.z};
        for (std::size_t k = 0; k < kColumns; ++k) {
            if (columns[k]->size() == 0) continue;
            if (columns[k]->size() != n) throw ValueError("the value lists of the frame differ in length");
            views_[k].emplace(*columns[k]);
        }
        const auto finite_at = [&](std::size_t i) {
            return std::all_of(std::begin(views_), std::end(views_),
                               [&](const std::optional<NumericView>& v) { return !v || std::isfinite((*v)[i]); });
        };
        // Block by block on the pool: whether some row is not finite.
        const Blocks blocks = plan_blocks(n, std::size_t{1} << 16);
        std::vector<std::uint8_t> whole(blocks.count, 1);
        parallel_for(blocks.count, [&](std::size_t b) {
            for (std::size_t i = blocks.begin(b); i < blocks.end(b) && whole[b] != 0; ++i) {
                if (!finite_at(i)) whole[b] = 0;
            }
        });
        std::span<const double>* const drawn[3] = {&x, &y, &color};
        if (std::all_of(whole.begin(), whole.end(), [](std::uint8_t w) { return w != 0; })) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (!views_[k] && zeros_.size() != n) zeros_.assign(n, 0.0);
                *drawn[k] = views_[k] ? views_[k]->values() : std::span<const double>(zeros_);
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!finite_at(i)) continue;
            for (std::size_t k = 0; k < 3; ++k) own_[k].push_back(views_[k] ? (*views_[k])[i] : 0.0);
        }
        for (std::size_t k = 0; k < 3; ++k) *drawn[k] = own_[k];
    }
    FiniteRows(const FiniteRows&) = delete;
    FiniteRows& operator=(const FiniteRows&) = delete;

    std::span<const double> x;
    std::span<const double> y;
    std::span<const double> color;

private:
    static constexpr std::size_t kColumns = 4;  // x, y, colour, and z, which is only checked

    std::optional<NumericView> views_[kColumns];
    std::vector<double> own_[3];
    std::vector<double> zeros_;
};

// The cell edges of one axis: one cell per category; without a resolution
// asked for (0), one cell per point of a regular lattice the values lie on,
// centred on it; else `resolution` cells of equal width.
std::vector<double> heatmap_axis_edges(bool discrete, std::size_t labels, std::span<const double> data,
                                       bool datetime, std::int64_t resolution, bool& lattice,
                                       std::size_t* past_bound = nullptr) {
    if (discrete) return category_edges(labels);
    if (resolution == 0) {
        if (auto edges = lattice_edges(data, static_cast<std::size_t>(RESOLUTION_MAX), past_bound)) {
            lattice = true;
            return *edges;
        }
    }
    return even_edges(data, resolution == 0 ? DEFAULT_RESOLUTION : resolution, datetime);
}

// The mark's own resolution of the flat heat map, 0 when it asks for none,
// limited as the figure limits it.
std::int64_t asked_resolution(State& state, const VizFrame& frame) {
    const SettingSource resolution_source{"unigrid.resolution", "resolution", 0.0, false};
    const double value =
        std::min(grid_setting(state, frame, resolution_source, 0.0, RESOLUTION_MAX), MAX_GRID_CELLS_PER_SIDE_2D);
    return value == 0.0 ? 0 : std::max<std::int64_t>(1, round_to_int(value));
}

}  // namespace

HeatmapCell _heatmap_densest_cell(const VizFrame& frame) {
    HeatmapCell out;
    const FiniteRows rows(frame);
    if (rows.x.empty()) return out;
    State state;  // the mark's own settings
    const std::int64_t resolution = asked_resolution(state, frame);
    const bool x_is_discrete = frame.isXDiscrete && !frame.xDiscreteLabels.empty();
    const bool y_is_discrete = frame.isYDiscrete && !frame.yDiscreteLabels.empty();
    bool lattice = false;
    const std::vector<double> x_edges =
        heatmap_axis_edges(x_is_discrete, frame.xDiscreteLabels.size(), rows.x,
                           !x_is_discrete && frame.xDataType == "DATETIME", resolution, lattice);
    const std::vector<double> y_edges =
        heatmap_axis_edges(y_is_discrete, frame.yDiscreteLabels.size(), rows.y,
                           !y_is_discrete && frame.yDataType == "DATETIME", resolution, lattice);
    const Grid counts = binned_statistic_2d(rows.x, rows.y, {}, x_edges, y_edges, BinStatistic::Sum);
    for (std::size_t i = 0; i < counts.rows; ++i) {
        for (std::size_t j = 0; j < counts.cols; ++j) {
            const double v = counts.at(i, j);
            if (!(v > out.count)) continue;
            out.count = v;
            out.x = 0.5 * (x_edges[i] + x_edges[i + 1]);
            out.y = 0.5 * (y_edges[j] + y_edges[j + 1]);
        }
    }
    return out;
}

std::int64_t _heatmap_unset_resolution(const VizFrame& frame) {
    const bool x_is_discrete = frame.isXDiscrete && !frame.xDiscreteLabels.empty();
    const bool y_is_discrete = frame.isYDiscrete && !frame.yDiscreteLabels.empty();
    const FiniteRows rows(frame);
    const std::span<const double> x_data = rows.x;
    const std::span<const double> y_data = rows.y;
    if (x_data.empty()) return DEFAULT_RESOLUTION;
    std::int64_t cells = 0;
    for (const auto& [discrete, data] : {std::pair{x_is_discrete, &x_data}, std::pair{y_is_discrete, &y_data}}) {
        if (discrete) continue;
        const auto edges = lattice_edges(*data, static_cast<std::size_t>(RESOLUTION_MAX));
        cells = std::max(cells, edges ? static_cast<std::int64_t>(edges->size()) - 1 : DEFAULT_RESOLUTION);
    }
    return cells > 0 ? cells : DEFAULT_RESOLUTION;
}

namespace {

// The labels of a category axis in the order the figure shows them, with
// `codes` (the rows' category numbers, positions in `labels`) moved to
// their places in it. A stated ordering of the axis's channel orders the
// labels as text read naturally (NATURAL and INCREASING: "Stage 2" before
// "Stage 10"; DECREASING: the reverse); without one they keep the order
// in which the rows first write them (Mon, Tue, ... as the data do, not
// Fri, Mon, ... in letter order), a label no row holds after them in its
// own place.
std::vector<std::string> categories_in_order(const VizFrame& frame, const char* slot,
                                             const std::vector<std::string>& labels, std::span<const double>& codes,
                                             std::vector<double>& renumbered) {
    const std::size_t n = labels.size();
    std::vector<std::size_t> order;  // codes in the order shown
    const auto channel = frame.mark ? frame.mark->channel(std::string(slot) + "_channel") : nullptr;
    const models::Ordering ordering = channel ? channel->ordering : models::Ordering::UNDEFINED;
    if (ordering != models::Ordering::UNDEFINED) {
        order.resize(n);
        for (std::size_t k = 0; k < n; ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return natural_key(labels[a]) < natural_key(labels[b]);
        });
        if (ordering == models::Ordering::DECREASING) std::reverse(order.begin(), order.end());
    } else {
        std::vector<bool> seen(n, false);
        for (const double code : codes) {
            const auto k = static_cast<std::size_t>(code);
            if (code >= 0 && k < n && !seen[k]) {
                seen[k] = true;
                order.push_back(k);
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (!seen[k]) order.push_back(k);
        }
    }
    std::vector<double> place(n, 0.0);
    std::vector<std::string> out(n);
    bool moved = false;
    for (std::size_t at = 0; at < n; ++at) {
        place[order[at]] = static_cast<double>(at);
        out[at] = labels[order[at]];
        moved = moved || order[at] != at;
    }
    if (!moved) return out;
    renumbered.assign(codes.begin(), codes.end());
    for (double& code : renumbered) {
        const auto k = static_cast<std::size_t>(code);
        if (code >= 0 && k < n) code = place[k];
    }
    codes = renumbered;
    return out;
}

}  // namespace

ConstructionResult process_2D_latticeglyph_echarts(VizFrame& frame, State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);

    // Data table: the rows finite in every column.
    const FiniteRows rows(frame);
    std::span<const double> x_data = rows.x;
    std::span<const double> y_data = rows.y;
    const std::span<const double> color = rows.color;
    // Category axes in the order the figure shows them (their codes
    // renumbered into a copy only where that order is not the frame's).
    std::vector<std::string> x_labels(frame.xDiscreteLabels.begin(), frame.xDiscreteLabels.end());
    std::vector<std::string> y_labels(frame.yDiscreteLabels.begin(), frame.yDiscreteLabels.end());
    std::vector<double> x_codes, y_codes;
    if (frame.isXDiscrete && !x_labels.empty()) x_labels = categories_in_order(frame, "x", x_labels, x_data, x_codes);
    if (frame.isYDiscrete && !y_labels.empty()) y_labels = categories_in_order(frame, "y", y_labels, y_data, y_codes);

    // Settings.
    // A stored or marked resolution of 0 means none is asked for.
    const SettingSource resolution_source{"unigrid.resolution", "resolution", 0.0, false};
    double resolution_value = grid_setting(state, frame, resolution_source, 0.0, RESOLUTION_MAX);
    // Each cell is drawn on its own by the page: past the bound, a figure
    // of cells takes minutes to draw, and the resolution is limited.
    resolution_value =
        limit_grid_resolution(state, resolution_value, MAX_GRID_CELLS_PER_SIDE_2D, "Heatmap", "heatmap");
    const bool resolution_asked = resolution_value != 0.0;
    const std::int64_t resolution =
        resolution_asked ? std::max<std::int64_t>(1, round_to_int(resolution_value)) : DEFAULT_RESOLUTION;
    // The cells are smoothed only when the state or the mark asks for it,
    // with an intensity or a range (the other then takes its default); an
    // intensity or a range of 0 draws them unsmoothed.
    const SettingSource influence_source{"unigrid.influence", "influence", DEFAULT_INFLUENCE, false};
    const SettingSource radius_source{"unigrid.radius", "radius", DEFAULT_RADIUS, false};
    const bool smoothing_asked =
        setting_stated(state, frame, influence_source) || setting_stated(state, frame, radius_source);
    const double sigma = smoothing_asked ? grid_setting(state, frame, influence_source, kLowest, kLargest) : 0.0;
    const auto radius =
        smoothing_asked ? trunc_to_int(grid_setting(state, frame, radius_source, RADIUS_MIN, RADIUS_MAX)) : 0;
    if (radius < 0) throw ValueError("the smoothing radius must not be negative");

    // Kinds of the axes and of the colour.
    const bool x_is_discrete = frame.isXDiscrete && !frame.xDiscreteLabels.empty();
    const bool y_is_discrete = frame.isYDiscrete && !frame.yDiscreteLabels.empty();
    const bool x_is_datetime = !x_is_discrete && frame.xDataType == "DATETIME";
    const bool y_is_datetime = !y_is_discrete && frame.yDataType == "DATETIME";
    const bool color_is_discrete = frame.useDiscreteColor && !frame.labelToColor.empty();
    // Colour values all zero stand for a mark without a colour channel; a
    // colour of categories whose points all have the first code (0) is
    // still that category.
    const bool use_density =
        !color_is_discrete &&
        (color.empty() || std::all_of(color.begin(), color.end(), [](double c) { return c == 0.0; }));
    const std::string color_title = use_density ? std::string("Point Density") : frame.colorTitle;
    // A cell's mean of date-times (epoch nanoseconds) is a time: its key and tooltip name it so.
    const bool colour_is_time = !use_density && !color_is_discrete && frame.colorDataType == "DATETIME";
    // Density weighs every point 1 (no values given).
    const std::span<const double> values_raw = use_density ? std::span<const double>() : color;

    if (x_data.empty()) {
        log_warning(state, std::string(NO_ROWS_WARNING));
        Json option = echarts_no_data_option(
            tokens, "Heatmap chart : Distribution of \"" + frame.xTitle + "\" by \"" + frame.yTitle + "\"");
        option["title"]["text"] = neutralize_text(option["title"]["text"].get<std::string>());
        return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
    }
    for (const auto& [discrete, data, letter] :
         {std::tuple{x_is_discrete, &x_data, "x"}, std::tuple{y_is_discrete, &y_data, "y"}}) {
        if (!discrete && without_width(*data)) {
            log_warning(state, std::string("Heatmap: every point has the same ") + letter +
                                   " value, so the " + letter + " axis has no width \u2014 one cell is "
                                   "drawn around that value");
        }
    }
    bool x_lattice = false;
    bool y_lattice = false;
    // A lattice of more points than an axis draws cells is said, and the
    // axis takes even cells instead.
    const auto axis_edges = [&](bool discrete, std::size_t labels, std::span<const double> data,
                                bool datetime, bool& lattice, const std::string& title, const char* letter) {
        std::size_t past_bound = 0;
        std::vector<double> edges = heatmap_axis_edges(discrete, labels, data, datetime,
                                                       resolution_asked ? resolution : 0, lattice, &past_bound);
        if (past_bound > 0) {
            log_warning(state, fmt::format("Heatmap: the {} values ('{}') lie on a lattice of {} points, more "
                                           "than the {} cells an axis draws one per point; {} even cells are "
                                           "used (set resolution to choose another count)",
                                           letter, title, past_bound, format_g(RESOLUTION_MAX),
                                           static_cast<std::int64_t>(edges.size()) - 1));
        }
        return edges;
    };
    const std::vector<double> x_bin_edges = axis_edges(x_is_discrete, frame.xDiscreteLabels.size(), x_data,
                                                       x_is_datetime, x_lattice, frame.xTitle, "x");
    const std::vector<double> y_bin_edges = axis_edges(y_is_discrete, frame.yDiscreteLabels.size(), y_data,
                                                       y_is_datetime, y_lattice, frame.yTitle, "y");
    const auto cells_of = [](const std::vector<double>& edges) {
        return static_cast<std::int64_t>(edges.size()) - 1;
    };
    // An axis of categories has a cell for each: the cells of both axes
    // together are what the figure draws.
    refuse_past_drawn_bound("Heatmap", static_cast<std::size_t>(cells_of(x_bin_edges)), "x cells",
                            static_cast<std::size_t>(cells_of(y_bin_edges)), "y cells", "cells",
                            "show fewer categories on an axis, or filter the data");

    // The grid.
    Grid matrix;
    std::string smoothing_note;
    if (color_is_discrete && !x_is_discrete && !y_is_discrete) {
        matrix = _discrete_category_smoothed_grid(x_data, y_data, values_raw, x_bin_edges, y_bin_edges, sigma,
                                                  radius);
        smoothing_note =
            _heatmap_category_smoothing_note(sigma, radius, cells_of(x_bin_edges), cells_of(y_bin_edges));
    } else {
        const BinStatistic statistic =
            use_density ? BinStatistic::Sum : (color_is_discrete ? BinStatistic::Mode : BinStatistic::Mean);
        matrix = binned_statistic_2d(x_data, y_data, values_raw, x_bin_edges, y_bin_edges, statistic);
        // Cells of categories have no neighbours to share values with: a
        // smoothing asked for is said to do nothing, as other settings that
        // cannot take effect are.
        if (smoothing_asked && sigma != 0.0 && radius != 0 && (x_is_discrete || y_is_discrete)) {
            std::string asked;
            for (const SettingSource* source : {&influence_source, &radius_source}) {
                if (!setting_stated(state, frame, *source)) continue;
                asked += (asked.empty() ? "" : " and ") + std::string(source->key);
            }
            log_warning(state, "Heatmap: " + asked + " (or the mark's own) has no effect: a heat map with a " +
                                   (x_is_discrete && y_is_discrete ? "category axis on x and y"
                                                                   : (x_is_discrete ? "category x axis"
                                                                                    : "category y axis")) +
                                   " draws each cell's own value, unsmoothed");
        }
        if (!x_is_discrete && !y_is_discrete && !color_is_discrete) {
            std::vector<bool> mask(matrix.cells.size());
            for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = !std::isnan(matrix.cells[k]);
            Grid smoothed = gaussian_filter_with_nans(matrix, mask, sigma, radius);
            smoothing_note = _heatmap_smoothing_note(sigma, radius, cells_of(x_bin_edges), cells_of(y_bin_edges),
                                                     matrix.cells, smoothed.cells);
            matrix = std::move(smoothed);
        }
    }
    if (use_density) {
        for (double& v : matrix.cells) {
            if (std::isnan(v)) v = 0.0;
            if (std::isinf(v)) v = std::copysign(kLargest, v);
        }
    }

    // Colour range.
    double vmin = std::numeric_limits<double>::infinity();
    double vmax = -std::numeric_limits<double>::infinity();
    for (const double v : matrix.cells) {
        if (!std::isfinite(v)) continue;
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    if (!(vmin <= vmax)) {
        vmin = frame.colorBounds[0].is_number() ? frame.colorBounds[0].get<double>() : 0.0;
        vmax = frame.colorBounds[1].is_number() ? frame.colorBounds[1].get<double>() : 0.0;
    }
    if (vmin == vmax) vmax = vmin + 1.0;

    // Heatmap records, column by column.
    const Json x_centers = bin_centers(x_bin_edges, x_is_discrete ? &x_labels : nullptr, x_is_datetime);
    const Json y_centers = bin_centers(y_bin_edges, y_is_discrete ? &y_labels : nullptr, y_is_datetime);
    Json heatmap_data = Json::array();
    for (std::size_t xi = 0; xi < matrix.rows; ++xi) {
        for (std::size_t yi = 0; yi < matrix.cols; ++yi) {
            const double v = matrix.at(xi, yi);
            if (std::isfinite(v)) heatmap_data.push_back(Json::array({x_centers[xi], y_centers[yi], v}));
        }
    }

    // Visual map.
    std::optional<std::string> cat_label_map_json;
    Json visual_map = Json::object();
    if (color_is_discrete) {
        std::vector<std::pair<std::int64_t, std::string>> categories;
        for (const auto& [key, label] : frame.labelToColor) {
            categories.emplace_back(whole_number(key),
                                    label.is_string() ? label.get<std::string>() : text_of(label));
        }
        std::stable_sort(categories.begin(), categories.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> cat_colors =
            hex_colors(frame, state, std::max<std::int64_t>(1, static_cast<std::int64_t>(categories.size())), true);
        if (cat_colors.empty()) cat_colors.push_back("#5470c6");
        Json pieces = Json::array();
        Json label_map = Json::object();
        for (std::size_t i = 0; i < categories.size(); ++i) {
            pieces.push_back({{"value", categories[i].first},
                              {"label", neutralize_text(categories[i].second)},
                              {"color", cat_colors[i % cat_colors.size()]}});
            label_map[format_int(categories[i].first)] = categories[i].second;
        }
        cat_label_map_json = json_dumps(label_map);
        visual_map = {{"type", "piecewise"},
                      {"pieces", std::move(pieces)},
                      {"dimension", 2},
                      {"right", 24},
                      {"top", "middle"},
                      {"orient", "vertical"},
                      {"align", tokens.at("visualmap_align")},
                      {"textStyle",
                       {{"color", tokens.at("visualmap_text")},
                        {"fontFamily", tokens.at("font_family")},
                        {"fontSize", 11}}},
                      {"itemWidth", 14},
                      {"itemHeight", 14}};
    } else {
        Json stops = Json::array();
        for (const std::string& hex :
             hex_colors(frame, state, tokens.at("visualmap_n_stops").get<std::int64_t>())) {
            stops.push_back(hex);
        }
        visual_map = continuous_visual_map(tokens, vmin, vmax, 2, std::move(stops));
        if (colour_is_time) label_key_as_times(visual_map);
    }

    // Tooltip: the titles are shown as HTML, so they are HTML-escaped
    // before they go into the single-quoted literals; the values (category
    // labels among them) are escaped when the tooltip shows them.
    const std::string x_title_js = _js_escape(html_escape(frame.xTitle));
    const std::string y_title_js = _js_escape(html_escape(frame.yTitle));
    const std::string color_title_js = _js_escape(html_escape(color_title));
    const std::string x_fmt = x_is_datetime ? "_fmtDate" : "_fmtNum";
    const std::string y_fmt = y_is_datetime ? "_fmtDate" : "_fmtNum";
    std::string tooltip_fn = std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS);
    if (color_is_discrete) {
        tooltip_fn +=
            "var labels = " + *cat_label_map_json +
            ";var d = params.data;var val = labels[String(d[2])] !== undefined ? labels[String(d[2])] : "
            "d[2];return '<b>";
    } else {
        tooltip_fn += "var d = params.data;return '<b>";
    }
    tooltip_fn += x_title_js + ":</b> ' + " + x_fmt + "(d[0]) + '<br/><b>" + y_title_js + ":</b> ' + " +
                  y_fmt + "(d[1]) + '<br/><b>" + color_title_js +
                  (color_is_discrete                       ? ":</b> ' + _escHtml(val);"
                   : colour_is_time                        ? ":</b> ' + " + js_ns_date("d[2]") + ";"
                                                           : ":</b> ' + _fmtNum(d[2]);");

    // Axes.
    const std::string x_type = x_is_datetime ? "DATETIME" : "";
    const std::string y_type = y_is_datetime ? "DATETIME" : "";
    Json x_axis = build_axis_2d(frame.xTitle, tokens,
                                {.data_type = x_is_discrete ? "" : x_type,
                                 .is_discrete = x_is_discrete,
                                 .labels = x_is_discrete ? std::optional(x_labels) : std::nullopt,
                                 .auto_rotate_labels = true});
    finish_axis(x_axis, x_is_discrete, x_labels.size(), x_is_datetime, x_bin_edges, x_lattice);
    Json y_axis = build_axis_2d(frame.yTitle, tokens,
                                {.data_type = y_is_discrete ? "" : y_type,
                                 .is_discrete = y_is_discrete,
                                 .labels = y_is_discrete ? std::optional(y_labels) : std::nullopt,
                                 .auto_rotate_labels = false,
                                 .vertical = true,
                                 .span = y_bin_edges.empty() ? std::nullopt
                                                             : std::optional(std::make_pair(y_bin_edges.front(),
                                                                                            y_bin_edges.back()))});
    finish_axis(y_axis, y_is_discrete, y_labels.size(), y_is_datetime, y_bin_edges, y_lattice);

    std::string title_text =
        "Heatmap chart : Distribution of \"" + frame.xTitle + "\" by \"" + frame.yTitle + "\"";
    if (!use_density) title_text += " colored by \"" + frame.colorTitle + "\"";

    Json option = echarts_option_head(tokens, title_text);
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] = echarts_tooltip(tokens, "item", std::move(tooltip_fn));
    option["legend"] = {{"show", false}};
    option["visualMap"] = Json::array({std::move(visual_map)});
    option["series"] = Json::array({_build_heatmap_series(
        heatmap_data, color_title, x_is_discrete, y_is_discrete, in_milliseconds(x_bin_edges, x_is_datetime),
        in_milliseconds(y_bin_edges, y_is_datetime), color_is_discrete, tokens, cat_label_map_json)});
    if (!color_title.empty()) {
        if (!option.contains("graphic")) option["graphic"] = Json::array();
        option["graphic"].push_back(echarts_color_scale_caption(color_title, tokens));
    }
    option["dataZoom"] = build_data_zoom({.inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    tell_smoothing(option, state, smoothing_note);
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

std::string _heatmap_smoothing_note(double sigma, std::int64_t radius, std::int64_t x_cells, std::int64_t y_cells,
                                    const std::vector<double>& before, const std::vector<double>& after) {
    if (!(sigma > 0.0) || radius <= 0) return "";
    std::string note = "Smoothed: each cell of the " + std::to_string(x_cells) + " × " + std::to_string(y_cells) +
                       " grid is the Gaussian-weighted mean of the cells within " + std::to_string(radius) +
                       " cells of it (σ = " + short_number(sigma) + " cells)";
    const std::string change = range_change(before, after, "cell values");
    if (!change.empty()) note += "; " + change;
    return note + ". An influence or a radius of 0 (unigrid.influence, unigrid.radius, or the mark's) draws the "
                  "cells unsmoothed.";
}

std::string _heatmap_category_smoothing_note(double sigma, std::int64_t radius, std::int64_t x_cells,
                                             std::int64_t y_cells) {
    if (!(sigma > 0.0) || radius <= 0) return "";
    return "Smoothed: each cell of the " + std::to_string(x_cells) + " \u00d7 " + std::to_string(y_cells) +
           " grid shows the category with the largest Gaussian-weighted count of points within " +
           std::to_string(radius) + " cells of it (\u03c3 = " + short_number(sigma) +
           " cells), so a cell may show a category none of its own points has. An influence or a radius of 0 "
           "(unigrid.influence, unigrid.radius, or the mark's) shows the most frequent category of each cell's "
           "own points.";
}

}  // namespace vexo::builder::construction::latticeglyph
