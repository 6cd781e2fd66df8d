// Opens a workspace, builds the frames of the first timestep of its
// specification and summarises them (what `vexo-render WORKSPACE` prints).
#pragma once

#include <filesystem>
#include <memory>

#include "vexo/core/json.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// Loads `spec_file` (by default WORKSPACE/specifications.xml) with the
// workspace's pipeline, builds the frames of the first timestep and returns
//
//   {"workspace": ..., "timesteps": {"count": n, "labels": [...]},
//    "frames": [<one frame summary per mark>],
//    "warnings": [<the build journal's warnings>]}
//
// A missing folder or specification, a loader error (the first one is
// raised), a data set the pipeline does not serve, or a specification
// without marks throws WorkspaceError; a malformed specification throws
// the reader's error.
//
// With `built`, what the run built (the loader, its tables and frames) is
// handed over there instead of being freed on return, for a caller that
// ends the process next and need not wait for it to be freed.
VEXO_WORKSPACE_EXPORT Json render_summary(const std::filesystem::path& workspace,
                                          const std::filesystem::path& spec_file,
                                          std::shared_ptr<const void>* built = nullptr);
VEXO_WORKSPACE_EXPORT Json render_summary(const std::filesystem::path& workspace,
                                          std::shared_ptr<const void>* built = nullptr);

}  // namespace vexo::builder
