/*
 * Reads and replaces whole files in a folder through a descriptor held open on it, so the folder's
 * path is not resolved again for each file. write(), write_pieces(), write_copy() and create() all
 * go through write_temporary(), which fills a new file under a random name; place() then renames
 * it over the target, while create() moves it only onto a free name. Helpers hand errno values up
 * as plain ints, and the members turn them into FileError. A holder must have taken lock() before
 * remove_temporaries(), which would otherwise delete another writer's unfinished file.
 */
#include "vexo/core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vexo {

namespace fs = std::filesystem;

FileError::FileError(const std::string& message, fs::path path, std::error_code code)
    : RuntimeError(message), path_(std::move(path)), code_(code) {}
// Defined here and not inline, so that the class's vtable has one home in this library.
FileError::~FileError() = default;

namespace {

std::error_code code_of(int error) {
    return {error, std::generic_category()};
}

[[noreturn]] void fail(const fs::path& path, int error) {
    throw FileError(fmt::format("cannot write {}: {}", path.string(), code_of(error).message()), path,
                    code_of(error));
}

// Looks at the entry itself and not at what it leads to. A missing entry, or one that cannot be
// looked up, counts as no link.
bool is_link(int at, const char* name) {
    struct stat info {};
    return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A folder that could not be opened: a link is named as such.
[[noreturn]] void fail_folder(int at, const fs::path& shown, const char* name, int error) {
    // Opening a link with O_DIRECTORY and O_NOFOLLOW can give ENOTDIR as well as ELOOP, and a
    // plain file gives ENOTDIR too, so the errno alone does not tell them apart. Both link cases
    // are reported as ELOOP, the code write_file() looks for.
    if ((error == ELOOP || error == ENOTDIR) && is_link(at, name)) {
        throw FileError(fmt::format("cannot write into {}: it is a symbolic link, and files are written only "
                                    "into a real folder",
                                    shown.string()),
                        shown, code_of(ELOOP));
    }
    throw FileError(fmt::format("cannot write into {}: {}", shown.string(), code_of(error).message()), shown,
                    code_of(error));
}

// O_NOFOLLOW concerns the last component only: links earlier in `name` are still followed. The
// members pass a single name relative to their own descriptor, so there the last component is the
// whole path.
int open_folder(int at, const char* name) {
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder open at `fd`, when it is no folder of the running user's that
// no one else can write into: `fd` is closed and the folder refused,
// naming it and its owner.
void require_own(int fd, const fs::path& shown) {
    struct stat info {};
    // Checks the descriptor and not the path, so the folder judged is the very one later written
    // into, even if the path is made to lead elsewhere meanwhile. On success `fd` stays open and
    // remains the caller's.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw FileError(fmt::format("cannot write into {}: {}", shown.string(), code_of(error).message()), shown,
                        code_of(error));
    }
    const uid_t me = ::geteuid();
    if (info.st_uid != me) {
        ::close(fd);
        throw FileError(fmt::format("cannot write into {}: the folder belongs to {}, not to {}, who runs this; its "
                                    "owner could replace what is written into it; remove it, or write into a folder "
                                    "of your own",
                                    shown.string(), user_text(info.st_uid), user_text(me)),
                        shown, code_of(EPERM));
    }
    // Mode 0775 leaves 020 under this mask and is refused, 0755 leaves 0 and passes. Read access
    // for others is no reason to refuse.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        throw FileError(fmt::format("cannot write into {}: others can write into the folder (mode {:04o}, owned by "
                                    "{}) and could replace what is written into it; close it to them (chmod go-w "
                                    "{}), or write into a folder of your own",
                                    shown.string(), static_cast<unsigned>(info.st_mode & 07777),
                                    user_text(info.st_uid), shown.string()),
                        shown, code_of(EPERM));
    }
}

