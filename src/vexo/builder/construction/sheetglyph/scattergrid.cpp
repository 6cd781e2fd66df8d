// Scattered surface samples read at the vertices of a grid: linear
// interpolation within the triangles of the samples' Delaunay
// triangulation, so that the surface passes through every sample and fills
// the samples' convex hull.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::sheetglyph {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// How far outside a triangle (in units of the axes' spans) a vertex still
// counts as on it: a grid line through a sample or along the hull's edge
// is not lost to rounding.
constexpr double ON_EDGE = 1e-9;
// Barycentric weights this close to 1 take the sample's value as it is.
constexpr double AT_SAMPLE = 1e-12;

// The samples at distinct positions, each with the mean of the values of
// the samples at that position.
struct Distinct {
    std::vector<double> x, y;
    std::vector<std::vector<double>> values;
};

Distinct distinct_samples(const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<const std::vector<double>*>& values) {
    std::vector<std::size_t> order(x.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return x[a] != x[b] ? x[a] < x[b] : y[a] < y[b];
    });
    Distinct out;
    out.values.resize(values.size());
    std::vector<double> counts;
    for (const std::size_t k : order) {
        const bool repeat = !out.x.empty() && out.x.back() == x[k] && out.y.back() == y[k];
        if (!repeat) {
            out.x.push_back(x[k]);
            out.y.push_back(y[k]);
            counts.push_back(0.0);
            for (auto& column : out.values) column.push_back(0.0);
        }
        counts.back() += 1.0;
        for (std::size_t c = 0; c < values.size(); ++c) out.values[c].back() += (*values[c])[k];
    }
    for (auto& column : out.values) {
        for (std::size_t i = 0; i < column.size(); ++i) column[i] /= counts[i];
    }
    return out;
}

bool ascending(const std::vector<double>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!(lines[i] > lines[i - 1])) return false;
    }
    return !lines.empty();
}

}  // namespace

std::int64_t _scatter_lines(std::size_t samples) {
    const double lines = std::ceil(2.0 * std::sqrt(static_cast<double>(samples)));
    return std::clamp(static_cast<std::int64_t>(lines), SCATTER_LINES_MIN, SCATTER_LINES_MAX);
}

