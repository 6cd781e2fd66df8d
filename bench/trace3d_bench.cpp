// trace3d_bench: 3D streamlines of N scattered vectors, the whole job of
// the vector-field module against the whole job in VTK: resampling onto
// the streamline grid, then tracing the same seeds both ways.
//
//   trace3d_bench [--vectors N] [--density D] [--steps S] [--pairs P] [--cache DIR]
//
// The vectors (made once per size and kept under DIR as six little-endian
// float64 arrays x, y, z, u, v, w): positions uniform in [0, 2*pi)^3, the ABC
// flow u = sin z + cos y, v = sin x + cos z, w = sin y + cos x. A workspace
// cannot hold this job: vexo-render draws a 3D vector field as a VTK
// picture, whose rendering would be most of what it times. So each side is
// this program with --once, a process that reads the arrays and does the
// whole job:
//   vexo : resample_field (the four nearest samples of every node of the
//          streamline grid, max(3 D, 25) nodes per axis, inverse-distance
//          weights), then the seed lattice of density D traced downstream
//          and upstream with S RK4 steps each;
//   vtk  : vtkPointInterpolator with a Shepard kernel (power 1, the four
//          closest points, a static point locator) onto a vtkImageData of
//          the same nodes, then vtkStreamTracer from the same seeds both
//          ways (RK4, a fixed step of the length the module's step covers
//          at the top speed, at most S steps and S such lengths per
//          direction).
// Both processes are timed whole (wall time, CPU time = user + system,
// peak resident memory from wait4) beside the inner step each times
// (resampling and tracing, after reading the arrays). The result compared:
// the sums of the three resampled components over the grid nodes and the
// number of seeds with a line. The two tracers end lines differently (the
// module at the box, VTK also after S step lengths of travel), so their
// traced points differ: their counts are printed, not compared, and no
// time per point is given.
//
// After one warm-up round, P rounds (default 5) run both sides once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkPointInterpolator.h>
#include <vtkShepardKernel.h>
#include <vtkStaticPointLocator.h>
#include <vtkStreamTracer.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/streamfield.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes

fs::path make_vectors(const fs::path& cache, std::size_t n) {
    const auto make = [n] {
        std::vector<double> values(n * 6);
        vexo::Random rng(20261218);
        const double span = 2 * M_PI;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = rng.uniform() * span, y = rng.uniform() * span, z = rng.uniform() * span;
            values[i] = x;
            values[n + i] = y;
            values[2 * n + i] = z;
            values[3 * n + i] = std::sin(z) + std::cos(y);
            values[4 * n + i] = std::sin(x) + std::cos(z);
            values[5 * n + i] = std::sin(y) + std::cos(x);
        }
        return values;
    };
    return cached_arrays(cache / fmt::format("v{}-trace3d-{}.f64", kDataVersion, n), n * 6, make);
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// What both sides share: the samples, their box, the grid, the seeds and
// the time step, as the streamline builder makes them.
struct Problem {
    std::vector<double> x, y, z, u, v, w;
    qg::Box6 box{};
    double diag = 0, max_speed = 0;
    qg::ResamplingGrid grid;
    qg::Points seeds;
    double dt = 0;
};

std::optional<Problem> load(const fs::path& file, std::size_t n, std::int64_t density, std::int64_t steps) {
    Problem p;
    if (!read_arrays(file, n, {&p.x, &p.y, &p.z, &p.u, &p.v, &p.w}, "trace3d_bench")) return std::nullopt;
    const auto [x0, x1] = std::minmax_element(p.x.begin(), p.x.end());
    const auto [y0, y1] = std::minmax_element(p.y.begin(), p.y.end());
    const auto [z0, z1] = std::minmax_element(p.z.begin(), p.z.end());
    p.box = {*x0, *x1, *y0, *y1, *z0, *z1};
    p.diag = std::sqrt(std::pow(*x1 - *x0, 2) + std::pow(*y1 - *y0, 2) + std::pow(*z1 - *z0, 2));
    for (std::size_t i = 0; i < n; ++i) {
        p.max_speed = std::max(p.max_speed, std::sqrt(p.u[i] * p.u[i] + p.v[i] * p.v[i] + p.w[i] * p.w[i]));
    }
    p.grid = qg::make_resampling_grid(p.box, qg::streamline_grid_res(density), false);
    p.seeds = qg::seed_lattice(p.box, density, false);
    p.dt = qg::trace_time_step(p.diag, steps, p.max_speed);
    return p;
}

// The sums of u, v and w over the grid nodes.
Json grid_sums(const std::vector<double>& u, const std::vector<double>& v, const std::vector<double>& w) {
    const auto sum = [](const std::vector<double>& a) {
        double total = 0;
        for (const double x : a) total += x;
        return total;
    };
    return Json::array({sum(u), sum(v), sum(w)});
}

