// Box and violin marks: the frame of one BoxViolin mark as an ECharts box
// plot, or as a violin plot whose densities the browser estimates (on a
// page, densities estimated here), with
// the mark's description, its information widget and its insights.
//
// Both figures share one preparation: the frame's rows as a small table
// with category and colour labels (_resolve_discrete_df), the choice of the
// value and category columns (_resolve_box_axes), the test whether colour
// repeats the category field (_same_field_as_discrete), five-number
// summaries per category and colour subgroup (_collect_box_grid) and the
// boxplot series made from them (_make_boxplot_series_list). Only the
// "echarts" back end is offered; nothing here carries click or hover
// handlers.
//
// The module exports its MarkModule through the C entry
// "vexo_whiskerglyph_mark_module" (see whiskerglyph_module()).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/whiskerglyph.h"

namespace vexo::builder::construction::whiskerglyph {

// ---- The rows of a box or violin frame

// Columns of cells by name, all of one length; the columns are "x", "y",
// "z" and "color", in this order, and a figure may add "__cat__".
class VEXO_WHISKERGLYPH_EXPORT BoxTable {
public:
    [[nodiscard]] std::size_t rows() const { return rows_; }
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }
    [[nodiscard]] bool has_column(std::string_view name) const;
    // KeyError naming the column when there is none.
    [[nodiscard]] const std::vector<Json>& column(std::string_view name) const;
    // Adds a column, or replaces the one of that name in its place;
    // ValueError "the value lists of the frame differ in length" for a column of
    // another length (the first column sets the length).
    void set_column(const std::string& name, std::vector<Json> cells);
    // Every column's cells in the order of the given rows, a permutation
    // of all rows (the cells are moved).
    void reorder(const std::vector<std::size_t>& order);

private:
    std::vector<std::string> names_;
    std::vector<std::vector<Json>> columns_;
    std::size_t rows_ = 0;
};

// The text form under which rows are matched to categories: a text as it
// is, a missing cell "nan", any other value as text_of writes it ("2",
// "2.5", "True").
VEXO_WHISKERGLYPH_EXPORT std::string cell_text(const Json& cell);

// The frame's x, y, z and colour values as a table, with the codes of a
// discrete axis (flag set and labels present) replaced by their labels and,
// with discrete colour and a non-empty labelToColor, the colour codes by
// their colour labels. A code is a whole number (whole_number: 2.7 -> 2,
// "2" -> 2); a missing cell or NaN gives the empty text, a cell that is no
// whole number its own text, a code without a label its decimal text
// ("-1", "7"). An infinite code throws OverflowError; columns of different
// lengths ValueError.
VEXO_WHISKERGLYPH_TESTED BoxTable _resolve_discrete_df(const VizFrame& frame);

// Whether the mark's colour channel shows the field of the category axis
// `discrete_channel` ("x" or "y"; anything else, none included, is false):
// both channels bound, both field ids set and not 0, and equal.
VEXO_WHISKERGLYPH_TESTED bool _same_field_as_discrete(const VizFrame& frame,
                                                      const std::optional<std::string>& discrete_channel);

// The value column and its title, the category column and its title (both
// unset without a category axis), or nullopt when the frame cannot be
// drawn: both axes discrete; neither discrete with both extents non-zero;
// a discrete axis whose other extent is 0. Without a discrete axis the
// axis of zero extent (x first) gives no categories and the other holds
// the values.
struct BoxAxes {
    std::string continuous_channel;
    std::string cont_title;
    std::optional<std::string> discrete_channel;
    std::optional<std::string> disc_title;
    bool operator==(const BoxAxes&) const = default;
};
VEXO_WHISKERGLYPH_TESTED std::optional<BoxAxes> _resolve_box_axes(const VizFrame& frame);

// ---- Five-number summaries and the box grid

// [min, q1, median, q3, max], or nullopt for a cell without values.
using FiveNumbers = std::optional<std::array<double, 5>>;

// The five numbers of the values that are not NaN (infinities stay), the
// quartiles by linear interpolation between closest ranks at
// (n - 1) * p / 100; nullopt when nothing is left.
VEXO_WHISKERGLYPH_TESTED FiveNumbers _five_number_summary(std::span<const double> values);

// A summary as an ECharts boxplot item: five numbers, or five nulls.
VEXO_WHISKERGLYPH_EXPORT Json summary_json(const FiveNumbers& summary);

// Colour key (unset for a figure without colour subgroups) to one summary
// per axis category, in insertion order.
using BoxGrid = std::vector<std::pair<std::optional<std::string>, std::vector<FiveNumbers>>>;

// One summary per axis category (rows whose category text equals it) and,
// with colour categories, one row per colour category (rows whose colour
// text equals it too), the values read as numbers (texts parsed, anything
// else dropped). Null or empty colour categories give the single unset
// key. A colour category listed twice gives one key. KeyError for a
// missing column.
VEXO_WHISKERGLYPH_TESTED BoxGrid _collect_box_grid(const BoxTable& df, const std::vector<std::string>& axis_cats,
                                                   const std::string& discrete_channel,
                                                   const std::string& continuous_channel,
                                                   const std::optional<std::vector<std::string>>& color_cats =
                                                       std::nullopt);

// ---- Boxplot series

// The fallback colour of series and boxes when the palette gives none.
inline constexpr std::string_view FALLBACK_COLOR = "#5470c6";

