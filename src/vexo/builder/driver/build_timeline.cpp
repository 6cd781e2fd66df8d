#include "vexo/builder/driver/build_timeline.hpp"

#include <cstdint>

namespace vexo::builder {

FrameListPtr switch_timestep(VizLoader& vizLoader, const Json& timestep_value) {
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
