// check_bench: the answer-set check and completion of specifications of many
// marks and of many fields, and the check of specifications of many
// violations, whole vexo-render processes.
//
//   check_bench [--marks N[,N...]] [--fields K[,K...]] [--violations V[,V...]] [--bars B[,B...]]
//               [--pairs P] [--before PROGRAM] [--cache DIR]
//
// The workspaces (made once under DIR): N copies of one consistent point
// mark (default 200 and 1,000) reading two numeric channels and a colour
// channel over a table of three columns; and one scatter over a table of K
// declared columns (default 2,000), two of them read. Each workspace has its
// data file and pipeline file, so that both jobs end with status 0.
// And, checked only, two of V violations each (default 200): V lines of
// the same table, each with an upper band and no lower one (a violation of
// each mark); and flat point marks beside deep ones, as many of each as
// make V pairs (10 deep beside 20 flat for 200), each pair a violation
// between two marks. Their checks end with status 1. And, checked and
// completed, B bars (default 1,000) of examples/bars-count: each reads a
// discrete channel on x and leaves y open, where the rules find only the
// empty channel or the discrete one, so that each breaks one of two rules
// whichever it gets: 2 B violations, each said (status 1). For those the
// bench also counts the solver work of this build's check, in this process
// and outside the timed runs: solve calls, questions, conflicts, and the
// ground rules its solve calls went over.
//
// The sides, each a process of its own on the same bench cores
// (pin_to_bench_cores), timed whole (wall time, CPU time = user + system,
// peak resident memory from wait4):
//   vexo-render --check    : `vexo-render WS --check`, which prints "consistent";
//   vexo-render --complete : `vexo-render WS --complete`, which writes the
//                            completed specification beside the given one;
//   before                 : with --before, the same job of another
//                            vexo-render (an older build), beside it.
// The result compared: all that --check prints on standard output and
// standard error, and its exit status; the marks and channels of the
// document --complete wrote (a completion may bind an open slot to another
// of equally good channels, so the bindings are not compared).
//
// After one warm-up round, P rounds (default 3) run every side once in
// alternating order; the report gives medians with min and max and, with
// --before, the ratios round by round. Not a test: it fails only when a
// side fails or the sides disagree.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/asp/aspdriver.hpp"
#include "vexo/core/json.hpp"
#include "vexo/xml/reader.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated workspaces change

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

constexpr const char* kPipeline = R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1">
  <input id="1" name="points" label="points" format="CSV" location="data/points.csv"/>
</loomwright>
)";

std::string document_head(const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartDoc name=\"" + name +
           "\" schemaVersion=\"1.0.0\">\n  <coordinates>CARTESIAN</coordinates>\n  <datas>\n";
}

constexpr const char* kDocumentTail = R"(  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="bench" description=""/>
</chartDoc>
)";

std::string numeric_channel(int id, int field, const std::string& label) {
    return fmt::format(
        "      <numericChannel id=\"{}\" label=\"{}\" dataId=\"1\" fieldId=\"{}\" boundMin=\"UNDEFINED\" "
        "boundMax=\"UNDEFINED\" scaleType=\"UNDEFINED\" discrete=\"UNDEFINED\" ordering=\"UNDEFINED\"/>\n",
        id, label, field);
}

std::string point(int id, const std::string& name, const std::string& color, const std::string& z = "UNDEFINED") {
    return fmt::format(
        "    <point id=\"{}\" name=\"{}\" x=\"1\" y=\"2\" z=\"{}\" color=\"{}\" time=\"UNDEFINED\" "
        "shape=\"UNDEFINED\" size=\"UNDEFINED\" pointSize=\"UNDEFINED\" pointOpacity=\"UNDEFINED\"/>\n",
        id, name, z, color);
}

// A line of y by x with an upper band on y and no lower band.
std::string upper_band_line(int id, const std::string& name) {
    return fmt::format(
        "    <line id=\"{}\" name=\"{}\" x=\"1\" y=\"2\" z=\"UNDEFINED\" color=\"3\" time=\"UNDEFINED\" "
        "size=\"UNDEFINED\" upper_y=\"2\" lower_y=\"UNDEFINED\" smooth=\"UNDEFINED\"/>\n",
        id, name);
}

// From the end of the data sets to the numeric channels: one qualitative palette.
constexpr const char* kPalettesToNumericChannels = R"(  </datas>
  <colorPalettes>
    <colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
)";

