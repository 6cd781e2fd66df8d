// scatter_bench: the scatter figure of N points with a numeric colour
// channel, the whole vexo-render job against a pandas script that does the
// same job the fastest way pandas offers (DataFrame.to_json).
//
//   scatter_bench [--points N] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of x and y uniform
// in [0, 100) and a colour value uniform in [0, 1000), four decimals each,
// none missing; its specification has one point mark of y by x coloured
// by the value. A float64 copy of the same numbers feeds the inner step.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory from wait4):
//   vexo-render : `vexo-render WS --out DIR`, the figure page written;
//   vexo step   : this program with --once: the colour range,
//                 process_2D_dotglyph_echarts on a frame of the points (read
//                 untimed) and the option's text through script_json, the
//                 way the figure pages write it, timed inside;
//   pandas to_json : read_csv, the colour range, the rows in 256 colour
//                 steps (one stable argsort), each step's [x, y, value]
//                 rows written by DataFrame.to_json(orient="values") as a
//                 large series in the step's colour inside an option of
//                 the same keys written with json.dumps (compact), to a
//                 file; the step after read_csv timed inside (Debian's
//                 python3-pandas).
// The result compared: the number of points, the colour range and the sums
// of x, y and value over the points each side wrote (vexo's read back from
// its page or text, after the timed process).
//
// After one warm-up round, P rounds (default 5) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 2;  // bump when the generated data changes

// The peer, written the fastest way pandas offers, writes the figure vexo
// writes: the points in 256 equal steps of the colour range, one large
// series per step in the colour of the step's middle on the colour bar
// (the bar's stops mixed with numpy), each step's [x, y, value] rows
// written by DataFrame.to_json as one text (no Python lists are made);
// the rows are put in step order by one stable argsort, and each step is
// a slice of them.
const char* kPandasScript = R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
df = None
start = time.perf_counter()
df = pd.read_csv(path, dtype={"x": "float64", "y": "float64", "value": "float64"})
read = time.perf_counter()
x, y, c = df["x"].to_numpy(), df["y"].to_numpy(), df["value"].to_numpy()
cmin, cmax = float(np.nanmin(c)), float(np.nanmax(c))
n = len(df)
STEPS = 256
stops = np.array([[0x44, 0x01, 0x54], [0x21, 0x91, 0x8c], [0xfd, 0xe7, 0x25]], dtype=float)
at = (np.arange(STEPS) + 0.5) / STEPS * (len(stops) - 1)
left = np.floor(at).astype(int)
right = np.minimum(left + 1, len(stops) - 1)
mixed = np.floor(stops[left] + (stops[right] - stops[left]) * (at - left)[:, None] + 0.5).astype(int)
colours = ["#%02x%02x%02x" % tuple(rgb) for rgb in mixed]
step = np.clip(((c - cmin) * (STEPS / (cmax - cmin))).astype(np.int64), 0, STEPS - 1)
order = np.argsort(step, kind="stable")
bounds = np.searchsorted(step[order], np.arange(STEPS + 1))
ordered = df[["x", "y", "value"]].iloc[order]
series, texts = [], []
for k in range(STEPS):
    if bounds[k] == bounds[k + 1]:
        continue
    texts.append(ordered.iloc[bounds[k]:bounds[k + 1]].to_json(orient="values"))
    series.append({"type": "scatter", "name": "Value", "data": "@@rows@@",
                   "itemStyle": {"color": colours[k], "opacity": 1.0, "borderWidth": 0},
                   "large": True, "largeThreshold": 0, "symbolSize": 3.33})
