// What the benchmarks share: a side run as a child process, timed whole
// (wall time, CPU time = user + system, peak resident memory, taken by the
// small bench_child program that starts it),
// the spread of a side's figures over the rounds, the comparison of whole
// processes with their result check, workspaces of one CSV file for
// vexo-render, the data files of float64 arrays and the command line of
// the comparing benchmarks.
#pragma once

#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

extern char** environ;

namespace bench_support {

struct Run {
    double wall_ms = 0;
    double cpu_ms = 0;
    double peak_mb = 0;
    std::string out;
    // With `any_status` (run_child): the standard error and the exit status.
    std::string err;
    int status = 0;
};

// The program that starts each side as its own child and reports what the
// child used (bench_child.cpp), beside the benchmark's own program.
inline std::string child_runner() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path("bench_child") : self.parent_path() / "bench_child").string();
}

inline std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The whole of two descriptors, read as they come so that neither fills
// its pipe while the other is read.
inline std::pair<std::string, std::string> read_both(int first, int second) {
    std::string texts[2];
    pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    char buffer[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i].append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
    return {std::move(texts[0]), std::move(texts[1])};
}

// Runs argv (looked up on PATH) with its standard output captured, through
// bench_child, so that its peak memory is its own; nothing when it cannot
// start or does not exit with 0 (then the failure is reported as
// "<program>: <argv[0]> failed"). With `any_status`, its standard error is
// captured too and any exit status is a run (Run::err, Run::status). The
// wall time is the whole run's.
inline std::optional<Run> run_child(const std::vector<std::string>& argv, std::string_view program,
                                    bool any_status = false) {
    int out_fds[2];
    int use_fds[2];
    int err_fds[2] = {-1, -1};
    if (pipe(out_fds) != 0) return std::nullopt;
    if (pipe(use_fds) != 0 || (any_status && pipe(err_fds) != 0)) {
        for (const int fd : {out_fds[0], out_fds[1], use_fds[0], use_fds[1]}) close(fd);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read ends are closed first: one of them may be descriptor 3.
    posix_spawn_file_actions_addclose(&actions, out_fds[0]);
    posix_spawn_file_actions_addclose(&actions, use_fds[0]);
    if (any_status) posix_spawn_file_actions_addclose(&actions, err_fds[0]);
    posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
    if (any_status) posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, use_fds[1], 3);
    const std::string runner = child_runner();
    std::vector<char*> args{const_cast<char*>(runner.c_str())};
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_fds[1]);
    close(use_fds[1]);
    if (any_status) close(err_fds[1]);
    if (rc != 0) {
        close(out_fds[0]);
        close(use_fds[0]);
        if (any_status) close(err_fds[0]);
        std::cerr << program << ": cannot start " << runner << "\n";
        return std::nullopt;
    }
    Run run;
    if (any_status) {
        std::tie(run.out, run.err) = read_both(out_fds[0], err_fds[0]);
        close(err_fds[0]);
    } else {
        run.out = read_all(out_fds[0]);
    }
    close(out_fds[0]);
    const std::string used = read_all(use_fds[0]);
    close(use_fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return std::nullopt;
    run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long long peak_kb = 0, user_us = 0, system_us = 0;
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !any_status) ||
        std::sscanf(used.c_str(), "%lld %lld %lld", &peak_kb, &user_us, &system_us) != 3) {
        std::cerr << program << ": " << argv[0] << " failed\n";
        return std::nullopt;
    }
    run.status = WEXITSTATUS(status);
    run.cpu_ms = static_cast<double>(user_us + system_us) / 1e3;
    run.peak_mb = static_cast<double>(peak_kb) / 1024.0;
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

