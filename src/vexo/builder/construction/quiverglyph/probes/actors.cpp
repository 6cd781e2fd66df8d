/*
 * Turns probe results into VTK actors: an arrow at a probed point, a tube along the streamline
 * that starts there, and a line and a ball for an intersection. Positions arrive in data
 * coordinates, and each builder applies the axis scaling itself, so the actors must not be scaled
 * again. The streamline is traced in data coordinates first and scaled only when its geometry is
 * made. Each builder calls ensure_vtk before it creates a VTK object, then finishes its geometry
 * and wraps it in an actor through one shared helper.
 */
#include "vexo/builder/construction/quiverglyph/probes/actors.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <vtkArrowSource.h>
#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkLineSource.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTubeFilter.h>

#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/geometry_internal.hpp"
#include "vexo/builder/construction/quiverglyph/probes/record_internal.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr std::int64_t DEFAULT_PROBE_RESOLUTION = 12;
constexpr double PROBE_LINE_WIDTH = 3.0;
constexpr int PROBE_TUBE_SIDES = 6;
// A divisor, so a larger value gives a thinner tube.
constexpr double PROBE_TUBE_RADIUS_SHARE = 300.0;
constexpr double INTERSECTION_LINE_WIDTH = 2.0;
constexpr double INTERSECTION_LINE_OPACITY = 0.6;
// A share of the largest axis scaling factor, not of the data's extent.
constexpr double MARKER_RADIUS_SHARE = 0.03;
constexpr int MARKER_RESOLUTION = 16;
constexpr double MARKER_OPACITY = 0.9;

// Lookup and conversion are left to the detail helpers, so coordinates, components and colours of
// a record are all read by the same rules.
double spec_value(const Json& spec, const char* key) { return detail::probe_float(detail::record_at(spec, key)); }

// The mapper gets the finished data object, not a pipeline connection. Callers must run Update on
// their filter first, and later changes to that filter do not trigger an update through the actor.
// The mapper's reference keeps the geometry alive after the local filter is gone.
vtkSmartPointer<vtkActor> actor_of(vtkPolyData* geometry) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(geometry);
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    return actor;
}

}  // namespace

// Builds a data set of one point with one vector, scales it, and lets the glyph filter place an
// arrow on it.
vtkSmartPointer<vtkActor> build_probe_actor_3d(const Json& spec, double glyph_scale, const Scaling3& scaling,
                                               const Json& quality_settings) {
    ensure_vtk();
    const auto [sx, sy, sz] = scaling;
    const double x = spec_value(spec, "x");
    const double y = spec_value(spec, "y");
    const double z = spec_value(spec, "z");
    const double u = spec_value(spec, "u");
    const double v = spec_value(spec, "v");
    const double w = spec_value(spec, "w");

    auto pt_vtk = vtkSmartPointer<vtkPoints>::New();
    pt_vtk->InsertNextPoint(x, y, z);
    auto vec_arr = vtkSmartPointer<vtkDoubleArray>::New();
    vec_arr->SetNumberOfComponents(3);
    vec_arr->InsertNextTuple3(u, v, w);
    vec_arr->SetName("Vectors");
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(pt_vtk);
    // Registers the array as the active vectors, which is what the transform and the glyph filter
    // work on.
    pd->GetPointData()->SetVectors(vec_arr);

    auto transform = vtkSmartPointer<vtkTransform>::New();
    transform->PostMultiply();
    // The filter applies the scaling to the vector as well as to the point, so the arrow points
    // along the flow as seen in the scaled scene. With scalings of (2, 1, 1) a vector of (1, 1, 0)
    // becomes (2, 1, 0).
    transform->Scale(sx, sy, sz);
    auto tf = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    tf->SetInputData(pd);
    tf->SetTransform(transform);
    tf->Update();

    auto arrow_src = vtkSmartPointer<vtkArrowSource>::New();
    // Null or empty settings take the default without a lookup.
    const std::int64_t resolution =
        truthy(quality_settings)
            ? detail::quality_int(quality_settings, "probe_resolution", DEFAULT_PROBE_RESOLUTION)
            : DEFAULT_PROBE_RESOLUTION;
    // The setting is 64 bits wide and VTK takes an int, so it is limited to that range before the
    // cast instead of wrapping round.
    arrow_src->SetTipResolution(static_cast<int>(std::clamp<std::int64_t>(resolution, INT32_MIN, INT32_MAX)));
    arrow_src->SetShaftResolution(static_cast<int>(std::clamp<std::int64_t>(resolution, INT32_MIN, INT32_MAX)));

    auto glyph = vtkSmartPointer<vtkGlyph3D>::New();
    glyph->SetInputConnection(tf->GetOutputPort());
    glyph->SetSourceConnection(arrow_src->GetOutputPort());
    glyph->SetVectorModeToUseVector();
    glyph->SetScaleModeToScaleByVector();
    // The source arrow has length 1, so the drawn length is the scaled vector's length times
    // glyph_scale: (3, 4, 0) at a factor of 0.1 gives 0.5.
    glyph->SetScaleFactor(glyph_scale);
    glyph->OrientOn();
    glyph->Update();

    auto actor = actor_of(glyph->GetOutput());
    // Scalars on the glyph output would otherwise take precedence over the colour set on the
    // property below.
    actor->GetMapper()->ScalarVisibilityOff();
    actor->GetProperty()->SetColor(spec_value(spec, "r"), spec_value(spec, "g"), spec_value(spec, "b"));
    actor->GetProperty()->SetLineWidth(PROBE_LINE_WIDTH);
    return actor;
}

