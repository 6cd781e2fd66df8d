// Files opened below a folder held open, so that the kernel itself refuses a
// path that leaves the folder at the moment of the open, whatever another
// process does to the path meanwhile. A file is checked and read through the
// one descriptor this open gives, never opened again by its name.
//
//   vexo::OpenedFile spec = vexo::open_in_folder("/ws/specifications.xml");
//   const std::string text = vexo::read_rest(spec.fd.get(), "/ws/specifications.xml");
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "vexo/export/core.h"

namespace vexo {

// An open file descriptor, closed with its owner; -1 when there is none.
class VEXO_CORE_EXPORT FileDescriptor {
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
// `flags`: with openat2 and RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the
// kernel has it (symbolic links are followed while they stay below the
// folder), else by a walk from `dirfd` that opens each component with
// O_NOFOLLOW (every symbolic link is refused). On failure the descriptor is
// empty and `error` holds the errno: EXDEV for a path that leaves the folder
// (an absolute path, "..", a link that points out), ELOOP for a link the walk
// refuses or a magic link, ENOENT, ENOTDIR, EACCES... as open(2) gives them.
VEXO_CORE_EXPORT FileDescriptor open_beneath(int dirfd, const std::filesystem::path& relative, int flags,
                                             std::error_code& error);

// For tests: open_beneath walks the path as on a kernel without openat2
// while `on` holds. Process-wide.
VEXO_CORE_EXPORT void force_beneath_walk(bool on);

// A regular file opened for reading, and what fstat(2) said of it then.
struct OpenedFile {
    FileDescriptor fd;
    struct stat info {};
};

// Opens the regular file `path` for reading below its own folder (the
// folder is opened by its path, the file then with open_beneath), without
// blocking on a FIFO put in its place. Throws vexo::FileError naming the
// path, with code():
//   ENOENT  "cannot read <path>: No such file or directory"
//   EXDEV   "cannot read <path>: it is a symbolic link that leads out of
//            the folder <folder>"
//   ELOOP   "cannot read <path>: it is a symbolic link, which is not
//            followed here"
//   EINVAL  "cannot read <path>: it is not a regular file"
// and the system's reason for any other failure.
VEXO_CORE_EXPORT OpenedFile open_in_folder(const std::filesystem::path& path);

// Reads the open file `fd` from where it stands to its end. FileError
// "cannot read <shown>: <reason>" when it cannot.
VEXO_CORE_EXPORT std::string read_rest(int fd, const std::filesystem::path& shown);

}  // namespace vexo
