// Uniform-grid marks: the points of one frame sorted into a regular grid of
// cells, drawn as a 2D ECharts heatmap, a VTK grid of coloured cubes or a
// deck.gl heatmap layer, with the mark's description, its settings widgets
// and its insights.
//
// Three settings of the construction state shape the grid: the resolution
// ("unigrid.resolution"), the smoothing range ("unigrid.radius") and the
// smoothing intensity ("unigrid.influence"). The module never writes them;
// each builder reads them with its own defaults and falls back to the mark's
// fields. The 2D heatmap smooths only when the state or the mark gives an
// intensity or a range, and without a resolution it draws data on a
// regular lattice one cell per lattice point.
// Stored values outside SETTING bounds are clamped with a journal warning.
// The entry writes the kernel curve under "unigrid.gaussian_values".
//
// The module exports its MarkModule through the C entry
// "vexo_latticeglyph_mark_module" (see latticeglyph_module()).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/latticeglyph.h"

namespace vexo::builder::construction::latticeglyph {

// ---- Settings

// Defaults of the settings (the intensity slider of a heatmap whose mark
// leaves it unset starts at 0 instead: its cells are drawn unsmoothed).
inline constexpr std::int64_t DEFAULT_RESOLUTION = 30;
inline constexpr double DEFAULT_RADIUS = 7.5;
inline constexpr double DEFAULT_INFLUENCE = 10.0;
inline constexpr double DEFAULT_MAP_INFLUENCE = 1.0;

// Bounds of the stored settings: a resolution from 1 to 1000 cells per
// axis, a radius from 0 to 100 (cells, pixels or data units).
inline constexpr double RESOLUTION_MIN = 1.0;
inline constexpr double RESOLUTION_MAX = 1000.0;
// The most cells a 3D grid has per continuous axis (a cube each), and a
// 2D heatmap per axis at a stated resolution (each cell drawn on its own
// by the page: 200 × 200 cells draw in about 6 s in a headless browser,
// 300 × 300 take minutes).
inline constexpr double MAX_GRID_CELLS_PER_SIDE_3D = 50.0;
inline constexpr double MAX_GRID_CELLS_PER_SIDE_2D = 200.0;
inline constexpr double RADIUS_MIN = 0.0;
inline constexpr double RADIUS_MAX = 100.0;

// Where a builder's setting comes from when the state holds no value.
struct SettingSource {
    const char* key;     // "unigrid.resolution"
    const char* field;   // the mark field it mirrors: "resolution"
    double fallback;     // when the mark leaves the field unset
    bool zero_is_unset;  // a stored 0 counts as no value
};

// The stored setting as a number, clamped to [low, high] with the journal
// warning "<key> <value> is outside <low> to <high>; <clamped> is used"
// (when `warn`); null (or 0 when zero_is_unset) gives nullopt. TypeError
// for a value that is no number.
VEXO_LATTICEGLYPH_EXPORT std::optional<double> stored_setting(State& state, const char* key, double low,
                                                              double high, bool zero_is_unset = false,
                                                              bool warn = true);

// The stored setting, else the mark's field when it is a number (clamped to
// [low, high] with the same warning as a stored value), else the source's
// fallback.
VEXO_LATTICEGLYPH_EXPORT double grid_setting(State& state, const VizFrame& frame, const SettingSource& source,
                                             double low, double high);

// `resolution` limited to `bound` cells a side, with the warning "<what>:
// <unigrid.resolution or resolution> <value> asks for more cells than a
// <grid> draws; the most, <bound> per side, are used" past it (the key
// named is the stored setting's when the state holds one, else the mark's).
VEXO_LATTICEGLYPH_EXPORT double limit_grid_resolution(State& state, double resolution, double bound,
                                                      const std::string& what, const std::string& grid);

// Whether the state holds a value for the setting (null, or 0 when
// zero_is_unset, does not count) or the mark's field holds a number.
VEXO_LATTICEGLYPH_EXPORT bool setting_stated(const State& state, const VizFrame& frame,
                                             const SettingSource& source);

// ---- Entry

// The kernel curve: n = trunc(resolution) samples from -10 to 10, each
// exp(-x² / (2 influence²)) within `radius` of 0, else 0.
VEXO_LATTICEGLYPH_EXPORT std::vector<double> kernel_curve(double resolution, double influence, double radius);

// Stores the kernel curve, then: "echarts" -> the 2D heatmap when zExtent
// equals 0, else the 3D grid; "deckgl" -> the map heatmap; "vtk" -> the 3D
// grid. Any other back end: ValueError "Unigrid mark does not support
// backend 'html' — use 'echarts', 'deckgl' or 'vtk'" (after the curve).
VEXO_LATTICEGLYPH_EXPORT ConstructionResult process_latticeglyph(VizFrame& frame, State& state,
                                                                 ViewContext* renderer,
                                                                 const std::string& backend);

// ("Density map" | "3D heatmap" | "Heatmap", ["resolution: N"] when the
// mark's resolution is a number above 0).
VEXO_LATTICEGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The note, the resolution, range and intensity sliders and, unless the
// frame is geographic, the kernel-curve sparkline. The state is not read.
VEXO_LATTICEGLYPH_EXPORT Json unigrid_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- Grid statistics and smoothing (gridstats.cpp)

// A grid of doubles, row-major: rows along x, columns along y.
struct Grid {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> cells;
    Grid() = default;
    Grid(std::size_t r, std::size_t c, double fill) : rows(r), cols(c), cells(r * c, fill) {}
    [[nodiscard]] double at(std::size_t i, std::size_t j) const { return cells[i * cols + j]; }
    double& at(std::size_t i, std::size_t j) { return cells[i * cols + j]; }
};

// The most frequent value that is not NaN, the smallest on a tie; NaN when
// there is none.
VEXO_LATTICEGLYPH_EXPORT double stat_func(std::vector<double> vals);

// The separable Gaussian filter of a grid: 2·radius + 1 normalised taps
// exp(-k² / 2σ²), along x then y, mirrored borders (… b a | a b …). σ ≤ 0
// leaves the grid as it is; ValueError for a negative radius.
VEXO_LATTICEGLYPH_EXPORT Grid gaussian_filter(const Grid& grid, double sigma, std::int64_t radius);

// The NaN-aware smoothing: cells where `mask` is false or that are not
// finite take no part; the filtered values are divided by the filtered weights,
// so holes within reach are filled and cells beyond reach stay NaN. Each
// cell is a weighted mean of finite cells and stays within their values,
// up to the largest double (no sum on the way passes it). ValueError when
// the mask's size differs from the grid's.
VEXO_LATTICEGLYPH_EXPORT Grid gaussian_filter_with_nans(const Grid& matrix, const std::vector<bool>& mask,
                                                        double sigma, std::int64_t radius);

// Statistics of the 2D binned statistic.
enum class BinStatistic { Sum, Mean, Mode };

// Cell [i, j] holds the statistic of the values of the points with edge
// x_i ≤ x < x_i+1 and y_j ≤ y < y_j+1 (the last cell takes its upper edge
// too); points outside are not counted. Empty cells: 0 for the sum, NaN
// otherwise. Mean and mode skip NaN values; the mean of finite values is
// finite, also where their sum would pass the largest double. Empty
// `values` weigh every point 1 (the sum is then a count of the points).
VEXO_LATTICEGLYPH_EXPORT Grid binned_statistic_2d(std::span<const double> x, std::span<const double> y,
                                                  std::span<const double> values,
                                                  const std::vector<double>& x_edges,
                                                  const std::vector<double>& y_edges, BinStatistic statistic);

// The most cells the count grids of all colour categories of one heat map
// take together.
inline constexpr std::size_t MAX_CATEGORY_LAYER_CELLS = 20'000'000;

// The smoothed majority category of each cell: per category (ascending) a
// count grid, smoothed with gaussian_filter; a cell takes the category of
// the largest smoothed count (smallest on a tie), NaN where that count is
// not above 1e-9. ValueError when the categories' grids would take more
// than MAX_CATEGORY_LAYER_CELLS together.
VEXO_LATTICEGLYPH_TESTED Grid _discrete_category_smoothed_grid(std::span<const double> x_data,
                                                               std::span<const double> y_data,
                                                               std::span<const double> categories,
                                                               const std::vector<double>& x_bins,
                                                               const std::vector<double>& y_bins,
                                                               double sigma, std::int64_t radius);

// ---- 2D heatmap (heatmap2d.cpp)

// The sentence a smoothed heatmap writes into the journal and under its
// title: the grid (cells along x × along y), the filter's reach and σ in
// cells, the cell values' range before and after, and that an influence or
// a radius of 0 turns it off; empty when the filter leaves the grid as it
// is (σ ≤ 0 or radius 0).
VEXO_LATTICEGLYPH_TESTED std::string _heatmap_smoothing_note(double sigma, std::int64_t radius,
                                                             std::int64_t x_cells, std::int64_t y_cells,
                                                             const std::vector<double>& before,
                                                             const std::vector<double>& after);

// The same for a heatmap of colour categories, whose cells take the
// category of the largest smoothed count.
VEXO_LATTICEGLYPH_TESTED std::string _heatmap_category_smoothing_note(double sigma, std::int64_t radius,
                                                                      std::int64_t x_cells,
                                                                      std::int64_t y_cells);

// A text for a single-quoted JavaScript literal: backslash, quote, LF, CR,
// U+2028 and U+2029 escaped, and "</" written "<\/".
VEXO_LATTICEGLYPH_TESTED std::string _js_escape(const std::string& text);

// The inks of the heat-map cell labels, and the end of their formatter: the
// text `t` written in the "dark" or the "light" rich style, whichever has
// the larger contrast ratio (relative luminances, as the web's
// accessibility guidelines reckon them) with the cell's colour
// (params.color); an empty text, a text with braces or a colour it cannot
// read is written plain.
inline constexpr std::string_view HEATMAP_DARK_INK = "#000000";
inline constexpr std::string_view HEATMAP_LIGHT_INK = "#ffffff";
inline constexpr std::string_view HEATMAP_LABEL_INK_JS =
    "t = t == null ? '' : String(t);if (t === '' || /[{}]/.test(t)) return t;"
    "var c = String(params.color || ''), r = 0, g = 0, b = 0, m;"
    "if ((m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(c))) c = '#' + m[1] + m[1] + m[2] + m[2] + m[3] + m[3];"
    "if ((m = /^#([0-9a-f]{6})/i.exec(c))) {var n = parseInt(m[1], 16);r = n >> 16 & 255;g = n >> 8 & 255;b = n & 255;}"
    "else if ((m = /^rgba?\\(\\s*([\\d.]+)[\\s,]+([\\d.]+)[\\s,]+([\\d.]+)/i.exec(c))) {r = +m[1];g = +m[2];b = +m[3];}"
    "else return t;"
    "var lin = function (v) {v /= 255;return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);};"
    "var y = 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);"
    "return ((y + 0.05) / 0.05 >= 1.05 / (y + 0.05) ? '{dark|' : '{light|') + t + '}';";

// Label settings of the native heatmap's cells ({"show": false} when not
// shown): the text of the cell's value (or its category's label) in the
// ink of HEATMAP_LABEL_INK_JS.
VEXO_LATTICEGLYPH_TESTED Json _heatmap_cell_label(bool show, bool color_is_discrete, const Json& tokens,
                                                  const std::optional<std::string>& cat_label_map_json);

// The one series: a native "heatmap" with cell labels when both axes are
// discrete, else a "custom" series of rectangles sized from the first bin.
VEXO_LATTICEGLYPH_TESTED Json _build_heatmap_series(const Json& heatmap_data, const std::string& color_title,
                                                    bool x_is_discrete, bool y_is_discrete,
                                                    const std::vector<double>& x_bin_edges,
                                                    const std::vector<double>& y_bin_edges,
                                                    bool color_is_discrete, const Json& tokens,
                                                    const std::optional<std::string>& cat_label_map_json);

// The journal warning of a heatmap without rows to draw.
VEXO_LATTICEGLYPH_EXPORT extern const std::string_view NO_ROWS_WARNING;

// The 2D heatmap option, as ("echarts" kind). A continuous axis has
// "unigrid.resolution" (or the mark's resolution) cells of equal width;
// without one (or with 0), an axis whose values lie on a regular lattice
// has one cell per lattice point, centred on it (lattice_edges, at most
// RESOLUTION_MAX), and any other DEFAULT_RESOLUTION cells. Continuous
// cells are smoothed only when an intensity or a range is given (state or
// mark). Rows with a missing or infinite value take no part; without rows the option has no series and
// the journal gets NO_ROWS_WARNING. A continuous axis whose points share one
// value has one cell around it (axis_with_width), with a journal warning.
VEXO_LATTICEGLYPH_EXPORT ConstructionResult process_2D_latticeglyph_echarts(VizFrame& frame, State& state);

// The cells per axis the 2D heatmap draws without a resolution: the larger
// of its continuous axes' cell counts (the lattice's, else
// DEFAULT_RESOLUTION) over the rows it draws; DEFAULT_RESOLUTION without
// such rows or continuous axes. The resolution slider of a mark that leaves
// its resolution unset starts there. ValueError for columns of different
// lengths.
std::int64_t _heatmap_unset_resolution(const VizFrame& frame);

// ---- 3D grid (grid_vtk.cpp)

// The cubes of the 3D grid, as ("vtk" kind) with "volume" false. Cells
// take the mean colour value of their points (cells without points are not
// drawn); when the state or the mark gives an intensity or a range, and
// neither is 0, every cell takes the Gaussian-kernel interpolation of the
// colour values instead. Without colour data, the point density.
VEXO_LATTICEGLYPH_TESTED ConstructionResult _process_latticeglyph_vtk(const VizFrame& frame, State& state);

// The flat heat map's cell that holds the most points, with its count and
// centre, on the cells the figure draws at the mark's own settings; a
// count of 0 (and NaN centre) without a finite row.
struct HeatmapCell {
    double count = 0.0;
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
};
HeatmapCell _heatmap_densest_cell(const VizFrame& frame);

// ---- Map heatmap (gridmap.cpp)

// Most points handed to the map layer.
inline constexpr std::size_t MAX_MAP_POINTS = 900000;

// The short tick text of a number among ticks `step` apart that reach
// `reach` (0: none, its own), by the rule of every key and axis
// (key_number_text): k/M/B/T suffixes from ten thousand, fewer decimals for
// larger magnitudes, exponent form below 1e-4; "" for NaN, "inf", "-inf".
VEXO_LATTICEGLYPH_TESTED std::string _format_compact_number(double value, double step = 0.0, double reach = 0.0);
// The same for any value: null gives "", numbers and booleans as doubles,
// texts parsed (blanks around allowed), others as their own text.
VEXO_LATTICEGLYPH_TESTED std::string _format_compact_number(const Json& value);

// The frame's palette sampled at n colours, each [r, g, b].
VEXO_LATTICEGLYPH_TESTED Json _palette_rgb_list(const VizFrame& frame, std::int64_t n);

// The HTML colour legend of a heatmap layer; nullopt for an empty palette.
VEXO_LATTICEGLYPH_TESTED std::optional<std::string> _deckgl_legend_html(
    const VizFrame& frame, const Json& palette_rgb, const std::optional<std::string>& title = std::nullopt);

// The map layer's kernel: a point weighs exp(-(d / r)^2 / kKernelSpread) at
// d pixels from it, r the layer's radius in pixels, and nothing past r. Its
// integral is kKernelArea * r^2: a place's weighted count is the points of a
// square kKernelArea^0.5 * r wide where they lie evenly.
inline constexpr double kKernelSpread = 0.05555;
inline constexpr double kKernelArea = 3.14159265358979323846 * kKernelSpread;
inline constexpr double kMaxMercatorLatitude = 85.051129;
// Most cells of the grid the densest place is sought on.
inline constexpr std::size_t MAX_DENSITY_CELLS = 1u << 20;

// The densest place of a density heat map: its weighted count and where it
// lies (NaN there and a count of 0 without a placed point).
struct MapDensityPeak {
    double count = 0.0;
    double longitude = std::numeric_limits<double>::quiet_NaN();
    double latitude = std::numeric_limits<double>::quiet_NaN();
    std::size_t points = 0;  // the placed points
    std::size_t under = 0;   // of them, those at places under the asked share of `count`
};

// Places that stand for many points, each weighing the points it stands
// for.
struct WeightedPlaces {
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    std::vector<double> weights;
    // With values given: the mean value of each place's points.
    std::vector<double> values;
    // The side of the cells the points were gathered in, a share of the
    // Mercator world's width (2^-30 at the finest).
    double cell = 0.0;
};
// The points with a finite position gathered into the cells of the finest
// square grid on the Mercator world, halving from the whole world down to
// 2^-30 of its width (under a pixel at zoom 20), that holds at most
// `max_places` cells with points: one place per cell, at the mean place of
// its points, weighing their count. A density summed under a kernel a pixel
// or more wide is the same over these places as over the points wherever a
// cell lies under a pixel. In time linear in the points (keys sorted by
// radix), with two 8-byte keys a point beside the points. With `values`
// (one a point), each place also carries its points' mean value, kept
// beside the keys (two more 8-byte values a point).
VEXO_LATTICEGLYPH_TESTED WeightedPlaces _map_weighted_places(const std::vector<double>& longitudes,
                                                             const std::vector<double>& latitudes,
                                                             std::size_t max_places,
                                                             std::span<const double> values = {});

// The side in pixels of the square a weighted count stands for.
double _map_cell_side(double radius_pixels);
// The density key's title, "Points per 10 px square" for a radius of 24.
std::string _map_density_title(double radius_pixels);
// The zoom the map page opens these places at (the deck view fitted to them).
VEXO_LATTICEGLYPH_TESTED double _map_opening_zoom(const std::vector<double>& longitudes,
                                                  const std::vector<double>& latitudes);
// The densest place of the points at that zoom, as the heat layer weighs
// them (longitudes taken within 180 degrees of the opening view's centre,
// as the page draws them), and how many points lie at places whose
// weighted count is under `share` of the densest one's. With `weights`,
// each place stands for that many points (a whole count each).
VEXO_LATTICEGLYPH_TESTED MapDensityPeak _map_density_peak(const std::vector<double>& longitudes,
                                                          const std::vector<double>& latitudes,
                                                          double radius_pixels, double zoom, double share = 0.0,
                                                          std::span<const double> weights = {});
// The share of the densest place's count under which a heat layer of that
// threshold and intensity draws a place at under half its colour's
// strength: the layer's alpha rises from 0 to full over the counts up to
// threshold x the densest count / intensity.
double _map_half_faded_share(double threshold, double intensity);
// The key of a density heat layer: titled by what it counts, ticks from 0
// to the count the top colour stands for (the densest count / intensity),
// its bar drawn with the layer's fade (alpha rising from 0 to full over the
// first `threshold` of it, marked there, and the count it ends at said
// under the ticks). When points lie where the layer draws them at under
// half strength (`peak.under` of `peak.points`), a line under the key says
// so (class "vexo-fade-note": the page shows it under its title).
std::optional<std::string> _deckgl_density_legend_html(const Json& palette_rgb,
                                                       double radius_pixels,
                                                       const MapDensityPeak& peak,
                                                       double intensity,
                                                       double threshold);
// The words of that line: "4990 of the 10000 points in view lie where the
// layer draws them at under half strength (under 925 per 10 px square)".
std::string _map_fade_note(const MapDensityPeak& peak, double radius_pixels,
                           double intensity, double threshold);

// The deck.gl heatmap layer, by density or by colour value, as ("map"
// kind). A density of more than MAX_MAP_POINTS points is drawn over at most
// MAX_MAP_POINTS places that stand for every point (_map_weighted_places);
// so are colour values past MAX_MAP_POINTS points, each place carrying its
// points' mean value and their count ("count", read by "getCount"): the
// map page's heat layer weighs each place's value and its share of the
// mean by its count, so that it draws the mean of every point.
VEXO_LATTICEGLYPH_EXPORT ConstructionResult process_unigrid_deckgl(const VizFrame& frame, State& state);

// ---- Insights (gridinsights.cpp)

// "hotspot", "coldspot", "dynamic_range" and "spatial_concentration".
VEXO_LATTICEGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                               const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_LATTICEGLYPH_EXPORT const MarkModule& latticeglyph_module();

}  // namespace vexo::builder::construction::latticeglyph
