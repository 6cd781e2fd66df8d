// Private copies: none outlives its run, whether the run ends, is stopped
// by a signal or is killed outright (then the next run removes it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <utility>

#include "vexo/builder/construction/voxel/confined.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace fs = std::filesystem;
namespace detail = vexo::builder::construction::voxel::detail;

struct Folder {
    fs::path path;
    explicit Folder(const std::string& name)
        : path(fs::temp_directory_path() / ("vexo-confined-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
};

// A run in a child process: it copies `source` into a private folder,
// tells where through a pipe and waits to be ended. Its temporary folder
// is `temporary`, which no other test's runs clean.
struct CopyingRun {
    pid_t pid = -1;
    bool running = false;
    fs::path copy;
    [[nodiscard]] fs::path run_folder() const { return copy.parent_path().parent_path(); }
    CopyingRun() = default;
    CopyingRun(CopyingRun&& other) noexcept
        : pid(other.pid), running(std::exchange(other.running, false)), copy(std::move(other.copy)) {}
    CopyingRun& operator=(CopyingRun&&) = delete;
    // A run the test did not end (a failed assertion) is killed.
    ~CopyingRun() {
        if (running && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
};

CopyingRun start_copying_run(const fs::path& source, const fs::path& temporary) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The signals' actions of a process started from a shell.
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal_number, SIG_DFL);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        try {
            detail::OpenedFile file;
            file.fd = loomwright::FileDescriptor(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
            file.shown = source.string();
            file.size = fs::file_size(source);
            file.regular = true;
            const detail::PrivateFolder folder;
            const std::string where = folder.copy(file, "picture.png").string() + "\n";
            if (::write(pipe_fds[1], where.data(), where.size()) != static_cast<ssize_t>(where.size())) _exit(3);
            for (;;) ::pause();
        } catch (...) {
            _exit(2);
        }
    }
    ::close(pipe_fds[1]);
    CopyingRun run;
    run.pid = pid;
    run.running = pid > 0;
    std::string where;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') where += c;
    ::close(pipe_fds[0]);
    run.copy = where;
    return run;
}

// How the run ended: the signal that ended it, or -1.
int end_run(CopyingRun& run, int signal_number) {
    ::kill(run.pid, signal_number);
    int status = 0;
    if (::waitpid(run.pid, &status, 0) != run.pid) return -1;
    run.running = false;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST(PrivateCopies, ARunEndedBySignalLeavesNoCopy) {
    Folder dir("signals");
    std::ofstream(dir.path / "picture.png") << "picture bytes";
    const fs::path copies = dir.path / ("vexo-" + std::to_string(::geteuid()));
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        CopyingRun run = start_copying_run(dir.path / "picture.png", dir.path);
        ASSERT_GT(run.pid, 0);
        ASSERT_TRUE(fs::is_regular_file(run.copy)) << run.copy;
        EXPECT_EQ(run.run_folder().parent_path(), copies);
        EXPECT_TRUE(run.run_folder().filename().string().starts_with("run-")) << run.run_folder();
        EXPECT_TRUE(fs::is_regular_file(run.run_folder() / "live.lock"));
        // The process still ends by the signal, as without the handler.
        EXPECT_EQ(end_run(run, signal_number), signal_number);
        EXPECT_FALSE(fs::exists(run.run_folder())) << run.run_folder();
    }
    // The per-user folder stays closed to others.
    EXPECT_EQ(fs::status(copies).permissions(), fs::perms::owner_all);
}

// A run killed outright leaves its copies; the next run removes them, and
// nothing else: links are neither removed nor followed, the folders of
// live runs (whose lock is held) and of other users stay.
TEST(PrivateCopies, AKilledRunsCopiesAreRemovedByTheNextRun) {
    Folder dir("killed");
    std::ofstream(dir.path / "picture.png") << "picture bytes";
    fs::create_directories(dir.path / "outside");
    std::ofstream(dir.path / "outside" / "kept.txt") << "not ours to remove";

    CopyingRun killed = start_copying_run(dir.path / "picture.png", dir.path);
    ASSERT_GT(killed.pid, 0);
    ASSERT_EQ(end_run(killed, SIGKILL), SIGKILL);
    ASSERT_TRUE(fs::is_regular_file(killed.copy));
    const fs::path copies = killed.run_folder().parent_path();
    ASSERT_EQ(copies, dir.path / ("vexo-" + std::to_string(::geteuid())));
    // A link inside the dead run's folder, a link of a run folder's name, a
    // live run's folder (this process holds its lock) and one of another
    // user's without a lock.
    fs::create_directory_symlink(dir.path / "outside", killed.run_folder() / "escape");
    fs::create_directory_symlink(dir.path / "outside", copies / "run-link");
    fs::create_directory(copies / "run-live");
    const int live = ::open((copies / "run-live" / "live.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_directory(copies / "run-other");
        ASSERT_EQ(::chown((copies / "run-other").c_str(), 65534, 65534), 0);
    }

    CopyingRun next = start_copying_run(dir.path / "picture.png", dir.path);
    ASSERT_GT(next.pid, 0);
    EXPECT_TRUE(fs::is_regular_file(next.copy));
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.run_folder()))) << killed.run_folder();
    EXPECT_TRUE(fs::is_regular_file(dir.path / "outside" / "kept.txt"));
    EXPECT_TRUE(fs::is_symlink(copies / "run-link"));
    EXPECT_TRUE(fs::is_regular_file(copies / "run-live" / "live.lock"));
    if (root) {
        EXPECT_TRUE(fs::is_directory(copies / "run-other"));
    }
    EXPECT_EQ(end_run(next, SIGTERM), SIGTERM);