// The cores this process may run on: a side's CPU time can be at most
// this many times its wall time.
inline unsigned core_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Binds this process, and so every side it starts, to the bench cores:
// VEXO_BENCH_CORES (a list as taskset takes it, "0-7" or "0,2,4-6") when
// set; else the process keeps the cores it is bound to (all of the
// machine's, or those a person's taskset or scripts/bench gave it), so that
// both sides of every comparison run on the same cores. False, after
// saying why, when the cores cannot be had.
inline bool pin_to_bench_cores(std::string_view program) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    const char* list = std::getenv("VEXO_BENCH_CORES");
    if (list != nullptr && *list != '\0') {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::string_view part = rest.substr(0, rest.find(','));
            rest = part.size() < rest.size() ? rest.substr(part.size() + 1) : std::string_view();
            const std::size_t dash = part.find('-');
            const int first = std::atoi(std::string(part.substr(0, dash)).c_str());
            const int last = dash == std::string_view::npos ? first : std::atoi(std::string(part.substr(dash + 1)).c_str());
            for (int core = first; core <= last && core < CPU_SETSIZE; ++core) {
                if (core >= 0) CPU_SET(core, &wanted);
            }
        }
    } else {
        return true;
    }
    if (CPU_COUNT(&wanted) == 0 || sched_setaffinity(0, sizeof wanted, &wanted) != 0) {
        std::cerr << program << ": cannot bind to the bench cores " << (list != nullptr ? list : "") << "\n";
        return false;
    }
    return true;
}

// The round-by-round quotients other[r] / first[r].
inline Spread paired_ratios(const std::vector<double>& other, const std::vector<double>& first) {
    std::vector<double> out;
    for (std::size_t r = 0; r < std::min(other.size(), first.size()); ++r) out.push_back(other[r] / first[r]);
    return spread(out);
}

// "wall 3.90 [3.71-4.02]x, CPU 1.10 [1.02-1.20]x": the ratios of two
// sides' whole-process wall and CPU times, round by round, side by side.
inline std::string wall_and_cpu_ratios(const std::vector<double>& other_wall, const std::vector<double>& first_wall,
                                       const std::vector<double>& other_cpu, const std::vector<double>& first_cpu) {
    return fmt::format("wall {}x, CPU {}x", show(paired_ratios(other_wall, first_wall), 2),
                       show(paired_ratios(other_cpu, first_cpu), 2));
}

// The CPU time over the wall time of each round: how many cores a side
// kept busy on average.
inline Spread cores_busy(const std::vector<double>& cpu, const std::vector<double>& wall) {
    return paired_ratios(cpu, wall);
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
// command that fails or whose run `take` refuses; with `any_status`, as
// run_child takes it.
inline bool alternate_rounds(const std::vector<std::vector<std::string>>& commands, int rounds,
                             std::string_view program,
                             const std::function<bool(std::size_t side, int round, const Run& run)>& take,
                             bool any_status = false) {
    for (int round = 0; round <= rounds; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
            const auto run = run_child(commands[i], program, any_status);
            if (!run || !take(i, round, *run)) return false;
        }
    }
    return true;
}

// ---- Whole processes compared

// What one run of a side gave: the result the sides must agree on and the
// time of the side's own inner step (NaN when it reports none).
struct SideResult {
    vexo::Json result;
    double step_ms = NAN;
};

// A side of a comparison: its name, its command line and how its result is
// read from the run (nullopt, after saying why on stderr, when it cannot
// be). Reading happens after the run, outside the timed process.
struct ProcessSide {
    std::string name;
    std::vector<std::string> command;
    std::function<std::optional<SideResult>(const Run&)> read;
};

// What differs between two results (empty when they agree), and the words
// that sum up a result for the report.
struct ResultCheck {
    std::function<std::string(const vexo::Json& result, const vexo::Json& reference)> differ;
    std::function<std::string(const vexo::Json& result)> describe;
};

