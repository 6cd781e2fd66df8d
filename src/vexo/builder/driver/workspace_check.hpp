// Checks the specification of a workspace against the rule programs of the
// answer-set completion (`vexo-render --check WORKSPACE`).
#pragma once

#include <filesystem>
#include <ostream>

#include "vexo/export/workspace.h"

namespace vexo::builder {

// Reads specification_file(workspace) and checks it with one solver thread
// and a fixed seed. First, each mark that names a channel, data set or
// field the specification does not define is printed to `out` as
// "<mark> is not drawn: <unresolved_reference>" (and the result is at
// least 1). Prints "consistent" to `out` and returns 0; or prints
// each minimised violation as "<id>: <message>", one per line, and returns
// 1; or, when the specification has no answer set and no relaxable
// violation explains it, reports that failure on `err` and returns 2. A
// specification that cannot be read is reported on `err` and returns 2 as
// well.
VEXO_WORKSPACE_EXPORT int run_check(const std::filesystem::path& workspace, std::ostream& out,
                                    std::ostream& err);

}  // namespace vexo::builder
