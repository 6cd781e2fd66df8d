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
//   numpy+scipy : the cell of each point by arithmetic on the range
//           (index = (x - lo) * cells / (hi - lo), the last edge in the
//           last cell), sums and counts per cell by numpy.bincount and
//           their quotient, then the normalised filter made of two
//           scipy.ndimage.gaussian_filter runs (values with holes as 0,
//           weights 1/0; mode "reflect", truncate 0.7 for radius 7) and
//           their quotient where the weights are above 0 (Debian's
//           python3-scipy).
// Each side prints its step time, the cells with a value and the sum of
// the smoothed grid; the sides must agree on both.
//
// The vexo side is this program with --once, not vexo-render: a workspace
// shows at most 1,000,000 rows of a data set and samples the rest, so it
// cannot bin all N points. Both sides read the same float64 file.
//
// After one warm-up round, P rounds (default 5) run both sides once, in
// alternating order; each side is a process of its own, timed whole (wall
// time, CPU time = user + system, peak resident memory from wait4) beside
// its inner step. The report gives medians with min and max and the ratios
// round by round. Not a test.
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
from scipy import ndimage
path, n, cells, sigma, radius = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
raw = np.fromfile(path, dtype="<f8")
x, y, v = raw[:n], raw[n:2 * n], raw[2 * n:3 * n]
start = time.perf_counter()
def index(a):
    lo, hi = a.min(), a.max()
    return np.minimum(((a - lo) * (cells / (hi - lo))).astype(np.intp), cells - 1)
flat = index(x) * cells + index(y)
sums = np.bincount(flat, weights=v, minlength=cells * cells)
counts = np.bincount(flat, minlength=cells * cells)
grid = np.full(cells * cells, np.nan)
np.divide(sums, counts, out=grid, where=counts > 0)
grid = grid.reshape(cells, cells)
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

std::optional<SideResult> printed_result(const Run& run) {
    const auto j = printed_json(run, "grid_bench");
    if (!j) return std::nullopt;
    return SideResult{Json{{"filled", j->at("filled")}, {"sum", j->at("sum")}}, j->at("step_ms").get<double>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("grid_bench")) return 1;
    std::size_t points = 10'000'000;
    int pairs = 5;
    fs::path cache = fs::temp_directory_path() / "vexo-bench";
    std::optional<fs::path> once;
    const std::vector<ValueOption> options = {
        {"--points", [&](const char* value) { points = std::stoul(value); }},
        {"--pairs", [&](const char* value) { pairs = std::stoi(value); }},
        {"--cache", [&](const char* value) { cache = value; }},
        {"--once", [&](const char* value) { once = value; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "grid_bench [--points N] [--pairs P] [--cache DIR]")) return 2;
    if (once) return run_once(*once, points);

    const fs::path file = make_points(cache, points);
    const std::string python = python_program();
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
    const std::vector<ProcessSide> sides = {{"vexo", vexo_argv, printed_result},
                                            {"numpy+scipy", scipy_argv, printed_result}};
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b, 1e-6); },
                            [](const Json& r) {
                                return fmt::format("{} cells with a mean, smoothed grid summing to {:.6f}",
                                                   r.at("filled").get<std::int64_t>(), r.at("sum").get<double>());
                            }};
    return compare_processes(fmt::format("{} points binned into {} x {} cell means, smoothed (sigma {}, radius {})",
                                         points, kCells, kCells, kSigma, kRadius),
                             sides, pairs, "grid_bench", check)
               ? 0
               : 1;
}
