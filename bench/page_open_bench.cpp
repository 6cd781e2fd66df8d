// page_open_bench: how long a person waits for the pages vexo-render
// writes, against the page a peer writes for the same figure, each page
// opened in a fresh headless Chromium and timed in real time to its status
// "ok" and to the last frame it draws.
//
//   page_open_bench [--pairs P] [--cache DIR] [--only NAME] [--page FILE]
//
// --only runs one figure (network, communities, scatter, category,
// category8, parallel, heatmap, scatter3d, sankey, treemap or line); --page
// opens one page P times and prints its times alone (to "ok", to its last
// frame and from its last drawing call to "ok").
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
//             category_scatter_bench writes (its series per colour, 3-pixel
//             points, ECharts' fastest: one square each);
//   category8 the same of 1,000,000 points in 8 categories;
//   parallel  parallel coordinates of 1,000,000 lines in three colours
//             (bench_support's parallel_workspace): vexo's page, its lines
//             drawn as one image, against the same option drawn as
//             ECharts draws it, one shape a line;
//   heatmap   a 200 x 200 grid of means of 200,000 points: vexo's page
//             against ECharts' own heatmap series over two category axes
//             with the same cells and colour bar;
//   scatter3d a 3D scatter of 1,000,000 points sized by a column: vexo's
//             page (and the vexo-render process writing it) against VTK's
//             whole offscreen job of the same points at the same sizes
//             (kVtkScatterScript), both sides' points and sizes compared;
//   sankey    2,000 flows over 1,645 pairs of 880 nodes: vexo's page
//             against a plain ECharts page of its option with the links
//             of each pair merged;
//   treemap   the treemap of treemap_bench (100,000 leaves in four
//             levels): vexo's page, its nodes as flat columns, against a
//             plain ECharts page of its option with the nodes nested;
//   line      a line over 1,000,000 distinct timestamps (line_workspace.hpp):
//             vexo's page, its path through the first, lowest, highest and
//             last point of each column of pixels, against the same option
//             drawn as ECharts draws it, through every point.
// The peer pages of the scatters and the Sankey diagram are plain ECharts
// pages (plain_page: the chart made and the option set, "ok" in the frame
// after the chart's "finished"); the others are written through the same
// page writer as vexo's figure pages (the same status line, "ok" on the
// chart's "finished"). The report gives each vexo page's "ok" after its
// last drawing call (2D or WebGL).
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
#include <set>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "line_workspace.hpp"
#include "network_workspace.hpp"
#include "treemap_workspace.hpp"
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
  var note = function (P, names) {
    if (!P) return;
    names.forEach(function (name) {
      var inner = P[name];
      if (typeof inner !== 'function') return;
      P[name] = function () { times.last = performance.now(); drew = true; return inner.apply(this, arguments); };
    });
  };
  note(CanvasRenderingContext2D.prototype,
       ['fill', 'stroke', 'fillRect', 'strokeRect', 'drawImage', 'putImageData', 'fillText', 'strokeText']);
  // (The drawing calls of a WebGL canvas: a 3D chart, a map.)
  var gl = ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced'];
  note(window.WebGLRenderingContext && WebGLRenderingContext.prototype, gl);
  note(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype, gl);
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
       " for (var i = 0; i < all.length && !c && typeof echarts !== 'undefined'; ++i) c = echarts.getInstanceByDom(all[i]);"
       " var n = 0; if (c && t.ok >= 0) c.getModel().getSeries().forEach(function (x) {"
       " n += x.getData().count() + (x.subType === 'graph' ? x.getEdgeData().count() : 0); });"
       " return {ok: t.ok, last: t.last, frame: t.frame, now: performance.now(), items: c ? n : -1}; })()")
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
print(json.dumps({"ok_ms": seen["ok"], "last_ms": seen["frame"], "call_ms": seen["last"], "items": seen["items"]}))
)PY";
const std::string kDriverScript = std::string(kBrowserPipeDriver) + std::string(kDriverSteps);

