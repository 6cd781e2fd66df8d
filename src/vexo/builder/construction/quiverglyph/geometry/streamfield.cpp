/*
 * Turns scattered velocity samples into streamlines with a speed and a travel time at their
 * points. resample_field averages the four nearest samples onto the nodes of a ResamplingGrid and
 * hands the result to a GridVelocity, which integrate then queries four times per seed and step.
 * Data passes from stage to stage by node number, so the order set by ResamplingGrid::node must
 * agree with the indexing in GridVelocity::at. NaN is the signal that links the later stages: at
 * returns it outside the grid, integrate stops a seed on it, and join_line drops the rows that
 * hold it.
 */
#include "vexo/builder/construction/quiverglyph/geometry/streamfield.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <nanoflann.hpp>

#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Keeps 1 / d finite for a grid node that coincides with a sample.
constexpr double DIST_FLOOR = 1e-12;
// Keeps the division of segment length by speed finite where the flow stands still.
constexpr double SPEED_FLOOR = 1e-12;
constexpr double SEED_INSET = 0.05;
// Rows per block when a loop goes to the thread pool.
constexpr std::size_t NODE_GRAIN = 2048;
constexpr std::size_t SEED_GRAIN = 1024;

// The samples as nanoflann reads them.
struct Cloud {
    // References, not copies: the vectors must outlive the Cloud and the tree that reads through
    // it.
    const std::vector<double>& x;
    const std::vector<double>& y;
    const std::vector<double>& z;
    [[nodiscard]] std::size_t kdtree_get_point_count() const { return x.size(); }
    [[nodiscard]] double kdtree_get_pt(std::size_t i, std::size_t dim) const {
        return dim == 0 ? x[i] : dim == 1 ? y[i] : z[i];
    }
    template <class Box>
    bool kdtree_get_bbox(Box& /*box*/) const {
        // Returning false makes nanoflann work out the bounding box from the points itself.
        return false;
    }
};

using Tree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3, std::uint32_t>;

// The cell of `p` on `axis` and the fraction within it; false outside.
bool locate(const std::vector<double>& axis, double p, std::size_t& cell, double& t) {
    const std::size_t n = axis.size();
    // Written as a negated range test because comparisons with NaN are false, so a NaN coordinate
    // falls into the rejection as well.
    if (!(p >= axis.front() && p <= axis.back())) return false;  // NaN included
    // This is the mean spacing, so the cell computed from it is a first guess: exact spacing is
    // not required of an axis, just strict increase.
    const double step = (axis.back() - axis.front()) / static_cast<double>(n - 1);
    double guess = std::floor((p - axis.front()) / step);
    // The last cell is n - 2, so a point on the upper end needs the clamp. With axis 0, 1, 2, 3
    // and p = 3 the guess 3 becomes 2, and t comes out as 1 instead of the code reading past the
    // end.
    guess = std::clamp(guess, 0.0, static_cast<double>(n - 2));
    // The two loops below walk to the cell that really holds p, which corrects both uneven spacing
    // and rounding in the division. The bounds i > 0 and i + 2 < n keep axis[i + 1] valid.
    std::size_t i = static_cast<std::size_t>(guess);
    while (i > 0 && p < axis[i]) --i;
    while (i + 2 < n && p > axis[i + 1]) ++i;
    cell = i;
    t = (p - axis[i]) / (axis[i + 1] - axis[i]);
    return true;
}

// Used by time_line so that a point without a usable velocity counts as standing still rather than
// turning the running time of the rest of the line into NaN.
double finite_or_capped(double value) {
    if (std::isnan(value)) return 0.0;
    if (std::isinf(value))
        return value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
    return value;
}

}  // namespace

