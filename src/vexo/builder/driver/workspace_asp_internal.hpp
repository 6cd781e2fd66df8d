// The answer-set workflows of a workspace, --check and --complete
// (workspace_check.hpp, workspace_complete.hpp): the part
// libvexo_workspace_asp, loaded the first time a workspace is checked or
// completed, so that a build of figures starts without clingo and the
// rule programs. vexo_workspace declares these functions and defines them
// by calling this table.
#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>

#include "vexo/_extras.hpp"
#include "vexo/builder/driver/workspace_complete.hpp"

namespace vexo::builder::detail {

struct WorkspaceAsp {
    int (*run_check)(const std::filesystem::path&, std::ostream&, std::ostream&);
    std::filesystem::path (*enhanced_path)(const std::filesystem::path&, std::chrono::system_clock::time_point);
    CompleteOutcome (*complete_workspace)(const std::filesystem::path&, std::ostream&, std::ostream&,
                                          std::chrono::system_clock::time_point);
    int (*run_complete)(const std::filesystem::path&, std::ostream&, std::ostream&);
};

}  // namespace vexo::builder::detail
