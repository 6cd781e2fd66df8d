#include "vexo/builder/driver/workspace.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "vexo/builder/driver/render_warnings.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace vexo::builder {

WorkspaceError::WorkspaceError(const std::string& message) : Error(message) {}
WorkspaceError::~WorkspaceError() = default;

void require_workspace(const std::filesystem::path& workspace) {
    std::error_code error;
    if (!std::filesystem::is_directory(workspace, error))
        throw WorkspaceError("workspace not found: " + workspace.string());
}

void require_file(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_regular_file(status)) return;
    if (!fs::exists(status)) throw WorkspaceError("no file " + path.string());
    const char* kind = fs::is_directory(status) ? "a folder"
                       : fs::is_fifo(status)    ? "a FIFO"
                       : fs::is_socket(status)  ? "a socket"
                                                : "a device";
    throw WorkspaceError(path.string() + " is " + kind + ", not a file: make it the file it names");
}

std::filesystem::path specification_file(const std::filesystem::path& workspace) {
    std::error_code error;
    return std::filesystem::is_regular_file(workspace, error) ? workspace : workspace / "specifications.xml";
}

std::optional<std::string> first_read_error(const VizLoader& loader) {
    const auto read_errors = loader.source_errors();
    for (const std::string& source : loader.missing_sources()) {
        if (const auto it = read_errors.find(source); it != read_errors.end()) return it->second;
    }
    return std::nullopt;
}

std::size_t journal_mark_errors(State& state, const VizLoader& loader, std::size_t from) {
    const auto errors = loader.mark_errors();
    for (std::size_t i = from; i < errors.size(); ++i) log_error(state, errors[i].second);
    return errors.size();
}

void journal_build_outcome(State& state, VizLoader& loader) {
    for (const std::string& error : loader.user_errors()) log_error(state, error);
    journal_mark_errors(state, loader, 0);
    for (const std::string& warning : loader.user_warnings()) log_warning(state, warning);
    const std::vector<std::string> missing = loader.missing_sources();
    // A data set the engine failed to read is missing too; its error is
    // what the user needs, more than that the data set is missing.
    const auto read_errors = loader.source_errors();
    for (const std::string& source : missing) {
        log_error(state, "Data source " + source + " not found in loomwright");
        if (const auto it = read_errors.find(source); it != read_errors.end()) log_error(state, it->second);
    }
    if (!loader.user_errors().empty()) throw WorkspaceError(loader.user_errors().front());
    if (const auto read_error = first_read_error(loader)) throw WorkspaceError(*read_error);
    if (!missing.empty()) throw WorkspaceError("the pipeline does not serve the data set " + missing.front());
    const auto& doc = loader.document();
    if (!doc || doc->marks.empty()) throw WorkspaceError("the specification defines no marks");
    for (const std::string& warning : render_warnings(loader)) log_warning(state, warning);
}

}  // namespace vexo::builder
