// histogram_bench: the histogram of N values in three colour groups over
// shared bins, the whole vexo-render job against a pandas + numpy script
// that does the same job.
//
//   histogram_bench [--values N] [--bins B] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of a value "x" (four
// decimals) drawn from three normal distributions (means 50, 65, 80;
// deviations 5, 4, 7) and the text "group" (g0, g1, g2) of its
// distribution; its specification has one histogram of x with B bins
// (default 50) coloured by group. N defaults to 1,000,000 (a histogram
// counts every value, past that too). A float64 copy of the same numbers
// feeds the inner step.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory from wait4):
//   vexo-render  : `vexo-render WS --out DIR`, the figure page written;
//   vexo step    : this program with --once: process_histogram_echarts on
//                  a frame of the values (read untimed), timed inside;
//   pandas+numpy : read_csv with a category column, the range of x, then
//                  per group numpy.histogram with bins=B, range=(lo, hi)
//                  (numpy's fast path for equal bins), the series of
//                  [centre, count] pairs written as JSON text to a file;
//                  the step after read_csv timed inside.
// The result compared: the count of every bin of every group.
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

const char* kPandasScript = R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, out, bins = sys.argv[1], sys.argv[2], int(sys.argv[3])
df = pd.read_csv(path, dtype={"x": "float64", "group": "category"})
read = time.perf_counter()
x = df["x"].to_numpy()
codes = df["group"].cat.codes.to_numpy()
names = [str(c) for c in df["group"].cat.categories]
lo, hi = float(np.nanmin(x)), float(np.nanmax(x))
edges = np.linspace(lo, hi, bins + 1)
centres = (0.5 * (edges[:-1] + edges[1:])).tolist()
series, counts_of = [], {}
for g, name in enumerate(names):
    counts, _ = np.histogram(x[codes == g], bins=bins, range=(lo, hi))
    counts_of[name] = counts.tolist()
    series.append((int(counts.sum()), {"type": "bar", "name": name,
                                      "data": [[c, k] for c, k in zip(centres, counts_of[name])]}))
series.sort(key=lambda t: -t[0])
option = {"xAxis": {"type": "value", "min": lo, "max": hi}, "series": [s for _, s in series]}
with open(out, "w") as f:
    f.write(json.dumps(option, separators=(",", ":")))
elapsed = time.perf_counter() - read
print(json.dumps({"step_ms": elapsed * 1000, "result": counts_of}))
)PY";

// The document: a histogram of x in `bins` bins, coloured by group.
std::string specification(std::int64_t bins) {
    return specification_text({
        .name = "bench histogram",
        .data = "values",
        .fields = {{"x"}, {"group", "STRING"}},
        .palette = "TABLEAU_20",
        .palette_type = "QUALITATIVE",
        .channels = {{1}, {2, true, true}},
        .marks = {fmt::format(R"(<histogram id="1" name="values" x="1" y="UNDEFINED" z="UNDEFINED" color="2" )"
                              R"(time="UNDEFINED" bins="{}"/>)",
                              bins)},
    });
}

// ------------------------------------------------------------ the data

constexpr int kDataVersion = 2;  // bump when the generated data changes

struct Values {
    fs::path workspace;
    fs::path arrays;
};

Values make_values(const fs::path& cache, std::size_t n, std::int64_t bins) {
    const auto generate = [n] {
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
            values[i] = std::round((means[group] + deviations[group] * normal) * 1e4) / 1e4;
            values[n + i] = static_cast<double>(group);
        }
        return values;
    };
    Values values;
    values.arrays = cached_arrays(cache / fmt::format("v{}-histogram-{}.f64", kDataVersion, n), n * 2, generate);
    values.workspace = csv_workspace(cache / fmt::format("v{}-histogram-{}", kDataVersion, n), "values",
                                     specification(bins), [&](std::ostream& out) {
                                         const std::vector<double> v = generate();
                                         std::string text = "x,group\n";
                                         for (std::size_t i = 0; i < n; ++i) {
                                             fmt::format_to(std::back_inserter(text), "{:.4f},g{}\n", v[i],
                                                            static_cast<int>(v[n + i]));
                                         }
                                         out << text;
                                     });
    return values;
}

