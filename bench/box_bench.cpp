// box_bench: the box plot of N rows in 12 categories and 4 colour
// subgroups, the whole vexo-render job against a pandas + numpy script
// that does the same job.
//
//   box_bench [--rows N] [--pairs P] [--cache DIR]
//
// The workspace (made once per size under DIR): a CSV of a text category
// "cat" (k00 ... k11), a text colour "kind" (c0 ... c3) and a value spread
// as a bell around a centre per category and colour; its specification
// has one box mark of the value by category, coloured by kind.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory from wait4):
//   vexo-render  : `vexo-render WS --out DIR`, the figure page written;
//   vexo step    : this program with --once: the box option built from the
//                  rows (read from a float64 copy, untimed) and written
//                  as JSON text, timed inside as the inner step;
//   pandas+numpy : read_csv with category columns, one stable sort of the
//                  rows on the small integer key category * 4 + colour,
//                  np.percentile of each key's slice, the option written
//                  as JSON text to a file; the step after read_csv is
//                  timed inside.
// The result compared: the five numbers of every category and colour,
// read from vexo's page and from the peer's output. After one warm-up
// round, P rounds (default 5) run every side once in alternating order;
// the report gives medians with min and max, and the ratios round by
// round. Not a test: it fails only when the sides disagree.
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

constexpr int kDataVersion = 2;
constexpr int kCategories = 12;
constexpr int kColors = 4;

const char* kPandasScript = R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
start = time.perf_counter()
df = pd.read_csv(path, dtype={"cat": "category", "kind": "category", "value": "float64"})
read = time.perf_counter()
cats = [str(c) for c in df["cat"].cat.categories]
kinds = [str(c) for c in df["kind"].cat.categories]
cat = df["cat"].cat.codes.to_numpy().astype(np.int32)
kind = df["kind"].cat.codes.to_numpy().astype(np.int32)
v = df["value"].to_numpy()
ok = (cat >= 0) & (kind >= 0) & ~np.isnan(v)
key = (cat * len(kinds) + kind)[ok]
v = v[ok]
order = np.argsort(key, kind="stable")
v = v[order]
bounds = np.concatenate(([0], np.cumsum(np.bincount(key, minlength=len(cats) * len(kinds)))))
series, cells = [], {}
for c, name in enumerate(kinds):
    data = []
    for k, label in enumerate(cats):
        a, b = bounds[k * len(kinds) + c], bounds[k * len(kinds) + c + 1]
        q = np.percentile(v[a:b], [0, 25, 50, 75, 100]).tolist() if b > a else [None] * 5
        data.append(q)
        cells[label + "|" + name] = q
    series.append({"type": "boxplot", "name": name, "data": data})
option = {"xAxis": {"type": "category", "data": cats}, "yAxis": {"type": "value"}, "series": series}
with open(out, "w") as f:
    f.write(json.dumps(option, separators=(",", ":")))
elapsed = time.perf_counter() - read
print(json.dumps({"step_ms": elapsed * 1000, "cells": cells}))
)PY";

// The document: boxes of value per category, coloured by kind.
const std::string kSpecification = specification_text({
    .name = "bench boxes",
    .data = "rows",
    .fields = {{"cat", "STRING", 0, 11}, {"value", "FLOAT", 0, 150}, {"kind", "STRING", 0, 3}},
    .palette = "TABLEAU_20",
    .palette_type = "QUALITATIVE",
    .channels = {{1, false, true}, {2}, {3, true, true}},
    .marks = {R"(<box id="1" name="rows" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" violin="false" )"
              R"(horizontal="false"/>)"},
});

// The rows: category, colour and value of each, the same in the CSV and
// in the float64 copy the inner step reads.
struct Rows {
    fs::path workspace;
    fs::path arrays;
};