struct Opened {
    double ok_ms = NAN;
    double last_ms = NAN;  // the frame after the last drawing call
    double call_ms = NAN;  // the last drawing call
    std::int64_t items = -1;
};

std::optional<Opened> open_page(const fs::path& page) {
    const auto run = run_child({python_program(), "-c", kDriverScript, page.string(), "180"}, "page_open_bench");
    if (!run) return std::nullopt;
    const auto j = printed_json(*run, "page_open_bench");
    if (!j) return std::nullopt;
    return Opened{j->at("ok_ms").get<double>(), j->at("last_ms").get<double>(), j->at("call_ms").get<double>(),
                  j->at("items").get<std::int64_t>()};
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

// ---- Plain peer pages

// A plain ECharts page of `option` beside `page` (sharing its vendor/
// folder), named `name`.html: the chart made and the option set with
// nothing of vexo's page around it, its engine functions (texts that begin
// with "__JSFN__") made functions, the status "ok" in the frame after the
// chart says it has finished.
fs::path plain_page(const fs::path& page, const std::string& name, const Json& option) {
    const fs::path out = page.parent_path() / (name + ".html");
    std::string payload = option.dump(-1, ' ', false, Json::error_handler_t::replace);
    // (Inside a script element.)
    for (std::size_t at = payload.find("</"); at != std::string::npos; at = payload.find("</", at + 2)) {
        payload.replace(at, 2, "<\\/");
    }
    std::ofstream(out, std::ios::binary)
        << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%}"
           "#figure{position:absolute;inset:0}#vexo-status{position:absolute;right:4px;bottom:2px}</style>\n"
           "<script src=\"vendor/echarts.min.js\"></script></head><body><div id=\"figure\"></div>"
           "<div id=\"vexo-status\">pending</div>\n<script>\nvar option = "
        << payload
        << ";\n(function revive(v) { if (v && typeof v === 'object') Object.keys(v).forEach(function (k) {"
           " var x = v[k]; if (typeof x === 'string' && x.lastIndexOf('__JSFN__', 0) === 0)"
           " v[k] = new Function('params', 'api', x.slice(8)); else revive(x); }); })(option);\n"
           "var chart = echarts.init(document.getElementById('figure'));\n"
           "chart.on('finished', function () { requestAnimationFrame(function () {"
           " document.getElementById('vexo-status').textContent = 'ok'; }); });\n"
           "chart.setOption(option);\n</script></body></html>\n";
    return out;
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

// vexo's page of a workspace against the peer option `make_peer` makes of
// its option, written through vexo's page writer or, `plain`, as a plain
// ECharts page (plain_page).
template <class Make>
std::optional<Figure> echarts_figure(const std::string& name, const fs::path& ws, const fs::path& scratch,
                                     const std::string& key, const std::string& peer_name, Make make_peer,
                                     bool plain = false) {
    const fs::path out = scratch / (key + "-vexo");
    if (!render(ws, out)) return std::nullopt;
    const auto option = page_option(out / "figure.html", "page_open_bench");
    if (!option) return std::nullopt;
    const auto peer = make_peer(*option);
    if (!peer) return std::nullopt;
    const fs::path peer_page = plain ? plain_page(out / "figure.html", "peer", *peer)
                                     : vexo::builder::write_echarts_page(scratch / (key + "-peer"), *peer, peer_name);
    return Figure{name, out / "figure.html", peer_page, peer_name, {}, {}};
}

// A figure whose vexo page draws it in a form of its own (`form`, the
// switch of that form in the page, on) against the same page with the form
// switched off: the option drawn as ECharts draws it.
std::optional<Figure> switched_figure(const std::string& name, const fs::path& ws, const fs::path& scratch,
                                      const std::string& key, const std::string& peer_name, const std::string& form) {
    auto figure = echarts_figure(name, ws, scratch, key, peer_name, [](const Json& option) { return std::optional(option); });
    if (!figure) return std::nullopt;
    std::string text = read_text(figure->peer_page);
    const std::string on = "var " + form + " = true;";
    const std::size_t at = text.find(on);
    if (at == std::string::npos) {
        std::cerr << "page_open_bench: the figure page has no switch " << form << "\n";
        return std::nullopt;
    }
    text.replace(at, on.size(), "var " + form + " = false;");
    std::ofstream(figure->peer_page, std::ios::binary | std::ios::trunc) << text;
    return figure;
}

// ---- Figures of a million points, a 3D scatter and a Sankey diagram

// A 3D scatter of n points, x, y and z uniform in [0, 100] and a size in
// [0, 10], four decimals each, from one fixed seed; one point mark sized
// by the size.
fs::path scatter3d_workspace(const fs::path& cache, std::size_t n) {
    const std::string spec = specification_text({
        .name = "bench page scatter3d",
        .data = "points",
        .fields = {{"x", "FLOAT", 0, 100}, {"y", "FLOAT", 0, 100}, {"z", "FLOAT", 0, 100}, {"size", "FLOAT", 0, 10}},
        .channels = {{1}, {2}, {3}, {4}},
        .marks = {R"(<point id="1" name="points" x="1" y="2" z="3" color="UNDEFINED" time="UNDEFINED" )"
                  R"(shape="UNDEFINED" size="4" pointSize="UNDEFINED" pointOpacity="UNDEFINED"/>)"},
    });
    return csv_workspace(cache / fmt::format("v{}-page-scatter3d-{}", kDataVersion, n), "points", spec,
                         [&](std::ostream& out) {
                             vexo::Random rng(20261220);
                             std::string text = "x,y,z,size\n";
                             for (std::size_t i = 0; i < n; ++i) {
                                 const double x = rng.uniform() * 100, y = rng.uniform() * 100;
                                 const double z = rng.uniform() * 100, s = rng.uniform() * 10;
                                 fmt::format_to(std::back_inserter(text), "{:.4f},{:.4f},{:.4f},{:.4f}\n", x, y, z, s);
                             }
                             out << text;
                         });
}

// VTK's whole job of the same figure: pandas reads the CSV (the C
// parser), each point's diameter in pixels is vexo's (an area from 18^2 to
// 75^2 pixels over the size's extent, at the default point size of a
// third), the points and diameters go to VTK as 32-bit float arrays
// without a copy, and vtkPointGaussianMapper (VTK's splat mapper for many
// points) draws each as a disc that wide at the distance of the box's
// centre, rendered off screen at 1200 x 800 and saved as a PNG. It prints
// the points and the sum of their diameters, which vexo's page must carry
// too.
const char* kVtkScatterScript = R"PY(
import json, sys
import numpy as np
import pandas as pd
import vtk
from vtk.util import numpy_support
path, out = sys.argv[1], sys.argv[2]
df = pd.read_csv(path, dtype="float64", engine="c")
xyz = np.ascontiguousarray(df[["x", "y", "z"]].to_numpy(dtype=np.float32))
s = df["size"].to_numpy(dtype=np.float64)
t = np.clip((s - s.min()) / (s.max() - s.min()), 0, 1)
size = np.ascontiguousarray((np.sqrt(18.0 ** 2 + t * (75.0 ** 2 - 18.0 ** 2)) * 0.333).astype(np.float32))
points = vtk.vtkPoints()
points.SetData(numpy_support.numpy_to_vtk(xyz, deep=False))
poly = vtk.vtkPolyData()
poly.SetPoints(points)
scale = numpy_support.numpy_to_vtk(size, deep=False)
scale.SetName("size")
poly.GetPointData().AddArray(scale)
mapper = vtk.vtkPointGaussianMapper()
mapper.SetInputData(poly)
mapper.SetScaleArray("size")
mapper.ScalarVisibilityOff()
mapper.EmissiveOff()
mapper.SetSplatShaderCode("//VTK::Color::Impl\n"
                          "float dist = dot(offsetVCVSOutput.xy, offsetVCVSOutput.xy);\n"
                          "if (dist > 1.0) { discard; }\n")
actor = vtk.vtkActor()
actor.SetMapper(mapper)
actor.GetProperty().SetColor(0.33, 0.44, 0.78)
renderer = vtk.vtkRenderer()
renderer.AddActor(actor)
renderer.SetBackground(1, 1, 1)
window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.SetSize(1200, 800)
window.AddRenderer(renderer)
renderer.GetActiveCamera().Elevation(25)
renderer.GetActiveCamera().Azimuth(40)
renderer.ResetCamera()
camera = renderer.GetActiveCamera()
per_unit = 800 / (2 * camera.GetDistance() * np.tan(np.radians(camera.GetViewAngle() / 2)))
mapper.SetScaleFactor(0.5 / per_unit)
window.Render()
shot = vtk.vtkWindowToImageFilter()
shot.SetInput(window)
shot.ReadFrontBufferOff()
writer = vtk.vtkPNGWriter()
writer.SetFileName(out)
writer.SetInputConnection(shot.GetOutputPort())
writer.Write()
print(json.dumps({"points": int(poly.GetNumberOfPoints()), "diameters": float(size.astype(np.float64).sum())}))
)PY";

