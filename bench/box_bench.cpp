// box_bench: the box-plot option of N rows in 12 categories and 4 colour
// subgroups, built by the box module and written as JSON text, against the
// same summaries with numpy and Python's json module.
//
//   box_bench [--rows N] [--pairs P] [--cache DIR]
//
// The rows (made once per size and kept under DIR as three little-endian
// float64 arrays: category code 0..11, colour code 0..3, value) have
// normally spread values around a centre per category and colour.
//
// The sides, each a process of its own that reads the arrays first
// (untimed), then times its own step:
//   vexo  : this program with --once: _process_box_echarts on a frame of
//           the rows (discrete x and colour) and the option as compact
//           JSON text;
//   numpy : the rows grouped by category and colour, the five numbers of
//           each cell with np.percentile (linear), an option of boxplot
//           series and json.dumps with compact separators.
// Each side prints its step time, its number of series and the sum of all
// medians. After one warm-up round, P rounds (default 7) run both sides
// once, in alternating order; the report gives medians with min and max
// and the ratios per round. Not a test: it fails only when the sides
// disagree.
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/state.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;
constexpr int kCategories = 12;
constexpr int kColors = 4;

const char* kNumpyScript = R"PY(
import json, sys, time
import numpy as np
path, n = sys.argv[1], int(sys.argv[2])
raw = np.fromfile(path, dtype="<f8")
cat, col, val = raw[:n].astype(np.int64), raw[n:2 * n].astype(np.int64), raw[2 * n:3 * n]
start = time.perf_counter()
order = np.lexsort((cat, col))
cat, col, val = cat[order], col[order], val[order]
series, medians = [], 0.0
for c in range(4):
    rows = []
    for k in range(12):
        v = val[(col == c) & (cat == k)]
        q = np.percentile(v, [0, 25, 50, 75, 100]).tolist()
        medians += q[2]
        rows.append(q)
    series.append({"type": "boxplot", "name": "c%d" % c, "data": rows})
option = {"renderer": "svg", "xAxis": {"type": "category", "data": ["k%d" % k for k in range(12)]},
          "yAxis": {"type": "value"}, "series": series}
text = json.dumps(option, separators=(",", ":"))
elapsed = time.perf_counter() - start
print(json.dumps({"step_ms": elapsed * 1000, "series": len(series), "medians": medians, "bytes": len(text)}))
)PY";

fs::path make_rows(const fs::path& cache, std::size_t n) {
    return cached_arrays(cache / fmt::format("v{}-boxrows-{}.f64", kDataVersion, n), n * 3, [n] {
        vexo::Random rng(20240602);
        std::vector<double> values(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            const auto category = static_cast<int>(rng.uniform() * kCategories);
            const auto color = static_cast<int>(rng.uniform() * kColors);
            values[i] = category;
            values[n + i] = color;
            // Sum of uniforms: a bell around the cell's centre.
            double bell = 0;
            for (int k = 0; k < 4; ++k) bell += rng.uniform();
            values[2 * n + i] = 10.0 * category + 3.0 * color + 5.0 * bell;
        }
        return values;
    });
}

int run_once(const fs::path& file, std::size_t n) {
    vexo::logging::set_last_resort(nullptr);
    std::vector<double> cat, col, val;
    if (!read_arrays(file, n, {&cat, &col, &val}, "box_bench")) return 1;
    vexo::builder::VizFrame frame;
    frame.markType = "BoxViolin";
    auto mark = std::make_shared<vexo::models::BoxViolin>(vexo::models::BoxViolin({.id = 1, .name = "b"}));
    mark->violin = false;
    mark->horizontal = false;
    frame.mark = mark;
    frame.x = vexo::Column::float64(std::move(cat));
    frame.y = vexo::Column::float64(std::move(val));
    frame.z = vexo::Column::float64(std::vector<double>(n, 0.0));
    frame.color = vexo::Column::float64(std::move(col));
    frame.isXDiscrete = true;
    for (int k = 0; k < kCategories; ++k) frame.xDiscreteLabels.push_back(fmt::format("k{}", k));
    frame.useDiscreteColor = true;
    for (int c = 0; c < kColors; ++c) frame.labelToColor[std::int64_t{c}] = fmt::format("c{}", c);
    frame.xExtent = kCategories;
    frame.yExtent = 1.0;
    frame.colorTitle = "Colour";
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#440154", "#21918c", "#fde725"}}));
    vexo::State state;

    const auto start = std::chrono::steady_clock::now();
    const auto result = vexo::builder::construction::whiskerglyph::_process_box_echarts(frame, state);
    const Json& option = std::get<Json>(result.object);
    const std::string text = option.dump(-1, ' ', true, Json::error_handler_t::replace);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double medians = 0;
    for (const Json& series : option.at("series")) {
        for (const Json& box : series.at("data")) medians += box.at(2).get<double>();
    }
    std::cout << fmt::format("{{\"step_ms\": {:.3f}, \"series\": {}, \"medians\": {:.17g}, \"bytes\": {}}}", ms,
                             option.at("series").size(), medians, text.size())
              << std::endl;
    return 0;
}

