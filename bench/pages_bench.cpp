// pages_bench: the violin and filled-contour figures as a user waits for
// them, vexo against numpy and an ECharts page (the violins) or
// matplotlib (the contours): the whole job that writes the page, then the
// page opened in a fresh headless Chromium.
//
//   pages_bench [--figure violin|contour|all] [--pairs P] [--cache DIR] [--render PATH]
//
// The figures (data made once under DIR):
//   violin   1,000,000 rows of a text category (12), a text colour (4) and
//            a value spread as a bell per cell: 48 violins of the value by
//            category, coloured by kind;
//   contour  100,000 points x, y uniform in [-3, 3), the value two hills
//            and a valley; filled contours of 10 levels, no smoothing.
// The peers are written as an expert of numpy, ECharts and matplotlib
// writes them, each computing what vexo computes:
//   violin   pandas' read_csv with category columns; the rows ordered by
//            cell with one stable sort on a small integer key (a radix
//            sort) and each cell's values sorted in its slice; the density
//            vexo draws (Epanechnikov kernel, Silverman's bandwidth
//            1.06 sd n^-1/5 with sd the population deviation, at least a
//            thousandth of the range, at 64 evenly spaced points from the
//            lowest value to the highest) from prefix sums of 1, x and x^2
//            over the sorted values, two binary searches per point
//            (np.cumsum, np.searchsorted); written into an ECharts page
//            as vexo's page draws them: one custom series per kind, each
//            violin a polygon of its density (divided by its largest,
//            six decimals) mirrored about its place in the category band,
//            the bundle copied beside the page, a status line that turns
//            "ok" when the chart is drawn (bench_support's
//            kEchartsPagePy);
//   contour  the points read by numpy.loadtxt (numpy's C reader, no
//            pandas to load), Axes.tricontourf on their Delaunay
//            triangulation at vexo's band edges (vmin - 1, the levels,
//            vmax + 1) on a Figure made without pyplot, saved by Agg as a
//            PNG inside an HTML page. The points are scattered, so
//            contourf and contourpy, which take a regular grid, would need
//            the values resampled first and would draw other bands. The
//            PNG is what a person opens of such a figure: the job takes
//            about as long as with an SVG (the triangulation is most of
//            it), and the page is a tenth the size of the SVG one and its
//            picture is in the document sooner.
//
// Each figure is two comparisons, each side a process of its own timed
// whole (wall, CPU = user + system, peak resident memory), both on the
// same cores (the bench binds itself to them, see pin_to_bench_cores), one
// warm-up round then P rounds (default 5) in alternating order, medians
// with min and max and the ratios round by round:
//   the job    vexo-render WS --out DIR against the peer's script writing
//              its page; result: each violin's lowest and highest value
//              and its density at every point (divided by its largest, as
//              vexo's page holds it; within 2e-6, vexo keeping six
//              decimals, the largest difference printed), or each band's
//              area (the rings' signed areas);
//   the page   page_open.py (beside this source) opening each side's page
//              in a fresh headless Chromium: its inner step is the time
//              from the start of navigation to "ok" (the status line; the
//              load event for the contours' peer page), and the time to the
//              first frame painted after it is printed beside it, with
//              the pages' sizes.
// Not a test: it fails only when a side fails or the sides disagree.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

#ifndef VEXO_PAGE_OPEN_SCRIPT
#error "VEXO_PAGE_OPEN_SCRIPT names bench/page_open.py"
#endif

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;
constexpr int kCategories = 12;
constexpr int kColors = 4;
constexpr std::size_t kViolinRows = 1'000'000;
constexpr std::size_t kContourPoints = 100'000;
constexpr int kLevels = 10;

constexpr int kViolinPoints = 64;  // the points of each violin's density, as vexo draws it
constexpr double kDensityTolerance = 2e-6;  // vexo's page keeps six decimals of each density