// The points and the sum of the symbol sizes a 3D scatter page carries
// (its binary columns, or its items).
std::optional<std::pair<std::size_t, double>> page_sizes(const fs::path& page) {
    const auto option = page_option(page, "page_open_bench");
    if (!option) return std::nullopt;
    try {
        const Json& series = option->at("series").at(0);
        const Json& data = series.at("data");
        double sum = 0;
        if (data.is_array()) {
            for (const Json& item : data) sum += item.at("symbolSize").get<double>();
            return std::pair{data.size(), sum};
        }
        const std::vector<std::uint8_t> bytes = binary_bytes(data.at("sizes").at("vexoShorts").get<std::string>());
        const double step = data.at("sizes").at("step").get<double>();
        const auto n = data.at("count").get<std::size_t>();
        for (std::size_t i = 0; i < n; ++i) sum += step * static_cast<double>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return std::pair{n, sum};
    } catch (const std::exception& e) {
        std::cerr << "page_open_bench: the 3D scatter page carries no sizes: " << e.what() << "\n";
        return std::nullopt;
    }
}

std::optional<Figure> scatter3d_figure(const fs::path& cache, const fs::path& scratch) {
    const fs::path ws = scatter3d_workspace(cache, 1'000'000);
    const fs::path out = scratch / "scatter3d-vexo";
    if (!render(ws, out)) return std::nullopt;
    // Both sides draw the same points at the same sizes.
    const auto ours = page_sizes(out / "figure.html");
    const auto theirs = run_child({"xvfb-run", "-a", python_program(), "-c", kVtkScatterScript,
                                   (ws / "data/points.csv").string(), (scratch / "scatter3d-vtk.png").string()},
                                  "page_open_bench");
    const auto said = theirs ? printed_json(*theirs, "page_open_bench") : std::nullopt;
    if (!ours || !said) return std::nullopt;
    const double their_sum = said->at("diameters").get<double>();
    std::cout << fmt::format("3D scatter: vexo's page {} points, diameters summing to {:.1f} px; VTK {} points, {:.1f} px\n",
                             ours->first, ours->second, said->at("points").get<std::size_t>(), their_sum);
    if (ours->first != said->at("points").get<std::size_t>() || std::fabs(ours->second - their_sum) > 1e-4 * their_sum) {
        std::cerr << "page_open_bench: the 3D scatter's sides disagree\n";
        return std::nullopt;
    }
    return Figure{"3D scatter, 1,000,000 sized points",
                  out / "figure.html",
                  {},
                  "VTK's offscreen job (vtkPointGaussianMapper)",
                  {render_program(), ws.string(), "--out", (scratch / "scatter3d-vexo-timed").string()},
                  {"xvfb-run", "-a", python_program(), "-c", kVtkScatterScript, (ws / "data/points.csv").string(),
                   (scratch / "scatter3d-vtk.png").string()}};
}

