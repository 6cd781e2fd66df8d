// contour_bench: filled contours of N scattered points as a user waits for
// them: the whole `vexo-render WS --out DIR` process against a pandas +
// matplotlib script doing the same job (Debian's python3-pandas and
// python3-matplotlib).
//
//   contour_bench [--points N] [--levels L] [--pairs P] [--cache DIR] [--render PATH]
//
// The data (made once per size under DIR): a workspace whose CSV holds N
// rows x, y, value, with x and y uniform in [-3, 3) and the value a sum of
// two Gaussian hills and a valley, so that every level has long bands, and
// a specification with one filled contour mark of L levels and no
// smoothing (influence 0).
//
// The sides, each a whole process timed from start to exit (wall time, CPU
// time of user and system, peak resident memory):
//   vexo       : vexo-render WS --out OUT, which reads the CSV, triangulates
//                the points, clips every triangle to the L + 1 bands and
//                writes figure.html with the band polygons, the journal and
//                the run record;
//   matplotlib : a script that reads the CSV with pandas, builds one
//                Triangulation and runs the contour generator behind
//                tricontourf (no pyplot, no figure) at the same L + 2 band
//                edges (vmin - 1, the L levels evenly spaced strictly
//                between vmin and vmax, vmax + 1), then writes each band's
//                rings as JSON (coordinates rounded to 4 decimals, as vexo
//                writes them). It reports its own steps.
// Result check: both outputs are read back and each band's area (the
// signed areas of its rings, holes counted negative) compared band by
// band; the bench fails when a band differs by more than 0.1 % of the
// whole area. After one warm-up round, P pairs (default 5) run both sides
// in alternating order; the report gives medians with min and max, each
// side's CPU time over its wall time, and the ratios of each pair's
// whole-process wall and CPU times, with the machine's core count. Not a test. Without
// matplotlib the vexo side runs alone and the report says so.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 2;  // bump when the generated data changes

const char* kPeerScript = R"PY(
import json, os, sys, time
start = time.perf_counter()
import numpy as np
import pandas as pd
from matplotlib.tri import Triangulation
from matplotlib import _tri
csv, out, n_levels = sys.argv[1], sys.argv[2], int(sys.argv[3])
imported = time.perf_counter()
frame = pd.read_csv(csv, dtype={"x": np.float64, "y": np.float64, "value": np.float64})
x, y, v = frame["x"].to_numpy(), frame["y"].to_numpy(), frame["value"].to_numpy()
read = time.perf_counter()
tri = Triangulation(x, y)
vmin, vmax = float(v.min()), float(v.max())
levels = np.linspace(vmin, vmax, n_levels + 2)[1:-1]
edges = np.concatenate(([vmin - 1.0], levels, [vmax + 1.0]))
# The generator tricontourf runs, without a figure: one call per band.
generator = _tri.TriContourGenerator(tri.get_cpp_triangulation(), v)
bands = [generator.create_filled_contour(lo, hi) for lo, hi in zip(edges[:-1], edges[1:])]
contoured = time.perf_counter()
rings = []
for segs, kinds in bands:
    band = []
    for seg, codes in zip(segs, kinds):
        seg = np.round(seg, 4)
        starts = [0] if codes is None else list(np.flatnonzero(codes == 1))
        ends = starts[1:] + [len(seg)]
        band.extend(seg[a:b].tolist() for a, b in zip(starts, ends))
    rings.append(band)
with open(out + ".part", "w") as f:
    json.dump(rings, f, separators=(",", ":"))
os.replace(out + ".part", out)
written = time.perf_counter()
ms = lambda a, b: round((b - a) * 1000, 1)
print(json.dumps({"import_ms": ms(start, imported), "read_ms": ms(imported, read),
                  "contour_ms": ms(read, contoured), "write_ms": ms(contoured, written)}))
)PY";

// The workspace of n points and L levels; the CSV is written once (a
// finished one carries a "complete" file), the documents on every run.
fs::path make_workspace(const fs::path& cache, std::size_t n, int levels) {
    const fs::path ws = cache / fmt::format("v{}-contour-ws-{}", kDataVersion, n);
    const auto [vmin, vmax] = terrain_csv(ws, n);
    write_csv_documents(ws, "terrain", terrain_specification("contour bench", vmin, vmax, levels));
    return ws;
}