std::vector<double> _scatter_axis(const std::vector<double>& values, std::int64_t lines,
                                  const std::vector<double>& through) {
    if (values.empty()) throw ValueError("the grid needs at least one sample");
    if (lines < 2) throw ValueError("the grid needs at least two lines, got " + std::to_string(lines));
    const auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    const double lo = *lo_it;
    const double hi = *hi_it;
    if (!(hi > lo) || !std::isfinite(hi - lo)) throw ValueError("the samples' axis has no finite width");
    const auto n = static_cast<std::size_t>(lines);
    std::vector<double> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = lo + (hi - lo) * static_cast<double>(k) / static_cast<double>(n - 1);
    out.back() = hi;
    for (const double v : through) {
        if (v >= lo && v <= hi) out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::vector<ValueGrid>> _interpolate_on_grid(const std::vector<double>& x, const std::vector<double>& y,
                                                           const std::vector<const std::vector<double>*>& values,
                                                           const std::vector<double>& xs,
                                                           const std::vector<double>& ys) {
    if (x.size() != y.size()) throw ValueError("the coordinates must be of the same length");
    for (const auto* column : values) {
        if (column == nullptr || column->size() != x.size())
            throw ValueError("the coordinates and values must be of the same length");
    }
    if (!ascending(xs) || !ascending(ys)) throw ValueError("the grid lines must increase monotonically");
    if (x.size() < 3) return std::nullopt;
    const Distinct samples = distinct_samples(x, y, values);
    const std::size_t n = samples.x.size();
    if (n < 3) return std::nullopt;

    // Each axis measured in its own span, so that a triangle's shape does
    // not depend on the units (nanoseconds against metres).
    const auto [x_lo, x_hi] = std::minmax_element(samples.x.begin(), samples.x.end());
    const auto [y_lo, y_hi] = std::minmax_element(samples.y.begin(), samples.y.end());
    const double x0 = *x_lo, y0 = *y_lo;
    const double x_span = *x_hi - x0, y_span = *y_hi - y0;
    if (!(x_span > 0.0) || !(y_span > 0.0) || !std::isfinite(x_span) || !std::isfinite(y_span)) return std::nullopt;
    std::vector<double> u(n), v(n);
    for (std::size_t k = 0; k < n; ++k) {
        u[k] = (samples.x[k] - x0) / x_span;
        v[k] = (samples.y[k] - y0) / y_span;
    }
    if (on_one_line(u, v)) return std::nullopt;
    std::vector<std::uint32_t> triangles;
    try {
        triangles = delaunay_triangles(u, v);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
    std::vector<double> gu(xs.size()), gv(ys.size());
    for (std::size_t i = 0; i < xs.size(); ++i) gu[i] = (xs[i] - x0) / x_span;
    for (std::size_t j = 0; j < ys.size(); ++j) gv[j] = (ys[j] - y0) / y_span;

    const std::size_t cols = xs.size();
    const std::size_t rows = ys.size();
    std::vector<ValueGrid> out(values.size(), ValueGrid{rows, cols, std::vector<double>(rows * cols, NaN)});
    std::vector<char> filled(rows * cols, 0);
    // Each triangle fills the vertices it covers, row by row: the grid row
    // crosses the triangle along an interval of u, and only the columns in
    // that interval are tested, so the work follows the triangles' size.
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const std::uint32_t corner[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
        const double ua = u[corner[0]], ub = u[corner[1]], uc = u[corner[2]];
        const double va = v[corner[0]], vb = v[corner[1]], vc = v[corner[2]];
        const double det = (vb - vc) * (ua - uc) + (uc - ub) * (va - vc);
        if (det == 0.0) continue;
        const double v_min = std::min({va, vb, vc}) - ON_EDGE;
        const double v_max = std::max({va, vb, vc}) + ON_EDGE;
        const auto row_from = std::lower_bound(gv.begin(), gv.end(), v_min) - gv.begin();
        const auto row_to = std::upper_bound(gv.begin(), gv.end(), v_max) - gv.begin();
        for (auto row = row_from; row < row_to; ++row) {
            const double pv = gv[static_cast<std::size_t>(row)];
            // The u interval where this row meets the triangle.
            double u_min = std::numeric_limits<double>::infinity();
            double u_max = -u_min;
            const double eu[3][2] = {{ua, ub}, {ub, uc}, {uc, ua}};
            const double ev[3][2] = {{va, vb}, {vb, vc}, {vc, va}};
            for (int e = 0; e < 3; ++e) {
                const double lo = std::min(ev[e][0], ev[e][1]) - ON_EDGE;
                const double hi = std::max(ev[e][0], ev[e][1]) + ON_EDGE;
                if (pv < lo || pv > hi) continue;
                if (ev[e][1] == ev[e][0]) {
                    u_min = std::min({u_min, eu[e][0], eu[e][1]});
                    u_max = std::max({u_max, eu[e][0], eu[e][1]});
                    continue;
                }
                const double f = std::clamp((pv - ev[e][0]) / (ev[e][1] - ev[e][0]), 0.0, 1.0);
                const double at = eu[e][0] + f * (eu[e][1] - eu[e][0]);
                u_min = std::min(u_min, at);
                u_max = std::max(u_max, at);
            }
            if (!(u_min <= u_max)) continue;
            const auto col_from = std::lower_bound(gu.begin(), gu.end(), u_min - ON_EDGE) - gu.begin();
            const auto col_to = std::upper_bound(gu.begin(), gu.end(), u_max + ON_EDGE) - gu.begin();
            for (auto col = col_from; col < col_to; ++col) {
                const std::size_t cell = static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(col);
                if (filled[cell]) continue;
                const double pu = gu[static_cast<std::size_t>(col)];
                double w[3];
                w[0] = ((vb - vc) * (pu - uc) + (uc - ub) * (pv - vc)) / det;
                w[1] = ((vc - va) * (pu - uc) + (ua - uc) * (pv - vc)) / det;
                w[2] = 1.0 - w[0] - w[1];
                if (w[0] < -ON_EDGE || w[1] < -ON_EDGE || w[2] < -ON_EDGE) continue;
                // On an edge the weights may stray below 0 by rounding:
                // they are clipped and made to sum to 1 again.
                double sum = 0.0;
                for (double& weight : w) sum += (weight = std::max(weight, 0.0));
                for (double& weight : w) weight /= sum;
                filled[cell] = 1;
                const int at_sample = w[0] > 1.0 - AT_SAMPLE ? 0 : w[1] > 1.0 - AT_SAMPLE ? 1 : w[2] > 1.0 - AT_SAMPLE ? 2 : -1;
                for (std::size_t c = 0; c < values.size(); ++c) {
                    const std::vector<double>& z = samples.values[c];
                    out[c].values[cell] = at_sample >= 0 ? z[corner[at_sample]]
                                                         : w[0] * z[corner[0]] + w[1] * z[corner[1]] +
                                                               w[2] * z[corner[2]];
                }
            }
        }
    }
    return out;
}

}  // namespace vexo::builder::construction::sheetglyph
