// contour_bench: contour lines and filled bands of N scattered points, by
// the contour module against matplotlib's tricontour / tricontourf on a
// Triangulation (Debian's python3-matplotlib).
//
//   contour_bench [--points N] [--levels L] [--pairs P] [--cache DIR]
//
// The points (made once per size and kept under DIR as three little-endian
// float64 arrays x, y, value): x and y uniform in [-3, 3), the value a sum
// of two Gaussian hills and a valley, so that every level has long lines.
//
// The sides, each a process of its own that reads the arrays first
// (untimed), then times its own step:
//   vexo       : this program with --once: one Delaunay triangulation of
//                the points, then contour_lines with L levels and
//                filled_contour_bands with L levels on it (the lines and
//                bands that _extract_contours_delaunay and
//                _build_filled_contour_series make, which each triangulate
//                the points themselves; a figure draws one of the two);
//   matplotlib : one Triangulation, tricontour at the same L levels and
//                tricontourf at the same L + 2 band edges (Agg back end).
// The vexo side also reports its triangulation time (qhull) on its own.
// Each side prints its step time, its triangulation time and how many
// lines and bands it made.
// After one warm-up round, P rounds (default 5) run both sides once, in
// alternating order; the report gives medians with min and max and the
// ratio of the medians. Not a test. Without matplotlib the vexo side runs
// alone and the report says so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
namespace iso = vexo::builder::construction::isoglyph;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes

const char* kMatplotlibScript = R"PY(
import json, sys, time
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
from matplotlib.tri import Triangulation
path, n, n_levels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
raw = np.fromfile(path, dtype="<f8")
x, y, v = raw[:n], raw[n:2 * n], raw[2 * n:3 * n]
fig, ax = plt.subplots()
start = time.perf_counter()
vmin, vmax = float(v.min()), float(v.max())
levels = np.linspace(vmin, vmax, n_levels + 2)[1:-1]
tri = Triangulation(x, y)
triangulated = time.perf_counter()
lines = ax.tricontour(tri, v, levels=levels)
edges = np.concatenate(([vmin - 1.0], levels, [vmax + 1.0]))
bands = ax.tricontourf(tri, v, levels=edges)
elapsed = time.perf_counter() - start
print(json.dumps({"step_ms": elapsed * 1000,
                  "triangulate_ms": round((triangulated - start) * 1000, 3), "lines": len(lines.allsegs),
                  "bands": len(bands.allsegs)}))
)PY";

fs::path make_points(const fs::path& cache, std::size_t n) {
    const auto make = [n] {
        std::vector<double> values(n * 3);
        vexo::Random rng(20240611);
        for (std::size_t i = 0; i < n; ++i) {
            const double x = rng.uniform() * 6 - 3;
            const double y = rng.uniform() * 6 - 3;
            values[i] = x;
            values[n + i] = y;
            values[2 * n + i] = 3 * std::exp(-((x - 1) * (x - 1) + (y - 0.5) * (y - 0.5))) +
                                2 * std::exp(-((x + 1.2) * (x + 1.2) + (y + 1) * (y + 1)) / 0.8) -
                                1.5 * std::exp(-((x + 0.5) * (x + 0.5) + (y - 1.8) * (y - 1.8)) / 0.6);
        }
        return values;
    };
    return cached_arrays(cache / fmt::format("v{}-contour-{}.f64", kDataVersion, n), n * 3, make);
}

int run_once(const fs::path& file, std::size_t n, int levels) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    std::vector<double> x, y, v;
    if (!read_arrays(file, n, {&x, &y, &v}, "contour_bench")) return 1;
    std::vector<std::string> palette;
    for (int k = 0; k < 32; ++k) palette.push_back(fmt::format("#{:02X}{:02X}80", k * 8, 255 - k * 8));

    const auto start = std::chrono::steady_clock::now();
    const iso::Triangulation tri = iso::delaunay(x, y);  // the generated points are all finite
    const auto triangulated = std::chrono::steady_clock::now();
    const auto lines = iso::contour_lines(tri, v, levels);
    const auto lines_done = std::chrono::steady_clock::now();
    const iso::FilledBands bands = iso::filled_contour_bands(tri, v, levels, palette);
    const auto end = std::chrono::steady_clock::now();
    const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::cout << fmt::format(
                     "{{\"step_ms\": {:.3f}, \"triangulate_ms\": {:.3f}, \"lines_ms\": {:.3f}, "
                     "\"bands_ms\": {:.3f}, \"lines\": {}, \"paths\": {}, \"bands\": {}}}",
                     ms(start, end), ms(start, triangulated), ms(triangulated, lines_done),
                     ms(lines_done, end), levels, lines ? lines->paths.size() : 0, bands.series.size())
              << std::endl;
    return 0;
}

