// The VTK scene of a point mark: one sphere glyph per point, the points
// chosen and sized here, the glyphs made by the module's VTK part
// (dotglyph_vtk_internal.hpp).
#include <algorithm>
#include <cmath>

#include "vexo/_extras.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_vtk_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"

namespace vexo::builder::construction::dotglyph {

int sphere_resolution(std::size_t n) {
    constexpr double max_rows = 50000.0;
    constexpr double max_polys = 15.0;
    const double share = std::min(static_cast<double>(n), max_rows) / max_rows;
    return static_cast<int>(max_polys * (1.0 - std::max(0.4, share)));
}

std::vector<double> glyph_sizes(const std::vector<double>& sizes, const std::array<double, 3>& extents,
                                const std::array<double, 3>& scalings, double factor) {
    const double target =
        std::max({extents[0] * scalings[0], extents[1] * scalings[1], extents[2] * scalings[2]}) / 50.0;
    std::vector<double> out(sizes.size(), target);
    if (!sizes.empty()) {
        const auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
        // In proportion to the values, the largest at the target; a floor
        // keeps the smallest (a 0, a thousandth of the largest) in sight.
        if (*high - *low != 0.0) {
            const double largest = std::max(std::fabs(*low), std::fabs(*high));
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                out[i] = target * std::max(GLYPH_RADIUS_FLOOR, std::fabs(sizes[i]) / largest);
            }
        }
    }
    for (double& s : out) s *= factor;
    return out;
}

ConstructionResult _process_dotglyph_vtk(const VizFrame& frame, State& state) {
    const std::size_t rows = frame.x.size();
    internal::require_rows(frame, rows);
    const std::vector<double> x = internal::numbers_of(frame.x, rows);
    const std::vector<double> y = internal::numbers_of(frame.y, rows);
    const std::vector<double> z = internal::numbers_of(frame.z, rows);
    const std::vector<double> color = internal::numbers_of(frame.color, rows);
    const std::vector<double> size = internal::numbers_of(frame.size, rows);
    // Rows with a missing value anywhere are not drawn.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!std::isnan(x[i]) && !std::isnan(y[i]) && !std::isnan(z[i]) && !std::isnan(color[i]) &&
            !std::isnan(size[i])) {
            kept.push_back(i);
        }
    }
    if (kept.empty()) log_warning(state, std::string(NO_FINITE_ROWS_WARNING));
    const std::size_t n = kept.size();
    std::vector<double> kept_sizes;
    for (const std::size_t i : kept) kept_sizes.push_back(size[i]);
    const std::vector<double> radii = glyph_sizes(kept_sizes, {frame.xExtent, frame.yExtent, frame.zExtent},
                                                  {frame.xScaling, frame.yScaling, frame.zScaling},
                                                  internal::point_setting(state, "point.pointSize"));

    // The glyphs themselves are VTK's, drawn by the module's VTK part.
    detail::GlyphPoints points;
    points.xyz.reserve(n);
    points.color.reserve(n);
    for (const std::size_t i : kept) {
        points.xyz.push_back({x[i], y[i], z[i]});
        points.color.push_back(color[i]);
    }
    points.radii = radii;
    points.quality = sphere_resolution(n);
    static const detail::DotglyphVtk& part = load_part<detail::DotglyphVtk>("dotglyph_vtk");
    VtkMarkResult result;
    result.mapper = part.sphere_glyphs(points, frame);
    result.volume = false;
    return {std::move(result), std::string(KIND_VTK), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::dotglyph