// The page of the contours' peer, defined before its script: write_page
// writes a matplotlib figure into an HTML page of that title, the PNG as a
// data address, beside the page and renamed into place.
constexpr std::string_view kPeerPagePy = R"PY(
import base64, io, os
def write_page(fig, page, title, kind):
    picture = io.BytesIO()
    fig.savefig(picture, format=kind)
    body = "<img alt=\"" + title + "\" src=\"data:image/" + kind + ";base64," + base64.b64encode(picture.getvalue()).decode() + "\">"
    with open(page + ".part", "w") as f:
        f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n")
        f.write(body)
        f.write("\n</body></html>\n")
    os.replace(page + ".part", page)
)PY";

const std::string kViolinPeer = std::string(kEchartsPagePy) + R"PY(
import json, sys
import numpy as np
import pandas as pd
csv, page, points, echarts = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
df = pd.read_csv(csv, dtype={"cat": "category", "kind": "category", "value": "float64"})
cats = [str(c) for c in df["cat"].cat.categories]
kinds = [str(c) for c in df["kind"].cat.categories]
c = df["cat"].cat.codes.to_numpy().astype(np.int64)
k = df["kind"].cat.codes.to_numpy().astype(np.int64)
v = df["value"].to_numpy()
ok = (c >= 0) & (k >= 0) & ~np.isnan(v)
cells = len(cats) * len(kinds)
key = (c * len(kinds) + k)[ok]
# The values by cell (a stable sort on the smallest integer type that holds
# the cells is a radix sort), then each cell's values sorted in its slice.
v = v[ok][np.argsort(key.astype(np.min_scalar_type(cells)), kind="stable")]
bounds = np.concatenate(([0], np.cumsum(np.bincount(key, minlength=cells))))
for i in range(cells):
    v[bounds[i]:bounds[i + 1]].sort()