// The signed area of a ring of points (x, y).
double ring_area(const std::vector<std::array<double, 2>>& ring) {
    double twice = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto& a = ring[k];
        const auto& b = ring[(k + 1) % ring.size()];
        twice += a[0] * b[1] - b[0] * a[1];
    }
    return twice / 2;
}

struct Band {
    double area = 0.0;
    std::size_t rings = 0;
};

// Reads a list of rings of [x, y] points at `at` (just past its '['),
// adding each ring's area to `band`; the position after the list's ']'.
std::size_t read_rings(const std::string& text, std::size_t at, Band& band) {
    int depth = 1;
    std::vector<std::array<double, 2>> ring;
    std::array<double, 2> point{};
    int coordinate = 0;
    while (at < text.size() && depth > 0) {
        const char c = text[at];
        if (c == '[') {
            ++depth;
            if (depth == 2) ring.clear();
            if (depth == 3) coordinate = 0;
            ++at;
        } else if (c == ']') {
            if (depth == 3) ring.push_back(point);
            if (depth == 2) {
                band.area += ring_area(ring);
                ++band.rings;
            }
            --depth;
            ++at;
        } else if (c == ',' || c == ' ') {
            ++at;
        } else {
            char* end = nullptr;
            const double value = std::strtod(text.c_str() + at, &end);
            if (end == text.c_str() + at) return std::string::npos;
            if (coordinate < 2) point[static_cast<std::size_t>(coordinate++)] = value;
            at = static_cast<std::size_t>(end - text.c_str());
        }
    }
    return depth == 0 ? at : std::string::npos;
}

// vexo's bands: the polygons of each band series in figure.html, in band
// order.
std::optional<std::vector<Band>> vexo_bands(const fs::path& out) {
    const std::string page = read_text(out / "figure.html");
    const std::string marker = "var polys=[";
    std::vector<Band> bands;
    for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at)) {
        Band band;
        at = read_rings(page, at + marker.size(), band);
        if (at == std::string::npos) return std::nullopt;
        bands.push_back(band);
    }
    if (bands.empty()) return std::nullopt;
    return bands;
}

std::optional<std::vector<Band>> peer_bands(const fs::path& file) {
    const std::string text = read_text(file);
    if (text.size() < 2 || text[0] != '[') return std::nullopt;
    std::vector<Band> bands;
    std::size_t at = 1;
    while (at < text.size() && text[at] != ']') {
        if (text[at] == ',') {
            ++at;
            continue;
        }
        if (text[at] != '[') return std::nullopt;
        Band band;
        at = read_rings(text, at + 1, band);
        if (at == std::string::npos) return std::nullopt;
        bands.push_back(band);
    }
    return bands;
}

struct Side {
    std::string name;
    std::vector<double> wall{}, cpu{}, peak{};
    std::vector<Json> steps{};
};

double step_median(const Side& side, const char* key) {
    std::vector<double> values;
    for (const Json& s : side.steps)
        if (s.contains(key)) values.push_back(s.at(key).get<double>());
    return spread(values).median;
}

// Compares the bands of the two sides; prints them and returns whether
// every band's area agrees within 0.1 % of the whole area.
bool compare_bands(const std::vector<Band>& vexo, const std::vector<Band>& peer) {
    double whole = 0.0;
    for (const Band& b : peer) whole += std::abs(b.area);
    std::cout << fmt::format("{:>5} {:>14} {:>14} {:>11} {:>11} {:>11}\n", "band", "vexo area", "peer area",
                             "difference", "vexo rings", "peer rings");
    bool agree = vexo.size() == peer.size();
    for (std::size_t k = 0; k < std::max(vexo.size(), peer.size()); ++k) {
        const double a = k < vexo.size() ? std::abs(vexo[k].area) : NAN;
        const double b = k < peer.size() ? std::abs(peer[k].area) : NAN;
        const double difference = std::abs(a - b) / whole;
        if (!(difference <= 1e-3)) agree = false;
        std::cout << fmt::format("{:>5} {:>14.6f} {:>14.6f} {:>10.5f}% {:>11} {:>11}\n", k, a, b,
                                 100 * difference, k < vexo.size() ? vexo[k].rings : 0,
                                 k < peer.size() ? peer[k].rings : 0);
    }
    std::cout << (agree ? "result check: every band's area agrees within 0.1 % of the whole area\n"
                        : "result check: the sides DISAGREE\n");
    return agree;
}

