#include "vexo/builder/driver/workspace.hpp"

#include <system_error>

namespace vexo::builder {

WorkspaceError::WorkspaceError(const std::string& message) : Error(message) {}
WorkspaceError::~WorkspaceError() = default;

void require_workspace(const std::filesystem::path& workspace) {
    std::error_code error;
    if (!std::filesystem::is_directory(workspace, error))
        throw WorkspaceError("workspace not found: " + workspace.string());
}

std::filesystem::path specification_file(const std::filesystem::path& workspace) {
    std::error_code error;
    return std::filesystem::is_regular_file(workspace, error) ? workspace : workspace / "specifications.xml";
}

}  // namespace vexo::builder