def density(s):
    # The Epanechnikov density of the sorted values s at `points` evenly
    # spaced points from the lowest value to the highest, Silverman's
    # bandwidth: over the values strictly within h of a point t the kernel
    # sums to 0.75 (m - (m t^2 - 2 t S1 + S2) / h^2), m, S1 and S2 the count,
    # sum and sum of squares there, read off prefix sums between two binary
    # searches. x is taken from the lowest value, which keeps the sums small.
    n, lo, hi = s.size, s[0], s[-1]
    mean = s.mean()
    sd = np.sqrt(max(np.mean(s * s) - mean * mean, 1e-12))
    h = max(1.06 * sd * n ** -0.2, (hi - lo) * 1e-3)
    x = s - lo
    p1 = np.concatenate(([0.0], np.cumsum(x)))
    p2 = np.concatenate(([0.0], np.cumsum(x * x)))
    at = lo + np.arange(points) * ((hi - lo) / (points - 1))
    a = np.searchsorted(s, at - h, side="right")
    b = np.searchsorted(s, at + h, side="left")
    t = at - lo
    m, s1, s2 = b - a, p1[b] - p1[a], p2[b] - p2[a]
    d = 0.75 * (m - (m * t * t - 2 * t * s1 + s2) / (h * h)) / (n * h)
    return {"coords": at, "vals": d, "mean": mean, "median": 0.5 * (s[(n - 1) // 2] + s[n // 2]),
            "min": lo, "max": hi}

# The page: one ECharts custom series per kind, each violin a polygon of
# its density (divided by its largest, six decimals, as vexo's page holds
# it) mirrored about its place in the category band.
palette = ["#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948", "#b07aa1", "#ff9da7"]
series, curves = [], []
violins = {}
for j, name in enumerate(kinds):
    data = []
    for i in range(len(cats)):
        s = v[bounds[i * len(kinds) + j]:bounds[i * len(kinds) + j + 1]]
        if s.size < 2 or not s[-1] > s[0]:
            continue
        d = density(s)["vals"]
        d = d / d.max()
        violins[cats[i] + "|" + name] = [float(s[0]), float(s[-1])] + d.tolist()
        data.append([i, float(s[0]), float(s[-1]), len(curves)])
        curves.append(np.round(d, 6).tolist())
    series.append({"type": "custom", "name": name, "data": data, "encode": {"x": 0, "y": [1, 2]},
                   "itemStyle": {"color": palette[j % len(palette)], "opacity": 0.35}})
option = {"animation": False, "title": {"text": "Violin plot: Distribution of value by cat grouped by kind"},
          "legend": {"top": 30}, "tooltip": {}, "xAxis": {"type": "category", "data": cats},
          "yAxis": {"type": "value", "scale": True}, "series": series}
script = ("var curves=" + json.dumps(curves, separators=(",", ":")) + ";var kinds=" + str(len(kinds)) + ";"
          "option.series.forEach(function(s,j){s.renderItem=function(params,api){"
          "var c=curves[api.value(3)],lo=api.value(1),hi=api.value(2),band=api.size([1,0])[0];"
          "var w=band*0.8/kinds,x=api.coord([api.value(0),lo])[0]-band*0.4+w*(j+0.5),half=w*0.45,left=[],right=[];"
          "for(var t=0;t<c.length;++t){var y=api.coord([api.value(0),lo+(hi-lo)*t/(c.length-1)])[1];"
          "left.push([x-half*c[t],y]);right.unshift([x+half*c[t],y]);}"
          "return {type:'polygon',shape:{points:left.concat(right)},style:api.style()};};});")
write_echarts_page(page, "violins", echarts, [json.dumps(option, separators=(",", ":"))], script)
print(json.dumps({"result": violins}))
)PY";

const std::string kContourPeer = std::string(kPeerPagePy) + R"PY(
import json, sys
import numpy as np
from matplotlib.figure import Figure
from matplotlib.tri import Triangulation
csv, page, n_levels = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(csv) as f:
    names = f.readline().strip().split(",")
x, y, v = np.loadtxt(csv, delimiter=",", skiprows=1, usecols=[names.index(n) for n in ("x", "y", "value")],
                     unpack=True)
finite = np.isfinite(x) & np.isfinite(y) & np.isfinite(v)
x, y, v = x[finite], y[finite], v[finite]
vmin, vmax = float(v.min()), float(v.max())
levels = np.linspace(vmin, vmax, n_levels + 2)[1:-1]
edges = np.concatenate(([vmin - 1.0], levels, [vmax + 1.0]))
fig = Figure(figsize=(14, 9))
ax = fig.subplots()
bands = ax.tricontourf(Triangulation(x, y), v, levels=edges, cmap="viridis")
fig.colorbar(bands, ax=ax)
ax.set_title("Contour plot")
areas = {}
for b, (segs, kinds) in enumerate(zip(bands.allsegs, bands.allkinds)):
    total = 0.0
    for seg, codes in zip(segs, kinds):
        starts = [0] if codes is None else list(np.flatnonzero(codes == 1))
        for a, e in zip(starts, starts[1:] + [len(seg)]):
            r = seg[a:e]
            total += 0.5 * float(np.dot(r[:, 0], np.roll(r[:, 1], -1)) - np.dot(np.roll(r[:, 0], -1), r[:, 1]))
    areas[str(b)] = abs(total)
write_page(fig, page, "contours", "png")
print(json.dumps({"result": areas}))
)PY";

// ---- The violins

const std::string kViolinSpecification = specification_text({
    .name = "bench violins",
    .data = "rows",
    .fields = {{"cat", "STRING", 0, 11}, {"value", "FLOAT", 0, 150}, {"kind", "STRING", 0, 3}},
    .palette = "TABLEAU_20",
    .palette_type = "QUALITATIVE",
    .channels = {{1, false, true}, {2}, {3, true, true}},
    .marks = {R"(<box id="1" name="rows" x="1" y="2" z="UNDEFINED" color="3" time="UNDEFINED" violin="true" )"
              R"(horizontal="false"/>)"},
});

