// Contour marks: the frame of one contour mark as an ECharts figure of
// contour lines or of filled contour bands, drawn straight from the
// scattered points on a Delaunay triangulation of their positions (no
// resampling onto a grid), with optional Gaussian smoothing of the values.
//
// Lines and bands travel as ECharts custom series: one series per level or
// per band, whose renderItem JavaScript carries every shape of it as JSON
// and draws on its first call of a render pass only.
//
// Settings come from the construction state ("contour.delta",
// "contour.fill", "contour.influence", "contour.resolution"), with the
// mark's own fields as fallbacks; an unset ("UNDEFINED") field takes the
// default the settings panel shows (7 levels, influence 0: no smoothing,
// resolution 30).
//
// The module exports its MarkModule through the C entry
// "vexo_isoglyph_mark_module" (see isoglyph_module()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/isoglyph.h"

namespace vexo::builder::construction::isoglyph {

// ---- Triangulation (delaunay.cpp)

// A Delaunay triangulation of points in the plane: the points as given
// (row k is (x[k], y[k])) and its triangles as triples of point indices,
// each wound counter-clockwise. A point at the position of another takes
// part in no triangle.
struct Triangulation {
    std::vector<std::array<double, 2>> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// The triangulation of the points (x[k], y[k]) (CGAL; the triangles in no
// particular order). RuntimeError "Delaunay triangulation failed: <cause>"
// for fewer than three points, all points on one line or a coordinate that
// is not finite. x and y have one length.
VEXO_ISOGLYPH_EXPORT Triangulation delaunay(const std::vector<double>& x, const std::vector<double>& y);

// The n evenly spaced levels strictly between vmin and vmax: level k is
// k × (vmax − vmin) / (n + 1) + vmin for k = 1 … n; none for n < 1.
VEXO_ISOGLYPH_EXPORT std::vector<double> contour_levels(double vmin, double vmax, std::int64_t n);

// ---- Where the points have data (datamask.cpp)

// How many typical spacings of scattered points a triangle's edge may
// span before the triangle counts as bridging a place without points.
inline constexpr double CONTOUR_GAP_SPACINGS = 5.0;

struct DataMask {
    Triangulation kept;     // the points, and the triangles that lie where there are data
    std::size_t dropped = 0;  // the triangles left out
    double dropped_share = 0.0;  // their share of the area of all triangles
    bool lattice = false;     // the points lie on a lattice
    std::array<double, 2> steps{};  // its steps along x and y (a lattice)
    double spacing = 0.0;     // the points' typical spacing (scattered points)
};

// The triangles of the mesh that lie where the points have data, as a
// contour is drawn only there (the mesh of the points spans their convex
// hull, over places without any). Points on a lattice (every x at
// x0 + i dx, every y at y0 + j dy, and at least half of the points with
// two of their four lattice neighbours) keep the triangles within one
// cell of the lattice: one whose corners lie more than a step apart along
// x or y spans cells without a value. Other points keep the triangles
// whose edges are at most CONTOUR_GAP_SPACINGS times their typical
// spacing (the median edge of the mesh).
VEXO_ISOGLYPH_EXPORT DataMask mask_triangles_without_data(const Triangulation& tri);

// ---- Contour lines (lines.cpp)

struct ContourPath {
    double level = 0.0;
    std::vector<std::array<double, 2>> points;  // three or more; a loop repeats its first point
};

struct ContourLines {
    std::vector<ContourPath> paths;  // ascending level order
    double vmin = 0.0;
    double vmax = 0.0;
};

// The contour lines of the values over the Delaunay triangulation of the
// points whose x, y and value are all finite: for each level of
// contour_levels(vmin, vmax, n_levels), the crossings of the triangle edges
// (linear interpolation, an edge being crossed when one value lies below
// the level and the other at or above it, so that a level through a point's
// own value passes through that point) chained into polylines; a chain of
// two points is dropped. Nothing when fewer than three points are finite,
// when they lie on one line, when all values are equal, or when no level
// gives a path. Triangulation errors pass to the caller.
VEXO_ISOGLYPH_TESTED std::optional<ContourLines> _extract_contours_delaunay(const std::vector<double>& x,
                                                                            const std::vector<double>& y,
                                                                            const std::vector<double>& values,
                                                                            std::int64_t n_levels);

// The contour lines over a triangulation made already: `values` holds one
// finite value per point of `tri` (a triangulation of points with finite
// positions). The same paths, levels and range as
// _extract_contours_delaunay gives for those points, which it calls after
// triangulating them; lines and bands of one point set can so share one
// triangulation. Nothing when all values are equal or no level gives a
// path; ValueError when the number of values is not the number of points.
VEXO_ISOGLYPH_EXPORT std::optional<ContourLines> contour_lines(const Triangulation& tri,
                                                               const std::vector<double>& values,
                                                               std::int64_t n_levels);

// ---- Smoothing (smoothing.cpp)

// Each value replaced by the Gaussian-weighted mean (standard deviation
// `sigma`, in the units of x and y) of the values of the points within
// 3 × sigma of it, itself included. sigma <= 0 gives a copy. The points are
// visited one at a time against a k-d tree, so memory stays linear in the
// number of points whatever the neighbourhood size.
VEXO_ISOGLYPH_TESTED std::vector<double> _smooth_scattered(const std::vector<double>& x,
                                                           const std::vector<double>& y,
                                                           const std::vector<double>& values, double sigma);

// The rows a density counts where they are more than the points it is
// drawn at (a frame drawn through a sample of its rows): every row's x and
// y as the loader holds them (a time in nanoseconds), divided by
// `x_divisor` and `y_divisor` into the points' units; a row whose x or y is
// not finite is not counted.
struct DensityRows {
    std::span<const double> x;
    std::span<const double> y;
    double x_divisor = 1.0;
    double y_divisor = 1.0;
};

// One value per point for a frame without a colour field: the number of
// rows (the points themselves, or `rows`) within a tenth of the rows'
// larger extent, per unit of area. Exact, in time linear in the rows and
// the points (the rows are sorted into a grid of cells about the size of
// the rows' spacing; each point adds up whole cells inside its circle and
// tests the rows of the cells its edge crosses), with four 4-byte numbers
// a row beside the rows (its place in the table, its x and y as floats).
VEXO_ISOGLYPH_EXPORT std::vector<double> point_density(const std::vector<double>& x,
                                                       const std::vector<double>& y);
VEXO_ISOGLYPH_EXPORT std::vector<double> point_density(const std::vector<double>& x, const std::vector<double>& y,
                                                       const DensityRows& rows);
// The rows a sampled frame's density counts (its every-row columns), or
// nullopt for a frame that holds all its rows.
VEXO_ISOGLYPH_EXPORT std::optional<DensityRows> every_row_of(const VizFrame& frame, double x_divisor = 1.0,
                                                             double y_divisor = 1.0);

// ---- Band clipping and filled bands (bands.cpp)

// A vertex (x, y, value); a polygon is an ordered list of them, closed by
// an implicit edge from the last back to the first.
using Vertex = std::array<double, 3>;
using Polygon = std::vector<Vertex>;

// One Sutherland-Hodgman step on the value: the part of the polygon whose
// value is at least (above) or at most (below) `level`. A vertex on the
// level is inside for both. Crossings are interpolated from the edge's
// first vertex toward its second and carry the value `level`.
VEXO_ISOGLYPH_TESTED Polygon _clip_polygon_above(const Polygon& poly, double level);
VEXO_ISOGLYPH_TESTED Polygon _clip_polygon_below(const Polygon& poly, double level);

struct FilledBands {
    Json series = Json::array();  // one custom series per band that keeps a polygon
    double vmin = 0.0;
    double vmax = 1.0;
};

// The filled bands of the values: n_levels + 1 bands whose edges are
// vmin − 1, the contour levels and vmax + 1; every triangle is clipped to
// every band; a band's colour is the palette entry at its middle. Band
// names read "<color_title>: <lo> – <hi>" (".4g" numbers), neutralised;
// the band tooltip escapes them.
// Empty with (0, 1) for fewer than three finite points or points on one
// line, empty with (vmin, vmax) when all values are equal. ValueError for
// an empty palette when a band is built.
VEXO_ISOGLYPH_TESTED FilledBands _build_filled_contour_series(
    const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& values,
    std::int64_t n_levels, const std::vector<std::string>& palette, const Json& tokens,
    const std::string& color_title = "");

// The filled bands over a triangulation made already, `values` as for
// contour_lines: the same series and range as _build_filled_contour_series
// gives for those points once it has triangulated them (empty with
// (vmin, vmax) when all values are equal). ValueError when the number of
// values is not the number of points.
VEXO_ISOGLYPH_EXPORT FilledBands filled_contour_bands(const Triangulation& tri,
                                                      const std::vector<double>& values,
                                                      std::int64_t n_levels,
                                                      const std::vector<std::string>& palette,
                                                      const std::string& color_title = "");

// The bands of a page: for each band, its pieces of the triangles (the
// same cuts as filled_contour_bands makes) merged into the band's own
// rings: every edge two pieces of the band share cancels, and what stays
// is traced into closed rings, outer rings counter-clockwise and holes
// clockwise, so that each band is drawn as one path (nonzero fill) and its
// rings' signed areas sum to the area of its pieces. Series, names,
// colours and range as filled_contour_bands gives; each series' drawing
// function holds the band's rings as "var polys=[...]" (coordinates
// rounded to four decimals). ValueError as there, and for more points
// than 2^31.
struct BandRings {
    std::vector<std::vector<std::array<double, 2>>> rings;
};
VEXO_ISOGLYPH_EXPORT std::vector<BandRings> merged_band_rings(const Triangulation& tri,
                                                              const std::vector<double>& values,
                                                              const std::vector<double>& edges);
VEXO_ISOGLYPH_EXPORT FilledBands merged_filled_contour_bands(const Triangulation& tri,
                                                             const std::vector<double>& values,
                                                             std::int64_t n_levels,
                                                             const std::vector<std::string>& palette,
                                                             const std::string& color_title = "");

// ---- Figure (figure.cpp)

// The journal errors of a frame that has no contour: fewer than three
// distinct positions, points on one line, one value at every point.
VEXO_ISOGLYPH_EXPORT extern const std::string_view TOO_FEW_POSITIONS_ERROR;
VEXO_ISOGLYPH_EXPORT extern const std::string_view ON_ONE_LINE_ERROR;
VEXO_ISOGLYPH_EXPORT extern const std::string_view ONE_VALUE_ERROR;
// The colour of every band and line when the palette samples no colour.
inline constexpr std::string_view FALLBACK_COLOR = "#5470C6";

// The most contour levels a figure draws: each level is a series of its
// own, and past a few hundred the page grows by megabytes without showing
// more. A larger delta is limited to it with a warning.
inline constexpr std::int64_t MAX_CONTOUR_LEVELS = 200;
// The most level crossings (levels × triangles of the points' mesh) one
// contour figure traces: past it, fewer levels are drawn, with a warning.
inline constexpr std::uint64_t MAX_CONTOUR_CROSSINGS = 20'000'000;

// The contour settings of a figure, as read from the state and the mark.
struct ContourSettings {
    std::int64_t delta = 7;
    std::string fill = "LINES";    // a ContourFillMode value text
    double influence = 0.0;        // smoothing intensity; 0: the values unsmoothed
    std::int64_t resolution = 30;  // read only when influence > 0
    std::string delta_setting;     // where delta came from: "contour.delta", "delta", or "" (the default)
};

// The settings: a state value when it is given (null counts as absent; an
// influence of 0 is a value, and turns the smoothing off), else the mark's
// field, else the default above (also for a field left "UNDEFINED"), so a
// contour is smoothed only when its state or its mark asks for it. "contour.delta" truncates a
// number and parses a text of a whole number; "contour.resolution" rounds
// a number half to even; "contour.fill" must be a ContourFillMode value
// text. ValueError / TypeError for what does not convert.
VEXO_ISOGLYPH_EXPORT ContourSettings read_contour_settings(const VizFrame& frame, const State& state);

// The ECharts option of the contour figure, as ("echarts" kind): filled
// bands for the fill mode FILLED, else lines (palette-coloured for HYBRID,
// in the theme's "text_primary" otherwise). Rows whose x, y or colour is
// missing or infinite take no part. Points that span no triangle (fewer
// than three distinct positions, or all on one line) or have one value
// everywhere: the option without series and the journal warning naming
// the cause.
VEXO_ISOGLYPH_EXPORT ConstructionResult process_2D_isoglyph_echarts(VizFrame& frame, State& state);

// The sentence a smoothed contour figure writes into the journal and under
// its title: how far the smoothing reaches (σ and what it is made of), the
// value range before and after, and that an influence of 0, or none, turns
// it off.
VEXO_ISOGLYPH_TESTED std::string _contour_smoothing_note(double influence, std::int64_t resolution,
                                                         double sigma, const std::vector<double>& before,
                                                         const std::vector<double>& after);

// ---- Entry, description, widgets, insights (isoglyph.cpp)

// Warns on the construction channel when the frame's z extent is not zero,
// refuses any back end but "echarts" (ValueError "Contour mark does not
// support backend 'vtk' — use 'echarts'") and builds the figure.
VEXO_ISOGLYPH_EXPORT ConstructionResult process_isoglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                                         const std::string& backend);

// ("Contour plot", ["style: filled"] when the mark's fill is FILLED, else []).
VEXO_ISOGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The note, the level-count, resolution and smoothing sliders and the fill
// select of the settings panel, keyed "<tag>.delta", "<tag>.resolution",
// "<tag>.influence" and "<tag>.fill"; defaults from the mark (7, 30, 0 and
// "LINES" for unset fields). The state is not read. AttributeError for a
// frame without a mark or a mark without these four settings.
VEXO_ISOGLYPH_EXPORT Json contour_widget_descriptors(const State& state, const VizFrame& markFrame);

// The common field insights of the frame (extrema, gradient).
VEXO_ISOGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                           const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_ISOGLYPH_EXPORT const MarkModule& isoglyph_module();

}  // namespace vexo::builder::construction::isoglyph
