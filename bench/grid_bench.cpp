// grid_bench: N points binned into a 200 x 200 grid (the mean of a value
// per cell) and smoothed with the NaN-aware Gaussian of the uniform-grid
// module, against the same steps with scipy.
//
//   grid_bench [--points N] [--pairs P] [--cache DIR]
//
// The points (made once per size and kept under DIR as three little-endian
// float64 arrays x, y, value, one after the other): x and y normal around
// the middle of [0, 100) so that the outer cells stay empty and the
// smoothing has holes to fill; the value uniform in [0, 1000).
//
// The step, timed by each side after reading the arrays (untimed):
//   vexo  : the 201 edges of each axis from the smallest to the largest
//           coordinate, binned_statistic_2d with the mean, then
//           gaussian_filter_with_nans (sigma 10 cells, radius 7: the
//           module's default intensity and range) over the cells that
//           hold a mean;
//   scipy : the same edges with numpy, scipy.stats.binned_statistic_2d
//           ("mean"), then the normalised filter made of two
//           scipy.ndimage.gaussian_filter runs (values with holes as 0,
//           weights 1/0; mode "reflect", truncate 0.7 for radius 7) and
//           their quotient where the weights are above 0 (Debian's
//           python3-scipy).
// Each side prints its step time, the cells with a value and the sum of
// the smoothed grid; the sides must agree on both.
//
// After one warm-up round, P rounds (default 5) run both sides once, in
// alternating order; each side is a process of its own. The report gives
// medians with min and max and the ratio of the medians. Not a test.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
namespace lg = vexo::builder::construction::latticeglyph;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes
constexpr std::size_t kCells = 200;
constexpr double kSigma = 10.0;
constexpr std::int64_t kRadius = 7;

const char* kScipyScript = R"PY(
import json, sys, time
import numpy as np
from scipy import ndimage, stats
path, n, cells, sigma, radius = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
raw = np.fromfile(path, dtype="<f8")
x, y, v = raw[:n], raw[n:2 * n], raw[2 * n:3 * n]
start = time.perf_counter()
xe = np.linspace(x.min(), x.max(), cells + 1)
ye = np.linspace(y.min(), y.max(), cells + 1)
grid = stats.binned_statistic_2d(x, y, v, statistic="mean", bins=[xe, ye]).statistic
holes = np.isnan(grid)
data = np.where(holes, 0.0, grid)
weights = np.where(holes, 0.0, 1.0)
truncate = radius / sigma
sd = ndimage.gaussian_filter(data, sigma, mode="reflect", truncate=truncate)
sw = ndimage.gaussian_filter(weights, sigma, mode="reflect", truncate=truncate)
out = np.full(grid.shape, np.nan)
np.divide(sd, sw, out=out, where=sw > 0)
elapsed = time.perf_counter() - start
print(json.dumps({"step_ms": elapsed * 1000, "filled": int(np.count_nonzero(~holes)),
                  "sum": float(np.nansum(out))}))
)PY";

fs::path make_points(const fs::path& cache, std::size_t n) {
    return cached_arrays(cache / fmt::format("v{}-grid-points-{}.f64", kDataVersion, n), n * 3, [n] {
        vexo::Random rng(20240611);
        // Box-Muller from two uniform draws.
        const auto normal = [&rng] {
            const double u = 1.0 - rng.uniform();
            const double w = rng.uniform();
            return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * w);
        };
        std::vector<double> values(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = 50.0 + 12.0 * normal();
            values[n + i] = 50.0 + 12.0 * normal();
            values[2 * n + i] = rng.uniform() * 1000;
        }
        return values;
    });
}

std::vector<double> edges_of(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::vector<double> edges(kCells + 1);
    for (std::size_t k = 0; k <= kCells; ++k) edges[k] = *lo + static_cast<double>(k) * (*hi - *lo) / kCells;
    edges.back() = *hi;
    return edges;
}

