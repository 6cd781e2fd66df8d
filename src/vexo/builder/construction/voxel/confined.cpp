#include "vexo/builder/construction/voxel/confined.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <mutex>
#include <random>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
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

namespace {

// ---- Removal that is safe in a signal handler: system calls only, no
// allocation, no link followed (a link is removed, never entered).

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entry `name` of the folder `at` with everything below it
// (down to a few levels: private folders hold files only); whether it is
// gone.
bool remove_tree(int at, const char* name, int depth) {
    if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return true;  // a file or a link
    if (depth < 4) {
        const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            // Entries removed while the folder is listed may hide others:
            // list again until a listing removes nothing.
            alignas(8) char buffer[2048];
            for (bool removed = true; removed;) {
                removed = false;
                ::lseek(fd, 0, SEEK_SET);
                for (;;) {
                    const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
                    if (got <= 0) break;
                    for (long offset = 0; offset < got;) {
                        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
                        if (!dot_or_dotdot(entry->d_name) && remove_tree(fd, entry->d_name, depth + 1)) {
                            removed = true;
                        }
                        offset += entry->d_reclen;
                    }
                }
            }
            ::close(fd);
        }
    }
    return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// ---- The run's folder.

// What the signal handler reads: the run folder's path, valid while
// g_run_owner is the pid of the process that made it (a child forked
// from the run does not remove its parent's folder).
char g_run_path[PATH_MAX];
std::atomic<pid_t> g_run_owner{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void remove_run_folder() {
    if (g_run_owner.load() == ::getpid()) (void)remove_tree(AT_FDCWD, g_run_path, 0);
}

constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_ending_signal(int signal_number) {
    const int saved = errno;
    remove_run_folder();
    // End as the default action would have: the signal is delivered again
    // once the handler returns.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    ::raise(signal_number);
    errno = saved;
}

extern "C" void on_exit_remove_run_folder() { remove_run_folder(); }

// Installs the handler for the ending signals whose action is the
// default one (a host's own handler or an ignored signal is kept), and,
// once, the removal at exit.
void install_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(on_exit_remove_run_folder); });
    for (const int signal_number : kEndingSignals) {
        struct sigaction old {};
        if (::sigaction(signal_number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal_number, &action, nullptr);
    }
}

// What a run folder's name starts with, and the name its folder has until
// its lock is held.
constexpr const char* kRunStart = "run-";
constexpr const char* kNewStart = "new-";
// The file of a run folder whose lock the live run holds.
constexpr const char* kLiveLock = "live.lock";
// How long a folder not named yet may stand unchanged before it is taken
// for a dead run's: a live run names it within moments of making it.
constexpr std::chrono::seconds kUnnamedAge{60};

std::string random_suffix() {
    std::array<unsigned char, 6> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string text;
    for (const unsigned char byte : bytes) text += kDigits[byte % 32];
    return text;
}

// Makes a new folder "<prefix><random>" in `at`; its name.
std::string make_folder(int at, const std::string& prefix, const std::string& shown) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + random_suffix();
        if (::mkdirat(at, name.c_str(), 0700) == 0) return name;
        if (errno != EEXIST) {
            throw RuntimeError("A private folder for reading cannot be made in '" + shown +
                               "': " + errno_code(errno).message());
        }
    }
    throw RuntimeError("A private folder for reading cannot be made in '" + shown + "'.");
}

// The temporary folder: $TMPDIR, or /tmp when it is unset or empty (as
// POSIX has it); RuntimeError naming TMPDIR when it names no folder.
fs::path temporary_root() {
    const char* value = std::getenv("TMPDIR");
    if (value == nullptr || *value == '\0') return "/tmp";
    struct stat info {};
    if (::stat(value, &info) != 0) {
        throw RuntimeError("TMPDIR is '" + std::string(value) + "', which cannot be used for private copies: " +
                           errno_code(errno).message() + "; set TMPDIR to a folder of your own, or unset it to use /tmp.");
    }
    if (!S_ISDIR(info.st_mode)) {
        throw RuntimeError("TMPDIR is '" + std::string(value) +
                           "', which is not a folder; set TMPDIR to a folder of your own, or unset it to use /tmp.");
    }
    return value;
}

// The per-user folder, open.
loomwright::FileDescriptor open_copies_folder(fs::path& path) {
    path = temporary_root() / ("vexo-" + std::to_string(::geteuid()));
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw RuntimeError("The folder '" + path.string() +
                           "' for private copies cannot be made: " + errno_code(errno).message());
    }
    loomwright::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid()) {
        throw RuntimeError("The folder '" + path.string() +
                           "' for private copies is not a folder of this user's; set TMPDIR to a folder of your own.");
    }
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        throw RuntimeError("The folder '" + path.string() +
                           "' for private copies cannot be closed to others: " + errno_code(errno).message());
    }
    return fd;
}

