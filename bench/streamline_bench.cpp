// streamline_bench: 2D streamlines over a 200 x 200 vector field as a user
// waits for them: every side a whole process timed from start to exit
// (wall time, CPU time of user and system, peak resident memory), the
// vector-field module against VTK's vtkStreamTracer from Python (Debian's
// python3-vtk9) and matplotlib's streamplot (python3-matplotlib).
//
//   streamline_bench [--side N] [--seeds S] [--density D] [--pairs P] [--cache DIR]
//
// The field (made once per size and kept under DIR as four little-endian
// float64 arrays x, y, u, v on an N x N grid over [0, 10]^2): a cellular
// flow with a drift, u = -sin(pi x / 5) cos(pi y / 5) + 0.3,
// v = cos(pi x / 5) sin(pi y / 5), so that lines run long and curve.
//
// Two jobs, each side a process that reads the arrays and does the whole
// job; each also reports its own steps:
//   trace : S x S seeds over the middle 90% of the box, each traced both ways
//           for at most 500 steps of 10 / 300 (the module's default step):
//           vexo  = this program: the interpolators of the samples (Delaunay
//                   triangulation, nearest-sample index), then
//                   integrate_streamline_2d for every seed (unit-direction
//                   RK4 on the Delaunay-linear field);
//           vtk   = a Python script: the arrays as vtkImageData (numpy
//                   support, no copy loop), the same seeds, vtkStreamTracer
//                   with RK4, step 10 / 300 in length units, 500 steps,
//                   both directions, terminal speed 1e-12.
//   cover : evenly spaced streamlines over the whole field:
//           vexo       = this program: the interpolators, then
//                        compute_field_streamlines with density D (an
//                        occupancy grid of 2D x 2D cells);
//           matplotlib = a Python script: streamplot with density D / 15 (its
//                        grid of 30 x density cells per axis, the same cell
//                        count).
// Result check: the traced lines of the trace job, their number and their
// total length, on both sides; the two integrate different interpolations
// of one field (linear over triangles, bilinear over cells), so their
// lengths agree closely but not exactly, and the bench flags a difference
// over 5 %. The cover job prints both sides' line counts. After one warm-up
// round, P rounds (default 5) run all sides, in alternating order; the
// report gives medians with min and max, and the ratios of the whole
// processes pair by pair. Not a test. A side whose peer is missing is
// reported so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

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
start = time.perf_counter()
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
path, side, density = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
n = side * side
raw = np.fromfile(path, dtype="<f8")
x, y, u, v = (raw[k * n:(k + 1) * n].reshape(side, side) for k in range(4))
fig, ax = plt.subplots()
ready = time.perf_counter()
res = ax.streamplot(x[0, :], y[:, 0], u, v, density=density)
done = time.perf_counter()
segments = res.lines.get_segments()
print(json.dumps({"setup_ms": (ready - start) * 1000, "step_ms": (done - ready) * 1000,
                  "lines": len(segments), "points": sum(len(s) for s in segments)}))
)PY";

// The expert's VTK: the modules the job needs (not the whole "vtk"
// package), the field handed over from numpy without a copy loop.
const char* kVtkScript = R"PY(
import json, sys, time
start = time.perf_counter()
import numpy as np
from vtkmodules.vtkCommonCore import vtkPoints
from vtkmodules.vtkCommonDataModel import vtkImageData, vtkPolyData
from vtkmodules.vtkFiltersFlowPaths import vtkStreamTracer
from vtkmodules.util.numpy_support import numpy_to_vtk, vtk_to_numpy
path, side, seeds, box, steps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
n = side * side
raw = np.fromfile(path, dtype="<f8")
imported = time.perf_counter()
image = vtkImageData()
image.SetDimensions(side, side, 1)
image.SetOrigin(0, 0, 0)
spacing = box / (side - 1)
image.SetSpacing(spacing, spacing, 1.0)
velocity = np.zeros((n, 3))
velocity[:, 0] = raw[2 * n:3 * n]
velocity[:, 1] = raw[3 * n:4 * n]
vectors = numpy_to_vtk(velocity, deep=False)
vectors.SetName("velocity")
image.GetPointData().SetVectors(vectors)
s = 0.5 + 9.0 * np.arange(seeds) / (seeds - 1)
sx, sy = np.meshgrid(s, s, indexing="ij")
seed_xyz = np.column_stack((sx.ravel(), sy.ravel(), np.zeros(seeds * seeds)))
seed_points = vtkPoints()
seed_points.SetData(numpy_to_vtk(seed_xyz, deep=True))
seed_data = vtkPolyData()
seed_data.SetPoints(seed_points)
tracer = vtkStreamTracer()
tracer.SetInputData(image)
tracer.SetSourceData(seed_data)
tracer.SetIntegratorTypeToRungeKutta4()
tracer.SetIntegrationStepUnit(vtkStreamTracer.LENGTH_UNIT)
tracer.SetInitialIntegrationStep(box / 300.0)
tracer.SetMaximumNumberOfSteps(steps)
tracer.SetMaximumPropagation(1e9)
tracer.SetTerminalSpeed(1e-12)
tracer.SetIntegrationDirectionToBoth()
tracer.SetComputeVorticity(False)
ready = time.perf_counter()
tracer.Update()
done = time.perf_counter()
out = tracer.GetOutput()
points = vtk_to_numpy(out.GetPoints().GetData()) if out.GetNumberOfPoints() else np.zeros((0, 3))
lines = out.GetLines()
offsets = vtk_to_numpy(lines.GetOffsetsArray())
connectivity = vtk_to_numpy(lines.GetConnectivityArray())
steps_xy = np.diff(points[connectivity][:, :2], axis=0)
inside = np.ones(len(steps_xy), dtype=bool)
inside[offsets[1:-1] - 1] = False  # no step from one line's end to the next line's start
length = float(np.hypot(steps_xy[inside, 0], steps_xy[inside, 1]).sum()) if len(steps_xy) else 0.0
print(json.dumps({"setup_ms": (ready - imported) * 1000, "import_ms": (imported - start) * 1000,
                  "step_ms": (done - ready) * 1000, "points": int(out.GetNumberOfPoints()),
                  "lines": int(out.GetNumberOfLines()), "length": length}))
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

