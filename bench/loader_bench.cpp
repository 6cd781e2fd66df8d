// loader_bench: the frames of a 1,000,000-row CSV through the data-pipeline
// engine and VizLoader, against the same steps in pandas.
//
//   loader_bench [--rows N] [--runs R] [--keep]
//
// It writes a workspace with a CSV of N rows (x, y, a numeric colour
// "value" with about 1% empty cells, and a text category "cat") and a
// specification of two point marks over it: one coloured by "value"
// (continuous: the colour range is the data's min/max), one by "cat"
// (discrete: category codes sorted by text). Each side runs R times, each
// run in a process of its own, which reports the time of the timed steps;
// the peak resident memory of that process comes from wait4():
//   vexo   : engine start, CSV read, and parseChartDocToFrames (missing
//            values dropped, min/max, category codes, frames);
//   pandas : read_csv, dropna, min/max, sorted category codes (python3 with
//            Debian's python3-pandas).
// The report gives the median times, the largest peak memories and the
// ratios. Not a test: nothing here fails on slow figures.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/logging.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vexo::builder;
namespace models = vexo::models;

const char* kPandasScript = R"PY(
import sys, time
import pandas as pd
path = sys.argv[1]
start = time.perf_counter()
df = pd.read_csv(path)
d1 = df.dropna(subset=["x", "y", "value"])
vmin, vmax = float(d1["value"].min()), float(d1["value"].max())
x1, y1, c1 = d1["x"].to_numpy(), d1["y"].to_numpy(), d1["value"].to_numpy()
d2 = df.dropna(subset=["x", "y", "cat"])
cats = sorted(d2["cat"].unique(), key=str)
codes = pd.Categorical(d2["cat"], categories=cats).codes
x2, y2 = d2["x"].to_numpy(), d2["y"].to_numpy()
elapsed = time.perf_counter() - start
assert len(codes) == len(d2) and vmin <= vmax
print(f"{elapsed * 1000:.3f}")
)PY";

void write_workspace(const fs::path& ws, std::size_t rows) {
    fs::create_directories(ws / "data");
    std::mt19937_64 rng(20240601);
    std::uniform_real_distribution<double> uniform(0.0, 100.0);
    static const char* kCats[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    std::string text = "x,y,value,cat\n";
    text.reserve(rows * 32);
    for (std::size_t i = 0; i < rows; ++i) {
        const double x = uniform(rng);
        const double y = uniform(rng);
        const double value = uniform(rng);
        const char* cat = kCats[rng() % 8];
        if (rng() % 100 == 0) {
            fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},,{}\n", x, y, cat);
        } else {
            fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},{:.4f},{}\n", x, y, value, cat);
        }
    }
    std::ofstream(ws / "data/points.csv", std::ios::binary) << text;
    std::ofstream(ws / "loomwright.xml") << "<?xml version=\"1.0\"?>\n<loomwright version=\"1\">\n"
                                            "  <input id=\"1\" name=\"points\" label=\"points\" "
                                            "format=\"CSV\" location=\"data/points.csv\"/>\n"
                                            "</loomwright>\n";
    std::ofstream(ws / "specifications.xml") << "<!-- the benchmark builds its document in code -->\n";
}

std::shared_ptr<models::ChartDoc> document() {
    auto doc = std::make_shared<models::ChartDoc>(models::ChartDoc::defaults());
    auto data = std::make_shared<models::RawData>(models::RawData::Init{.id = 1, .name = "points"});
    int id = 1;
    for (const auto& [name, type] :
         {std::pair{"x", models::DataType::FLOAT}, std::pair{"y", models::DataType::FLOAT},
          std::pair{"value", models::DataType::FLOAT}, std::pair{"cat", models::DataType::STRING}}) {
        data->fields.push_back(std::make_shared<models::Field>(
            models::Field::Init{.id = id++, .name = name, .data_type = type}));
    }
    doc->datas.push_back(data);
    auto numeric = [&](std::int64_t cid, std::int64_t field) {
        doc->channels.numeric_channels.push_back(std::make_shared<models::NumericChannel>(
            models::NumericChannel::Init{.id = cid, .dataId = 1, .fieldId = field}));
    };
    numeric(1, 1);
    numeric(2, 2);
    doc->channels.color_channels.push_back(std::make_shared<models::ColorChannel>(
        models::ColorChannel::Init{.id = 3, .dataId = 1, .fieldId = 3}));
    doc->channels.color_channels.push_back(std::make_shared<models::ColorChannel>(
        models::ColorChannel::Init{.id = 4, .dataId = 1, .fieldId = 4, .discrete = true}));
    doc->marks.push_back(std::make_shared<models::PointMark>(
        models::PointMark::Init{.id = 1, .name = "by value", .x = 1, .y = 2, .color = 3}));
    doc->marks.push_back(std::make_shared<models::PointMark>(
        models::PointMark::Init{.id = 2, .name = "by cat", .x = 1, .y = 2, .color = 4}));
    doc->resolve_references();
    return doc;
}

