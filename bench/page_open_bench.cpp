// page_open_bench: how long a person waits for the pages vexo-render
// writes, against the page a peer writes for the same figure, each page
// opened in a fresh headless Chromium and timed in real time to its status
// "ok" and to the last frame it draws.
//
//   page_open_bench [--pairs P] [--cache DIR] [--only NAME] [--page FILE]
//
// --only runs one figure (network, communities, scatter, category, parallel or heatmap); --page
// opens one page P times and prints its times alone.
// The figures (workspaces made once under DIR, rendered once, untimed):
//   network   1,500 nodes and 2,249 links (a random tree and as many
//             random links again as half the nodes): vexo's graph.html,
//             laid out before it is written, against the page of
//             python3-igraph's Fruchterman-Reingold layout of vexo's
//             graph.json (500 iterations, as vexo's), drawn as an ECharts
//             graph of fixed places; the two whole processes (vexo-render
//             and the igraph script writing its option) are timed too;
//   communities 100,000 nodes in 40 communities (network_workspace.hpp):
//             vexo's graph.html, drawn in its large form, against
//             python3-igraph's Fruchterman-Reingold layout of its
//             graph.json drawn as an ECharts graph of small dots and thin
//             links without labels or arrows;
//   scatter   1,000,000 points coloured by a continuous value: vexo's page
//             against the same points in 32 large series, one per equal
//             colour step;
//   category  1,000,000 points coloured by 100,000 text categories:
//             vexo's page against the option the pandas peer of
//             category_scatter_bench writes (its series per colour);
//   parallel  parallel coordinates of 1,000,000 lines in three colours
//             (bench_support's parallel_workspace): vexo's page, its lines
//             drawn as one image, against the same option drawn as
//             ECharts draws it, one shape a line;
//   heatmap   a 200 x 200 grid of means of 200,000 points: vexo's page
//             against ECharts' own heatmap series over two category axes
//             with the same cells and colour bar.
// The peer pages are written through the same page writer as vexo's
// figure pages (the same status line, "ok" on the chart's "finished").
//
// The driver of each page (kDriverScript: kBrowserPipeDriver of the shared
// header, then kDriverSteps; one process timed whole) starts
// headless Chromium with the DevTools protocol on a pipe, adds a script
// that notes the time of every canvas drawing call, of the frame that
// follows it (the drawing recorded by a canvas is drawn as the frame is
// made, which can take seconds for a million points; the next frame
// begins once it is on the page) and the time the status turns "ok",
// opens the page, and polls it every 50 ms until it is "ok" and has drawn
// nothing for a second (or the limit): it prints the times from the
// navigation's start to "ok" and to the frame after the last drawing call,
// and the number of items the chart holds (points, nodes and links, or cells), which
// both sides of a figure must agree on.
//
// The bench binds itself to the bench cores (see pin_to_bench_cores).
// After one warm-up round, P rounds (default 5) open each figure's two
// pages in alternating order; the report gives medians with min and max,
// the ratios vexo / peer round by round, and each page's size. Not a test:
// it fails only when a page does not finish or the sides disagree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "network_workspace.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

constexpr int kDataVersion = 1;  // bump when the generated data changes

// ---- the driver

constexpr std::string_view kDriverSteps = R"PY(
NOTE = r"""
(function () {
  var times = window.__pageTimes = {ok: -1, last: -1, frame: -1};
  var drew = false;
  var P = CanvasRenderingContext2D.prototype;
  ['fill', 'stroke', 'fillRect', 'strokeRect', 'drawImage', 'putImageData', 'fillText', 'strokeText']
    .forEach(function (name) {
      var inner = P[name];
      P[name] = function () { times.last = performance.now(); drew = true; return inner.apply(this, arguments); };
    });
  // A canvas records its drawing and draws it when the frame is made: the
  // frame after a drawing call begins once the drawing is on the page.
  var tick = function () {
    if (drew) { times.frame = performance.now(); drew = false; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  var watch = function () {
    var status = document.getElementById('vexo-status');
    if (!status) return;
    var look = function () { if (times.ok < 0 && status.textContent === 'ok') times.ok = performance.now(); };
    new MutationObserver(look).observe(status, {childList: true, characterData: true, subtree: true});
    look();
  };
  document.addEventListener('DOMContentLoaded', watch);
})();
"""
target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
call("Page.enable", {}, session)
call("Page.addScriptToEvaluateOnNewDocument", {"source": NOTE}, session)
call("Page.navigate", {"url": "file://" + page}, session)
ASK = ("(function () { var t = window.__pageTimes; if (!t) return null;"
       " var s = document.getElementById('vexo-status');"
       " if (s && /^error/.test(s.textContent)) return {error: s.textContent};"
       " var c = null, all = document.getElementsByTagName('div');"
       " for (var i = 0; i < all.length && !c; ++i) c = echarts.getInstanceByDom(all[i]);"
       " var n = 0; if (c && t.ok >= 0) c.getModel().getSeries().forEach(function (x) {"
       " n += x.getData().count() + (x.subType === 'graph' ? x.getEdgeData().count() : 0); });"
       " return {ok: t.ok, last: t.last, frame: t.frame, now: performance.now(), items: n}; })()")
