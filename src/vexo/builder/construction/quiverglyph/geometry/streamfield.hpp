// The numeric stages behind the 3D streamline tubes: the regular grid laid
// over scattered vector samples, the four nearest samples of every grid
// node, the inverse-distance averaging onto the nodes, the linear grid
// lookup of the velocity, the fourth-order Runge-Kutta tracing of all seeds
// together, the seed lattice and the speed and travel time along a line.
//
// Everything works in the data's own coordinates. Points are rows of
// (x, y, z). A grid lookup outside the grid yields NaN in all three
// components; a trace stores NaN in the rows after a seed stopped.
//
// Threads: the node search, the averaging and each tracing step spread
// their independent rows over the core thread pool; results do not depend
// on the number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

using Point3 = std::array<double, 3>;
using Points = std::vector<Point3>;

// Smallest and largest coordinate per axis: x min, x max, y min, y max,
// z min, z max.
using Box6 = std::array<double, 6>;

// n values from a to b with both ends included: value i = a + i * (b - a) /
// (n - 1), the last one b itself; n = 1 gives a, n = 0 nothing. ValueError
// for a negative n.
VEXO_QUIVERGLYPH_EXPORT std::vector<double> evenly_spaced(double a, double b, std::int64_t n);

// ---- Resampling grid and nearest-four search

// Nodes per grid axis for a streamline density: 3 * density, at least 25.
VEXO_QUIVERGLYPH_EXPORT std::int64_t streamline_grid_res(std::int64_t density);

// The regular grid over the sample box: gx, gy (and gz unless flat) hold
// grid_res evenly spaced values each; a flat grid is one layer at z_min.
struct VEXO_QUIVERGLYPH_EXPORT ResamplingGrid {
    std::vector<double> gx, gy, gz;  // gz empty when flat
    double z_min = 0.0;
    [[nodiscard]] bool flat() const { return gz.empty(); }
    [[nodiscard]] std::size_t node_count() const;
    // Node r, the last axis varying fastest: r = i * ny + j when flat,
    // (i * ny + j) * nz + k otherwise.
    [[nodiscard]] Point3 node(std::size_t r) const;
};

VEXO_QUIVERGLYPH_EXPORT ResamplingGrid make_resampling_grid(const Box6& box, std::int64_t grid_res,
                                                            bool flat);

// Distances to the four nearest samples of one query point, ascending, and
// the sample numbers in the same order. Where the samples are fewer than
// four, the places left over hold an infinite distance and the sample
// count as index (an index that names no sample).
struct NearestFour {
    std::vector<std::array<double, 4>> dist;
    std::vector<std::array<std::int64_t, 4>> idx;
};

// Exact Euclidean four-nearest search of every query among the samples
// (x[s], y[s], z[s]), over a k-d tree built for the call.
VEXO_QUIVERGLYPH_EXPORT NearestFour nearest_four(const std::vector<double>& x, const std::vector<double>& y,
                                                 const std::vector<double>& z, const Points& queries);

// ---- Inverse-distance weights

// Per row: 1 / max(d, 1e-12) for the four distances, divided by the row's
// sum, so every row sums to 1.
VEXO_QUIVERGLYPH_EXPORT std::vector<std::array<double, 4>> idw_weights(
    const std::vector<std::array<double, 4>>& dist);

// Per row: the weighted sum of the four values[idx] (NaN when any of them
// is NaN). IndexError when an index names no value.
VEXO_QUIVERGLYPH_EXPORT std::vector<double> idw_average(const std::vector<double>& values,
                                                        const std::vector<std::array<std::int64_t, 4>>& idx,
                                                        const std::vector<std::array<double, 4>>& weights);

// ---- Grid interpolation of the velocity

// The three velocity components on the nodes of a regular grid, looked up
// by linear interpolation in every axis (bilinear over x and y on a planar
// grid, which ignores z; trilinear otherwise). A point below the first or
// above the last value of an axis, or with a NaN coordinate, gets NaN in
// all three components; a point on the first or last value is inside.
class VEXO_QUIVERGLYPH_EXPORT GridVelocity {
public:
    // `axes` holds two (planar) or three strictly increasing axes of at
    // least two values; u, v, w the node values in node order (last axis
    // fastest). ValueError for an axis that does not increase strictly or
    // node arrays of the wrong length.
    GridVelocity(std::vector<std::vector<double>> axes, const std::vector<double>& u,
                 const std::vector<double>& v, const std::vector<double>& w);

