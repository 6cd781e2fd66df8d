// streamline_bench: 2D streamlines over a 200 x 200 vector field, by the
// vector-field module against VTK's vtkStreamTracer and matplotlib's
// streamplot (Debian's python3-matplotlib).
//
//   streamline_bench [--side N] [--seeds S] [--density D] [--pairs P] [--cache DIR]
//
// The field (made once per size and kept under DIR as four little-endian
// float64 arrays x, y, u, v on an N x N grid over [0, 10]^2): a cellular
// flow with a drift, u = -sin(pi x / 5) cos(pi y / 5) + 0.3,
// v = cos(pi x / 5) sin(pi y / 5), so that lines run long and curve.
//
// Two jobs, each side a process of its own that reads the arrays first
// (untimed), then times its own steps:
//   trace : S x S seeds over the middle 90% of the box, each traced both ways
//           for at most 500 steps of 10 / 300 (the module's default step):
//           vexo  = integrate_streamline_2d (unit-direction RK4 on the
//                   Delaunay-linear field; the interpolators are built first
//                   and timed apart);
//           vtk   = vtkStreamTracer on the same grid as vtkImageData, same
//                   seeds, RK4, step 10 / 300 in length units, 500 steps,
//                   both directions, terminal speed 1e-12.
//   cover : evenly spaced streamlines over the whole field:
//           vexo       = compute_field_streamlines with density D (an
//                        occupancy grid of 2D x 2D cells);
//           matplotlib = streamplot with density D / 15 (its grid of
//                        30 x density cells per axis, the same cell count).
// Each side prints its step times and how many points it traced. After one
// warm-up round, P rounds (default 5) run all sides, in alternating order;
// the report gives medians with min and max, the time per traced point and
// the ratios. Not a test. A side whose peer is missing is reported so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vtkDoubleArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStreamTracer.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/streamlines.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"

namespace {

namespace fs = std::filesystem;
namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes
constexpr double kBox = 10.0;
constexpr std::int64_t kSteps = 500;

const char* kMatplotlibScript = R"PY(
import json, sys, time
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
path, side, density = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
n = side * side
raw = np.fromfile(path, dtype="<f8")
x, y, u, v = (raw[k * n:(k + 1) * n].reshape(side, side) for k in range(4))
fig, ax = plt.subplots()
start = time.perf_counter()
cpu = time.process_time()
res = ax.streamplot(x[0, :], y[:, 0], u, v, density=density)
elapsed = time.perf_counter() - start
cpu = time.process_time() - cpu
segments = res.lines.get_segments()
print(json.dumps({"cover_ms": elapsed * 1000, "cover_cpu_ms": cpu * 1000, "cover_points": len(segments)}))
)PY";

// Row-major over (iy, ix): the layout of VTK's image data and of a
// meshgrid's arrays alike.
fs::path make_field(const fs::path& cache, std::size_t side) {
    const auto make = [side] {
        const std::size_t n = side * side;
        std::vector<double> values(4 * n);
        for (std::size_t iy = 0; iy < side; ++iy)
            for (std::size_t ix = 0; ix < side; ++ix) {
                const std::size_t k = iy * side + ix;
                const double x = kBox * static_cast<double>(ix) / static_cast<double>(side - 1);
                const double y = kBox * static_cast<double>(iy) / static_cast<double>(side - 1);
                values[k] = x;
                values[n + k] = y;
                values[2 * n + k] = -std::sin(M_PI * x / 5) * std::cos(M_PI * y / 5) + 0.3;
                values[3 * n + k] = std::cos(M_PI * x / 5) * std::sin(M_PI * y / 5);
            }
        return values;
    };
    return cached_arrays(cache / fmt::format("v{}-streamline-{}.f64", kDataVersion, side), 4 * side * side,
                         make);
}