// Runs every side once per round after a warm-up round, in alternating
// order, checks every result against the first side's, and prints per side
// the whole process's wall time, CPU time (user + system) and peak
// resident memory, and the inner step it reports, as medians with min and
// max over the rounds; then, for every other side against the first, the
// ratios taken round by round (other / first). False when a side fails or
// the results differ (then no ratio is printed). With `any_status`, every
// run's standard error and exit status are the side's to read.
inline bool compare_processes(const std::string& title, const std::vector<ProcessSide>& sides, int rounds,
                              std::string_view program, const ResultCheck& check, bool any_status = false) {
    struct Figures {
        std::vector<double> wall, cpu, peak, step;
    };
    std::vector<Figures> figures(sides.size());
    std::vector<std::vector<std::string>> commands;
    for (const ProcessSide& side : sides) commands.push_back(side.command);
    std::optional<vexo::Json> reference;
    std::string reference_side;
    std::string disagreement;
    const std::string load_before = load_average();
    const bool ran = alternate_rounds(commands, rounds, program, [&](std::size_t i, int round, const Run& run) {
        const auto result = sides[i].read(run);
        if (!result) return false;
        if (!reference) {
            reference = result->result;
            reference_side = sides[i].name;
        } else if (const std::string d = check.differ(result->result, *reference); !d.empty()) {
            disagreement = fmt::format("{} against {}: {}", sides[i].name, reference_side, d);
            return false;
        }
        if (round == 0) return true;
        figures[i].wall.push_back(run.wall_ms);
        figures[i].cpu.push_back(run.cpu_ms);
        figures[i].peak.push_back(run.peak_mb);
        if (!std::isnan(result->step_ms)) figures[i].step.push_back(result->step_ms);
        return true;
    }, any_status);
    std::cout << fmt::format("\n{}\n{} rounds after a warm-up on {} cores, load average {} before, {} after\n", title,
                             rounds, core_count(), load_before, load_average());
    if (!disagreement.empty()) {
        std::cout << "the sides DISAGREE (no ratios): " << disagreement << "\n";
        return false;
    }
    if (!ran) return false;
    std::size_t width = 4;
    for (const ProcessSide& side : sides) width = std::max(width, side.name.size());
    std::cout << fmt::format("{:<{}} {:>22} {:>22} {:>18} {:>18} {:>22}\n", "side", width, "process wall ms",
                             "process cpu ms", "cpu / wall", "peak MB", "inner step ms");
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Figures& f = figures[i];
        std::cout << fmt::format("{:<{}} {:>22} {:>22} {:>18} {:>18} {:>22}\n", sides[i].name, width,
                                 show(spread(f.wall)), show(spread(f.cpu)), show(cores_busy(f.cpu, f.wall), 2),
                                 show(spread(f.peak)), show(spread(f.step)));
    }
    std::cout << "results agree: " << check.describe(*reference) << "\n";
    const auto ratios = paired_ratios;
    for (std::size_t i = 1; i < sides.size(); ++i) {
        std::string line = fmt::format("{} / {}: process {}, peak memory {}x", sides[i].name, sides[0].name,
                                       wall_and_cpu_ratios(figures[i].wall, figures[0].wall, figures[i].cpu,
                                                           figures[0].cpu),
                                       show(ratios(figures[i].peak, figures[0].peak), 2));
        if (!figures[i].step.empty() && !figures[0].step.empty())
            line += fmt::format(", inner step {}x", show(ratios(figures[i].step, figures[0].step), 2));
        std::cout << line << "\n";
    }
    return true;
}

// Whether two numbers agree within a relative tolerance (both NaN agree).
inline bool near(double a, double b, double tolerance = 1e-9) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= tolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// The first entry where two JSON objects of numbers (or arrays of numbers,
// or nulls) differ, compared by key; empty when they agree.
inline std::string differing_entry(const vexo::Json& result, const vexo::Json& reference,
                                   double tolerance = 1e-9) {
    if (result.size() != reference.size())
        return fmt::format("{} entries against {}", result.size(), reference.size());
    const auto number = [](const vexo::Json& v) { return v.is_number() ? v.get<double>() : NAN; };
    for (const auto& [key, want] : reference.items()) {
        if (!result.contains(key)) return fmt::format("no entry {}", key);
        const vexo::Json& got = result.at(key);
        const vexo::Json got_list = got.is_array() ? got : vexo::Json::array({got});
        const vexo::Json want_list = want.is_array() ? want : vexo::Json::array({want});
        bool same = got_list.size() == want_list.size();
        for (std::size_t k = 0; same && k < got_list.size(); ++k)
            same = near(number(got_list[k]), number(want_list[k]), tolerance);
        if (!same) return fmt::format("{}: {} against {}", key, got.dump(), want.dump());
    }
    return {};
}

