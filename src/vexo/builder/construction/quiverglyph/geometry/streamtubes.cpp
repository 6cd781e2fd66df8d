/*
 * Builds tube geometry for streamlines from a table of positions and velocities.
 * build_streamline_polydata checks its input, resamples the field, traces the seeds downstream and
 * upstream, and gathers the joined lines in one StreamLines whose point, magnitude and time arrays
 * run in parallel. streamline_lines_polydata turns that into VTK polylines, and streamline_tubes
 * sweeps them into tubes, deriving texture coordinates from travel time if a length is given.
 * Input without extent, without motion or without a line of at least two points yields an empty
 * optional rather than an error.
 */
#include "vexo/builder/construction/quiverglyph/geometry/streamtubes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTubeFilter.h>

#include "vexo/builder/construction/quiverglyph/geometry/geometry_internal.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr std::int64_t DEFAULT_STEPS = 150;
constexpr std::int64_t DEFAULT_TUBE_SIDES = 8;
// A z range below this share of the box diagonal counts as flat: with a diagonal of 100, anything
// under 0.1.
constexpr double FLAT_SHARE = 0.001;
constexpr double OFFSET_SPAN = 100.0;
constexpr double RADIUS_DIVISOR = 300.0;
constexpr double EXTENT_FLOOR = 1e-9;
// A fixed seed, so the same input gets the same time offsets on every build.
constexpr std::uint64_t OFFSET_SEED = 42;

// The density within 0..STREAMTUBE_DENSITY_MAX; a warning when it is not.
std::int64_t bounded_density(std::int64_t density, State* journal) {
    // The bound limits the work as well: grid nodes and seeds grow with the square of the density
    // when flat and about its cube otherwise.
    const std::int64_t bounded = std::clamp<std::int64_t>(density, 0, STREAMTUBE_DENSITY_MAX);
    if (bounded == density) return density;
    const std::string text = "Vector field: streamline density " + std::to_string(density) +
                             " is outside 0.." + std::to_string(STREAMTUBE_DENSITY_MAX) + "; " +
                             std::to_string(bounded) + " is used";
    if (journal != nullptr) {
        log_warning(*journal, text);
    } else {
        journalbridge::logger().logp(journalbridge::levels().WARNING, text);
    }
    return bounded;
}

vtkSmartPointer<vtkDoubleArray> double_array(const char* name, const std::vector<double>& values) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name);
    array->SetNumberOfComponents(1);
    array->SetNumberOfTuples(static_cast<vtkIdType>(values.size()));
    // The values are copied, so the array does not depend on the vector afterwards. An empty
    // vector is skipped because there is no first element to point at.
    if (!values.empty()) std::memcpy(array->GetPointer(0), values.data(), values.size() * sizeof(double));
    return array;
}

}  // namespace

vtkSmartPointer<vtkPolyData> streamline_lines_polydata(const StreamLines& lines) {
    auto coords = vtkSmartPointer<vtkDoubleArray>::New();
    coords->SetNumberOfComponents(3);
    coords->SetNumberOfTuples(static_cast<vtkIdType>(lines.points.size()));
    if (!lines.points.empty()) {
        // Relies on Point3 being three packed doubles, which matches the layout of a
        // three-component VTK array.
        std::memcpy(coords->GetPointer(0), lines.points.data(), lines.points.size() * sizeof(Point3));
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coords);

    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
    // One entry more than there are lines: line c occupies connectivity from offsets[c] up to
    // offsets[c + 1]. Lines of 3 and 2 points give offsets 0, 3, 5 and five connectivity entries.
    offsets->SetNumberOfTuples(static_cast<vtkIdType>(lines.cells.size() + 1));
    vtkIdType total = 0;
    for (const auto& cell : lines.cells) total += cell.second;
    connectivity->SetNumberOfTuples(total);
    vtkIdType at = 0;
    offsets->SetValue(0, 0);
    for (std::size_t c = 0; c < lines.cells.size(); ++c) {
        const auto [start, count] = lines.cells[c];
        for (std::int64_t id = 0; id < count; ++id) connectivity->SetValue(at++, start + id);
        offsets->SetValue(static_cast<vtkIdType>(c + 1), at);
    }
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);

    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->SetLines(cells);
    poly->GetPointData()->AddArray(double_array("Magnitude", lines.mag));
    poly->GetPointData()->AddArray(double_array("TravelTime", lines.travel_time));
    poly->GetPointData()->SetActiveScalars("Magnitude");
    return poly;
}

