// Flow labels, flat depths, path hierarchies and the drawable link set of
// flow marks.
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"
#include "vexo/builder/construction/ribbonglyph/ribbonglyph_internal.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::ribbonglyph {

// An empty result means "no label", and the callers drop such rows. Stripping comes before the
// comparison, so " nan " is blank too; the two words are matched with their exact case, and a text
// cell that holds one of them is treated as missing.
std::string _sanitize(const Json& val) {
    if (val.is_null()) return "";
    if (val.is_number_float() && std::isnan(val.get<double>())) return "";
    const std::string text = strip_white_space(val.is_string() ? val.get_ref<const std::string&>() : text_of(val));
    if (text == "nan" || text == "None") return "";
    return text;
}

// Gives each label the length of the longest chain of flows that leads to it from a label nothing
// flows into. The result has one depth for each entry of labels, in the same order, repeated
// entries included.
std::vector<std::int64_t> _compute_depths_flat(const std::vector<std::string>& labels,
                                               const std::vector<std::string>& sources,
                                               const std::vector<std::string>& targets) {
    vexo::KeyedMap<std::string, std::size_t> index;
    // A repeated label keeps its first number, so the numbers run from 0 to n - 1 without gaps and
    // can index the vectors below.
    for (const std::string& label : labels) index.emplace(label, index.size());
    const std::size_t n = index.size();
    std::vector<std::set<std::size_t>> out_edges(n);
    std::vector<bool> entered(n, false);
    for (std::size_t i = 0; i < sources.size() && i < targets.size(); ++i) {
        const auto s = index.find(sources[i]);
        const auto t = index.find(targets[i]);
        // A flow with an end that is not among the labels has no influence on the depths.
        if (s == index.end() || t == index.end()) continue;
        out_edges[s->second].insert(t->second);
        entered[t->second] = true;
    }
    // A chain without repeated labels has fewer flows than there are
    // labels; a longer one runs around a cycle, which stops the raising.
    const auto bound = static_cast<std::int64_t>(n);
    // -1 marks a label not yet reached, which differs from depth 0, a starting point.
    std::vector<std::int64_t> depth(n, -1);
    std::deque<std::size_t> frontier;
    for (const std::string& label : labels) {
        const std::size_t k = index.at(label);
        // The test on the depth keeps a repeated label from entering the queue twice.
        if (!entered[k] && depth[k] < 0) {
            depth[k] = 0;
            frontier.push_back(k);
        }
    }
    while (!frontier.empty()) {
        const std::size_t k = frontier.front();
        frontier.pop_front();
        const std::int64_t candidate = depth[k] + 1;
        // With S to A, A to B and B to A there are three labels: S gets 0, A 1 and B 2. The next
        // candidate for A is 3, which is not below the bound, so the loop ends.
        if (candidate >= bound) continue;
        for (std::size_t next : out_edges[k]) {
            // A node is queued again each time its depth rises, so that its successors follow.
            // With A to C, A to B and B to C, C is first given 1 and then raised to 2 through B.
            if (depth[next] < candidate) {
                depth[next] = candidate;
                frontier.push_back(next);
            }
        }
    }
    std::vector<std::int64_t> out;
    out.reserve(labels.size());
    // Labels on a cycle that nothing outside leads into are never reached; their -1 becomes 0.
    for (const std::string& label : labels) out.push_back(std::max<std::int64_t>(depth[index.at(label)], 0));
    return out;
}

namespace internal {

// Serves as the depth of a path: "a" is at 0 and "a/b/c" at 2.
std::size_t slash_count(const std::string& label) {
    return static_cast<std::size_t>(std::count(label.begin(), label.end(), '/'));
}

std::string leaf_of(const std::string& label) {
    const auto slash = label.rfind('/');
    return slash == std::string::npos ? label : label.substr(slash + 1);
}

// Makes the sources the end nearer to the root. Targets "r" and "r" average 0 slashes against 1
// for sources "r/a" and "r/b", so the lists are swapped as a whole, never row by row. Equal
// averages leave the direction as given.
void orient(std::vector<std::string>& sources, std::vector<std::string>& targets) {
    const auto average_depth = [](const std::vector<std::string>& labels) {
        double sum = 0;
        for (const std::string& label : labels) sum += static_cast<double>(slash_count(label));
        return sum / static_cast<double>(labels.empty() ? 1 : labels.size());
    };
    if (average_depth(sources) > average_depth(targets)) std::swap(sources, targets);
}

bool prune_single_root(std::vector<std::string>& sources, std::vector<std::string>& targets,
                       std::vector<Json>& values) {

    // The root must be a source without a slash that is nowhere a target. Exactly one such label
    // is required; with none or several the function returns false and changes nothing.
    const vexo::KeyedSet<std::string> target_set(targets.begin(), targets.end());
    std::vector<std::string> pure_sources;
    for (const std::string& source : sources) {
        if (!target_set.contains(source) && source.find('/') == std::string::npos &&
            std::find(pure_sources.begin(), pure_sources.end(), source) == pure_sources.end()) {
            pure_sources.push_back(source);
        }
    }
    if (pure_sources.size() != 1) return false;
    // This refers to the copy held in pure_sources, so it stays valid while the argument lists are
    // replaced.
    const std::string& root = pure_sources.front();
    std::vector<std::string> kept_sources;
    std::vector<std::string> kept_targets;
    std::vector<Json> kept_values;
    const std::size_t n = std::min({sources.size(), targets.size(), values.size()});
    for (std::size_t i = 0; i < n; ++i) {
        // With "r" to "r/a" and "r/a" to "r/a/x", the first flow goes and the second stays. True
        // is returned even when no flow is left, so the lists may come back empty.
        if (sources[i] == root) continue;
        kept_sources.push_back(sources[i]);
        kept_targets.push_back(targets[i]);
        kept_values.push_back(values[i]);
    }
    sources = std::move(kept_sources);
    targets = std::move(kept_targets);
    values = std::move(kept_values);
    return true;
}

}  // namespace internal