option = {
    "backgroundColor": "transparent",
    "title": {"text": "Point cloud : [Y] by [X]  colored with [Value]", "left": "center"},
    "xAxis": {"type": "value", "name": "X", "scale": True},
    "yAxis": {"type": "value", "name": "Y", "scale": True},
    "tooltip": {"trigger": "item"},
    "legend": {"show": False},
    "series": series,
    "visualMap": [{"type": "continuous", "min": cmin, "max": cmax, "dimension": 2, "calculable": False,
                   "seriesIndex": [], "orient": "vertical", "inRange": {"color": ["#440154", "#21918c", "#fde725"]}}],
    "dataZoom": [{"type": "inside", "xAxisIndex": 0}, {"type": "inside", "yAxisIndex": 0}],
}
parts = json.dumps(option, separators=(",", ":")).split('"@@rows@@"')
with open(out, "w") as f:
    for k, text in enumerate(texts):
        f.write(parts[k])
        f.write(text)
    f.write(parts[-1])
elapsed = time.perf_counter() - read
print(json.dumps({"step_ms": elapsed * 1000, "result": {"points": n, "min": cmin, "max": cmax,
                  "sum_x": float(x.sum()), "sum_y": float(y.sum()), "sum_value": float(c.sum())}}))
)PY";

// The document: the points by x and y, coloured by value.
const std::string kSpecification = specification_text({
    .name = "bench scatter",
    .data = "points",
    .fields = {{"x", "FLOAT", 0, 100}, {"y", "FLOAT", 0, 100}, {"value"}},
    .channels = {{1}, {2}, {3, true}},
    .marks = {kColouredPointMark},
});

// ------------------------------------------------------------ the data

struct Points {
    fs::path workspace;
    fs::path arrays;
};

Points make_points(const fs::path& cache, std::size_t n) {
    const auto generate = [n] {
        vexo::Random rng(20240601);
        std::vector<double> values(n * 3);
        const auto four_decimals = [](double v) { return std::round(v * 1e4) / 1e4; };
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = four_decimals(rng.uniform() * 100);
            values[n + i] = four_decimals(rng.uniform() * 100);
            values[2 * n + i] = four_decimals(rng.uniform() * 1000);
        }
        return values;
    };
    Points points;
    points.arrays = cached_arrays(cache / fmt::format("v{}-points-{}.f64", kDataVersion, n), n * 3, generate);
    points.workspace = csv_workspace(cache / fmt::format("v{}-scatter-{}", kDataVersion, n), "points",
                                     kSpecification, [&](std::ostream& out) {
                                         const std::vector<double> v = generate();
                                         std::string text = "x,y,value\n";
                                         for (std::size_t i = 0; i < n; ++i) {
                                             fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},{:.4f}\n", v[i],
                                                            v[n + i], v[2 * n + i]);
                                         }
                                         out << text;
                                     });
    return points;
}

// What a scatter option shows: its points, their colour range and the sums
// of x, y and value over the points ([x, y, value] rows of its series: one,
// or one per colour of a large scatter).
std::optional<Json> scatter_result(const Json& option) {
    try {
        const Json& series = option.at("series");
        if (series.empty()) throw std::runtime_error("no series");
        std::size_t points = 0;
        double sx = 0, sy = 0, sv = 0;
        for (const Json& one : series) {
            for (const Json& row : one.at("data")) {
                ++points;
                sx += row.at(0).get<double>();
                sy += row.at(1).get<double>();
                sv += row.at(2).get<double>();
            }
        }
        const Json& map = option.at("visualMap").is_array() ? option.at("visualMap").at(0) : option.at("visualMap");
        return Json{{"points", points}, {"min", map.at("min")},  {"max", map.at("max")},
                    {"sum_x", sx},           {"sum_y", sy},           {"sum_value", sv}};
    } catch (const std::exception& e) {
        std::cerr << "scatter_bench: the option does not read as one scatter series: " << e.what() << "\n";
        return std::nullopt;
    }
}

// ------------------------------------------------------------ the vexo side

