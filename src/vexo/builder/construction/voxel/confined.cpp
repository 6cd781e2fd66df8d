#include "vexo/builder/construction/voxel/confined.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::voxel::detail {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int value) {
    return {value, std::generic_category()};
}

std::string outside_message(const std::string& path, const fs::path& root) {
    return "The file '" + path + "' lies outside the workspace folder '" + root.string() +
           "' and is not read.";
}

}  // namespace

Confinement::Confinement(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    root_ = fs::canonical(folder, error);
    if (error)
        throw RuntimeError("The workspace folder '" + folder + "' cannot be opened: " + error.message());
    root_fd_ = loomwright::FileDescriptor(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd_) {
        throw RuntimeError("The workspace folder '" + folder +
                           "' cannot be opened: " + errno_code(errno).message());
    }
}

std::string Confinement::resolve(const std::string& path) const {
    if (!confines()) return path;
    std::error_code error;
    const auto resolved = loomwright::resolve_within(root_, fs::path(path), error);
    if (!resolved) {
        if (error) throw RuntimeError("The file '" + path + "' cannot be resolved: " + error.message());
        throw RuntimeError(outside_message(path, root_));
    }
    return resolved->string();
}

loomwright::FileDescriptor Confinement::open_fd(const std::string& path, int flags,
                                                std::error_code& error) const {
    if (!confines()) {
        loomwright::FileDescriptor fd(::open(path.c_str(), flags));
        error = fd ? std::error_code() : errno_code(errno);
        return fd;
    }
    const fs::path resolved(resolve(path));
    auto fd = loomwright::open_beneath(root_fd_.get(), resolved.lexically_relative(root_), flags, error);
    // The path has come to leave the folder since it was resolved.
    if (error == std::errc::cross_device_link || error == std::errc::too_many_symbolic_link_levels) {
        throw RuntimeError(outside_message(path, root_));
    }
    return fd;
}

std::optional<OpenedFile> Confinement::open_if_present(const std::string& path) const {
    // O_NONBLOCK: a FIFO put in the file's place does not hold the open.
    OpenedFile file;
    file.shown = path;
    std::error_code error;
    file.fd = open_fd(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, error);
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    if (error == std::errc::permission_denied) {
        // A folder that cannot be read cannot be listed.
        std::error_code ignored;
        const auto where = open_fd(path, O_PATH | O_CLOEXEC, ignored);
        struct stat info {};
        if (where && ::fstat(where.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
            throw RuntimeError("The DICOM folder '" + path + "' cannot be listed: " + error.message());
        }
    }
    if (error) throw RuntimeError("The file '" + path + "' cannot be opened: " + error.message());
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        throw RuntimeError("The file '" + path + "' cannot be opened: " + errno_code(errno).message());
    }
    file.regular = S_ISREG(info.st_mode);
    file.directory = S_ISDIR(info.st_mode);
    file.size = file.regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    return file;
}

OpenedFile Confinement::open(const std::string& path) const {
    auto file = open_if_present(path);
    if (!file) throw RuntimeError("The file '" + path + "' does not exist.");
    return std::move(*file);
}

std::vector<std::string> Confinement::list(const OpenedFile& folder) {
    // fdopendir takes the descriptor over: list through a duplicate.
    const int fd = ::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw RuntimeError("The DICOM folder '" + folder.shown +
                           "' cannot be listed: " + errno_code(error).message());
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        throw RuntimeError("The DICOM folder '" + folder.shown +
                           "' cannot be listed: " + errno_code(error).message());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t read_at(const OpenedFile& file, std::uint64_t offset, void* out, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t chunk = std::min<std::size_t>(count - done, std::size_t{1} << 30);
        const ssize_t got = ::pread(file.fd.get(), bytes + done, chunk, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw RuntimeError("The file '" + file.shown +
                               "' cannot be read: " + errno_code(errno).message());
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::string bytes_text(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

PrivateFolder::PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "vexo-read-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw RuntimeError("A private folder for reading cannot be made: " + errno_code(errno).message());
    }
    path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path PrivateFolder::copy(const OpenedFile& file, const std::string& name) const {
    const fs::path target = path_ / name;
    const loomwright::FileDescriptor out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        throw RuntimeError("The file '" + file.shown +
                           "' cannot be copied for reading: " + errno_code(errno).message());
    }
    std::array<unsigned char, 1 << 16> buffer{};
    for (std::uint64_t offset = 0;;) {
        const std::size_t got = read_at(file, offset, buffer.data(), buffer.size());
        for (std::size_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer.data() + written, got - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                throw RuntimeError("The file '" + file.shown +
                                   "' cannot be copied for reading: " + errno_code(errno).message());
            }
            written += static_cast<std::size_t>(n);
        }
        if (got < buffer.size()) break;
        offset += got;
    }
    return target;
}

}  // namespace vexo::builder::construction::voxel::detail
