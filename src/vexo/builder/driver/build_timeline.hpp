// Moving along the timeline of a loaded specification.
#pragma once

#include <optional>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/build.h"

namespace vexo::builder {

// The frames of the timestep `timestep_value` (a value of the loader's
// timestep index), from a finished prefetch, the frame cache or a new
// build; they become the loader's current frames. A failing build leaves
// the current frames as they were and passes its error on. RuntimeError
// when the loader has built no specification yet. A specification without
// a timeline (no timestep index, or one timestep: get_timeline_info gives
// nullopt) gives its one set of frames for any value; with a timeline, a
// value that is not one of its timesteps is a KeyError listing those there
// are.
VEXO_BUILD_EXPORT FrameListPtr switch_timestep(VizLoader& vizLoader, const Json& timestep_value);

// {"count", "values", "labels", "source_type"} of the loader's timestep
// index, or nullopt when it has none or only one timestep.
VEXO_BUILD_EXPORT std::optional<Json> get_timeline_info(const VizLoader& vizLoader);

}  // namespace vexo::builder
