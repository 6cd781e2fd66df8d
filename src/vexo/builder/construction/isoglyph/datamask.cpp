// The triangles of a contour's mesh that lie where the points have data.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"

namespace vexo::builder::construction::isoglyph {

namespace {

// The step of a lattice axis: the smallest gap between its distinct
// values, when every gap is a whole number of it and the axis has at most
// `most` places; nothing otherwise.
std::optional<double> lattice_step(std::vector<double> values, std::size_t most) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() < 2) return std::nullopt;
    double step = INFINITY;
    for (std::size_t k = 1; k < values.size(); ++k) step = std::min(step, values[k] - values[k - 1]);
    if (!(step > 0) || !std::isfinite(step)) return std::nullopt;
    const double places = (values.back() - values.front()) / step + 1.0;
    if (!(places <= static_cast<double>(most))) return std::nullopt;
    for (std::size_t k = 1; k < values.size(); ++k) {
        const double steps = (values[k] - values.front()) / step;
        if (std::fabs(steps - std::round(steps)) > 1e-6 * std::max(1.0, steps)) return std::nullopt;
    }
    return step;
}

double area_of(const Triangulation& tri, const std::array<std::uint32_t, 3>& corners) {
    const auto& a = tri.points[corners[0]];
    const auto& b = tri.points[corners[1]];
    const auto& c = tri.points[corners[2]];
    return std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
}

// Keeps the triangle or counts it as left out, with its area.
void sort_triangle(const Triangulation& tri, const std::array<std::uint32_t, 3>& corners, bool keep, DataMask& out,
                   double& dropped_area, double& area) {
    const double own = area_of(tri, corners);
    area += own;
    if (keep) {
        out.kept.triangles.push_back(corners);
    } else {
        ++out.dropped;
        dropped_area += own;
    }
}

double edge_length(const Triangulation& tri, std::uint32_t a, std::uint32_t b) {
    return std::hypot(tri.points[a][0] - tri.points[b][0], tri.points[a][1] - tri.points[b][1]);
}

}  // namespace

DataMask mask_triangles_without_data(const Triangulation& tri) {
    DataMask out;
    out.kept.points = tri.points;
    const std::size_t n = tri.points.size();
    if (tri.triangles.empty()) return out;
    double dropped_area = 0.0;
    double area = 0.0;
    const auto share = [&] { out.dropped_share = area > 0 ? dropped_area / area : 0.0; };

    // A lattice: every point on x0 + i dx, y0 + j dy, and most points with
    // at least two of their four lattice neighbours (rounded scattered
    // points sit on a lattice too, but far apart on it).
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (std::size_t k = 0; k < n; ++k) {
        xs[k] = tri.points[k][0];
        ys[k] = tri.points[k][1];
    }
    const std::size_t most = 16 * n + 16;
    const std::optional<double> dx = lattice_step(xs, most);
    const std::optional<double> dy = dx ? lattice_step(ys, most) : std::nullopt;
    if (dx && dy) {
        const double x0 = *std::min_element(xs.begin(), xs.end());
        const double y0 = *std::min_element(ys.begin(), ys.end());
        std::vector<std::array<std::int64_t, 2>> index(n);
        std::unordered_set<std::uint64_t> present;
        present.reserve(2 * n);
        const auto key = [](std::int64_t i, std::int64_t j) {
            return (static_cast<std::uint64_t>(i + 1) << 32) ^ static_cast<std::uint64_t>(j + 1);
        };
        for (std::size_t k = 0; k < n; ++k) {
            index[k] = {std::llround((xs[k] - x0) / *dx), std::llround((ys[k] - y0) / *dy)};
            present.insert(key(index[k][0], index[k][1]));
        }
        std::size_t neighboured = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const auto [i, j] = index[k];
            const int around = static_cast<int>(present.contains(key(i - 1, j))) +
                               static_cast<int>(present.contains(key(i + 1, j))) +
                               static_cast<int>(present.contains(key(i, j - 1))) +
                               static_cast<int>(present.contains(key(i, j + 1)));
            if (around >= 2) ++neighboured;
        }
        if (2 * neighboured >= n) {
            out.lattice = true;
            out.steps = {*dx, *dy};
            for (const auto& corners : tri.triangles) {
                std::int64_t di = 0;
                std::int64_t dj = 0;
                for (int a = 0; a < 3; ++a) {
                    for (int b = a + 1; b < 3; ++b) {
                        di = std::max<std::int64_t>(di, std::llabs(index[corners[a]][0] - index[corners[b]][0]));
                        dj = std::max<std::int64_t>(dj, std::llabs(index[corners[a]][1] - index[corners[b]][1]));
                    }
                }
                sort_triangle(tri, corners, di <= 1 && dj <= 1, out, dropped_area, area);
            }
            share();
            return out;
        }
    }

    // Scattered points: their typical spacing is the median edge of the
    // mesh; a triangle with an edge longer than a few times that bridges a
    // place without points.
    std::vector<double> lengths;
    lengths.reserve(3 * tri.triangles.size());
    for (const auto& corners : tri.triangles) {
        for (int a = 0; a < 3; ++a) lengths.push_back(edge_length(tri, corners[a], corners[(a + 1) % 3]));
    }
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2),
                     lengths.end());
    out.spacing = lengths[lengths.size() / 2];
    const double longest = CONTOUR_GAP_SPACINGS * out.spacing;
    for (const auto& corners : tri.triangles) {
        bool bridges = false;
        for (int a = 0; a < 3 && !bridges; ++a) bridges = edge_length(tri, corners[a], corners[(a + 1) % 3]) > longest;
        sort_triangle(tri, corners, !bridges, out, dropped_area, area);
    }
    share();
    return out;
}

}  // namespace vexo::builder::construction::isoglyph