// Keyword arguments of _make_boxplot_series_list.
struct BoxSeriesOptions {
    bool per_item_colors = false;
    std::optional<Json> box_width = std::nullopt;
    std::optional<std::string> fill_override = std::nullopt;
    std::optional<std::string> border_override = std::nullopt;
    double opacity = 0.85;
    std::optional<Json> z = std::nullopt;
    std::string name_prefix = {};
};

// One "boxplot" series per colour key (named prefix + key, coloured by the
// palette colour of its position, cyclically), or for the single unset key
// one series named the prefix or "distribution", in the first palette
// colour, whose boxes take the palette colour of their position when
// per_item_colors is set and there is a palette. Keys: "type", "name",
// "data", "itemStyle" {"color", "borderColor", "opacity"}, "emphasis"
// {"focus": "series"}, then "boxWidth" and "z" when given.
VEXO_WHISKERGLYPH_TESTED Json _make_boxplot_series_list(const BoxGrid& grid,
                                                        const std::vector<std::string>& palette_colors,
                                                        const BoxSeriesOptions& options = {});

// ---- Figures

// The box-plot option, as ("echarts" kind); an empty result (no object,
// no kind) when the frame's axes cannot be drawn.
VEXO_WHISKERGLYPH_TESTED ConstructionResult _process_box_echarts(const VizFrame& frame, const State& state);

// The violin-plot option (a custom series drawn by VIOLIN_RENDER_ITEM_JS
// under a slim box overlay), as ("echarts" kind); an empty result when the
// axes cannot be drawn, there is no category or no usable value.
VEXO_WHISKERGLYPH_TESTED ConstructionResult _process_violin_echarts(const VizFrame& frame, const State& state);

// The drawing function of the violin series: "__JSFN__" and the body of a
// function of (params, api).
VEXO_WHISKERGLYPH_EXPORT extern const std::string_view VIOLIN_RENDER_ITEM_JS;

// The drawing function for one orientation: VIOLIN_RENDER_ITEM_JS itself,
// or for horizontal violins the same text with the orientation fixed (the
// payload's "horizontal" does not reach the function in every ECharts
// version).
VEXO_WHISKERGLYPH_EXPORT std::string violin_render_item_js(bool horizontal);

// The page form of the violins. A figure built for a page (a DeferredArrays
// store in the state, see vexo/core/jsontext.hpp) draws each violin from
// its density curve, computed here, instead of from every value: its
// series holds one item per violin, [category, lowest value, subgroup,
// highest value], and its drawing function (violin_curve_render_item_js)
// the curve of each item in item order. A host's option keeps the values
// and VIOLIN_RENDER_ITEM_JS.

// One violin's density as VIOLIN_RENDER_ITEM_JS estimates it from all of
// its values: the Epanechnikov kernel with Silverman's bandwidth (1.06 ×
// standard deviation × n^-1/5, at least a thousandth of the range) at
// `bins` evenly spaced points from the lowest value to the highest, each
// density divided by the largest. Nothing for fewer than two values, one
// value repeated or no density (the drawing function draws nothing then).
struct ViolinCurve {
    double lo = 0.0;
    double hi = 0.0;
    std::vector<double> shape;  // `bins` values in [0, 1], the largest 1
};
VEXO_WHISKERGLYPH_EXPORT std::optional<ViolinCurve> violin_curve(const std::vector<double>& values, int bins);

// The drawing function of the page form: each item draws its own violin
// from its curve, in the slot and width VIOLIN_RENDER_ITEM_JS gives it.
// The text holds the tokens CURVES and SUBGROUPS, which
// violin_curve_render_item_js replaces by the curves (one list of numbers
// per item) and the subgroups present (ascending numbers), and fixes the
// orientation as violin_render_item_js does.
VEXO_WHISKERGLYPH_EXPORT extern const std::string_view VIOLIN_CURVE_RENDER_ITEM_JS;
VEXO_WHISKERGLYPH_EXPORT std::string violin_curve_render_item_js(bool horizontal, const Json& curves,
                                                                 const Json& subgroups);

// ---- Entry, description, widgets

// "echarts" only (else ValueError "Box mark does not support backend 'vtk'
// — use 'echarts'", before the frame is read); the violin figure when the
// mark's violin flag is set as a truth value (an unset flag holds
// "UNDEFINED", which counts as set), else the box figure.
VEXO_WHISKERGLYPH_EXPORT ConstructionResult process_whiskerglyph(VizFrame& frame, State& state,
                                                                 ViewContext* renderer, const std::string& backend);

// ("Violin plot" | "Box plot", ["orientation: horizontal"] when the
// horizontal flag is set).
VEXO_WHISKERGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// One information descriptor {"type": "info", "title":
// "BoxViolinNoteTitle", "text": "BoxViolinNote"}.
VEXO_WHISKERGLYPH_EXPORT Json box_widget_descriptors(const State& state, const VizFrame& markFrame);

// A switch of the frame's mark: on only when the mark states true; off
// without a mark, without that setting, or when it is left "UNDEFINED".
VEXO_WHISKERGLYPH_EXPORT bool mark_flag(const VizFrame& frame, std::string_view name);

// ---- Insights

// "category_stats" (median, iqr and outliers per category of the x labels,
// or per category and colour label), "extremes" (highest and lowest
// median) and, with two groups or more, "iqr_overlap" of the two highest
// medians.
VEXO_WHISKERGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                               const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_WHISKERGLYPH_EXPORT const MarkModule& whiskerglyph_module();

}  // namespace vexo::builder::construction::whiskerglyph
