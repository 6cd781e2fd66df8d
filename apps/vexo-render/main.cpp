// vexo-render WORKSPACE: builds the frames of the first timestep of a
// workspace's specification and prints what they show.
//
// The workspace folder holds "specifications.xml" (the ChartDoc) and
// "loomwright.xml" (the data pipeline). The program prints one JSON object:
//
//   {"workspace": ..., "timesteps": {"count": n, "labels": [...]},
//    "frames": [<one frame summary per mark>],
//    "warnings": [<the build journal's warnings>],
//    "errors": [<the build journal's errors>]}
//
// A mark that names what the specification does not define (a channel, a
// data set, a field) or a column its data lacks, or whose data gives it
// nothing to draw, is not drawn: an error names it and why, and the run
// exits with status 1 after its summary. The warnings name each mark that
// names a palette the specification does not define or that shows no data
// (no channel bound to a data field, a data set without rows). Standard
// output holds the JSON object only; diagnostics go to standard error.
//
// Bad input (a missing folder or specification, a workspace without a
// pipeline file, a malformed specification or pipeline, a data set the
// pipeline does not serve) prints one line
// "vexo-render: <what is wrong>" on stderr, the summary with no frame and
// that error on stdout, and exits with status 1 (a written run that fails
// after writing some files lists those); a wrong
// command line exits with status 2. With --verbose the loader's log goes to
// stderr.
//
// --version prints "vexo-render <version>" (vexo/version.hpp) and exits.
// --check WORKSPACE prints the specification's rule violations (one
// "id: message" line each, status 1) or "consistent" (status 0).
// --complete WORKSPACE completes the specification with the answer-set
// rules, writes it beside the original as specificationsEnhanced_<time>.xml
// and renders the completed specification; a mark the completion leaves
// without a data field is named on stderr, and a completed specification
// that gives no frame exits with status 1 after its summary.
//
// WORKSPACE --out DIR builds the workspace with its history (a snapshot of
// the specification and a copy of the pipeline go beside it, unless the
// newest snapshot already holds the same bytes) and writes the
// figures into DIR: figure.html (ECharts), map.html (deck.gl), scene.png
// (VTK), graph.html with graph.json (networks), cards.html, with
// journal.json and timeline.json. It
// prints {"workspace", "written": [paths], "warnings", "errors"}, and one
// progress line per stage on stderr; it exits with status 1 when "errors"
// is not empty (a mark that could not be drawn: the rest is written, and
// the pages list what is missing), and a run that fails prints the same
// object with the files it wrote before it failed and its error. DIR must not be a symbolic link,
// the workspace, or a folder of it that holds the files the workspace reads
// (refused before anything is written); every
// file goes into it whole, and the files an earlier run wrote there that
// this run does not write again are removed (the run record
// DIR/.vexo-render.json lists them). A file of the workspace that a failed
// build restores, or refuses to restore, is told on stderr (and, when the
// run succeeds, in the journal's warnings). --theme NAME picks the theme,
// --set KEY=VALUE (repeatable) sets a widget setting of the build (VALUE is
// JSON when it reads as a JSON number, boolean, null, list or object),
// --timestep VALUE shows that timestep instead of the first (given twice,
// the command line is refused with status 2).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vtkObject.h>

#include "vexo/builder/driver/workspace_check.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/driver/workspace_complete.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/driver/workspace_render.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/version.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

constexpr std::string_view kUsage =
    "usage: vexo-render --version | [--verbose] [--check | --complete | --out DIR [--theme NAME] [--set KEY=VALUE]..."
    " [--timestep VALUE]] WORKSPACE";

// Whether the program frees what a run built before it ends. It
// does not in a plain build: the files are written and closed by then, and
// the system takes the memory back at once, where freeing a large build
// piece by piece costs the person waiting tens of milliseconds. A build
// with AddressSanitizer frees everything, so that its leak and memory
// checks see the whole run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeBeforeExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFreeBeforeExit = true;
#else
constexpr bool kFreeBeforeExit = false;
#endif
#else
constexpr bool kFreeBeforeExit = false;
#endif