// Makes the missing folders of `target` from the top down, each with mode
// 0755 at most (the umask takes more away), so no folder made here is open
// to others' writes.
void make_folders(const fs::path& target, std::error_code& error) {
    fs::path made;
    for (const fs::path& part : target) {
        made /= part;
        // "/a/b/" yields the parts "/", "a", "b" and an empty one for the trailing slash; only
        // "/a" and "/a/b" need a mkdir.
        if (part == made.root_path() || part.empty()) continue;
        // EEXIST is accepted whatever the entry is, also when another process made it a moment
        // ago. The caller opens the target afterwards, and that open decides whether it is a real
        // folder.
        if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
            error = code_of(errno);
            return;
        }
    }
    error.clear();
}

// Every member that takes a name relies on this check: with a "/" or ".." in it, the *at calls
// would reach outside the folder held open.
void require_plain_name(const fs::path& folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throw FileError(
            fmt::format("cannot write {}: '{}' is not a plain file name", (folder / name).string(), name),
            folder / name, code_of(EINVAL));
    }
}

// ".<name>.<24 random hex digits>.tmp", from the kernel's random source.
std::string temporary_name(const std::string& name) {
    unsigned char bytes[12];
    std::size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on from
    // `got` until all 12 are drawn.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError("cannot draw a random file name", fs::path(name), code_of(errno));
        got += static_cast<std::size_t>(n);
    }
    // The cut at 200 bytes keeps the result at 230 at most (1 + 200 + 1 + 24 + 4), below the 255
    // that Linux file systems commonly allow for a name. remove_temporaries() builds the same
    // pattern, so the two must change together.
    std::string out = "." + name.substr(0, 200) + ".";
    for (const unsigned char b : bytes) out += fmt::format("{:02x}", b);
    return out + ".tmp";
}

// Writes all of `bytes` to `fd`; 0 or the errno.
int write_all(int fd, std::string_view bytes) {
    // write() may take only part of the bytes: of 100, a first call that takes 60 leaves `done` at
    // 60, and the next one offers the other 40. Empty input makes no call and returns 0.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies the file open at `from`, from its start, to the empty file open at
// `to`: a reflink where the file system shares blocks between files, else
// copy_file_range (the bytes never leave the kernel), else read and write.
// 0 or the errno.
int copy_all(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0) return 0;
    for (;;) {
        // With null offsets the kernel uses and advances the positions of both descriptors. That
        // is what lets the read loop below carry on after a partial copy without repeating or
        // skipping bytes. Each call asks for at most 1 GiB, and 0 means the end of the source.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n == 0) return 0;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // No copy in the kernel between these files: by hand, from where it stopped.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
        return errno;
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int error = write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return error;
    }
}

// The identities from the folder open at `fd` (taken, and closed) upwards.
std::vector<FileIdentity> ancestry_from(int fd) {
    constexpr std::size_t kMaxDepth = 4096;
    std::vector<FileIdentity> out;
    while (fd >= 0 && out.size() < kMaxDepth) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) break;
        const FileIdentity here{info.st_dev, info.st_ino};
        if (!out.empty() && out.back() == here) break;  // the root is its own parent
        out.push_back(here);
        // The parent is opened before the child is closed, since ".." is looked up from the child.
        // If it cannot be opened, `fd` becomes -1 and the loop ends with what was found so far.
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
    }
    // Still open here after a break or once the depth limit is reached.
    if (fd >= 0) ::close(fd);
    return out;
}

}  // namespace

std::string user_text(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::array<char, 4096> buffer{};
    // An entry too large for the buffer makes getpwuid_r return an error, and the text then falls
    // back to the bare uid, as for an unknown user.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return fmt::format("the user '{}' (uid {})", found->pw_name, uid);
    }
    return fmt::format("the user of uid {}", uid);
}

