// Line marks: the frame of one line mark as a 2D ECharts line chart (one
// line per colour group, each with an optional confidence band), a 3D
// ECharts GL line chart, or a VTK tube along the points; with the mark's
// description, its panel widgets and its trend insights.
//
// The entry process_traceglyph routes "echarts" frames to the 2D chart
// unless the x, y and z extents are all non-zero (then the 3D chart), and
// "vtk" frames to the tube. No line figure carries click or hover handlers.
// Nothing here keeps state between calls; the frame and the state are only
// read (the entry may add one journal warning).
//
// The module exports its MarkModule through the C entry
// "vexo_traceglyph_mark_module" (see traceglyph_module()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/traceglyph.h"

namespace vexo::builder::construction::traceglyph {

// The colour of a line whose palette gives none.
inline constexpr std::string_view FALLBACK_LINE_COLOR = "#5470c6";

// ---- Entry

// "echarts" -> the 2D chart when an extent equals 0 (x, then y, then z are
// tested; NaN is not 0), else the 3D chart; "vtk" -> the tube. Any other
// back end: ValueError "Line mark does not support backend 'deckgl' — use
// 'echarts' or 'vtk'". A frame that has no row with finite x and y (for
// the tube: no row without a missing value) gives an empty figure and the
// journal warning NO_FINITE_ROWS_WARNING.
VEXO_TRACEGLYPH_EXPORT ConstructionResult process_traceglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                                             const std::string& backend);

VEXO_TRACEGLYPH_EXPORT extern const std::string_view NO_FINITE_ROWS_WARNING;

// ---- Description and widgets

// ("3D line" for "vtk" | "3D line chart" when the z extent is above 0 |
// "Line chart", extras): `upper bound: "<title>"` when extraData holds
// "upper_y", then `lower bound: "<title>"` for "lower_y"; the title is the
// text under "upper_y_title" / "lower_y_title", else the key itself.
VEXO_TRACEGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The line note and the smoothing switch "<tag>.smooth", whose default is
// the mark's `smooth` when it holds a boolean, else true. The state is not
// read. AttributeError when the frame has no mark.
VEXO_TRACEGLYPH_EXPORT Json line_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- Colour helpers

// "rgba(r,g,b,alpha)" of a "#rrggbb" colour (any number of leading '#';
// other lengths give grey 128,128,128); the alpha in its shortest form
// ("0.18", "1.0"). ValueError when a digit pair is not hexadecimal.
VEXO_TRACEGLYPH_TESTED std::string _hex_to_rgba(const std::string& hex_color, double alpha = 0.2);

// The companion shade: in HLS, hue + 0.11, saturation × 1.1 (at most 1),
// lightness × 1.15 + 0.05 (at most 0.85); channels truncated.
VEXO_TRACEGLYPH_TESTED std::array<int, 3> _companion_color(int r, int g, int b);

// {"color": vertical linear gradient from the companion shade at 0.8
// (offset 0) to the colour itself at 0.05 (offset 1)}.
VEXO_TRACEGLYPH_TESTED Json _area_gradient(const std::string& hex_color);

// ---- The prepared line table

// One averaged row per x value (per x value and colour label with colour
// groups), rows in ascending key order. Optional columns are present as
// named in _prepare_line_df.
struct LineTable {
    std::vector<Json> x;                                 // resolved keys: label texts, epoch ms or x values
    std::optional<std::vector<std::string>> color_label; // key column, with colour groups
    std::vector<double> y;                               // means (NaN when all missing)
    std::optional<std::vector<double>> color;            // mean colour value, without colour groups
    std::optional<std::vector<double>> size;
    std::optional<std::vector<double>> upper_y;
    std::optional<std::vector<double>> lower_y;
    [[nodiscard]] std::size_t rows() const { return x.size(); }
    // The rows at the given positions, in that order.
    [[nodiscard]] LineTable take(const std::vector<std::size_t>& rows) const;
};

struct PreparedLine {
    LineTable table;
    bool has_bands = false;  // both band columns present
    // The rows that share their key (x, and colour label with colour
    // groups) with another row, and the points they were averaged into.
    std::size_t averaged_rows = 0;
    std::size_t averaged_points = 0;
};

// The x values as the x axis shows them, one per point: the label at the
// truncated code on a discrete x axis (the code's text outside the labels,
// the cell's text when it is no whole number: "nan"); epoch milliseconds
// for a "DATETIME" x (integer arithmetic, half to even; a missing date
// stays null); else the cells as they are.
VEXO_TRACEGLYPH_TESTED std::vector<Json> _resolve_x_values(const VizFrame& frame, const Column& x);

// Colour labels, one per value: the frame's label of the truncated code,
// else the code's decimal text; the value's own text when it is no whole
// number ("nan"). OverflowError for an infinity.
VEXO_TRACEGLYPH_TESTED std::vector<std::string> _resolve_color_labels(const VizFrame& frame,
                                                                      const Column& color_series);

