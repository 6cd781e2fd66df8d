// pages_bench: the violin and filled-contour figures as a user waits for
// them, vexo against matplotlib: the whole job that writes the page, then
// the page opened in a fresh headless Chromium.
//
//   pages_bench [--figure violin|contour|all] [--pairs P] [--cache DIR] [--render PATH]
//
// The figures (data made once under DIR):
//   violin   1,000,000 rows of a text category (12), a text colour (4) and
//            a value spread as a bell per cell: 48 violins of the value by
//            category, coloured by kind;
//   contour  100,000 points x, y uniform in [-3, 3), the value two hills
//            and a valley; filled contours of 10 levels, no smoothing.
// The peer is matplotlib as its documentation writes these figures
// (pandas' read_csv with category columns, one stable sort on the
// category and colour key and slices for the violins; Axes.violinplot
// with Silverman's bandwidth at 64 points, Axes.tricontourf at the same
// band edges as vexo, vmin - 1, the levels, vmax + 1), saved as SVG into an
// HTML page: the peer page is that SVG in a page of its own.
//
// Each figure is two comparisons, each side a process of its own timed
// whole (wall, CPU = user + system, peak resident memory), both on the
// same cores, one warm-up round then P rounds (default 5) in alternating
// order, medians with min and max and the ratios round by round:
//   the job    vexo-render WS --out DIR against the matplotlib script
//              writing its page; result: each violin's lowest and highest
//              value, or each band's area (the rings' signed areas);
//   the page   page_open.py (beside this source) opening each side's page
//              in a fresh headless Chromium: its inner step is the time
//              from the start of navigation to "ok" (vexo's status line;
//              the load event for the SVG page), and the time to the
//              first frame painted after it is printed beside it, with
//              the pages' sizes.
// Not a test: it fails only when a side fails or the sides disagree.
#include <algorithm>
#include <cmath>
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

// The page of a peer, defined before each peer's script: write_svg_page
// writes a matplotlib figure as SVG into an HTML page of that title,
// beside the page and renamed into place.
constexpr std::string_view kSvgPagePy = R"PY(
import io, os
def write_svg_page(fig, page, title):
    text = io.StringIO()
    fig.savefig(text, format="svg")
    with open(page + ".part", "w") as f:
        f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n")
        f.write(text.getvalue()[text.getvalue().find("<svg"):])
        f.write("\n</body></html>\n")
    os.replace(page + ".part", page)
)PY";

const std::string kViolinPeer = std::string(kSvgPagePy) + R"PY(
import io, json, os, sys
import numpy as np
import pandas as pd
import matplotlib
matplotlib.use("svg")
import matplotlib.pyplot as plt
csv, page = sys.argv[1], sys.argv[2]
df = pd.read_csv(csv, dtype={"cat": "category", "kind": "category", "value": "float64"})
cats = [str(c) for c in df["cat"].cat.categories]
kinds = [str(c) for c in df["kind"].cat.categories]
c = df["cat"].cat.codes.to_numpy().astype(np.int64)
k = df["kind"].cat.codes.to_numpy().astype(np.int64)
v = df["value"].to_numpy()
ok = (c >= 0) & (k >= 0) & ~np.isnan(v)
key = (c * len(kinds) + k)[ok]
v = v[ok][np.argsort(key, kind="stable")]
bounds = np.concatenate(([0], np.cumsum(np.bincount(key, minlength=len(cats) * len(kinds)))))
fig, ax = plt.subplots(figsize=(14, 9))
width = 0.8 / len(kinds)
colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
violins = {}
for j, name in enumerate(kinds):
    data = [v[bounds[i * len(kinds) + j]:bounds[i * len(kinds) + j + 1]] for i in range(len(cats))]
    positions = np.arange(len(cats)) - 0.4 + width * (j + 0.5)
    parts = ax.violinplot(data, positions=positions, widths=width * 0.9, points=64, bw_method="silverman",
                          showextrema=False)
    for body in parts["bodies"]:
        body.set_facecolor(colours[j % len(colours)])
        body.set_alpha(0.35)
    for i, d in enumerate(data):
        violins[cats[i] + "|" + name] = [float(d.min()), float(d.max())]
ax.set_xticks(range(len(cats)), cats)
ax.set_title("Violin plot: Distribution of value by cat grouped by kind")
write_svg_page(fig, page, "violins")
print(json.dumps({"result": violins}))
)PY";

