// treemap_bench: a treemap of N leaves in four levels, the whole
// vexo-render job against pandas + json writing the ECharts option of the
// same tree, with both pages' sizes.
//
//   treemap_bench [--pairs P] [--cache DIR]
//
// The workspace (made once under DIR): a CSV of every node, id, parent and
// value: 10 top units, each of 10 units, each of 20, each of 50 leaves
// (100,000 leaves, 102,110 nodes); a leaf's value uniform in [1, 100) with
// two decimals, an inner unit's the sum of its children's. One partition
// mark of the units sized by the value, coloured by the unit.
//
// The sides, each a process of its own, timed whole (wall time, CPU time
// = user + system, peak resident memory):
//   vexo-render  : `vexo-render WS --out DIR`, the figure page written;
//   pandas+json  : read_csv, the children of each unit by one groupby of
//                  the parents, the tree built from the leaves up as
//                  dictionaries (name, value, children, and each node's
//                  fill: its top unit's colour of the palette, lighter by
//                  level), written into a page with json.dumps, compact;
//                  the step after read_csv timed inside.
// The result compared: the nodes of each level and the sum of the leaves'
// values under each top unit (vexo's read back from its page after the
// timed process). The bytes of both pages are printed, and vexo's over its
// nodes.
//
// The bench binds itself to the bench cores (see pin_to_bench_cores).
// After one warm-up round, P rounds (default 5) run every side once in
// alternating order; the report gives medians with min and max and the
// ratios round by round. Not a test: it fails only when the sides disagree.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using namespace bench_support;

const char* kPeerScript = R"PY(
import json, os, sys, time
import pandas as pd
csv, page = sys.argv[1], sys.argv[2]
df = pd.read_csv(csv, dtype={"id": str, "parent": str, "value": "float64"})
start = time.perf_counter()
palette = ["#1f77b4", "#aec7e8", "#ff7f0e", "#ffbb78", "#2ca02c", "#98df8a", "#d62728", "#ff9896", "#9467bd", "#c5b0d5"]
def lighter(colour, depth):
    t = min(0.16 * depth, 0.55)
    c = [int(colour[k:k + 2], 16) for k in (1, 3, 5)]
    return "#%02x%02x%02x" % tuple(round(v + (255 - v) * t) for v in c)
ids = df["id"].tolist()
values = df["value"].tolist()
parents = df["parent"].fillna("").tolist()
children = {}
for row, kids in df.groupby("parent", sort=False).indices.items():
    children[row] = kids.tolist()
roots = [i for i, p in enumerate(parents) if p == ""]
row_of = {name: i for i, name in enumerate(ids)}
def build(root, colour):
    # depth first without recursion: children first, then their parent
    done = {}
    stack = [(root, 0, False)]
    while stack:
        row, depth, ready = stack.pop()
        kids = children.get(ids[row], [])
        if not ready and kids:
            stack.append((row, depth, True))
            stack.extend((k, depth + 1, False) for k in reversed(kids))
            continue
        node = {"name": ids[row], "value": values[row], "itemStyle": {"color": lighter(colour, depth)}}
        if kids:
            node["children"] = [done.pop(k) for k in kids]
        done[row] = node
    return done[root]
tree = [build(r, palette[k % len(palette)]) for k, r in enumerate(roots)]
option = {"series": [{"type": "treemap", "name": "Treemap", "visibleMin": 1, "roam": False, "data": tree,
                      "label": {"show": True, "formatter": "{b}"}, "upperLabel": {"show": True, "height": 30}}]}
text = json.dumps(option, separators=(",", ":")).replace("<", "\\u003c")
with open(page + ".part", "w") as f:
    f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>treemap</title></head><body>\n")
    f.write("<script type=\"application/json\" id=\"vexo-payload\">")
    f.write(text)
    f.write("</script>\n</body></html>\n")