double line_length(const qg::Streamline2D& line) {
    double length = 0.0;
    for (std::size_t k = 1; k < std::min(line.xs.size(), line.ys.size()); ++k)
        length += std::hypot(line.xs[k] - line.xs[k - 1], line.ys[k] - line.ys[k - 1]);
    return length;
}

// One vexo job in this process, from reading the arrays to the last line:
// "trace" or "cover".
int run_vexo(const std::string& job, const fs::path& file, std::size_t side, std::size_t seeds,
             std::int64_t density) {
    const std::size_t n = side * side;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<double> x, y, u, v;
    if (!read_arrays(file, n, {&x, &y, &u, &v}, "streamline_bench")) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    const auto field = qg::build_2d_interpolators(x, y, u, v);
    const auto t2 = std::chrono::steady_clock::now();
    std::size_t points = 0;
    std::size_t count = 0;
    double length = 0.0;
    if (job == "trace") {
        qg::StreamlineOptions options;
        options.n_steps = kSteps;
        for (const auto& s : seed_grid(seeds)) {
            const auto line =
                qg::integrate_streamline_2d(field.interp_u, field.interp_v, field.nearest_u, field.nearest_v,
                                            s[0], s[1], {0, kBox}, {0, kBox}, options);
            if (!line) continue;
            ++count;
            points += line->xs.size();
            length += line_length(*line);
        }
    } else {
        const auto lines = qg::compute_field_streamlines(field.interp_u, field.interp_v, field.nearest_u,
                                                         field.nearest_v, {0, kBox}, {0, kBox}, density);
        count = lines.size();
        for (const auto& line : lines) points += line.xs.size();
    }
    const auto t3 = std::chrono::steady_clock::now();
    std::cout << fmt::format(
                     "{{\"read_ms\": {:.3f}, \"build_ms\": {:.3f}, \"step_ms\": {:.3f}, \"points\": {}, "
                     "\"lines\": {}, \"length\": {:.6f}}}",
                     ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3), points, count, length)
              << std::endl;
    return 0;
}

