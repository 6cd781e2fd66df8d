// What the benchmarks share: a side run as a child process, timed whole
// (wall time, CPU time = user + system, peak resident memory from wait4),
// and the spread of a side's figures over the rounds.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace bench_support {

struct Run {
    double wall_ms = 0;
    double cpu_ms = 0;
    double peak_mb = 0;
    std::string out;
};

// Runs argv (looked up on PATH) with its standard output captured;
// nothing when it cannot start or does not exit with 0 (then the failure
// is reported as "<program>: <argv[0]> failed").
inline std::optional<Run> run_child(const std::vector<std::string>& argv, std::string_view program) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    Run run;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) return std::nullopt;
    run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << program << ": " << argv[0] << " failed\n";
        return std::nullopt;
    }
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {NAN, NAN, NAN};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

inline std::string show(const Spread& s, int digits = 0) {
    if (std::isnan(s.median)) return "-";
    return fmt::format("{:.{}f} [{:.{}f}-{:.{}f}]", s.median, digits, s.min, digits, s.max, digits);
}

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double a = 0, b = 0, c = 0;
    in >> a >> b >> c;
    return fmt::format("{:.2f} {:.2f} {:.2f}", a, b, c);
}

// The data file of a benchmark, kept between runs: `file` when it holds
// `count` little-endian doubles already, else the values of `make()`
// written whole (through a ".part" file renamed at the end).
template <class Make>
std::filesystem::path cached_doubles(const std::filesystem::path& file, std::size_t count, Make&& make) {
    namespace fs = std::filesystem;
    if (fs::exists(file) && fs::file_size(file) == count * sizeof(double)) return file;
    fs::create_directories(file.parent_path());
    const std::vector<double> values = make();
    const fs::path partial = file.string() + ".part";
    std::ofstream(partial, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()),
               static_cast<std::streamsize>(values.size() * sizeof(double)));
    fs::rename(partial, file);
    return file;
}

// Reads n doubles into each array in turn; false when the file is short.
inline bool read_doubles(const std::filesystem::path& file, std::size_t n,
                         std::vector<std::vector<double>*> arrays) {
    std::ifstream in(file, std::ios::binary);
    for (std::vector<double>* v : arrays) {
        v->resize(n);
        in.read(reinterpret_cast<char*>(v->data()), static_cast<std::streamsize>(n * sizeof(double)));
    }
    return static_cast<bool>(in);
}

}  // namespace bench_support