std::vector<FileIdentity> folder_ancestry(const fs::path& dir) {
    const fs::path target = dir.empty() ? fs::path(".") : dir;
    return ancestry_from(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<FileIdentity> WriteFolder::ancestry() const {
    // Walks from a duplicate, because ancestry_from() closes what it is given and fd_ has to
    // outlive the call.
    return ancestry_from(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

// Tries to open first and makes folders only after ENOENT, then opens again: the second open, not
// the making, proves that a real folder is there. An empty `dir` means the current folder, while
// messages and path() keep `dir` as given.
WriteFolder::WriteFolder(const fs::path& dir, Missing missing, Owner owner) : owner_(owner), path_(dir) {
    const fs::path target = dir.empty() ? fs::path(".") : dir;
    fd_ = open_folder(AT_FDCWD, target.c_str());
    if (fd_ < 0 && errno == ENOENT && missing == Missing::Create) {
        std::error_code error;
        if (owner == Owner::Own) {
            make_folders(target, error);
        } else {
            fs::create_directories(target, error);
        }
        // When a link stands at the path, the error is passed over, so that the open below fails
        // on it and fail_folder() names the link as the cause.
        if (error && !is_link(AT_FDCWD, target.c_str())) {
            throw FileError(fmt::format("cannot make the folder {}: {}", dir.string(), error.message()), dir,
                            error);
        }
        fd_ = open_folder(AT_FDCWD, target.c_str());
    }
    if (fd_ < 0) fail_folder(AT_FDCWD, dir, target.c_str(), errno);
    if (owner_ == Owner::Own) {
        const int fd = fd_;
        fd_ = -1;  // closed by the check when it fails
        // The destructor does not run when a constructor throws, so the close inside require_own()
        // is what releases the descriptor then.
        require_own(fd, dir);
        fd_ = fd;
    }
}

std::optional<WriteFolder> WriteFolder::open_existing(const fs::path& dir, Owner owner) {
    const fs::path target = dir.empty() ? fs::path(".") : dir;
    const int fd = open_folder(AT_FDCWD, target.c_str());
    // ENOENT also covers a missing parent folder, so that gives nullopt too.
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) fail_folder(AT_FDCWD, dir, target.c_str(), errno);
    if (owner == Owner::Own) require_own(fd, dir);
    return WriteFolder(fd, dir, owner);
}

// The source is left with -1 in both descriptors, so its destructor closes nothing and the lock
// passes to the new object without a gap.
WriteFolder::WriteFolder(WriteFolder&& other) noexcept
    : fd_(other.fd_), lock_fd_(other.lock_fd_), owner_(other.owner_), path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.lock_fd_ = -1;
}

WriteFolder& WriteFolder::operator=(WriteFolder&& other) noexcept {
    if (this != &other) {
        // Closes what this object held before taking over the other's descriptors; a lock held
        // here is released by that.
        if (fd_ >= 0) ::close(fd_);
        if (lock_fd_ >= 0) ::close(lock_fd_);
        fd_ = other.fd_;
        lock_fd_ = other.lock_fd_;
        owner_ = other.owner_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.lock_fd_ = -1;
    }
    return *this;
}

WriteFolder::~WriteFolder() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (fd_ >= 0) ::close(fd_);
}

WriteFolder WriteFolder::folder(const std::string& name) const {
    require_plain_name(path_, name);
    // EEXIST is no failure here: open_folder() then accepts a real folder and refuses a link or a
    // file of that name. Made with 0755 less the umask, a new folder has no write bit for group or
    // others, as require_own() demands.
    if (::mkdirat(fd_, name.c_str(), 0755) != 0 && errno != EEXIST)
        fail_folder(fd_, path_ / name, name.c_str(), errno);
    const int fd = open_folder(fd_, name.c_str());
    if (fd < 0) fail_folder(fd_, path_ / name, name.c_str(), errno);
    if (owner_ == Owner::Own) require_own(fd, path_ / name);
    return WriteFolder(fd, path_ / name, owner_);
}

std::optional<WriteFolder> WriteFolder::existing_folder(const std::string& name) const {
    require_plain_name(path_, name);
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return std::nullopt;
    const int fd = open_folder(fd_, name.c_str());
    // The entry can vanish between the lookup above and this open; that counts as missing, not as
    // an error.
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) fail_folder(fd_, path_ / name, name.c_str(), errno);
    if (owner_ == Owner::Own) require_own(fd, path_ / name);
    return WriteFolder(fd, path_ / name, owner_);
}

