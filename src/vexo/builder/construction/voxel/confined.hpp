// Reading the files of a volume or picture frame once: each file is opened
// a single time below the frame's folder (the engine's open_beneath, so a
// path swapped for a link that leaves the folder after the check is still
// refused) and what was opened is what is read. VTK readers that only take
// a file name are handed a copy in a private folder of this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "loomwright/paths.hpp"
#include "vexo/export/voxel.h"

namespace vexo::builder::construction::voxel::detail {

// An open file and the path the messages name it by.
struct OpenedFile {
    loomwright::FileDescriptor fd;
    std::string shown;
    std::uint64_t size = 0;
    bool regular = false;    // a regular file
    bool directory = false;  // a folder
};

// The folder a frame's files must stay in; an empty folder confines
// nothing (a frame made by hand is read where it points).
class Confinement {
public:
    // RuntimeError when the folder cannot be opened.
    explicit Confinement(const std::string& folder);

    [[nodiscard]] bool confines() const { return static_cast<bool>(root_fd_); }

    // `path` resolved inside the folder (links followed while they stay in
    // it). RuntimeError "The file '<path>' lies outside the workspace
    // folder '<root>' and is not read." otherwise.
    [[nodiscard]] std::string resolve(const std::string& path) const;

    // Opens the file or folder `path` for reading once, below the folder.
    // RuntimeError naming the path when it lies outside the folder, does
    // not exist or cannot be opened.
    [[nodiscard]] OpenedFile open(const std::string& path) const;

    // The same, but nullopt when `path` does not exist.
    [[nodiscard]] std::optional<OpenedFile> open_if_present(const std::string& path) const;

    // The names in an opened folder, sorted ("." and ".." left out).
    [[nodiscard]] static std::vector<std::string> list(const OpenedFile& folder);

private:
    loomwright::FileDescriptor open_fd(const std::string& path, int flags, std::error_code& error) const;

    std::filesystem::path root_;
    loomwright::FileDescriptor root_fd_;
};

// Reads `count` bytes at `offset` of `file` into `out`; the number read,
// short only at the end of the file.
std::size_t read_at(const OpenedFile& file, std::uint64_t offset, void* out, std::size_t count);

// "1 byte", "<count> bytes": a size as the messages of this module give it.
std::string bytes_text(std::uint64_t count);

// Private copies live in one folder per user under the temporary folder
// ($TMPDIR, /tmp when it is unset or empty; RuntimeError naming TMPDIR
// when it names no folder) ("vexo-<uid>", mode 0700, owned by the user),
// in one folder per run ("run-<random>") made at the first copy of the
// run. A run's folder holds the file "live.lock", whose lock the run holds
// from before the folder has its name to its end (the system lets it go
// with the process, however it ends): a run folder whose lock is free
// belongs to no live run, on this machine or any other that shares the
// folder, in any pid namespace. The run's folder is removed with its last
// private folder, at exit, and when SIGTERM, SIGINT or SIGHUP ends the
// process (where the signal's action was the default one). Making a run's
// folder first removes the run folders of this user whose lock is free
// (a run killed outright): only folders owned by the user; links are left
// alone, never followed. RuntimeError naming the per-user folder when it
// is no folder of this user's.
//
// A folder only this process can write into (mode 0700, unpredictable
// name, in the run's folder), removed with its owner; VTK readers that
// take file names only read copies placed here.
class VEXO_VOXEL_TESTED PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Copies the content of `file` (its first `limit` bytes at most) to a
    // new file `name` in the folder and returns its path.
    std::filesystem::path copy(const OpenedFile& file, const std::string& name,
                               std::uint64_t limit = UINT64_MAX) const;

private:
    std::filesystem::path path_;
    int owner_ = 0;  // the process that made it
};

}  // namespace vexo::builder::construction::voxel::detail
