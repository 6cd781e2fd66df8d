// surface_bench: the surface mark's kernel-regression grid (C x C cells,
// smoothing 0.5, i.e. a kernel of four cells) of N scattered samples, the
// whole vexo-render job against a pandas + numpy script that does the same
// job.
//
//   surface_bench [--samples N] [--cells C] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of x, y uniform in
// [0, 10) and a value v, a smooth hill plus noise (six decimals each);
// its specification has one surface mark of v over x and y, without
// colour. A float64 copy of the same numbers feeds the inner step. N
// defaults to 200,000, C to 100.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory from wait4):
//   vexo-render  : `vexo-render WS --out DIR --set surface.resolution=C
//                  --set surface.influence=0.5`, the figure page written;
//   vexo step    : this program with --once: the grid edges and the
//                  regression (_simple_grid, _grid_kernel_regression_simple)
//                  of the samples (read from the float64 copy, untimed),
//                  timed inside;
//   pandas+numpy : read_csv, cell indices by searchsorted on the edges,
//                  per-cell sums and counts by bincount, the separable
//                  Gaussian filter with zeros beyond the border as products
//                  with the banded kernel matrix, the quotient, and the
//                  surface's [x, y, value] cells written as JSON text to a
//                  file; the step after read_csv timed inside.
// The result compared: the number of cells with a value and the sum of the
// grid, read from vexo's page and from the peer's output.
//
// After one warm-up round, P rounds (default 5) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
namespace sg = vexo::builder::construction::sheetglyph;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes
constexpr double kSmoothing = 0.5;

const char* kPandasScript = R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, out, cells, s = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
df = pd.read_csv(path, dtype={"x": "float64", "y": "float64", "v": "float64"})
start = time.perf_counter()
ok = np.isfinite(df["x"].to_numpy()) & np.isfinite(df["y"].to_numpy()) & np.isfinite(df["v"].to_numpy())
x, y, v = df["x"].to_numpy()[ok], df["y"].to_numpy()[ok], df["v"].to_numpy()[ok]
xe = np.linspace(x.min(), x.max(), cells + 1)
ye = np.linspace(y.min(), y.max(), cells + 1)
ix = np.minimum(np.searchsorted(xe, x, side="right") - 1, cells - 1)
iy = np.minimum(np.searchsorted(ye, y, side="right") - 1, cells - 1)
flat = iy * cells + ix
S = np.bincount(flat, weights=v, minlength=cells * cells).reshape(cells, cells)
C = np.bincount(flat, minlength=cells * cells).astype(np.float64).reshape(cells, cells)
sigma = 8.0 * min(max(s, 0.0), 1.0)
radius = int(4.0 * sigma + 0.5)
offsets = np.arange(-radius, radius + 1)
w = np.exp(-0.5 * offsets ** 2 / sigma ** 2)
w /= w.sum()
K = np.zeros((cells, cells))
for d, wd in zip(offsets, w):
    K += np.eye(cells, k=int(d)) * wd
Sg, Cg = K @ S @ K.T, K @ C @ K.T
Z = np.full((cells, cells), np.nan)
filled = Cg > 0
Z[filled] = Sg[filled] / Cg[filled]
xc, yc = (xe[:-1] + xe[1:]) / 2, (ye[:-1] + ye[1:]) / 2
data = [[float(xc[i]), float(yc[j]), None if np.isnan(Z[j, i]) else float(Z[j, i])]
        for i in range(cells) for j in range(cells)]
with open(out, "w") as f:
    f.write(json.dumps({"series": [{"type": "surface", "data": data}]}, separators=(",", ":")))
elapsed = time.perf_counter() - start
print(json.dumps({"step_ms": elapsed * 1000, "filled": int(filled.sum()), "sum": float(np.nansum(Z))}))
)PY";

// The document: the surface of v over x and y, v between `lo` and `hi`.
std::string specification(double lo, double hi) {
    return specification_text({
        .name = "bench surface",
        .data = "samples",
        .fields = {{"x", "FLOAT", 0, 10}, {"y", "FLOAT", 0, 10}, {"v", "FLOAT", lo, hi}},
        .channels = {{1}, {2}, {3}},
        .marks = {R"(<surface id="1" name="samples" x="1" y="2" z="3" color="UNDEFINED" time="UNDEFINED" )"
                  R"(resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)"},
    });
}

// The samples x, y, v, each kept to the six decimals the CSV holds.
std::vector<double> generate(std::size_t n) {
    vexo::Random rng(20241218);
    std::vector<double> values(n * 3);
    const auto six = [](double v) { return std::round(v * 1e6) / 1e6; };
    for (std::size_t i = 0; i < n; ++i) {
        const double x = six(rng.uniform() * 10);
        const double y = six(rng.uniform() * 10);
        values[i] = x;
        values[n + i] = y;
        values[2 * n + i] = six(3 * std::exp(-((x - 4) * (x - 4) + (y - 6) * (y - 6)) / 6) + rng.normal(0, 0.2));
    }
    return values;
}