vtkSmartPointer<vtkPolyData> streamline_tubes(vtkPolyData* lines, double radius, int sides,
                                              std::optional<double> texture_length) {
    auto tubes = vtkSmartPointer<vtkTubeFilter>::New();
    tubes->SetInputData(lines);
    tubes->SetRadius(radius);
    tubes->SetNumberOfSides(sides);
    tubes->CappingOn();
    tubes->Update();
    // The smart pointer takes its own reference, so the output survives the filter, which is
    // released on return.
    vtkSmartPointer<vtkPolyData> output = tubes->GetOutput();
    // The tube filter copies the point data of a line point to the tube points around it, so a
    // whole ring shares one travel time.
    vtkDataArray* travel = output->GetPointData()->GetArray("TravelTime");
    if (travel != nullptr && texture_length) {
        if (*texture_length == 0.0) throw ValueError("the texture length must not be 0");
        const vtkIdType n = output->GetNumberOfPoints();
        auto tcoords = vtkSmartPointer<vtkFloatArray>::New();
        tcoords->SetNumberOfComponents(2);
        tcoords->SetNumberOfTuples(n);
        tcoords->SetName("TCoords");
        // The first coordinate grows by 1 for each texture_length of travel time: time 5 with
        // length 2 gives 2.5. The second stays 0, so the texture varies along the tube and not
        // around it.
        for (vtkIdType j = 0; j < n; ++j) tcoords->SetTuple2(j, travel->GetTuple1(j) / *texture_length, 0.0);
        output->GetPointData()->SetTCoords(tcoords);
    }
    return output;
}