seen = None
while time.monotonic() - start < limit:
    seen = call("Runtime.evaluate", {"expression": ASK, "returnByValue": True}, session)["result"].get("value")
    if seen and "error" in seen:
        raise SystemExit("the page failed: " + seen["error"])
    if seen and seen["ok"] >= 0 and seen["frame"] >= seen["last"] and seen["now"] - seen["last"] > 1000:
        break
    time.sleep(0.05)
browser.kill()
browser.wait()
if not seen or seen["ok"] < 0:
    raise SystemExit("the page did not say ok within %s s" % limit)
print(json.dumps({"ok_ms": seen["ok"], "last_ms": seen["frame"], "items": seen["items"]}))
)PY";
const std::string kDriverScript = std::string(kBrowserPipeDriver) + std::string(kDriverSteps);

struct Opened {
    double ok_ms = NAN;
    double last_ms = NAN;
    std::int64_t items = -1;
};

std::optional<Opened> open_page(const fs::path& page) {
    const auto run = run_child({python_program(), "-c", kDriverScript, page.string(), "180"}, "page_open_bench");
    if (!run) return std::nullopt;
    const auto j = printed_json(*run, "page_open_bench");
    if (!j) return std::nullopt;
    return Opened{j->at("ok_ms").get<double>(), j->at("last_ms").get<double>(), j->at("items").get<std::int64_t>()};
}

// ---- the figures

// A figure: its two pages and, for the network, the two processes that
// wrote them.
struct Figure {
    std::string name;
    fs::path vexo_page;
    fs::path peer_page;
    std::string peer_name;
    std::vector<std::string> vexo_process;  // timed when given
    std::vector<std::string> peer_process;
};

const char* kIgraphScript = R"PY(
import json, sys
import igraph
payload, out = sys.argv[1], sys.argv[2]
with open(payload) as f:
    graph = json.load(f)["graph_object"]
nodes, links = graph["nodes"], graph["links"]
index = {str(n["id"]): i for i, n in enumerate(nodes)}
edges = [(index[str(l["source"])], index[str(l["target"])]) for l in links
         if str(l["source"]) in index and str(l["target"]) in index and l["source"] != l["target"]]
g = igraph.Graph(n=len(nodes), edges=edges)
layout = g.layout_fruchterman_reingold(niter=500)
data = [{"name": n.get("name", str(n["id"])), "x": p[0], "y": p[1],
         "itemStyle": {"color": n.get("color", "#5470c6")}} for n, p in zip(nodes, layout.coords)]
option = {"animation": False, "backgroundColor": "#100c2a",
          "series": [{"type": "graph", "layout": "none", "roam": True, "symbolSize": 6,
                      "label": {"show": True, "position": "right", "color": "#eeeeee"},
                      "labelLayout": {"hideOverlap": True}, "edgeSymbol": ["none", "arrow"],
                      "lineStyle": {"width": 1.5, "opacity": 0.8, "curveness": 0.1},
                      "data": data, "links": [{"source": a, "target": b} for a, b in edges]}]}
with open(out, "w") as f:
    json.dump(option, f, separators=(",", ":"))
)PY";

// The peer of a large network: the same layout, drawn as an ECharts graph
// of fixed places as an expert draws a large one: small dots, thin links,
// no labels or arrows.
const char* kIgraphLargeScript = R"PY(
import json, sys
import igraph
payload, out = sys.argv[1], sys.argv[2]
with open(payload) as f:
    graph = json.load(f)["graph_object"]