struct Samples {
    fs::path workspace;
    fs::path arrays;
};

Samples make_samples(const fs::path& cache, std::size_t n) {
    Samples samples;
    samples.arrays =
        cached_arrays(cache / fmt::format("v{}-surface-{}.f64", kDataVersion, n), n * 3, [n] { return generate(n); });
    std::vector<double> x, y, v;
    read_arrays(samples.arrays, n, {&x, &y, &v}, "surface_bench");
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    samples.workspace =
        csv_workspace(cache / fmt::format("v{}-surface-{}", kDataVersion, n), "samples",
                      specification(*lo, *hi), [&](std::ostream& out) {
                          std::string text = "x,y,v\n";
                          for (std::size_t i = 0; i < n; ++i)
                              fmt::format_to(std::back_inserter(text), "{:.6f},{:.6f},{:.6f}\n", x[i], y[i], v[i]);
                          out << text;
                      });
    return samples;
}

// The cells with a value and their sum, of a surface option's first series.
Json grid_of(const Json& option) {
    std::int64_t filled = 0;
    double sum = 0;
    for (const Json& cell : option.at("series").at(0).at("data")) {
        const Json& value = cell.is_object() ? cell.at("value") : cell;
        if (value.at(2).is_null()) continue;
        ++filled;
        sum += value.at(2).get<double>();
    }
    return {{"filled", filled}, {"sum", sum}};
}

int run_once(const fs::path& file, std::size_t n, std::int64_t cells) {
    vexo::logging::set_last_resort(nullptr);
    std::vector<double> x, y, v;
    if (!read_arrays(file, n, {&x, &y, &v}, "surface_bench")) return 1;
    const auto start = std::chrono::steady_clock::now();
    const sg::SimpleGrid grid = sg::_simple_grid(x, y, cells);
    const sg::ValueGrid z = sg::_grid_kernel_regression_simple(x, y, v, grid.xe, grid.ye, kSmoothing);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::int64_t filled = 0;
    double sum = 0.0;
    for (const double value : z.values) {
        if (std::isnan(value)) continue;
        ++filled;
        sum += value;
    }
    std::cout << Json{{"step_ms", ms}, {"filled", filled}, {"sum", sum}}.dump() << std::endl;
    return 0;
}

std::optional<SideResult> printed_grid(const Run& run) {
    const auto j = printed_json(run, "surface_bench");
    if (!j) return std::nullopt;
    return SideResult{Json{{"filled", j->at("filled")}, {"sum", j->at("sum")}}, j->at("step_ms").get<double>()};
}

bool bench(const Samples& samples, std::size_t n, std::int64_t cells, int pairs, const std::string& self,
           const fs::path& scratch) {
    const fs::path out = scratch / "surface-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), samples.workspace.string(), "--out", out.string(), "--set",
          fmt::format("surface.resolution={}", cells), "--set", fmt::format("surface.influence={}", kSmoothing)},
         [&](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "surface_bench");
             if (!option) return std::nullopt;
             return SideResult{grid_of(*option)};
         }},
        {"vexo step", {self, "--once", samples.arrays.string(), std::to_string(n), std::to_string(cells)},
         printed_grid},
        {"pandas+numpy",
         {python_program(), "-c", kPandasScript, (samples.workspace / "data/samples.csv").string(),
          (scratch / "surface-peer.json").string(), std::to_string(cells), fmt::format("{}", kSmoothing)},
         printed_grid},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b, 1e-9); },
                            [](const Json& r) {
                                return fmt::format("{} cells with a value, summing to {:.9f}",
                                                   r.at("filled").get<std::int64_t>(), r.at("sum").get<double>());
                            }};
    return compare_processes(fmt::format("kernel-regression surface {} x {} of {} samples, smoothing {}", cells,
                                         cells, n, kSmoothing),
                             sides, pairs, "surface_bench", check);
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("surface_bench")) return 1;
    std::int64_t cells = 100;
    // --once FILE N C: the inner step in this process.
    if (argc == 5 && std::string(argv[1]) == "--once")
        return run_once(argv[2], std::stoul(argv[3]), std::stoll(argv[4]));
    std::size_t n = 200'000;
    int pairs = 5;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--samples", [&](const char* value) { n = std::stoul(value); }},
        {"--cells", [&](const char* value) { cells = std::stoll(value); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "surface_bench [--samples N] [--cells C] [--pairs P] [--cache DIR]"))
        return 2;
    const Samples samples = make_samples(cache, n);
    fs::create_directories(cache / "scratch");
    const std::string self = fs::canonical("/proc/self/exe").string();
    return bench(samples, n, cells, pairs, self, cache / "scratch") ? 0 : 1;
}