// The count of every bin per bar series name of a histogram option (the
// groups' outlines, line series of the same names, are left out).
std::optional<Json> bin_counts(const Json& option) {
    try {
        Json counts = Json::object();
        for (const Json& series : option.at("series")) {
            if (series.value("type", "") != "bar") continue;
            Json list = Json::array();
            for (const Json& pair : series.at("data")) list.push_back(pair.at(1));
            counts[series.at("name").get<std::string>()] = std::move(list);
        }
        return counts;
    } catch (const std::exception& e) {
        std::cerr << "histogram_bench: the option does not read as bar series of [centre, count]: " << e.what()
                  << "\n";
        return std::nullopt;
    }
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
    for (std::int64_t g = 0; g < 3; ++g) frame.labelToColor[g] = fmt::format("g{}", g);
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#440154", "#21918c", "#fde725"}}));
    frame.xTitle = "X";
    frame.colorTitle = "Group";
    vexo::State state;

    const auto start = std::chrono::steady_clock::now();
    const auto result = vexo::builder::construction::binglyph::process_histogram_echarts(frame, state);
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();

    const auto counts = bin_counts(std::get<Json>(result.object));
    if (!counts) return 1;
    std::cout << Json{{"step_ms", ms}, {"result", *counts}}.dump() << std::endl;
    return 0;
}

// ------------------------------------------------------------ the report

std::optional<SideResult> printed_result(const Run& run) {
    const auto j = printed_json(run, "histogram_bench");
    if (!j) return std::nullopt;
    return SideResult{j->at("result"), j->at("step_ms").get<double>()};
}

bool bench(const Values& values, std::size_t n, std::int64_t bins, int pairs, const std::string& self,
           const fs::path& scratch) {
    const fs::path out = scratch / "histogram-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), values.workspace.string(), "--out", out.string()},
         [&](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "histogram_bench");
             if (!option) return std::nullopt;
             auto counts = bin_counts(*option);
             if (!counts) return std::nullopt;
             return SideResult{std::move(*counts)};
         }},
        {"vexo step", {self, "--once", values.arrays.string(), std::to_string(n), std::to_string(bins)},
         printed_result},
        {"pandas+numpy",
         {python_program(), "-c", kPandasScript, (values.workspace / "data/values.csv").string(),
          (scratch / "histogram-peer.json").string(), std::to_string(bins)},
         printed_result},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b, 0.0); },
                            [](const Json& counts) {
                                std::string text;
                                for (const auto& [name, list] : counts.items()) {
                                    std::int64_t total = 0;
                                    for (const Json& c : list) total += c.get<std::int64_t>();
                                    text += fmt::format("{}{}: {} values", text.empty() ? "" : ", ", name, total);
                                }
                                return fmt::format("every bin's count of every group ({})", text);
                            }};
    return compare_processes(fmt::format("histogram of {} values in 3 groups, {} bins", n, bins), sides, pairs,
                             "histogram_bench", check);
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("histogram_bench")) return 1;
    // --once FILE N B: the inner step in this process.
    if (argc == 5 && std::string(argv[1]) == "--once")
        return run_once(argv[2], std::stoul(argv[3]), std::stoll(argv[4]));
    std::size_t values = 1'000'000;
    std::int64_t bins = 50;
    int pairs = 5;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--values", [&](const char* value) { values = std::stoul(value); }},
        {"--bins", [&](const char* value) { bins = std::max<std::int64_t>(1, std::stoll(value)); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "histogram_bench [--values N] [--bins B] [--pairs P] [--cache DIR]"))
        return 2;
    const Values made = make_values(cache, values, bins);
    fs::create_directories(cache / "scratch");
    return bench(made, values, bins, pairs, self.string(), cache / "scratch") ? 0 : 1;
}
