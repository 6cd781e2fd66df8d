// network_bench: the whole vexo-render job of a network of N nodes in C
// communities (graph.html laid out and written, graph.json beside it)
// against python3-igraph laying out the same network and writing the
// option of an ECharts graph of fixed places.
//
//   network_bench [--nodes N] [--communities C] [--pairs P] [--cache DIR]
//
// The workspace (made once under DIR, see community_network_workspace):
// 100,000 nodes in 40 communities, about 200,000 links, 95 in 100 of the
// random ones inside a community, in one connected part.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory):
//   vexo-render     : `vexo-render WS --out DIR`;
//   igraph FR       : pandas' read_csv of the two files, igraph.Graph of
//                     the links, Graph.layout_fruchterman_reingold with 500
//                     iterations (its grid for a large graph, igraph's
//                     default; the layout vexo used before), the option
//                     written with json.dumps;
// igraph's layouts run on one thread (the library has no parallel layout);
// its layout for large graphs, Graph.layout_drl, had not finished this
// network after five minutes, and is not run.
// The result compared: the nodes and the links each side draws. Beside it,
// how well each side's places tell the communities apart (the share of
// nodes nearer their own community's centre than any other's, and the
// median spread of a community over the median distance between two),
// read after the timed process.
//
// The bench binds itself to the bench cores (see pin_to_bench_cores).
// After one warm-up round, P rounds (default 5) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides
// disagree.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "network_workspace.hpp"
#include "vexo/core/json.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

const char* kIgraphScript = R"PY(
import json, sys, time
import igraph
import pandas as pd
links_csv, nodes_csv, out = sys.argv[1:4]
nodes = pd.read_csv(nodes_csv)
links = pd.read_csv(links_csv)
start = time.perf_counter()
index = {int(v): i for i, v in enumerate(nodes["node_id"])}
ends = [(index[a], index[b]) for a, b in zip(links["source_node_id"].tolist(), links["target_node_id"].tolist())
        if a in index and b in index and a != b]
g = igraph.Graph(n=len(nodes), edges=ends)
places = g.layout_fruchterman_reingold(niter=500)
names = [json.loads(p).get("name", str(i)) for i, p in zip(nodes["node_id"], nodes["properties"])]
data = [{"name": name, "x": p[0], "y": p[1]} for name, p in zip(names, places.coords)]
option = {"animation": False, "backgroundColor": "#100c2a",
          "series": [{"type": "graph", "layout": "none", "roam": True, "symbolSize": 2,
                      "label": {"show": False}, "lineStyle": {"width": 0.6, "opacity": 0.4},
                      "data": data, "links": [{"source": a, "target": b} for a, b in ends]}]}
with open(out, "w") as f:
    json.dump(option, f, separators=(",", ":"))
print(json.dumps({"step_ms": (time.perf_counter() - start) * 1000,
                  "result": {"nodes": len(nodes), "links": len(ends)}}))
)PY";

std::optional<std::vector<std::array<double, 2>>> option_places(const fs::path& file) {
    try {
        std::ifstream in(file);
        const Json option = Json::parse(in);
        std::vector<std::array<double, 2>> out;
        for (const Json& node : option.at("series").at(0).at("data")) {
            out.push_back({node.at("x").get<double>(), node.at("y").get<double>()});
        }
        return out;
    } catch (const std::exception& e) {
        std::cerr << "network_bench: " << file << " does not read as a graph option: " << e.what() << "\n";
        return std::nullopt;
    }
}

std::string apart_text(const std::optional<std::vector<std::array<double, 2>>>& places, std::size_t communities) {
    if (!places) return "no places";
    const Apart apart = communities_apart(*places, communities);
    return fmt::format("{:.1f} % of the nodes nearest their own community's centre, spread / gap {:.3f}",
                       100.0 * apart.nearest_own, apart.spread_over_gap);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t nodes = 100'000;
    std::size_t communities = 40;
    int pairs = 5;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--nodes", [&](const char* v) { nodes = std::max<std::size_t>(2, std::stoul(v)); }},
        {"--communities", [&](const char* v) { communities = std::max<std::size_t>(1, std::stoul(v)); }},
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options,
                             "network_bench [--nodes N] [--communities C] [--pairs P] [--cache DIR]")) {
        return 2;
    }
    if (!pin_to_bench_cores("network_bench")) return 1;
    communities = std::min(communities, nodes);
    const fs::path scratch = cache / "scratch";
    fs::create_directories(scratch);
    const fs::path ws = community_network_workspace(cache, nodes, communities);
    const fs::path out = scratch / "network-out";
    const auto counts = [](const Json& graph) {
        return Json{{"nodes", graph.at("nodes").size()}, {"links", graph.at("links").size()}};
    };
    const auto igraph_side = [&](const std::string& name, const std::string& layout) {
        const fs::path option = scratch / fmt::format("network-igraph-{}.json", layout);
        return ProcessSide{name,
                           {python_program(), "-c", kIgraphScript, (ws / "data/links.csv").string(),
                            (ws / "data/nodes.csv").string(), option.string()},
                           [](const Run& run) -> std::optional<SideResult> {
                               const auto j = printed_json(run, "network_bench");
                               if (!j) return std::nullopt;
                               return SideResult{j->at("result"), j->at("step_ms").get<double>()};
                           }};
    };
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), ws.string(), "--out", out.string()},
         [&](const Run&) -> std::optional<SideResult> {
             try {
                 std::ifstream in(out / "graph.json");
                 return SideResult{counts(Json::parse(in).at("graph_object"))};
             } catch (const std::exception& e) {
                 std::cerr << "network_bench: graph.json does not read as a network: " << e.what() << "\n";
                 return std::nullopt;
             }
         }},
        igraph_side("igraph FR", "fr"),
    };
    const ResultCheck check{[](const Json& a, const Json& b) { return a == b ? std::string() : a.dump() + " against " + b.dump(); },
                            [](const Json& r) { return fmt::format("{} nodes, {} links", r.at("nodes").get<std::size_t>(),
                                                                   r.at("links").get<std::size_t>()); }};
    if (!compare_processes(fmt::format("network of {} nodes in {} communities, laid out and written", nodes, communities),
                           sides, pairs, "network_bench", check)) {
        return 1;
    }
    std::cout << "communities told apart, vexo-render: " << apart_text(graph_page_places(out / "graph.html"), communities)
              << "\n";
    std::cout << "communities told apart, igraph FR: "
              << apart_text(option_places(scratch / "network-igraph-fr.json"), communities) << "\n";
    return 0;
}
