// Surface marks: the frame of one surface mark as an ECharts figure. A
// frame whose x, y and z extents are all non-zero becomes an ECharts GL
// surface over a grid: the samples' own lattice, the vertices of a grid
// read from the triangulation of scattered samples, or (with a resolution
// or a smoothing asked for) cells averaged and smoothed by Gaussian kernel
// regression; coloured per cell through the frame's palette when the mark
// has a colour channel. A frame with a zero extent becomes a 2D
// filled-area chart: the mean y per distinct x joined by a weighted
// smoothing spline (heights over one x or y value: z along the other).
//
// Settings come from the construction state: "surface.resolution" (grid
// cells per axis; unset, one cell per lattice point of samples on a regular
// grid, else the triangulated samples' grid lines, or 10 cells with a
// smoothing) and "surface.influence" (smoothing intensity, 0.0 when
// unset). Both are clamped into their ranges with a journal warning, so a
// typed value cannot make an unbounded grid. Every
// 3D build stores a 50-point bell curve of the current smoothing under
// "surface.gaussian_values" for the host's sparkline.
//
// The module exports its MarkModule through the C entry
// "vexo_sheetglyph_mark_module" (see sheetglyph_module()).
#pragma once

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
#include "vexo/export/sheetglyph.h"

namespace vexo::builder::construction::sheetglyph {

// ---- Settings

inline constexpr std::string_view RESOLUTION_KEY = "surface.resolution";
inline constexpr std::string_view INFLUENCE_KEY = "surface.influence";
inline constexpr std::string_view GAUSSIAN_VALUES_KEY = "surface.gaussian_values";
// What the build uses when the state holds nothing.
inline constexpr std::int64_t RESOLUTION_FALLBACK = 10;
inline constexpr double INFLUENCE_FALLBACK = 0.0;
// Bounds of the grid resolution read from the state.
inline constexpr std::int64_t RESOLUTION_MIN = 1;
inline constexpr std::int64_t RESOLUTION_MAX = 1000;
// Points of the bell curve stored for the sparkline.
inline constexpr std::size_t GAUSSIAN_POINTS = 50;

// The two settings of one 3D build.
struct SurfaceSettings {
    double s = 0.0;                                // normalised smoothing, 0 … 1
    std::int64_t resolution = RESOLUTION_FALLBACK;  // cells per axis
    bool resolution_asked = false;                 // the state holds a resolution
};

// The smoothing intensity normalised for the kernel: clipped to 0 … 1
// (NaN stays NaN). TypeError for anything but a number (booleans count as
// numbers).
VEXO_SHEETGLYPH_TESTED double _s_norm(const Json& influence);

// "surface.influence" (0.0 when unset) normalised by _s_norm. A value
// outside 0 … 1, or NaN, is clamped (NaN to 0) with a journal warning.
VEXO_SHEETGLYPH_EXPORT double read_influence(State& state);

// The settings step of a 3D build: the normalised smoothing, the grid
// resolution ("surface.resolution": an integer, a real truncated toward
// zero or a text of a whole number; clamped to RESOLUTION_MIN …
// RESOLUTION_MAX with a journal warning; 10 when unset, and then
// `resolution_asked` is false and the grid follows a regular lattice of the
// samples where it can, see _data_grid), and the bell curve stored under
// "surface.gaussian_values".
VEXO_SHEETGLYPH_EXPORT SurfaceSettings surface_settings(State& state);

// The bell curve of a normalised smoothing: exp(-x² / (2σ²)) at 50 evenly
// spaced x from -1 to 1, σ = max(s, 1e-6).
VEXO_SHEETGLYPH_EXPORT std::vector<double> gaussian_curve(double s);

// ---- Kernel-regression grid

// Cell centres and edges over the data range: `resolution` cells per axis,
// resolution + 1 edges from the smallest to the largest coordinate (an
// axis whose samples share one value widened around it, axis_with_width).
// ValueError without samples or with a resolution below 1.
struct SimpleGrid {
    std::vector<double> XX;
    std::vector<double> YY;
    std::vector<double> xe;
    std::vector<double> ye;
};
VEXO_SHEETGLYPH_TESTED SimpleGrid _simple_grid(const std::vector<double>& x, const std::vector<double>& y,
                                               std::int64_t resolution);
// The grid of samples for which no resolution is asked: per axis, one cell
// per lattice point, centred on it, when the axis's samples lie on a
// regular lattice (lattice_edges, at most RESOLUTION_MAX cells), else
// `resolution` cells as _simple_grid makes them. The same ValueErrors.
VEXO_SHEETGLYPH_TESTED SimpleGrid _data_grid(const std::vector<double>& x, const std::vector<double>& y,
                                             std::int64_t resolution);

// A grid of doubles: `rows` rows (y cells) of `cols` columns (x cells),
// row-major, the lowest coordinate first. NaN marks a cell without an
// estimate.
struct ValueGrid {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;
    [[nodiscard]] double at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
    double& at(std::size_t row, std::size_t col) { return values[row * cols + col]; }
};

// Gaussian kernel regression of the samples (x, y, v) onto the cells of the
// edges xe × ye: per-cell sums and counts, both smoothed by a Gaussian
// filter of 8 × clip(s_norm, 0, 1) cells (zeros beyond the border, cut off
// at four standard deviations), then divided; NaN where the smoothed count
// is not above 0. A sample belongs to the cell whose edges enclose it (the
// last cell takes the last edge); samples outside count nowhere.
// ValueError for edges that are not strictly ascending or are NaN, or for
// sequences of different lengths.
VEXO_SHEETGLYPH_TESTED ValueGrid _grid_kernel_regression_simple(const std::vector<double>& x,
                                                                const std::vector<double>& y,
                                                                const std::vector<double>& v,
                                                                const std::vector<double>& xe,
                                                                const std::vector<double>& ye, double s_norm);

// ---- Interpolation over the samples' triangulation

// Lines per axis of the grid that scattered samples are read at (no
// resolution and no smoothing asked for): twice the square root of the
// number of samples, so that the grid is about twice as fine as the
// samples' spacing, within these bounds.
inline constexpr std::int64_t SCATTER_LINES_MIN = 10;
inline constexpr std::int64_t SCATTER_LINES_MAX = 250;
VEXO_SHEETGLYPH_TESTED std::int64_t _scatter_lines(std::size_t samples);

// The grid lines of one axis of scattered samples: `lines` evenly spaced
// from the smallest to the largest value (both included), and the values
// of `through` that lie between them (the positions of the samples that
// hold the extremes, so that the grid passes through them), ascending and
// without repeats. ValueError without samples, for fewer than 2 lines, or
// for an axis without a finite width.
VEXO_SHEETGLYPH_TESTED std::vector<double> _scatter_axis(const std::vector<double>& values, std::int64_t lines,
                                                         const std::vector<double>& through);

// The values of the samples (x, y) read at the vertices xs × ys (grids of
// ys.size() rows and xs.size() columns, one per value sequence): linear
// within the triangles of the samples' Delaunay triangulation (each axis
// measured in its own span; samples at one position count once, with the
// mean of their values), so a vertex on a sample takes its value and every
// vertex inside the samples' convex hull has one; NaN outside the hull.
// nullopt when the samples span no triangle (fewer than three positions,
// or all on one line). ValueError for sequences of different lengths or
// grid lines that do not ascend.
VEXO_SHEETGLYPH_TESTED std::optional<std::vector<ValueGrid>> _interpolate_on_grid(
    const std::vector<double>& x, const std::vector<double>& y, const std::vector<const std::vector<double>*>& values,
    const std::vector<double>& xs, const std::vector<double>& ys);

// ---- Surface grids

// The grids of one 3D surface. XX (YY) holds one value per column (row):
// the cell centre as a number, a category label (discrete axis, natural
// order) or the centre's date-time text (date axis that is not discrete).
struct SurfaceGrids {
    Json XX;
    Json YY;
    ValueGrid ZZ;
    ValueGrid CC;
    bool x_is_discrete = false;
    bool y_is_discrete = false;
    bool x_is_datetime = false;
    bool y_is_datetime = false;
    std::string smoothing_note;  // what the gridding did to the samples; empty when nothing
};

// The sentence a surface writes into the journal and under its title when
// its grid averaged or blurred the samples: how many samples per filled
// cell (`occupied`: the cells that hold a sample), the blur's σ in cells,
// the z range before and after (the grid has x_cells × y_cells cells), and
// the settings that keep the samples apart (`distinct_x`, `distinct_y`: the
// distinct values per axis, which tell a regular grid of samples). Empty
// when every sample has a cell of its own and nothing was blurred.
VEXO_SHEETGLYPH_TESTED std::string _surface_smoothing_note(const std::vector<double>& samples,
                                                           const std::vector<double>& cells,
                                                           std::size_t occupied, std::int64_t x_cells,
                                                           std::int64_t y_cells, double s_norm,
                                                           std::int64_t distinct_x,
                                                           std::int64_t distinct_y);

// The cells per axis a build without a resolution draws: the larger of
// the two axes' line counts of scattered samples read from their
// triangulation, else of the two axes' cell counts of _data_grid over the
// samples with a finite x, y, z and colour (a discrete axis does not
// count), RESOLUTION_FALLBACK
// without such samples or with both axes discrete. The resolution slider
// of a mark that leaves its resolution unset starts there. ValueError for
// columns of different lengths.
VEXO_SHEETGLYPH_TESTED std::int64_t _unset_resolution(const VizFrame& frame);

// The settings step, then the samples with a finite x, y, z and colour
// onto the grid: without a resolution and a smoothing asked for, samples
// of two number or date axes that do not lie on a lattice (or fill less
// than half of it) are read from their triangulation (_interpolate_on_grid)
// at _scatter_axis lines (an axis on a lattice keeps its lattice points);
// otherwise they are averaged onto cells and smoothed (no smoothing when
// an axis is discrete).
// ValueError for columns of different lengths.
VEXO_SHEETGLYPH_TESTED SurfaceGrids _compute_surface_grids(const VizFrame& frame, State& state);

// The ECharts GL surface option of the grids, as ("echarts" kind): the
// cells row by row (one y each, along x) with "dataShape" [rows, columns],
// the order and shape in which ECharts GL reads a surface's lattice.
VEXO_SHEETGLYPH_TESTED ConstructionResult _render_surface_echarts(const VizFrame& frame, const State& state,
                                                                  const SurfaceGrids& grids);

// A category axis of the 3D scene over `labels` (taken as they are: the
// grids hold them neutralised already), titled `title`.
VEXO_SHEETGLYPH_EXPORT Json build_axis_3d(const std::string& title, const Json& tokens,
                                          const std::vector<std::string>& labels);

// ---- Smoothing spline (cubic B-spline smoothing with a search for the
// smoothing parameter; knots are added where the residual is largest)

// A spline of degree k on the knots t with the coefficients c, evaluated
// by de Boor's recurrence (outside the knot range the end pieces extend).
struct VEXO_SHEETGLYPH_EXPORT SmoothingSpline {
    int k = 3;
    std::vector<double> t;
    std::vector<double> c;
    double fp = 0.0;  // weighted residual sum of squares of the fit
    int ier = 0;      // 0, -1 (interpolating), -2 (polynomial) or a warning code 1 … 3
    [[nodiscard]] double operator()(double x) const;
};

// The smoothing spline of degree k (1 … 5) through the points (x, y) with
// weights w: the smoothest spline whose weighted residual sum
// Σ (wᵢ (yᵢ − f(xᵢ)))² does not exceed s; s = 0 interpolates. x strictly
// ascending, w positive, at least k + 1 points; ValueError otherwise.
VEXO_SHEETGLYPH_EXPORT SmoothingSpline fit_smoothing_spline(const std::vector<double>& x,
                                                           const std::vector<double>& y,
                                                           const std::vector<double>& w, int k, double s);

// ---- Filled-area chart

// The fill colour of a hex colour: "rgba(r,g,b,alpha)"; grey (128) unless
// the text holds six characters after its leading "#"s. ValueError when
// those six are not hexadecimal digits.
VEXO_SHEETGLYPH_TESTED std::string _fill_rgba(const std::string& hex_color, double alpha);

// The filled-area chart of a flat frame, as ("echarts" kind), over the rows
// whose x and y are finite. One distinct x value draws its mean as a
// point, with the journal warning MEAN_LINE_NOTE; no rows give an empty
// chart and NO_ROWS_NOTE.
VEXO_SHEETGLYPH_EXPORT ConstructionResult process_2D_sheetglyph_echarts(const VizFrame& frame, State& state);

// The journal warnings of a chart without an area.
VEXO_SHEETGLYPH_EXPORT extern const std::string_view MEAN_LINE_NOTE;
VEXO_SHEETGLYPH_EXPORT extern const std::string_view NO_ROWS_NOTE;

// ---- Entry, description, widgets, insights

// "echarts" only (ValueError "Surface mark does not support backend 'vtk'
// — use 'echarts'" otherwise); a zero x, y or z extent, or a frame without
// rows, gives the filled-area chart, else the 3D surface.
VEXO_SHEETGLYPH_EXPORT ConstructionResult process_surface(VizFrame& frame, State& state, ViewContext* renderer,
                                                          const std::string& backend);

// ("Surface" when the z extent is above 0, else "Area chart"; no extras).
VEXO_SHEETGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The information note, the resolution and smoothing sliders and the
// sparkline of the bell curve; slider defaults are the mark's resolution
// and influence when set, else 39 and 0 (an unset smoothing draws the
// samples unblurred). The state is not read.
VEXO_SHEETGLYPH_EXPORT Json surface_widget_descriptors(const State& state, const VizFrame& markFrame);

// The extrema and gradient records of the frame.
VEXO_SHEETGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                             const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_SHEETGLYPH_EXPORT const MarkModule& sheetglyph_module();

}  // namespace vexo::builder::construction::sheetglyph
