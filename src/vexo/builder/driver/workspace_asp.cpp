// The entry of the part libvexo_workspace_asp (workspace_asp_internal.hpp).
#include "vexo/builder/driver/workspace_asp_internal.hpp"
#include "vexo/builder/driver/workspace_check.hpp"
#include "vexo/export/workspace_asp.h"

namespace {

using namespace vexo::builder;

// Static storage keeps the table in place after the entry function returns its address, so callers
// neither copy nor free it.
const detail::WorkspaceAsp kTable = {
    .run_check = &run_check,
    .enhanced_path = &enhanced_path,
    .complete_workspace = &complete_workspace,
    .run_complete = &run_complete,
};

}  // namespace

// C linkage leaves the exported name unmangled.
extern "C" VEXO_WORKSPACE_ASP_EXPORT const vexo::builder::detail::WorkspaceAsp* vexo_workspace_asp_part() {
    return &kTable;
}