std::vector<double> evenly_spaced(double a, double b, std::int64_t n) {
    if (n < 0) throw ValueError("Number of samples, " + std::to_string(n) + ", must be non-negative.");
    std::vector<double> values(static_cast<std::size_t>(n));
    if (n == 0) return values;
    if (n == 1) {
        values[0] = a;
        return values;
    }
    const double step = (b - a) / static_cast<double>(n - 1);
    for (std::int64_t i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = a + static_cast<double>(i) * step;
    // The product above can miss b by a rounding error. Setting it exactly keeps the upper box
    // face inside the grid, since locate rejects a point even slightly beyond the last value.
    values.back() = b;
    return values;
}

// ---- Resampling grid and nearest-four search

std::int64_t streamline_grid_res(std::int64_t density) {
    // Density 5 gives 15 and is raised to 25; density 10 gives 30. Density 0 still yields a full
    // grid of 25.
    return std::max<std::int64_t>(density * 3, 25);
}

std::size_t ResamplingGrid::node_count() const {
    return flat() ? gx.size() * gy.size() : gx.size() * gy.size() * gz.size();
}

// Inverts the node numbering by division and remainder. With ny = nz = 25, r = 1303 gives k = 3
// and ij = 52, hence i = 2 and j = 2.
Point3 ResamplingGrid::node(std::size_t r) const {
    if (flat()) return {gx[r / gy.size()], gy[r % gy.size()], z_min};
    const std::size_t k = r % gz.size();
    const std::size_t ij = r / gz.size();
    return {gx[ij / gy.size()], gy[ij % gy.size()], gz[k]};
}

ResamplingGrid make_resampling_grid(const Box6& box, std::int64_t grid_res, bool flat) {
    ResamplingGrid grid;
    grid.gx = evenly_spaced(box[0], box[1], grid_res);
    grid.gy = evenly_spaced(box[2], box[3], grid_res);
    grid.z_min = box[4];
    // An empty gz is what marks the grid as flat, so it must stay unfilled in that case, and a
    // grid_res of 0 would make any grid read as flat.
    if (!flat) grid.gz = evenly_spaced(box[4], box[5], grid_res);
    return grid;
}

NearestFour nearest_four(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& z, const Points& queries) {
    const std::size_t m = queries.size();
    const auto n = static_cast<std::int64_t>(x.size());
    NearestFour result;
    result.dist.assign(m, {INFINITY, INFINITY, INFINITY, INFINITY});
    // The sample count n is one past the last valid index. Places the search does not fill keep
    // it, and idw_average then rejects the row with an IndexError.
    result.idx.assign(m, {n, n, n, n});
    if (m == 0 || n == 0) return result;
    const Cloud cloud{x, y, z};
    // The tree keeps a reference to cloud, so cloud has to be declared first and live as long as
    // the searches run.
    Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    tree.buildIndex();
    parallel_blocks(m, NODE_GRAIN, [&](std::size_t begin, std::size_t end) {
        // These buffers belong to one block, and each block writes just its own rows of result, so
        // the threads share the tree for reading without locks.
        std::uint32_t found_idx[4];
        double found_d2[4];
        for (std::size_t q = begin; q < end; ++q) {
            const std::size_t found = tree.knnSearch(queries[q].data(), 4, found_idx, found_d2);
            for (std::size_t k = 0; k < found; ++k) {
                // The L2 adaptor reports squared distances; the weights need the plain ones.
                result.dist[q][k] = std::sqrt(found_d2[k]);
                result.idx[q][k] = found_idx[k];
            }
        }
    });
    return result;
}

// ---- Inverse-distance weights

std::vector<std::array<double, 4>> idw_weights(const std::vector<std::array<double, 4>>& dist) {
    std::vector<std::array<double, 4>> weights(dist.size());
    for (std::size_t r = 0; r < dist.size(); ++r) {
        auto& w = weights[r];
        // Distances 1, 2, 4, 4 give 1, 0.5, 0.25, 0.25 with sum 2, hence weights 0.5, 0.25, 0.125,
        // 0.125. A distance of 0 gives 1e12, so that sample outweighs neighbours at ordinary
        // distances almost entirely.
        for (int k = 0; k < 4; ++k) w[k] = 1.0 / std::max(dist[r][k], DIST_FLOOR);
        const double sum = w[0] + w[1] + w[2] + w[3];
        for (int k = 0; k < 4; ++k) w[k] /= sum;
    }
    return weights;
}

std::vector<double> idw_average(const std::vector<double>& values,
                                const std::vector<std::array<std::int64_t, 4>>& idx,
                                const std::vector<std::array<double, 4>>& weights) {
    const auto n = static_cast<std::int64_t>(values.size());
    // All indices are checked before the parallel part, so the error is raised on the calling
    // thread and the loop below can index without checks.
    for (const auto& row : idx) {
        for (const std::int64_t i : row) {
            if (i < 0 || i >= n) {
                throw IndexError("index " + std::to_string(i) + " is out of bounds for axis 0 with size " +
                                 std::to_string(n));
            }
        }
    }
    std::vector<double> out(idx.size());
    parallel_blocks(idx.size(), NODE_GRAIN, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += values[static_cast<std::size_t>(idx[r][k])] * weights[r][k];
            out[r] = sum;
        }
    });
    return out;
}