struct Outcome {
    std::int64_t series = -1;
    double medians = NAN;
    double step_ms = NAN;
    bool agrees(const Outcome& o) const {
        return series == o.series && std::fabs(medians - o.medians) <= 1e-9 * std::fabs(medians);
    }
    std::string text() const { return fmt::format("{} series, medians summing to {:.9f}", series, medians); }
};

std::optional<Outcome> outcome_of(const std::string& out) {
    try {
        const Json j = Json::parse(out);
        return Outcome{j.at("series").get<std::int64_t>(), j.at("medians").get<double>(),
                       j.at("step_ms").get<double>()};
    } catch (const std::exception& e) {
        std::cerr << "box_bench: unexpected side output: " << e.what() << ": " << out << "\n";
        return std::nullopt;
    }
}

bool bench(const fs::path& file, std::size_t n, int pairs, const std::string& self) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::vector<std::vector<std::string>> commands = {
        {self, "--once", file.string(), std::to_string(n)},
        {python, "-c", kNumpyScript, file.string(), std::to_string(n)},
    };
    const std::array<const char*, 2> names = {"vexo", "numpy+json"};
    std::array<std::vector<double>, 2> step, wall, peak;
    std::optional<Outcome> reference;
    const std::string load_before = load_average();
    for (int round = 0; round <= pairs; ++round) {  // round 0 warms up
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
            const auto run = run_child(commands[i], "box_bench");
            if (!run) return false;
            const auto outcome = outcome_of(run->out);
            if (!outcome) return false;
            if (!reference) reference = outcome;
            if (!outcome->agrees(*reference)) {
                std::cout << "the sides DISAGREE: " << names[i] << ": " << outcome->text()
                          << ", first side: " << reference->text() << "\n";
                return false;
            }
            if (round == 0) continue;
            step[i].push_back(outcome->step_ms);
            wall[i].push_back(run->wall_ms);
            peak[i].push_back(run->peak_mb);
        }
    }
    std::cout << fmt::format("\n{} rows, {} pairs after a warm-up, load average {} before, {} after\n", n, pairs,
                             load_before, load_average());
    std::cout << fmt::format("{:<11} {:>24} {:>24} {:>20}\n", "side", "own step ms", "process wall ms", "peak MB");
    for (std::size_t i = 0; i < 2; ++i) {
        std::cout << fmt::format("{:<11} {:>24} {:>24} {:>20}\n", names[i], show(spread(step[i])),
                                 show(spread(wall[i])), show(spread(peak[i])));
    }
    std::vector<double> ratio;
    for (std::size_t r = 0; r < step[0].size(); ++r) ratio.push_back(step[1][r] / step[0][r]);
    std::cout << "both sides agree: " << reference->text() << "\n";
    std::cout << fmt::format("numpy+json / vexo: own step {}x\n", show(spread(ratio), 2));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = parse_bench_args(argc, argv, "box_bench", "rows", 1'000'000);
    if (!args) return 2;
    if (args->once) return run_once(args->once->first, args->once->second);
    const fs::path file = make_rows(args->cache, args->count);
    return bench(file, args->count, args->pairs, args->self.string()) ? 0 : 1;
}