fs::path violin_workspace(const fs::path& cache) {
    return csv_workspace(cache / fmt::format("v{}-page-violins-{}", kDataVersion, kViolinRows), "rows",
                         kViolinSpecification, [](std::ostream& out) {
                             vexo::Random rng(20261219);
                             std::string text = "cat,value,kind\n";
                             for (std::size_t i = 0; i < kViolinRows; ++i) {
                                 const auto category = static_cast<int>(rng.uniform() * kCategories);
                                 const auto color = static_cast<int>(rng.uniform() * kColors);
                                 double bell = 0;
                                 for (int k = 0; k < 4; ++k) bell += rng.uniform();
                                 fmt::format_to(std::back_inserter(text), "k{:02d},{:.4f},c{}\n", category,
                                                10.0 * category + 3.0 * color + 5.0 * bell, color);
                             }
                             out << text;
                         });
}

// Each drawn violin's lowest and highest value and its density at each
// point, "category|colour": [lowest, highest, density...], read from the
// page's violin series, one item per violin ([category, lowest, subgroup,
// highest]), and the curves its drawing function holds ("var curves=",
// one list per item, divided by its largest).
std::optional<SideResult> vexo_violins(const fs::path& page) {
    const auto option = page_option(page, "pages_bench");
    if (!option) return std::nullopt;
    try {
        const Json& series = option->at("series").at(0);
        const Json& legend = option->at("legend").at("data");
        const std::string draw = series.at("renderItem").get<std::string>();
        const std::string marker = "var curves=";
        const std::size_t from = draw.find(marker);
        const std::size_t to = draw.find(";var ", from);
        if (from == std::string::npos || to == std::string::npos) throw std::runtime_error("no curves");
        const Json curves = Json::parse(draw.substr(from + marker.size(), to - from - marker.size()));
        const Json& items = series.at("data");
        if (curves.size() != items.size()) throw std::runtime_error("one curve per violin");
        Json out = Json::object();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Json& value = items[i].at("value");
            const std::string key = value.at(0).get<std::string>() + "|" +
                                    legend.at(value.at(2).get<std::size_t>()).at("name").get<std::string>();
            Json entry = Json::array({value.at(1), value.at(3)});
            for (const Json& point : curves[i]) entry.push_back(point);
            out[key] = std::move(entry);
        }
        return SideResult{out};
    } catch (const std::exception& e) {
        std::cerr << "pages_bench: the violin page does not hold one item and one curve per violin (" << e.what()
                  << ")\n";
        return std::nullopt;
    }
}

// The violins agree when they are the same violins over the same lowest
// and highest values and their densities, each divided by its largest,
// are within 2e-6 point by point (vexo's page keeps six decimals); the
// largest difference met over the runs is said with the result.
ResultCheck same_violins() {
    auto largest = std::make_shared<double>(0.0);
    return {[largest](const Json& a, const Json& b) -> std::string {
                if (a.size() != b.size()) return fmt::format("{} violins against {}", a.size(), b.size());
                for (const auto& [key, want] : b.items()) {
                    if (!a.contains(key)) return "no violin " + key;
                    const Json& got = a.at(key);
                    if (got.size() != want.size() || got.size() != 2 + kViolinPoints)
                        return fmt::format("{}: {} numbers against {}", key, got.size(), want.size());
                    for (std::size_t k = 0; k < 2; ++k) {
                        if (!near(got[k].get<double>(), want[k].get<double>()))
                            return fmt::format("{}: range {} against {}", key, got[k].dump(), want[k].dump());
                    }
                    for (std::size_t k = 2; k < got.size(); ++k) {
                        const double off = std::abs(got[k].get<double>() - want[k].get<double>());
                        if (!(off <= kDensityTolerance))
                            return fmt::format("{}: density at point {} is {} against {}", key, k - 2,
                                               got[k].dump(), want[k].dump());
                        *largest = std::max(*largest, off);
                    }
                }
                return std::string();
            },
            [largest](const Json& r) {
                return fmt::format("{} violins over the same lowest and highest values, their densities at {} "
                                   "points within {:g} (largest difference {:.2g})",
                                   r.size(), kViolinPoints, kDensityTolerance, *largest);
            }};
}

// ---- The contours

