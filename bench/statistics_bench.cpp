// statistics_bench: figures that are statistics of every row of a large
// table, the whole vexo-render job against a pandas script computing the
// same statistic over the same rows.
//
//   statistics_bench [--rows N] [--pairs P] [--cache DIR]
//
// Two figures over a CSV of N rows (default 10,000,000, past the sample of
// 1,000,000 rows that marks drawing each row as itself take):
//   bars     : the mean of "sales" (two decimals) in each of 50 categories
//              "c00" ... "c49" (a text column); pandas reads the category
//              column as `category` and takes groupby(observed=True).mean();
//   heat map : the mean of "level" in each cell of a 100 x 100 lattice of
//              whole numbers gx, gy (one cell per lattice point); pandas
//              takes groupby(["gx", "gy"]).mean().
// Each pandas script writes its statistics as JSON text to a file, as
// vexo-render writes its page; the step after read_csv is timed inside.
// The results compared: every bar's mean, every cell's mean (within 1e-9
// of each other: the sums run in another order).
//
// After one warm-up round, P rounds (default 5) run both sides once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

using namespace bench_support;
using vexo::Json;
namespace fs = std::filesystem;

const char* kBarsScript = R"PY(
import json, sys, time
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(path, dtype={"category": "category", "sales": "float64"})
read = time.perf_counter()
means = df.groupby("category", observed=True)["sales"].mean()
result = {str(k): float(v) for k, v in means.items()}
with open(out, "w") as f:
    f.write(json.dumps({"xAxis": {"data": list(result)}, "series": [{"type": "bar", "data": list(result.values())}]}))
print(json.dumps({"step_ms": (time.perf_counter() - read) * 1000, "result": result}))
)PY";

const char* kCellsScript = R"PY(
import json, sys, time
import pandas as pd
path, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(path, dtype={"gx": "int64", "gy": "int64", "level": "float64"})
read = time.perf_counter()
means = df.groupby(["gx", "gy"])["level"].mean()
result = {f"{x},{y}": float(v) for (x, y), v in means.items()}
with open(out, "w") as f:
    f.write(json.dumps({"series": [{"type": "heatmap", "data": [[x, y, v] for (x, y), v in means.items()]}]}))
print(json.dumps({"step_ms": (time.perf_counter() - read) * 1000, "result": result}))
)PY";

constexpr int kDataVersion = 1;  // bump when the generated data changes
constexpr int kCategories = 50;
constexpr int kSide = 100;

fs::path bars_workspace(const fs::path& cache, std::size_t n) {
    const std::string spec = specification_text({
        .name = "bench bars",
        .data = "sales",
        .fields = {{"category", "STRING"}, {"sales", "FLOAT", 0, 100}},
        .palette = "TABLEAU_20",
        .palette_type = "QUALITATIVE",
        .channels = {{1, false, true}, {2}},
        .marks = {R"(<bar id="1" name="sales" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)"},
    });
    return csv_workspace(cache / fmt::format("v{}-bars-{}", kDataVersion, n), "sales", spec, [n](std::ostream& out) {
        vexo::Random rng(20240611);
        std::string text = "category,sales\n";
        for (std::size_t i = 0; i < n; ++i) {
            const auto k = static_cast<int>(std::min(49.0, std::floor(rng.uniform() * kCategories)));
            const double u = rng.uniform();
            // Skewed amounts, each category its own scale.
            fmt::format_to(std::back_inserter(text), "c{:02d},{:.2f}\n", k, 1.0 + (20.0 + k) * u * u);
        }
        out << text;
    });
}