// A Sankey diagram of 2,000 flows over 1,645 distinct pairs of 880 nodes
// in four columns (30, 100, 250 and 500 nodes, each flow from one column
// to the next), the pairs' repeats drawn from the pairs at random, each
// flow's value a whole number from 1 to 100.
fs::path sankey_workspace(const fs::path& cache) {
    const std::string spec = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="bench page sankey" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="flows" rows="2000">
      <fields>
        <field id="1" name="source" dataType="STRING"/>
        <field id="2" name="target" dataType="STRING"/>
        <field id="3" name="value" dataType="FLOAT" fieldMin="1" fieldMax="100"/>
      </fields>
      <file format="CSV" location="data/flows.csv"/>
    </rawData>
  </datas>
  <colorPalettes>
    <colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="1" label="from" dataId="1" fieldId="1" discrete="1"/>
      <numericChannel id="2" label="to" dataId="1" fieldId="2" discrete="1"/>
      <numericChannel id="3" label="amount" dataId="1" fieldId="3"/>
    </numericChannels>
    <colorChannels>
      <colorChannel id="4" label="from" dataId="1" fieldId="1" discrete="1" colorPaletteId="1"/>
    </colorChannels>
    <shapeChannels/>
  </channels>
  <marks>
    <flow id="1" name="flows" x="UNDEFINED" y="UNDEFINED" z="3" color="4" time="UNDEFINED" source="1" target="2"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="bench page sankey" description=""/>
</chartDoc>
)XML";
    return csv_workspace(cache / fmt::format("v{}-page-sankey", kDataVersion), "flows", spec, [&](std::ostream& out) {
        vexo::Random rng(20261221);
        const std::size_t columns[] = {30, 100, 250, 500};
        std::vector<std::pair<std::string, std::string>> pairs;
        std::set<std::pair<std::string, std::string>> seen;
        while (pairs.size() < 1645) {
            const std::size_t c = rng.below(3);
            std::pair<std::string, std::string> pair{fmt::format("c{}-{}", c, rng.below(columns[c])),
                                                     fmt::format("c{}-{}", c + 1, rng.below(columns[c + 1]))};
            if (seen.insert(pair).second) pairs.push_back(std::move(pair));
        }
        std::vector<std::size_t> rows(pairs.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
        while (rows.size() < 2000) rows.push_back(rng.below(pairs.size()));
        for (std::size_t i = rows.size(); i > 1; --i) std::swap(rows[i - 1], rows[rng.below(i)]);
        std::string text = "source,target,value\n";
        for (const std::size_t r : rows) {
            fmt::format_to(std::back_inserter(text), "{},{},{}\n", pairs[r].first, pairs[r].second, 1 + rng.below(100));
        }
        out << text;
    });
}