nodes, links = graph["nodes"], graph["links"]
index = {str(n["id"]): i for i, n in enumerate(nodes)}
edges = [(index[str(l["source"])], index[str(l["target"])]) for l in links
         if str(l["source"]) in index and str(l["target"]) in index and l["source"] != l["target"]]
g = igraph.Graph(n=len(nodes), edges=edges)
layout = g.layout_fruchterman_reingold(niter=500)
data = [{"name": n.get("name", str(n["id"])), "x": p[0], "y": p[1]} for n, p in zip(nodes, layout.coords)]
option = {"animation": False, "backgroundColor": "#100c2a",
          "series": [{"type": "graph", "layout": "none", "roam": True, "symbolSize": 2,
                      "label": {"show": False}, "lineStyle": {"width": 0.6, "opacity": 0.4},
                      "data": data, "links": [{"source": a, "target": b} for a, b in edges]}]}
with open(out, "w") as f:
    json.dump(option, f, separators=(",", ":"))
)PY";

fs::path network_workspace(const fs::path& cache, std::size_t n) {
    const fs::path ws = cache / fmt::format("v{}-network-{}", kDataVersion, n);
    if (!fs::exists(ws / "complete")) {
        fs::remove_all(ws);
        fs::create_directories(ws / "data");
        vexo::Random rng(20261219);
        std::string links = "source_node_id,target_node_id\n";
        for (std::size_t i = 1; i < n; ++i) fmt::format_to(std::back_inserter(links), "{},{}\n", rng.below(i), i);
        for (std::size_t k = 0; k < n / 2; ++k) {
            const std::size_t a = rng.below(n), b = rng.below(n);
            if (a != b) fmt::format_to(std::back_inserter(links), "{},{}\n", a, b);
        }
        std::string nodes = "node_id,properties\n";
        for (std::size_t i = 0; i < n; ++i) {
            fmt::format_to(std::back_inserter(nodes), "{},\"{{\"\"name\"\": \"\"node {}\"\"}}\"\n", i, i);
        }
        std::ofstream(ws / "data/links.csv") << links;
        std::ofstream(ws / "data/nodes.csv") << nodes;
        std::ofstream(ws / "complete") << "written\n";
    }
    write_network_documents(ws, "bench network");
    return ws;
}

fs::path scatter_workspace(const fs::path& cache, std::size_t n) {
    const std::string spec = specification_text({
        .name = "bench page scatter",
        .data = "points",
        .fields = {{"x", "FLOAT", 0, 100}, {"y", "FLOAT", 0, 100}, {"value"}},
        .channels = {{1}, {2}, {3, true}},
        .marks = {kColouredPointMark},
    });
    return csv_workspace(cache / fmt::format("v{}-page-scatter-{}", kDataVersion, n), "points", spec,
                         [&](std::ostream& out) { write_valued_points(out, n); });
}

fs::path category_workspace(const fs::path& cache, std::size_t n, std::size_t categories) {
    const std::string spec = category_scatter_specification("bench page categories");
    return csv_workspace(cache / fmt::format("v{}-page-categories-{}-{}", kDataVersion, n, categories), "points",
                         spec, [&](std::ostream& out) {
                             vexo::Random rng(20241218);
                             std::string text = "x,y,cat\n";
                             for (std::size_t i = 0; i < n; ++i) {
                                 const double x = rng.uniform() * 100, y = rng.uniform() * 100;
                                 fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},k{}\n", x, y,
                                                i % categories);
                             }
                             out << text;
                         });
}

fs::path heatmap_workspace(const fs::path& cache, std::size_t n, int resolution) {
    const std::string spec = specification_text({
        .name = "bench page heatmap",
        .data = "field",
        .fields = {{"x", "FLOAT", 0, 10}, {"y", "FLOAT", 0, 6}, {"temperature"}},
        .channels = {{1}, {2}, {3, true}},
        .marks = {fmt::format(R"(<unigrid id="1" name="field" x="1" y="2" z="UNDEFINED" color="3" )"
                              R"(time="UNDEFINED" resolution="{}" interpolation="UNDEFINED" radius="2" )"
                              R"(influence="1.5"/>)",
                              resolution)},
    });
    return csv_workspace(cache / fmt::format("v{}-page-heatmap-{}", kDataVersion, n), "field", spec,
                         [&](std::ostream& out) {
                             vexo::Random rng(20261217);
                             std::string text = "x,y,temperature\n";
                             for (std::size_t i = 0; i < n; ++i) {
                                 const double x = rng.uniform() * 10, y = rng.uniform() * 6;
                                 const double t = 20 + 5 * std::sin(x) * std::cos(y) + rng.uniform();
                                 fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},{:.3f}\n", x, y, t);
                             }
                             out << text;
                         });
}