// The vexo side in this process (--once): prints the same JSON line.
int run_once(const fs::path& file, std::size_t n) {
    std::vector<double> x, y, v;
    if (!read_arrays(file, n, {&x, &y, &v}, "grid_bench")) return 1;
    const auto start = std::chrono::steady_clock::now();
    const lg::Grid grid = lg::binned_statistic_2d(x, y, v, edges_of(x), edges_of(y), lg::BinStatistic::Mean);
    std::vector<bool> mask(grid.cells.size());
    std::size_t filled = 0;
    for (std::size_t k = 0; k < mask.size(); ++k) {
        mask[k] = !std::isnan(grid.cells[k]);
        filled += mask[k];
    }
    const lg::Grid smooth = lg::gaussian_filter_with_nans(grid, mask, kSigma, kRadius);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double sum = 0;
    for (const double c : smooth.cells) {
        if (!std::isnan(c)) sum += c;
    }
    std::cout << Json({{"step_ms", ms}, {"filled", filled}, {"sum", sum}}).dump() << "\n";
    return 0;
}

std::optional<Json> side(const std::vector<std::string>& argv, std::string_view name) {
    const std::optional<Run> run = run_child(argv, "grid_bench");
    if (!run) return std::nullopt;
    try {
        Json result = Json::parse(run->out);
        result["peak_mb"] = run->peak_mb;  // the whole process, from wait4
        return result;
    } catch (const std::exception&) {
        std::cerr << "grid_bench: " << name << " printed no result: " << run->out << "\n";
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t points = 10'000'000;
    int pairs = 5;
    fs::path cache = fs::temp_directory_path() / "vexo-bench";
    std::optional<fs::path> once;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--points")
            points = std::stoul(next());
        else if (arg == "--pairs")
            pairs = std::stoi(next());
        else if (arg == "--cache")
            cache = next();
        else if (arg == "--once")
            once = next();
        else {
            std::cerr << "usage: grid_bench [--points N] [--pairs P] [--cache DIR]\n";
            return 2;
        }
    }
    if (once) return run_once(*once, points);

    const fs::path file = make_points(cache, points);
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::vector<std::string> vexo_argv = {self, "--once", file.string(), "--points",
                                                std::to_string(points)};
    const std::vector<std::string> scipy_argv = {python,
                                                 "-c",
                                                 kScipyScript,
                                                 file.string(),
                                                 std::to_string(points),
                                                 std::to_string(kCells),
                                                 fmt::format("{}", kSigma),
                                                 std::to_string(kRadius)};
    std::cout << fmt::format("grid_bench: {} points, {} x {} cells, sigma {}, radius {}; load {}\n", points,
                             kCells, kCells, kSigma, kRadius, load_average());
    std::vector<double> vexo_ms;
    std::vector<double> scipy_ms;
    std::vector<double> vexo_mb;
    std::vector<double> scipy_mb;
    for (int round = 0; round <= pairs; ++round) {
        std::optional<Json> a;
        std::optional<Json> b;
        if (round % 2 == 0) {
            a = side(vexo_argv, "vexo");
            b = side(scipy_argv, "scipy");
        } else {
            b = side(scipy_argv, "scipy");
            a = side(vexo_argv, "vexo");
        }
        if (!a || !b) return 1;
        if ((*a)["filled"] != (*b)["filled"] ||
            std::fabs((*a)["sum"].get<double>() - (*b)["sum"].get<double>()) >
                1e-6 * std::fabs((*b)["sum"].get<double>())) {
            std::cerr << "grid_bench: the sides disagree: vexo " << a->dump() << ", scipy " << b->dump()
                      << "\n";
            return 1;
        }
        if (round == 0) continue;  // warm-up
        vexo_ms.push_back((*a)["step_ms"]);
        scipy_ms.push_back((*b)["step_ms"]);
        vexo_mb.push_back((*a)["peak_mb"]);
        scipy_mb.push_back((*b)["peak_mb"]);
        std::cout << fmt::format("round {}: vexo {:.1f} ms, scipy {:.1f} ms, ratio {:.2f}\n", round,
                                 vexo_ms.back(), scipy_ms.back(), scipy_ms.back() / vexo_ms.back());
    }
    const Spread v = spread(vexo_ms);
    const Spread s = spread(scipy_ms);
    std::cout << fmt::format("vexo  step ms: {}\nscipy step ms: {}\nscipy / vexo (medians): {:.2f}\n",
                             show(v, 1), show(s, 1), s.median / v.median);
    std::cout << fmt::format("peak MB (whole process): vexo {}, scipy {}\n", show(spread(vexo_mb)),
                             show(spread(scipy_mb)));
    return 0;
}