bool bench(const fs::path& ws, const fs::path& scratch, std::size_t n, int levels, int pairs,
           const std::string& render) {
    const std::string python = python_program();
    const fs::path vexo_out = scratch / "vexo-out";
    const fs::path peer_out = scratch / "matplotlib-bands.json";
    fs::create_directories(scratch);
    std::vector<std::vector<std::string>> commands = {{render, ws.string(), "--out", vexo_out.string()}};
    std::vector<Side> sides = {{"vexo-render"}};
    const bool with_peer =
        run_child({python, "-c", "import pandas, matplotlib"}, "contour_bench (peer check)").has_value();
    if (with_peer) {
        commands.push_back(
            {python, "-c", kPeerScript, (ws / "data/terrain.csv").string(), peer_out.string(),
             std::to_string(levels)});
        sides.push_back({"matplotlib"});
    }
    const std::string load_before = load_average();
    const auto take = [&](std::size_t i, int round, const Run& run) {
        if (round == 0) return true;  // the warm-up
        Side& s = sides[i];
        s.wall.push_back(run.wall_ms);
        s.cpu.push_back(run.cpu_ms);
        s.peak.push_back(run.peak_mb);
        if (i == 1) {
            try {
                s.steps.push_back(Json::parse(run.out));
            } catch (const std::exception& e) {
                std::cerr << "contour_bench: unexpected peer output: " << e.what() << ": " << run.out << "\n";
                return false;
            }
        }
        return true;
    };
    if (!alternate_rounds(commands, pairs, "contour_bench", take)) return false;

    std::cout << fmt::format(
        "\nfilled contours of {} scattered points, {} levels ({} bands); {} pairs after a warm-up on {} cores, "
        "load average {} before, {} after\n",
        n, levels, levels + 1, pairs, core_count(), load_before, load_average());
    std::cout << fmt::format("{:<12} {:>22} {:>22} {:>18} {:>18}\n", "side (whole)", "wall ms", "CPU ms",
                             "CPU / wall", "peak MB");
    for (const Side& s : sides)
        std::cout << fmt::format("{:<12} {:>22} {:>22} {:>18} {:>18}\n", s.name, show(spread(s.wall)),
                                 show(spread(s.cpu)), show(cores_busy(s.cpu, s.wall), 2), show(spread(s.peak)));
    const auto vexo = vexo_bands(vexo_out);
    if (!vexo) {
        std::cerr << "contour_bench: no band polygons in " << (vexo_out / "figure.html") << "\n";
        return false;
    }
    if (!with_peer) {
        std::cout << fmt::format("vexo drew {} bands; matplotlib: not available (python3-pandas or "
                                 "python3-matplotlib is not installed), vexo side only\n",
                                 vexo->size());
        return true;
    }
    std::cout << fmt::format(
        "matplotlib steps (median ms): import {:.0f}, pandas read {:.0f}, Triangulation + contour generator {:.0f}, "
        "JSON write {:.0f}\n",
        step_median(sides[1], "import_ms"), step_median(sides[1], "read_ms"),
        step_median(sides[1], "contour_ms"), step_median(sides[1], "write_ms"));
    std::cout << fmt::format("matplotlib / vexo, whole process pair by pair: {}\n",
                             wall_and_cpu_ratios(sides[1].wall, sides[0].wall, sides[1].cpu, sides[0].cpu));
    const auto peer = peer_bands(peer_out);
    if (!peer) {
        std::cerr << "contour_bench: cannot read " << peer_out << "\n";
        return false;
    }
    return compare_bands(*vexo, *peer);
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("contour_bench")) return 1;
    std::size_t n = 100000;
    int levels = 10;
    int pairs = 5;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    std::string render = render_program();
    const std::vector<ValueOption> options = {
        {"--points", [&](const char* value) { n = std::max<std::size_t>(3, std::stoul(value)); }},
        {"--levels", [&](const char* value) { levels = std::max(1, std::stoi(value)); }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
        {"--render", [&](const char* value) { render = value; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "contour_bench [--points N] [--levels L] [--pairs P] [--cache DIR] [--render PATH]"))
        return 2;
    const fs::path ws = make_workspace(cache, n, levels);
    return bench(ws, cache / fmt::format("contour-run-{}", n), n, levels, pairs, render) ? 0 : 1;
}
