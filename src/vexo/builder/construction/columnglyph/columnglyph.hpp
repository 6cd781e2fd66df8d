// Bar marks: the frame of one bar mark as an ECharts bar chart, with the
// mark's description, its ordering control and its ranking insights.
//
// A bar chart never draws the frame's rows: _prepare_bar_df folds them into
// one bar per x label (or per x label and colour label when the colour is
// discrete), a row count when the frame's y extent is 0 and else the mean
// of y, and orders the labels by the setting "bar.xOrdering" of the state,
// else the x channel's ordering, else "DECREASING". The chart colours the
// bars in one of three ways: one series per colour category, a continuous
// colour scale over the bar heights, or one colour (lighter shades bar by
// bar when the colour channel's palette is a theme-automatic one). Bars
// are always vertical. Bar figures carry no click or hover handlers.
//
// The module exports its MarkModule through the C entry
// "vexo_columnglyph_mark_module" (see columnglyph_module()).
#pragma once

#include <cstddef>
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
#include "vexo/export/columnglyph.h"

namespace vexo::builder::construction::columnglyph {

// The colour of single-colour bars when the palette gives none.
inline constexpr std::string_view FALLBACK_BAR_COLOR = "#5470c6";
// The state key of the x ordering the host's control writes.
inline constexpr std::string_view ORDERING_KEY = "bar.xOrdering";

// ---- Labels and shades

// A lighter shade of "#rrggbb" (any number of leading "#", either case):
// each channel mixed toward white by the amount clamped to [0, 1] (NaN
// counts as 1), rounded half to even, written "#rrggbb" in lower case.
// A text that has other than six characters after its "#" comes back
// unchanged; six that are not all hexadecimal digits raise ValueError.
VEXO_COLUMNGLYPH_TESTED std::string _lighten_hex(std::string_view hex_color, double amount);

// The x labels of the rows, one per value of `x`, in order:
//   discrete x axis   the label at the truncated position; a position
//                     outside the labels gives its decimal text ("-1"),
//                     a value that is no whole number its own text ("nan")
//   "DATETIME" x      nanoseconds as "%Y-%m-%d %H:%M:%S" (no fraction);
//                     missing (nullopt) for a missing time
//   any other         the number in the general format ("2019", "1e+06")
// OverflowError for an infinite position on a discrete axis.
VEXO_COLUMNGLYPH_TESTED std::vector<std::optional<std::string>> _resolve_x_labels(const VizFrame& frame,
                                                                                  const Column& x);

// The colour labels of the rows: the frame's colour label of each value's
// whole number, that number's decimal text when it has no label, the
// value's own text ("nan") when it is no whole number. Never missing.
std::vector<std::string> _resolve_color_labels(const VizFrame& frame,
                                               const Column& color_series);

// ---- Data preparation

// One bar: its x label, its colour label (discrete colour only), its
// height (a row count, or a mean; NaN when the bar has no y value) and,
// with a continuous colour, the mean of its rows' colour values (none when
// no row has one).
struct BarRow {
    std::string x;
    std::optional<std::string> color;
    double height = 0.0;
    std::optional<double> color_mean;
    bool operator==(const BarRow&) const = default;
};

// What the bar chart needs of the frame's rows.
struct BarPreparation {
    std::vector<BarRow> df_agg;  // one row per bar, in bar order
    bool count_mode = false;     // heights are row counts (whole numbers)
    std::string y_label;
    std::string title_text;
    bool has_color_variation = false;
    bool is_discrete_color = false;
    bool is_continuous_color = false;
    bool needs_grouping = false;
};

// The ordering of bars nobody chose: "NATURAL" over dates and times on x
// (in time) and over numbers not drawn as categories (by value),
// "DECREASING" otherwise.
std::string _default_bar_ordering(const VizFrame& frame);

// The ordering of the x labels: the state's "bar.xOrdering", else (null,
// empty or "UNDEFINED") the x channel's ordering, else the default
// ordering above. A null state reads as holding nothing.
std::string _bar_ordering(const VizFrame& frame, const State* state);

// Folds the frame's rows into bars (see the file comment). ValueError
// "the value lists of the frame differ in length" unless y and colour hold one
// value per x value (or none: an empty y in count mode, an empty colour).
VEXO_COLUMNGLYPH_TESTED BarPreparation _prepare_bar_df(const VizFrame& frame, const State* state = nullptr);

// ---- Entry

// The ECharts bar chart of the frame, as ("echarts" kind). ValueError "Bar
// mark only supports the echarts backend; got 'vtk'" for any other back
// end, before anything is read. The renderer is not used.
VEXO_COLUMNGLYPH_EXPORT ConstructionResult process_columnglyph(VizFrame& frame, State& state,
                                                               ViewContext* renderer, const std::string& backend);

// ---- Description and controls

// ("Bar chart", no extras) whatever the frame and the back end.
VEXO_COLUMNGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The note and the ordering selector of the bar panel; the selector starts
// on the x channel's ordering, "DECREASING" when it is undefined. The state
// is not read.
VEXO_COLUMNGLYPH_EXPORT Json bar_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- Insights

// "ranking" (top three and, from four categories, bottom three by summed
// y), "dominance" (the leader's share of a positive total) and
// "spread_ratio" (largest over a positive smallest sum). Only a discrete
// x axis gives insights. ValueError "the value lists of the frame differ in length"
// when x and y differ in length and there are labels.
VEXO_COLUMNGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                              const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_COLUMNGLYPH_EXPORT const MarkModule& columnglyph_module();

}  // namespace vexo::builder::construction::columnglyph