os.replace(page + ".part", page)
levels = [0, 0, 0, 0]
sums = {}
for k, r in enumerate(roots):
    stack = [(tree[k], 0)]
    total = 0.0
    while stack:
        node, depth = stack.pop()
        levels[depth] += 1
        if "children" in node:
            stack.extend((c, depth + 1) for c in node["children"])
        else:
            total += node["value"]
    sums[ids[r]] = total
print(json.dumps({"step_ms": (time.perf_counter() - start) * 1000, "result": {"levels": levels, "sums": sums}}))
)PY";

const std::string kSpecification = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="bench treemap" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="units">
      <fields>
        <field id="1" name="id" dataType="STRING"/>
        <field id="2" name="parent" dataType="STRING"/>
        <field id="3" name="value" dataType="FLOAT"/>
      </fields>
      <file format="CSV" location="data/units.csv"/>
    </rawData>
  </datas>
  <colorPalettes>
    <colorPalette id="1" name="TABLEAU_20" type="QUALITATIVE" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="1" label="unit" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/>
      <numericChannel id="2" label="value" dataId="1" fieldId="3" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
      <numericChannel id="3" label="parent" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED"/>
    </numericChannels>
    <colorChannels>
      <colorChannel id="4" label="unit" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="1" ordering="UNDEFINED" colorPaletteId="1"/>
    </colorChannels>
    <shapeChannels/>
  </channels>
  <marks>
    <partition id="1" name="units" x="1" y="2" z="UNDEFINED" color="4" time="UNDEFINED" parent="3"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="bench treemap" description=""/>
</chartDoc>
)XML";

constexpr std::array<int, 4> kFanOut = {10, 10, 20, 50};

fs::path treemap_workspace(const fs::path& cache) {
    return csv_workspace(cache / "v1-treemap-100000", "units", kSpecification, [&](std::ostream& out) {
        vexo::Random rng(20261222);
        // Leaves first drawn, then every unit written before its children.
        struct Unit {
            std::string id, parent;
            double value;
        };
        std::vector<Unit> units;
        const std::function<double(const std::string&, const std::string&, std::size_t)> unit =
            [&](const std::string& id, const std::string& parent, std::size_t level) -> double {
            const std::size_t at = units.size();
            units.push_back({id, parent, 0.0});
            if (level == kFanOut.size()) {
                units[at].value = std::round((1.0 + 99.0 * rng.uniform()) * 100.0) / 100.0;
                return units[at].value;
            }
            double sum = 0.0;
            for (int k = 0; k < kFanOut[level]; ++k) sum += unit(id + "." + std::to_string(k), id, level + 1);
            units[at].value = std::round(sum * 100.0) / 100.0;
            return units[at].value;
        };
        for (int k = 0; k < kFanOut[0]; ++k) unit("u" + std::to_string(k), "", 1);
        std::string text = "id,parent,value\n";
        for (const Unit& u : units) fmt::format_to(std::back_inserter(text), "{},{},{:.2f}\n", u.id, u.parent, u.value);
        out << text;
    });
}

// The nodes of each level and each top unit's sum of its leaves' values.
std::optional<Json> tree_result(const Json& tree) {
    try {
        std::vector<std::size_t> levels(kFanOut.size(), 0);
        Json sums = Json::object();
        // A made root above the top units (the figure's one root) is no level.
        const Json* tops = &tree;
        if (tree.size() == 1 && tree[0].contains("children") && tree[0].at("children").size() == kFanOut[0]) {
            tops = &tree[0].at("children");
        }
        for (const Json& top : *tops) {
            double total = 0.0;
            std::vector<std::pair<const Json*, std::size_t>> stack{{&top, 0}};
            while (!stack.empty()) {
                const auto [node, depth] = stack.back();
                stack.pop_back();
                if (depth < levels.size()) ++levels[depth];
                const auto found = node->find("children");
                if (found != node->end() && !found->empty()) {
                    for (const Json& child : *found) stack.emplace_back(&child, depth + 1);
                } else {
                    total += node->at("value").get<double>();
                }
            }
            sums[top.at("name").get<std::string>()] = total;
        }
        return Json{{"levels", levels}, {"sums", sums}};
    } catch (const std::exception& e) {
        std::cerr << "treemap_bench: the option does not read as a tree: " << e.what() << "\n";
        return std::nullopt;
    }
}

