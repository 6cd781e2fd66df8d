// The Delaunay triangulation of the contour points (qhull) and the level
// rule that lines and bands share.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/qhull_delaunay.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::isoglyph {

Triangulation delaunay(const std::vector<double>& x, const std::vector<double>& y) {
    Triangulation out;
    const std::size_t n = x.size();
    out.points.reserve(n);
    std::vector<coordT> coords;
    coords.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        out.points.push_back({x[k], y[k]});
        coords.push_back(x[k]);
        coords.push_back(y[k]);
    }
    const std::vector<std::uint32_t> corners = qhull_delaunay(2, coords);
    // Every triangle counter-clockwise.
    out.triangles.resize(corners.size() / 3);
    parallel_blocks(out.triangles.size(), 16384, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            std::array<std::uint32_t, 3> tri{corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]};
            const auto& a = out.points[tri[0]];
            const auto& b = out.points[tri[1]];
            const auto& c = out.points[tri[2]];
            const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            if (cross < 0) std::swap(tri[1], tri[2]);
            out.triangles[t] = tri;
        }
    });
    return out;
}

std::vector<double> contour_levels(double vmin, double vmax, std::int64_t n) {
    std::vector<double> levels;
    if (n < 1) return levels;
    const double step = (vmax - vmin) / static_cast<double>(n + 1);
    levels.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 1; k <= n; ++k) levels.push_back(static_cast<double>(k) * step + vmin);
    return levels;
}

}  // namespace vexo::builder::construction::isoglyph