// After the numeric channels, a discrete colour channel of the palette
// over `field`, then the start of the marks.
std::string color_channel_to_marks(int id, int field, const std::string& label) {
    return fmt::format(
        "    </numericChannels>\n    <colorChannels>\n      <colorChannel id=\"{}\" label=\"{}\" dataId=\"1\" "
        "fieldId=\"{}\" boundMin=\"UNDEFINED\" boundMax=\"UNDEFINED\" scaleType=\"UNDEFINED\" discrete=\"1\" "
        "ordering=\"UNDEFINED\" colorPaletteId=\"1\"/>\n    </colorChannels>\n    <shapeChannels/>\n  </channels>\n"
        "  <marks>\n",
        id, label, field);
}

// The marks given, over a table of y, x and a discrete column, each mark
// one line of `marks`.
std::string table_document(const std::string& name, const std::string& marks) {
    std::string x = document_head(name);
    x += R"(    <rawData id="1" name="points" rows="3">
      <fields>
        <field id="1" name="x" dataType="FLOAT" fieldMin="0" fieldMax="10"/>
        <field id="2" name="y" dataType="FLOAT" fieldMin="0" fieldMax="5"/>
        <field id="3" name="species" dataType="STRING" fieldMin="0" fieldMax="2"/>
      </fields>
      <file format="CSV" location="data/points.csv"/>
    </rawData>
)";
    x += kPalettesToNumericChannels;
    x += numeric_channel(1, 1, "petal_length") + numeric_channel(2, 2, "petal_width");
    x += color_channel_to_marks(3, 3, "species");
    return x + marks + "  </marks>\n" + kDocumentTail;
}

// N copies of one point mark of y by x coloured by a discrete column.
std::string marks_document(int marks) {
    std::string points;
    for (int i = 1; i <= marks; ++i) points += point(i, fmt::format("flowers{}", i), "3");
    return table_document(fmt::format("marks{}", marks), points);
}

// `violations` lines each without its lower band.
std::string lines_document(int violations) {
    std::string lines;
    for (int i = 1; i <= violations; ++i) lines += upper_band_line(i, fmt::format("band{}", i));
    return table_document(fmt::format("lines{}", violations), lines);
}

// Deep point marks (z reads x) beside flat ones (z not wanted): as many
// deep as the largest divisor of `violations` that is at most the root of
// half of it, as many flat as make `violations` pairs, the deep ones spread
// evenly among them (for 200: marks 1, 4, ..., 28 of 30 deep).
std::string depth_document(int violations) {
    int deep = 1;
    for (int d = 1; 2 * d * d <= violations; ++d) {
        if (violations % d == 0) deep = d;
    }
    const int flat = violations / deep;
    std::string points;
    for (int i = 1, placed_deep = 0; i <= deep + flat; ++i) {
        const bool is_deep = placed_deep < deep && (i - 1) * deep >= placed_deep * (deep + flat);
        placed_deep += is_deep ? 1 : 0;
        points += point(i, fmt::format("flowers{}", i), "3", is_deep ? "1" : "UNDESIRED");
    }
    return table_document(fmt::format("depth{}", violations), points);
}

// One scatter of the first two of `fields` declared columns.
std::string fields_document(int fields) {
    std::string x = document_head(fmt::format("fields{}", fields));
    x += "    <rawData id=\"1\" name=\"points\" rows=\"2\">\n      <fields>\n";
    for (int i = 1; i <= fields; ++i) {
        x += fmt::format("        <field id=\"{}\" name=\"c{}\" dataType=\"FLOAT\" fieldMin=\"0\" fieldMax=\"{}\"/>\n",
                         i, i, i);
    }
    x += "      </fields>\n      <file format=\"CSV\" location=\"data/points.csv\"/>\n    </rawData>\n  </datas>\n"
         "  <colorPalettes/>\n  <shapePalettes/>\n  <channels>\n    <undefinedChannels/>\n    <numericChannels>\n";
    x += numeric_channel(1, 1, "c1") + numeric_channel(2, 2, "c2");
    x += "    </numericChannels>\n    <colorChannels/>\n    <shapeChannels/>\n  </channels>\n  <marks>\n";
    x += point(1, "scatter", "UNDEFINED");
    return x + "  </marks>\n" + kDocumentTail;
}

