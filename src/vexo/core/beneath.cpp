#include "vexo/core/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/files.hpp"

namespace vexo {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> walk_forced{false};
// Set once openat2 turned out to be missing (an older kernel, or a
// sandbox that filters the call).
std::atomic<bool> openat2_missing{false};

std::error_code errno_code(int value) {
    return {value, std::generic_category()};
}

// A path the walk may take below its folder: relative, without "..".
bool plain_relative(const fs::path& relative) {
    if (relative.is_absolute()) return false;
    for (const fs::path& part : relative) {
        if (part == "..") return false;
    }
    return true;
}

// The errno after an O_NOFOLLOW open of `name` in `dirfd` failed: ELOOP
// when `name` is a symbolic link (a final O_NOFOLLOW gives ELOOP itself;
// a folder component opened with O_DIRECTORY gives ENOTDIR).
int nofollow_error(int dirfd, const char* name, int error) {
    struct stat info {};
    if (error == ENOTDIR && ::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        return ELOOP;
    }
    return error;
}

FileDescriptor open_by_walk(int dirfd, const fs::path& relative, int flags, std::error_code& error) {
    if (relative.empty() || !plain_relative(relative)) {
        error = errno_code(relative.empty() ? ENOENT : EXDEV);  // as openat2 answers
        return {};
    }
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        if (!part.empty() && part != ".") parts.push_back(part.string());
    }
    if (parts.empty()) parts.emplace_back(".");
    FileDescriptor folder;
    int at = dirfd;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        FileDescriptor next(::openat(at, parts[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            error = errno_code(nofollow_error(at, parts[k].c_str(), errno));
            return {};
        }
        folder = std::move(next);
        at = folder.get();
    }
    const char* name = parts.back().c_str();
    FileDescriptor file(::openat(at, name, flags | O_NOFOLLOW));
    if (!file) {
        error = errno_code(nofollow_error(at, name, errno));
        return {};
    }
    // With O_PATH, O_NOFOLLOW opens a final link itself instead of failing.
    struct stat info {};
    if ((flags & O_PATH) != 0 && ::fstat(file.get(), &info) == 0 && S_ISLNK(info.st_mode)) {
        error = errno_code(ELOOP);
        return {};
    }
    error.clear();
    return file;
}

[[noreturn]] void refuse(const fs::path& path, const std::string& why, int error) {
    throw FileError(fmt::format("cannot read {}: {}", path.string(), why), path, errno_code(error));
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor open_beneath(int dirfd, const fs::path& relative, int flags, std::error_code& error) {
    if (!walk_forced.load() && !openat2_missing.load()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0;; ++attempt) {
            const long fd = ::syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
            if (fd >= 0) {
                error.clear();
                return FileDescriptor(static_cast<int>(fd));
            }
            // EAGAIN: a rename raced the lookup of "..".
            if (errno == EINTR || (errno == EAGAIN && attempt < 16)) continue;
            if (errno != ENOSYS && errno != EPERM) {
                error = errno_code(errno);
                return {};
            }
            break;
        }
        // EPERM: a filter that refuses calls it does not know. Either way
        // the walk below is as safe, only slower.
        openat2_missing.store(true);
    }
    return open_by_walk(dirfd, relative, flags, error);
}

void force_beneath_walk(bool on) {
    walk_forced.store(on);
}

OpenedFile open_in_folder(const fs::path& path) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const fs::path name = path.filename();
    const FileDescriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) refuse(path, errno_code(errno).message(), errno);
    std::error_code error;
    OpenedFile out;
    out.fd = open_beneath(dir.get(), name.empty() ? fs::path(".") : name,
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, error);
    if (error.value() == EXDEV) {
        refuse(path, fmt::format("it is a symbolic link that leads out of the folder {}", folder.string()),
               EXDEV);
    }
    if (error.value() == ELOOP) refuse(path, "it is a symbolic link, which is not followed here", ELOOP);
    if (error) refuse(path, error.message(), error.value());
    if (::fstat(out.fd.get(), &out.info) != 0) refuse(path, errno_code(errno).message(), errno);
    if (!S_ISREG(out.info.st_mode)) refuse(path, "it is not a regular file", EINVAL);
    // Reads block as usual from here on.
    const int status = ::fcntl(out.fd.get(), F_GETFL);
    if (status >= 0) (void)::fcntl(out.fd.get(), F_SETFL, status & ~O_NONBLOCK);
    return out;
}

std::string read_rest(int fd, const fs::path& shown) {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(shown, errno_code(errno).message(), errno);
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace vexo