// The JSON a side printed as the last line of its standard output.
inline std::optional<vexo::Json> printed_json(const Run& run, std::string_view program) {
    try {
        std::string_view out = run.out;
        while (!out.empty() && out.back() == '\n') out.remove_suffix(1);
        const std::size_t line = out.rfind('\n');
        return vexo::Json::parse(line == std::string_view::npos ? out : out.substr(line + 1));
    } catch (const std::exception& e) {
        std::cerr << program << ": unexpected output: " << e.what() << ": " << run.out.substr(0, 400) << "\n";
        return std::nullopt;
    }
}

// The series data a page writes as one flat list of numbers
// ({"vexoFlat": [x0, y0, x1, y1, ...], "width": 2}) as the items it stands
// for ([[x0, y0], [x1, y1], ...]), in every series of `option` and of its
// panels.
inline void unflatten_series_data(vexo::Json& option) {
    using vexo::Json;
    if (!option.is_object()) return;
    if (const auto panels = option.find("panels"); panels != option.end() && panels->is_array()) {
        for (Json& panel : *panels) unflatten_series_data(panel);
    }
    const auto series = option.find("series");
    if (series == option.end() || !series->is_array()) return;
    for (Json& one : *series) {
        const auto data = one.is_object() ? one.find("data") : one.end();
        if (data == one.end() || !data->is_object() || !data->contains("vexoFlat")) continue;
        const Json& flat = data->at("vexoFlat");
        const std::size_t width = data->at("width").get<std::size_t>();
        Json items = Json::array();
        for (std::size_t i = 0; width > 0 && i + width <= flat.size(); i += width) {
            Json item = Json::array();
            for (std::size_t k = 0; k < width; ++k) item.push_back(flat[i + k]);
            items.push_back(std::move(item));
        }
        *data = std::move(items);
    }
}

// The option an ECharts page written by vexo-render carries (the JSON of
// its "vexo-payload" script), its series data as items
// (unflatten_series_data).
inline std::optional<vexo::Json> page_option(const std::filesystem::path& page, std::string_view program) {
    std::ifstream in(page, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string open = "<script type=\"application/json\" id=\"vexo-payload\">";
    const std::size_t begin = text.find(open);
    const std::size_t end = begin == std::string::npos ? begin : text.find("</script>", begin);
    if (end == std::string::npos) {
        std::cerr << program << ": no option in " << page << "\n";
        return std::nullopt;
    }
    try {
        vexo::Json option = vexo::Json::parse(text.substr(begin + open.size(), end - begin - open.size()));
        unflatten_series_data(option);
        return option;
    } catch (const std::exception& e) {
        std::cerr << program << ": the option of " << page << " does not parse: " << e.what() << "\n";
        return std::nullopt;
    }
}

// The bytes of a page's binary text: five digits ("!" to "~" less " & < >
// and backslash) for each four bytes, read as a big-endian number.
inline std::vector<std::uint8_t> binary_bytes(const std::string& text) {
    std::array<int, 128> digit{};
    digit.fill(-1);
    for (int c = 33, d = 0; c < 127 && d < 85; ++c) {
        if (c != '"' && c != '&' && c != '<' && c != '>' && c != '\\') digit[static_cast<std::size_t>(c)] = d++;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i + 4 < text.size(); i += 5) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const int d = digit.at(static_cast<unsigned char>(text[i + k]) & 127);
            if (d < 0) throw std::runtime_error("a binary text holds a character that is no digit");
            v = v * 85 + static_cast<std::uint32_t>(d);
        }
        for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    return bytes;
}

// ---- Workspaces of one CSV file

// A field of the one CSV: its name, its type (FLOAT or STRING) and the
// bounds the document gives it (none when NaN).
struct CsvField {
    std::string name;
    std::string type = "FLOAT";
    double min = NAN, max = NAN;
};

// A channel over one field (its id is the field's, 1-based, and its label
// the field's name): numeric or colour, continuous or discrete, a colour
// channel drawing from the document's palette or from none.
struct CsvChannel {
    int field = 1;
    bool color = false;
    bool discrete = false;
    bool palette = true;
};