const std::string kContourPeer = std::string(kSvgPagePy) + R"PY(
import io, json, os, sys
import numpy as np
import pandas as pd
import matplotlib
matplotlib.use("svg")
import matplotlib.pyplot as plt
from matplotlib.tri import Triangulation
csv, page, n_levels = sys.argv[1], sys.argv[2], int(sys.argv[3])
df = pd.read_csv(csv, dtype={"x": np.float64, "y": np.float64, "value": np.float64})
x, y, v = df["x"].to_numpy(), df["y"].to_numpy(), df["value"].to_numpy()
vmin, vmax = float(v.min()), float(v.max())
levels = np.linspace(vmin, vmax, n_levels + 2)[1:-1]
edges = np.concatenate(([vmin - 1.0], levels, [vmax + 1.0]))
fig, ax = plt.subplots(figsize=(14, 9))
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
write_svg_page(fig, page, "contours")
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

// Each drawn violin's lowest and highest value, "category|colour", read
// from the page's violin series: one item per violin, [category, lowest,
// subgroup, highest].
std::optional<SideResult> vexo_violins(const fs::path& page) {
    const auto option = page_option(page, "pages_bench");
    if (!option) return std::nullopt;
    try {
        const Json& series = option->at("series").at(0);
        const Json& legend = option->at("legend").at("data");
        Json out = Json::object();
        for (const Json& item : series.at("data")) {
            const Json& value = item.at("value");
            const std::string key = value.at(0).get<std::string>() + "|" +
                                    legend.at(value.at(2).get<std::size_t>()).at("name").get<std::string>();
            out[key] = Json::array({value.at(1), value.at(3)});
        }
        return SideResult{out};
    } catch (const std::exception& e) {
        std::cerr << "pages_bench: the violin page does not hold one item per violin (" << e.what() << ")\n";
        return std::nullopt;
    }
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

// ---- Both

std::optional<SideResult> printed_result(const Run& run) {
    const auto j = printed_json(run, "pages_bench");
    if (!j) return std::nullopt;
    return SideResult{j->at("result")};
}

struct Figure {
    std::string title;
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
        {"matplotlib", figure.peer, printed_result},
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
        {"matplotlib page", {python_program(), VEXO_PAGE_OPEN_SCRIPT, figure.peer_page.string(), "180"},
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
    std::cout << fmt::format("to the first frame after \"ok\", ms: vexo page {}, matplotlib page {}; "
                             "matplotlib / vexo pair by pair {}x\n",
                             show(spread(vexo_frames)), show(spread(peer_frames)),
                             show(paired_ratios(peer_frames, vexo_frames), 2));
    std::cout << fmt::format("page sizes: vexo {} bytes (figure.html), matplotlib {} bytes\n",
                             fs::file_size(vexo_page), fs::file_size(figure.peer_page));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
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
        const fs::path peer_page = scratch / "matplotlib.html";
        const Figure figure{
            fmt::format("violins of {} values in {} x {} cells", kViolinRows, kCategories, kColors),
            ws,
            {python_program(), "-c", kViolinPeer, (ws / "data/rows.csv").string(), peer_page.string()},
            peer_page,
            vexo_violins,
            {[](const Json& a, const Json& b) { return differing_entry(a, b); },
             [](const Json& r) { return fmt::format("{} violins, each over the same lowest and highest value", r.size()); }}};
        ok = bench(figure, scratch, render, pairs) && ok;
    }
    if (which != "violin") {
        const fs::path scratch = cache / "scratch" / "page-contours";
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        const fs::path ws = contour_workspace(cache);
        const fs::path peer_page = scratch / "matplotlib.html";
        const Figure figure{
            fmt::format("filled contours of {} points, {} levels", kContourPoints, kLevels),
            ws,
            {python_program(), "-c", kContourPeer, (ws / "data/terrain.csv").string(), peer_page.string(),
             std::to_string(kLevels)},
            peer_page,
            vexo_bands,
            {[](const Json& a, const Json& b) {
                 double whole = 0.0;
                 for (const auto& [key, area] : b.items()) whole += area.get<double>();
                 if (a.size() != b.size()) return fmt::format("{} bands against {}", a.size(), b.size());
                 for (const auto& [key, area] : b.items()) {
                     if (!a.contains(key) || std::abs(a.at(key).get<double>() - area.get<double>()) > 1e-3 * whole)
                         return fmt::format("band {}: area {} against {}", key, a.value(key, Json()).dump(), area.dump());
                 }
                 return std::string();
             },
             [](const Json& r) { return fmt::format("{} bands, each area within 0.1 % of the whole", r.size()); }}};
        ok = bench(figure, scratch, render, pairs) && ok;
    }
    return ok ? 0 : 1;
}