std::string difference(const Json& a, const Json& b) {
    if (a.at("levels") != b.at("levels")) return "levels " + a.at("levels").dump() + " against " + b.at("levels").dump();
    for (const auto& [name, sum] : a.at("sums").items()) {
        if (!b.at("sums").contains(name)) return "no unit " + name;
        const double x = sum.get<double>(), y = b.at("sums").at(name).get<double>();
        if (std::abs(x - y) > 1e-9 * std::max(std::abs(x), std::abs(y))) return fmt::format("{}: {} against {}", name, x, y);
    }
    return {};
}

// The tree of the figure page's treemap series.
std::optional<Json> page_tree(const fs::path& page) {
    const auto option = page_option(page, "treemap_bench");
    if (!option) return std::nullopt;
    try {
        return option->at("series").at(0).at("data");
    } catch (const std::exception& e) {
        std::cerr << "treemap_bench: the page has no treemap series: " << e.what() << "\n";
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 5;
    fs::path cache = fs::canonical("/proc/self/exe").parent_path() / "data";
    const std::vector<ValueOption> options = {
        {"--pairs", [&](const char* v) { pairs = std::max(1, std::stoi(v)); }},
        {"--cache", [&](const char* v) { cache = v; }},
    };
    if (!apply_value_options(argc, argv, 1, options, "treemap_bench [--pairs P] [--cache DIR]")) return 2;
    if (!pin_to_bench_cores("treemap_bench")) return 1;
    const fs::path scratch = cache / "scratch";
    fs::create_directories(scratch);
    const fs::path ws = treemap_workspace(cache);
    const fs::path out = scratch / "treemap-out";
    const fs::path peer_page = scratch / "treemap-peer.html";
    const std::vector<ProcessSide> sides = {
        {"vexo-render",
         {render_program(), ws.string(), "--out", out.string()},
         [=](const Run&) -> std::optional<SideResult> {
             const auto tree = page_tree(out / "figure.html");
             if (!tree) return std::nullopt;
             auto result = tree_result(*tree);
             if (!result) return std::nullopt;
             return SideResult{std::move(*result)};
         }},
        {"pandas+json",
         {python_program(), "-c", kPeerScript, (ws / "data/units.csv").string(), peer_page.string()},
         [](const Run& run) -> std::optional<SideResult> {
             const auto j = printed_json(run, "treemap_bench");
             if (!j) return std::nullopt;
             return SideResult{j->at("result"), j->at("step_ms").get<double>()};
         }},
    };
    const ResultCheck check{difference, [](const Json& r) {
                                return fmt::format("nodes by level {}, leaves' sums of {} top units",
                                                   r.at("levels").dump(), r.at("sums").size());
                            }};
    if (!compare_processes("a treemap of 100,000 leaves in four levels", sides, pairs, "treemap_bench", check)) return 1;
    std::size_t nodes = 0;
    for (std::size_t level = 0, width = 1; level < kFanOut.size(); ++level) nodes += width *= kFanOut[level];
    const auto bytes = [](const fs::path& page) { return static_cast<double>(fs::file_size(page)); };
    std::cout << fmt::format("pages: vexo {:.2f} MB ({:.1f} bytes a node of {}), pandas+json {:.2f} MB ({:.1f} bytes a node)\n",
                             bytes(out / "figure.html") / 1e6, bytes(out / "figure.html") / static_cast<double>(nodes),
                             nodes, bytes(peer_page) / 1e6, bytes(peer_page) / static_cast<double>(nodes));
    return 0;
}