// Returns a null pointer when there is nothing to draw: no grid, no motion in it, a domain without
// extent, or a trace of fewer than two points. Callers must check for it before adding the actor
// to a scene.
vtkSmartPointer<vtkActor> build_probe_streamline_3d(const InterpEntry& interp_cache, const Json& cache, double x0,
                                                    double y0, double z0, double r, double g, double b,
                                                    const Scaling3& scaling) {
    const std::shared_ptr<const FastGrid> grid = get_3d_fast_grid(interp_cache, cache);
    // The top speed is a divisor in the time step below, so a field at rest has to leave here.
    if (!grid || grid->max_speed == 0.0) return nullptr;
    const Box6& box = grid->bounds;
    const double dx = box[1] - box[0];
    const double dy = box[3] - box[2];
    const double dz = box[5] - box[4];
    const double domain_diag = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A domain without extent would make the time step 0, and the trace could not advance.
    if (domain_diag == 0.0) return nullptr;

    TraceSetup setup;
    // Only a pointer into the grid is stored; the shared pointer held above keeps the field alive
    // while the trace runs.
    setup.field = &grid->velocity;
    setup.seeds = {{x0, y0, z0}};
    // At top speed one step covers the domain diagonal divided by PROBE_STREAMLINE_DIAG_STEPS, and
    // at half that speed half as much. Unlike the map's streamlines, slow regions therefore give
    // shorter lines.
    setup.dt = domain_diag / (PROBE_STREAMLINE_DIAG_STEPS * grid->max_speed);
    setup.n_steps = PROBE_STREAMLINE_STEPS;
    setup.box = box;
    const Trace trace = integrate(setup, 1.0);
    Points line;
    // The bound is inclusive because n_steps steps join n_steps + 1 positions.
    for (std::size_t step = 0; step <= trace.n_steps; ++step) {
        const double* p = trace.row(step, 0);
        // A NaN marks the end of the line. Cutting at the first one keeps such coordinates out of
        // the tube filter.
        if (std::isnan(p[0])) break;
        line.push_back({p[0], p[1], p[2]});
    }
    if (line.size() < 2) return nullptr;

    ensure_vtk();
    const auto [sx, sy, sz] = scaling;
    auto coords = vtkSmartPointer<vtkDoubleArray>::New();
    coords->SetNumberOfComponents(3);
    coords->SetNumberOfTuples(static_cast<vtkIdType>(line.size()));
    // Scaling waits until here because the velocity field and its box are in data coordinates;
    // scaled points during the trace would be looked up in the wrong place.
    for (std::size_t i = 0; i < line.size(); ++i)
        coords->SetTuple3(static_cast<vtkIdType>(i), line[i][0] * sx, line[i][1] * sy, line[i][2] * sz);
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coords);
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    // A single polyline joins all points in the order they were traced.
    cells->InsertNextCell(static_cast<int>(line.size()));
    for (std::size_t j = 0; j < line.size(); ++j) cells->InsertCellPoint(static_cast<vtkIdType>(j));
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(points);
    pd->SetLines(cells);

    // The tube is sized by the longest scaled side of the domain: sides of 6, 3 and 1.5 give a
    // radius of 6 / 300 = 0.02. The floor of 1e-9 keeps the radius above zero when the scaled
    // sides are zero or negative.
    const double max_extent = std::max({dx * sx, dy * sy, dz * sz, 1e-9});
    auto tube = vtkSmartPointer<vtkTubeFilter>::New();
    tube->SetInputData(pd);
    tube->SetRadius(max_extent / PROBE_TUBE_RADIUS_SHARE);
    tube->SetNumberOfSides(PROBE_TUBE_SIDES);
    tube->CappingOn();
    tube->Update();

    auto actor = actor_of(tube->GetOutput());
    actor->GetProperty()->SetColor(r, g, b);
    actor->GetProperty()->SetOpacity(1.0);
    return actor;
}

