// histogram_bench: N values of three colour groups binned into bins that
// the groups share and turned into the histogram's option, by the
// histogram module, against numpy.histogram per group on the same edges.
//
//   histogram_bench [--values N] [--bins B] [--pairs P] [--cache DIR]
//
// The values (made once per size and kept under DIR as two little-endian
// float64 arrays, x then the colour code): x from three normal
// distributions (means 50, 65, 80; deviations 5, 4, 7), the colour code
// 0, 1 or 2 of the value's distribution; no value is missing.
//
// The sides, each a process of its own that reads the arrays first
// (untimed), then times its own step:
//   vexo  : this program with --once: process_histogram_echarts on a frame
//           of the values with B bins (the option: shared edges, one series
//           of [centre, count] pairs per group, ordered by total);
//   numpy : the shared edges with numpy.linspace over the range,
//           numpy.histogram of every group's values on them, and the same
//           series as lists (Debian's python3-numpy).
// Each side prints its step time, the total of every group and the number
// of bins. The whole process is timed as well.
//
// After one warm-up round, P rounds (default 5) run both sides once, in
// alternating order. The report gives medians with min and max and the
// ratio numpy / vexo per round. Not a test: it fails only when the sides
// disagree on the group totals; when numpy cannot run, the vexo side alone
// is reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/state.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace {

using namespace bench_support;
using vexo::Json;
namespace fs = std::filesystem;

// The numpy side: shared edges, one histogram per group, series ordered by
// total as lists of [centre, count].
const char* kNumpyScript = R"PY(
import sys, time, json
import numpy as np
path, n, bins = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
raw = np.fromfile(path, dtype="<f8")
x, code = raw[:n], raw[n:2 * n]
start = time.perf_counter()
lo, hi = float(np.nanmin(x)), float(np.nanmax(x))
edges = np.linspace(lo, hi, bins + 1)
centres = (0.5 * (edges[:-1] + edges[1:])).tolist()
series = []
for group in (0, 1, 2):
    counts, _ = np.histogram(x[code == group], bins=edges)
    series.append((int(counts.sum()), {"type": "bar", "name": str(group),
                                      "data": [[c, k] for c, k in zip(centres, counts.tolist())]}))
series.sort(key=lambda t: -t[0])
option = {"xAxis": {"min": lo, "max": hi}, "series": [s for _, s in series]}
elapsed = time.perf_counter() - start
print(json.dumps({"step_ms": elapsed * 1000, "totals": sorted(t for t, _ in series), "bins": bins}))
)PY";

// ------------------------------------------------------------ the data

constexpr int kDataVersion = 1;  // bump when the generated data changes

fs::path make_values(const fs::path& cache, std::size_t n) {
    return cached_arrays(cache / fmt::format("v{}-histogram-{}.f64", kDataVersion, n), n * 2, [n] {
        vexo::Random rng(20240602);
        const double means[] = {50, 65, 80};
        const double deviations[] = {5, 4, 7};
        std::vector<double> values(n * 2);
        for (std::size_t i = 0; i < n; ++i) {
            const auto group = static_cast<std::size_t>(std::min(2.0, std::floor(rng.uniform() * 3)));
            // Box-Muller from two uniforms.
            const double u1 = std::max(rng.uniform(), 1e-300);
            const double u2 = rng.uniform();
            const double normal = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
            values[i] = means[group] + deviations[group] * normal;
            values[n + i] = static_cast<double>(group);
        }
        return values;
    });
}

// ------------------------------------------------------------ the vexo side