std::string WriteFolder::write_temporary(const std::string& name, std::string_view bytes,
                                         const WriteOptions& options) const {
    return write_temporary(name, [bytes](int fd) { return write_all(fd, bytes); }, options);
}

// Order matters from here on: permission bits are set before the content goes in, times after it
// because writing changes them, and the sync last so that it covers both. The first error is kept,
// and any error removes the temporary file before the throw.
std::string WriteFolder::write_temporary(const std::string& name, const std::function<int(int)>& fill,
                                         const WriteOptions& options) const {
    require_plain_name(path_, name);
    const fs::path shown = path_ / name;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporary_name(name);
        fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      options.mode);
        // Only a name already taken is worth another draw; other errors end at once. Attempts run
        // from 0 to 16, so 17 names are tried at most.
        if (fd < 0 && (errno != EEXIST || attempt == 16)) fail(shown, errno);
    }
    int error = 0;
    if (options.exact_mode && ::fchmod(fd, options.mode & 07777) != 0) error = errno;
    // Comes after exact_mode, so an existing regular file's bits win over both. With no such file,
    // or with a link of that name, the mode set so far stays.
    if (options.keep_mode) {
        struct stat existing {};
        if (::fstatat(fd_, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(fd, existing.st_mode & 07777) != 0) {
            error = errno;
        }
    }
    if (error == 0) error = fill(fd);
    if (error == 0 && options.times != nullptr && ::futimens(fd, options.times) != 0) error = errno;
    if (error == 0 && options.sync && ::fsync(fd) != 0) error = errno;
    // close() can report a write that failed late, so its result counts, but it does not hide an
    // earlier error.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        fail(shown, error);
    }
    return temporary;
}

// Both names are relative to the same descriptor, so the rename stays within one folder and swaps
// the entry in a single step. When it fails the temporary file is removed and the old entry stays.
void WriteFolder::place(const std::string& temporary, const std::string& name) const {
    if (::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(fd_, temporary.c_str(), 0);
        fail(path_ / name, error);
    }
}

void WriteFolder::write(const std::string& name, std::string_view bytes, const WriteOptions& options) const {
    place(write_temporary(name, bytes, options), name);
}

void WriteFolder::write_pieces(const std::string& name, std::span<const std::string> pieces,
                               const WriteOptions& options) const {
    // The lambda holds only a view of the pieces. They need to live just until write_temporary()
    // returns, since it calls the lambda before that.
    place(write_temporary(
              name,
              [pieces](int fd) {
                  for (const std::string& piece : pieces) {
                      if (const int error = write_all(fd, piece); error != 0) return error;
                  }
                  return 0;
              },
              options),
          name);
}

void WriteFolder::write_copy(const std::string& name, int source, const WriteOptions& options) const {
    place(write_temporary(name, [source](int fd) { return copy_all(source, fd); }, options), name);
}