// The specification of a document over data/<data>.csv: its fields, its
// one palette (name and type), its channels and its mark elements as
// written, the legend titled `title` (the document's name when empty).
struct CsvSpecification {
    std::string name;
    std::string data;
    std::vector<CsvField> fields;
    std::string palette = "VIRIDIS_STD";
    std::string palette_type = "SEQUENTIAL";
    std::vector<CsvChannel> channels;
    std::vector<std::string> marks;
    std::string title{};
};

inline std::string specification_text(const CsvSpecification& spec) {
    std::string text = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chartDoc name=\"{}\" schemaVersion=\"1.0.0\">\n"
        "  <coordinates>CARTESIAN</coordinates>\n  <datas>\n    <rawData id=\"1\" name=\"{}\">\n      <fields>\n",
        spec.name, spec.data);
    for (std::size_t k = 0; k < spec.fields.size(); ++k) {
        const CsvField& f = spec.fields[k];
        const std::string bounds =
            std::isnan(f.min) ? std::string() : fmt::format(" fieldMin=\"{}\" fieldMax=\"{}\"", f.min, f.max);
        text += fmt::format("        <field id=\"{}\" name=\"{}\" dataType=\"{}\"{}/>\n", k + 1, f.name, f.type,
                            bounds);
    }
    text += fmt::format(
        "      </fields>\n      <file format=\"CSV\" location=\"data/{}.csv\"/>\n    </rawData>\n  </datas>\n"
        "  <colorPalettes>\n    <colorPalette id=\"1\" name=\"{}\" type=\"{}\" size=\"UNDEFINED\" "
        "flipped=\"UNDEFINED\"/>\n  </colorPalettes>\n  <shapePalettes/>\n  <channels>\n    <undefinedChannels/>\n",
        spec.data, spec.palette, spec.palette_type);
    for (const bool color : {false, true}) {
        const std::string kind = color ? "color" : "numeric";
        std::string list;
        for (const CsvChannel& c : spec.channels) {
            if (c.color != color) continue;
            list += fmt::format(
                "      <{}Channel id=\"{}\" label=\"{}\" dataId=\"1\" fieldId=\"{}\" boundMin=\"UNDEFINED\" "
                "boundMax=\"UNDEFINED\" scaleType=\"UNDEFINED\" discrete=\"{}\" ordering=\"UNDEFINED\"{}/>\n",
                kind, c.field, spec.fields.at(static_cast<std::size_t>(c.field - 1)).name, c.field,
                c.discrete ? "1" : "UNDEFINED", color && c.palette ? " colorPaletteId=\"1\"" : "");
        }
        text += list.empty() ? fmt::format("    <{}Channels/>\n", kind)
                             : fmt::format("    <{0}Channels>\n{1}    </{0}Channels>\n", kind, list);
    }
    text += "    <shapeChannels/>\n  </channels>\n  <marks>\n";
    for (const std::string& mark : spec.marks) text += "    " + mark + "\n";
    text += fmt::format(
        "  </marks>\n  <space xSpatialScaling=\"UNDEFINED\" ySpatialScaling=\"UNDEFINED\" "
        "zSpatialScaling=\"UNDEFINED\" sizeSpatialScaling=\"UNDEFINED\"/>\n  <legend title=\"{}\" "
        "description=\"\"/>\n</chartDoc>\n",
        spec.title.empty() ? spec.name : spec.title);
    return text;
}

// Writes the specification and the pipeline that serves data/<name>.csv
// into the workspace `dir`.
inline void write_csv_documents(const std::filesystem::path& dir, const std::string& name,
                                const std::string& specification) {
    std::ofstream(dir / "loomwright.xml") << fmt::format(
        "<?xml version=\"1.0\"?>\n<loomwright version=\"1\">\n  <input id=\"1\" name=\"{0}\" label=\"{0}\" "
        "format=\"CSV\" location=\"data/{0}.csv\"/>\n</loomwright>\n",
        name);
    std::ofstream(dir / "specifications.xml") << specification;
}


