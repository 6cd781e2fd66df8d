// parallel_bench: parallel coordinates of N lines over four number
// dimensions coloured by a species of three, the whole vexo-render job
// against a pandas + json script that writes the same option in a page.
//
//   parallel_bench [--lines N] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR, see parallel_workspace): a
// CSV of four values uniform in [0, 100) and a species of three; one
// parallel mark of the four values coloured by the species.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory from wait4):
//   vexo-render   : `vexo-render WS --out DIR`, the figure page written;
//   pandas+json   : read_csv with the species read as `category`, the rows
//                   put in species order by one stable argsort of the
//                   codes, each species' rows written as one text by
//                   DataFrame.to_json(orient="values") as a parallel series
//                   inside an option of the same keys (every value axis
//                   spanning all lines, written with json.dumps, compact),
//                   into an ECharts page as vexo writes one (the bundle
//                   copied beside it, a status line that turns "ok" when
//                   the chart is drawn); the step after read_csv timed
//                   inside (Debian's python3-pandas).
// The result compared: the lines of each series and the sum of each
// dimension over all lines each side wrote (vexo's read back from its page
// after the timed process). The bench binds itself to the bench cores (see
// pin_to_bench_cores), so both sides run on the same cores however it is
// started.
//
// After one warm-up round, P rounds (default 5) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

// The peer writes the option vexo writes for the lines, in a page: one parallel
// series per species in the species' order, each its rows in row order
// (one stable argsort of the categorical codes, then slices), every value
// axis from the smallest to the largest value of all lines.
const std::string kPandasScript = std::string(kEchartsPagePy) + R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
dims = ["a", "b", "c", "d"]
df = pd.read_csv(path, dtype={"a": "float64", "b": "float64", "c": "float64", "d": "float64",
                              "species": "category"})
read = time.perf_counter()
codes = df["species"].cat.codes.to_numpy()
names = list(df["species"].cat.categories)
order = np.argsort(codes, kind="stable")
bounds = np.searchsorted(codes[order], np.arange(len(names) + 1))
ordered = df[dims].iloc[order]
values = df[dims]
low, high = values.min(), values.max()
axes = [{"dim": k, "name": d, "type": "value", "min": float(low[d]), "max": float(high[d])}
        for k, d in enumerate(dims)]
series, texts, counts = [], [], []
for k, name in enumerate(names):
    if bounds[k] == bounds[k + 1]:
        continue
    texts.append(ordered.iloc[bounds[k]:bounds[k + 1]].to_json(orient="values"))
    counts.append(int(bounds[k + 1] - bounds[k]))
    series.append({"type": "parallel", "name": name, "data": "@@rows@@", "animation": False,
                   "lineStyle": {"width": 1, "opacity": 0.15}})
option = {"parallel": {}, "parallelAxis": axes, "legend": {"show": True}, "series": series}
parts = json.dumps(option, separators=(",", ":")).split('"@@rows@@"')
def pieces():
    for k, text in enumerate(texts):
        yield parts[k]
        yield text
    yield parts[-1]
write_echarts_page(out, "parallel coordinates", sys.argv[3], pieces())
elapsed = time.perf_counter() - read
print(json.dumps({"step_ms": elapsed * 1000,
                  "result": {"lines": counts, "sums": [float(values[d].sum()) for d in dims]}}))
)PY";

// What vexo's page shows: the lines of each series and each dimension's
// sum over all lines.
std::optional<Json> option_result(const Json& option) {
    try {
        Json lines = Json::array();
        std::vector<double> sums(4, 0.0);
        for (const Json& series : option.at("series")) {
            lines.push_back(series.at("data").size());
            for (const Json& line : series.at("data")) {
                for (std::size_t d = 0; d < sums.size(); ++d) sums[d] += line.at(d).get<double>();
            }
        }
        return Json{{"lines", lines}, {"sums", sums}};
    } catch (const std::exception& e) {
        std::cerr << "parallel_bench: the option does not read as parallel series: " << e.what() << "\n";
        return std::nullopt;
    }
}

// Sums agree to 1e-9 of their size (the sides add in different orders).
std::string difference(const Json& a, const Json& b) {
    if (a.at("lines") != b.at("lines")) return "lines " + a.at("lines").dump() + " against " + b.at("lines").dump();
    for (std::size_t d = 0; d < 4; ++d) {
        const double x = a.at("sums").at(d).get<double>(), y = b.at("sums").at(d).get<double>();
        if (std::abs(x - y) > 1e-9 * std::max(std::abs(x), std::abs(y))) {
            return fmt::format("dimension {} sums {} against {}", d, x, y);
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 1'000'000;
    int pairs = 5;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--lines", [&](const char* v) { n = std::max<std::size_t>(1, std::stoul(v)); }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "parallel_bench [--lines N] [--pairs P] [--cache DIR]")) return 2;
    if (!pin_to_bench_cores("parallel_bench")) return 1;
    const fs::path scratch = cache / "scratch";
    fs::create_directories(scratch);
    const fs::path ws = parallel_workspace(cache, n);
    const fs::path out = scratch / "parallel-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), ws.string(), "--out", out.string()},
         [=](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "parallel_bench");
             if (!option) return std::nullopt;
             auto result = option_result(*option);
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {"pandas+json",
         {python_program(), "-c", kPandasScript, (ws / "data/lines.csv").string(),
          (scratch / "parallel-peer" / "figure.html").string(), echarts_bundle()},
         [&](const Run& run) -> std::optional<SideResult> {
             const auto j = printed_json(run, "parallel_bench");
             if (!j) return std::nullopt;
             return SideResult{j->at("result"), j->at("step_ms").get<double>()};
         }},
    };
    const ResultCheck check{difference, [](const Json& r) {
                                return fmt::format("lines {}, sums {}", r.at("lines").dump(), r.at("sums").dump());
                            }};
    return compare_processes(fmt::format("parallel coordinates of {} lines over four dimensions", n), sides, pairs,
                             "parallel_bench", check)
               ? 0
               : 1;
}