// One line: line breaks and tabs become blanks.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

// The value of --set or --timestep; nullopt, with the cause on stderr,
// for one that cannot be taken.
std::optional<vexo::Json> option_value(std::string_view option, std::string_view text) {
    try {
        return vexo::builder::setting_value(text);
    } catch (const vexo::ValueError& e) {
        std::cerr << "vexo-render: " << option << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool verbose = false;
    std::string_view mode;
    std::vector<std::string_view> positional;
    std::optional<fs::path> out_dir;
    vexo::builder::FigureRunOptions figures;
    std::optional<std::string_view> timestep_text;  // as the command line gives it
    const auto usage_error = [] {
        std::cerr << kUsage << "\n";
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool takes_value = arg == "--out" || arg == "--theme" || arg == "--set" || arg == "--timestep";
        if (takes_value && i + 1 == args.size()) return usage_error();
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--check" || arg == "--complete") {
            if (!mode.empty()) return usage_error();
            mode = arg;
        } else if (arg == "--out") {
            out_dir = fs::path(args[++i]);
        } else if (arg == "--theme") {
            figures.theme = std::string(args[++i]);
        } else if (arg == "--set") {
            const std::string_view setting = args[++i];
            const auto eq = setting.find('=');
            if (eq == std::string_view::npos || eq == 0) return usage_error();
            const auto value = option_value(arg, setting.substr(eq + 1));
            if (!value) return 2;
            figures.settings.emplace_back(std::string(setting.substr(0, eq)), *value);
        } else if (arg == "--timestep") {
            const std::string_view text = args[++i];
            // One page shows one timestep: a second flag is refused rather
            // than one of the two silently dropped.
            if (timestep_text) {
                std::cerr << "vexo-render: --timestep is given twice (" << *timestep_text << " and " << text
                          << "): a run shows one timestep; give --timestep once, and run again for another\n";
                return 2;
            }
            timestep_text = text;
            auto value = option_value(arg, text);
            if (!value) return 2;
            figures.timestep = std::move(*value);
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage << "\n";
            return 0;
        } else if (arg == "--version") {
            std::cout << "vexo-render " << vexo::version() << "\n";
            return 0;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1) return usage_error();
    const bool figure_options = !figures.theme.empty() || !figures.settings.empty() || figures.timestep;
    if ((out_dir && !mode.empty()) || (figure_options && !out_dir)) return usage_error();

    // The log goes to stderr only when asked for; the journal carries what
    // the user needs to know.
    auto& root = vexo::logging::root_logger();
    if (verbose) {
        auto sink = std::make_shared<vexo::logging::StderrSink>();
        root.add_sink(sink);
        vexo::logging::get_logger("vexo").set_level(vexo::logging::INFO);
    } else {
        vexo::logging::set_last_resort(nullptr);
        // VTK's own messages (multi-line, with colour codes) stay off the
        // console: what they report reaches the user as the run's own
        // "vexo-render:" error or warning.
        vtkObject::GlobalWarningDisplayOff();
    }

    const fs::path workspace(positional.front());
    if (mode == "--check") return vexo::builder::run_check(workspace, std::cout, std::cerr);
    std::shared_ptr<const void> built;  // what the run built, kept to the end
    // A run that draws everything it was asked for exits with status 0; a
    // run that leaves a mark out for an error (journal "errors") still
    // prints its summary and writes what it could draw, with status 1.
    const auto status_of = [](const Json& summary) {
        const auto errors = summary.find("errors");
        return errors != summary.end() && errors->is_array() && !errors->empty() ? 1 : 0;
    };
    // The files a written run wrote, as it wrote them: a run that fails
    // after some still lists them.
    std::vector<std::string> written_so_far;
    try {
        Json out;
        if (out_dir) {
            figures.written = [&](const fs::path& file) { written_so_far.push_back(file.string()); };
            figures.progress = [](std::string_view stage) { std::cerr << "vexo-render: " << stage << "\n"; };
            figures.notice = [](std::string_view text) {
                std::cerr << "vexo-render: " << one_line(std::string(text)) << "\n";
            };
            auto result = vexo::builder::write_workspace_figures(workspace, *out_dir, figures);
            built = std::move(result.built);
            out = Json::object();
            out["workspace"] = workspace.string();
            out["written"] = Json::array();
            for (const auto& path : result.written) out["written"].push_back(path.string());
            out["warnings"] = result.journal.value("warnings", Json::array());
            out["errors"] = result.journal.value("errors", Json::array());
            // What went wrong or was left out, in words for the person at
            // the terminal; the JSON on standard output carries the same.
            for (const char* kind : {"warnings", "errors"}) {
                for (const Json& entry : out[kind]) {
                    std::cerr << "vexo-render: " << (kind[0] == 'w' ? "warning: " : "error: ")
                              << one_line(entry.is_string() ? entry.get<std::string>() : entry.dump()) << "\n";
                }
            }
        } else if (mode == "--complete") {
            // The completed specification is written beside the original
            // (its path goes to stderr), then rendered like any other; so
            // the workspace is checked before anything is written.
            vexo::builder::require_workspace(workspace);
            const auto outcome = vexo::builder::complete_workspace(workspace, std::cerr, std::cerr);
            if (outcome.status != 0 || !outcome.written) return outcome.status != 0 ? outcome.status : 2;
            out = vexo::builder::render_summary(workspace, *outcome.written);
            // What the completion filled in and the marks do not draw was
            // said once, above: not again as a setting without effect.
            Json& warnings = out["warnings"];
            for (const std::string& said : outcome.undrawn) {
                for (auto at = warnings.begin(); at != warnings.end(); ++at) {
                    if (at->is_string() && at->get<std::string>() == said) {
                        warnings.erase(at);
                        break;
                    }
                }
            }
            // A completion that draws nothing is no success: the summary
            // still goes out, with the warnings that say why.
            if (out["frames"].empty()) {
                std::cout << out.dump(2) << "\n";
                std::cerr << "vexo-render --complete: the completed specification gives no frame\n";
                return 1;
            }
        } else {
            out = vexo::builder::render_summary(workspace, &built);
            for (const Json& entry : out["errors"]) {
                std::cerr << "vexo-render: error: "
                          << one_line(entry.is_string() ? entry.get<std::string>() : entry.dump()) << "\n";
            }
        }
        std::cout << out.dump(2) << "\n";
        const int status = status_of(out);
        if (built && !kFreeBeforeExit) {
            // Every file is written and closed: flush what is printed and
            // end here, without freeing the build or running the
            // destructors of the loaded libraries.
            std::cout.flush();
            std::cerr.flush();
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    } catch (const std::exception& e) {
        // Memory running out names only the exception's type: say what ran
        // out and the way out.
        const std::string message = dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                                        ? "not enough memory for the run (" + std::string(e.what()) +
                                              "); give less data, coarser settings or more memory"
                                        : one_line(e.what());
        // A written run or a summary that fails still answers in JSON:
        // what was written before it failed (nothing summarised), and the
        // error that stopped it.
        if (mode.empty()) {
            Json failed = Json::object();
            failed["workspace"] = workspace.string();
            if (out_dir) {
                failed["written"] = written_so_far;
            } else {
                failed["timesteps"] = {{"count", 0}, {"labels", Json::array()}};
                failed["frames"] = Json::array();
            }
            failed["warnings"] = Json::array();
            failed["errors"] = Json::array({message});
            std::cout << failed.dump(2) << "\n";
        }
        std::cerr << "vexo-render: " << message << "\n";
        return 1;
    }
}