std::string fields_csv(int fields) {
    std::string header, first, second;
    for (int i = 1; i <= fields; ++i) {
        const std::string comma = i == 1 ? "" : ",";
        header += comma + "c" + std::to_string(i);
        first += comma + std::to_string(i % 7);
        second += comma + std::to_string(i);
    }
    return header + "\n" + first + "\n" + second + "\n";
}

// `bars` copies of the bar of examples/bars-count: a count of sales per
// fruit (a discrete numeric channel on x) coloured by store, y left open.
std::string bars_document(int bars) {
    std::string x = document_head(fmt::format("bars{}", bars));
    x += R"(    <rawData id="1" name="sales" rows="160">
      <fields>
        <field id="1" name="fruit" dataType="STRING" fieldMin="0" fieldMax="6"/>
        <field id="2" name="store" dataType="STRING" fieldMin="0" fieldMax="2"/>
      </fields>
      <file format="CSV" location="data/sales.csv"/>
    </rawData>
)";
    x += kPalettesToNumericChannels;
    x += R"(      <numericChannel id="1" label="fruit" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/>
)";
    x += color_channel_to_marks(2, 2, "store");
    for (int i = 1; i <= bars; ++i) {
        x += fmt::format(
            "    <bar id=\"{}\" name=\"sales{}\" x=\"1\" y=\"UNDEFINED\" z=\"UNDEFINED\" color=\"2\" time=\"UNDEFINED\"/>\n", i,
            i);
    }
    return x + "  </marks>\n" + kDocumentTail;
}

constexpr const char* kSalesPipeline = R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1">
  <input id="1" name="sales" label="sales" format="CSV" location="data/sales.csv"/>
</loomwright>
)";

// 160 sales of seven fruits in three stores.
std::string sales_csv() {
    constexpr const char* kFruits[] = {"apple", "banana", "cherry", "date", "elderberry", "fig", "grape"};
    constexpr const char* kStores[] = {"north", "south", "west"};
    std::string csv = "fruit,store\n";
    for (int i = 0; i < 160; ++i) csv += fmt::format("{},{}\n", kFruits[(i * 3) % 7], kStores[i % 3]);
    return csv;
}

// What this build's check (`optimal_model`: its completion) of the
// workspace's specification asked of the solver.
void print_solver_work(const std::string& title, const fs::path& ws, bool optimal_model) {
    const auto result = vexo::asp::check_document(vexo::xml::load_chartdoc_file(ws / "specifications.xml"),
                                                  {.seed = 1, .optimal_model = optimal_model});
    const auto& work = result.work;
    std::cout << fmt::format("{}, --{}: {} violations; solver work: {} solve calls, {} questions, {} conflicts, "
                             "{} ground rules solved ({} in the program), {} checks unexamined\n",
                             title, optimal_model ? "complete" : "check", result.violations.size(), work.solve_calls,
                             work.questions, work.conflicts, work.solved_rules, work.ground_rules,
                             work.unexamined_checks);
}

fs::path make_workspace(const fs::path& cache, const std::string& name, const std::string& document,
                        const std::string& csv, const char* data_file = "points.csv",
                        const char* pipeline = kPipeline) {
    const fs::path ws = cache / fmt::format("check-v{}-{}", kDataVersion, name);
    if (fs::exists(ws / "specifications.xml")) return ws;
    fs::create_directories(ws / "data");
    write_text(ws / "data" / data_file, csv);
    write_text(ws / "loomwright.xml", pipeline);
    write_text(ws / "specifications.xml", document);
    return ws;
}

