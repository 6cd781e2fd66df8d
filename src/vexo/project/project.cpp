/*
 * Validates the inputs for a project, stamps its opening time, and turns it into a JSON record
 * that closing can save. The identity fields are const; only the open flag changes, and the mutex
 * guards it.
 */
#include "vexo/project/project.hpp"

#include <system_error>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"

namespace vexo::project {

namespace {

// Flooring to whole seconds drops the fraction, so 12:00:05.9 gives 12:00:05Z.
std::string iso_time(std::chrono::system_clock::time_point t) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", seconds);
}

}  // namespace

Project::Project(std::string name, std::string owner_id, std::filesystem::path root)
    : name_(std::move(name)),
      owner_id_(std::move(owner_id)),
      root_(std::move(root)),
      opened_at_(std::chrono::system_clock::now()) {}

Project::~Project() = default;

std::shared_ptr<Project> Project::open_project(const std::string& name, const std::string& owner_id,
                                               const std::filesystem::path& root) {
    if (name.empty()) throw ValueError("a project needs a name");
    if (owner_id.empty()) throw ValueError("a project needs an owner");
    std::error_code ec;
    // With the error code overload, a missing or unreadable path yields false instead of a
    // filesystem exception, so it ends in the ValueError below.
    if (!std::filesystem::is_directory(root, ec)) {
        throw ValueError("project root is not a folder: " + root.string());
    }
    // make_shared cannot reach the protected constructor.
    return std::shared_ptr<Project>(new Project(name, owner_id, root));
}

bool Project::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::filesystem::path Project::record_path() const {
    return root_ / ".vexo" / "project.json";
}

// The caller must hold mutex_. It is not recursive, so close_project calls this rather than
// record(), which would lock again.
Json Project::record_locked(bool with_close_time) const {
    Json out = Json::object();
    out["name"] = name_;
    out["owner"] = owner_id_;
    out["root"] = root_.string();
    out["opened"] = iso_time(opened_at_);
    if (with_close_time) out["closed"] = iso_time(std::chrono::system_clock::now());
    return out;
}

Json Project::record() const {
    std::lock_guard lock(mutex_);
    return record_locked(false);
}

void Project::close_project(bool save) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    if (save) {
        const std::filesystem::path target = record_path();
        WriteFolder(target.parent_path(), WriteFolder::Missing::Create)
            .write(target.filename().string(), record_locked(true).dump(2) + "\n");
    }
    // Set last, so a throwing write skips it and a later call can retry.
    open_ = false;
}

}  // namespace vexo::project
