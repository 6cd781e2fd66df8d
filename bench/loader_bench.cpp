// loader_bench: a workspace of N CSV rows rendered by the whole
// `vexo-render` process, against the same steps in pandas and in R's
// data.table (`fread`).
//
//   loader_bench [--rows N[,N...]] [--pairs P] [--cache DIR] [--render PATH]
//
// The data (made once per size and kept under DIR): columns x, y, a numeric
// colour "value" and a text category "cat"; about 0.5% of the x cells and
// 1% of the value cells are empty. The specification has two point marks
// over it: one coloured by "value" (continuous: the colour range is the
// min/max of the rows shown), one by "cat" (discrete: category codes in
// text order). Each mark drops the rows with a missing value in the
// columns it uses, and keeps a seeded 1,000,000-row sample when more rows
// remain.
//
// The sides, each a process of its own, timed whole (wall time, CPU time =
// user + system, peak resident memory from wait4) and by the timed step it
// reports itself:
//   vexo-render : the program on the workspace (process only);
//   vexo step   : this program with --once: the specification read and
//                 parseChartDocToFrames, timed inside (step only);
//   pandas      : read_csv (the category read as `category`), per mark
//                 the positions of the rows with its columns present, the
//                 sample among them, the columns gathered there, min/max,
//                 sorted category codes (Debian's python3-pandas; its
//                 read_csv parses on one thread);
//   fread       : the same with data.table (Debian's r-cran-data.table),
//                 fread and the rest on every core this program may use.
// The sampling rule is vexo's (the document's seed, rows chosen by
// Random::ordered_sample over the rows kept). The peers do not reimplement
// its Mersenne Twister: this program writes the row numbers it selects to a
// file, and each peer reads that file inside its timed step and takes those
// rows. Before any ratio, the report checks that every side kept the same
// rows count, the same value min/max and the same number of categories.
//
// After one warm-up round, P rounds (default 7) run every side once, in
// alternating order. The program binds itself, and so every side, to the
// bench cores (pin_to_bench_cores: VEXO_BENCH_CORES, else the first 8),
// however it is started. The report gives medians with min and max. Not a
// test: nothing here fails on slow figures; it fails when sides disagree.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "loomwright/readers.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/random.hpp"
#include "bench_support.hpp"
#include "vexo/xml/reader.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;
using namespace vexo::builder;

constexpr const char* kDocName = "bench points";
constexpr int kDataVersion = 1;  // bump when the generated data changes

// The peers print one JSON line: the step time and what they kept. Each
// keeps a mark's rows as positions (the rows with its columns present, then
// the sampled ones among them) and gathers the columns at those positions,
// as vexo does, rather than copying frames; fread runs on every core this
// program may use (its default is half of them).
const char* kPandasScript = R"PY(
import json, sys, time
import numpy as np
import pandas as pd
path, sample_value, sample_cat = sys.argv[1:4]
start = time.perf_counter()
df = pd.read_csv(path, dtype={"x": "float64", "y": "float64", "value": "float64", "cat": "category"})
def kept(columns, sample):
    rows = np.flatnonzero(np.logical_and.reduce([df[c].notna().to_numpy() for c in columns]))
    if sample != "-":
        rows = rows[np.fromfile(sample, dtype="<i4")]
    return rows
r1 = kept(["x", "y", "value"], sample_value)
x, y, value = df["x"].to_numpy(), df["y"].to_numpy(), df["value"].to_numpy()
x1, y1, c1 = x[r1], y[r1], value[r1]
vmin, vmax = float(c1.min()), float(c1.max())
r2 = kept(["x", "y", "cat"], sample_cat)
all_codes = df["cat"].cat.codes.to_numpy()[r2]
names = df["cat"].cat.categories
present = np.flatnonzero(np.bincount(all_codes, minlength=len(names)))
order = sorted(present, key=lambda c: str(names[c]))
recode = np.full(len(names), -1, dtype=np.int64)
recode[order] = np.arange(len(order))
codes = recode[all_codes]
x2, y2 = x[r2], y[r2]
elapsed = time.perf_counter() - start
assert len(codes) == len(r2) and (codes >= 0).all()
print(json.dumps({"step_ms": elapsed * 1000, "rows_value": len(r1), "min": vmin, "max": vmax,
                  "rows_cat": len(r2), "categories": len(order)}))
)PY";

const char* kFreadScript = R"R(
suppressMessages(library(data.table))
a <- commandArgs(trailingOnly = TRUE)
threads <- as.integer(a[4])
setDTthreads(threads)
start <- Sys.time()
dt <- fread(a[1], colClasses = c(x = "double", y = "double", value = "double", cat = "character"),
            na.strings = "", nThread = threads)
