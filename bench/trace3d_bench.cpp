// trace3d_bench: 3D streamline tracing of the vector-field module against
// VTK's vtkStreamTracer on the same grid and the same seeds.
//
//   trace3d_bench [--vectors N] [--density D] [--steps S] [--pairs P] [--cache DIR]
//
// The vectors (made once per size and kept under DIR as six little-endian
// float64 arrays x, y, z, u, v, w): positions uniform in [0, 2π)³, the ABC
// flow u = sin z + cos y, v = sin x + cos z, w = sin y + cos x.
//
// The sides, each a process of its own:
//   vexo : this program with --once vexo: resamples the N vectors onto the
//          regular grid of the streamline builder (max(3 D, 25) nodes per
//          axis, four nearest samples, inverse-distance weights; timed as
//          "resample"), then traces the seed lattice of density D downstream
//          and upstream with S RK4 steps each (timed as "trace");
//   vtk  : this program with --once vtk: makes the same grid (untimed) as a
//          vtkImageData and traces the same seeds both ways with
//          vtkStreamTracer (RK4, a fixed step of the length the module's
//          step covers at the top speed, at most S steps and S such steps
//          of length per direction) (timed as "trace").
// Each side prints its times and the number of traced points; the report
// gives the trace time per traced point of both sides (medians with min
// and max over P rounds after a warm-up, alternating order) and their
// ratio. Not a test.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <vtkDoubleArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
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

int run_vexo(const Problem& p, std::int64_t steps) {
    const auto start = std::chrono::steady_clock::now();
    const qg::GridVelocity field = qg::resample_field(p.x, p.y, p.z, p.u, p.v, p.w, p.grid);
    const auto resampled = std::chrono::steady_clock::now();
    qg::TraceSetup setup;
    setup.field = &field;
    setup.seeds = p.seeds;
    setup.dt = p.dt;
    setup.n_steps = steps;
    setup.box = p.box;
    const qg::Trace fwd = qg::integrate(setup, 1.0);
    const qg::Trace bwd = qg::integrate(setup, -1.0);
    const auto traced = std::chrono::steady_clock::now();
    std::size_t points = 0;
    for (std::size_t s = 0; s < p.seeds.size(); ++s) points += qg::join_line(fwd, bwd, s).size();
    std::cout << fmt::format(R"({{"trace_ms": {:.3f}, "resample_ms": {:.3f}, "points": {}, "seeds": {}}})",
                             ms_between(resampled, traced), ms_between(start, resampled), points,
                             p.seeds.size())
              << std::endl;
    return 0;
}

int run_vtk(const Problem& p, std::int64_t steps) {
    // The grid values exactly as the module averages them.
    qg::Points nodes(p.grid.node_count());
    for (std::size_t r = 0; r < nodes.size(); ++r) nodes[r] = p.grid.node(r);
    const qg::NearestFour near = qg::nearest_four(p.x, p.y, p.z, nodes);
    const auto weights = qg::idw_weights(near.dist);
    const std::vector<double> gu = qg::idw_average(p.u, near.idx, weights);
    const std::vector<double> gv = qg::idw_average(p.v, near.idx, weights);
    const std::vector<double> gw = qg::idw_average(p.w, near.idx, weights);
    const int n = static_cast<int>(p.grid.gx.size());
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(n, n, n);
    image->SetOrigin(p.box[0], p.box[2], p.box[4]);
    image->SetSpacing((p.box[1] - p.box[0]) / (n - 1), (p.box[3] - p.box[2]) / (n - 1),
                      (p.box[5] - p.box[4]) / (n - 1));
    auto vectors = vtkSmartPointer<vtkDoubleArray>::New();
    vectors->SetName("Vectors");
    vectors->SetNumberOfComponents(3);
    vectors->SetNumberOfTuples(static_cast<vtkIdType>(nodes.size()));
    // VTK orders image points with x fastest; the module's nodes z fastest.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                const std::size_t r = (static_cast<std::size_t>(i) * n + j) * n + k;
                const vtkIdType id = (static_cast<vtkIdType>(k) * n + j) * n + i;
                vectors->SetTuple3(id, gu[r], gv[r], gw[r]);
            }
        }
    }
    image->GetPointData()->SetVectors(vectors);
    auto seed_points = vtkSmartPointer<vtkPoints>::New();
    for (const qg::Point3& s : p.seeds) seed_points->InsertNextPoint(s.data());
    auto seeds = vtkSmartPointer<vtkPolyData>::New();
    seeds->SetPoints(seed_points);

    const double step_length = p.dt * p.max_speed;
    auto tracer = vtkSmartPointer<vtkStreamTracer>::New();
    tracer->SetInputData(image);
    tracer->SetSourceData(seeds);
    tracer->SetIntegratorTypeToRungeKutta4();
    tracer->SetIntegrationDirectionToBoth();
    tracer->SetIntegrationStepUnit(vtkStreamTracer::LENGTH_UNIT);
    tracer->SetInitialIntegrationStep(step_length);
    tracer->SetMaximumNumberOfSteps(steps);
    tracer->SetMaximumPropagation(step_length * static_cast<double>(steps));
    tracer->SetTerminalSpeed(1e-12);
    tracer->SetComputeVorticity(false);
    const auto start = std::chrono::steady_clock::now();
    tracer->Update();
    const auto traced = std::chrono::steady_clock::now();
    std::cout << fmt::format(R"({{"trace_ms": {:.3f}, "resample_ms": 0, "points": {}, "seeds": {}}})",
                             ms_between(start, traced), tracer->GetOutput()->GetNumberOfPoints(),
                             p.seeds.size())
              << std::endl;
    return 0;
}

