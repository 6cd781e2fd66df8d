// Streamline tubes of a 3D vector field for the VTK scene.
//
// build_streamline_polydata resamples the scattered samples of a table
// (columns "x", "y", "z", "u", "v", "w") onto a regular grid by
// inverse-distance weighting, traces a lattice of seeds downstream and
// upstream with RK4 steps, times every point of every line and returns the
// lines as capped tubes with the point arrays "Magnitude" (speed, the
// active scalars), "TravelTime" and, when a texture length is given, the
// texture coordinates "TCoords" (travel time / texture length, 0). Beside
// the tubes come the trajectories: per line its points and speeds.
//
// The geometry stays in data coordinates; the frame's axis scalings only
// size the tube radius. Each call starts from nothing: the random travel-
// time offsets come from a generator seeded with 42 on every call, so
// equal inputs give equal results.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/construction/quiverglyph/geometry/streamfield.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The largest streamline density the builder takes: the grid has
// max(3 * density, 25) nodes per axis and the seed lattice density² x
// max(density / 2, 2) seeds, both growing with the cube of the density.
inline constexpr std::int64_t STREAMTUBE_DENSITY_MAX = 32;

// Options of build_streamline_polydata.
struct StreamTubeOptions {
    // Steps per direction; unset: the quality setting "streamline_steps"
    // (150 without it), truncated to an integer.
    std::optional<std::int64_t> n_steps = std::nullopt;
    // Travel time per texture repeat; unset: no texture coordinates.
    std::optional<double> texture_length = std::nullopt;
    // (s_min, s_max), fractions of the top sample speed at which segments
    // are timed; unset: segments are timed at their own speed.
    std::optional<std::pair<double, double>> speed_range = std::nullopt;
    // Factor of the tube radius (largest scaled extent / 300).
    double tube_diameter = 1.0;
    // The state whose build journal takes the warning of a density out of
    // 0..STREAMTUBE_DENSITY_MAX; without one the warning goes to the log.
    State* journal = nullptr;
};

// One streamline: its points (upstream end first) and the speed at each.
struct StreamTrajectory {
    Points points;
    std::vector<double> speeds;
};

struct StreamlineResult {
    vtkSmartPointer<vtkPolyData> tubes;
    std::vector<StreamTrajectory> trajectories;
};

// The kept lines, joined: all points in line order, one (start, count) per
// line, and the speed and travel time of every point.
struct StreamLines {
    Points points;
    std::vector<std::pair<std::int64_t, std::int64_t>> cells;
    std::vector<double> mag;
    std::vector<double> travel_time;
};

// The lines as poly data: the points, one polyline per cell, the point
// arrays "Magnitude" (active scalars) then "TravelTime".
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkPolyData> streamline_lines_polydata(const StreamLines& lines);

// Capped tubes around the lines, with `sides` sides and the given radius;
// every tube point carries the arrays of its line point. With a texture
// length, "TCoords" (travel time / texture length, 0) as the texture
// coordinates; ValueError for a texture length of 0.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkPolyData> streamline_tubes(vtkPolyData* lines, double radius,
                                                                      int sides,
                                                                      std::optional<double> texture_length);

// The tubes and trajectories of the field in `df`, or nothing when there is
// nothing to draw: all samples at one position, no sample moving, or no
// line of two or more points. `density` seeds per axis in x and y; it is
// clamped to 0..STREAMTUBE_DENSITY_MAX with a warning. `quality_settings`:
// null or an object ("streamline_steps", "tube_sides" (8 without it));
// TypeError for anything else. KeyError for a missing column, TypeError for
// a column that is not numeric, ValueError for a table without rows or a
// negative step count, IndexError for fewer than four samples, ValueError
// when all samples share one x or one y.
VEXO_QUIVERGLYPH_EXPORT std::optional<StreamlineResult> build_streamline_polydata(
    const Table& df, const VizFrame& frame, std::int64_t density, const Json& quality_settings = nullptr,
    const StreamTubeOptions& options = {});

}  // namespace vexo::builder::construction::quiverglyph
