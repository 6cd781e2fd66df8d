// Point marks: the frame of one point mark as a 2D or 3D ECharts scatter
// option, a deck.gl scatterplot layer or a VTK scene of sphere glyphs, with
// the mark's description, its settings widgets and its insights.
//
// The entry process_dotglyph seeds the two point settings of the state
// ("point.pointSize" 0.333 and "point.pointOpacity" 1.0 when they hold
// nothing) and hands the frame to one builder. Every builder reads both
// settings itself and counts a missing, null or zero value as 1.0. No
// point figure carries click or hover handlers.
//
// The module exports its MarkModule through the C entry
// "vexo_dotglyph_mark_module" (see dotglyph_module()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/dotglyph.h"

namespace vexo::builder::construction::dotglyph {

// Seeds of the two point settings.
inline constexpr double POINT_SIZE_SEED = 0.333;
inline constexpr double POINT_OPACITY_SEED = 1.0;

// Symbol diameters in screen pixels of the ECharts scatters at a point size
// of 1; the point size multiplies them. Sized points run by area from
// SIZED_DIAMETER_MIN_PIXELS to SIZED_DIAMETER_MAX_PIXELS (see rescale_size),
// so that at the seeded point size they span about 6 to 25 px, the range a
// bubble chart's reader can tell apart; points without a size channel take
// UNSIZED_DIAMETER_PIXELS (14, about 4.7 px at the seed).
inline constexpr double SIZED_DIAMETER_MIN_PIXELS = 18.0;
inline constexpr double SIZED_DIAMETER_MAX_PIXELS = 75.0;
inline constexpr double UNSIZED_DIAMETER_PIXELS = 14.0;

// ---- Entry

// Seeds the settings, then: "echarts" -> the 2D scatter when an axis
// extent equals 0 exactly (which axes it shows: see the table in
// dotglyph.cpp), else the 3D scatter; "deckgl" -> the map layer; "vtk" ->
// the sphere glyphs. Any other back end: ValueError "Point mark does not
// support backend 'html' — use 'echarts', 'deckgl' or 'vtk'" (after the
// seeding). A frame that has rows but no row with finite x and y values
// (ECharts and deck.gl), or no complete row (VTK), gives an empty figure
// and the journal warning NO_FINITE_ROWS_WARNING.
VEXO_DOTGLYPH_EXPORT ConstructionResult process_dotglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                                         const std::string& backend);

VEXO_DOTGLYPH_EXPORT extern const std::string_view NO_FINITE_ROWS_WARNING;

// ---- Description and widgets

// ("Geo scatter plot" | "3D point cloud" | "3D scatter plot" |
// "Scatter plot", extras): the extras hold `size: "<sizeTitle>"` when the
// size extent is above 0.
VEXO_DOTGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The information note and the size and opacity sliders of the mark's
// settings panel; slider defaults are the mark's pointSize / pointOpacity
// when set, else the seeds. The state is not read.
VEXO_DOTGLYPH_EXPORT Json point_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- 2D scatter

// The two plotted axes of a flat scatter: keys "x", "y", "z" or "_index"
// (the row position), their titles and data types (none for "_index").
struct PointAxes {
    std::string x_col;
    std::string y_col;
    std::string x_title;
    std::string y_title;
    std::optional<std::string> x_dtype;
    std::optional<std::string> y_dtype;
    bool operator==(const PointAxes&) const = default;
};

// With `non_flat_axis` set: the row position against that axis ("x", "y",
// anything else means "z"). Otherwise the two axes other than `flat_axis`
// ("x", "y", anything else means "z"), in x, y, z order.
VEXO_DOTGLYPH_TESTED PointAxes
_pick_2d_point_axes(const VizFrame& frame, const std::string& flat_axis = "z",
                    const std::optional<std::string>& non_flat_axis = std::nullopt);

// One cell as an ECharts axis value: null for null; on a discrete axis the
// label at the truncated position, else the cell's text form; otherwise the
// number (texts parsed; what does not read as a number, and NaN, gives
// null), on a "DATETIME" axis nanoseconds rounded half-to-even to whole
// milliseconds (OverflowError for an infinity).
VEXO_DOTGLYPH_TESTED Json _as_axis_value(const VizFrame& frame, const Json& val, const std::string& axis_col,
                                         bool is_discrete, bool is_datetime = false);

// Keyword arguments of process_2D_dotglyph_echarts.
struct Scatter2dOptions {
    std::string flat_axis = "z";
    std::optional<std::string> non_flat_axis = std::nullopt;
    // Where the scatter's warnings are logged; none are logged without it.
    State* warnings = nullptr;
};

// The ECharts option of a flat scatter plot, as ("echarts" kind).
VEXO_DOTGLYPH_EXPORT ConstructionResult process_2D_dotglyph_echarts(VizFrame& frame, const State& state,
                                                                    const Scatter2dOptions& options = {});