std::optional<StreamlineResult> build_streamline_polydata(const Table& df, const VizFrame& frame,
                                                          std::int64_t density, const Json& quality_settings,
                                                          const StreamTubeOptions& options) {
    density = bounded_density(density, options.journal);
    detail::check_quality_settings(quality_settings);
    // An explicit step count in the options wins over the quality settings.
    const std::int64_t n_steps =
        options.n_steps ? *options.n_steps
                        : detail::quality_int(quality_settings, "streamline_steps", DEFAULT_STEPS);
    if (n_steps < 0)
        throw ValueError("the number of streamline steps must not be negative, got " +
                         std::to_string(n_steps));

    const std::vector<double> x = detail::numeric_column(df, "x");
    const std::vector<double> y = detail::numeric_column(df, "y");
    const std::vector<double> z = detail::numeric_column(df, "z");
    const std::vector<double> u = detail::numeric_column(df, "u");
    const std::vector<double> v = detail::numeric_column(df, "v");
    const std::vector<double> w = detail::numeric_column(df, "w");
    // Must come before the minimum and maximum below, whose iterators could not be dereferenced
    // for an empty column.
    if (x.empty()) throw ValueError("zero-size array to reduction operation minimum which has no identity");

    const auto [x_lo, x_hi] = std::minmax_element(x.begin(), x.end());
    const auto [y_lo, y_hi] = std::minmax_element(y.begin(), y.end());
    const auto [z_lo, z_hi] = std::minmax_element(z.begin(), z.end());
    const Box6 box = {*x_lo, *x_hi, *y_lo, *y_hi, *z_lo, *z_hi};
    const double dx_range = box[1] - box[0];
    const double dy_range = box[3] - box[2];
    const double dz_range = box[5] - box[4];
    const double domain_diag = std::sqrt(dx_range * dx_range + dy_range * dy_range + dz_range * dz_range);
    // All samples lie at one point, so there is no box to trace through.
    if (domain_diag == 0.0) return std::nullopt;
    double max_speed = 0.0;
    for (std::size_t s = 0; s < u.size(); ++s) {
        // The argument order matters: std::max returns its first argument when the comparison
        // fails, so a NaN speed leaves max_speed unchanged instead of replacing it.
        max_speed = std::max(max_speed, std::sqrt(u[s] * u[s] + v[s] * v[s] + w[s] * w[s]));
    }
    // Also protects trace_time_step, which divides by max_speed.
    if (max_speed == 0.0) return std::nullopt;
    const bool flat = dz_range < FLAT_SHARE * domain_diag;

    // The field on the regular grid.
    const ResamplingGrid grid = make_resampling_grid(box, streamline_grid_res(density), flat);
    const GridVelocity field = resample_field(x, y, z, u, v, w, grid);

    // Both passes from the same seeds.
    TraceSetup setup;
    // Stored as a plain pointer, so field must stay alive until both passes have finished.
    setup.field = &field;
    setup.seeds = seed_lattice(box, density, flat);
    setup.dt = trace_time_step(domain_diag, n_steps, max_speed);
    setup.n_steps = n_steps;
    // The z bounds hold on a flat grid too: the lookup ignores z there, but w still moves the
    // points, and a seed starting at z_min stops once it leaves the range.
    setup.box = box;
    const Trace forward = integrate(setup, 1.0);
    const Trace backward = integrate(setup, -1.0);

    Random rng(OFFSET_SEED);
    StreamLines lines;
    std::vector<StreamTrajectory> trajectories;
    std::vector<double> vu, vv, vw;
    for (std::size_t seed = 0; seed < setup.seeds.size(); ++seed) {
        Points line = join_line(forward, backward, seed);
        // A seed that took no step in either direction has no segment to draw. Skipping it before
        // the draw below means it uses up no random number.
        if (line.size() < 2) continue;
        field.lookup(line, vu, vv, vw);
        // Shifts each line in time by its own amount, so that the texture does not start in the
        // same phase on all of them.
        const double offset = rng.uniform() * OFFSET_SPAN;
        LineTiming timing = time_line(line, vu, vv, vw, max_speed, options.speed_range, offset);
        // Taken before the points are appended, since it is the index the first point of this line
        // will get.
        const auto start = static_cast<std::int64_t>(lines.points.size());
        lines.cells.emplace_back(start, static_cast<std::int64_t>(line.size()));
        lines.points.insert(lines.points.end(), line.begin(), line.end());
        lines.mag.insert(lines.mag.end(), timing.mag.begin(), timing.mag.end());
        lines.travel_time.insert(lines.travel_time.end(), timing.travel_time.begin(),
                                 timing.travel_time.end());
        // The moves come last, after both vectors have been copied into lines.
        trajectories.push_back({std::move(line), std::move(timing.mag)});
    }
    // Reached with density 0, with 0 steps, or when each seed stopped at once.
    if (lines.points.empty()) return std::nullopt;

    const vtkSmartPointer<vtkPolyData> stream = streamline_lines_polydata(lines);
    // The radius follows the largest extent after frame scaling, although the line points stay in
    // data coordinates here. Scaled extents 30 and 60 on flat data with tube_diameter 1 give 60 /
    // 300 = 0.2. The floor among the candidates keeps the extent above 0.
    double max_extent = dx_range * frame.xScaling;
    const double candidates[3] = {dy_range * frame.yScaling, flat ? 0.0 : dz_range * frame.zScaling,
                                  EXTENT_FLOOR};
    for (const double c : candidates) {
        if (c > max_extent) max_extent = c;
    }
    const auto sides =
        static_cast<int>(detail::quality_int(quality_settings, "tube_sides", DEFAULT_TUBE_SIDES));
    StreamlineResult result;
    result.tubes = streamline_tubes(stream, max_extent / RADIUS_DIVISOR * options.tube_diameter, sides,
                                    options.texture_length);
    result.trajectories = std::move(trajectories);
    return result;
}

}  // namespace vexo::builder::construction::quiverglyph
