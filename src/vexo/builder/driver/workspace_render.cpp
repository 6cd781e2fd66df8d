/*
 * Builds the frames of a specification's first timestep and turns them into one Json summary. A
 * State local to the call holds the scene journal: the loader parses the document into timesteps,
 * the outcome and each frame are journalled, and the warnings and errors are then read back from
 * that journal. The journal must therefore exist before anything is logged, and be read only after
 * the frame loop.
 */
#include "vexo/builder/driver/workspace_render.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/state.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::builder {

namespace fs = std::filesystem;

Json render_summary(const fs::path& workspace, const fs::path& spec_file, std::shared_ptr<const void>* built) {
    require_workspace(workspace);
    require_file(spec_file);

    auto doc = std::make_shared<models::ChartDoc>(xml::load_chartdoc_file(spec_file));

    State state;
    ensure_scenejournal(state);
    const auto owned = std::make_shared<VizLoader>();
    VizLoader& loader = *owned;
    loader.set_document(doc);
    loader.set_timesteps(loader.parseChartDocToFrames(spec_file.string()));
    // front() on an empty list is undefined, so without timesteps no current frame is set here;
    // the code below tests current_frame() before using it.
    if (!loader.timesteps()->empty()) loader.set_current_frame(loader.timesteps()->front());

    journal_build_outcome(state, loader);
    // The first timestep's value, as its frames carry it.
    Json first_step = nullptr;
    if (const auto& index = loader.timestep_index(); index && !index->values().empty()) first_step = index->values().front();
    journal_frameless_marks(state, loader, loader.current_frame() ? *loader.current_frame() : FrameList{}, first_step);

    Json frames = Json::array();
    if (loader.current_frame()) {
        for (const auto& vf : *loader.current_frame()) {
            // What the loader noted on a frame, as a build of its figures
            // would journal it.
            for (const std::string& warning : vf->warnings) log_warning(state, warning);
            Json summary = build_frame_summary(*vf);
            // The journal gets its own copy here, because the next line moves the summary away.
            log_frame(state, summary);
            frames.push_back(std::move(summary));
        }
    }
    loader.close(/*wait=*/true);

    Json out = Json::object();
    out["workspace"] = workspace.string();
    Json timesteps = Json::object();
    timesteps["count"] = static_cast<std::int64_t>(loader.timestep_index() ? loader.timestep_index()->count() : 0);
    timesteps["labels"] = loader.timestep_index() ? Json(loader.timestep_index()->labels()) : Json::array();
    out["timesteps"] = std::move(timesteps);
    out["frames"] = std::move(frames);
    out["warnings"] = SceneJournal(state, std::string(SCENEJOURNAL_KEY)).entry("warnings");
    out["errors"] = SceneJournal(state, std::string(SCENEJOURNAL_KEY)).entry("errors");
    // Shares ownership, so the loader outlives this call. An exception leaves *built untouched.
    if (built != nullptr) *built = owned;
    return out;
}

Json render_summary(const fs::path& workspace, std::shared_ptr<const void>* built) {
    // Only the path is built here; the other overload checks that both exist.
    return render_summary(workspace, workspace / "specifications.xml", built);
}

}  // namespace vexo::builder
