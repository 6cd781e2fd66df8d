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
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/state.hpp"
#include "vexo/xml/reader.hpp"
#include "check_mode.hpp"
#include "complete_mode.hpp"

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

class InputError : public vexo::Error {
public:
    using vexo::Error::Error;
};

void require_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw InputError("no file " + path.string());
}

Json render(const fs::path& workspace, const fs::path& spec_file) {
    std::error_code ec;
    if (!fs::is_directory(workspace, ec)) throw InputError("workspace not found: " + workspace.string());
    require_file(spec_file);

    auto doc = std::make_shared<vexo::models::ChartDoc>(vexo::xml::load_chartdoc_file(spec_file));

    vexo::State state;
    vexo::builder::ensure_scenejournal(state);
    vexo::builder::VizLoader loader;
    loader.set_document(doc);
    loader.set_timesteps(loader.parseChartDocToFrames(spec_file.string()));
    if (!loader.timesteps()->empty()) loader.set_current_frame(loader.timesteps()->front());

    for (const std::string& error : loader.user_errors()) vexo::builder::log_error(state, error);
    for (const std::string& warning : loader.user_warnings()) vexo::builder::log_warning(state, warning);
    const std::vector<std::string> missing = loader.missing_sources();
    for (const std::string& source : missing) {
        vexo::builder::log_error(state, "Data source " + source + " not found in loomwright");
    }
    if (!loader.user_errors().empty()) throw InputError(loader.user_errors().front());
    if (!missing.empty()) throw InputError("the pipeline does not serve the data set " + missing.front());
    if (doc->marks.empty()) throw InputError("the specification defines no marks");

    Json frames = Json::array();
    if (loader.current_frame()) {
        for (const auto& vf : *loader.current_frame()) {
            Json summary = vexo::builder::build_frame_summary(*vf);
            vexo::builder::log_frame(state, summary);
            frames.push_back(std::move(summary));
        }
    }
    loader.close(/*wait=*/true);

    Json out = Json::object();
    out["workspace"] = workspace.string();
    Json timesteps = Json::object();
    timesteps["count"] =
        static_cast<std::int64_t>(loader.timestep_index() ? loader.timestep_index()->count() : 0);
    timesteps["labels"] = loader.timestep_index() ? Json(loader.timestep_index()->labels()) : Json::array();
    out["timesteps"] = std::move(timesteps);
    out["frames"] = std::move(frames);
    out["warnings"] =
        vexo::builder::SceneJournal(state, std::string(vexo::builder::SCENEJOURNAL_KEY)).entry("warnings");
    return out;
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
    if (mode == "--check") return vexo::render::run_check(workspace, std::cout, std::cerr);
    fs::path spec_file = workspace / "specifications.xml";
    if (mode == "--complete") {
        // The completed specification is written beside the original (its
        // path goes to stderr), then rendered like any other.
        const auto outcome = vexo::render::complete_workspace(workspace, std::cerr, std::cerr);
        if (outcome.status != 0 || !outcome.written) return outcome.status != 0 ? outcome.status : 2;
        spec_file = *outcome.written;
    }

    try {
        const Json out = render(workspace, spec_file);
        std::cout << out.dump(2) << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vexo-render: " << one_line(e.what()) << "\n";
        return 1;
    }
}
