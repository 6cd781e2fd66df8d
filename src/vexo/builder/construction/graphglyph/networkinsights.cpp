// Network insights: topology, degree distribution and connectivity of the
// frame's links.
#include <algorithm>
#include <deque>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vexo/builder/construction/graphglyph/graphglyph.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::graphglyph {

namespace {

// The link list under `key`; empty when missing.
const Column* link_list(const VizFrame& vf, std::string_view key) {
    const auto found = vf.extraData.find(std::string(key));
    if (found == vf.extraData.end()) return nullptr;
    // A value of another type gives null just as a missing key does, so the caller has one case to
    // test. The pointer refers into the frame's own data and holds only while that entry stays in
    // place.
    return std::get_if<Column>(&found->second);
}

// The node a link end names: its text form.
std::string node_name(const Column& list, std::size_t i) {
    return text_of(list.cell(i));
}

// Walks breadth first from the source of the first link and compares the number of nodes reached
// with node_count. The links must not be empty, and node_count must be the number of distinct ends
// among them, or the comparison means nothing.
Json connectivity(const std::vector<std::pair<std::string, std::string>>& links, std::size_t node_count) {
    vexo::KeyedMap<std::string, vexo::KeyedSet<std::string>> adj;
    for (const auto& [s, t] : links) {
        // Stored both ways, so direction is ignored: with a→b and c→b, the walk from a reaches b
        // and then c, and the graph counts as connected.
        adj[s].insert(t);
        adj[t].insert(s);
    }
    vexo::KeyedSet<std::string> visited;
    std::deque<std::string> queue{links.front().first};
    while (!queue.empty()) {
        std::string node = std::move(queue.front());
        queue.pop_front();
        // A node can be queued several times before its first visit; the later copies are dropped
        // here, which also ends the walk on cycles.
        if (!visited.insert(node).second) continue;
        if (const auto found = adj.find(node); found != adj.end()) {
            for (const std::string& next : found->second) {
                if (!visited.contains(next)) queue.push_back(next);
            }
        }
    }
    const bool connected = visited.size() == node_count;
    Json record = Json::object();
    record["type"] = "connectivity";
    record["connected"] = connected;
    // The walk stops at one component and doesn't count the others, so the field is the number 1
    // or a text.
    record["components_hint"] = connected ? Json(1) : Json("multiple");
    return record;
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>&, const models::Mark*) {
    Json insights = Json::array();
    const Column* sources = link_list(vf, framekeys::SOURCES);
    const Column* targets = link_list(vf, framekeys::TARGETS);
    // Past this point there is at least one link and so one node, which the division for the mean
    // and links.front() in connectivity() rely on.
    if (sources == nullptr || targets == nullptr || sources->size() == 0 || targets->size() == 0) {
        return insights;
    }
    // Ends beyond the shorter list have no partner and are ignored: 5 sources and 3 targets give 3
    // links.
    const std::size_t n_edges = std::min(sources->size(), targets->size());

    // Degrees in order of first appearance; the node set is the degree map's keys.
    OrderedMap<std::string, std::int64_t> degree;
    std::vector<std::pair<std::string, std::string>> links;
    links.reserve(n_edges);
    for (std::size_t i = 0; i < n_edges; ++i) {
        std::string s = node_name(*sources, i);
        std::string t = node_name(*targets, i);
        // A link from a node to itself adds 2 to that node's degree.
        degree[s] += 1;
        degree[t] += 1;
        // The names are moved away here, so the degrees must be counted first.
        links.emplace_back(std::move(s), std::move(t));
    }

    const auto nodes = static_cast<std::int64_t>(degree.size());
    // Counts ordered pairs without self links: a→b and b→c give 3 nodes, 6 pairs and a density of
    // 2/6, rounded to 0.3333. A single node gives 0, hence the test below.
    const std::int64_t max_possible = nodes * (nodes - 1);
    Json topology = Json::object();
    topology["type"] = "topology";
    topology["nodes"] = nodes;
    topology["edges"] = static_cast<std::int64_t>(n_edges);
    topology["density"] = max_possible > 0
                              ? Json(round_to(static_cast<double>(n_edges) / static_cast<double>(max_possible), 4))
                              : Json(0);
    insights.push_back(std::move(topology));

    std::vector<std::pair<std::string, std::int64_t>> sorted_deg(degree.begin(), degree.end());
    // Stable, so nodes of equal degree stay in order of first appearance and the hubs chosen are
    // the same on each run.
    std::stable_sort(sorted_deg.begin(), sorted_deg.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    double sum = 0.0;
    std::int64_t max_degree = 0;
    for (const auto& [node, d] : degree) {
        sum += static_cast<double>(d);
        max_degree = std::max(max_degree, d);
    }
    Json hubs = Json::array();
    for (std::size_t i = 0; i < sorted_deg.size() && i < 3; ++i) {
        hubs.push_back({{"node", sorted_deg[i].first}, {"degree", sorted_deg[i].second}});
    }
    Json distribution = Json::object();
    distribution["type"] = "degree_distribution";
    distribution["mean"] = round_to(sum / static_cast<double>(nodes), 1);
    distribution["max"] = max_degree;
    distribution["hubs"] = std::move(hubs);
    insights.push_back(std::move(distribution));

    // Connectivity is a best effort: a failure drops its record alone.
    try {
        insights.push_back(connectivity(links, degree.size()));
    } catch (const std::exception&) {
    }
    return insights;
}

}  // namespace vexo::builder::construction::graphglyph
