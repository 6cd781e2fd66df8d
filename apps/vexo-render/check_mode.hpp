// `vexo-render --check WORKSPACE`: checks the specification of a workspace
// against the rule programs of the answer-set completion.
#pragma once

#include <filesystem>
#include <ostream>

namespace vexo::render {

// Reads WORKSPACE/specifications.xml (or WORKSPACE itself when it names a
// file) and checks it with one solver thread and a fixed seed. Prints
// "consistent" to `out` and returns 0; or prints each minimised violation
// as "<id>: <message>", one per line, and returns 1; or, when the
// specification has no answer set and no relaxable violation explains it,
// reports that failure on `err` and returns 2. A specification that cannot
// be read is reported on `err` and returns 2 as well.
int run_check(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err);

}  // namespace vexo::render