vtkSmartPointer<vtkActor> build_intersection_line(const std::array<double, 3>& p1, const std::array<double, 3>& p2,
                                                  const std::array<double, 3>& color, const Scaling3& scaling) {
    ensure_vtk();
    const auto [sx, sy, sz] = scaling;
    auto line = vtkSmartPointer<vtkLineSource>::New();
    line->SetPoint1(p1[0] * sx, p1[1] * sy, p1[2] * sz);
    line->SetPoint2(p2[0] * sx, p2[1] * sy, p2[2] * sz);
    line->Update();
    auto actor = actor_of(line->GetOutput());
    vtkProperty* property = actor->GetProperty();
    property->SetColor(color[0], color[1], color[2]);
    property->SetLineWidth(INTERSECTION_LINE_WIDTH);
    property->SetOpacity(INTERSECTION_LINE_OPACITY);
    // Without lighting the line shows its plain colour from every viewing angle.
    property->LightingOff();
    return actor;
}

vtkSmartPointer<vtkActor> build_intersection_marker(double x, double y, double z, const Scaling3& scaling,
                                                    bool valid) {
    ensure_vtk();
    const auto [sx, sy, sz] = scaling;
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(x * sx, y * sy, z * sz);
    double max_ext = 0.0;
    // A factor of 0 counts as 1 and a negative one by its size, so the ball keeps a visible
    // radius. Scalings of (2, 0, -5) count as 2, 1 and 5, which gives 5 * 0.03 = 0.15.
    for (const double factor : scaling) max_ext = std::max(max_ext, factor == 0.0 ? 1.0 : std::abs(factor));
    sphere->SetRadius(max_ext * MARKER_RADIUS_SHARE);
    sphere->SetPhiResolution(MARKER_RESOLUTION);
    sphere->SetThetaResolution(MARKER_RESOLUTION);
    sphere->Update();
    auto actor = actor_of(sphere->GetOutput());
    // White marks a valid intersection, red one that is not; size and position do not depend on
    // the flag.
    if (valid)
        actor->GetProperty()->SetColor(1.0, 1.0, 1.0);
    else
        actor->GetProperty()->SetColor(1.0, 0.2, 0.2);
    actor->GetProperty()->SetOpacity(MARKER_OPACITY);
    return actor;
}

}  // namespace vexo::builder::construction::quiverglyph