// The 32-step peer of a continuous-colour scatter.
std::optional<Json> stepped_option(const Json& option) {
    return stepped_scatter_option(option, 32, "page_open_bench", "scatter");
}

// The heat-map peer: ECharts' own heatmap series over two category axes
// (one category per cell column and row, in order), the same cells and
// the same colour bar.
std::optional<Json> heatmap_peer_option(Json option) {
    try {
        Json& series = option.at("series").at(0);
        std::vector<double> xs, ys;
        for (const Json& cell : series.at("data")) {
            xs.push_back(cell.at(0).get<double>());
            ys.push_back(cell.at(1).get<double>());
        }
        const auto categories = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
            return v;
        };
        const std::vector<double> cx = categories(xs), cy = categories(ys);
        const auto index = [](const std::vector<double>& c, double v) {
            return static_cast<std::int64_t>(std::lower_bound(c.begin(), c.end(), v) - c.begin());
        };
        Json data = Json::array();
        for (const Json& cell : series.at("data")) {
            data.push_back({index(cx, cell.at(0).get<double>()), index(cy, cell.at(1).get<double>()), cell.at(2)});
        }
        const auto axis = [](const std::vector<double>& c) {
            Json labels = Json::array();
            for (const double v : c) labels.push_back(fmt::format("{:.3g}", v));
            return Json{{"type", "category"}, {"data", labels}, {"splitArea", {{"show", false}}}};
        };
        option["xAxis"] = axis(cx);
        option["yAxis"] = axis(cy);
        option.erase("dataZoom");
        option["series"] = Json::array({Json{{"type", "heatmap"},
                                             {"name", series.value("name", Json("cells"))},
                                             {"data", std::move(data)},
                                             {"progressive", 0},
                                             {"animation", false}}});
        return option;
    } catch (const std::exception& e) {
        std::cerr << "page_open_bench: the heat-map option does not read as a grid of cells: " << e.what() << "\n";
        return std::nullopt;
    }
}

// The option the pandas peer of category_scatter_bench writes: past 256
// categories one large series per colour of the palette's 20, the rows of
// its categories in turn.
std::optional<Json> category_peer_option(const Json& option) {
    try {
        constexpr std::size_t kColours = 20;
        std::map<std::string, std::size_t> colour_of;
        std::vector<Json> data(kColours, Json::array());
        std::vector<std::string> colours;
        for (const Json& series : option.at("series")) {
            const std::string colour = series.at("itemStyle").at("color");
            auto [found, fresh] = colour_of.try_emplace(colour, colours.size() % kColours);
            if (fresh) colours.push_back(colour);
            for (const Json& point : series.at("data")) data[found->second].push_back(point);
        }
        Json out = option;
        out["series"] = Json::array();
        for (std::size_t k = 0; k < kColours && k < colours.size(); ++k) {
            out["series"].push_back({{"type", "scatter"},
                                     {"name", colours[k]},
                                     {"data", std::move(data[k])},
                                     {"itemStyle", {{"color", colours[k]}}},
                                     {"large", true},
                                     {"symbolSize", 3}});
        }
        return out;
    } catch (const std::exception& e) {
        std::cerr << "page_open_bench: the category option does not read as scatter series: " << e.what() << "\n";
        return std::nullopt;
    }
}

std::string megabytes(const fs::path& page) {
    return fmt::format("{:.2f} MB", static_cast<double>(fs::file_size(page)) / 1e6);
}

bool render(const fs::path& ws, const fs::path& out) {
    fs::remove_all(out);
    return run_child({render_program(), ws.string(), "--out", out.string()}, "page_open_bench").has_value();
}

