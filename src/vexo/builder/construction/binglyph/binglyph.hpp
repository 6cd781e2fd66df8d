// Histogram marks: the frame of one histogram mark as an ECharts histogram
// (one bar series per colour group over bins that every group shares) or as
// a deck.gl HexagonLayer on a map, with the mark's description, its
// bin-count slider and its distribution insights.
//
// The bin count comes from the state's "histogram.bins" when it holds a
// value, else from the mark's `bins`, else 20; whatever it is, a count below
// 1 gives 20 and a count above MAX_BINS is cut to MAX_BINS, each with a
// journal warning. The insights take the mark's `bins` alone.
//
// The ECharts histogram counts the x values per bin, or, when the frame's
// y extent is not 0, averages y per bin. Empty bins of an averaged
// histogram, and means that are not finite, are null in the option. No
// histogram carries click or hover handlers.
//
// The module exports its MarkModule through the C entry
// "vexo_binglyph_mark_module" (see binglyph_module()).
#pragma once

#include <cstdint>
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
#include "vexo/export/binglyph.h"

namespace vexo::builder::construction::binglyph {

// The bin count when nothing sets one, or what is set is no positive count.
inline constexpr std::int64_t DEFAULT_BINS = 20;
// The most bins a histogram takes, so that a typed value cannot exhaust
// memory.
inline constexpr std::int64_t MAX_BINS = 100000;
// The colour of a series when the palette gives none.
inline constexpr std::string_view FALLBACK_HIST_COLOR = "#5470c6";
// The state key of the bin-count slider.
inline constexpr std::string_view BINS_KEY = "histogram.bins";

// ---- Bin count

// A bin-count candidate as a whole number: integers as they are, finite
// doubles truncated toward zero, true 1, texts holding a whole decimal
// number that number; nullopt for null, false, zero, empty texts, other
// texts and non-finite numbers.
VEXO_BINGLYPH_EXPORT std::optional<std::int64_t> bin_count_of(const Json& candidate);

// The mark's `bins` as a candidate: its number, or null for no histogram
// mark or an unset count.
VEXO_BINGLYPH_EXPORT Json mark_bins(const VizFrame& frame);

// The bin count of the charts: the state's value when it holds one, else
// the mark's, else DEFAULT_BINS; a number below 1 DEFAULT_BINS and above
// MAX_BINS MAX_BINS, each with the journal warning "Histogram: <n> bins
// asked, <count> used" (n truncated toward zero). Values that are no count
// at all (null, false, texts that are no whole number, NaN) quietly give
// DEFAULT_BINS.
VEXO_BINGLYPH_EXPORT std::int64_t resolve_bins(const VizFrame& frame, State& state);

// ---- Shared bins

// The bins that every series of one histogram shares: `bins` + 1 evenly
// spaced edges from the smallest to the largest value (the largest raised
// by 1 when the two are equal; 0 to 1 without values), the last edge the
// largest value exactly, and the midpoints.
struct BinLayout {
    std::vector<double> edges;
    std::vector<double> centers;
    double scale = 0.0;  // bins per unit of the range, for finding a value's bin
    [[nodiscard]] std::size_t bins() const { return centers.size(); }
};

// The layout of `bins` bins over the finite values.
VEXO_BINGLYPH_EXPORT BinLayout shared_bins(std::span<const double> values, std::int64_t bins);

// The bin of a value, [e[i], e[i+1]) and the last bin closed; nullopt for
// a value outside the edges or NaN.
VEXO_BINGLYPH_EXPORT std::optional<std::size_t> bin_of(const BinLayout& layout, double value);

// [[centre, count], ...] of the values, one pair per bin; counts are
// integers.
VEXO_BINGLYPH_TESTED Json _bin_counts(const BinLayout& layout, std::span<const double> values);

// [[centre, mean or null], ...]: the mean of the present y values of the
// rows per bin. A row's bin is that of its x, x below the edges the first
// bin, x above them or missing the last. A bin without a finite mean holds
// null. ValueError "the value lists of the frame differ in length" when the lengths
// differ and x has values.
VEXO_BINGLYPH_TESTED Json _bin_means(const BinLayout& layout, std::span<const double> values_x,
                                     std::span<const double> values_y);

// ---- Colour groups

// One colour group: its whole colour value and its label.
using ColorCategory = std::pair<std::int64_t, std::string>;

// The colour groups in the categories' order (by whole value, values below
// 0 last): every finite colour value truncated toward zero, once each,
// labelled from `color_map` or else by its decimal text. OverflowError for
// an infinite colour value.
VEXO_BINGLYPH_TESTED std::vector<ColorCategory> _color_categories_in_order(const Column& color,
                                                                           const std::optional<ColorLabels>& color_map);

// The colours of n categories (at least one; ColorPalette::category_colors)
// from the frame's palette as "#RRGGBB";
// none when the frame has no palette or the palette has no colours.
VEXO_BINGLYPH_TESTED std::vector<std::string> _palette(const VizFrame& frame, std::int64_t n);

// ---- Builders

// The ECharts histogram option, as ("echarts" kind).
VEXO_BINGLYPH_EXPORT ConstructionResult process_histogram_echarts(VizFrame& frame, State& state);

// The points of the hexagon layer: the columns "color" (the frame's colour
// values) and "position" ([x, y] per row). ValueError "All arrays must be
// of the same length" unless x, y and colour have one length.
VEXO_BINGLYPH_EXPORT std::shared_ptr<const Table> get_deckgl_histogram_dataframe(const VizFrame& frame);

// The radius in metres of a hexagon cell: half of one of `bins` slices of
// the x extent (0.1 when the extent is not a finite number above 0),
// 111000 metres a degree.
VEXO_BINGLYPH_EXPORT double hexagon_radius(double x_extent, std::int64_t bins);

// The HTML legend of the hexagon layer (its "description"): the colours
// deck.gl gives the cells, from the fewest points in a cell to the most,
// under HEXAGON_LEGEND_TITLE.
inline constexpr std::string_view HEXAGON_LEGEND_TITLE = "Points per hexagon (colour and height)";
inline constexpr std::string_view HEXAGON_LEGEND_LOW = "fewest";
inline constexpr std::string_view HEXAGON_LEGEND_HIGH = "most";
VEXO_BINGLYPH_EXPORT std::string hexagon_legend();

// The top of the elevation range the hexagon layer maps the cell counts to.
inline constexpr double HEXAGON_ELEVATION_RANGE = 1000.0;

// The elevation scale of the hexagon layer: the tallest column (the top
// of the range) rises an eighth of the larger of the x and y extents in
// degrees at 111000 metres a degree (0.1 degree when neither is a finite
// number above 0).
VEXO_BINGLYPH_EXPORT double hexagon_elevation_scale(double x_extent, double y_extent);

// The points per hexagon of a map's hexagon layer, counted over every
// point as the layer lays its hexagons (radius in metres, in the map's
// Web Mercator world, from the middle of the points' bounds): per
// hexagon the row nearest its centre and its count; then the rows that
// hold the lowest and highest longitude and latitude, when no hexagon
// took them, with a count of 0, so that the layer's places keep the
// points' bounds. Points without a finite place are counted apart.
struct HexagonCounts {
    std::vector<std::size_t> rows;
    std::vector<std::int64_t> counts;
    std::size_t unplaced = 0;
};
VEXO_BINGLYPH_EXPORT HexagonCounts count_hexagons(const std::vector<double>& longitudes,
                                                  const std::vector<double>& latitudes, double radius_metres);

// One deck.gl HexagonLayer "hexagon-layer" over the frame's points, as
// ("map" kind). The renderer is not used.
VEXO_BINGLYPH_EXPORT ConstructionResult process_histogram_deckgl(VizFrame& frame, State& state,
                                                                 ViewContext* renderer);

// ---- Entry, description and controls

// "echarts" -> the ECharts histogram, "deckgl" -> the hexagon layer; any
// other back end: ValueError "Histogram mark does not support backend 'vtk'
// — use 'echarts' or 'deckgl'".
VEXO_BINGLYPH_EXPORT ConstructionResult process_histogram(VizFrame& frame, State& state, ViewContext* renderer,
                                                          const std::string& backend);

// ("Geo histogram" for "deckgl", else "Histogram"; ["bins: <n>"] when the
// mark's bins is a number above 0).
VEXO_BINGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The note and the bin-count slider ("<tag>.bins", 2 to 100, default the
// mark's bins when it is a number, else 10). The state is not read.
VEXO_BINGLYPH_EXPORT Json histogram_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- Insights

// The distribution of the finite values over the edges: "skewness"
// {value, shape}, "kurtosis" {value, tail_behavior}, "modality" {mode_count,
// shape, modes} (peaks of the histogram smoothed 1-2-1; at least 3 bins)
// and "spread" {iqr, std}, as far as available; empty with fewer than 3
// finite values.
VEXO_BINGLYPH_TESTED Json _histogram_stats(std::span<const double> x, std::span<const double> bin_edges);

// Frame-wide records (one per entry of _histogram_stats), or with labelled
// discrete colours "per_color_stats" and "group_comparison" (highest and
// lowest median). The bin count is the mark's.
VEXO_BINGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                           const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_BINGLYPH_EXPORT const MarkModule& binglyph_module();

}  // namespace vexo::builder::construction::binglyph
