// Private copies: none outlives its run, whether the run ends, is stopped
// by a signal or is killed outright (then the next run removes it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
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
        EXPECT_TRUE(run.run_folder().filename().string().starts_with(std::to_string(run.pid) + "-"))
            << run.run_folder();
        // The process still ends by the signal, as without the handler.
        EXPECT_EQ(end_run(run, signal_number), signal_number);
        EXPECT_FALSE(fs::exists(run.run_folder())) << run.run_folder();
    }
    // The per-user folder stays closed to others.
    EXPECT_EQ(fs::status(copies).permissions(), fs::perms::owner_all);
}

// A run killed outright leaves its copies; the next run removes them, and
// nothing else: links are neither removed nor followed, the folders of
// running processes and of other users stay.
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
    const std::string dead = killed.run_folder().filename().string();  // "<pid>-<namespace>-<random>"
    const std::string dead_prefix = dead.substr(0, dead.rfind('-') + 1);
    const std::string live_prefix = std::to_string(::getpid()) + dead_prefix.substr(dead_prefix.find('-'));
    // A link inside the dead run's folder, a link and a folder of a live run.
    fs::create_directory_symlink(dir.path / "outside", killed.run_folder() / "escape");
    fs::create_directory_symlink(dir.path / "outside", copies / (dead_prefix + "link"));
    fs::create_directory(copies / (live_prefix + "live"));
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_directory(copies / (dead_prefix + "other"));
        ASSERT_EQ(::chown((copies / (dead_prefix + "other")).c_str(), 65534, 65534), 0);
    }

    CopyingRun next = start_copying_run(dir.path / "picture.png", dir.path);
    ASSERT_GT(next.pid, 0);
    EXPECT_TRUE(fs::is_regular_file(next.copy));
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.run_folder()))) << killed.run_folder();
    EXPECT_TRUE(fs::is_regular_file(dir.path / "outside" / "kept.txt"));
    EXPECT_TRUE(fs::is_symlink(copies / (dead_prefix + "link")));
    EXPECT_TRUE(fs::is_directory(copies / (live_prefix + "live")));
    if (root) {
        EXPECT_TRUE(fs::is_directory(copies / (dead_prefix + "other")));
    }
    EXPECT_EQ(end_run(next, SIGTERM), SIGTERM);

    fs::remove(copies / (dead_prefix + "link"));
    fs::remove(copies / (live_prefix + "live"));
    if (root) fs::remove(copies / (dead_prefix + "other"));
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