    // Its lock let go, the live run's folder goes with the next run.
    ::close(live);
    CopyingRun last = start_copying_run(dir.path / "picture.png", dir.path);
    ASSERT_GT(last.pid, 0);
    EXPECT_FALSE(fs::exists(copies / "run-live"));
    EXPECT_EQ(end_run(last, SIGTERM), SIGTERM);

    fs::remove(copies / "run-link");
    if (root) fs::remove(copies / "run-other");
}

// A run killed after it made its folder and before it named it leaves a
// "new-..." folder: the next run removes it once it has stood unchanged
// for a minute without a held lock, and leaves one that a run holds or
// may be naming now.
TEST(PrivateCopies, AFolderAKilledRunDidNotNameIsRemovedByTheNextRun) {
    Folder dir("unnamed");
    std::ofstream(dir.path / "picture.png") << "picture bytes";
    const fs::path copies = dir.path / ("vexo-" + std::to_string(::geteuid()));
    fs::create_directories(copies);
    fs::permissions(copies, fs::perms::owner_all);
    struct Case {
        const char* name;
        bool lock_file;
        bool held;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"new-free-old", true, false, true, true},
        {"new-none-old", false, false, true, true},
        {"new-held-old", true, true, true, false},
        {"new-free-fresh", true, false, false, false},
        {"new-none-fresh", false, false, false, false},
    };
    std::vector<int> held;
    for (const Case& c : cases) {
        fs::create_directory(copies / c.name);
        std::ofstream(copies / c.name / "copy.png") << "copied bytes";
        if (c.lock_file) {
            const int fd = ::open((copies / c.name / "live.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            if (c.held) {
                ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
                held.push_back(fd);
            } else {
                ::close(fd);
            }
        }
        if (c.old) {
            const struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (copies / c.name).c_str(), times, 0), 0);
        }
    }
    CopyingRun next = start_copying_run(dir.path / "picture.png", dir.path);
    ASSERT_GT(next.pid, 0);
    EXPECT_TRUE(fs::is_regular_file(next.copy));
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(copies / c.name), !c.removed) << c.name;
    }
    EXPECT_EQ(end_run(next, SIGTERM), SIGTERM);
    for (const int fd : held) ::close(fd);
}

// Whether a run lives is told by its lock, not by a process id: a run whose
// first process is gone while a process forked from it still reads its
// copies (as a run in another pid namespace, or on another machine sharing
// the folder, looks from here) keeps its folder through the next run.
TEST(PrivateCopies, ALiveRunsFolderStaysWhateverItsProcessIdSays) {
    Folder dir("live");
    std::ofstream(dir.path / "picture.png") << "picture bytes";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(pipe_fds[0]);
        ::setenv("TMPDIR", dir.path.c_str(), 1);
        detail::OpenedFile file;
        file.fd = loomwright::FileDescriptor(::open((dir.path / "picture.png").c_str(), O_RDONLY | O_CLOEXEC));
        file.size = 13;
        file.regular = true;
        const auto* folder = new detail::PrivateFolder();  // never freed: the run goes on in the child
        const std::string copied = folder->copy(file, "picture.png").string();
        if (::fork() == 0) {
            const std::string where = std::to_string(::getpid()) + " " + copied + "\n";
            // The copy is read for as long as the test lets this process run.
            if (::write(pipe_fds[1], where.data(), where.size()) != static_cast<ssize_t>(where.size())) _exit(3);
            for (;;) ::pause();
        }
        _exit(0);  // without its exit handlers, as a process that is gone
    }
    ::close(pipe_fds[1]);
    std::string where;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') where += c;
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    const auto blank = where.find(' ');
    ASSERT_NE(blank, std::string::npos) << where;
    const pid_t reader = static_cast<pid_t>(std::stol(where.substr(0, blank)));
    const fs::path copy = where.substr(blank + 1);
    ASSERT_TRUE(fs::is_regular_file(copy)) << where;
    CopyingRun next = start_copying_run(dir.path / "picture.png", dir.path);
    ASSERT_GT(next.pid, 0);
    EXPECT_TRUE(fs::is_regular_file(copy)) << "a live run's copy was removed";
    EXPECT_EQ(end_run(next, SIGTERM), SIGTERM);
    ::kill(reader, SIGKILL);  // not a child of this process: nothing to wait for
}