// vexo's page against a plain ECharts page of vexo's option with its
// links merged, one a pair of nodes (their values summed).
std::optional<Figure> sankey_figure(const fs::path& cache, const fs::path& scratch) {
    const fs::path out = scratch / "sankey-vexo";
    if (!render(sankey_workspace(cache), out)) return std::nullopt;
    auto option = page_option(out / "figure.html", "page_open_bench");
    if (!option) return std::nullopt;
    try {
        Json& links = option->at("series").at(0).at("links");
        std::map<std::pair<std::string, std::string>, std::size_t> first_of;
        Json merged = Json::array();
        for (const Json& link : links) {
            const auto [found, fresh] = first_of.try_emplace({link.at("source"), link.at("target")}, merged.size());
            if (fresh) {
                merged.push_back(link);
            } else {
                merged[found->second]["value"] = merged[found->second]["value"].get<double>() + link.at("value").get<double>();
            }
        }
        std::cout << fmt::format("Sankey: {} links over {} pairs\n", links.size(), merged.size());
        links = std::move(merged);
    } catch (const std::exception& e) {
        std::cerr << "page_open_bench: the Sankey option has no links: " << e.what() << "\n";
        return std::nullopt;
    }
    return Figure{"Sankey, 2,000 flows over 1,645 pairs", out / "figure.html",
                  plain_page(out / "figure.html", "peer", *option), "a plain ECharts page of the merged links", {}, {}};
}