// One timed load; prints the elapsed milliseconds.
int run_once(const fs::path& ws) {
    vexo::logging::set_last_resort(nullptr);  // the report is the output
    auto doc = document();
    const auto start = std::chrono::steady_clock::now();
    VizLoader loader;
    loader.set_document(doc);
    const auto frames = loader.parseChartDocToFrames((ws / "specifications.xml").string());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (frames.size() != 1 || frames[0]->size() != 2 || !loader.user_errors().empty()) {
        std::cerr << "loader_bench: the frames were not built\n";
        return 1;
    }
    const VizFrame& by_cat = *frames[0]->at(1);
    if (by_cat.labelToColor.size() != 8 || frames[0]->at(0)->colorBounds[1].get<double>() <= 0) {
        std::cerr << "loader_bench: unexpected frame contents\n";
        return 1;
    }
    std::cout << fmt::format("{:.3f}", ms) << std::endl;
    return 0;
}

struct ChildResult {
    double ms = 0;
    long peak_kb = 0;
};

// Runs a program, reads the milliseconds it prints, takes its peak memory.
std::optional<ChildResult> run_child(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    ChildResult result;
    try {
        result.ms = std::stod(out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    result.peak_kb = usage.ru_maxrss;
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t rows = 1'000'000;
    int runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once" && i + 1 < argc) return run_once(argv[i + 1]);
        if (arg == "--rows" && i + 1 < argc) {
            rows = std::stoul(argv[++i]);
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--keep") {
            keep = true;
        } else {
            std::cerr << "usage: loader_bench [--rows N] [--runs R] [--keep]\n";
            return 2;
        }
    }

    const fs::path ws = fs::temp_directory_path() / fmt::format("vexo-loader-bench-{}", getpid());
    write_workspace(ws, rows);
    std::cout << fmt::format("workspace {} ({} rows, {:.1f} MB of CSV)\n", ws.string(), rows,
                             static_cast<double>(fs::file_size(ws / "data/points.csv")) / 1e6);

    const std::string self = fs::canonical("/proc/self/exe").string();
    // Debian's interpreter, which python3-pandas installs into.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<double> vexo_ms, pandas_ms;
    long vexo_kb = 0, pandas_kb = 0;
    bool pandas_ok = true;
    for (int r = 0; r < runs; ++r) {
        const auto v = run_child({self, "--once", ws.string()});
        if (!v) {
            std::cerr << "loader_bench: the vexo run failed\n";
            return 1;
        }
        vexo_ms.push_back(v->ms);
        vexo_kb = std::max(vexo_kb, v->peak_kb);
        if (pandas_ok) {
            const auto p = run_child({python, "-c", kPandasScript, (ws / "data/points.csv").string()});
            if (!p) {
                pandas_ok = false;
                continue;
            }
            pandas_ms.push_back(p->ms);
            pandas_kb = std::max(pandas_kb, p->peak_kb);
        }
    }
    if (!keep) fs::remove_all(ws);

    const double v = median(vexo_ms);
    std::cout << fmt::format("{:<8} {:>12} {:>16}\n", "side", "median ms", "peak memory MB");
    std::cout << fmt::format("{:<8} {:>12.1f} {:>16.1f}\n", "vexo", v, vexo_kb / 1024.0);
    if (!pandas_ok || pandas_ms.empty()) {
        std::cout << "pandas   unavailable (install python3-pandas)\n";
        return 0;
    }
    const double p = median(pandas_ms);
    std::cout << fmt::format("{:<8} {:>12.1f} {:>16.1f}\n", "pandas", p, pandas_kb / 1024.0);
    std::cout << fmt::format("speed-up (pandas / vexo): {:.2f}x   memory (vexo / pandas): {:.2f}\n", p / v,
                             static_cast<double>(vexo_kb) / static_cast<double>(pandas_kb));
    return 0;
}