std::optional<Figure> network_figure(const fs::path& cache, const fs::path& scratch) {
    const fs::path ws = network_workspace(cache, 1500);
    const fs::path out = scratch / "network-vexo";
    if (!render(ws, out)) return std::nullopt;
    const fs::path peer_option = scratch / "network-igraph.json";
    const std::vector<std::string> peer = {python_program(), "-c", kIgraphScript, (out / "graph.json").string(),
                                           peer_option.string()};
    if (!run_child(peer, "page_open_bench")) return std::nullopt;
    std::ifstream in(peer_option);
    const Json option = Json::parse(in);
    const fs::path peer_page = vexo::builder::write_echarts_page(scratch / "network-peer", option, "igraph");
    return Figure{"network, 1,500 nodes",
                  out / "graph.html",
                  peer_page,
                  "python-igraph layout",
                  {render_program(), ws.string(), "--out", (scratch / "network-vexo-timed").string()},
                  peer};
}

// The network of 100,000 nodes in 40 communities (network_workspace.hpp):
// vexo's graph.html in its large form against python3-igraph's
// Fruchterman-Reingold layout drawn as an expert draws a large graph.
std::optional<Figure> communities_figure(const fs::path& cache, const fs::path& scratch) {
    const fs::path ws = community_network_workspace(cache, 100'000, 40);
    const fs::path out = scratch / "communities-vexo";
    if (!render(ws, out)) return std::nullopt;
    const fs::path peer_option = scratch / "communities-igraph.json";
    if (!run_child({python_program(), "-c", kIgraphLargeScript, (out / "graph.json").string(), peer_option.string()},
                   "page_open_bench")) {
        return std::nullopt;
    }
    std::ifstream in(peer_option);
    const Json option = Json::parse(in);
    const fs::path peer_page = vexo::builder::write_echarts_page(scratch / "communities-peer", option, "igraph");
    return Figure{"network, 100,000 nodes in 40 communities", out / "graph.html", peer_page, "python-igraph layout",
                  {}, {}};
}

template <class Make>
std::optional<Figure> echarts_figure(const std::string& name, const fs::path& ws, const fs::path& scratch,
                                     const std::string& key, const std::string& peer_name, Make make_peer) {
    const fs::path out = scratch / (key + "-vexo");
    if (!render(ws, out)) return std::nullopt;
    const auto option = page_option(out / "figure.html", "page_open_bench");
    if (!option) return std::nullopt;
    const auto peer = make_peer(*option);
    if (!peer) return std::nullopt;
    const fs::path peer_page = vexo::builder::write_echarts_page(scratch / (key + "-peer"), *peer, peer_name);
    return Figure{name, out / "figure.html", peer_page, peer_name, {}, {}};
}

// Parallel coordinates of a million lines: vexo's page, which draws the
// lines as one image, against the same option drawn as ECharts draws it,
// one shape a line (the page with its lines' form switched back).
std::optional<Figure> parallel_figure(const fs::path& cache, const fs::path& scratch) {
    auto figure = echarts_figure("parallel coordinates, 1,000,000 lines", parallel_workspace(cache, 1'000'000), scratch,
                                 "parallel", "ECharts' own lines", [](const Json& option) { return std::optional(option); });
    if (!figure) return std::nullopt;
    std::string text = read_text(figure->peer_page);
    const std::string on = "var linesAsOneImage = true;";
    const std::size_t at = text.find(on);
    if (at == std::string::npos) {
        std::cerr << "page_open_bench: the figure page has no switch of its lines' form\n";
        return std::nullopt;
    }
    text.replace(at, on.size(), "var linesAsOneImage = false;");
    std::ofstream(figure->peer_page, std::ios::binary | std::ios::trunc) << text;
    return figure;
}

bool bench_figure(const Figure& f, int pairs) {
    std::vector<double> vexo_ok, vexo_last, peer_ok, peer_last, vexo_wall, peer_wall;
    std::int64_t items = -1;
    for (int round = 0; round <= pairs; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool vexo_side = (round % 2 == 0) == (k == 0);
            const auto opened = open_page(vexo_side ? f.vexo_page : f.peer_page);
            if (!opened) return false;
            if (items < 0) items = opened->items;
            if (opened->items != items) {
                std::cerr << fmt::format("page_open_bench: {}: the pages hold {} and {} items\n", f.name, items,
                                         opened->items);
                return false;
            }
            if (round > 0) {
                (vexo_side ? vexo_ok : peer_ok).push_back(opened->ok_ms);
                (vexo_side ? vexo_last : peer_last).push_back(opened->last_ms);
            }
            if (!f.vexo_process.empty()) {
                const auto run = run_child(vexo_side ? f.vexo_process : f.peer_process, "page_open_bench");
                if (!run) return false;
                if (round > 0) (vexo_side ? vexo_wall : peer_wall).push_back(run->wall_ms);
            }
        }
    }
    std::cout << fmt::format("\n{} ({} items drawn by both pages), {} pairs after a warm-up on {} cores, load {}\n",
                             f.name, items, pairs, core_count(), load_average());
    std::cout << fmt::format("{:<24} {:>12} {:>26} {:>26}\n", "page", "size", "ok ms", "last frame ms");
    std::cout << fmt::format("{:<24} {:>12} {:>26} {:>26}\n", "vexo", megabytes(f.vexo_page),
                             show(spread(vexo_ok)), show(spread(vexo_last)));
    std::cout << fmt::format("{:<24} {:>12} {:>26} {:>26}\n", f.peer_name, megabytes(f.peer_page),
                             show(spread(peer_ok)), show(spread(peer_last)));
    std::cout << fmt::format("vexo / peer, round by round: ok {}x, last frame {}x; vexo's ok / its last frame {}x\n",
                             show(paired_ratios(vexo_ok, peer_ok), 2), show(paired_ratios(vexo_last, peer_last), 2),
                             show(paired_ratios(vexo_ok, vexo_last), 2));
    if (!vexo_wall.empty()) {
        std::cout << fmt::format("the processes writing the pages: vexo-render {} ms, {} {} ms, peer / vexo {}x\n",
                                 show(spread(vexo_wall)), f.peer_name, show(spread(peer_wall)),
                                 show(paired_ratios(peer_wall, vexo_wall), 2));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 5;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    std::string only;
    std::string page;
    const std::vector<ValueOption> options = {
        {"--page", [&](const char* v) { page = v; }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
        {"--only", [&](const char* v) { only = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "page_open_bench [--pairs P] [--cache DIR] [--only NAME] [--page FILE]")) {
        return 2;
    }
    if (!pin_to_bench_cores("page_open_bench")) return 1;
    if (!page.empty()) {
        // One page opened P times: its times to "ok" and to its last frame.
        std::vector<double> ok, last;
        for (int round = 0; round < pairs; ++round) {
            const auto opened = open_page(fs::absolute(page));
            if (!opened) return 1;
            ok.push_back(opened->ok_ms);
            last.push_back(opened->last_ms);
        }
        std::cout << fmt::format("{}: ok {} ms, last frame {} ms\n", page, show(spread(ok)), show(spread(last)));
        return 0;
    }
    const fs::path scratch = cache / "scratch" / "pages";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::vector<Figure> figures;
    const auto wanted = [&](const char* name) { return only.empty() || only == name; };
    const auto add = [&](std::optional<Figure> f) {
        if (!f) return false;
        figures.push_back(std::move(*f));
        return true;
    };
    if (wanted("network") && !add(network_figure(cache, scratch))) return 1;
    if (wanted("communities") && !add(communities_figure(cache, scratch))) return 1;
    if (wanted("scatter") &&
        !add(echarts_figure("scatter, 1,000,000 points, continuous colour", scatter_workspace(cache, 1'000'000),
                            scratch, "scatter", "32 large series", stepped_option))) {
        return 1;
    }
    if (wanted("category") &&
        !add(echarts_figure("scatter, 1,000,000 points, 100,000 categories",
                            category_workspace(cache, 1'000'000, 100'000), scratch, "category",
                            "pandas series per colour", category_peer_option))) {
        return 1;
    }
    if (wanted("parallel") && !add(parallel_figure(cache, scratch))) return 1;
    if (wanted("heatmap") &&
        !add(echarts_figure("heat map, 200 x 200 cells", heatmap_workspace(cache, 200'000, 200), scratch, "heatmap",
                            "ECharts heatmap series", heatmap_peer_option))) {
        return 1;
    }
    for (const Figure& f : figures) {
        if (!bench_figure(f, pairs)) return 1;
    }
    return 0;
}