// A point frame over the three arrays, titled as the numpy side's option.
vexo::builder::VizFrame frame_of(std::vector<double> x, std::vector<double> y, std::vector<double> value) {
    vexo::builder::VizFrame frame;
    frame.markType = "PointMark";
    frame.mark = std::make_shared<vexo::models::PointMark>(vexo::models::PointMark({.id = 1, .name = "points"}));
    const std::size_t n = x.size();
    frame.x = vexo::Column::float64(std::move(x));
    frame.y = vexo::Column::float64(std::move(y));
    frame.z = vexo::Column::float64(std::vector<double>(n, 0.0));
    frame.color = vexo::Column::float64(std::move(value));
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#440154", "#21918c", "#fde725"}}));
    frame.xTitle = "X";
    frame.yTitle = "Y";
    frame.zTitle = "EMPTY";
    frame.colorTitle = "Value";
    frame.sizeTitle = "EMPTY";
    frame.xExtent = 100;
    frame.yExtent = 100;
    frame.zExtent = 0;
    return frame;
}

// One vexo step in this process: prints the step's JSON line.
int run_once(const fs::path& file, std::size_t n) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    std::vector<double> x, y, value;
    if (!read_arrays(file, n, {&x, &y, &value}, "scatter_bench")) return 1;
    vexo::builder::VizFrame frame = frame_of(std::move(x), std::move(y), std::move(value));
    vexo::State state;

    const auto start = std::chrono::steady_clock::now();
    double lo = INFINITY, hi = -INFINITY;
    for (const double v : frame.color.float64_values()) {
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    frame.colorBounds = {lo, hi};
    const auto built_option = vexo::builder::construction::dotglyph::process_2D_dotglyph_echarts(frame, state);
    const auto built = std::chrono::steady_clock::now();
    const Json& option = std::get<Json>(built_option.object);
    const std::string text = vexo::builder::script_json(option);
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    const double text_ms = std::chrono::duration<double, std::milli>(end - built).count();

    const auto result = scatter_result(Json::parse(text));
    if (!result) return 1;
    std::cout << Json{{"step_ms", ms}, {"text_ms", text_ms}, {"result", *result}}.dump() << std::endl;
    return 0;
}

// ------------------------------------------------------------ the report

std::optional<SideResult> printed_result(const Run& run) {
    const auto j = printed_json(run, "scatter_bench");
    if (!j) return std::nullopt;
    return SideResult{j->at("result"), j->at("step_ms").get<double>()};
}

bool bench(const Points& points, std::size_t n, int pairs, const std::string& self, const fs::path& scratch) {
    const fs::path out = scratch / "scatter-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), points.workspace.string(), "--out", out.string()},
         [&](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "scatter_bench");
             if (!option) return std::nullopt;
             auto result = scatter_result(*option);
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {"vexo step", {self, "--once", points.arrays.string(), std::to_string(n)}, printed_result},
        {"pandas to_json",
         {python_program(), "-c", kPandasScript, (points.workspace / "data/points.csv").string(),
          (scratch / "scatter-peer.json").string()},
         printed_result},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b); },
                            [](const Json& r) {
                                return fmt::format("{} points, colour range {} .. {}, sums x {:.4f} y {:.4f} "
                                                   "value {:.4f}",
                                                   r.at("points").get<std::int64_t>(), r.at("min").dump(),
                                                   r.at("max").dump(), r.at("sum_x").get<double>(),
                                                   r.at("sum_y").get<double>(), r.at("sum_value").get<double>());
                            }};
    return compare_processes(fmt::format("scatter figure of {} points", n), sides, pairs, "scatter_bench", check);
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("scatter_bench")) return 1;
    const auto args = parse_bench_args(argc, argv, "scatter_bench", "points", 1'000'000);
    if (!args) return 2;
    if (args->once) return run_once(args->once->first, args->once->second);
    const Points points = make_points(args->cache, args->count);
    fs::create_directories(args->cache / "scratch");
    return bench(points, args->count, args->pairs, args->self.string(), args->cache / "scratch") ? 0 : 1;
}