std::vector<std::array<double, 2>> seed_grid(std::size_t seeds) {
    std::vector<std::array<double, 2>> out;
    for (std::size_t i = 0; i < seeds; ++i)
        for (std::size_t j = 0; j < seeds; ++j)
            out.push_back({0.5 + 9.0 * static_cast<double>(i) / static_cast<double>(seeds - 1),
                           0.5 + 9.0 * static_cast<double>(j) / static_cast<double>(seeds - 1)});
    return out;
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double cpu_ms_between(std::clock_t a, std::clock_t b) {
    return 1000.0 * static_cast<double>(b - a) / CLOCKS_PER_SEC;
}

int run_vexo(const fs::path& file, std::size_t side, std::size_t seeds, std::int64_t density) {
    const std::size_t n = side * side;
    std::vector<double> x, y, u, v;
    if (!read_arrays(file, n, {&x, &y, &u, &v}, "streamline_bench")) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    const auto field = qg::build_2d_interpolators(x, y, u, v);
    const auto t1 = std::chrono::steady_clock::now();
    const std::clock_t c1 = std::clock();
    std::size_t traced = 0;
    qg::StreamlineOptions options;
    options.n_steps = kSteps;
    for (const auto& s : seed_grid(seeds)) {
        const auto line =
            qg::integrate_streamline_2d(field.interp_u, field.interp_v, field.nearest_u, field.nearest_v,
                                        s[0], s[1], {0, kBox}, {0, kBox}, options);
        if (line) traced += line->xs.size();
    }
    const auto t2 = std::chrono::steady_clock::now();
    const std::clock_t c2 = std::clock();
    const auto lines = qg::compute_field_streamlines(field.interp_u, field.interp_v, field.nearest_u,
                                                     field.nearest_v, {0, kBox}, {0, kBox}, density);
    const auto t3 = std::chrono::steady_clock::now();
    const std::clock_t c3 = std::clock();
    // Traced points of the cover, from the returned lengths: a line of m <= 20
    // points is returned whole; a longer trace of t points comes back with
    // ceil(t / 3) + 1, so t is 3m - 5 within one point.
    std::size_t cover_points = 0;
    for (const auto& line : lines) {
        const std::size_t m = line.xs.size();
        cover_points += m <= 20 ? m : 3 * m - 5;
    }
    std::cout
        << fmt::format(
               "{{\"build_ms\": {:.3f}, \"trace_ms\": {:.3f}, \"trace_cpu_ms\": {:.3f}, \"trace_points\": "
               "{}, "
               "\"cover_ms\": {:.3f}, \"cover_cpu_ms\": {:.3f}, \"cover_points\": {}, \"cover_lines\": {}}}",
               ms_between(t0, t1), ms_between(t1, t2), cpu_ms_between(c1, c2), traced, ms_between(t2, t3),
               cpu_ms_between(c2, c3), cover_points, lines.size())
        << std::endl;
    return 0;
}

int run_vtk(const fs::path& file, std::size_t side, std::size_t seeds) {
    const std::size_t n = side * side;
    std::vector<double> x, y, u, v;
    if (!read_arrays(file, n, {&x, &y, &u, &v}, "streamline_bench")) return 1;
    vtkNew<vtkImageData> image;
    image->SetDimensions(static_cast<int>(side), static_cast<int>(side), 1);
    image->SetOrigin(0, 0, 0);
    const double spacing = kBox / static_cast<double>(side - 1);
    image->SetSpacing(spacing, spacing, 1.0);
    vtkNew<vtkDoubleArray> vectors;
    vectors->SetName("velocity");
    vectors->SetNumberOfComponents(3);
    vectors->SetNumberOfTuples(static_cast<vtkIdType>(n));
    for (std::size_t k = 0; k < n; ++k) vectors->SetTuple3(static_cast<vtkIdType>(k), u[k], v[k], 0.0);
    image->GetPointData()->SetVectors(vectors);
    vtkNew<vtkPoints> seed_points;
    for (const auto& s : seed_grid(seeds)) seed_points->InsertNextPoint(s[0], s[1], 0.0);
    vtkNew<vtkPolyData> seed_data;
    seed_data->SetPoints(seed_points);

    vtkNew<vtkStreamTracer> tracer;
    tracer->SetInputData(image);
    tracer->SetSourceData(seed_data);
    tracer->SetIntegratorTypeToRungeKutta4();
    tracer->SetIntegrationStepUnit(vtkStreamTracer::LENGTH_UNIT);
    tracer->SetInitialIntegrationStep(kBox / 300.0);
    tracer->SetMaximumNumberOfSteps(kSteps);
    tracer->SetMaximumPropagation(1e9);
    tracer->SetTerminalSpeed(1e-12);
    tracer->SetIntegrationDirectionToBoth();
    tracer->SetComputeVorticity(false);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    tracer->Update();
    const auto t1 = std::chrono::steady_clock::now();
    const std::clock_t c1 = std::clock();
    vtkPolyData* out = tracer->GetOutput();
    std::cout
        << fmt::format(
               "{{\"trace_ms\": {:.3f}, \"trace_cpu_ms\": {:.3f}, \"trace_points\": {}, \"lines\": {}}}",
               ms_between(t0, t1), cpu_ms_between(c0, c1), out->GetNumberOfPoints(), out->GetNumberOfLines())
        << std::endl;
    return 0;
}

struct Side {
    std::string name;
    std::vector<Json> runs{};
    std::vector<double> peak{};

    [[nodiscard]] Spread of(const char* key) const {
        std::vector<double> values;
        for (const Json& r : runs)
            if (r.contains(key)) values.push_back(r.at(key).get<double>());
        return spread(values);
    }
    [[nodiscard]] double last(const char* key) const {
        return runs.empty() || !runs.back().contains(key) ? NAN : runs.back().at(key).get<double>();
    }
};

std::optional<Json> parse(const std::string& out) {
    try {
        return Json::parse(out);
    } catch (const std::exception& e) {
        std::cerr << "streamline_bench: unexpected side output: " << e.what() << ": " << out << "\n";
        return std::nullopt;
    }
}

bool have_matplotlib(const std::string& python) {
    return run_child({python, "-c", "import matplotlib"}, "streamline_bench (matplotlib check)").has_value();
}

bool bench(const fs::path& file, std::size_t side, std::size_t seeds, std::int64_t density, int pairs,
           const std::string& self) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string args_side = std::to_string(side);
    std::vector<std::vector<std::string>> commands = {
        {self, "--once", "vexo", file.string(), args_side, std::to_string(seeds), std::to_string(density)},
        {self, "--once", "vtk", file.string(), args_side, std::to_string(seeds), std::to_string(density)}};
    std::vector<Side> sides = {{"vexo"}, {"vtk"}};
    const bool with_matplotlib = have_matplotlib(python);
    const double mpl_density = static_cast<double>(density) / 15.0;
    if (with_matplotlib) {
        commands.push_back(
            {python, "-c", kMatplotlibScript, file.string(), args_side, fmt::format("{}", mpl_density)});
        sides.push_back({"matplotlib"});
    }
    const std::string load_before = load_average();
    const auto take = [&](std::size_t i, int round, const Run& run) {
        const auto out = parse(run.out);
        if (!out) return false;
        if (round == 0) return true;  // the warm-up
        sides[i].runs.push_back(*out);
        sides[i].peak.push_back(run.peak_mb);
        return true;
    };
    if (!alternate_rounds(commands, pairs, "streamline_bench", take)) return false;
    std::cout << fmt::format(
        "\n{0} x {0} field over [0, 10]^2, {1} x {1} seeds traced both ways (500 steps of 10/300), "
        "cover density {2} (matplotlib density {3:.3g}); {4} rounds after a warm-up, load average {5} "
        "before, {6} "
        "after\n",
        side, seeds, density, mpl_density, pairs, load_before, load_average());
    std::cout << fmt::format("{:<11} {:>6} {:>26} {:>26} {:>12} {:>12}  {}\n", "side", "job", "own step ms",
                             "own step CPU ms", "points", "ns/point", "peak MB");
    const auto row = [&](const Side& s, const char* job, const char* ms, const char* cpu,
                         const char* points) {
        const Spread t = s.of(ms);
        const double count = s.last(points);
        std::cout << fmt::format("{:<11} {:>6} {:>26} {:>26} {:>12.0f} {:>12.1f}  {}\n", s.name, job,
                                 show(t, 1), show(s.of(cpu), 1), count, t.median * 1e6 / count,
                                 show(spread(s.peak), 1));
        return t.median / count;
    };
    const double vexo_trace = row(sides[0], "trace", "trace_ms", "trace_cpu_ms", "trace_points");
    const double vtk_trace = row(sides[1], "trace", "trace_ms", "trace_cpu_ms", "trace_points");
    const double vexo_cover = row(sides[0], "cover", "cover_ms", "cover_cpu_ms", "cover_points");
    std::cout << fmt::format(
        "vexo interpolators built in {} ms (not in the step times); cover made {} lines\n",
        show(sides[0].of("build_ms"), 1), sides[0].last("cover_lines"));
    std::cout << fmt::format("vtkStreamTracer / vexo per traced point (median own step): {:.2f}x\n",
                             vtk_trace / vexo_trace);
    if (with_matplotlib) {
        const double mpl_cover = row(sides[2], "cover", "cover_ms", "cover_cpu_ms", "cover_points");
        std::cout << fmt::format("matplotlib streamplot / vexo per traced point (median own step): {:.2f}x\n",
                                 mpl_cover / vexo_cover);
        std::cout << fmt::format("matplotlib streamplot / vexo whole cover (median own step): {:.2f}x\n",
                                 sides[2].of("cover_ms").median / sides[0].of("cover_ms").median);
    } else {
        std::cout << "matplotlib: not available (python3-matplotlib is not installed); no cover peer\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t side = 200;
    std::size_t seeds = 30;
    std::int64_t density = 30;
    int pairs = 5;
    fs::path cache = fs::temp_directory_path() / "vexo-bench";
    // The bench runs each side as this program with --once first.
    if (argc >= 7 && std::string(argv[1]) == "--once") {
        vexo::logging::set_last_resort(nullptr);  // the report is the output
        const std::string which = argv[2];
        const fs::path file = argv[3];
        const std::size_t n_side = std::stoul(argv[4]);
        const std::size_t n_seeds = std::stoul(argv[5]);
        if (which == "vtk") return run_vtk(file, n_side, n_seeds);
        return run_vexo(file, n_side, n_seeds, std::stoll(argv[6]));
    }
    const std::vector<ValueOption> options = {
        {"--side", [&](const char* value) { side = std::max<std::size_t>(3, std::stoul(value)); }},
        {"--seeds", [&](const char* value) { seeds = std::max<std::size_t>(2, std::stoul(value)); }},
        {"--density", [&](const char* value) { density = std::max<std::int64_t>(1, std::stoll(value)); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
    };
    if (!apply_value_options(
            argc, argv, 1, options,
            "streamline_bench [--side N] [--seeds S] [--density D] [--pairs P] [--cache DIR]")) {
        return 2;
    }
    const fs::path file = make_field(cache, side);
    const std::string self = fs::canonical("/proc/self/exe").string();
    return bench(file, side, seeds, density, pairs, self) ? 0 : 1;
}