// ---- 3D scatter

// Symbol size of the 3D scatter: max(4, round-half-even(10 × scale)).
VEXO_DOTGLYPH_EXPORT std::int64_t symbol_size_3d(double size_scale);

// The ECharts GL option of a 3D scatter plot, as ("echarts" kind).
VEXO_DOTGLYPH_EXPORT ConstructionResult process_3D_dotglyph_echarts(VizFrame& frame, const State& state);

// ---- Map layer

// Most records of a point layer.
inline constexpr std::size_t MAX_MAP_POINTS = 10000;
// Seed of the row cap, so that two builds keep the same rows.
inline constexpr std::uint64_t MAP_SAMPLE_SEED = 42;

// The point records of the map layer, as a table with the columns
// ["color"], "position", "rgba" and, when the frame has a size channel
// whose values number as many as its points, "size" (the point's radius in
// screen pixels at a point size of 1, between SIZED_RADIUS_MIN_PIXELS and
// SIZED_RADIUS_MAX_PIXELS by its value). At most
// MAX_MAP_POINTS rows, chosen with the seed MAP_SAMPLE_SEED and kept in
// point order.
VEXO_DOTGLYPH_EXPORT std::shared_ptr<const Table> get_deckgl_point_dataframe(const VizFrame& frame);

// The deck.gl layer: {"@@type": "ScatterplotLayer", "id": "scatterlayer",
// "data": records, "getPosition": "@@=position", "getFillColor":
// "@@=rgba", "getRadius": 1000, "radiusScale": 1.0, "radiusMinPixels": 10
// (metres, unsized points) or "getRadius": "@@=size", "radiusUnits":
// "pixels", "radiusScale": size factor, "radiusMinPixels": 1 (sized
// points), "radiusMaxPixels": 50 × size factor, "opacity", "pickable":
// false}, as ("map" kind). The renderer is not used.
inline constexpr double SIZED_RADIUS_MIN_PIXELS = 12.0;
inline constexpr double SIZED_RADIUS_MAX_PIXELS = 50.0;
VEXO_DOTGLYPH_EXPORT ConstructionResult process_dotglyph_deckgl(const VizFrame& frame, const State& state,
                                                                ViewContext* renderer);

// ---- VTK sphere glyphs (glyphs_vtk.cpp)

// Theta and phi resolution of the spheres for n points:
// trunc(15 × (1 − max(0.4, min(n, 50000) / 50000))).
VEXO_DOTGLYPH_EXPORT int sphere_resolution(std::size_t n);

// Glyph radii: the target, one fiftieth of the longest stretched axis,
// when the sizes are all equal; when they differ, in proportion to the
// sizes' magnitudes, the largest at the target, and none below
// GLYPH_RADIUS_FLOOR of it (a size of 0 is drawn too); times the size
// factor.
inline constexpr double GLYPH_RADIUS_FLOOR = 0.2;
VEXO_DOTGLYPH_EXPORT std::vector<double> glyph_sizes(const std::vector<double>& sizes,
                                                     const std::array<double, 3>& extents,
                                                     const std::array<double, 3>& scalings, double factor);

// The sphere glyphs of the points, as ("vtk" kind) with "volume" false.
VEXO_DOTGLYPH_TESTED ConstructionResult _process_dotglyph_vtk(const VizFrame& frame, State& state);

// ---- Insights

// Correlation, outlier, cluster and category-separation records.
VEXO_DOTGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                           const models::Mark* mark);

namespace detail {
// Euclidean distance of two centroids of equal length.
VEXO_DOTGLYPH_TESTED double centroid_distance(const std::vector<double>& c1, const std::vector<double>& c2);
// Square root of the sum of the squared spreads.
VEXO_DOTGLYPH_TESTED double overall_spread(const std::vector<double>& stds);
// k-means labels of the rows (Lloyd's iterations from k-means++ starts):
// `n_init` runs seeded from `seed`, the run of least inertia wins.
VEXO_DOTGLYPH_TESTED std::vector<int> kmeans_labels(const std::vector<std::vector<double>>& rows, int k,
                                                    int n_init = 3, std::uint64_t seed = 42,
                                                    int max_iter = 100);
// Mean silhouette coefficient over at most `sample_size` rows drawn with
// `seed`; ValueError unless the labels form 2 to n - 1 clusters.
VEXO_DOTGLYPH_TESTED double silhouette_score(const std::vector<std::vector<double>>& rows,
                                             const std::vector<int>& labels, std::size_t sample_size,
                                             std::uint64_t seed = 42);
}  // namespace detail

// The module as the driver's mark table reaches it.
VEXO_DOTGLYPH_EXPORT const MarkModule& dotglyph_module();

}  // namespace vexo::builder::construction::dotglyph
