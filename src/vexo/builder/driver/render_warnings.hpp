// What a render would otherwise leave unsaid: references that resolve to
// nothing and data that leaves a mark empty. The render goes on (an
// unresolved slot is allowed), but the user is told, one warning each,
// naming the mark.
#pragma once

#include <string>
#include <vector>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// The warnings for the loader's document after a parse, mark by mark:
//   - a slot that names a channel the specification does not define;
//   - a channel of a slot that names a data set, or a field of its data
//     set, that the specification does not define;
//   - a colour or shape channel that names a palette the specification
//     does not define (the default palette is used);
//   - no channel that names a field of a data set (unbound_mark_reason);
//   - a data set (as the engine serves it for the first timestep) without
//     rows;
//   - a channel whose field names a column its data set does not have.
// Data sets the engine does not serve are no concern here.
VEXO_WORKSPACE_EXPORT std::vector<std::string> render_warnings(VizLoader& loader);

}  // namespace vexo::builder
