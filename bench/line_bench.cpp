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

const char* kSpecification = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="bench line" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="series">
      <fields>
        <field id="1" name="time" dataType="DATETIME"/>
        <field id="2" name="value" dataType="FLOAT"/>
      </fields>
      <file format="CSV" location="data/series.csv"/>
    </rawData>
  </datas>
  <colorPalettes/>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="1" label="time" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
      <numericChannel id="2" label="value" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
    </numericChannels>
    <colorChannels/>
    <shapeChannels/>
  </channels>
  <marks>
    <line id="1" name="series" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" size="UNDEFINED" upper_y="UNDEFINED" lower_y="UNDEFINED" smooth="UNDEFINED"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="bench line" description=""/>
</chartDoc>
)XML";

// The civil date of a day count from 1970-01-01 (Howard Hinnant's algorithm).
std::array<int, 3> civil(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

fs::path line_workspace(const fs::path& cache, std::size_t n) {
    return csv_workspace(cache / fmt::format("v1-line-{}", n), "series", kSpecification, [&](std::ostream& out) {
        vexo::Random rng(20261221);
        constexpr std::int64_t kStart = 1577836800;  // 2020-01-01 00:00:00
        std::string text = "time,value\n";
        double value = 100.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t t = kStart + 37 * static_cast<std::int64_t>(i);
            const auto [y, m, d] = civil(t / 86400);
            const std::int64_t s = t % 86400;
            value += 2.0 * rng.uniform() - 1.0;
            fmt::format_to(std::back_inserter(text), "{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:.4f}\n", y, m, d, s / 3600,
                           s / 60 % 60, s % 60, value);
        }
        out << text;
    });
}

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