// ---- Grid interpolation

GridVelocity::GridVelocity(std::vector<std::vector<double>> axes, const std::vector<double>& u,
                           const std::vector<double>& v, const std::vector<double>& w)
    : axes_(std::move(axes)) {
    if (axes_.size() != 2 && axes_.size() != 3) throw ValueError("a velocity grid has two or three axes");
    std::size_t nodes = 1;
    for (std::size_t a = 0; a < axes_.size(); ++a) {
        const auto& axis = axes_[a];
        if (axis.size() < 2)
            throw ValueError("There are " + std::to_string(axis.size()) + " points in dimension " +
                             std::to_string(a) + ", but at least 2 are needed");
        for (std::size_t i = 0; i + 1 < axis.size(); ++i) {
            // The negated form also catches NaN. Strict increase matters because locate divides by
            // the gap between neighbouring values.
            if (!(axis[i] < axis[i + 1])) {
                throw ValueError("The points in dimension " + std::to_string(a) +
                                 " must be strictly ascending or descending");
            }
        }
        nodes *= axis.size();
    }
    if (u.size() != nodes || v.size() != nodes || w.size() != nodes) {
        throw ValueError("the node values do not match the grid: " + std::to_string(nodes) + " nodes");
    }
    uvw_.resize(nodes * 3);
    for (std::size_t r = 0; r < nodes; ++r) {
        // The components are interleaved so that at reads the whole velocity of a node from three
        // adjacent doubles.
        uvw_[r * 3] = u[r];
        uvw_[r * 3 + 1] = v[r];
        uvw_[r * 3 + 2] = w[r];
    }
}

Point3 GridVelocity::at(const Point3& p) const {
    std::size_t i = 0, j = 0, k = 0;
    double tx = 0, ty = 0, tz = 0;
    if (!locate(axes_[0], p[0], i, tx) || !locate(axes_[1], p[1], j, ty)) return {NaN, NaN, NaN};
    const std::size_t ny = axes_[1].size();
    Point3 out{0.0, 0.0, 0.0};
    if (planar()) {
        // The weights and node numbers below share one order: y varies fastest, then x. With tx =
        // 0.25 and ty = 0.5 the weights are 0.375, 0.375, 0.125, 0.125, which sum to 1. A NaN at a
        // corner spreads to the result even at weight 0.
        const double wgt[4] = {(1 - tx) * (1 - ty), (1 - tx) * ty, tx * (1 - ty), tx * ty};
        const std::size_t node[4] = {i * ny + j, i * ny + j + 1, (i + 1) * ny + j, (i + 1) * ny + j + 1};
        for (int c = 0; c < 4; ++c) {
            const double* val = uvw_.data() + node[c] * 3;
            out[0] += val[0] * wgt[c];
            out[1] += val[1] * wgt[c];
            out[2] += val[2] * wgt[c];
        }
        return out;
    }
    if (!locate(axes_[2], p[2], k, tz)) return {NaN, NaN, NaN};
    const std::size_t nz = axes_[2].size();
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose the corner: bit 2 the x side, bit 1 the y side, bit 0 the z side.
        // For c = 5 that is i + 1, j, k + 1 with weight tx * (1 - ty) * tz.
        const std::size_t ci = (c >> 2) & 1, cj = (c >> 1) & 1, ck = c & 1;
        const double wgt = (ci ? tx : 1 - tx) * (cj ? ty : 1 - ty) * (ck ? tz : 1 - tz);
        const double* val = uvw_.data() + (((i + ci) * ny + (j + cj)) * nz + (k + ck)) * 3;
        out[0] += val[0] * wgt;
        out[1] += val[1] * wgt;
        out[2] += val[2] * wgt;
    }
    return out;
}

void GridVelocity::lookup(const Points& points, std::vector<double>& u, std::vector<double>& v,
                          std::vector<double>& w) const {
    u.resize(points.size());
    v.resize(points.size());
    w.resize(points.size());
    for (std::size_t r = 0; r < points.size(); ++r) {
        const Point3 value = at(points[r]);
        u[r] = value[0];
        v[r] = value[1];
        w[r] = value[2];
    }
}