fs::path cells_workspace(const fs::path& cache, std::size_t n) {
    const std::string spec = specification_text({
        .name = "bench cells",
        .data = "levels",
        .fields = {{"gx", "INTEGER", 0, kSide - 1}, {"gy", "INTEGER", 0, kSide - 1}, {"level", "FLOAT"}},
        .channels = {{1}, {2}, {3, true}},
        .marks = {R"(<unigrid id="1" name="levels" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" )"
                  R"(resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence="UNDEFINED"/>)"},
    });
    return csv_workspace(cache / fmt::format("v{}-cells-{}", kDataVersion, n), "levels", spec, [n](std::ostream& out) {
        vexo::Random rng(20240612);
        std::string text = "gx,gy,level\n";
        for (std::size_t i = 0; i < n; ++i) {
            const auto x = static_cast<int>(std::min(99.0, std::floor(rng.uniform() * kSide)));
            const auto y = static_cast<int>(std::min(99.0, std::floor(rng.uniform() * kSide)));
            const double level = std::sin(x / 15.0) * std::cos(y / 11.0) * 50.0 + 20.0 * rng.uniform();
            fmt::format_to(std::back_inserter(text), "{},{},{:.3f}\n", x, y, level);
        }
        out << text;
    });
}

// A page's one chart: its option, or its first panel's.
const Json& chart_of(const Json& option) { return option.contains("panels") ? option.at("panels").at(0) : option; }

// The bars of a page's option: category label -> height.
std::optional<Json> bar_means(const Json& option) {
    try {
        const Json& labels = chart_of(option).at("xAxis").at("data");
        const Json& data = chart_of(option).at("series").at(0).at("data");
        Json out = Json::object();
        for (std::size_t k = 0; k < labels.size(); ++k) {
            const Json& d = data.at(k);
            out[labels.at(k).get<std::string>()] = d.is_object() ? d.at("value") : d;
        }
        return out;
    } catch (const std::exception& e) {
        std::cerr << "statistics_bench: the bar option does not read as bars: " << e.what() << "\n";
        return std::nullopt;
    }
}

// The cells of a page's heat map: "x,y" -> value.
std::optional<Json> cell_means(const Json& option) {
    try {
        Json out = Json::object();
        for (const Json& cell : chart_of(option).at("series").at(0).at("data")) {
            out[fmt::format("{},{}", std::lround(cell.at(0).get<double>()), std::lround(cell.at(1).get<double>()))] =
                cell.at(2);
        }
        return out;
    } catch (const std::exception& e) {
        std::cerr << "statistics_bench: the heat map option does not read as cells: " << e.what() << "\n";
        return std::nullopt;
    }
}

bool bench(const std::string& title, const fs::path& workspace, const std::string& csv, const char* script,
           const std::function<std::optional<Json>(const Json&)>& read, int pairs, const fs::path& scratch) {
    const fs::path out = scratch / "statistics-out";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), workspace.string(), "--out", out.string()},
         [&](const Run&) -> std::optional<SideResult> {
             const auto option = page_option(out / "figure.html", "statistics_bench");
             if (!option) return std::nullopt;
             auto result = read(*option);
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {"pandas",
         {python_program(), "-c", script, (workspace / "data" / csv).string(), (scratch / "statistics-peer.json").string()},
         [](const Run& run) -> std::optional<SideResult> {
             const auto j = printed_json(run, "statistics_bench");
             if (!j) return std::nullopt;
             return SideResult{j->at("result"), j->at("step_ms").get<double>()};
         }},
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return differing_entry(a, b, 1e-9); },
                            [](const Json& result) { return fmt::format("{} means", result.size()); }};
    return compare_processes(title, sides, pairs, "statistics_bench", check);
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("statistics_bench")) return 1;
    std::size_t rows = 10'000'000;
    int pairs = 5;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--rows", [&](const char* value) { rows = std::stoul(value); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "statistics_bench [--rows N] [--pairs P] [--cache DIR]")) return 2;
    fs::create_directories(cache / "scratch");
    bool ok = bench(fmt::format("bars of the mean of {} rows in {} categories", rows, kCategories),
                    bars_workspace(cache, rows), "sales.csv", kBarsScript, bar_means, pairs, cache / "scratch");
    ok = bench(fmt::format("heat map of the mean of {} rows in {} x {} cells", rows, kSide, kSide),
               cells_workspace(cache, rows), "levels.csv", kCellsScript, cell_means, pairs, cache / "scratch") &&
         ok;
    return ok ? 0 : 1;
}