// The content is written in full before the name is tried, so a taken name costs one temporary
// file, removed again below, and readers never see a part.
bool WriteFolder::create(const std::string& name, std::string_view bytes, const WriteOptions& options) const {
    const std::string temporary = write_temporary(name, bytes, options);
    // Moved into place only while the name is free; where the file system
    // cannot rename so, a hard link does the same.
    int error = ::renameat2(fd_, temporary.c_str(), fd_, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    // These two codes mean the rename flag is not supported, not that the name is taken. linkat()
    // also refuses an existing name with EEXIST, so both ways meet in the same test below.
    if (error == EINVAL || error == ENOSYS) {
        error = ::linkat(fd_, temporary.c_str(), fd_, name.c_str(), 0) == 0 ? 0 : errno;
    }
    ::unlinkat(fd_, temporary.c_str(), 0);  // left after a link or a failure; gone after a rename
    if (error == EEXIST) return false;
    if (error != 0) fail(path_ / name, error);
    return true;
}

bool WriteFolder::keep_as(const std::string& name, const std::string& kept) const {
    require_plain_name(path_, name);
    require_plain_name(path_, kept);
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) fail(path_ / name, errno);
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) fail(path_ / name, EINVAL);
    // A link is kept as the link itself: linkat does not follow it.
    if (::linkat(fd_, name.c_str(), fd_, kept.c_str(), 0) == 0) return true;
    if (errno == EEXIST) return false;
    // Only a regular file, and only an error that says a hard link cannot be made here, goes on to
    // the copy. A symbolic link is never copied, as that would need its target's content.
    if (S_ISLNK(info.st_mode) || (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != EOPNOTSUPP)) {
        fail(path_ / kept, errno);
    }
    // No hard links here: a copy, created exclusively.
    const std::optional<std::string> bytes = read(name);
    // O_EXCL keeps the promise not to replace anything: a name taken since the linkat() attempt
    // gives false, as above. Unlike write(), this fills the file under its final name, so a failed
    // copy has to be unlinked.
    const int fd = ::openat(fd_, kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            info.st_mode & 07777);
    if (fd < 0 && errno == EEXIST) return false;
    if (fd < 0) fail(path_ / kept, errno);
    int error = write_all(fd, bytes.value_or(""));
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlinkat(fd_, kept.c_str(), 0);
        fail(path_ / kept, error);
    }
    return true;
}