GridVelocity resample_field(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& z, const std::vector<double>& u,
                            const std::vector<double>& v, const std::vector<double>& w,
                            const ResamplingGrid& grid) {
    Points nodes(grid.node_count());
    for (std::size_t r = 0; r < nodes.size(); ++r) nodes[r] = grid.node(r);
    // One search serves all three components, since weights and neighbours depend on positions
    // alone. u, v and w must therefore be numbered like x, y and z.
    const NearestFour near = nearest_four(x, y, z, nodes);
    const auto weights = idw_weights(near.dist);
    const std::vector<double> gu = idw_average(u, near.idx, weights);
    const std::vector<double> gv = idw_average(v, near.idx, weights);
    const std::vector<double> gw = idw_average(w, near.idx, weights);
    std::vector<std::vector<double>> axes = {grid.gx, grid.gy};
    if (!grid.flat()) axes.push_back(grid.gz);
    return GridVelocity(std::move(axes), gu, gv, gw);
}

// ---- Tracing

Trace integrate(const TraceSetup& setup, double sign) {
    if (setup.n_steps < 0) throw ValueError("the number of steps must not be negative");
    const GridVelocity& field = *setup.field;
    Trace trace;
    trace.n_steps = static_cast<std::size_t>(setup.n_steps);
    trace.n_seeds = setup.seeds.size();
    // Filling with NaN up front means a stopped seed needs no further writes: its remaining rows
    // already read as absent.
    trace.xyz.assign((trace.n_steps + 1) * trace.n_seeds * 3, NaN);
    Points pos = setup.seeds;
    for (std::size_t s = 0; s < trace.n_seeds; ++s)
        std::copy(pos[s].begin(), pos[s].end(), trace.xyz.begin() + s * 3);
    std::vector<std::size_t> active(trace.n_seeds);
    for (std::size_t s = 0; s < trace.n_seeds; ++s) active[s] = s;
    // One byte per seed, so threads can set flags of different seeds at once; the packed bits of a
    // vector of bool would share bytes.
    std::vector<std::uint8_t> left(trace.n_seeds);
    const double half = 0.5 * setup.dt;
    const double sixth = setup.dt / 6.0;
    const Box6& b = setup.box;
    for (std::size_t step = 0; step < trace.n_steps && !active.empty(); ++step) {
        double* next_row = trace.xyz.data() + (step + 1) * trace.n_seeds * 3;
        parallel_blocks(active.size(), SEED_GRAIN, [&](std::size_t begin, std::size_t end) {
            for (std::size_t a = begin; a < end; ++a) {
                const std::size_t s = active[a];
                // A reference into pos, so q must be complete before pos[s] is overwritten. Seed
                // numbers in active are distinct, hence no other block touches this entry.
                const Point3& p = pos[s];
                Point3 k1 = field.at(p);
                // The sign goes onto the velocity rather than dt, so the stage positions below
                // already lie upstream in a backward pass.
                for (double& c : k1) c *= sign;
                Point3 k2 = field.at({p[0] + half * k1[0], p[1] + half * k1[1], p[2] + half * k1[2]});
                for (double& c : k2) c *= sign;
                Point3 k3 = field.at({p[0] + half * k2[0], p[1] + half * k2[1], p[2] + half * k2[2]});
                for (double& c : k3) c *= sign;
                Point3 k4 =
                    field.at({p[0] + setup.dt * k3[0], p[1] + setup.dt * k3[1], p[2] + setup.dt * k3[2]});
                for (double& c : k4) c *= sign;
                Point3 q;
                // The stages are weighted 1, 2, 2, 1 over 6. With a steady velocity of 2 and dt =
                // 0.1 the move is 0.1 / 6 * 12 = 0.2.
                for (int c = 0; c < 3; ++c) q[c] = p[c] + sixth * (k1[c] + 2 * k2[c] + 2 * k3[c] + k4[c]);
                // Testing x alone for NaN covers a stage outside the grid, because at then returns
                // NaN in all three components and it carries through the sum.
                const bool out = std::isnan(q[0]) || q[0] < b[0] || q[0] > b[1] || q[1] < b[2] ||
                                 q[1] > b[3] || q[2] < b[4] || q[2] > b[5];
                left[s] = out ? 1 : 0;
                if (!out) {
                    pos[s] = q;
                    std::copy(q.begin(), q.end(), next_row + s * 3);
                }
            }
        });
        // Done after the parallel pass, as the blocks index into active while they run.
        std::erase_if(active, [&](std::size_t s) { return left[s] != 0; });
    }
    return trace;
}

