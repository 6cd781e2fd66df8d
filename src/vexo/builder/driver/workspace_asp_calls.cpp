// --check and --complete (workspace_check.hpp, workspace_complete.hpp),
// run by the part that holds clingo (workspace_asp_internal.hpp), loaded on
// the first call.
#include "vexo/builder/driver/workspace_asp_internal.hpp"
#include "vexo/builder/driver/workspace_check.hpp"

namespace vexo::builder {

namespace {

const detail::WorkspaceAsp& workspace_asp() {
    // The static is initialised once, even with concurrent first calls, and later calls reuse the
    // reference. If load_part throws, it stays uninitialised and the next call tries again.
    static const detail::WorkspaceAsp& table = load_part<detail::WorkspaceAsp>("workspace_asp");
    return table;
}

}  // namespace

// Like the functions below, this passes its arguments on unchanged and returns the part's result.
int run_check(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err) {
    return workspace_asp().run_check(workspace, out, err);
}

std::filesystem::path enhanced_path(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    // Even asking for a path goes through the table, so it loads the part when no earlier call
    // has.
    return workspace_asp().enhanced_path(folder, now);
}

CompleteOutcome complete_workspace(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err,
                                   std::chrono::system_clock::time_point now) {
    return workspace_asp().complete_workspace(workspace, out, err, now);
}

int run_complete(const std::filesystem::path& workspace, std::ostream& out, std::ostream& err) {
    return workspace_asp().run_complete(workspace, out, err);
}

}  // namespace vexo::builder