    [[nodiscard]] bool planar() const { return axes_.size() == 2; }
    [[nodiscard]] Point3 at(const Point3& p) const;
    // u, v, w for every point, in point order.
    void lookup(const Points& points, std::vector<double>& u, std::vector<double>& v,
                std::vector<double>& w) const;

private:
    std::vector<std::vector<double>> axes_;
    std::vector<double> uvw_;  // three values per node
};

// The field of scattered samples resampled onto `grid`: the four nearest
// samples of every node averaged with inverse-distance weights, planar when
// the grid is flat. IndexError for fewer than four samples; ValueError
// when an axis of the grid repeats a value (all samples at one x or y).
VEXO_QUIVERGLYPH_EXPORT GridVelocity resample_field(const std::vector<double>& x,
                                                    const std::vector<double>& y,
                                                    const std::vector<double>& z,
                                                    const std::vector<double>& u,
                                                    const std::vector<double>& v,
                                                    const std::vector<double>& w, const ResamplingGrid& grid);

// ---- Vectorised RK4 tracing

// (n_steps + 1) rows of n_seeds points: row 0 holds the seeds, row k a
// seed's point after k accepted steps, NaN once the seed has stopped.
struct Trace {
    std::size_t n_steps = 0;
    std::size_t n_seeds = 0;
    std::vector<double> xyz;  // [(step * n_seeds + seed) * 3 + axis]

    [[nodiscard]] const double* row(std::size_t step, std::size_t seed) const {
        return xyz.data() + (step * n_seeds + seed) * 3;
    }
};

// What one tracing pass reads.
struct TraceSetup {
    const GridVelocity* field = nullptr;
    Points seeds;
    double dt = 0.0;
    std::int64_t n_steps = 0;
    Box6 box{};  // the tracing box: the sample bounds
};

// One pass of classic RK4 over all seeds together, the stage velocities
// multiplied by `sign` (1 downstream, -1 upstream). Before each step the
// active seeds form one batch; a seed stops for good when its new point
// leaves the box (strict comparisons, a face counts as inside) or has a NaN
// x, as when a stage looked up a point outside the grid; it keeps its last
// accepted point. The pass ends after n_steps steps or when no seed is
// left. ValueError for a negative n_steps.
VEXO_QUIVERGLYPH_EXPORT Trace integrate(const TraceSetup& setup, double sign);

// ---- Seeding and two-way lines

// The seed lattice: `density` values along x and along y, inset by 5 % of
// each extent, and along z max(density / 2, 2) inset values, or the single
// value z_min when flat; z varies fastest, x slowest. Nothing for a
// density of 0.
VEXO_QUIVERGLYPH_EXPORT Points seed_lattice(const Box6& box, std::int64_t density, bool flat);

// The time step: a point at the top speed crosses the diagonal in n_steps
// steps.
VEXO_QUIVERGLYPH_EXPORT double trace_time_step(double domain_diag, std::int64_t n_steps, double max_speed);

// The line of one seed from its two traces: the upstream points, farthest
// first, then the seed and the downstream points. Rows with a NaN x are
// left out.
VEXO_QUIVERGLYPH_EXPORT Points join_line(const Trace& forward, const Trace& backward, std::size_t seed);

// ---- Speed and travel time along a line

struct LineTiming {
    std::vector<double> mag;          // speed at every point
    std::vector<double> travel_time;  // offset at the first point, then the running segment times
};

// Speeds from the looked-up components (a NaN counts as 0, an infinity as
// the largest finite double of its sign); each segment timed at the mean of
// its end speeds, or, with a speed range (s_min, s_max), at (s_min +
// (s_max - s_min) * speed / max_speed) * max_speed; segment speeds floored
// at 1e-12. `offset` is added to every travel time.
VEXO_QUIVERGLYPH_EXPORT LineTiming time_line(const Points& line, const std::vector<double>& vu,
                                             const std::vector<double>& vv, const std::vector<double>& vw,
                                             double max_speed,
                                             const std::optional<std::pair<double, double>>& speed_range,
                                             double offset);

}  // namespace vexo::builder::construction::quiverglyph