// The workspace `dir` holding `specification` and a pipeline that serves
// data/<name>.csv; the CSV is written by `write` (given the stream) once,
// and a finished one is marked by the file "complete". The specification
// and the pipeline are rewritten on every call.
inline std::filesystem::path csv_workspace(const std::filesystem::path& dir, const std::string& name,
                                           const std::string& specification,
                                           const std::function<void(std::ostream&)>& write) {
    namespace fs = std::filesystem;
    const fs::path complete = dir / "complete";
    if (!fs::exists(complete)) {
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        {
            std::ofstream csv(dir / "data" / (name + ".csv"), std::ios::binary);
            write(csv);
        }
        std::ofstream(complete) << "written\n";
    }
    write_csv_documents(dir, name, specification);
    return dir;
}

// The point mark of a coloured scatter: x, y and colour from channels 1, 2
// and 3.
inline constexpr const char* kColouredPointMark =
    R"(<point id="1" name="points" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" )"
    R"(shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)";

// The CSV of a coloured scatter of n points: x and y uniform in [0, 100],
// value uniform in [0, 1000], four decimals each, from one fixed seed.
inline void write_valued_points(std::ostream& out, std::size_t n) {
    vexo::Random rng(20261218);
    std::string text = "x,y,value\n";
    for (std::size_t i = 0; i < n; ++i) {
        const double x = rng.uniform() * 100, y = rng.uniform() * 100;
        const double v = rng.uniform() * 1000;
        fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},{:.4f}\n", x, y, v);
    }
    out << text;
}

// The stepped peer of a continuous-colour scatter: the option with its
// points in `steps` large series, one per equal step of the colour range,
// each in the colour bar's colour of its step. None (with a message naming
// the program and the option) when the option is no coloured scatter.
inline std::optional<vexo::Json> stepped_scatter_option(vexo::Json option, int steps, std::string_view program,
                                                        std::string_view what) {
    using vexo::Json;
    try {
        const Json& bar = option.at("visualMap").at(0);
        const double lo = bar.at("min").get<double>(), hi = bar.at("max").get<double>();
        const Json& stops = bar.at("inRange").at("color");
        std::vector<Json> data(static_cast<std::size_t>(steps), Json::array());
        for (const Json& series : option.at("series")) {
            for (const Json& point : series.at("data")) {
                const double v = point.at(2).is_number() ? point.at(2).get<double>() : lo;
                const double t = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
                data[static_cast<std::size_t>(std::min(steps - 1.0, std::floor(t * steps)))].push_back(point);
            }
        }
        Json series_list = Json::array();
        const Json first = option.at("series").at(0);
        for (int k = 0; k < steps; ++k) {
            const auto stop = static_cast<std::size_t>(
                std::lround((k + 0.5) / steps * static_cast<double>(stops.size() - 1)));
            series_list.push_back({{"type", "scatter"},
                                   {"name", first.at("name")},
                                   {"data", std::move(data[static_cast<std::size_t>(k)])},
                                   {"itemStyle", {{"color", stops.at(stop)}, {"opacity", 1}, {"borderWidth", 0}}},
                                   {"large", true},
                                   {"largeThreshold", 2000},
                                   {"symbolSize", first.value("symbolSize", Json(3))}});
        }
        option["series"] = std::move(series_list);
        option["visualMap"][0]["seriesIndex"] = Json::array();
        return option;
    } catch (const std::exception& e) {
        std::cerr << program << ": the " << what << " option does not read as a coloured scatter: " << e.what()
                  << "\n";
        return std::nullopt;
    }
}

// The text of a file.
inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The terrain of the contour benchmarks, written once into
// ws/data/terrain.csv: n points uniform in [-3, 3]^2 whose value is two
// hills and a hollow, six decimals each. A finished one has ws/complete,
// which holds the value's bounds as written; returns those bounds.
inline std::pair<double, double> terrain_csv(const std::filesystem::path& ws, std::size_t n) {
    namespace fs = std::filesystem;
    const fs::path complete = ws / "complete";  // the value's bounds
    double vmin = 0, vmax = 0;
    if (std::ifstream in(complete); !(in >> vmin >> vmax)) {
        fs::remove_all(ws);
        fs::create_directories(ws / "data");
        vexo::Random rng(20240611);
        std::string text = "x,y,value\n";
        vmin = INFINITY;
        vmax = -INFINITY;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = rng.uniform() * 6 - 3;
            const double y = rng.uniform() * 6 - 3;
            const double v = 3 * std::exp(-((x - 1) * (x - 1) + (y - 0.5) * (y - 0.5))) +
                             2 * std::exp(-((x + 1.2) * (x + 1.2) + (y + 1) * (y + 1)) / 0.8) -
                             1.5 * std::exp(-((x + 0.5) * (x + 0.5) + (y - 1.8) * (y - 1.8)) / 0.6);
            const std::string row = fmt::format("{:.6f},{:.6f},{:.6f}\n", x, y, v);
            const double written = std::stod(row.substr(row.rfind(',') + 1));
            vmin = std::min(vmin, written);
            vmax = std::max(vmax, written);
            text += row;
        }
        std::ofstream(ws / "data/terrain.csv", std::ios::binary) << text;
        std::ofstream(complete) << fmt::format("{} {}\n", vmin, vmax);
    }
    return {vmin, vmax};
}

