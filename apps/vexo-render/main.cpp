// vexo-render WORKSPACE: builds the frames of the first timestep of a
// workspace's specification and prints what they show.
//
// The workspace folder holds "specifications.xml" (the ChartDoc) and
// "loomwright.xml" (the data pipeline). The program prints one JSON object:
//
//   {"workspace": ..., "timesteps": {"count": n, "labels": [...]},
//    "frames": [<one frame summary per mark>],
//    "warnings": [<the build journal's warnings>]}
//
// The warnings also name each mark that references what the specification
// does not define (a channel, a data set, a field, a palette) or that shows
// no data (a data set without rows, a column the data set lacks). Standard
// output holds the JSON object only; diagnostics go to standard error.
//
// Bad input (a missing folder or specification, a workspace without a
// pipeline file, a malformed specification or pipeline, a data set the
// pipeline does not serve) prints one line
// "vexo-render: <what is wrong>" on stderr and exits with status 1; a wrong
// command line exits with status 2. With --verbose the loader's log goes to
// stderr.
//
// --check WORKSPACE prints the specification's rule violations (one
// "id: message" line each, status 1) or "consistent" (status 0).
// --complete WORKSPACE completes the specification with the answer-set
// rules, writes it beside the original as specificationsEnhanced_<time>.xml
// and renders the completed specification.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/driver/workspace_check.hpp"
#include "vexo/builder/driver/workspace_complete.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/driver/workspace_render.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

constexpr std::string_view kUsage = "usage: vexo-render [--verbose] [--check | --complete] WORKSPACE";

// One line: line breaks and tabs become blanks.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool verbose = false;
    std::string_view mode;
    std::vector<std::string_view> positional;
    for (const auto arg : args) {
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--check" || arg == "--complete") {
            if (!mode.empty()) {
                std::cerr << kUsage << "\n";
                return 2;
            }
            mode = arg;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage << "\n";
            return 0;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1) {
        std::cerr << kUsage << "\n";
        return 2;
    }

    // The log goes to stderr only when asked for; the journal carries what
    // the user needs to know.
    auto& root = vexo::logging::root_logger();
    if (verbose) {
        auto sink = std::make_shared<vexo::logging::StderrSink>();
        root.add_sink(sink);
        vexo::logging::get_logger("vexo").set_level(vexo::logging::INFO);
    } else {
        vexo::logging::set_last_resort(nullptr);
    }

    const fs::path workspace(positional.front());
    if (mode == "--check") return vexo::builder::run_check(workspace, std::cout, std::cerr);
    try {
        Json out;
        if (mode == "--complete") {
            // The completed specification is written beside the original
            // (its path goes to stderr), then rendered like any other; so
            // the workspace is checked before anything is written.
            vexo::builder::require_workspace(workspace);
            const auto outcome = vexo::builder::complete_workspace(workspace, std::cerr, std::cerr);
            if (outcome.status != 0 || !outcome.written) return outcome.status != 0 ? outcome.status : 2;
            out = vexo::builder::render_summary(workspace, *outcome.written);
        } else {
            out = vexo::builder::render_summary(workspace);
        }
        std::cout << out.dump(2) << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vexo-render: " << one_line(e.what()) << "\n";
        return 1;
    }
}