int run_once(const fs::path& file, std::size_t n, std::int64_t bins) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    std::vector<double> x(n), code(n);
    if (!read_arrays(file, n, {&x, &code}, "histogram_bench")) return 1;
    vexo::builder::VizFrame frame;
    auto mark = std::make_shared<vexo::models::Histogram>(vexo::models::Histogram({.id = 1, .name = "values"}));
    mark->bins = bins;
    frame.mark = mark;
    frame.x = vexo::Column::float64(std::move(x));
    frame.y = vexo::Column::float64(std::vector<double>(n, 0.0));
    frame.color = vexo::Column::float64(std::move(code));
    frame.useDiscreteColor = true;
    frame.colorBounds = {Json(0), Json(2)};
    for (std::int64_t g = 0; g < 3; ++g) frame.labelToColor[g] = std::to_string(g);
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#440154", "#21918c", "#fde725"}}));
    frame.xTitle = "X";
    frame.colorTitle = "Group";
    vexo::State state;

    const auto start = std::chrono::steady_clock::now();
    const auto result = vexo::builder::construction::binglyph::process_histogram_echarts(frame, state);
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();

    const Json& option = std::get<Json>(result.object);
    std::vector<std::int64_t> totals;
    for (const Json& series : option.at("series")) {
        std::int64_t total = 0;
        for (const Json& pair : series.at("data")) total += pair.at(1).get<std::int64_t>();
        totals.push_back(total);
    }
    std::sort(totals.begin(), totals.end());
    std::cout << Json{{"step_ms", ms}, {"totals", totals}, {"bins", option.at("series").at(0).at("data").size()}}.dump()
              << std::endl;
    return 0;
}

// ------------------------------------------------------------ the report

struct Side {
    std::string name;
    std::vector<double> wall, step, peak;
};

bool bench(const fs::path& file, std::size_t n, std::int64_t bins, int pairs, const std::string& self) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::vector<std::vector<std::string>> commands = {
        {self, "--once", file.string(), std::to_string(n), std::to_string(bins)},
        {python, "-c", kNumpyScript, file.string(), std::to_string(n), std::to_string(bins)},
    };
    std::vector<Side> sides = {{"vexo", {}, {}, {}}, {"numpy", {}, {}, {}}};
    bool numpy_runs = true;
    std::optional<Json> reference;
    const std::string load_before = load_average();
    for (int round = 0; round <= pairs; ++round) {  // round 0 warms up
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
            if (i == 1 && !numpy_runs) continue;
            const auto run = run_child(commands[i], "histogram_bench");
            if (!run) {
                if (i == 0) return false;
                std::cout << "the numpy side does not run (is python3-numpy installed?): vexo alone\n";
                numpy_runs = false;
                continue;
            }
            const Json out = Json::parse(run->out);
            if (!reference) reference = out.at("totals");
            if (out.at("totals") != *reference) {
                std::cout << "the sides DISAGREE on the group totals: " << sides[i].name << " "
                          << out.at("totals").dump() << ", first side " << reference->dump() << "\n";
                return false;
            }
            if (round == 0) continue;
            sides[i].wall.push_back(run->wall_ms);
            sides[i].step.push_back(out.at("step_ms").get<double>());
            sides[i].peak.push_back(run->peak_mb);
        }
    }
    std::cout << fmt::format("\n{} values in 3 groups, {} bins, {} pairs after a warm-up, load average {} before, "
                             "{} after\n",
                             n, bins, pairs, load_before, load_average());
    std::cout << fmt::format("{:<8} {:>24} {:>24} {:>20}\n", "side", "own step ms", "process wall ms", "peak MB");
    for (const Side& s : sides) {
        if (s.step.empty()) continue;
        std::cout << fmt::format("{:<8} {:>24} {:>24} {:>20}\n", s.name, show(spread(s.step)), show(spread(s.wall)),
                                 show(spread(s.peak)));
    }
    std::cout << "group totals: " << reference->dump() << "\n";
    if (numpy_runs) {
        std::vector<double> ratio;
        for (std::size_t r = 0; r < sides[0].step.size(); ++r) ratio.push_back(sides[1].step[r] / sides[0].step[r]);
        std::cout << fmt::format("numpy / vexo own step: {}x\n", show(spread(ratio), 2));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t values = 10'000'000;
    std::int64_t bins = 50;
    int pairs = 5;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once" && i + 3 < argc) return run_once(argv[i + 1], std::stoul(argv[i + 2]), std::stoll(argv[i + 3]));
        if (arg == "--values" && i + 1 < argc) {
            values = std::stoul(argv[++i]);
        } else if (arg == "--bins" && i + 1 < argc) {
            bins = std::max<std::int64_t>(1, std::stoll(argv[++i]));
        } else if (arg == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--cache" && i + 1 < argc) {
            cache = argv[++i];
        } else {
            std::cerr << "usage: histogram_bench [--values N] [--bins B] [--pairs P] [--cache DIR]\n";
            return 2;
        }
    }
    const fs::path file = make_values(cache, values);
    return bench(file, values, bins, pairs, self.string()) ? 0 : 1;
}
