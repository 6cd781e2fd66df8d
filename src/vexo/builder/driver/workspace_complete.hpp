// Completes the specification of a workspace with the answer-set rules and
// writes the result beside it as a new snapshot
// (`vexo-render --complete WORKSPACE`).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vexo/export/workspace.h"

namespace vexo::builder {

struct CompleteOutcome {
    // 0: completed and written; 1: the specification breaks relaxable
    // rules (listed on `out`); 2: it cannot be read, breaks a rule that no
    // relaxable violation explains, or the result cannot be written.
    int status = 2;
    // The file written, when status is 0.
    std::optional<std::filesystem::path> written;
    // What the completion filled in that the marks do not draw: the
    // warnings (unread_warnings) the completed specification has and the
    // original had not, each said once by the completion (none of a mark
    // that shows no data); a render of the completed specification that
    // reports them again may leave them out.
    std::vector<std::string> undrawn;
};

// The first free name "specificationsEnhanced_<%Y%m%d_%H%M%S>.xml" in
// `folder` for the local time `now`; when that file exists,
// "..._<stamp>_2.xml", "..._<stamp>_3.xml" and so on.
VEXO_WORKSPACE_EXPORT std::filesystem::path enhanced_path(const std::filesystem::path& folder,
                                                          std::chrono::system_clock::time_point now);

// Reads specification_file(workspace), solves it with one solver thread
// and a fixed seed, applies the optimal answer set, resolves the references
// and writes the completed specification to
// enhanced_path(<folder of the specification>, now), never replacing an
// existing file. Prints the path written as one line on `out`, then, on
// `err`, "vexo-render --complete: after completion, <Kind> '<name>' shows
// no data: <unbound_mark_reason>" for every mark that no channel binds to a
// data field, and once "vexo-render --complete: the rules filled in what
// the marks do not draw: <warning>; <warning>..." with the `undrawn`
// warnings, when there are any. Violations
// are printed on `out` as "<id>: <message>", one per line, as run_check
// does; failures go to `err` as one line.
VEXO_WORKSPACE_EXPORT CompleteOutcome complete_workspace(
    const std::filesystem::path& workspace, std::ostream& out, std::ostream& err,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// complete_workspace(workspace, out, err).status.
VEXO_WORKSPACE_EXPORT int run_complete(const std::filesystem::path& workspace, std::ostream& out,
                                       std::ostream& err);

}  // namespace vexo::builder