fs::path contour_workspace(const fs::path& cache) {
    const fs::path ws = cache / fmt::format("v{}-page-contours-{}", kDataVersion, kContourPoints);
    const auto [vmin, vmax] = terrain_csv(ws, kContourPoints);
    write_csv_documents(ws, "terrain", terrain_specification("contour pages", vmin, vmax, kLevels));
    return ws;
}

double ring_area(const Json& ring) {
    double twice = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Json& a = ring[k];
        const Json& b = ring[(k + 1) % ring.size()];
        twice += a[0].get<double>() * b[1].get<double>() - b[0].get<double>() * a[1].get<double>();
    }
    return twice / 2;
}

// Each band's area, band by band: the signed areas of the rings (or
// pieces) of its series' "var polys=[...]".
std::optional<SideResult> vexo_bands(const fs::path& page) {
    const std::string text = read_text(page);
    const std::string marker = "var polys=";
    Json out = Json::object();
    std::size_t band = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const std::size_t from = at + marker.size();
        const std::size_t to = text.find(";var ", from);
        const Json rings = Json::parse(text.substr(from, to - from), nullptr, false);
        if (!rings.is_array()) {
            std::cerr << "pages_bench: cannot read band " << band << " of " << page << "\n";
            return std::nullopt;
        }
        double area = 0.0;
        for (const Json& ring : rings) area += ring_area(ring);
        out[std::to_string(band++)] = std::abs(area);
    }
    if (out.empty()) return std::nullopt;
    return SideResult{out};
}

// The bands agree when there are as many and each band's area is within
// a thousandth of the whole area of the other side's; the largest
// difference met over the runs, as a share of the whole, is said with the
// result.
ResultCheck same_bands() {
    auto largest = std::make_shared<double>(0.0);
    return {[largest](const Json& a, const Json& b) -> std::string {
                double whole = 0.0;
                for (const auto& [key, area] : b.items()) whole += area.get<double>();
                if (a.size() != b.size()) return fmt::format("{} bands against {}", a.size(), b.size());
                for (const auto& [key, area] : b.items()) {
                    const double off =
                        a.contains(key) ? std::abs(a.at(key).get<double>() - area.get<double>()) / whole : NAN;
                    if (!(off <= 1e-3))
                        return fmt::format("band {}: area {} against {}", key, a.value(key, Json()).dump(),
                                           area.dump());
                    *largest = std::max(*largest, off);
                }
                return std::string();
            },
            [largest](const Json& r) {
                return fmt::format("{} bands, each area within 0.1 % of the whole (largest difference {:.2g} of it)",
                                   r.size(), *largest);
            }};
}

// ---- Both

std::optional<SideResult> printed_result(const Run& run) {
    const auto j = printed_json(run, "pages_bench");
    if (!j) return std::nullopt;
    return SideResult{j->at("result")};
}

struct Figure {
    std::string title;
    std::string peer_name;  // the peer's job and, with " page", its page
    fs::path workspace;
    std::vector<std::string> peer;  // the peer's command, its page path last but for extra arguments
    fs::path peer_page;
    std::function<std::optional<SideResult>(const fs::path&)> vexo_result;
    ResultCheck check;
};

