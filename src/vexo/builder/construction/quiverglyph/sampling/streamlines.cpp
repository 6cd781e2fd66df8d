/*
 * Traces curves that follow a 2D vector field and spreads them over a box. In Tracer, direction
 * gives the unit vector at a point, rk4_step combines four of those into one move, and
 * integrate_direction repeats moves until the field fades, the box ends or the step budget is
 * spent. integrate_streamline_2d does this forwards and backwards from a seed and joins the
 * halves. compute_field_streamlines calls it over a seed grid and keeps an occupancy set that
 * grows with each accepted line, so the result depends on the order of the seeds.
 */
#include "vexo/builder/construction/quiverglyph/sampling/streamlines.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include "vexo/builder/construction/quiverglyph/geometry/streamfield.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

struct Point {
    double x;
    double y;
};

// Holds the four interpolators by reference, so they must outlive the tracer;
// integrate_streamline_2d keeps one on its stack for a single call.
class Tracer {
public:
    Tracer(const LinearInterpolator& iu, const LinearInterpolator& iv, const NearestInterpolator& nu,
           const NearestInterpolator& nv, std::array<double, 2> xr, std::array<double, 2> yr)
        : iu_(iu), iv_(iv), nu_(nu), nv_(nv), xr_(xr), yr_(yr) {}

    // The unit direction of the field at (x, y); false where it is weaker
    // than 1e-12 or has no value.
    bool direction(double x, double y, double& du, double& dv) const {
        // A point with no value becomes the zero vector and so fails the magnitude test below. NaN
        // needs its own check there, since NaN < 1e-12 is false.
        const auto vec = interpolate_vector_2d_fast(iu_, iv_, nu_, nv_, x, y);
        const double u = vec ? (*vec)[0] : 0.0;
        const double v = vec ? (*vec)[1] : 0.0;
        const double mag = std::hypot(u, v);
        if (mag < 1e-12 || std::isnan(mag)) return false;
        // Dividing by the length makes the step independent of the field's strength: u = 3, v = 4
        // gives (0.6, 0.8).
        du = u / mag;
        dv = v / mag;
        return true;
    }

    // One step of signed length dt: slopes at the start, twice near the midpoint and once near the
    // end, weighted 1, 2, 2, 1 over 6. If a stage has no direction the step fails and nx, ny stay
    // untouched.
    bool rk4_step(double x, double y, double dt, double& nx, double& ny) const {
        double k1u, k1v, k2u, k2v, k3u, k3v, k4u, k4v;
        if (!direction(x, y, k1u, k1v)) return false;
        if (!direction(x + 0.5 * dt * k1u, y + 0.5 * dt * k1v, k2u, k2v)) return false;
        if (!direction(x + 0.5 * dt * k2u, y + 0.5 * dt * k2v, k3u, k3v)) return false;
        if (!direction(x + dt * k3u, y + dt * k3v, k4u, k4v)) return false;
        nx = x + (dt * (k1u + 2 * k2u + 2 * k3u + k4u)) / 6.0;
        ny = y + (dt * (k1v + 2 * k2v + 2 * k3v + k4v)) / 6.0;
        return true;
    }

    // The list starts with the seed, so it is never empty, which the joining code relies on. At
    // most steps + 1 points come back.
    std::vector<Point> integrate_direction(double x0, double y0, double dt, std::int64_t steps) const {
        std::vector<Point> pts{{x0, y0}};
        double x = x0;
        double y = y0;
        for (std::int64_t i = 0; i < steps; ++i) {
            double nx = 0.0;
            double ny = 0.0;
            if (!rk4_step(x, y, dt, nx, ny)) break;
            x = nx;
            y = ny;
            // Points on the border count as inside; a point beyond it ends the trace without being
            // stored.
            if (x < xr_[0] || x > xr_[1] || y < yr_[0] || y > yr_[1]) break;
            pts.push_back({x, y});
        }
        return pts;
    }

private:
    const LinearInterpolator& iu_;
    const LinearInterpolator& iv_;
    const NearestInterpolator& nu_;
    const NearestInterpolator& nv_;
    std::array<double, 2> xr_;
    std::array<double, 2> yr_;
};

// Lets the standard set hash a cell pair through KeyedHash. The set serves membership tests alone,
// so its internal order does not reach the output.
struct CellHash {
    std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& c) const noexcept {
        return vexo::KeyedHash{}(c);
    }
};

}  // namespace

