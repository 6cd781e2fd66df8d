// category_scatter_bench: a scatter of N points coloured by a text category,
// drawn by vexo-render over few and over many distinct categories, each
// against a pandas + json script that does the same job.
//
//   category_scatter_bench [--points N] [--few F] [--many M] [--pairs P] [--cache DIR]
//
// The workspaces (made once per size under DIR): a CSV of x and y uniform
// in [0, 100) (four decimals) and the text "cat", "k<i>" with i the row
// number modulo the category count, so that every category has rows; the
// same x and y in both, F categories (default 8) in one and M (default
// 100,000) in the other. Each specification has one point mark of y by x
// coloured by cat as a discrete channel.
//
// The sides of each workspace, each a process of its own, timed whole
// (wall time, CPU time = user + system, peak resident memory from wait4):
//   vexo-render C : `vexo-render WS --out DIR` on the C-category workspace;
//   pandas+json C : read_csv with cat read as `category`, the rows grouped
//                   into the series vexo writes (one per category, or past
//                   the distinct colours one per colour) by one stable
//                   argsort of the codes, each series' [x, y] rows written
//                   by DataFrame.to_json inside an option written with
//                   json.dumps (compact), into an ECharts page as vexo
//                   writes one (the bundle copied beside it, a status line
//                   that turns "ok" when the chart is drawn); the step
//                   after read_csv timed inside (Debian's python3-pandas).
// The result compared: the number of points and the sums of x and y over
// the points each side wrote. Each side's own series count is checked
// apart (expected_series). The bench binds itself to the bench cores (see
// pin_to_bench_cores), so both sides run on the same cores however it is
// started.
//
// After one warm-up round, P rounds (default 3) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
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
#include "vexo/models/category_spread.hpp"
#include "vexo/models/color.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes

// The peer writes the figure vexo writes: one series per category up to
// the palette's distinct colours (argv[3], 252 for TABLEAU_20 past 252
// categories); past them one series per colour of the distinct ones in turn (categories in text order), each the rows of its categories.
// The rows are put in series order by one stable argsort of their codes
// (pandas' categorical codes, no Python loop over rows or categories) and
// each series' [x, y] rows written as one text by DataFrame.to_json.
const std::string kPandasScript = std::string(kEchartsPagePy) + R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(path, dtype={"x": "float64", "y": "float64", "cat": "category"})
read = time.perf_counter()
cat = df["cat"].cat
names = cat.categories
codes = cat.codes.to_numpy()
distinct = int(sys.argv[3])
if len(names) > distinct:
    groups = distinct
    key = codes % groups
    labels = ["%s, \u2026 (%d categories)" % (names[k], len(names[k::groups])) for k in range(groups)]
else:
    groups, key, labels = len(names), codes, list(names)
order = np.argsort(key, kind="stable")
bounds = np.searchsorted(key[order], np.arange(groups + 1))
ordered = df[["x", "y"]].iloc[order]
series, texts = [], []
for k in range(groups):
    if bounds[k] == bounds[k + 1]:
        continue
    texts.append(ordered.iloc[bounds[k]:bounds[k + 1]].to_json(orient="values"))
    series.append({"type": "scatter", "name": labels[k], "data": "@@rows@@", "large": True})
option = {"legend": {"show": True, "data": [s["name"] for s in series]},
          "xAxis": {"type": "value", "scale": True}, "yAxis": {"type": "value", "scale": True}, "series": series}
parts = json.dumps(option, separators=(",", ":")).split('"@@rows@@"')
def pieces():
    for k, text in enumerate(texts):
        yield parts[k]
        yield text
    yield parts[-1]
write_echarts_page(out, "categories", sys.argv[4], pieces())
elapsed = time.perf_counter() - read
print(json.dumps({"step_ms": elapsed * 1000,
                  "result": {"points": len(df), "sum_x": float(df["x"].sum()), "sum_y": float(df["y"].sum())},
                  "series": len(series)}))
)PY";

const std::string kSpecification = category_scatter_specification("bench category scatter");

// The workspace of n points over `categories` categories.
fs::path make_workspace(const fs::path& cache, std::size_t n, std::size_t categories) {
    return csv_workspace(
        cache / fmt::format("v{}-category-scatter-{}-{}", kDataVersion, n, categories), "points", kSpecification,
        [&](std::ostream& out) {
            vexo::Random rng(20241218);
            const auto four_decimals = [](double v) { return std::round(v * 1e4) / 1e4; };
            std::string text = "x,y,cat\n";
            for (std::size_t i = 0; i < n; ++i) {
                const double x = four_decimals(rng.uniform() * 100);
                const double y = four_decimals(rng.uniform() * 100);
                fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},k{}\n", x, y, i % categories);
            }
            out << text;
        });
}