struct Side {
    std::string name;
    std::string job;
    std::vector<Json> runs{};
    std::vector<double> wall{}, cpu{}, peak{};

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

bool have(const std::string& python, const char* module) {
    return run_child({python, "-c", std::string("import ") + module}, "streamline_bench (peer check)")
        .has_value();
}

// Peer / vexo whole-process wall time, pair by pair.
std::string pair_ratios(const Side& vexo, const Side& peer) {
    return wall_and_cpu_ratios(peer.wall, vexo.wall, peer.cpu, vexo.cpu);
}

bool bench(const fs::path& file, std::size_t side, std::size_t seeds, std::int64_t density, int pairs,
           const std::string& self) {
    const std::string python = python_program();
    const std::string args_side = std::to_string(side);
    std::vector<std::vector<std::string>> commands = {
        {self, "--once", "trace", file.string(), args_side, std::to_string(seeds), std::to_string(density)},
        {self, "--once", "cover", file.string(), args_side, std::to_string(seeds), std::to_string(density)}};
    std::vector<Side> sides = {{"vexo", "trace"}, {"vexo", "cover"}};
    const bool with_vtk = have(python, "vtkmodules.vtkFiltersFlowPaths");
    if (with_vtk) {
        commands.push_back({python, "-c", kVtkScript, file.string(), args_side, std::to_string(seeds),
                            fmt::format("{}", kBox), std::to_string(kSteps)});
        sides.push_back({"vtk", "trace"});
    }
    const bool with_matplotlib = have(python, "matplotlib");
    const double mpl_density = static_cast<double>(density) / 15.0;
    if (with_matplotlib) {
        commands.push_back(
            {python, "-c", kMatplotlibScript, file.string(), args_side, fmt::format("{}", mpl_density)});
        sides.push_back({"matplotlib", "cover"});
    }
    const std::string load_before = load_average();
    const auto take = [&](std::size_t i, int round, const Run& run) {
        const auto out = parse(run.out);
        if (!out) return false;
        if (round == 0) return true;  // the warm-up
        sides[i].runs.push_back(*out);
        sides[i].wall.push_back(run.wall_ms);
        sides[i].cpu.push_back(run.cpu_ms);
        sides[i].peak.push_back(run.peak_mb);
        return true;
    };
    if (!alternate_rounds(commands, pairs, "streamline_bench", take)) return false;
    std::cout << fmt::format(
        "\n{0} x {0} field over [0, 10]^2; trace: {1} x {1} seeds both ways (500 steps of 10/300); "
        "cover: density {2} (matplotlib density {3:.3g}); {4} rounds after a warm-up on {7} cores, load "
        "average {5} before, {6} after\n"
        "the vexo sides are this program calling vexo's streamline module directly (not vexo-render)\n",
        side, seeds, density, mpl_density, pairs, load_before, load_average(), core_count());
    std::cout << fmt::format("{:<11} {:>6} {:>20} {:>20} {:>18} {:>16} {:>18} {:>7} {:>8}\n", "side", "job",
                             "whole wall ms", "whole CPU ms", "CPU / wall", "peak MB", "own step ms", "lines",
                             "points");
    for (const Side& s : sides) {
        std::cout << fmt::format("{:<11} {:>6} {:>20} {:>20} {:>18} {:>16} {:>18} {:>7.0f} {:>8.0f}\n", s.name,
                                 s.job, show(spread(s.wall)), show(spread(s.cpu)), show(cores_busy(s.cpu, s.wall), 2),
                                 show(spread(s.peak)),
                                 show(s.of("step_ms"), 1), s.last("lines"), s.last("points"));
    }
    std::cout << fmt::format(
        "vexo steps inside its whole process (median ms): trace: read {:.1f}, interpolators {:.1f}, "
        "tracing {:.1f}; cover: read {:.1f}, interpolators {:.1f}, covering {:.1f}\n",
        sides[0].of("read_ms").median, sides[0].of("build_ms").median, sides[0].of("step_ms").median,
        sides[1].of("read_ms").median, sides[1].of("build_ms").median, sides[1].of("step_ms").median);
    bool agree = true;
    std::size_t next = 2;
    if (with_vtk) {
        const Side& vtk = sides[next++];
        std::cout << fmt::format("vtk steps (median ms): imports {:.1f}, set-up {:.1f}, tracing {:.1f}\n",
                                 vtk.of("import_ms").median, vtk.of("setup_ms").median,
                                 vtk.of("step_ms").median);
        std::cout << fmt::format("vtkStreamTracer / vexo trace, whole process pair by pair: {}\n",
                                 pair_ratios(sides[0], vtk));
        const double a = sides[0].last("length");
        const double b = vtk.last("length");
        agree = std::abs(a - b) <= 0.05 * b;
        std::cout << fmt::format(
            "result check (trace): vexo {:.0f} lines of total length {:.2f}, vtk {:.0f} lines (one per seed "
            "and direction) of total length {:.2f}: {}\n",
            sides[0].last("lines"), a, vtk.last("lines"), b,
            agree ? "lengths agree within 5 %" : "lengths DIFFER by more than 5 %");
    } else {
        std::cout << "vtk: not available (python3-vtk9 is not installed); no trace peer\n";
    }
    if (with_matplotlib) {
        const Side& mpl = sides[next++];
        std::cout << fmt::format("matplotlib streamplot / vexo cover, whole process pair by pair: {}\n",
                                 pair_ratios(sides[1], mpl));
        std::cout << fmt::format("cover: vexo {:.0f} lines, matplotlib {:.0f} line pieces (different "
                                 "placement rules and pieces: no per-point figure)\n",
                                 sides[1].last("lines"), mpl.last("lines"));
    } else {
        std::cout << "matplotlib: not available (python3-matplotlib is not installed); no cover peer\n";
    }
    return agree;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("streamline_bench")) return 1;
    std::size_t side = 200;
    std::size_t seeds = 30;
    std::int64_t density = 30;
    int pairs = 5;
    fs::path cache = fs::temp_directory_path() / "vexo-bench";
    // The bench runs each vexo side as this program with --once first.
    if (argc >= 7 && std::string(argv[1]) == "--once") {
        vexo::logging::set_last_resort(nullptr);  // the report is the output
        return run_vexo(argv[2], argv[3], std::stoul(argv[4]), std::stoul(argv[5]), std::stoll(argv[6]));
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
