// The fuzz targets' scratch folders go with their process however it ends:
// at exit, at a finding and at an uncaught exception at once; after a kill
// (as libFuzzer ends a process on a sanitizer's report or a timeout) at the
// next target's start, while a running target's folder stays.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;

struct Temporary {
    fs::path path = fs::temp_directory_path() / ("vexo-fuzz-support-" + std::to_string(::getpid()));
    Temporary() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Temporary() { fs::remove_all(path); }
};

// A child whose temporary folder is `temporary`: it makes its scratch
// folder, writes into it, tells its path through a pipe, then ends as
// `end` says ("exit", "finding", "throw", "wait").
struct Child {
    pid_t pid = -1;
    fs::path scratch;
};

Child start(const fs::path& temporary, const std::string& end) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv("TMPDIR", temporary.c_str(), 1);
        const fs::path& dir = vexo::fuzz::scratch_folder("probe");
        vexo::fuzz::write_file(dir / "input", "bytes");
        const std::string line = dir.string() + "\n";
        if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(9);
        ::close(fds[1]);
        if (end == "finding") vexo::fuzz::finding("a probe");
        // An exception that leaves a thread ends the process as one that
        // leaves LLVMFuzzerTestOneInput does (std::terminate).
        if (end == "throw") std::thread([] { throw std::runtime_error("uncaught"); }).join();
        if (end == "wait") for (;;) ::pause();
        std::exit(0);
    }
    ::close(fds[1]);
    Child child{pid, {}};
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    child.scratch = line;
    return child;
}

void wait_for(const Child& child) {
    int status = 0;
    ::waitpid(child.pid, &status, 0);
}

TEST(FuzzScratch, TheScratchFolderGoesHoweverItsProcessEnds) {
    const Temporary temporary;
    for (const char* end : {"exit", "finding", "throw"}) {
        SCOPED_TRACE(end);
        const Child child = start(temporary.path, end);
        ASSERT_GT(child.pid, 0);
        ASSERT_FALSE(child.scratch.empty());
        wait_for(child);
        EXPECT_FALSE(fs::exists(child.scratch)) << child.scratch;
    }

    // Killed: the folder stays until the next target starts, which leaves
    // a running target's folder alone.
    const Child killed = start(temporary.path, "wait");
    const Child running = start(temporary.path, "wait");
    ASSERT_GT(killed.pid, 0);
    ASSERT_GT(running.pid, 0);
    ::kill(killed.pid, SIGKILL);
    wait_for(killed);
    ASSERT_TRUE(fs::exists(killed.scratch));
    const Child next = start(temporary.path, "exit");
    wait_for(next);
    EXPECT_FALSE(fs::exists(killed.scratch)) << killed.scratch;
    EXPECT_TRUE(fs::exists(running.scratch / "input")) << running.scratch;
    ::kill(running.pid, SIGTERM);
    wait_for(running);
}

}  // namespace
