// The network of the network benchmarks: nodes in communities of equal size,
// most links inside a community and a few between two, in one connected
// part; and how well a layout tells its communities apart.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/json.hpp"
#include "vexo/core/random.hpp"

namespace bench_support {

// The document of a network workspace: a node mark over data/links.csv
// (source_node_id, target_node_id) and data/nodes.csv (node_id,
// properties), named and titled `name`.
inline std::string network_specification(const std::string& name) {
    std::string text = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="{name}" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="links">
      <fields>
        <field id="1" name="source_node_id" dataType="INTEGER"/>
        <field id="2" name="target_node_id" dataType="INTEGER"/>
      </fields>
      <file format="CSV" location="data/links.csv"/>
    </rawData>
    <rawData id="2" name="nodes">
      <fields>
        <field id="4" name="node_id" dataType="INTEGER"/>
        <field id="6" name="properties" dataType="STRING" fieldMin="0" fieldMax="0"/>
      </fields>
      <file format="CSV" location="data/nodes.csv"/>
    </rawData>
  </datas>
  <colorPalettes/>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>
      <numericChannel id="3" label="source" dataId="1" fieldId="1" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
      <numericChannel id="4" label="target" dataId="1" fieldId="2" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
      <numericChannel id="5" label="properties" dataId="2" fieldId="6" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>
    </numericChannels>
    <colorChannels/>
    <shapeChannels/>
  </channels>
  <marks>
    <node id="1" name="net" x="UNDEFINED" y="UNDEFINED" z="UNDEFINED" color="UNDEFINED" time="UNDEFINED" shape="UNDEFINED" size="UNDEFINED" pointSize="UNDEFINED" pointOpacity="UNDEFINED" sources="3" targets="4" nodeProperties="5" is3D="false"/>
  </marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="{name}" description=""/>
</chartDoc>
)XML";
    for (std::size_t at = text.find("{name}"); at != std::string::npos; at = text.find("{name}", at)) {
        text.replace(at, 6, name);
    }
    return text;
}

// Writes the document named `name` and the pipeline that serves the two
// files into the workspace `ws`.
inline void write_network_documents(const std::filesystem::path& ws, const std::string& name) {
    std::ofstream(ws / "loomwright.xml")
        << "<?xml version=\"1.0\"?>\n<loomwright version=\"1\">\n"
           "  <input id=\"1\" name=\"links\" label=\"links\" format=\"CSV\" location=\"data/links.csv\"/>\n"
           "  <input id=\"2\" name=\"nodes\" label=\"nodes\" format=\"CSV\" location=\"data/nodes.csv\"/>\n"
           "</loomwright>\n";
    std::ofstream(ws / "specifications.xml") << network_specification(name);
}

// The community of node i among `nodes` in `communities` of equal size.
inline std::size_t community_of(std::size_t i, std::size_t nodes, std::size_t communities) {
    return std::min(communities - 1, i / (nodes / communities));
}

// The workspace DIR/v1-communities-N-C, written once: N nodes in C
// communities (node i in community i / (N / C)); in each, every node but
// the first linked to an earlier one of its own, then N more links drawn
// at random, 95 in 100 inside one community, the others between any two
// nodes, a link drawn twice or from a node to itself left out. Node i's
// properties name it "node i" and give no colour.
inline std::filesystem::path community_network_workspace(const std::filesystem::path& cache, std::size_t nodes,
                                                         std::size_t communities) {
    namespace fs = std::filesystem;
    const fs::path ws = cache / fmt::format("v1-communities-{}-{}", nodes, communities);
    if (!fs::exists(ws / "complete")) {
        fs::remove_all(ws);
        fs::create_directories(ws / "data");
        vexo::Random rng(20261220);
        const std::size_t size = nodes / communities;
        std::set<std::pair<std::size_t, std::size_t>> seen;
        std::string links = "source_node_id,target_node_id\n";
        const auto link = [&](std::size_t a, std::size_t b) {
            if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) return;
            fmt::format_to(std::back_inserter(links), "{},{}\n", a, b);
        };
        for (std::size_t i = 0; i < nodes; ++i) {
            const std::size_t first = community_of(i, nodes, communities) * size;
            if (i > first) link(first + rng.below(i - first), i);
        }
        for (std::size_t k = 0; k < nodes; ++k) {
            if (rng.uniform() < 0.95) {
                const std::size_t c = rng.below(communities);
                const std::size_t span = c + 1 == communities ? nodes - c * size : size;
                link(c * size + rng.below(span), c * size + rng.below(span));
            } else {
                link(rng.below(nodes), rng.below(nodes));
            }
        }
        std::string text = "node_id,properties\n";
        for (std::size_t i = 0; i < nodes; ++i) {
            fmt::format_to(std::back_inserter(text), "{},\"{{\"\"name\"\": \"\"node {}\"\"}}\"\n", i, i);
        }
        std::ofstream(ws / "data/links.csv") << links;
        std::ofstream(ws / "data/nodes.csv") << text;
        std::ofstream(ws / "complete") << "written\n";
    }
    write_network_documents(ws, "bench communities");
    return ws;
}

// How well places tell the communities apart: the share of nodes nearer
// the centre of their own community than that of any other, and the
// median distance of a node from its own community's centre over the
// median distance between two communities' centres (small when the
// communities stand apart as tight clumps).
struct Apart {
    double nearest_own = NAN;
    double spread_over_gap = NAN;
};

inline Apart communities_apart(const std::vector<std::array<double, 2>>& at, std::size_t communities) {
    const std::size_t n = at.size();
    if (n == 0 || communities == 0) return {};
    std::vector<std::array<double, 3>> centre(communities, {0.0, 0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        auto& c = centre[community_of(i, n, communities)];
        c[0] += at[i][0];
        c[1] += at[i][1];
        c[2] += 1.0;
    }
    for (auto& c : centre) c = {c[0] / c[2], c[1] / c[2], c[2]};
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::size_t own = 0;
    std::vector<double> spread;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t mine = community_of(i, n, communities);
        std::size_t nearest = 0;
        double best = INFINITY;
        for (std::size_t c = 0; c < communities; ++c) {
            const double d = std::hypot(at[i][0] - centre[c][0], at[i][1] - centre[c][1]);
            if (d < best) {
                best = d;
                nearest = c;
            }
            if (c == mine) spread.push_back(d);
        }
        if (nearest == mine) ++own;
    }
    std::vector<double> gaps;
    for (std::size_t a = 0; a < communities; ++a) {
        for (std::size_t b = a + 1; b < communities; ++b) {
            gaps.push_back(std::hypot(centre[a][0] - centre[b][0], centre[a][1] - centre[b][1]));
        }
    }
    return {static_cast<double>(own) / static_cast<double>(n),
            gaps.empty() ? NAN : median(spread) / median(gaps)};
}

// The places a graph.html carries ("var places = [[x,y],...];"), none when
// it has none.
inline std::optional<std::vector<std::array<double, 2>>> graph_page_places(const std::filesystem::path& page) {
    std::ifstream in(page, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "var places = ";
    const std::size_t from = text.find(head);
    if (from == std::string::npos) return std::nullopt;
    const std::size_t to = text.find(";\n", from);
    if (to == std::string::npos) return std::nullopt;
    const vexo::Json places = vexo::Json::parse(text.substr(from + head.size(), to - from - head.size()));
    std::vector<std::array<double, 2>> out;
    out.reserve(places.size());
    for (const vexo::Json& p : places) out.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
    return out;
}

}  // namespace bench_support
