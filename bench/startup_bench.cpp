// startup_bench: what a person waits for in a small job, where starting
// the program is most of it.
//
//   startup_bench [--pairs P] [--before PROGRAM] [--cache DIR]
//
// The workspace (made once under DIR): one point mark of y by x over a CSV
// of one row. The jobs, each side a process of its own timed whole (wall,
// CPU = user + system, peak resident memory), both on the same cores (the
// bench binds itself to them, see pin_to_bench_cores):
//   version  `vexo-render --version`: the program started and ended;
//   figure   `vexo-render WS --out DIR`: the one-row scatter written as
//            figure.html, against Python's csv and json modules writing
//            the same figure as an ECharts page (bench_support's
//            kEchartsPagePy, the bundle copied beside it, as vexo's page
//            copies its own); result: the points each page draws;
//   check    `vexo-render --check WS`, which starts the answer-set solver;
//            result: the line printed (the document declares no row
//            count, which the check names).
// With --before, the same jobs of another vexo-render build (an earlier
// commit's) run beside, in the same rounds, and the ratios say what
// changed. After one warm-up round, P rounds (default 11) in alternating
// order; the report gives medians with min and max and the ratios round by
// round. Not a test: it fails only when a side fails or the sides disagree.
#include <algorithm>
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

const std::string kSpecification = specification_text({
    .name = "bench one row",
    .data = "points",
    .fields = {{"x", "FLOAT", 1.4, 1.4}, {"y", "FLOAT", 0.3, 0.3}},
    .channels = {{1}, {2}},
    .marks = {R"(<point id="1" name="one" x="1" y="2" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED"/>)"},
});

// The peer of the figure: the row read by the csv module, the option of
// one scatter series written by json into an ECharts page.
const std::string kPeerScript = std::string(kEchartsPagePy) + R"PY(
import csv, json, sys
path, page, echarts = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, newline="") as f:
    rows = [[float(r["x"]), float(r["y"])] for r in csv.DictReader(f)]
option = {"animation": False, "xAxis": {"type": "value", "scale": True}, "yAxis": {"type": "value", "scale": True},
          "series": [{"type": "scatter", "name": "one", "data": rows}]}
write_echarts_page(page, "one row", echarts, [json.dumps(option, separators=(",", ":"))])
print(json.dumps({"result": rows}))
)PY";

// The points of the series of a page's option.
std::optional<SideResult> page_points(const fs::path& page) {
    const auto option = page_option(page, "startup_bench");
    if (!option) return std::nullopt;
    try {
        Json points = Json::array();
        for (const Json& series : option->at("series")) {
            for (const Json& point : series.at("data")) {
                const Json& value = point.is_object() ? point.at("value") : point;
                points.push_back({value.at(0), value.at(1)});
            }
        }
        return SideResult{points};
    } catch (const std::exception& e) {
        std::cerr << "startup_bench: the option of " << page << " holds no points: " << e.what() << "\n";
        return std::nullopt;
    }
}

// The line a side printed.
std::optional<SideResult> printed_line(const Run& run) {
    std::string line = run.out;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return SideResult{Json(line)};
}

// Whether two lists of [x, y] points are the same points (within 1e-12).
std::string different_points(const Json& a, const Json& b) {
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) {
        for (std::size_t k = 0; same && k < 2; ++k) same = near(a[i][k].get<double>(), b[i][k].get<double>(), 1e-12);
    }
    return same ? std::string() : a.dump() + " against " + b.dump();
}

const ResultCheck kSameText{[](const Json& a, const Json& b) { return a == b ? "" : a.dump() + " " + b.dump(); },
                            [](const Json& r) { return r.dump(); }};

}  // namespace

int main(int argc, char** argv) {
    int pairs = 11;
    std::string before;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--before", [&](const char* v) { before = v; }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "startup_bench [--pairs P] [--before PROGRAM] [--cache DIR]")) {
        return 2;
    }
    if (!pin_to_bench_cores("startup_bench")) return 1;
    const fs::path ws = csv_workspace(cache / "v1-startup-one-row", "points", kSpecification,
                                      [](std::ostream& out) { out << "x,y\n1.4,0.3\n"; });
    const fs::path scratch = cache / "scratch" / "startup";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string render = render_program();
    struct Program {
        std::string name;
        std::string path;
    };
    std::vector<Program> programs = {{"vexo-render", render}};
    if (!before.empty()) programs.push_back({"vexo-render before", before});

    // The version line: its text after the program's name, the same for
    // every build of one version.
    std::vector<ProcessSide> version;
    for (const Program& p : programs) version.push_back({p.name, {p.path, "--version"}, printed_line});
    bool ok = compare_processes("vexo-render --version", version, pairs, "startup_bench", kSameText);

    std::vector<ProcessSide> figure;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const fs::path out = scratch / fmt::format("vexo-{}", i);
        figure.push_back({programs[i].name,
                          {programs[i].path, ws.string(), "--out", out.string()},
                          [out](const Run&) { return page_points(out / "figure.html"); }});
    }
    figure.push_back({"python csv + json",
                      {python_program(), "-c", kPeerScript, (ws / "data/points.csv").string(),
                       (scratch / "peer" / "figure.html").string(), echarts_bundle()},
                      [](const Run& run) -> std::optional<SideResult> {
                          const auto j = printed_json(run, "startup_bench");
                          if (!j) return std::nullopt;
                          return SideResult{j->at("result")};
                      }});
    const ResultCheck same_points{different_points,
                                  [](const Json& r) { return fmt::format("the points {}", r.dump()); }};
    // Standard error (vexo-render's progress lines) is the bench's to
    // drop; the pages are the results.
    ok = compare_processes("the whole job of a one-row scatter, figure.html written", figure, pairs, "startup_bench",
                           same_points, true) &&
         ok;

    std::vector<ProcessSide> check;
    for (const Program& p : programs) check.push_back({p.name, {p.path, "--check", ws.string()}, printed_line});
    // The one row's document declares no row count, a rule the check
    // names (status 1): the line printed is the result.
    ok = compare_processes("vexo-render --check of the one-row scatter", check, pairs, "startup_bench", kSameText,
                           true) &&
         ok;
    return ok ? 0 : 1;
}