// The table the 2D chart draws from. ValueError when the point lists or a
// band list differ in length from x.
VEXO_TRACEGLYPH_TESTED PreparedLine _prepare_line_df(const VizFrame& frame);

// ---- Gaps

// Where rows of the line were left out for empty cells (the frame's
// "gap_x" and "gap_color"): x resolved as _resolve_x_values resolves it,
// and the colour text (none: every group). None over a discrete x.
struct LineGap {
    Json x;
    std::optional<std::string> color;
};
std::vector<LineGap> _line_gaps(const VizFrame& frame);

// The rows with a point of no value (y, bands, size and colour NaN) between
// two neighbours that have a gap strictly between their x values: the line
// and its band break there (ECharts leaves a point of no value out and does
// not join its neighbours). `group` is the colour group of the rows, or
// nullptr for a line without groups.
LineTable _with_breaks(const LineTable& rows, const std::vector<LineGap>& gaps,
                       const std::string* group);

// ---- 2D series point data

// null for NaN, the number otherwise; texts and integers unchanged.
Json _jsonify(const Json& value);
Json _jsonify(double value);
// [[x, y], ...] of the rows; [[x, lower_y], ...] for the band's lower edge.
VEXO_TRACEGLYPH_TESTED Json _pairs(const LineTable& rows);
VEXO_TRACEGLYPH_TESTED Json _band_pair(const LineTable& rows, std::string_view col);

// ---- 2D chart

// The shared settings of both axes (name placement and style, axis line,
// labels and split lines) for the theme tokens.
VEXO_TRACEGLYPH_EXPORT Json axis_common_2d(const Json& tokens);

// The option's frame: "renderer", "backgroundColor", "textStyle", "title",
// "xAxis", "yAxis", "tooltip", "legend" and an empty "series".
VEXO_TRACEGLYPH_TESTED Json _build_option_skeleton_2d(const VizFrame& frame, const State& state,
                                                      const std::string& title_text, bool has_color_groups);

// Whether the lines are smoothed: "line.smooth" of the state, on when it
// holds nothing or null, else its truth value.
VEXO_TRACEGLYPH_EXPORT bool line_smoothing(const State& state);

// The journal's word on rows averaged into one point per x: "Line mark:
// <rows> rows that share their x value were averaged into <points> points
// ..."; none when no two rows share a key.
std::optional<std::string> _averaged_rows_warning(const PreparedLine& prepared);

// The 2D line chart, as ("echarts" kind). Rows averaged into one point per
// x are told in the journal (_averaged_rows_warning).
VEXO_TRACEGLYPH_EXPORT ConstructionResult process_2D_traceglyph_echarts(const VizFrame& frame, State& state);

// ---- 3D chart

// The ECharts GL line chart, one "line3D" series per colour group through
// its points in the order of the rows, as ("echarts" kind); a group's path
// breaks where its rows were left out (the frame's "gap_row").
VEXO_TRACEGLYPH_EXPORT ConstructionResult process_3D_traceglyph_echarts(const VizFrame& frame, const State& state);

// ---- VTK tube

// The tube radii: target = largest scaled extent / 500; sizes with a
// spread are scaled so that the largest |size| becomes the target, equal
// sizes all get the target.
VEXO_TRACEGLYPH_EXPORT std::vector<double> tube_radii(const std::vector<double>& sizes,
                                                      const std::array<double, 3>& extents,
                                                      const std::array<double, 3>& scalings);

// The tube along the points in the order of the rows, as ("vtk" kind)
// with "volume" false; it breaks where rows were left out (the frame's
// "gap_row", and rows with a missing value, which are dropped and logged
// as "<n> rows were dropped due to NaN values."). A "DATETIME" x (else y)
// averages the rows that share a value, in the order of that value.
VEXO_TRACEGLYPH_TESTED ConstructionResult _process_traceglyph_vtk(const VizFrame& frame);

// ---- Trend statistics and insights

// "trend" {"direction", "slope", "r_squared"}, "monotonicity"
// {"pct_increasing"}, "volatility" {"coefficient_of_variation"},
// "trend_reversal" {"overall", "recent"}; each only when computable.
VEXO_TRACEGLYPH_TESTED Json _line_stats(const std::vector<double>& x, const std::vector<double>& y);

// The trend records of the whole series (and "confidence_band"), or
// "per_color_stats" and "group_trend_comparison" for labelled colour
// groups. Over a date-time x the slopes are per day, and the trend and
// comparison records carry "slope_unit": "per day". `df` and `mark` are
// not read.
VEXO_TRACEGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                             const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_TRACEGLYPH_EXPORT const MarkModule& traceglyph_module();

}  // namespace vexo::builder::construction::traceglyph