std::optional<std::string> WriteFolder::read(const std::string& name, uid_t* owner) const {
    require_plain_name(path_, name);
    const fs::path shown = path_ / name;
    // O_NONBLOCK keeps a FIFO of that name from holding up the open; the check for a regular file
    // then refuses it.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    // Always throws, and closes the descriptor first when there is one, so the code after each
    // call can count on success.
    const auto refuse = [&](const std::string& why, int error) {
        if (fd >= 0) ::close(fd);
        throw FileError(fmt::format("cannot read {}: {}", shown.string(), why), shown, code_of(error));
    };
    if (fd < 0) refuse(errno == ELOOP ? "it is a symbolic link" : code_of(errno).message(), errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) refuse(code_of(errno).message(), errno);
    if (!S_ISREG(info.st_mode)) refuse("it is not a regular file", EINVAL);
    // Set only once a regular file is open; for a missing or refused entry the caller's variable
    // stays untouched.
    if (owner != nullptr) *owner = info.st_uid;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(code_of(errno).message(), errno);
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool WriteFolder::contains(const std::string& name) const {
    require_plain_name(path_, name);
    struct stat info {};
    return ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool WriteFolder::remove_file(const std::string& name) const {
    require_plain_name(path_, name);
    struct stat info {};
    // Gives false both for a missing entry and for one that is no regular file. The ENOENT below
    // means another process removed the file in between, so this call did not.
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
    if (::unlinkat(fd_, name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    throw FileError(fmt::format("cannot remove {}: {}", (path_ / name).string(), code_of(errno).message()),
                    path_ / name, code_of(errno));
}

std::optional<std::string> WriteFolder::stamp(const std::string& name) const {
    require_plain_name(path_, name);
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Nanoseconds are padded to nine digits: 5000 ns after second 1700000000 reads
    // 1700000000.000005000, so the fraction can be read as a decimal.
    return fmt::format("{}:{}:{}:{}.{:09d}", static_cast<unsigned long long>(info.st_dev),
                       static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
                       static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
}

std::size_t WriteFolder::remove_temporaries(const std::string& name) const {
    require_plain_name(path_, name);
    // temporary_name(name): "." name "." 24 hexadecimal digits ".tmp".
    const std::string start = "." + name.substr(0, 200) + ".";
    const auto is_temporary = [&](std::string_view entry) {
        constexpr std::size_t kDigits = 24;
        // For "a.txt" the start is ".a.txt." with 7 characters, so only entries of 7 + 24 + 4 = 35
        // can match. The length test comes first and keeps the substr below within the entry.
        if (entry.size() != start.size() + kDigits + 4 || !entry.starts_with(start) || !entry.ends_with(".tmp")) {
            return false;
        }
        const std::string_view digits = entry.substr(start.size(), kDigits);
        return std::all_of(digits.begin(), digits.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    // A fresh open of "." and not fd_ itself: closedir() closes the descriptor it was given, and
    // reading the listing moves its position.
    const int listed = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) fail(path_, errno);
    DIR* folder = ::fdopendir(listed);
    if (folder == nullptr) {
        const int error = errno;
        ::close(listed);
        fail(path_, error);
    }
    // Names are gathered first and removed after the listing is closed, so the removals do not
    // change the folder while it is being read.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(folder)) {
        if (is_temporary(entry->d_name)) found.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    std::size_t removed = 0;
    for (const std::string& entry : found) removed += remove_file(entry) ? 1 : 0;
    return removed;
}

// Opens or makes the lock file, checks its type and owner, closes it to others, and only then asks
// for the lock. Foreign and Busy are returned as outcomes; other failures throw. Each path except
// Held leaves lock_fd_ as it was.
WriteFolder::Lock WriteFolder::lock(const std::string& name) {
    require_plain_name(path_, name);
    const fs::path shown = path_ / name;
    const auto refuse = [&](int fd, const std::string& why, int error) {
        if (fd >= 0) ::close(fd);
        throw FileError(fmt::format("cannot lock {}: {}", shown.string(), why), shown, code_of(error));
    };
    // O_NONBLOCK: a FIFO in its place does not hold the open.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd < 0) {
        const int error = errno;
        // Another user's file, closed to this one (or, in a sticky folder,
        // never opened for another user's O_CREAT).
        if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid != ::geteuid()) {
            return {Lock::Outcome::Foreign, info.st_uid};
        }
        refuse(-1, error == ELOOP ? "it is a symbolic link" : code_of(error).message(), error);
    }
    if (::fstat(fd, &info) != 0) refuse(fd, code_of(errno).message(), errno);
    if (!S_ISREG(info.st_mode)) refuse(fd, "it is not a regular file", EINVAL);
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return {Lock::Outcome::Foreign, info.st_uid};
    }
    // Anyone who can open the file can hold its lock: it is closed to
    // others, unless it is also another name's file.
    if ((info.st_mode & 077) != 0) {
        // Mode bits belong to the inode, so a chmod on a file with several names would change it
        // under the others too. A file of mode 0644 with a single name becomes 0600.
        if (info.st_nlink != 1) refuse(fd, "it is open to other users and has other names", EPERM);
        if (::fchmod(fd, 0600) != 0) refuse(fd, code_of(errno).message(), errno);
    }
    // flock() ties the lock to this one open of the file. A second lock() on the same name
    // therefore reports Busy even within the same process or on this same object.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return {Lock::Outcome::Busy, info.st_uid};
        }
        // A file system that takes no locks (some network and FUSE ones)
        // cannot say that another holder has the folder.
        if (errno != EINTR) break;
    }
    // Reached with the new file in hand, so a lock held before on another name is given up only
    // now. Keeping the descriptor open is what keeps the lock.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = fd;
    return {Lock::Outcome::Held, info.st_uid};
}

std::optional<uid_t> WriteFolder::owner(const std::string& name) const {
    require_plain_name(path_, name);
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info.st_uid;
}

// For "a.txt" the parent path is empty and the constructor opens the current folder. A path ending
// in "/" has an empty file name, which write() refuses.
void write_file(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
    const fs::path dir = path.parent_path();
    const std::string name = path.filename().string();
    std::optional<WriteFolder> folder;
    try {
        folder.emplace(dir);
    } catch (const FileError& error) {
        // A link in the folder's place keeps its own message, which explains the refusal. Other
        // causes are reworded to name the file the caller asked for, not its folder.
        if (error.code().value() == ELOOP) throw;
        fail(path, error.code().value());
    }
    folder->write(name, bytes, options);
}

}  // namespace vexo
