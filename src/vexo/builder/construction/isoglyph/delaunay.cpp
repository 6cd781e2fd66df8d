// The Delaunay triangulation of the contour points and the level
// rule that lines and bands share.
#include <array>
#include <cstdint>
#include <vector>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/delaunay.hpp"

namespace vexo::builder::construction::isoglyph {

// Packs the flat corner list, three indexes a triangle, into a mesh whose points keep the input
// order, so each corner still indexes x and y; the level rule below is independent of it.
Triangulation delaunay(const std::vector<double>& x, const std::vector<double>& y) {
    const std::vector<std::uint32_t> corners = delaunay_triangles(x, y);  // counter-clockwise
    Triangulation out;
    const std::size_t n = x.size();
    out.points.resize(n);
    // y is read unchecked up to the length of x, so it must be at least as long.
    for (std::size_t k = 0; k < n; ++k) out.points[k] = {x[k], y[k]};
    out.triangles.resize(corners.size() / 3);
    for (std::size_t t = 0; t < out.triangles.size(); ++t)
        out.triangles[t] = {corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]};
    return out;
}

std::vector<double> contour_levels(double vmin, double vmax, std::int64_t n) {
    std::vector<double> levels;
    if (n < 1) return levels;
    // Dividing by n + 1 keeps both extremes out: 0 to 10 with n = 4 gives step 2 and levels 2, 4,
    // 6, 8.
    const double step = (vmax - vmin) / static_cast<double>(n + 1);
    levels.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 1; k <= n; ++k) levels.push_back(static_cast<double>(k) * step + vmin);
    return levels;
}

}  // namespace vexo::builder::construction::isoglyph
