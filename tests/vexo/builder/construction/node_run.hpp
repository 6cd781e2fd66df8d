// Page scripts run under Node.js in the tests: the program goes to a new
// file of its own (created exclusively, removed afterwards) and what node
// prints, standard error included, comes back.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace node_run {

inline bool have_node() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// What the program printed; empty when it could not be written or run.
inline std::string run_node(const std::string& program) {
    std::string path = (std::filesystem::temp_directory_path() / "vexo-test-XXXXXX.js").string();
    const int fd = ::mkstemps(path.data(), 3);
    if (fd < 0) return {};
    const bool written = ::write(fd, program.data(), program.size()) == static_cast<ssize_t>(program.size());
    ::close(fd);
    std::string out;
    if (written) {
        if (FILE* pipe = ::popen(("node '" + path + "' 2>&1").c_str(), "r")) {
            char buffer[4096];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            ::pclose(pipe);
        }
    }
    std::filesystem::remove(path);
    return out;
}

}  // namespace node_run