int run_once(const std::string& side, const fs::path& file, std::size_t n, std::int64_t density,
             std::int64_t steps) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    const auto problem = load(file, n, density, steps);
    if (!problem) return 1;
    return side == "vexo" ? run_vexo(*problem, steps) : run_vtk(*problem, steps);
}

struct Side {
    std::string name;
    std::vector<double> trace, per_point, resample, peak;
    double points = 0;
};

bool bench(const fs::path& file, std::size_t n, std::int64_t density, std::int64_t steps, int pairs,
           const std::string& self) {
    const std::vector<std::string> args = {file.string(), std::to_string(n), std::to_string(density),
                                           std::to_string(steps)};
    std::vector<std::vector<std::string>> commands;
    std::vector<Side> sides;
    for (const char* name : {"vexo", "vtk"}) {
        std::vector<std::string> command = {self, "--once", name};
        command.insert(command.end(), args.begin(), args.end());
        commands.push_back(command);
        sides.push_back({name, {}, {}, {}, {}, 0});
    }
    const std::string load_before = load_average();
    const auto take = [&](std::size_t i, int round, const Run& run) {
        Json out;
        try {
            out = Json::parse(run.out);
        } catch (const std::exception& e) {
            std::cerr << "trace3d_bench: unexpected side output: " << e.what() << ": " << run.out << "\n";
            return false;
        }
        if (round == 0) return true;  // the warm-up
        Side& s = sides[i];
        const double trace = out.at("trace_ms").get<double>();
        s.points = out.at("points").get<double>();
        s.trace.push_back(trace);
        s.per_point.push_back(trace * 1000.0 / std::max(1.0, s.points));
        s.resample.push_back(out.at("resample_ms").get<double>());
        s.peak.push_back(run.peak_mb);
        return true;
    };
    if (!alternate_rounds(commands, pairs, "trace3d_bench", take)) return false;
    std::cout << fmt::format(
        "\n{} scattered vectors, density {} ({} seeds, grid {}³), {} RK4 steps each way, {} rounds after a "
        "warm-up, load average {} before, {} after\n",
        n, density, qg::seed_lattice({0, 1, 0, 1, 0, 1}, density, false).size(),
        qg::streamline_grid_res(density), steps, pairs, load_before, load_average());
    std::cout << fmt::format("{:<6} {:>26} {:>16} {:>26} {:>24} {:>22}\n", "side", "trace ms",
                             "traced points", "ns per traced point", "resample ms", "peak MB");
    for (const Side& s : sides) {
        std::vector<double> ns;
        for (const double us : s.per_point) ns.push_back(us * 1000.0);
        std::cout << fmt::format("{:<6} {:>26} {:>16.0f} {:>26} {:>24} {:>22}\n", s.name,
                                 show(spread(s.trace), 2), s.points, show(spread(ns), 1),
                                 show(spread(s.resample), 1), show(spread(s.peak)));
    }
    std::cout << fmt::format("vtkStreamTracer / vexo (median time per traced point): {:.2f}x\n",
                             spread(sides[1].per_point).median / spread(sides[0].per_point).median);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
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