// vexo's page of the treemap of 100,000 leaves (treemap_workspace.hpp),
// its nodes as flat columns, against a plain ECharts page of the same
// option with its nodes nested, as a host receives it.
std::optional<Figure> treemap_figure(const fs::path& cache, const fs::path& scratch) {
    const fs::path out = scratch / "treemap-vexo";
    if (!render(treemap_workspace(cache), out)) return std::nullopt;
    auto option = page_option(out / "figure.html", "page_open_bench");
    if (!option) return std::nullopt;
    try {
        Json& data = option->at("series").at(0).at("data");
        auto nested = nested_tree(data);
        if (!nested) throw std::runtime_error("its nodes do not read as a tree");
        data = std::move(*nested);
    } catch (const std::exception& e) {
        std::cerr << "page_open_bench: the treemap option has no tree: " << e.what() << "\n";
        return std::nullopt;
    }
    std::size_t nodes = 0;
    for (std::size_t level = 0, width = 1; level < kTreemapFanOut.size(); ++level) nodes += width *= kTreemapFanOut[level];
    const fs::path peer = plain_page(out / "figure.html", "peer", *option);
    std::cout << fmt::format("treemap pages: vexo {:.1f} bytes a node, the nested option's page {:.1f} bytes a node of {}\n",
                             static_cast<double>(fs::file_size(out / "figure.html")) / static_cast<double>(nodes),
                             static_cast<double>(fs::file_size(peer)) / static_cast<double>(nodes), nodes);
    return Figure{"treemap, 100,000 leaves in four levels", out / "figure.html", peer,
                  "a plain ECharts page of its nested nodes", {}, {}};
}