kept <- function(present, sample) {
  rows <- which(present)
  if (sample != "-") {
    picked <- readBin(sample, "integer", n = file.size(sample) %/% 4L, size = 4L, endian = "little")
    rows <- rows[picked + 1L]
  }
  rows
}
r1 <- kept(!is.na(dt$x) & !is.na(dt$y) & !is.na(dt$value), a[2])
x1 <- dt$x[r1]; y1 <- dt$y[r1]; c1 <- dt$value[r1]
r <- range(c1)
r2 <- kept(!is.na(dt$x) & !is.na(dt$y) & !is.na(dt$cat), a[3])
cat2 <- dt$cat[r2]
cats <- sort(unique(cat2), method = "radix")
codes <- chmatch(cat2, cats) - 1L
x2 <- dt$x[r2]; y2 <- dt$y[r2]
elapsed <- as.numeric(difftime(Sys.time(), start, units = "secs"))
stopifnot(length(codes) == length(r2), !anyNA(codes))
cat(sprintf('{"step_ms": %.3f, "rows_value": %d, "min": %.17g, "max": %.17g, "rows_cat": %d, "categories": %d}\n',
            elapsed * 1000, length(r1), r[1], r[2], length(r2), length(cats)))
)R";

// ------------------------------------------------------------ the data

struct Dataset {
    fs::path workspace;
    std::size_t rows = 0;
    std::size_t rows_value = 0;  // rows with x, y and value present
    std::size_t rows_cat = 0;    // rows with x, y and cat present
};

// The document: the points by x and y twice, coloured by value and by cat.
const std::string kSpecification = specification_text({
    .name = kDocName,
    .data = "points",
    .fields = {{"x"}, {"y"}, {"value"}, {"cat", "STRING"}},
    .palette = "TABLEAU_20",
    .palette_type = "QUALITATIVE",
    .channels = {{1}, {2}, {.field = 3, .color = true, .palette = false}, {4, true, true}},
    .marks = {R"(<point id="1" name="by value" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" )"
              R"(shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)",
              R"(<point id="2" name="by cat" x="1" y="2" z="UNDEFINED" color="4" time="UNDEFINED" )"
              R"(shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)"},
    .title = "bench",
});

// The specification and the pipeline file (rewritten on every run).
void write_documents(const fs::path& ws) { write_csv_documents(ws, "points", kSpecification); }

// Writes the CSV once; a finished one carries a "complete" file
// with its kept-row counts.
Dataset make_dataset(const fs::path& cache, std::size_t rows) {
    Dataset d;
    d.rows = rows;
    d.workspace = cache / fmt::format("v{}-rows-{}", kDataVersion, rows);
    const fs::path complete = d.workspace / "complete";
    if (std::ifstream in(complete); in >> d.rows_value >> d.rows_cat) {
        write_documents(d.workspace);
        return d;
    }

    fs::remove_all(d.workspace);
    fs::create_directories(d.workspace / "data");
    static const char* kCats[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    vexo::Random rng(20240601);
    std::ofstream csv(d.workspace / "data/points.csv", std::ios::binary);
    std::string text = "x,y,value,cat\n";
    for (std::size_t i = 0; i < rows; ++i) {
        const bool x_missing = rng.below(200) == 0;
        const bool value_missing = rng.below(100) == 0;
        const double x = rng.uniform() * 100, y = rng.uniform() * 100, value = rng.uniform() * 100;
        const char* cat = kCats[rng.below(8)];
        auto out = std::back_inserter(text);
        if (x_missing) {
            fmt::format_to(out, ",");
        } else {
            fmt::format_to(out, "{:.4f},", x);
        }
        fmt::format_to(out, "{:.4f},", y);
        if (value_missing) {
            fmt::format_to(out, ",{}\n", cat);
        } else {
            fmt::format_to(out, "{:.4f},{}\n", value, cat);
        }
        d.rows_cat += x_missing ? 0 : 1;
        d.rows_value += (x_missing || value_missing) ? 0 : 1;
        if (text.size() > (1u << 24)) {
            csv << text;
            text.clear();
        }
    }
    csv << text;
    csv.close();
    write_documents(d.workspace);
    std::ofstream(complete) << d.rows_value << " " << d.rows_cat << "\n";
    return d;
}

// The rows vexo keeps of `kept` rows (positions among them), written as
// little-endian 32-bit integers for the peers; "-" when it keeps them all.
std::string write_sample(const fs::path& file, std::size_t kept) {
    if (kept <= detail::SAMPLE_COUNT) return "-";
    const auto seed = static_cast<std::uint64_t>(scenebinder::document_seed(kDocName));
    const auto rows = vexo::Random(seed).ordered_sample(kept, detail::SAMPLE_COUNT);
    std::vector<std::int32_t> out(rows.begin(), rows.end());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
    return file.string();
}

// ------------------------------------------------------------ processes

// What a side kept: rows per mark, the value min/max, the categories.
struct Outcome {
    std::int64_t rows_value = -1, rows_cat = -1, categories = -1;
    double min = NAN, max = NAN;

    bool operator==(const Outcome& o) const {
        const auto near = [](double a, double b) {
            return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a));
        };
        return rows_value == o.rows_value && rows_cat == o.rows_cat && categories == o.categories &&
               near(min, o.min) && near(max, o.max);
    }
    std::string text() const {
        return fmt::format("rows {} / {}, value min {:.4f} max {:.4f}, {} categories", rows_value, rows_cat,
                           min, max, categories);
    }
};