// The completed documents are written beside the given one: each run's is
// removed after it is read, outside the timed process.
std::optional<fs::path> completed_document(const fs::path& ws) {
    std::optional<fs::path> found;
    for (const auto& entry : fs::directory_iterator(ws)) {
        if (entry.path().filename().string().rfind("specificationsEnhanced_", 0) == 0) found = entry.path();
    }
    return found;
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::optional<SideResult> read_side(const std::string& job, const fs::path& ws, const Run& run,
                                    const std::string& side) {
    // A check, or a completion that found violations (and wrote nothing): what it said.
    if (job == "check" || run.status != 0)
        return SideResult{Json{{"status", run.status}, {"out", run.out}, {"err", run.err}}};
    const auto written = completed_document(ws);
    if (!written) {
        std::cerr << "check_bench: " << side << ": no completed specification in " << ws << "\n";
        return std::nullopt;
    }
    std::ifstream in(*written, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(*written);
    return SideResult{Json{{"marks", occurrences(text, "<point ") + occurrences(text, "<bar ")},
                           {"channels", occurrences(text, "Channel id=")}}};
}

bool bench_job(const std::string& title, const fs::path& ws, const std::string& job, int pairs,
               const std::optional<std::string>& before, bool violating = false) {
    std::vector<ProcessSide> sides;
    const auto side = [&](const std::string& name, const std::string& program) {
        sides.push_back({name, {program, ws.string(), "--" + job},
                         [=](const Run& run) { return read_side(job, ws, run, name); }});
    };
    side("vexo-render --" + job, render_program());
    if (before) side("before --" + job, *before);
    const ResultCheck check{[](const Json& a, const Json& b) { return a == b ? std::string() : a.dump() + " vs " + b.dump(); },
                            [](const Json& r) {
                                if (!r.contains("out")) return r.dump();
                                const auto lines = [](const std::string& text) {
                                    return std::count(text.begin(), text.end(), '\n');
                                };
                                const std::string out = r["out"].get<std::string>();
                                return fmt::format("exit status {}, {} lines on standard output (the first: {}), {} "
                                                   "on standard error",
                                                   r["status"].get<int>(), lines(out),
                                                   Json(out.substr(0, out.find('\n'))).dump(),
                                                   lines(r["err"].get<std::string>()));
                            }};
    // A check ends with status 1 on violations; so does a completion of a violating document.
    return compare_processes(title + ", --" + job, sides, pairs, "check_bench", check,
                             job == "check" || violating);
}

std::vector<int> numbers(const char* text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::max(1, std::stoi(item)));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("check_bench")) return 1;
    std::vector<int> marks = {200, 1000};
    std::vector<int> fields = {2000};
    std::vector<int> violations = {200};
    std::vector<int> bars = {1000};
    int pairs = 3;
    std::optional<std::string> before;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--marks", [&](const char* v) { marks = numbers(v); }},
        {"--fields", [&](const char* v) { fields = numbers(v); }},
        {"--violations", [&](const char* v) { violations = numbers(v); }},
        {"--bars", [&](const char* v) { bars = numbers(v); }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--before", [&](const char* v) { before = v; }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "check_bench [--marks N[,N...]] [--fields K[,K...]] [--violations V[,V...]] "
                             "[--bars B[,B...]] [--pairs P] [--before PROGRAM] [--cache DIR]")) {
        return 2;
    }
    if (!pin_to_bench_cores("check_bench")) return 1;
    fs::create_directories(cache);
    bool ok = true;
    for (const int n : marks) {
        const fs::path ws = make_workspace(cache, fmt::format("marks-{}", n), marks_document(n),
                                           "x,y,species\n1,2,a\n3,4,b\n5,1,c\n");
        for (const char* job : {"check", "complete"})
            ok = bench_job(fmt::format("{} copies of one point mark", n), ws, job, pairs, before) && ok;
    }
    for (const int k : fields) {
        const fs::path ws = make_workspace(cache, fmt::format("fields-{}", k), fields_document(k), fields_csv(k));
        for (const char* job : {"check", "complete"})
            ok = bench_job(fmt::format("one scatter over {} declared fields", k), ws, job, pairs, before) && ok;
    }
    const std::string csv = "x,y,species\n1,2,a\n3,4,b\n5,1,c\n";
    for (const int v : violations) {
        const fs::path lines = make_workspace(cache, fmt::format("lines-{}", v), lines_document(v), csv);
        ok = bench_job(fmt::format("{} lines, each without its lower band", v), lines, "check", pairs, before) && ok;
        const fs::path depth = make_workspace(cache, fmt::format("depth-{}", v), depth_document(v), csv);
        ok = bench_job(fmt::format("{} pairs of a flat and a deep point mark", v), depth, "check", pairs, before) && ok;
    }
    for (const int b : bars) {
        const fs::path ws = make_workspace(cache, fmt::format("bars-{}", b), bars_document(b), sales_csv(),
                                           "sales.csv", kSalesPipeline);
        const std::string title = fmt::format("{} bars of two violations each", b);
        for (const bool optimal_model : {false, true}) print_solver_work(title, ws, optimal_model);
        for (const char* job : {"check", "complete"}) ok = bench_job(title, ws, job, pairs, before, true) && ok;
    }
    return ok ? 0 : 1;
}
