// The X server of one render test process (see own_display.hpp).
#include "own_display.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

pid_t g_server = -1;

void put16(std::string& out, std::size_t n) {
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
}

// One Xauthority entry that holds for any host and display number (family
// FamilyWild, empty address and number): the server loads its key whatever
// display it picks, and Xlib finds it for that display.
std::string authority_entry(const std::string& key) {
    const std::string name = "MIT-MAGIC-COOKIE-1";
    std::string out;
    put16(out, 0xffff);
    put16(out, 0);
    put16(out, 0);
    put16(out, name.size());
    out += name;
    put16(out, key.size());
    out += key;
    return out;
}

class OwnDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        if (!start()) {
            std::fprintf(stderr, "no X server of its own (%s); DISPLAY stays '%s'\n", why_.c_str(),
                         std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
            stop();
        }
    }

    void TearDown() override { stop(); }

private:
    bool start() {
        std::string pattern = (fs::temp_directory_path() / "vexo-display-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot make a folder for the server's key");
        dir_ = pattern;
        const fs::path authority = dir_ / "Xauthority";
        std::random_device random;
        std::string key;
        while (key.size() < 16) key.push_back(static_cast<char>(random() & 0xff));
        const int out = ::open(authority.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) return fail("cannot write the server's key");
        const std::string entry = authority_entry(key);
        const bool written = ::write(out, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
        ::close(out);
        if (!written) return fail("cannot write the server's key");

        const fs::path log = dir_ / "Xvfb.log";
        const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        int ready[2];
        if (log_fd < 0 || ::pipe2(ready, O_CLOEXEC) != 0) {
            if (log_fd >= 0) ::close(log_fd);
            return fail("cannot set up the server's output");
        }
        // Everything the child needs is made before fork: after it, only
        // calls that are safe in a child of a threaded process.
        const std::string fd_text = std::to_string(ready[1]);
        std::vector<std::string> args = {"Xvfb",      "-displayfd", fd_text,     "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp",        "-auth",     authority.string()};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // The server ends with this process, even when it dies by a signal.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::fcntl(ready[1], F_SETFD, 0);
            ::dup2(log_fd, STDOUT_FILENO);
            ::dup2(log_fd, STDERR_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ready[1]);
        ::close(log_fd);
        if (child < 0) {
            ::close(ready[0]);
            return fail("cannot fork");
        }
        g_server = child;

        // The server writes its display number and a newline once it takes
        // connections; the pipe closes without one when it cannot start.
        std::string number;
        for (;;) {
            pollfd wait_for = {ready[0], POLLIN, 0};
            const int polled = ::poll(&wait_for, 1, 30000);
            if (polled < 0 && errno == EINTR) continue;
            char c = 0;
            if (polled <= 0 || ::read(ready[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(ready[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            std::ifstream in(log);
            std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            while (!said.empty() && said.back() == '\n') said.pop_back();
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
                g_server = -1;
                return fail("Xvfb cannot be run: scripts/install-deps installs it");
            }
            return fail("Xvfb did not start" + (said.empty() ? std::string() : ": " + said));
        }
        if (const char* display = std::getenv("DISPLAY")) saved_display_ = display;
        if (const char* authority_env = std::getenv("XAUTHORITY")) saved_authority_ = authority_env;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("XAUTHORITY", authority.c_str(), 1);
        changed_env_ = true;
        return true;
    }

    bool fail(const std::string& why) {
        why_ = why;
        return false;
    }

    void stop() {
        if (g_server > 0) {
            ::kill(g_server, SIGTERM);
            int status = 0;
            while (::waitpid(g_server, &status, 0) < 0 && errno == EINTR) {
            }
            g_server = -1;
        }
        if (changed_env_) {
            restore("DISPLAY", saved_display_);
            restore("XAUTHORITY", saved_authority_);
            changed_env_ = false;
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

    static void restore(const char* name, const std::string& value) {
        if (value.empty()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value.c_str(), 1);
        }
    }

    fs::path dir_;
    std::string why_;
    std::string saved_display_;
    std::string saved_authority_;
    bool changed_env_ = false;
};

// gtest owns the environment; it is set up after the command line is read,
// so listing the tests (--gtest_list_tests) starts no server.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace

namespace own_display {

pid_t server() { return g_server; }

}  // namespace own_display