std::optional<Outcome> vexo_outcome(const std::string& out) {
    try {
        const Json j = Json::parse(out);
        const Json& frames = j.at("frames");
        Outcome o;
        o.rows_value = frames.at(0).at("point_count").get<std::int64_t>();
        o.min = frames.at(0).at("color").at("bounds").at(0).get<double>();
        o.max = frames.at(0).at("color").at("bounds").at(1).get<double>();
        o.rows_cat = frames.at(1).at("point_count").get<std::int64_t>();
        o.categories = static_cast<std::int64_t>(frames.at(1).at("color").at("categories").size());
        return o;
    } catch (const std::exception& e) {
        std::cerr << "loader_bench: unexpected vexo-render output: " << e.what() << "\n";
        return std::nullopt;
    }
}

std::optional<std::pair<Outcome, double>> peer_outcome(const std::string& out) {
    try {
        const Json j = Json::parse(out);
        Outcome o;
        o.rows_value = j.at("rows_value").get<std::int64_t>();
        o.rows_cat = j.at("rows_cat").get<std::int64_t>();
        o.categories = j.at("categories").get<std::int64_t>();
        o.min = j.at("min").get<double>();
        o.max = j.at("max").get<double>();
        return std::pair{o, j.at("step_ms").get<double>()};
    } catch (const std::exception& e) {
        std::cerr << "loader_bench: unexpected peer output: " << e.what() << ": " << out << "\n";
        return std::nullopt;
    }
}

// ------------------------------------------------------------ statistics

struct Side {
    std::string name;
    std::vector<double> wall, cpu, step, peak;
};

// One loader step in this process: prints the elapsed milliseconds.
int run_once(const fs::path& ws) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    const auto start = std::chrono::steady_clock::now();
    auto doc =
        std::make_shared<vexo::models::ChartDoc>(vexo::xml::load_chartdoc_file(ws / "specifications.xml"));
    VizLoader loader;
    loader.set_document(doc);
    const auto frames = loader.parseChartDocToFrames((ws / "specifications.xml").string());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (frames.size() != 1 || frames[0]->size() != 2 || !loader.user_errors().empty()) {
        std::cerr << "loader_bench: the frames were not built\n";
        return 1;
    }
    std::cout << fmt::format("{{\"step_ms\": {:.3f}}}", ms) << std::endl;
    return 0;
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
    std::vector<std::size_t> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        out.push_back(std::stoul(text.substr(pos, comma - pos)));
        pos = comma + 1;
    }
    return out;
}

