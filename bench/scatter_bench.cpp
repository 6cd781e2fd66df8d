// scatter_bench: the flat scatter option of N points with a numeric colour
// channel, built by the point module's 2D builder and written as JSON text,
// against the same steps in numpy and Python's json module.
//
//   scatter_bench [--points N] [--pairs P] [--cache DIR]
//
// The points (made once per size and kept under DIR as three little-endian
// float64 arrays x, y, value, one after the other): x and y uniform in
// [0, 100), the colour value uniform in [0, 1000); no value is missing.
//
// The sides, each a process of its own that reads the arrays first
// (untimed), then times its own step:
//   vexo  : this program with --once: the colour range (min/max of the
//           values), process_2D_dotglyph_echarts on a frame of the points,
//           and the option as compact JSON text, the way the figure pages
//           write it;
//   numpy : the colour range with numpy, the [x, y, value] rows as lists,
//           an option of the same keys and json.dumps with compact
//           separators (Debian's python3-numpy).
// Each side prints its step time, the number of points in its one series,
// the colour range and the length of its text. The whole process is timed
// as well (wall and CPU time, peak resident memory from wait4).
//
// After one warm-up round, P rounds (default 7) run both sides once, in
// alternating order. The report gives medians with min and max, and the
// ratios per round. Not a test: nothing here fails on slow figures; it
// fails when the sides disagree on the points or the colour range.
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

constexpr int kDataVersion = 1;  // bump when the generated data changes

// The numpy side: an option with the keys of the 2D builder's, the rows as
// [x, y, value] lists, compact JSON text.
const char* kNumpyScript = R"PY(
import json, sys, time
import numpy as np
path, n = sys.argv[1], int(sys.argv[2])
raw = np.fromfile(path, dtype="<f8")
x, y, c = raw[:n], raw[n:2 * n], raw[2 * n:3 * n]
start = time.perf_counter()
cmin, cmax = float(np.nanmin(c)), float(np.nanmax(c))
data = np.column_stack((x, y, c)).tolist()
option = {
    "backgroundColor": "transparent",
    "title": {"text": "Point cloud : [Y] by [X]  colored with [Value]", "left": "center"},
    "xAxis": {"type": "value", "name": "X", "scale": True},
    "yAxis": {"type": "value", "name": "Y", "scale": True},
    "tooltip": {"trigger": "item"},
    "legend": {"show": False},
    "series": [{"type": "scatter", "name": "Value", "data": data,
                "itemStyle": {"opacity": 1.0, "borderWidth": 0},
                "large": len(data) > 2000, "largeThreshold": 2000, "symbolSize": 3.33}],
    "visualMap": [{"type": "continuous", "min": cmin, "max": cmax, "dimension": 2, "calculable": True,
                   "orient": "vertical", "inRange": {"color": ["#440154", "#21918c", "#fde725"]}}],
    "dataZoom": [{"type": "inside", "xAxisIndex": 0}, {"type": "inside", "yAxisIndex": 0}],
}
text = json.dumps(option, separators=(",", ":"))
elapsed = time.perf_counter() - start
print(json.dumps({"step_ms": elapsed * 1000, "points": len(option["series"][0]["data"]),
                  "min": cmin, "max": cmax, "bytes": len(text)}))
)PY";

// ------------------------------------------------------------ the data

fs::path make_points(const fs::path& cache, std::size_t n) {
    return cached_doubles(cache / fmt::format("v{}-points-{}.f64", kDataVersion, n), n * 3, [n] {
        vexo::Random rng(20240601);
        std::vector<double> values(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = rng.uniform() * 100;
            values[n + i] = rng.uniform() * 100;
            values[2 * n + i] = rng.uniform() * 1000;
        }
        return values;
    });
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
    if (!read_doubles(file, n, {&x, &y, &value})) {
        std::cerr << "scatter_bench: cannot read " << file << "\n";
        return 1;
    }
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
    const auto result = vexo::builder::construction::dotglyph::process_2D_dotglyph_echarts(frame, state);
    const auto built = std::chrono::steady_clock::now();
    const Json& option = std::get<Json>(result.object);
    const std::string text = option.dump(-1, ' ', true, Json::error_handler_t::replace);
    const auto end = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(end - start).count();
    const double text_ms = std::chrono::duration<double, std::milli>(end - built).count();

    const Json& series = option.at("series");
    const std::size_t points = series.size() == 1 ? series.at(0).at("data").size() : 0;
    std::cout << fmt::format("{{\"step_ms\": {:.3f}, \"points\": {}, \"min\": {:.17g}, \"max\": {:.17g}, "
                             "\"bytes\": {}, \"text_ms\": {:.3f}}}",
                             ms, points, lo, hi, text.size(), text_ms)
              << std::endl;
    return 0;
}

// ------------------------------------------------------------ the report

