// What a render would otherwise leave unsaid: palettes that resolve to
// nothing and data that leaves a mark empty. The render goes on, but the
// user is told, one warning each, naming the mark.
#pragma once

#include <string>
#include <vector>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// The warnings for the loader's document after a parse, mark by mark:
//   - a colour or shape channel that names a palette the specification
//     does not define (the default palette is used);
//   - no channel that names a field of a data set (unbound_mark_reason);
//   - a data set (as the engine serves it for the first timestep) without
//     rows.
// A channel, data set, field or column that a mark names and that is not
// there is no warning: the loader does not draw that mark and says why
// (VizLoader::mark_errors). Data sets the engine does not serve are no
// concern here.
VEXO_WORKSPACE_EXPORT std::vector<std::string> render_warnings(VizLoader& loader);

}  // namespace vexo::builder