// All sides on one size; false when a side failed or the sides disagree.
bool bench_size(const Dataset& d, int pairs, const std::string& render, const std::string& self) {
    const fs::path csv = d.workspace / "data/points.csv";
    const std::string sample_value = write_sample(d.workspace / "sample-value.i32", d.rows_value);
    const std::string sample_cat = write_sample(d.workspace / "sample-cat.i32", d.rows_cat);
    const std::string python = python_program();
    const std::vector<std::vector<std::string>> commands = {
        {render, d.workspace.string()},
        {self, "--once", d.workspace.string()},
        {python, "-c", kPandasScript, csv.string(), sample_value, sample_cat},
        {"Rscript", "-e", kFreadScript, csv.string(), sample_value, sample_cat, std::to_string(core_count())},
    };
    std::vector<Side> sides(4);
    for (std::size_t i = 0; i < sides.size(); ++i)
        sides[i].name = std::array{"vexo-render", "vexo step", "pandas", "fread"}[i];
    const std::string load_before = load_average();
    std::optional<Outcome> reference;
    std::vector<std::string> disagreements;
    const auto take = [&](std::size_t i, int round, const Run& run) {
        std::optional<Outcome> outcome;
        double step = NAN;
        if (i == 0) {
            outcome = vexo_outcome(run.out);
            if (!outcome) return false;
        } else if (i == 1) {
            step = Json::parse(run.out).at("step_ms").get<double>();
        } else {
            const auto peer = peer_outcome(run.out);
            if (!peer) return false;
            outcome = peer->first;
            step = peer->second;
        }
        if (outcome) {
            if (!reference) reference = outcome;
            if (!(*outcome == *reference)) disagreements.push_back(sides[i].name + ": " + outcome->text());
        }
        if (round == 0) return true;  // the warm-up
        Side& s = sides[i];
        if (i != 1) {
            s.wall.push_back(run.wall_ms);
            s.cpu.push_back(run.cpu_ms);
            s.peak.push_back(run.peak_mb);
        }
        if (!std::isnan(step)) s.step.push_back(step);
        return true;
    };
    if (!alternate_rounds(commands, pairs, "loader_bench", take)) return false;

    std::cout << fmt::format(
        "\n{} rows ({:.1f} MB of CSV), {} pairs after a warm-up on {} cores, load average {} before, {} after\n",
        d.rows, static_cast<double>(fs::file_size(csv)) / 1e6, pairs, core_count(), load_before, load_average());
    std::cout << fmt::format("{:<12} {:>24} {:>24} {:>18} {:>24} {:>8} {:>12} {:>12}\n", "side", "wall ms", "cpu ms",
                             "cpu / wall", "own step ms", "peak MB", "wall ns/row", "cpu ns/row");
    const auto per_row = [&](const std::vector<double>& ms) {
        return ms.empty() ? std::string("-") : fmt::format("{:.0f}", spread(ms).median * 1e6 / d.rows);
    };
    for (const Side& s : sides) {
        std::cout << fmt::format("{:<12} {:>24} {:>24} {:>18} {:>24} {:>8} {:>12} {:>12}\n", s.name,
                                 show(spread(s.wall)), show(spread(s.cpu)),
                                 s.wall.empty() ? std::string("-") : show(cores_busy(s.cpu, s.wall), 2),
                                 show(spread(s.step)),
                                 s.peak.empty() ? "-" : fmt::format("{:.0f}", spread(s.peak).max),
                                 per_row(s.wall), per_row(s.cpu));
    }
    if (!disagreements.empty()) {
        std::cout << "the sides DISAGREE (no ratios): vexo-render: " << reference->text() << "\n";
        for (const auto& line : disagreements) std::cout << "  " << line << "\n";
        return false;
    }
    std::cout << "all sides agree: " << reference->text() << "\n";
    // Ratios per pair (same round), then their median and range.
    for (const std::size_t peer : {std::size_t{2}, std::size_t{3}}) {
        std::vector<double> wall, cpu, step;
        for (std::size_t r = 0; r < sides[0].wall.size(); ++r) {
            wall.push_back(sides[peer].wall[r] / sides[0].wall[r]);
            cpu.push_back(sides[peer].cpu[r] / sides[0].cpu[r]);
            step.push_back(sides[peer].step[r] / sides[1].step[r]);
        }
        std::cout << fmt::format(
            "{} / vexo: process wall {}x, process cpu {}x, own step {}x, peak memory {:.2f}x\n",
            sides[peer].name, show(spread(wall), 2), show(spread(cpu), 2), show(spread(step), 2),
            spread(sides[peer].peak).max / spread(sides[0].peak).max);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The larger size makes a CSV of some 235 MB, within what vexo reads
    // from one file.
    std::vector<std::size_t> sizes = {1'000'000, 10'000'000};
    int pairs = 7;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    std::string render = render_program();
    // --once WS: the loader step in this process.
    if (argc == 3 && std::string(argv[1]) == "--once") return run_once(argv[2]);
    if (!pin_to_bench_cores("loader_bench")) return 1;
    const std::vector<ValueOption> options = {
        {"--rows", [&](const char* value) { sizes = parse_sizes(value); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
        {"--render", [&](const char* value) { render = value; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "loader_bench [--rows N[,N...]] [--pairs P] [--cache DIR] [--render PATH]"))
        return 2;
    bool ok = true;
    for (const std::size_t rows : sizes) {
        const Dataset d = make_dataset(cache, rows);
        const std::uintmax_t bytes = fs::file_size(d.workspace / "data/points.csv");
        if (bytes > loomwright::kMaxDelimitedFileBytes) {
            std::cerr << fmt::format("loader_bench: {} rows make a CSV of {} bytes, more than the {} bytes vexo "
                                     "reads from one CSV file; not timed: ask for fewer rows\n",
                                     rows, bytes, loomwright::kMaxDelimitedFileBytes);
            ok = false;
            continue;
        }
        ok = bench_size(d, pairs, render, self.string()) && ok;
    }
    return ok ? 0 : 1;
}