// The temporary folder is $TMPDIR, and /tmp when it is unset or empty; a
// TMPDIR that names no folder is named in the error.
TEST(PrivateCopies, TheTemporaryFolderIsTmpdirOrTmp) {
    Folder dir("tmpdir");
    std::ofstream(dir.path / "picture.png") << "picture bytes";
    std::ofstream(dir.path / "a-file") << "x";
    struct Case {
        const char* name;
        std::optional<std::string> tmpdir;
        std::string error;  // "" when the copy is made
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, ""},
        {"empty", std::string(), ""},
        {"missing", (dir.path / "missing").string(),
         "TMPDIR is '" + (dir.path / "missing").string() +
             "', which cannot be used for private copies: No such file or directory; set TMPDIR to a folder of "
             "your own, or unset it to use /tmp."},
        {"a file", (dir.path / "a-file").string(),
         "TMPDIR is '" + (dir.path / "a-file").string() +
             "', which is not a folder; set TMPDIR to a folder of your own, or unset it to use /tmp."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_fds[0]);
            if (c.tmpdir) {
                ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
            } else {
                ::unsetenv("TMPDIR");
            }
            std::string said;
            try {
                detail::OpenedFile file;
                file.fd = loomwright::FileDescriptor(::open((dir.path / "picture.png").c_str(), O_RDONLY));
                file.size = 13;
                file.regular = true;
                const detail::PrivateFolder folder;
                said = "copied under " + folder.copy(file, "picture.png").parent_path().parent_path().parent_path().string();
            } catch (const std::exception& error) {
                said = error.what();
            }
            if (::write(pipe_fds[1], said.data(), said.size()) < 0) _exit(3);
            _exit(0);
        }
        ::close(pipe_fds[1]);
        std::string said;
        char c_ = 0;
        while (::read(pipe_fds[0], &c_, 1) == 1) said += c_;
        ::close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(said, c.error.empty() ? "copied under /tmp/vexo-" + std::to_string(::geteuid()) : c.error);
    }
}

// The per-user folder is used only when it is a folder of the user's: a
// link put in its place, or a folder of another user (made by root here),
// is refused with an error naming it; a folder of the user's open to
// others is closed to them first.
TEST(PrivateCopies, OnlyTheUsersOwnFolderHoldsCopies) {
    Folder dir("per-user");
    const std::string user = "vexo-" + std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // puts something at the per-user folder's place
        bool refused;
    };
    const std::vector<Case> cases = {
        {"a link to a folder", [&](const fs::path& at) {
             fs::create_directories(dir.path / "elsewhere");
             fs::create_directory_symlink(dir.path / "elsewhere", at);
         }, true},
        {"a file", [](const fs::path& at) { std::ofstream(at) << "x"; }, true},
        {"open to others", [](const fs::path& at) {
             fs::create_directory(at);
             fs::permissions(at, fs::perms::all);
         }, false},
        {"another user's", [](const fs::path& at) {
             fs::create_directory(at);
             EXPECT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0) continue;  // only root makes one
        const fs::path temporary = dir.path / c.name;
        fs::create_directories(temporary);
        c.make(temporary / user);
        std::ofstream(dir.path / "picture.png") << "picture bytes";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("TMPDIR", temporary.c_str(), 1);
            try {
                detail::OpenedFile file;
                file.fd = loomwright::FileDescriptor(::open((dir.path / "picture.png").c_str(), O_RDONLY));
                file.size = 13;
                file.regular = true;
                {
                    const detail::PrivateFolder folder;
                    (void)folder.copy(file, "picture.png");
                }
                _exit(0);
            } catch (const vexo::RuntimeError& error) {
                const std::string want = "The folder '" + (temporary / user).string() +
                                         "' for private copies is not a folder of this user's; set TMPDIR to a "
                                         "folder of your own.";
                _exit(error.what() == want ? 1 : 2);
            } catch (...) {
                _exit(3);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.refused ? 1 : 0);
        if (!c.refused) {
            EXPECT_EQ(fs::status(temporary / user).permissions(), fs::perms::owner_all);
            EXPECT_TRUE(fs::is_empty(temporary / user));  // the run's folder went with the run
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path / "elsewhere"));  // nothing went through the link
}

}  // namespace