// ---- Seeding

Points seed_lattice(const Box6& box, std::int64_t density, bool flat) {
    // The inset keeps seeds off the box faces, where a first step could leave at once. An extent
    // of 0..10 with density 3 gives 0.5, 5 and 9.5.
    const double mx = SEED_INSET * (box[1] - box[0]);
    const double my = SEED_INSET * (box[3] - box[2]);
    const std::vector<double> sx = evenly_spaced(box[0] + mx, box[1] - mx, density);
    const std::vector<double> sy = evenly_spaced(box[2] + my, box[3] - my, density);
    std::vector<double> sz;
    if (flat) {
        sz = {box[4]};
    } else {
        const double mz = SEED_INSET * (box[5] - box[4]);
        sz = evenly_spaced(box[4] + mz, box[5] - mz, std::max<std::int64_t>(density / 2, 2));
    }
    Points seeds;
    seeds.reserve(sx.size() * sy.size() * sz.size());
    for (const double x : sx) {
        for (const double y : sy) {
            for (const double z : sz) seeds.push_back({x, y, z});
        }
    }
    return seeds;
}

double trace_time_step(double domain_diag, std::int64_t n_steps, double max_speed) {
    // Diagonal 10, 100 steps and top speed 2 give 0.05, a move of 0.1 per step at top speed.
    // max_speed must not be 0; the caller returns before that. With 0 steps the result is
    // infinite, but integrate then takes no step.
    return domain_diag / (static_cast<double>(n_steps) * max_speed);
}

Points join_line(const Trace& forward, const Trace& backward, std::size_t seed) {
    Points line;
    // Ends at row 1, since row 0 is the seed and the forward loop adds it. Two accepted upstream
    // and three downstream steps give 2 + 1 + 3 = 6 points, ordered along the flow.
    for (std::size_t step = backward.n_steps; step >= 1; --step) {
        const double* p = backward.row(step, seed);
        if (!std::isnan(p[0])) line.push_back({p[0], p[1], p[2]});
    }
    for (std::size_t step = 0; step <= forward.n_steps; ++step) {
        const double* p = forward.row(step, seed);
        if (!std::isnan(p[0])) line.push_back({p[0], p[1], p[2]});
    }
    return line;
}

// ---- Speed and travel time

LineTiming time_line(const Points& line, const std::vector<double>& vu, const std::vector<double>& vv,
                     const std::vector<double>& vw, double max_speed,
                     const std::optional<std::pair<double, double>>& speed_range, double offset) {
    const std::size_t n = line.size();
    LineTiming timing;
    timing.mag.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = finite_or_capped(vu[i]);
        const double b = finite_or_capped(vv[i]);
        const double c = finite_or_capped(vw[i]);
        timing.mag[i] = std::sqrt(a * a + b * b + c * c);
    }
    timing.travel_time.assign(n, 0.0);
    double elapsed = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double dx = line[k + 1][0] - line[k][0];
        const double dy = line[k + 1][1] - line[k][1];
        const double dz = line[k + 1][2] - line[k][2];
        const double ds = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double seg_speed = 0.5 * (timing.mag[k] + timing.mag[k + 1]);
        double speed = seg_speed;
        if (speed_range && max_speed > 0) {
            const auto [s_min, s_max] = *speed_range;
            // Maps speeds 0..max_speed linearly onto s_min..s_max times max_speed. With range
            // (0.5, 1), max_speed 4 and a segment speed of 2 the result is (0.5 + 0.25) * 4 = 3.
            // This alters the timing but not mag.
            speed = (s_min + (s_max - s_min) * seg_speed / max_speed) * max_speed;
        }
        speed = std::max(speed, SPEED_FLOOR);
        elapsed += ds / speed;
        timing.travel_time[k + 1] = elapsed;
    }
    // Added last, so differences between points of a line stay pure travel time while the whole
    // line is shifted.
    for (double& t : timing.travel_time) t += offset;
    return timing;
}

}  // namespace vexo::builder::construction::quiverglyph