Rows make_rows(const fs::path& cache, std::size_t n) {
    Rows rows;
    const auto generate = [n] {
        vexo::Random rng(20240602);
        std::vector<double> values(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            const auto category = static_cast<int>(rng.uniform() * kCategories);
            const auto color = static_cast<int>(rng.uniform() * kColors);
            values[i] = category;
            values[n + i] = color;
            // Sum of uniforms: a bell around the cell's centre, kept to the
            // four decimals the CSV holds.
            double bell = 0;
            for (int k = 0; k < 4; ++k) bell += rng.uniform();
            values[2 * n + i] = std::round((10.0 * category + 3.0 * color + 5.0 * bell) * 1e4) / 1e4;
        }
        return values;
    };
    rows.arrays = cached_arrays(cache / fmt::format("v{}-boxrows-{}.f64", kDataVersion, n), n * 3, generate);
    rows.workspace = csv_workspace(cache / fmt::format("v{}-boxes-{}", kDataVersion, n), "rows", kSpecification,
                                   [&](std::ostream& out) {
                                       const std::vector<double> v = generate();
                                       std::string text = "cat,value,kind\n";
                                       for (std::size_t i = 0; i < n; ++i) {
                                           fmt::format_to(std::back_inserter(text), "k{:02d},{:.4f},c{}\n",
                                                          static_cast<int>(v[i]), v[2 * n + i],
                                                          static_cast<int>(v[n + i]));
                                       }
                                       out << text;
                                   });
    return rows;
}

// The five numbers of every "category|colour" of a box option.
Json cells_of(const Json& option) {
    Json cells = Json::object();
    const Json& labels = option.at("xAxis").at("data");
    for (const Json& series : option.at("series")) {
        const Json& data = series.at("data");
        for (std::size_t k = 0; k < data.size(); ++k)
            cells[labels.at(k).get<std::string>() + "|" + series.at("name").get<std::string>()] = data.at(k);
    }
    return cells;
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
    for (int k = 0; k < kCategories; ++k) frame.xDiscreteLabels.push_back(fmt::format("k{:02d}", k));
    frame.useDiscreteColor = true;
    for (int c = 0; c < kColors; ++c) frame.labelToColor[std::int64_t{c}] = fmt::format("c{}", c);
    frame.xExtent = kCategories;
    frame.yExtent = 1.0;
    frame.colorTitle = "kind";
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#440154", "#21918c", "#fde725"}}));
    vexo::State state;

    const auto start = std::chrono::steady_clock::now();
    const auto result = vexo::builder::construction::whiskerglyph::_process_box_echarts(frame, state);
    const Json& option = std::get<Json>(result.object);
    const std::string text = option.dump(-1, ' ', true, Json::error_handler_t::replace);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << Json{{"step_ms", ms}, {"cells", cells_of(option)}, {"bytes", text.size()}}.dump() << std::endl;
    return 0;
}

std::optional<SideResult> printed_cells(const Run& run) {
    const auto j = printed_json(run, "box_bench");
    if (!j) return std::nullopt;
    return SideResult{j->at("cells"), j->at("step_ms").get<double>()};
}

bool bench(const Rows& rows, std::size_t n, int pairs, const std::string& self, const fs::path& scratch) {
    const fs::path out = scratch / "box-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), rows.workspace.string(), "--out", out.string()},
         [&](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "box_bench");
             if (!option) return std::nullopt;
             return SideResult{cells_of(*option)};
         }},
        {"vexo step", {self, "--once", rows.arrays.string(), std::to_string(n)}, printed_cells},
        {"pandas+numpy",
         {python_program(), "-c", kPandasScript, (rows.workspace / "data/rows.csv").string(),
          (scratch / "box-peer.json").string()},
         printed_cells},
    };
    const ResultCheck check{
        [](const Json& a, const Json& b) { return differing_entry(a, b); },
        [](const Json& cells) {
            double medians = 0;
            for (const auto& [key, q] : cells.items()) medians += q.at(2).get<double>();
            return fmt::format("five numbers of {} boxes, medians summing to {:.6f}", cells.size(), medians);
        }};
    return compare_processes(fmt::format("box plot of {} rows in {} x {} cells", n, kCategories, kColors), sides,
                             pairs, "box_bench", check);
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("box_bench")) return 1;
    const auto args = parse_bench_args(argc, argv, "box_bench", "rows", 1'000'000);
    if (!args) return 2;
    if (args->once) return run_once(args->once->first, args->once->second);
    const Rows rows = make_rows(args->cache, args->count);
    fs::create_directories(args->cache / "scratch");
    return bench(rows, args->count, args->pairs, args->self.string(), args->cache / "scratch") ? 0 : 1;
}