struct Side {
    std::string name;
    std::vector<double> step, wall, peak;
    std::string detail;
};

std::optional<Json> parse(const std::string& out) {
    try {
        return Json::parse(out);
    } catch (const std::exception& e) {
        std::cerr << "contour_bench: unexpected side output: " << e.what() << ": " << out << "\n";
        return std::nullopt;
    }
}

bool have_matplotlib(const std::string& python) {
    return run_child({python, "-c", "import matplotlib"}, "contour_bench (matplotlib check)").has_value();
}

bool bench(const fs::path& file, std::size_t n, int levels, int pairs, const std::string& self) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::vector<std::string>> commands = {
        {self, "--once", file.string(), std::to_string(n), std::to_string(levels)}};
    std::vector<Side> sides(1);
    sides[0].name = "vexo";
    const bool with_matplotlib = have_matplotlib(python);
    if (with_matplotlib) {
        commands.push_back(
            {python, "-c", kMatplotlibScript, file.string(), std::to_string(n), std::to_string(levels)});
        sides.emplace_back();
        sides.back().name = "matplotlib";
    }
    const std::string load_before = load_average();
    const auto take = [&](std::size_t i, int round, const Run& run) {
        const auto out = parse(run.out);
        if (!out) return false;
        if (round == 0) return true;  // the warm-up
        Side& s = sides[i];
        s.step.push_back(out->at("step_ms").get<double>());
        s.wall.push_back(run.wall_ms);
        s.peak.push_back(run.peak_mb);
        Json detail = *out;
        detail.erase("step_ms");
        s.detail = detail.dump();
        return true;
    };
    if (!alternate_rounds(commands, pairs, "contour_bench", take)) return false;
    std::cout << fmt::format(
        "\n{} points, {} levels of lines and bands, {} rounds after a warm-up, "
        "load average {} before, {} after\n",
        n, levels, pairs, load_before, load_average());
    std::cout << fmt::format("{:<11} {:>24} {:>24} {:>20}  {}\n", "side", "own step ms", "process wall ms",
                             "peak MB", "made");
    for (const Side& s : sides) {
        std::cout << fmt::format("{:<11} {:>24} {:>24} {:>20}  {}\n", s.name, show(spread(s.step)),
                                 show(spread(s.wall)), show(spread(s.peak)), s.detail);
    }
    if (with_matplotlib) {
        std::cout << fmt::format("matplotlib / vexo (median own step): {:.2f}x\n",
                                 spread(sides[1].step).median / spread(sides[0].step).median);
    } else {
        std::cout << "matplotlib: not available (python3-matplotlib is not installed); vexo side only\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 100000;
    int levels = 10;
    int pairs = 5;
    fs::path cache = fs::temp_directory_path() / "vexo-bench";
    // Each option takes one value.
    const std::vector<std::pair<std::string, std::function<void(const char*)>>> options = {
        {"--points", [&](const char* value) { n = std::stoul(value); }},
        {"--levels", [&](const char* value) { levels = std::stoi(value); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once" && i + 3 < argc)
            return run_once(argv[i + 1], std::stoul(argv[i + 2]), std::stoi(argv[i + 3]));
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const auto& entry) { return entry.first == arg; });
        if (option == options.end() || i + 1 >= argc) {
            std::cerr << "usage: contour_bench [--points N] [--levels L] [--pairs P] [--cache DIR]\n";
            return 2;
        }
        option->second(argv[++i]);
    }
    const fs::path file = make_points(cache, n);
    const std::string self = fs::canonical("/proc/self/exe").string();
    return bench(file, n, levels, pairs, self) ? 0 : 1;
}