// What a side built: its points, the colour range, its text length.
struct Outcome {
    std::int64_t points = -1;
    double min = NAN, max = NAN;
    std::int64_t bytes = -1;
    double step_ms = NAN;
    double text_ms = NAN;  // the part of the step spent writing the text (vexo only)

    bool agrees(const Outcome& o) const { return points == o.points && min == o.min && max == o.max; }
    std::string text() const { return fmt::format("{} points, colour range {:.6f} .. {:.6f}", points, min, max); }
};

std::optional<Outcome> outcome_of(const std::string& out) {
    try {
        const Json j = Json::parse(out);
        Outcome o;
        o.points = j.at("points").get<std::int64_t>();
        o.min = j.at("min").get<double>();
        o.max = j.at("max").get<double>();
        o.bytes = j.at("bytes").get<std::int64_t>();
        o.step_ms = j.at("step_ms").get<double>();
        if (j.contains("text_ms")) o.text_ms = j.at("text_ms").get<double>();
        return o;
    } catch (const std::exception& e) {
        std::cerr << "scatter_bench: unexpected side output: " << e.what() << ": " << out << "\n";
        return std::nullopt;
    }
}

struct Side {
    std::string name;
    std::vector<double> wall, cpu, step, text, peak;
    std::int64_t bytes = 0;
};

bool bench(const fs::path& file, std::size_t n, int pairs, const std::string& self) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::vector<std::vector<std::string>> commands = {
        {self, "--once", file.string(), std::to_string(n)},
        {python, "-c", kNumpyScript, file.string(), std::to_string(n)},
    };
    std::array<Side, 2> sides;
    sides[0].name = "vexo";
    sides[1].name = "numpy+json";
    const std::string load_before = load_average();
    std::optional<Outcome> reference;
    for (int round = 0; round <= pairs; ++round) {  // round 0 warms up
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
            const auto run = run_child(commands[i], "scatter_bench");
            if (!run) return false;
            const auto outcome = outcome_of(run->out);
            if (!outcome) return false;
            if (!reference) reference = outcome;
            if (!outcome->agrees(*reference)) {
                std::cout << "the sides DISAGREE: " << sides[i].name << ": " << outcome->text()
                          << ", first side: " << reference->text() << "\n";
                return false;
            }
            if (round == 0) continue;
            Side& s = sides[i];
            s.wall.push_back(run->wall_ms);
            s.cpu.push_back(run->cpu_ms);
            s.step.push_back(outcome->step_ms);
            if (!std::isnan(outcome->text_ms)) s.text.push_back(outcome->text_ms);
            s.peak.push_back(run->peak_mb);
            s.bytes = outcome->bytes;
        }
    }

    std::cout << fmt::format("\n{} points, {} pairs after a warm-up, load average {} before, {} after\n", n, pairs,
                             load_before, load_average());
    std::cout << fmt::format("{:<11} {:>24} {:>24} {:>24} {:>20} {:>10}\n", "side", "own step ms", "process wall ms",
                             "process cpu ms", "peak MB", "text MB");
    for (const Side& s : sides) {
        std::cout << fmt::format("{:<11} {:>24} {:>24} {:>24} {:>20} {:>10.1f}\n", s.name, show(spread(s.step)),
                                 show(spread(s.wall)), show(spread(s.cpu)), show(spread(s.peak)),
                                 static_cast<double>(s.bytes) / 1e6);
    }
    std::vector<double> build;
    for (std::size_t r = 0; r < sides[0].step.size(); ++r) build.push_back(sides[0].step[r] - sides[0].text[r]);
    std::cout << fmt::format("vexo step: the option built in {} ms, its text written in {} ms\n", show(spread(build)),
                             show(spread(sides[0].text)));
    std::cout << "both sides agree: " << reference->text() << "\n";
    // Ratios per round, then their median and range.
    std::vector<double> step, wall, peak;
    for (std::size_t r = 0; r < sides[0].step.size(); ++r) {
        step.push_back(sides[1].step[r] / sides[0].step[r]);
        wall.push_back(sides[1].wall[r] / sides[0].wall[r]);
        peak.push_back(sides[1].peak[r] / sides[0].peak[r]);
    }
    std::cout << fmt::format("numpy+json / vexo: own step {}x, process wall {}x, peak memory {}x\n",
                             show(spread(step), 2), show(spread(wall), 2), show(spread(peak), 2));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t points = 1'000'000;
    int pairs = 7;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once" && i + 2 < argc) return run_once(argv[i + 1], std::stoul(argv[i + 2]));
        if (arg == "--points" && i + 1 < argc) {
            points = std::stoul(argv[++i]);
        } else if (arg == "--pairs" && i + 1 < argc) {
            pairs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--cache" && i + 1 < argc) {
            cache = argv[++i];
        } else {
            std::cerr << "usage: scatter_bench [--points N] [--pairs P] [--cache DIR]\n";
            return 2;
        }
    }
    const fs::path file = make_points(cache, points);
    return bench(file, points, pairs, self.string()) ? 0 : 1;
}