bool bench_figure(const Figure& f, int pairs) {
    std::vector<double> vexo_ok, vexo_last, vexo_late, peer_ok, peer_last, vexo_wall, peer_wall;
    std::int64_t items = -1;
    const bool peer_page = !f.peer_page.empty();
    for (int round = 0; round <= pairs; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool vexo_side = (round % 2 == 0) == (k == 0);
            if (vexo_side || peer_page) {
                const auto opened = open_page(vexo_side ? f.vexo_page : f.peer_page);
                if (!opened) return false;
                if (items < 0) items = opened->items;
                if (peer_page && opened->items != items) {
                    std::cerr << fmt::format("page_open_bench: {}: the pages hold {} and {} items\n", f.name, items,
                                             opened->items);
                    return false;
                }
                if (round > 0) {
                    (vexo_side ? vexo_ok : peer_ok).push_back(opened->ok_ms);
                    (vexo_side ? vexo_last : peer_last).push_back(opened->last_ms);
                    if (vexo_side) vexo_late.push_back(opened->ok_ms - opened->call_ms);
                }
            }
            if (!f.vexo_process.empty()) {
                const auto run = run_child(vexo_side ? f.vexo_process : f.peer_process, "page_open_bench");
                if (!run) return false;
                if (round > 0) (vexo_side ? vexo_wall : peer_wall).push_back(run->wall_ms);
            }
        }
    }
    std::cout << fmt::format("\n{} ({} items drawn by {}), {} pairs after a warm-up on {} cores, load {}\n", f.name,
                             items, peer_page ? "both pages" : "the page", pairs, core_count(), load_average());
    std::cout << fmt::format("{:<24} {:>12} {:>26} {:>26}\n", "page", "size", "ok ms", "last frame ms");
    std::cout << fmt::format("{:<24} {:>12} {:>26} {:>26}\n", "vexo", megabytes(f.vexo_page),
                             show(spread(vexo_ok)), show(spread(vexo_last)));
    if (peer_page) {
        std::cout << fmt::format("{:<24} {:>12} {:>26} {:>26}\n", f.peer_name, megabytes(f.peer_page),
                                 show(spread(peer_ok)), show(spread(peer_last)));
        std::cout << fmt::format("vexo / peer, round by round: ok {}x, last frame {}x; vexo's ok / its last frame {}x\n",
                                 show(paired_ratios(vexo_ok, peer_ok), 2), show(paired_ratios(vexo_last, peer_last), 2),
                                 show(paired_ratios(vexo_ok, vexo_last), 2));
    }
    std::cout << fmt::format("vexo's ok after its last drawing call: {} ms\n", show(spread(vexo_late)));
    if (!vexo_wall.empty()) {
        std::cout << fmt::format("the processes: vexo-render {} ms, {} {} ms, peer / vexo {}x\n",
                                 show(spread(vexo_wall)), f.peer_name, show(spread(peer_wall)),
                                 show(paired_ratios(peer_wall, vexo_wall), 2));
        if (!peer_page) {
            std::vector<double> whole;
            for (std::size_t i = 0; i < vexo_ok.size() && i < vexo_wall.size(); ++i) whole.push_back(vexo_wall[i] + vexo_ok[i]);
            std::cout << fmt::format("vexo's page ok / the peer's job {}x; vexo-render and its page to ok {} ms, "
                                     "over the peer's job {}x\n",
                                     show(paired_ratios(vexo_ok, peer_wall), 2), show(spread(whole)),
                                     show(paired_ratios(whole, peer_wall), 2));
        }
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
        std::vector<double> ok, last, after_call;
        for (int round = 0; round < pairs; ++round) {
            const auto opened = open_page(fs::absolute(page));
            if (!opened) return 1;
            ok.push_back(opened->ok_ms);
            last.push_back(opened->last_ms);
            after_call.push_back(opened->ok_ms - opened->call_ms);
        }
        std::cout << fmt::format("{}: ok {} ms, last frame {} ms, ok after the last drawing call {} ms\n", page,
                                 show(spread(ok)), show(spread(last)), show(spread(after_call)));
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
                            scratch, "scatter", "32 large series", stepped_option, true))) {
        return 1;
    }
    if (wanted("category") &&
        !add(echarts_figure("scatter, 1,000,000 points, 100,000 categories",
                            category_workspace(cache, 1'000'000, 100'000), scratch, "category",
                            "pandas series per colour", category_peer_option, true))) {
        return 1;
    }
    if (wanted("category8") &&
        !add(echarts_figure("scatter, 1,000,000 points in 8 colours", category_workspace(cache, 1'000'000, 8),
                            scratch, "category8", "pandas series per colour", category_peer_option, true))) {
        return 1;
    }
    if (wanted("scatter3d") && !add(scatter3d_figure(cache, scratch))) return 1;
    if (wanted("sankey") && !add(sankey_figure(cache, scratch))) return 1;
    // Parallel coordinates of a million lines, drawn as one image, against
    // ECharts' own drawing of one shape a line.
    if (wanted("parallel") &&
        !add(switched_figure("parallel coordinates, 1,000,000 lines", parallel_workspace(cache, 1'000'000), scratch,
                             "parallel", "ECharts' own lines", "linesAsOneImage"))) {
        return 1;
    }
    // A line over a million distinct timestamps, its path through a few
    // points a column of pixels, against ECharts' path through every point.
    if (wanted("line") &&
        !add(switched_figure("line, 1,000,000 distinct timestamps", line_workspace(cache, 1'000'000), scratch, "line",
                             "ECharts' path through every point", "linesThinned"))) {
        return 1;
    }
    if (wanted("treemap") && !add(treemap_figure(cache, scratch))) return 1;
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
