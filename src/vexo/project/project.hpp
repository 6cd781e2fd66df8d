// The workspace project: the folder that holds a user's workspaces, opened
// by the build driver for one owner and closed by the scene loader's
// close() (or the driver's error handler) with close_project(false).
//
// A project only records who opened which folder. Closing it with `save`
// writes that record, with the opening and closing times, to
// "<root>/.vexo/project.json" (written whole through vexo::WriteFolder: a
// new file under an unpredictable name renamed over the target, no link
// followed; vexo::FileError when it cannot be written); closing without `save` writes nothing. Closing a project that
// is already closed does nothing, so close_project may be called any number
// of times. All members may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "vexo/core/json.hpp"
#include "vexo/export/project.h"

namespace vexo::project {

class VEXO_PROJECT_EXPORT Project {
public:
    // Opens the project `name` of `owner_id` in the folder `root`.
    // ValueError "project root is not a folder: <root>" when `root` is not an
    // existing folder, ValueError for an empty name or owner.
    static std::shared_ptr<Project> open_project(const std::string& name, const std::string& owner_id,
                                                 const std::filesystem::path& root);

    virtual ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // Closes the project; with `save`, writes its record first. A second
    // call does nothing. A record that cannot be written throws
    // std::filesystem::filesystem_error and leaves the project open.
    virtual void close_project(bool save);

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& owner_id() const { return owner_id_; }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] bool is_open() const;
    // The record close_project(true) writes (the closing time absent while open).
    [[nodiscard]] Json record() const;
    // "<root>/.vexo/project.json"
    [[nodiscard]] std::filesystem::path record_path() const;

protected:
    Project(std::string name, std::string owner_id, std::filesystem::path root);

private:
    [[nodiscard]] Json record_locked(bool with_close_time) const;

    const std::string name_;
    const std::string owner_id_;
    const std::filesystem::path root_;
    const std::chrono::system_clock::time_point opened_at_;
    mutable std::mutex mutex_;
    bool open_ = true;
};

}  // namespace vexo::project
