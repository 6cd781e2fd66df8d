// The VTK scene of a point mark: one sphere glyph per point.
#include <algorithm>
#include <cmath>

#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include "vexo/builder/construction/axis_stretch.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/mark.hpp"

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

    auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(static_cast<vtkIdType>(n));
    auto colors = vtkSmartPointer<vtkDoubleArray>::New();
    colors->SetName("Color Scalar");
    colors->SetNumberOfComponents(1);
    colors->SetNumberOfTuples(static_cast<vtkIdType>(n));
    auto scales = vtkSmartPointer<vtkDoubleArray>::New();
    scales->SetName("Size Scalar");
    scales->SetNumberOfComponents(3);
    scales->SetNumberOfTuples(static_cast<vtkIdType>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = kept[k];
        const auto id = static_cast<vtkIdType>(k);
        coordinates->SetTuple3(id, x[i], y[i], z[i]);
        colors->SetValue(id, color[i]);
        scales->SetTuple3(id, radii[k], radii[k], radii[k]);
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coordinates);
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->GetPointData()->AddArray(scales);
    poly->GetPointData()->AddArray(colors);

    // The positions are stretched before the glyphs are placed, so the
    // spheres stay round whatever the axis scalings.
    const auto stretch = stretch_by_axes(poly, frame);

    const int quality = sphere_resolution(n);
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetThetaResolution(quality);
    sphere->SetPhiResolution(quality);

    auto glyphs = vtkSmartPointer<vtkGlyph3D>::New();
    glyphs->SetInputConnection(stretch->GetOutputPort());
    glyphs->SetSourceConnection(sphere->GetOutputPort());
    glyphs->SetInputArrayToProcess(0, 0, 0, 0, "Color Scalar");
    glyphs->SetInputArrayToProcess(1, 0, 0, 0, "Size Scalar");
    glyphs->SetScaleModeToScaleByVectorComponents();
    glyphs->SetColorModeToColorByScalar();
    glyphs->SetScaleFactor(2.0);
    glyphs->Update();

    auto mapper = lut::color_scalar_mapper(glyphs->GetOutputPort(), frame);
    if (frame.mark) {
        if (const auto channel = frame.mark->color_channel()) {
            if (const auto bounds = channel->bounds()) mapper->SetScalarRange((*bounds)[0], (*bounds)[1]);
        }
    }
    mapper->Update();

    VtkMarkResult result;
    result.mapper = mapper;
    result.volume = false;
    return {std::move(result), std::string(KIND_VTK), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::dotglyph
