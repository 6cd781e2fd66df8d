// line_bench: a line over N distinct timestamps, the whole vexo-render job
// against pandas + matplotlib drawing every point.
//
//   line_bench [--rows N] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of N rows, a time
// 37 seconds after the one before from 2020-01-01 00:00:00 (every x
// distinct, written "YYYY-MM-DD HH:MM:SS") and a random walk of four
// decimals; one line mark of the value over the time.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory):
//   vexo-render        : `vexo-render WS --out DIR`, the figure page written;
//   pandas+matplotlib  : read_csv with the time parsed as dates
//                        (parse_dates, the format inferred once from the
//                        first text: infer_datetime_format, pandas 1.5's
//                        fast path), Axes.plot of every point
//                        on a Figure made without pyplot, saved by Agg as a
//                        PNG inside a page (matplotlib simplifies the path
//                        as it draws, its default); the step after read_csv
//                        timed inside.
// The result compared: the points each side draws, their first and last
// time (in milliseconds) and the sum of their values (vexo's read back from
// its page after the timed process).
//
// The bench binds itself to the bench cores (see pin_to_bench_cores).
// After one warm-up round, P rounds (default 5) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides disagree.
#include <algorithm>
#include <array>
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
#include "line_workspace.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

const char* kPeerScript = R"PY(
import base64, io, json, os, sys, time
import pandas as pd
from matplotlib.figure import Figure
from matplotlib.backends.backend_agg import FigureCanvasAgg
csv, page = sys.argv[1], sys.argv[2]
df = pd.read_csv(csv, parse_dates=["time"], infer_datetime_format=True)
start = time.perf_counter()
x = df["time"].to_numpy()
y = df["value"].to_numpy()
fig = Figure(figsize=(8, 6), dpi=100)
FigureCanvasAgg(fig)
ax = fig.subplots()
ax.plot(x, y, linewidth=1)
ax.set_title("value by time")
picture = io.BytesIO()
fig.savefig(picture, format="png")
with open(page + ".part", "w") as f:
    f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>line</title></head><body>\n<img alt=\"line\" src=\"data:image/png;base64,")
    f.write(base64.b64encode(picture.getvalue()).decode())
    f.write("\">\n</body></html>\n")
os.replace(page + ".part", page)
ms = x.astype("datetime64[ms]").astype("int64")
print(json.dumps({"step_ms": (time.perf_counter() - start) * 1000,
                  "result": {"points": int(len(x)), "first": int(ms[0]), "last": int(ms[-1]),
                             "sum": float(y.sum())}}))
)PY";

// What vexo's page draws: the points of its one line, their first and last
// time and the sum of their values.
std::optional<Json> option_result(const Json& option) {
    try {
        const Json& data = option.at("series").at(0).at("data");
        double sum = 0.0;
        for (const Json& point : data) sum += point.at(1).get<double>();
        return Json{{"points", data.size()},
                    {"first", data.front().at(0).get<std::int64_t>()},
                    {"last", data.back().at(0).get<std::int64_t>()},
                    {"sum", sum}};
    } catch (const std::exception& e) {
        std::cerr << "line_bench: the option does not read as a line series: " << e.what() << "\n";
        return std::nullopt;
    }
}

std::string difference(const Json& a, const Json& b) {
    for (const char* key : {"points", "first", "last"}) {
        if (a.at(key) != b.at(key)) return fmt::format("{} {} against {}", key, a.at(key).dump(), b.at(key).dump());
    }
    const double x = a.at("sum").get<double>(), y = b.at("sum").get<double>();
    if (std::abs(x - y) > 1e-9 * std::max(std::abs(x), std::abs(y))) return fmt::format("sums {} against {}", x, y);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 1'000'000;
    int pairs = 5;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--rows", [&](const char* v) { n = std::max<std::size_t>(2, std::stoul(v)); }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "line_bench [--rows N] [--pairs P] [--cache DIR]")) return 2;
    if (!pin_to_bench_cores("line_bench")) return 1;
    const fs::path scratch = cache / "scratch";
    fs::create_directories(scratch);
    const fs::path ws = line_workspace(cache, n);
    const fs::path out = scratch / "line-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), ws.string(), "--out", out.string()},
         [=](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "line_bench");
             if (!option) return std::nullopt;
             auto result = option_result(*option);
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {"pandas+matplotlib",
         {python_program(), "-c", kPeerScript, (ws / "data/series.csv").string(), (scratch / "line-peer.html").string()},
         [](const Run& run) -> std::optional<SideResult> {
             const auto j = printed_json(run, "line_bench");
             if (!j) return std::nullopt;
             return SideResult{j->at("result"), j->at("step_ms").get<double>()};
         }},
    };
    const ResultCheck check{difference, [](const Json& r) {
                                return fmt::format("{} points from {} to {} ms, values summing to {}",
                                                   r.at("points").get<std::size_t>(), r.at("first").get<std::int64_t>(),
                                                   r.at("last").get<std::int64_t>(), r.at("sum").get<double>());
                            }};
    return compare_processes(fmt::format("a line over {} distinct timestamps", n), sides, pairs, "line_bench", check)
               ? 0
               : 1;
}