void print_side(double step_ms, const Json& sums, std::size_t seeds_traced, std::size_t points) {
    std::cout << Json{{"step_ms", step_ms}, {"grid_sums", sums}, {"seeds_traced", seeds_traced}, {"points", points}}.dump()
              << std::endl;
}

int run_vexo(const Problem& p, std::int64_t steps) {
    const auto start = std::chrono::steady_clock::now();
    const qg::GridVelocity field = qg::resample_field(p.x, p.y, p.z, p.u, p.v, p.w, p.grid);
    qg::TraceSetup setup;
    setup.field = &field;
    setup.seeds = p.seeds;
    setup.dt = p.dt;
    setup.n_steps = steps;
    setup.box = p.box;
    const qg::Trace fwd = qg::integrate(setup, 1.0);
    const qg::Trace bwd = qg::integrate(setup, -1.0);
    std::size_t points = 0;
    std::size_t seeds_traced = 0;
    for (std::size_t s = 0; s < p.seeds.size(); ++s) {
        const std::size_t line = qg::join_line(fwd, bwd, s).size();
        points += line;
        seeds_traced += line > 0 ? 1 : 0;
    }
    const auto traced = std::chrono::steady_clock::now();
    // The grid values, looked up at the nodes (outside the timed step).
    qg::Points nodes(p.grid.node_count());
    for (std::size_t r = 0; r < nodes.size(); ++r) nodes[r] = p.grid.node(r);
    std::vector<double> u, v, w;
    field.lookup(nodes, u, v, w);
    print_side(ms_between(start, traced), grid_sums(u, v, w), seeds_traced, points);
    return 0;
}

int run_vtk(const Problem& p, std::int64_t steps) {
    const auto start = std::chrono::steady_clock::now();
    auto sample_points = vtkSmartPointer<vtkPoints>::New();
    sample_points->SetDataTypeToDouble();
    sample_points->SetNumberOfPoints(static_cast<vtkIdType>(p.x.size()));
    auto sample_vectors = vtkSmartPointer<vtkDoubleArray>::New();
    sample_vectors->SetName("Vectors");
    sample_vectors->SetNumberOfComponents(3);
    sample_vectors->SetNumberOfTuples(static_cast<vtkIdType>(p.x.size()));
    for (std::size_t i = 0; i < p.x.size(); ++i) {
        sample_points->SetPoint(static_cast<vtkIdType>(i), p.x[i], p.y[i], p.z[i]);
        sample_vectors->SetTuple3(static_cast<vtkIdType>(i), p.u[i], p.v[i], p.w[i]);
    }
    auto samples = vtkSmartPointer<vtkPolyData>::New();
    samples->SetPoints(sample_points);
    samples->GetPointData()->AddArray(sample_vectors);

    const int n = static_cast<int>(p.grid.gx.size());
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(n, n, n);
    image->SetOrigin(p.box[0], p.box[2], p.box[4]);
    image->SetSpacing((p.box[1] - p.box[0]) / (n - 1), (p.box[3] - p.box[2]) / (n - 1),
                      (p.box[5] - p.box[4]) / (n - 1));
    auto kernel = vtkSmartPointer<vtkShepardKernel>::New();
    kernel->SetPowerParameter(1.0);
    kernel->SetKernelFootprintToNClosest();
    kernel->SetNumberOfPoints(4);
    auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
    auto interpolator = vtkSmartPointer<vtkPointInterpolator>::New();
    interpolator->SetInputData(image);
    interpolator->SetSourceData(samples);
    interpolator->SetKernel(kernel);
    interpolator->SetLocator(locator);
    interpolator->Update();
    auto grid = vtkSmartPointer<vtkImageData>::New();
    grid->ShallowCopy(interpolator->GetOutput());
    grid->GetPointData()->SetActiveVectors("Vectors");

    auto seed_points = vtkSmartPointer<vtkPoints>::New();
    for (const qg::Point3& s : p.seeds) seed_points->InsertNextPoint(s.data());
    auto seeds = vtkSmartPointer<vtkPolyData>::New();
    seeds->SetPoints(seed_points);
    const double step_length = p.dt * p.max_speed;
    auto tracer = vtkSmartPointer<vtkStreamTracer>::New();
    tracer->SetInputData(grid);
    tracer->SetSourceData(seeds);
    tracer->SetIntegratorTypeToRungeKutta4();
    tracer->SetIntegrationDirectionToBoth();
    tracer->SetIntegrationStepUnit(vtkStreamTracer::LENGTH_UNIT);
    tracer->SetInitialIntegrationStep(step_length);
    tracer->SetMaximumNumberOfSteps(steps);
    tracer->SetMaximumPropagation(step_length * static_cast<double>(steps));
    tracer->SetTerminalSpeed(1e-12);
    tracer->SetComputeVorticity(false);
    tracer->Update();
    const auto traced = std::chrono::steady_clock::now();

    vtkDataArray* vectors = grid->GetPointData()->GetArray("Vectors");
    std::vector<double> u(static_cast<std::size_t>(vectors->GetNumberOfTuples()));
    std::vector<double> v(u.size()), w(u.size());
    for (std::size_t r = 0; r < u.size(); ++r) {
        const double* t = vectors->GetTuple3(static_cast<vtkIdType>(r));
        u[r] = t[0];
        v[r] = t[1];
        w[r] = t[2];
    }
    // Each direction of a seed is a line of its own, named by its seed.
    std::set<double> seeds_traced;
    if (vtkDataArray* seed_ids = tracer->GetOutput()->GetCellData()->GetArray("SeedIds")) {
        for (vtkIdType c = 0; c < seed_ids->GetNumberOfTuples(); ++c) seeds_traced.insert(seed_ids->GetTuple1(c));
    }
    print_side(ms_between(start, traced), grid_sums(u, v, w), seeds_traced.size(),
               static_cast<std::size_t>(tracer->GetOutput()->GetNumberOfPoints()));
    return 0;
}