// Whether the run folder `name` of `folder` belongs to no live run: its
// lock file is missing, or its lock is free. A lock that cannot be tried
// (a file system without locks) counts as held.
bool run_ended(int folder, const char* name) {
    const loomwright::FileDescriptor dir(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return false;
    const loomwright::FileDescriptor lock(
        ::openat(dir.get(), kLiveLock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lock) return errno == ENOENT;
    struct stat info {};
    if (::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;  // the lock goes with `lock`; no live run takes it again
}

std::size_t remove_stale_runs_in(int folder) {
    std::vector<std::string> stale;
    const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) ::close(fd);
        return 0;
    }
    ::rewinddir(dir);
    // A folder that is not named yet ("new-...") was made by a run that
    // ended before it named it, or by one naming it now, which makes and
    // takes its lock at once: it is stale when its lock is missing or
    // free and it has not changed for kUnnamedAge.
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const bool named = std::strncmp(entry->d_name, kRunStart, std::strlen(kRunStart)) == 0;
        if (!named && std::strncmp(entry->d_name, kNewStart, std::strlen(kNewStart)) != 0) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        if (!named && !(now - info.st_mtime >= kUnnamedAge.count())) continue;
        if (run_ended(folder, entry->d_name)) stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : stale) removed += remove_tree(folder, name.c_str(), 0) ? 1 : 0;
    return removed;
}

// Makes this run's folder in `folder` ("run-<random>"), its lock held
// through `lock` from before it has that name; its name.
std::string make_run_folder(int folder, const std::string& shown, loomwright::FileDescriptor& lock) {
    const std::string made = make_folder(folder, kNewStart, shown);
    const auto fail = [&](const std::string& why) {
        (void)remove_tree(folder, made.c_str(), 0);
        throw RuntimeError("A private folder for reading cannot be made in '" + shown + "': " + why);
    };
    const loomwright::FileDescriptor dir(::openat(folder, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) fail(errno_code(errno).message());
    lock = loomwright::FileDescriptor(
        ::openat(dir.get(), kLiveLock, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) fail(errno_code(errno).message());
    // A file system that takes no locks: no run's folder there is ever
    // taken for a dead one's.
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kRunStart + random_suffix();
        if (::renameat2(folder, made.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno != EEXIST) fail(errno_code(errno).message());
    }
    fail("no free name");
    return {};
}

struct RunFolder {
    std::mutex mutex;
    pid_t owner = 0;
    fs::path path;
    loomwright::FileDescriptor lock;  // of the run folder's live.lock, held
    std::size_t users = 0;  // private folders in it
};

RunFolder& the_run() {
    static RunFolder run;
    return run;
}

// A new private folder in the run's folder, which is made first (after
// the stale runs were removed) when this process has none.
fs::path enter_run() {
    RunFolder& run = the_run();
    const std::lock_guard lock(run.mutex);
    if (run.owner != ::getpid()) {
        fs::path base;
        const auto folder = open_copies_folder(base);
        (void)remove_stale_runs_in(folder.get());
        loomwright::FileDescriptor lock;
        const fs::path path = base / make_run_folder(folder.get(), base.string(), lock);
        if (path.native().size() >= sizeof g_run_path) {
            remove_tree(folder.get(), path.filename().c_str(), 0);
            throw RuntimeError("The private folder '" + path.string() + "' has too long a path.");
        }
        g_run_owner.store(0);
        std::memcpy(g_run_path, path.c_str(), path.native().size() + 1);
        g_run_owner.store(::getpid());
        run.owner = ::getpid();
        run.path = path;
        run.lock = std::move(lock);
        run.users = 0;
        install_cleanup();
    }
    const loomwright::FileDescriptor fd(::open(run.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw RuntimeError("A private folder for reading cannot be made in '" + run.path.string() +
                           "': " + errno_code(errno).message());
    }
    fs::path path = run.path / make_folder(fd.get(), "read-", run.path.string());
    ++run.users;
    return path;
}

// Removes a private folder, and the run's folder with the last one (a run
// that ends without its exit handlers leaves nothing).
void leave_run(const fs::path& folder) {
    RunFolder& run = the_run();
    const std::lock_guard lock(run.mutex);
    remove_tree(AT_FDCWD, folder.c_str(), 0);
    if (run.owner == ::getpid() && run.users > 0 && --run.users == 0) {
        g_run_owner.store(0);
        remove_tree(AT_FDCWD, run.path.c_str(), 0);
        run.lock = loomwright::FileDescriptor();
        run.owner = 0;
    }
}

}  // namespace

PrivateFolder::PrivateFolder() : path_(enter_run()), owner_(::getpid()) {}

PrivateFolder::~PrivateFolder() {
    // A process forked from this one leaves its parent's folder alone.
    if (owner_ == ::getpid()) leave_run(path_);
}

fs::path PrivateFolder::copy(const OpenedFile& file, const std::string& name, std::uint64_t limit) const {
    const fs::path target = path_ / name;
    const loomwright::FileDescriptor out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
        throw RuntimeError("The file '" + file.shown +
                           "' cannot be copied for reading: " + errno_code(errno).message());
    }
    std::array<unsigned char, 1 << 16> buffer{};
    for (std::uint64_t offset = 0; offset < limit;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - offset));
        const std::size_t got = read_at(file, offset, buffer.data(), want);
        for (std::size_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer.data() + written, got - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                throw RuntimeError("The file '" + file.shown +
                                   "' cannot be copied for reading: " + errno_code(errno).message());
            }
            written += static_cast<std::size_t>(n);
        }
        if (got < want) break;
        offset += got;
    }
    return target;
}

}  // namespace vexo::builder::construction::voxel::detail