// Turns path labels into numbered nodes. A node is known by its depth and last segment, not by its
// full path, so "a/x" and "b/x" share one node. The index lists refer to display_labels and
// node_depths, which are parallel to each other.
HierarchicalFlows _prepare_hierarchical(const std::vector<std::string>& sources_in,
                                        const std::vector<std::string>& targets_in, const std::vector<Json>& values) {
    std::vector<std::string> sources = sources_in;
    std::vector<std::string> targets = targets_in;
    HierarchicalFlows out;
    out.values = values;
    internal::orient(sources, targets);
    internal::prune_single_root(sources, targets, out.values);

    using Node = std::pair<std::size_t, std::string>;  // (depth, leaf): sorts as the table does
    const std::size_t n = std::min(sources.size(), targets.size());
    std::vector<Node> src_nodes;
    std::vector<Node> tgt_nodes;
    std::map<Node, std::size_t> node_idx;
    for (std::size_t i = 0; i < n; ++i) {
        src_nodes.emplace_back(internal::slash_count(sources[i]), internal::leaf_of(sources[i]));
        tgt_nodes.emplace_back(internal::slash_count(targets[i]), internal::leaf_of(targets[i]));
        node_idx.emplace(src_nodes.back(), 0);
        node_idx.emplace(tgt_nodes.back(), 0);
    }
    vexo::KeyedMap<std::string, std::size_t> label_counts;
    // Numbers are given only after all nodes are in the map, because a node inserted later can
    // sort before earlier ones. The order is by depth, then by leaf.
    for (auto& [node, index] : node_idx) {
        index = out.display_labels.size();
        out.display_labels.push_back(node.second);
        out.node_depths.push_back(static_cast<std::int64_t>(node.first));
        ++label_counts[node.second];
    }
    for (std::size_t k = 0; k < out.display_labels.size(); ++k) {
        // A leaf "x" found at depths 1 and 2 is shown as "x (L1)" and "x (L2)". The counts come
        // from the bare leaves, so adding one suffix does not affect the test for the next node.
        if (label_counts[out.display_labels[k]] > 1) {
            out.display_labels[k] += " (L" + std::to_string(out.node_depths[k]) + ")";
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        out.source_indices.push_back(node_idx.at(src_nodes[i]));
        out.target_indices.push_back(node_idx.at(tgt_nodes[i]));
    }
    return out;
}

// Flows are taken in row order and each is kept only if the kept ones stay free of cycles. Earlier
// rows therefore win: of A to B, B to C and C to A, the last is left out. Repeated pairs are all
// kept and not summed.
NamedFlows _acyclic_flows(const NamedFlows& flows, std::vector<std::string>& warnings) {
    vexo::KeyedMap<std::string, std::size_t> index;
    const auto id_of = [&](const std::string& name) { return index.emplace(name, index.size()).first->second; };
    std::vector<std::vector<std::size_t>> kept_edges;
    std::set<std::pair<std::size_t, std::size_t>> kept_pairs;
    // Repeated rows of a rejected pair give a single warning.
    std::set<std::pair<std::size_t, std::size_t>> warned;

    // Whether `to` is reached from `from` through the kept flows.
    const auto reaches = [&](std::size_t from, std::size_t to) {
        // The vector is sized by kept_edges, so both nodes must have their place there before the
        // search starts.
        std::vector<bool> seen(kept_edges.size(), false);
        std::vector<std::size_t> stack = {from};
        seen[from] = true;
        while (!stack.empty()) {
            const std::size_t node = stack.back();
            stack.pop_back();
            if (node == to) return true;
            for (std::size_t next : kept_edges[node]) {
                if (!seen[next]) {
                    seen[next] = true;
                    stack.push_back(next);
                }
            }
        }
        return false;
    };

    NamedFlows out;
    const std::size_t n = std::min({flows.sources.size(), flows.targets.size(), flows.values.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& source = flows.sources[i];
        const std::string& target = flows.targets[i];
        const std::size_t s = id_of(source);
        const std::size_t t = id_of(target);
        // New names must get an empty edge list before reaches indexes the vectors with their
        // numbers.
        if (kept_edges.size() < index.size()) kept_edges.resize(index.size());
        const bool loop = s == t;
        // The new flow closes a cycle exactly when its target already leads back to its source. A
        // pair that was kept before needs no search, since adding it again cannot change what is
        // reachable.
        if (loop || (!kept_pairs.contains({s, t}) && reaches(t, s))) {
            if (warned.insert({s, t}).second) {
                warnings.push_back(loop ? "Flow mark: the flow from " + quoted_text(source) +
                                              " to itself is left out \u2014 a Sankey diagram cannot draw it"
                                        : "Flow mark: the flow from " + quoted_text(source) + " to " +
                                              quoted_text(target) +
                                              " closes a cycle and is left out \u2014 a Sankey diagram cannot draw it");
            }
            continue;
        }
        // The edge list takes each pair once to keep the search short, while the output below
        // takes each kept row.
        if (kept_pairs.insert({s, t}).second) kept_edges[s].push_back(t);
        out.sources.push_back(source);
        out.targets.push_back(target);
        out.values.push_back(flows.values[i]);
    }
    return out;
}

}  // namespace vexo::builder::construction::ribbonglyph