bool bench(const Figure& figure, const fs::path& scratch, const std::string& render, int pairs) {
    const fs::path vexo_out = scratch / "vexo";
    const fs::path vexo_page = vexo_out / "figure.html";
    const std::vector<ProcessSide> jobs = {
        {"vexo-render", {render, figure.workspace.string(), "--out", vexo_out.string()},
         [&](const Run&) { return figure.vexo_result(vexo_page); }},
        {figure.peer_name, figure.peer, printed_result},
    };
    if (!compare_processes(figure.title + ": the job that writes the page", jobs, pairs, "pages_bench",
                           figure.check))
        return false;

    // The pages, each opened in a fresh browser.
    std::vector<double> frames[2];
    const auto opened = [&frames](int side) {
        return [&frames, side](const Run& run) -> std::optional<SideResult> {
            const auto j = printed_json(run, "pages_bench");
            if (!j) return std::nullopt;
            frames[side].push_back(j->at("frame_ms").get<double>());
            return SideResult{Json{{"status", j->at("status")}}, j->at("ok_ms").get<double>()};
        };
    };
    const std::vector<ProcessSide> pages = {
        {"vexo page", {python_program(), VEXO_PAGE_OPEN_SCRIPT, vexo_page.string(), "180"}, opened(0)},
        {figure.peer_name + " page", {python_program(), VEXO_PAGE_OPEN_SCRIPT, figure.peer_page.string(), "180"},
         opened(1)},
    };
    const ResultCheck same_status{[](const Json& a, const Json& b) { return a == b ? "" : a.dump() + " " + b.dump(); },
                                  [](const Json& r) { return "both pages say " + r.at("status").dump(); }};
    if (!compare_processes(figure.title + ": the page opened in a fresh headless Chromium (inner step: to \"ok\")",
                           pages, pairs, "pages_bench", same_status))
        return false;
    // The first round of each side is the warm-up.
    const auto counted = [](std::vector<double> v) {
        if (!v.empty()) v.erase(v.begin());
        return v;
    };
    const std::vector<double> vexo_frames = counted(frames[0]), peer_frames = counted(frames[1]);
    std::cout << fmt::format("to the first frame after \"ok\", ms: vexo page {}, {} page {}; "
                             "peer / vexo pair by pair {}x\n",
                             show(spread(vexo_frames)), figure.peer_name, show(spread(peer_frames)),
                             show(paired_ratios(peer_frames, vexo_frames), 2));
    std::cout << fmt::format("page sizes: vexo {} bytes (figure.html), {} {} bytes\n", fs::file_size(vexo_page),
                             figure.peer_name, fs::file_size(figure.peer_page));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!pin_to_bench_cores("pages_bench")) return 1;
    std::string which = "all";
    int pairs = 5;
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::path cache = self.parent_path() / "data";
    std::string render = render_program();
    const std::vector<ValueOption> options = {
        {"--figure", [&](const char* value) { which = value; }},
        {"--pairs", [&](const char* value) { pairs = std::max(1, std::stoi(value)); }},
        {"--cache", [&](const char* value) { cache = value; }},
        {"--render", [&](const char* value) { render = value; }},
    };
    const std::string usage = "pages_bench [--figure violin|contour|all] [--pairs P] [--cache DIR] [--render PATH]";
    if (!apply_value_options(argc, argv, 1, options, usage)) return 2;
    if (which != "all" && which != "violin" && which != "contour") {
        std::cerr << "usage: " << usage << "\n";
        return 2;
    }
    bool ok = true;
    if (which != "contour") {
        const fs::path scratch = cache / "scratch" / "page-violins";
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const fs::path ws = violin_workspace(cache);
        const fs::path peer_page = scratch / "peer.html";
        const Figure figure{
            fmt::format("violins of {} values in {} x {} cells", kViolinRows, kCategories, kColors),
            "numpy + ECharts",
            ws,
            {python_program(), "-c", kViolinPeer, (ws / "data/rows.csv").string(), peer_page.string(),
             std::to_string(kViolinPoints), echarts_bundle()},
            peer_page,
            vexo_violins,
            same_violins()};
        ok = bench(figure, scratch, render, pairs) && ok;
    }
    if (which != "violin") {
        const fs::path scratch = cache / "scratch" / "page-contours";
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const fs::path ws = contour_workspace(cache);
        const fs::path peer_page = scratch / "peer.html";
        const Figure figure{
            fmt::format("filled contours of {} points, {} levels", kContourPoints, kLevels),
            "numpy + matplotlib",
            ws,
            {python_program(), "-c", kContourPeer, (ws / "data/terrain.csv").string(), peer_page.string(),
             std::to_string(kLevels)},
            peer_page,
            vexo_bands,
            same_bands()};
        ok = bench(figure, scratch, render, pairs) && ok;
    }
    return ok ? 0 : 1;
}