std::optional<Streamline2D> integrate_streamline_2d(
    const LinearInterpolator& interp_u, const LinearInterpolator& interp_v,
    const NearestInterpolator& nearest_u, const NearestInterpolator& nearest_v, double x0, double y0,
    std::array<double, 2> x_range, std::array<double, 2> y_range, const StreamlineOptions& options) {
    const Tracer tracer(interp_u, interp_v, nearest_u, nearest_v, x_range, y_range);
    double ds = 0.0;
    if (options.ds) {
        ds = *options.ds;
    } else {
        const double dx = x_range[1] - x_range[0];
        const double dy = y_range[1] - y_range[0];
        // A 6 by 3 box gives a step of 0.02, so 500 steps follow at most 10 units of path each
        // way.
        ds = (dy > dx ? dy : dx) / 300.0;
    }
    const auto forward = tracer.integrate_direction(x0, y0, ds, options.n_steps);
    std::vector<Point> full;
    if (options.forward_only) {
        full = forward;
    } else {
        const auto backward = tracer.integrate_direction(x0, y0, -ds, options.n_steps);
        full.reserve(backward.size() + forward.size() - 1);
        // Stops one short of the reversed end, where the seed sits, because the forward trace
        // brings the seed again. Backward {s, a, b} and forward {s, c} join as b, a, s, c.
        for (auto it = backward.rbegin(); it + 1 != backward.rend(); ++it) full.push_back(*it);
        full.insert(full.end(), forward.begin(), forward.end());
    }
    if (full.size() < 2) return std::nullopt;
    Streamline2D line;
    line.xs.reserve(full.size());
    line.ys.reserve(full.size());
    for (const auto& p : full) {
        line.xs.push_back(p.x);
        line.ys.push_back(p.y);
    }
    return line;
}

std::vector<Streamline2D> compute_field_streamlines(const LinearInterpolator& interp_u,
                                                    const LinearInterpolator& interp_v,
                                                    const NearestInterpolator& nearest_u,
                                                    const NearestInterpolator& nearest_v,
                                                    std::array<double, 2> x_range,
                                                    std::array<double, 2> y_range, std::int64_t density) {
    const double x_min = x_range[0];
    const double x_max = x_range[1];
    const double y_min = y_range[0];
    const double y_max = y_range[1];
    const double dx = x_max - x_min;
    const double dy = y_max - y_min;
    // A degenerate box returns before the density is checked, so a bad density raises nothing
    // there. A NaN extent passes this comparison and is caught by the finiteness test below.
    if (dx <= 0 || dy <= 0) return {};
    if (density < 1 || density > STREAMLINE_DENSITY_MAX)
        throw ValueError("streamline density must be between 1 and " +
                         std::to_string(STREAMLINE_DENSITY_MAX) + ", got " + std::to_string(density));
    if (!std::isfinite(dx) || !std::isfinite(dy)) throw ValueError("streamline ranges must be finite");
    const std::int64_t n_seeds = density > 3 ? density : 3;
    const auto sx = evenly_spaced(x_min + 0.05 * dx, x_max - 0.05 * dx, n_seeds);
    const auto sy = evenly_spaced(y_min + 0.05 * dy, y_max - 0.05 * dy, n_seeds);
    // A 10 by 4 box at density 10 has cells of side 0.2, while its seeds lie 1 apart in x, from
    // 0.5 to 9.5.
    const double cell_size = std::min(dx, dy) / (static_cast<double>(density) * 2.0);
    // Truncation acts as floor here, because seeds and traced points do not lie below the minima.
    const auto cell_key = [&](double px, double py) {
        return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>((px - x_min) / cell_size),
                                                     static_cast<std::int64_t>((py - y_min) / cell_size)};
    };
    std::vector<Streamline2D> results;
    std::unordered_set<std::pair<std::int64_t, std::int64_t>, CellHash> occupied;
    StreamlineOptions options;
    options.n_steps = 500;
    for (const double x : sx) {
        for (const double y : sy) {
            // The test concerns the seed alone; a line once started may run through occupied
            // cells.
            if (occupied.count(cell_key(x, y)) != 0) continue;
            auto line = integrate_streamline_2d(interp_u, interp_v, nearest_u, nearest_v, x, y, x_range,
                                                y_range, options);
            // A line of two points is dropped and marks no cells, leaving the place open to later
            // seeds.
            if (!line || line->xs.size() < 3) continue;
            for (std::size_t i = 0; i < line->xs.size(); ++i)
                occupied.insert(cell_key(line->xs[i], line->ys[i]));
            // Thinning comes after the marking, so the occupancy grid sees the full trace. A line
            // of 21 points keeps indices 0, 3, ..., 18 and then 20, eight in all.
            if (line->xs.size() > 20) {
                Streamline2D thin;
                const std::size_t last = line->xs.size() - 1;
                for (std::size_t i = 0; i < line->xs.size(); i += 3) {
                    thin.xs.push_back(line->xs[i]);
                    thin.ys.push_back(line->ys[i]);
                }
                thin.xs.push_back(line->xs[last]);
                thin.ys.push_back(line->ys[last]);
                *line = std::move(thin);
            }
            results.push_back(std::move(*line));
        }
    }
    return results;
}

}  // namespace vexo::builder::construction::quiverglyph
