/*
 * Builds the two kinds of plane the 3D scene uses: visible guide rectangles and invisible clipping
 * planes. Both take bounds in data coordinates, ordered as a minimum and maximum per axis, and
 * multiply them by the axis scalings here, so callers must not scale them beforehand. For
 * clipping, the table overload only measures the column ranges and passes them to the bounds
 * overload, which scales them and leaves reading the state to the shared clipping helper.
 */
#include "vexo/builder/construction/quiverglyph/geometry/planes.hpp"

#include <algorithm>

#include <vtkPlaneSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/geometry_internal.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr double GUIDE_OPACITY = 0.05;

}  // namespace

vtkSmartPointer<vtkActor> build_guide_plane(std::string_view axis, double position,
                                            const std::array<double, 6>& data_bounds,
                                            const std::array<double, 3>& scaling) {
    const auto [x_min, x_max, y_min, y_max, z_min, z_max] = data_bounds;
    const auto [sx, sy, sz] = scaling;
    auto plane = vtkSmartPointer<vtkPlaneSource>::New();
    plane->SetResolution(1, 1);
    double color[3];
    if (axis == "XY") {
        // Point1 and Point2 are the corners next to the origin, and the source derives the fourth.
        // The position is scaled like the bounds: on the x axis, position 3 with sx 2 puts the
        // plane at x = 6.
        plane->SetOrigin(x_min * sx, y_min * sy, position * sz);
        plane->SetPoint1(x_max * sx, y_min * sy, position * sz);
        plane->SetPoint2(x_min * sx, y_max * sy, position * sz);
        color[0] = 0.3, color[1] = 0.5, color[2] = 1.0;
    } else if (axis == "XZ") {
        plane->SetOrigin(x_min * sx, position * sy, z_min * sz);
        plane->SetPoint1(x_max * sx, position * sy, z_min * sz);
        plane->SetPoint2(x_min * sx, position * sy, z_max * sz);
        color[0] = 0.3, color[1] = 1.0, color[2] = 0.5;
    } else {
        plane->SetOrigin(position * sx, y_min * sy, z_min * sz);
        plane->SetPoint1(position * sx, y_max * sy, z_min * sz);
        plane->SetPoint2(position * sx, y_min * sy, z_max * sz);
        color[0] = 1.0, color[1] = 0.4, color[2] = 0.4;
    }
    // SetInputData below passes the finished data without a pipeline link, so the source has to
    // run first.
    plane->Update();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(plane->GetOutput());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(color);
    actor->GetProperty()->SetOpacity(GUIDE_OPACITY);
    // Without lighting the colour stays the same at every viewing angle.
    actor->GetProperty()->LightingOff();
    return actor;
}

std::vector<vtkSmartPointer<vtkPlane>> build_clipping_planes(const State& state, const VizFrame& frame,
                                                             const Table& df) {
    std::array<double, 6> bounds{};
    const char* names[3] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double> values = detail::numeric_column(df, names[axis]);
        // For an empty column minmax_element returns end iterators, which must not be
        // dereferenced.
        if (values.empty())
            throw ValueError("zero-size array to reduction operation minimum which has no identity");
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        bounds[2 * axis] = *lo;
        bounds[2 * axis + 1] = *hi;
    }
    // The bounds go on unscaled because the overload applies the scalings; scaling them here too
    // would apply them twice.
    return build_clipping_planes(state, frame, bounds);
}

std::vector<vtkSmartPointer<vtkPlane>> build_clipping_planes(const State& state, const VizFrame& frame,
                                                             const std::array<double, 6>& data_bounds) {
    const double scalings[3] = {frame.xScaling, frame.yScaling, frame.zScaling};
    clipping::Bounds6 bounds{};
    // i / 2 maps each minimum and maximum pair to its axis: indices 2 and 3 both use the y
    // scaling. A y range of 1 to 5 with scaling 2 becomes 2 to 10.
    for (int i = 0; i < 6; ++i) bounds[i] = data_bounds[i] * scalings[i / 2];
    return clipping::build_axis_clip_planes(state, bounds);
}

}  // namespace vexo::builder::construction::quiverglyph