// The document of the terrain CSV (terrain_csv): filled contours of the
// value over x and y, `levels` levels between the value's bounds.
inline std::string terrain_specification(const std::string& name, double vmin, double vmax, int levels) {
    return specification_text({
        .name = name,
        .data = "terrain",
        .fields = {{"x", "FLOAT", -3, 3}, {"y", "FLOAT", -3, 3}, {"value", "FLOAT", vmin, vmax}},
        .channels = {{1}, {2}, {3, true}},
        .marks = {fmt::format(R"(<contour id="1" name="terrain" x="1" y="2" z="UNDEFINED" color="3" )"
                              R"(time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" )"
                              R"(radius="UNDEFINED" influence="0" fill="FILLED" delta="{}"/>)",
                              levels)},
    });
}

// The document of a scatter of x and y in [0, 100] coloured by the
// category "cat", on the qualitative TABLEAU_20 palette.
inline std::string category_scatter_specification(const std::string& name) {
    return specification_text({
        .name = name,
        .data = "points",
        .fields = {{"x", "FLOAT", 0, 100}, {"y", "FLOAT", 0, 100}, {"cat", "STRING"}},
        .palette = "TABLEAU_20",
        .palette_type = "QUALITATIVE",
        .channels = {{1}, {2}, {3, true, true}},
        .marks = {kColouredPointMark},
    });
}

// The workspace of parallel coordinates of n lines, made once under
// cache: a CSV of four values a, b, c, d uniform in [0, 100) (four
// decimals) and the text "species", one of three at random, from one
// fixed seed; one parallel mark of the four values coloured by the species
// (discrete, TABLEAU_20).
inline std::filesystem::path parallel_workspace(const std::filesystem::path& cache, std::size_t n) {
    constexpr int kVersion = 1;  // bump when the generated data changes
    const std::string spec = specification_text({
        .name = "bench parallel",
        .data = "lines",
        .fields = {{"a", "FLOAT", 0, 100}, {"b", "FLOAT", 0, 100}, {"c", "FLOAT", 0, 100}, {"d", "FLOAT", 0, 100},
                   {"species", "STRING"}},
        .palette = "TABLEAU_20",
        .palette_type = "QUALITATIVE",
        .channels = {{1}, {2}, {3}, {4}, {5, true, true}},
        .marks = {R"(<parallel id="1" name="lines" x="1" y="2" z="3" color="5" time="UNDEFINED" dim4="4" )"
                  R"(dim5="UNDEFINED" dim6="UNDEFINED"/>)"},
    });
    return csv_workspace(cache / fmt::format("v{}-parallel-{}", kVersion, n), "lines", spec, [&](std::ostream& out) {
        vexo::Random rng(20261219);
        const char* species[] = {"setosa", "versicolor", "virginica"};
        std::string text = "a,b,c,d,species\n";
        for (std::size_t i = 0; i < n; ++i) {
            for (int d = 0; d < 4; ++d) fmt::format_to(std::back_inserter(text), "{:.4f},", rng.uniform() * 100);
            fmt::format_to(std::back_inserter(text), "{}\n", species[rng.below(3)]);
        }
        out << text;
    });
}

// The vexo-render program beside the benchmarks (build/bin/vexo-render).
inline std::string render_program() {
    const auto self = std::filesystem::canonical("/proc/self/exe");
    return (self.parent_path().parent_path() / "bin/vexo-render").string();
}

