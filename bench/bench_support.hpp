// What the benchmarks share: a side run as a child process, timed whole
// (wall time, CPU time = user + system, peak resident memory from wait4),
// the spread of a side's figures over the rounds, the data files of
// float64 arrays and the command line of the comparing benchmarks.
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
#include <functional>
#include <initializer_list>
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

// Runs every command once per round, after one warm-up round (round 0),
// in alternating order (first to last, then last to first), and hands each
// run to `take` with the command's index and the round. Stops at the first
// command that fails or whose run `take` refuses.
inline bool alternate_rounds(const std::vector<std::vector<std::string>>& commands, int rounds,
                             std::string_view program,
                             const std::function<bool(std::size_t side, int round, const Run& run)>& take) {
    for (int round = 0; round <= rounds; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
            const auto run = run_child(commands[i], program);
            if (!run || !take(i, round, *run)) return false;
        }
    }
    return true;
}

// ---- Data files of float64 arrays

// The file, made by `make` (which returns all its values) when it is
// missing or does not hold `values` doubles; written under a temporary
// name and renamed, so that a half-written file is never taken.
inline std::filesystem::path cached_arrays(const std::filesystem::path& file, std::size_t values,
                                           const std::function<std::vector<double>()>& make) {
    namespace fs = std::filesystem;
    if (fs::exists(file) && fs::file_size(file) == values * sizeof(double)) return file;
    fs::create_directories(file.parent_path());
    const std::vector<double> data = make();
    const fs::path partial = file.string() + ".part";
    std::ofstream(partial, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(double)));
    fs::rename(partial, file);
    return file;
}

// Reads arrays of n doubles, one after the other, into the given vectors;
// false (with a message naming `program`) when the file is too short.
inline bool read_arrays(const std::filesystem::path& file, std::size_t n,
                        std::initializer_list<std::vector<double>*> arrays, std::string_view program) {
    std::ifstream in(file, std::ios::binary);
    for (std::vector<double>* v : arrays) {
        v->resize(n);
        in.read(reinterpret_cast<char*>(v->data()), static_cast<std::streamsize>(n * sizeof(double)));
    }
    if (!in) std::cerr << program << ": cannot read " << file << "\n";
    return static_cast<bool>(in);
}

// ---- Command line of a comparing benchmark

// `--once FILE N` runs one side in this process; otherwise `--<count> N`,
// `--pairs P` (at least 1) and `--cache DIR` (default: data/ beside the
// program).
struct BenchArgs {
    std::optional<std::pair<std::filesystem::path, std::size_t>> once;
    std::size_t count = 0;
    int pairs = 7;
    std::filesystem::path self;
    std::filesystem::path cache;
};

// nullopt after printing the usage line for anything else.
inline std::optional<BenchArgs> parse_bench_args(int argc, char** argv, std::string_view program,
                                                 std::string_view count_flag, std::size_t default_count) {
    BenchArgs args;
    args.count = default_count;
    args.self = std::filesystem::canonical("/proc/self/exe");
    args.cache = args.self.parent_path() / "data";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--once" && i + 2 < argc) {
            args.once.emplace(argv[i + 1], std::stoul(argv[i + 2]));
            return args;
        }
        if (arg == std::string("--") + std::string(count_flag) && i + 1 < argc) {
            args.count = std::stoul(argv[++i]);
        } else if (arg == "--pairs" && i + 1 < argc) {
            args.pairs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--cache" && i + 1 < argc) {
            args.cache = argv[++i];
        } else {
            std::cerr << "usage: " << program << " [--" << count_flag << " N] [--pairs P] [--cache DIR]\n";
            return std::nullopt;
        }
    }
    return args;
}

// One `--flag VALUE` option of a benchmark with several: its flag and what
// its value sets.
using ValueOption = std::pair<std::string, std::function<void(const char*)>>;

// Applies the options in argv[first..]; false after printing `usage` for
// an unknown flag or a flag without its value.
inline bool apply_value_options(int argc, char** argv, int first, const std::vector<ValueOption>& options,
                                std::string_view usage) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const ValueOption& entry) { return entry.first == arg; });
        if (option == options.end() || i + 1 >= argc) {
            std::cerr << "usage: " << usage << "\n";
            return false;
        }
        option->second(argv[++i]);
    }
    return true;
}

}  // namespace bench_support
