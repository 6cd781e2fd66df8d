// The check that a path stays inside the workspace folder, and the open
// that keeps to it. Lexical path handling (temporal entry lists, joins,
// parents) is vexo/core/paths.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "vexo/export/loomwright.h"

namespace loomwright {

// The target of `path` with every symbolic link and ".." resolved, when it
// lies in `root` (a canonical folder) or is `root` itself; nullopt when it
// lies elsewhere or cannot be resolved. The path need not exist. When the
// path cannot be resolved for another reason than that it lies elsewhere or
// does not exist (a folder that cannot be searched, a loop of links),
// `error` tells why; `error` is cleared otherwise.
VEXO_LOOMWRIGHT_EXPORT std::optional<std::filesystem::path> resolve_within(const std::filesystem::path& root,
                                                                           const std::filesystem::path& path,
                                                                           std::error_code& error);

// An open file descriptor, closed with its owner; -1 when there is none.
class VEXO_LOOMWRIGHT_EXPORT FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Opens `relative` below the folder open at `dirfd` with the open(2)
// `flags`, so that the kernel itself refuses to leave the folder at the
// moment of the open, whatever another process does to the path meanwhile:
// with openat2 and RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the kernel
// has it (symbolic links are followed while they stay below the folder),
// else by a walk from `dirfd` that opens each component with O_NOFOLLOW
// (every symbolic link is refused). On failure the descriptor is empty and
// `error` holds the errno: EXDEV for a path that leaves the folder (an
// absolute path, "..", a link that points out), ELOOP for a link the walk
// refuses or a magic link, ENOENT, ENOTDIR, EACCES... as open(2) gives them.
VEXO_LOOMWRIGHT_EXPORT FileDescriptor open_beneath(int dirfd, const std::filesystem::path& relative,
                                                   int flags, std::error_code& error);

// For tests: open_beneath walks the path as on a kernel without openat2
// while `on` holds. Process-wide.
VEXO_LOOMWRIGHT_EXPORT void force_beneath_walk(bool on);

}  // namespace loomwright