// The start of a page driver, a Python program run as `python3 -c TEXT
// PAGE LIMIT_SECONDS`: reads page and limit from its arguments, starts
// headless Chromium on a blank page with a fresh profile and the DevTools
// protocol on a pipe (start: the monotonic time just before), and defines
// call(method, params, session=None), which sends one command and returns
// its result. A driver's own steps follow it.
inline constexpr std::string_view kBrowserPipeDriver = R"PY(
import json, os, subprocess, sys, tempfile, time
page, limit = sys.argv[1], float(sys.argv[2])
to_browser_r, to_browser_w = os.pipe()
from_browser_r, from_browser_w = os.pipe()
profile = tempfile.mkdtemp()
def pipes():
    os.dup2(to_browser_r, 3)
    os.dup2(from_browser_w, 4)
start = time.monotonic()
browser = subprocess.Popen(
    ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
     "--disable-background-networking", "--disable-component-update", "--disable-sync",
     "--allow-file-access-from-files", "--window-size=1200,800", "--user-data-dir=" + profile,
     "--remote-debugging-pipe", "about:blank"],
    pass_fds=(3, 4), preexec_fn=pipes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_browser_r)
os.close(from_browser_w)
pending = b""
last_id = 0
def call(method, params, session=None):
    global pending, last_id
    last_id += 1
    message = {"id": last_id, "method": method, "params": params}
    if session:
        message["sessionId"] = session
    os.write(to_browser_w, json.dumps(message).encode() + b"\0")
    while True:
        while b"\0" in pending:
            text, pending = pending.split(b"\0", 1)
            answer = json.loads(text)
            if answer.get("id") == last_id:
                return answer.get("result", {})
        chunk = os.read(from_browser_r, 1 << 20)
        if not chunk:
            raise SystemExit("the browser closed its pipe")
        pending += chunk)PY";

// The ECharts bundle the peers' pages load (echarts/dist/echarts.min.js of
// the page libraries vexo's pages copy, VEXO_JS_MODULES_DIR).
#ifdef VEXO_JS_MODULES_DIR
inline std::string echarts_bundle() {
    return (std::filesystem::path(VEXO_JS_MODULES_DIR) / "echarts/dist/echarts.min.js").string();
}
#endif

// How a Python peer writes an ECharts page, defined before its script:
// write_echarts_page(page, title, echarts, pieces, script="") copies the
// bundle `echarts` into vendor/ beside the page (so the page opens from
// file:// offline, as vexo's pages do) and writes the page, created beside
// its place and renamed into it: a chart filling the window, the option
// `var option=` followed by the texts of `pieces` in turn (its JSON, "</"
// written "<\/" so that no text ends the script), then `script` (more
// JavaScript that may set the option's functions), and the chart drawn with
// a status line (id "vexo-status") that turns "ok" on ECharts' "finished",
// as vexo's pages do.
inline constexpr std::string_view kEchartsPagePy = R"PY(
import os, shutil
def write_echarts_page(page, title, echarts, pieces, script=""):
    folder = os.path.dirname(os.path.abspath(page))
    os.makedirs(os.path.join(folder, "vendor"), exist_ok=True)
    shutil.copyfile(echarts, os.path.join(folder, "vendor", "echarts.min.js"))
    with open(page + ".part", "w") as f:
        f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title>"
                "<script src=\"vendor/echarts.min.js\"></script></head>\n<body style=\"margin:0\">"
                "<div id=\"chart\" style=\"width:100vw;height:calc(100vh - 24px)\"></div>"
                "<div id=\"vexo-status\">pending</div>\n<script>var option=")
        for piece in pieces:
            f.write(piece.replace("</", "<\\/"))
        f.write(";\n" + script + "\nvar chart=echarts.init(document.getElementById(\"chart\"));"
                "chart.on(\"finished\",function(){document.getElementById(\"vexo-status\").textContent=\"ok\";});"
                "chart.setOption(option);</script></body></html>\n")
    os.replace(page + ".part", page)
)PY";

inline std::string python_program() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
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
    int pairs = 5;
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
