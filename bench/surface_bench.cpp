// surface_bench: the kernel-regression grid of the surface mark (100 × 100
// cells, smoothing 0.5, i.e. a kernel of four cells) from N scattered
// samples, against the same computation in numpy.
//
//   surface_bench [--samples N] [--rounds R] [--cells C]
//
// The samples (x, y uniform in [0, 10), value a smooth hill plus noise) are
// made once per run and written for numpy to a temporary file of three
// little-endian float64 arrays. Each round times, in this process, the
// grid edges and the regression (_simple_grid, then
// _grid_kernel_regression_simple), and then runs numpy in a child process
// (Debian's python3-numpy) that reads the arrays untimed and times the
// same steps: cell indices by searchsorted and per-cell sums and counts by
// bincount, over the samples in chunks; the separable Gaussian filter with
// zeros beyond the border as products with the banded kernel matrix, taken
// over the grid cells in chunks of rows; then the division. Both sides
// report the number of cells with a value and the sum of the grid; the
// run fails when they disagree. The report gives medians with min and max
// over the rounds and the ratio of the medians. Not a test.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
namespace sg = vexo::builder::construction::sheetglyph;
using namespace bench_support;

constexpr double kSmoothing = 0.5;

const char* kNumpyScript = R"PY(
import json, sys, time
import numpy as np
path, n, cells, s = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
raw = np.fromfile(path, dtype="<f8")
x, y, v = raw[:n], raw[n:2 * n], raw[2 * n:3 * n]
chunk = 65536
start = time.perf_counter()
xe = np.linspace(x.min(), x.max(), cells + 1)
ye = np.linspace(y.min(), y.max(), cells + 1)
S = np.zeros(cells * cells)
C = np.zeros(cells * cells)
for lo in range(0, n, chunk):
    xs, ys, vs = x[lo:lo + chunk], y[lo:lo + chunk], v[lo:lo + chunk]
    ix = np.minimum(np.searchsorted(xe, xs, side="right") - 1, cells - 1)
    iy = np.minimum(np.searchsorted(ye, ys, side="right") - 1, cells - 1)
    flat = iy * cells + ix
    S += np.bincount(flat, weights=vs, minlength=cells * cells)
    C += np.bincount(flat, minlength=cells * cells)
S = S.reshape(cells, cells)
C = C.reshape(cells, cells)
sigma = 8.0 * min(max(s, 0.0), 1.0)
radius = int(4.0 * sigma + 0.5)
offsets = np.arange(-radius, radius + 1)
w = np.exp(-0.5 * offsets ** 2 / sigma ** 2)
w /= w.sum()
K = np.zeros((cells, cells))
for d, wd in zip(offsets, w):
    K += np.eye(cells, k=int(d)) * wd
def smooth(G):
    out = np.empty_like(G)
    rows = 25
    tmp = K @ G
    for lo in range(0, cells, rows):
        out[lo:lo + rows] = tmp[lo:lo + rows] @ K.T
    return out
Sg, Cg = smooth(S), smooth(C)
Z = np.full((cells, cells), np.nan)
ok = Cg > 0
Z[ok] = Sg[ok] / Cg[ok]
elapsed = time.perf_counter() - start
print(json.dumps({"ms": elapsed * 1000, "filled": int(ok.sum()), "sum": float(np.nansum(Z))}))
)PY";

struct Outcome {
    double ms = NAN;
    std::int64_t filled = -1;
    double sum = NAN;
};

Outcome vexo_round(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& v,
                   std::int64_t cells) {
    const auto start = std::chrono::steady_clock::now();
    const sg::SimpleGrid grid = sg::_simple_grid(x, y, cells);
    const sg::ValueGrid z = sg::_grid_kernel_regression_simple(x, y, v, grid.xe, grid.ye, kSmoothing);
    const auto end = std::chrono::steady_clock::now();
    Outcome out;
    out.ms = std::chrono::duration<double, std::milli>(end - start).count();
    out.filled = 0;
    out.sum = 0.0;
    for (const double value : z.values) {
        if (std::isnan(value)) continue;
        ++out.filled;
        out.sum += value;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t samples = 200000;
    int rounds = 5;
    std::int64_t cells = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--samples") samples = std::stoul(argv[i + 1]);
        else if (flag == "--rounds") rounds = std::stoi(argv[i + 1]);
        else if (flag == "--cells") cells = std::stoll(argv[i + 1]);
    }
    vexo::Random rng(20241218);
    std::vector<double> x(samples), y(samples), v(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        x[i] = rng.uniform() * 10;
        y[i] = rng.uniform() * 10;
        v[i] = 3 * std::exp(-((x[i] - 4) * (x[i] - 4) + (y[i] - 6) * (y[i] - 6)) / 6) + rng.normal(0, 0.2);
    }
    const fs::path file = fs::temp_directory_path() / fmt::format("surface_bench_{}.f64", ::getpid());
    {
        std::ofstream out(file, std::ios::binary);
        for (const std::vector<double>* a : {&x, &y, &v})
            out.write(reinterpret_cast<const char*>(a->data()), static_cast<std::streamsize>(a->size() * 8));
    }
    const fs::path script = fs::temp_directory_path() / fmt::format("surface_bench_{}.py", ::getpid());
    std::ofstream(script) << kNumpyScript;

    std::vector<double> vexo_ms, numpy_ms, numpy_mb;
    bool agree = true;
    (void)vexo_round(x, y, v, cells);  // warm-up
    for (int r = 0; r < rounds; ++r) {
        const Outcome mine = vexo_round(x, y, v, cells);
        const auto run = run_child({"/usr/bin/python3", script.string(), file.string(), std::to_string(samples),
                                    std::to_string(cells), fmt::format("{}", kSmoothing)},
                                   "surface_bench");
        if (!run) {
            agree = false;
            break;
        }
        const vexo::Json theirs = vexo::Json::parse(run->out);
        vexo_ms.push_back(mine.ms);
        numpy_ms.push_back(theirs.at("ms").get<double>());
        numpy_mb.push_back(run->peak_mb);
        const double their_sum = theirs.at("sum").get<double>();
        if (theirs.at("filled").get<std::int64_t>() != mine.filled ||
            std::abs(their_sum - mine.sum) > 1e-9 * std::max(1.0, std::abs(mine.sum))) {
            std::cerr << fmt::format("surface_bench: the sides disagree: {} cells, sum {:.12g} against {} cells, "
                                     "sum {:.12g}\n",
                                     mine.filled, mine.sum, theirs.at("filled").get<std::int64_t>(), their_sum);
            agree = false;
        }
    }
    fs::remove(file);
    fs::remove(script);
    if (!agree) return 1;
    const Spread mine = spread(vexo_ms);
    const Spread theirs = spread(numpy_ms);
    std::cout << fmt::format("kernel-regression grid {}x{} from {} samples, smoothing {} ({} rounds, load {})\n",
                             cells, cells, samples, kSmoothing, rounds, load_average());
    std::cout << fmt::format("  vexo  ms: {}\n", show(mine, 2));
    std::cout << fmt::format("  numpy ms: {}\n", show(theirs, 2));
    std::cout << fmt::format("  numpy / vexo (medians): {:.1f}x\n", theirs.median / mine.median);
    // vexo's side runs in this process, which also made the samples;
    // numpy's is its whole child process.
    struct rusage self {};
    getrusage(RUSAGE_SELF, &self);
    std::cout << fmt::format("  peak MB: vexo {:.0f} (this process), numpy {}\n",
                             static_cast<double>(self.ru_maxrss) / 1024.0, show(spread(numpy_mb)));
    return 0;
}
