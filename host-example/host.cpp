// A small host of vexo: builds a workspace's figures in one call, checks
// its specification with the answer-set rules, writes the pages a person
// opens, and keeps one scene loader for two workspaces, as an interactive
// host keeps one per view.
//
//   vexo-host WORKSPACE OUT_DIR [ANOTHER_WORKSPACE]
//
// Exits 0 when every step gave what it should, 1 otherwise, naming the step.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "vexo/asp/aspdriver.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/build_render.hpp"
#include "vexo/builder/driver/workspace_check.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/state.hpp"
#include "vexo/version.hpp"
#include "vexo/xml/reader.hpp"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& step, const std::string& why) {
    std::cerr << "vexo-host: " << step << ": " << why << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: vexo-host WORKSPACE OUT_DIR [ANOTHER_WORKSPACE]\n";
        return 2;
    }
    const fs::path workspace = argv[1];
    const fs::path out_dir = argv[2];
    const fs::path spec = workspace / "specifications.xml";
    // The headers and the libraries the host runs with are of one version.
    if (vexo::version() != VEXO_VERSION_STRING)
        return fail("version", std::string(vexo::version()) + " loaded, " + VEXO_VERSION_STRING + " compiled");
    std::cout << "vexo " << vexo::version() << "\n";
    vexo::logging::Logger& log = vexo::logging::get_logger("vexo-host");
    try {
        // The one-call render: an ECharts option for a 2D workspace.
        vexo::State state;
        const auto result = vexo::builder::render(spec, nullptr, &state);
        const auto* option = std::get_if<vexo::Json>(&result);
        if (option == nullptr || !option->contains("series") || (*option)["series"].empty())
            return fail("render", "no ECharts option with series");
        std::cout << "render: " << (*option)["series"].size() << " series\n";
        log.info("render gave {} series", (*option)["series"].size());

        // A malformed specification is one kind of error, as text as in a file.
        try {
            vexo::builder::render(std::string("<chartDoc><datas>"), nullptr, &state);
            return fail("malformed text", "no error");
        } catch (const vexo::builder::BuildError& error) {
            if (error.failure() != vexo::builder::BuildFailure::unreadable_specification)
                return fail("malformed text", std::string("another failure: ") + error.what());
            log.warning("a malformed specification: {}", error.what());
        }

        // The answer-set check, as a document and as a workspace.
        const vexo::models::ChartDoc doc = vexo::xml::load_chartdoc_file(spec);
        const auto checked = vexo::asp::check_document(doc);
        if (checked.status != vexo::asp::CheckStatus::Consistent) return fail("check_document", "not consistent");
        std::cout << "check_document: consistent, " << checked.shown.size() << " atoms\n";
        std::ostringstream out;
        std::ostringstream err;
        if (const int status = vexo::builder::run_check(workspace, out, err); status != 0)
            return fail("run_check", "status " + std::to_string(status) + ": " + err.str());
        std::cout << "run_check: " << out.str();

        // The pages: they copy the browser libraries installed with vexo.
        const auto written = vexo::builder::write_workspace_figures(workspace, out_dir);
        if (!fs::is_regular_file(out_dir / "figure.html") ||
            !fs::is_regular_file(out_dir / "vendor" / "echarts.min.js"))
            return fail("write_workspace_figures", "figure.html or its vendor/echarts.min.js is missing");
        std::cout << "write_workspace_figures: " << (out_dir / "figure.html").string() << "\n";

        // One loader, one workspace and then another: each is read through
        // its own pipeline.
        if (argc == 4) {
            vexo::builder::VizLoader loader;
            for (const fs::path& folder : {workspace, fs::path(argv[3]), workspace}) {
                const auto parsed = vexo::builder::parse_and_load_frames(loader, folder / "specifications.xml");
                if (!parsed.ok || !loader.current_frame() || loader.current_frame()->empty() ||
                    !loader.missing_sources().empty())
                    return fail("one loader, " + folder.string(), parsed.message);
                log.info("{}: {} frames", folder.string(), loader.current_frame()->size());
                loader.close(true);
            }
            std::cout << "one loader: " << workspace.string() << ", " << argv[3] << ", " << workspace.string()
                      << "\n";
        }
    } catch (const std::exception& e) {
        return fail("exception", e.what());
    }
    return 0;
}