// The colours TABLEAU_20 gives this many categories that the eye tells
// apart (its own, then colours made to differ, up to 256).
std::size_t distinct_colours(std::size_t categories) {
    vexo::models::ColorPalette palette({.id = 1, .name = vexo::models::ColorPaletteName::TABLEAU_20});
    return vexo::models::spread_category_colors(*palette.getValues(), static_cast<std::int64_t>(categories)).distinct;
}

// The series a figure of this many categories has: one per category, or
// past the distinct colours one per colour.
std::size_t expected_series(std::size_t categories) { return std::min(categories, distinct_colours(categories)); }

// What a page's option shows: its points and the sums of x and y over
// them, across all its series; nullopt unless it has the series
// expected_series gives.
std::optional<Json> option_result(const Json& option, std::size_t categories, const std::string& side) {
    try {
        const Json& series = option.at("series");
        if (series.size() != expected_series(categories)) {
            std::cerr << fmt::format("category_scatter_bench: {}: {} series for {} categories\n", side,
                                     series.size(), categories);
            return std::nullopt;
        }
        std::size_t points = 0;
        double sx = 0, sy = 0;
        for (const Json& s : series) {
            for (const Json& row : s.at("data")) {
                sx += row.at(0).get<double>();
                sy += row.at(1).get<double>();
                ++points;
            }
        }
        return Json{{"points", points}, {"sum_x", sx}, {"sum_y", sy}};
    } catch (const std::exception& e) {
        std::cerr << "category_scatter_bench: " << side << ": the option does not read as scatter series: "
                  << e.what() << "\n";
        return std::nullopt;
    }
}

// vexo-render against the pandas peer on the workspace of this many
// categories.
bool bench_categories(std::size_t n, std::size_t categories, int pairs, const fs::path& cache) {
    const fs::path scratch = cache / "scratch";
    fs::create_directories(scratch);
    const fs::path ws = make_workspace(cache, n, categories);
    const std::string name = fmt::format("vexo-render {}", categories);
    const fs::path out = scratch / fmt::format("category-scatter-out-{}", categories);
    const std::string peer_name = fmt::format("pandas+json {}", categories);
    const std::vector<ProcessSide> sides = {
        {name,
         {render_program(), ws.string(), "--out", out.string()},
         [=](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "category_scatter_bench");
             if (!option) return std::nullopt;
             auto result = option_result(*option, categories, name);
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {peer_name,
         {python_program(), "-c", kPandasScript, (ws / "data/points.csv").string(),
          (scratch / fmt::format("category-scatter-peer-{}", categories) / "figure.html").string(),
          std::to_string(distinct_colours(categories)), echarts_bundle()},
         [&](const Run& run) -> std::optional<SideResult> {
             const auto j = printed_json(run, "category_scatter_bench");
             if (!j) return std::nullopt;
             if (j->at("series") != expected_series(categories)) {
                 std::cerr << "category_scatter_bench: " << peer_name << ": " << j->at("series").dump()
                           << " series\n";
                 return std::nullopt;
             }
             return SideResult{j->at("result"), j->at("step_ms").get<double>()};
         }},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b); },
                            [](const Json& r) {
                                return fmt::format("{} points, sums x {:.4f} y {:.4f}",
                                                   r.at("points").get<std::int64_t>(), r.at("sum_x").get<double>(),
                                                   r.at("sum_y").get<double>());
                            }};
    return compare_processes(fmt::format("scatter of {} points coloured by {} text categories", n, categories), sides,
                             pairs, "category_scatter_bench", check);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 1'000'000, few = 8, many = 100'000;
    int pairs = 3;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--points", [&](const char* v) { n = std::stoul(v); }},
        {"--few", [&](const char* v) { few = std::max<std::size_t>(1, std::stoul(v)); }},
        {"--many", [&](const char* v) { many = std::max<std::size_t>(1, std::stoul(v)); }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "category_scatter_bench [--points N] [--few F] [--many M] [--pairs P] [--cache DIR]")) {
        return 2;
    }
    if (few > n || many > n) {
        std::cerr << "category_scatter_bench: every category needs a row: --few and --many at most --points\n";
        return 2;
    }
    if (!pin_to_bench_cores("category_scatter_bench")) return 1;
    return bench_categories(n, few, pairs, cache) && bench_categories(n, many, pairs, cache) ? 0 : 1;
}
