/*
 * Chooses the frames of one timestep and describes the timeline they belong to. switch_timestep
 * checks the loader, obtains the frames from it and then makes them current, while
 * get_timeline_info only reads the index. Both count an index of at most one value as no timeline,
 * so they agree on when a timestep value matters.
 */
#include "vexo/builder/driver/build_timeline.hpp"

#include <cstdint>
#include <string>

#include "vexo/core/errors.hpp"

namespace vexo::builder {

FrameListPtr switch_timestep(VizLoader& vizLoader, const Json& timestep_value) {
    // Held until the function returns, so it spans the checks, the build and the change of current
    // frames.
    const LoaderUse use(vizLoader);
    if (!vizLoader.document() || !vizLoader.timesteps() || vizLoader.timesteps()->empty()) {
        throw RuntimeError("switch_timestep: the loader holds no built specification: build one first "
                           "(parse_and_load_frames or build_with_history)");
    }
    const auto& index = vizLoader.timestep_index();
    // A lone timestep is still materialized through the loader; with no index value at all, the
    // first stored set of frames serves.
    if (!index || index->count() <= 1) {
        // No timeline: the one set of frames, whatever the value.
        FrameListPtr frames = index && index->count() == 1 ? vizLoader.materialize_timestep(index->values().front())
                                                           : vizLoader.timesteps()->front();
        vizLoader.set_current_frame(frames);
        return frames;
    }
    if (!index->contains(timestep_value)) {
        std::string known;
        for (const Json& value : index->values()) known += (known.empty() ? "" : ", ") + value.dump();
        throw KeyError("switch_timestep: the specification has no timestep " + timestep_value.dump() +
                       "; its timesteps are " + known);
    }
    FrameListPtr frames = vizLoader.materialize_timestep(timestep_value);
    vizLoader.set_current_frame(frames);
    return frames;
}

std::optional<Json> get_timeline_info(const VizLoader& vizLoader) {
    const auto& index = vizLoader.timestep_index();
    if (!index || index->count() <= 1) return std::nullopt;
    Json info = Json::object();
    info["count"] = static_cast<std::int64_t>(index->count());
    info["values"] = index->values();
    info["labels"] = index->labels();
    info["source_type"] = index->source_type();
    return info;
}

}  // namespace vexo::builder