int run_once(const std::string& side, const fs::path& file, std::size_t n, std::int64_t density,
             std::int64_t steps) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    const auto problem = load(file, n, density, steps);
    if (!problem) return 1;
    return side == "vexo" ? run_vexo(*problem, steps) : run_vtk(*problem, steps);
}

std::optional<SideResult> printed_result(const Run& run) {
    const auto j = printed_json(run, "trace3d_bench");
    if (!j) return std::nullopt;
    return SideResult{Json{{"grid_sums", j->at("grid_sums")}, {"seeds_traced", j->at("seeds_traced")}},
                      j->at("step_ms").get<double>()};
}

bool bench(const fs::path& file, std::size_t n, std::int64_t density, std::int64_t steps, int pairs,
           const std::string& self) {
    const std::vector<std::string> args = {file.string(), std::to_string(n), std::to_string(density),
                                           std::to_string(steps)};
    std::vector<ProcessSide> sides;
    std::vector<std::size_t> points(2, 0);
    for (const char* name : {"vexo", "vtk"}) {
        std::vector<std::string> command = {self, "--once", name};
        command.insert(command.end(), args.begin(), args.end());
        const std::size_t k = sides.size();
        sides.push_back({name, command, [&points, k](const Run& run) {
                             if (const auto j = printed_json(run, "trace3d_bench"))
                                 points[k] = j->at("points").get<std::size_t>();
                             return printed_result(run);
                         }});
    }
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b, 1e-9); },
                            [](const Json& r) {
                                const Json& sums = r.at("grid_sums");
                                return fmt::format("{} seeds traced; grid sums u {:.6f}, v {:.6f}, w {:.6f}",
                                                   r.at("seeds_traced").get<std::size_t>(), sums[0].get<double>(),
                                                   sums[1].get<double>(), sums[2].get<double>());
                            }};
    const bool ok = compare_processes(
        fmt::format("{} scattered vectors, density {} ({} seeds, grid {}^3), {} RK4 steps each way\n"
                    "the vexo side is this program calling vexo's vector-field module directly (not vexo-render)",
                    n, density,
                    qg::seed_lattice({0, 1, 0, 1, 0, 1}, density, false).size(), qg::streamline_grid_res(density),
                    steps),
        sides, pairs, "trace3d_bench", check);
    if (ok) std::cout << fmt::format("traced points (not compared): vexo {}, vtk {}\n", points[0], points[1]);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("trace3d_bench")) return 1;
    std::size_t n = 50000;
    std::int64_t density = 10;
    std::int64_t steps = 150;
    int pairs = 5;
    fs::path cache = fs::temp_directory_path() / "vexo-bench";
    // The bench runs each side as this program with --once first.
    if (argc >= 7 && std::string(argv[1]) == "--once") {
        return run_once(argv[2], argv[3], std::stoul(argv[4]), std::stoll(argv[5]), std::stoll(argv[6]));
    }
    const std::vector<ValueOption> options = {
        {"--vectors", [&](const char* value) { n = std::stoul(value); }},
        {"--density", [&](const char* value) { density = std::stoll(value); }},
        {"--steps", [&](const char* value) { steps = std::stoll(value); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
    };
    if (!apply_value_options(
            argc, argv, 1, options,
            "trace3d_bench [--vectors N] [--density D] [--steps S] [--pairs P] [--cache DIR]")) {
        return 2;
    }
    const fs::path file = make_vectors(cache, n);
    const std::string self = fs::canonical("/proc/self/exe").string();
    return bench(file, n, density, steps, pairs, self) ? 0 : 1;
}
