// The places of a network's nodes, laid out before graph.html is written:
// each part of nodes joined by links on its own (a small part with igraph's
// Fruchterman-Reingold layout, a larger one with the multilevel layout of
// graph_multilevel.cpp), the largest part first and the others, and the
// nodes of no link, beside it.
#include <igraph/igraph.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <vector>
#include <string>
#include <utility>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/graph_multilevel.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder {

namespace {

// A node's id or a link's end as the page reads it: a number, or a text
// holding one, is that number ("3" and 3 are the same node); any other
// value is its text.
struct NodeKey {
    bool is_number = false;
    double number = 0;
    std::string text;

    bool operator<(const NodeKey& other) const {
        if (is_number != other.is_number) return is_number;
        return is_number ? number < other.number : text < other.text;
    }
};

NodeKey key_of(const Json& value) {
    if (value.is_number()) {
        const double v = value.get<double>();
        if (std::isfinite(v)) return {true, v == 0 ? 0.0 : v, {}};
    }
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        const auto first = s.find_first_not_of(" \t\n\r\f\v");
        if (first != std::string::npos) {
            const auto last = s.find_last_not_of(" \t\n\r\f\v");
            const std::string trimmed = s.substr(first, last - first + 1);
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(trimmed.c_str(), &end);
            if (end == trimmed.c_str() + trimmed.size() && std::isfinite(v)) return {true, v == 0 ? 0.0 : v, {}};
        }
        return {false, 0, s};
    }
    return {false, 0, value.is_null() ? std::string() : value.dump()};
}

// igraph's objects, freed on every way out.
struct Graph {
    igraph_t graph;
    Graph(const igraph_vector_int_t& edges, igraph_integer_t nodes) {
        if (igraph_create(&graph, &edges, nodes, IGRAPH_UNDIRECTED) != IGRAPH_SUCCESS) {
            throw RuntimeError("the network's layout cannot be made: igraph refused its links");
        }
    }
    ~Graph() { igraph_destroy(&graph); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
};

struct IntVector {
    igraph_vector_int_t v;
    explicit IntVector(igraph_integer_t size) { igraph_vector_int_init(&v, size); }
    ~IntVector() { igraph_vector_int_destroy(&v); }
    IntVector(const IntVector&) = delete;
    IntVector& operator=(const IntVector&) = delete;
};

struct Matrix {
    igraph_matrix_t m;
    Matrix() { igraph_matrix_init(&m, 0, 0); }
    ~Matrix() { igraph_matrix_destroy(&m); }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
};

// How far the layout of a network has come, said through `progress` at
// every tenth of its nodes laid out.
struct LayoutProgress {
    const std::function<void(std::string_view)>* progress;
    std::size_t nodes;
    std::size_t links;
    int said = -10;

    // `share` of the nodes laid out (0 to 1).
    void at(double share) {
        if (progress == nullptr) return;
        const int percent = static_cast<int>(std::clamp(share, 0.0, 1.0) * 100.0);
        if (percent < said + 10 && percent < 100) return;
        said = percent / 10 * 10;
        (*progress)(fmt::format("laying out the network of {} nodes and {} links: {}%", nodes, links, said));
    }
};

// A part of at most this many nodes is laid out by igraph's
// Fruchterman-Reingold layout (each of its steps takes every pair of nodes),
// a larger one by the multilevel layout.
constexpr std::size_t kFewNodes = 200;

void check(igraph_error_t code) {
    if (code != IGRAPH_SUCCESS) {
        throw RuntimeError(fmt::format("the network's layout cannot be made: {}", igraph_strerror(code)));
    }
}

// One part of the network as it is placed: its nodes and their places.
struct Block {
    std::vector<std::size_t> nodes;
    std::vector<std::array<double, 2>> at;
    double link = 0.0;  // the median length of its links

    [[nodiscard]] std::array<double, 2> low() const {
        std::array<double, 2> out{INFINITY, INFINITY};
        for (const auto& p : at) out = {std::min(out[0], p[0]), std::min(out[1], p[1])};
        return out;
    }
    [[nodiscard]] std::array<double, 2> extent() const {
        std::array<double, 2> lo = low(), hi{-INFINITY, -INFINITY};
        for (const auto& p : at) hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
        return {hi[0] - lo[0], hi[1] - lo[1]};
    }
    void move_to(double x, double y) {
        const auto lo = low();
        for (auto& p : at) p = {p[0] - lo[0] + x, p[1] - lo[1] + y};
    }
};

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The first block at the origin; the others beside it on its right, in
// columns as tall as it (or as the tallest of them), top down, `gap` apart.
void pack_beside(std::vector<Block>& blocks, double gap) {
    if (blocks.empty()) return;
    blocks.front().move_to(0.0, 0.0);
    double height = blocks.front().extent()[1];
    for (std::size_t i = 1; i < blocks.size(); ++i) height = std::max(height, blocks[i].extent()[1]);
    double column = blocks.front().extent()[0] + gap, y = 0.0, width = 0.0;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const auto size = blocks[i].extent();
        if (y > 0.0 && y + size[1] > height) {
            column += width + gap;
            y = 0.0;
            width = 0.0;
        }
        blocks[i].move_to(column, y);
        y += size[1] + gap;
        width = std::max(width, size[0]);
    }
}

// The ends of a payload's links by the places of their nodes in its node
// list (links that name no node, and links from a node to itself, left
// out), two numbers a link; nullopt for a payload without a node list.
std::optional<std::pair<std::size_t, std::vector<igraph_integer_t>>> payload_links(const Json& payload) {
    const Json* graph = payload.is_object() && payload.contains("graph_object") ? &payload.at("graph_object") : nullptr;
    if (graph == nullptr || !graph->is_object() || !graph->contains("nodes") || !graph->at("nodes").is_array()) {
        return std::nullopt;
    }
    const Json& nodes = graph->at("nodes");
    const std::size_t n = nodes.size();
    // Node keys: the first node of a key is the one links name.
    std::map<NodeKey, igraph_integer_t> index_of;
    for (std::size_t i = 0; i < n; ++i) {
        const Json& node = nodes[i];
        const Json id = node.is_object() && node.contains("id") && !node.at("id").is_null() ? node.at("id")
                                                                                          : Json(static_cast<double>(i));
        index_of.try_emplace(key_of(id), static_cast<igraph_integer_t>(i));
    }
    std::vector<igraph_integer_t> ends;
    const Json* links = graph->contains("links") && graph->at("links").is_array() ? &graph->at("links") : nullptr;
    if (links != nullptr) {
        ends.reserve(2 * links->size());
        for (const Json& link : *links) {
            if (!link.is_object() || !link.contains("source") || !link.contains("target")) continue;
            const auto source = index_of.find(key_of(link.at("source")));
            const auto target = index_of.find(key_of(link.at("target")));
            if (source == index_of.end() || target == index_of.end() || source->second == target->second) continue;
            ends.push_back(source->second);
            ends.push_back(target->second);
        }
    }
    return std::make_pair(n, std::move(ends));
}

}  // namespace

std::vector<std::int64_t> graph_parts(const Json& payload) {
    auto read = payload_links(payload);
    if (!read || read->first == 0) return {};
    const std::size_t n = read->first;
    const std::vector<igraph_integer_t>& ends = read->second;
    if (n > kMaxLaidOutNodes) return std::vector<std::int64_t>(n, 0);
    IntVector edges(static_cast<igraph_integer_t>(ends.size()));
    std::copy(ends.begin(), ends.end(), VECTOR(edges.v));
    const Graph g(edges.v, static_cast<igraph_integer_t>(n));
    IntVector membership(0);
    check(igraph_rng_seed(igraph_rng_default(), 20261219));
    // Leiden's clustering by modularity: each node weighs its degree, at
    // the resolution of one over twice the links.
    igraph_vector_t degrees;
    check(igraph_vector_init(&degrees, static_cast<igraph_integer_t>(n)));
    for (const igraph_integer_t end : ends) VECTOR(degrees)[end] += 1.0;
    igraph_integer_t clusters = 0;
    const igraph_error_t clustered = igraph_community_leiden(
        &g.graph, nullptr, &degrees, ends.empty() ? 1.0 : 1.0 / static_cast<double>(ends.size()), 0.01, false, 2,
        &membership.v, &clusters, nullptr);
    igraph_vector_destroy(&degrees);
    check(clustered);
    // Numbered by size, the largest 0; of parts alike, the one of the
    // earliest node first.
    std::vector<std::size_t> size, first;
    for (std::size_t i = 0; i < n; ++i) {
        const auto part = static_cast<std::size_t>(VECTOR(membership.v)[i]);
        if (part >= size.size()) {
            size.resize(part + 1, 0);
            first.resize(part + 1, n);
        }
        ++size[part];
        first[part] = std::min(first[part], i);
    }
    std::vector<std::size_t> order(size.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return size[a] != size[b] ? size[a] > size[b] : first[a] < first[b];
    });
    std::vector<std::int64_t> rank(size.size());
    for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = static_cast<std::int64_t>(k);
    std::vector<std::int64_t> parts(n);
    for (std::size_t i = 0; i < n; ++i) parts[i] = rank[static_cast<std::size_t>(VECTOR(membership.v)[i])];
    return parts;
}

GraphPlaces graph_places(const Json& payload, const std::function<void(std::string_view)>& progress) {
    auto read = payload_links(payload);
    if (!read || read->first == 0) return {};
    const std::size_t n = read->first;
    const std::vector<igraph_integer_t>& ends = read->second;
    GraphPlaces places(n);
    if (n > kMaxLaidOutNodes) {
        // Beyond the bound the nodes stand on a circle, in their order.
        if (progress) {
            progress(fmt::format("a network of {} nodes is more than the {} laid out; its nodes are placed on a "
                                 "circle",
                                 n, kMaxLaidOutNodes));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
            places[i] = {std::cos(angle), std::sin(angle)};
        }
        return places;
    }
    if (n == 1) return {{0.0, 0.0}};
    // ---- The network's parts: nodes joined by links, each laid out on its
    // own, the largest in the middle, the others and the nodes of no link
    // beside it (a layout of the whole would fling the parts apart, and the
    // view fitted to them would shrink the network to a blob).
    std::vector<std::size_t> root(n);
    std::iota(root.begin(), root.end(), std::size_t{0});
    const auto find = [&](std::size_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    for (std::size_t e = 0; e + 1 < ends.size(); e += 2) {
        const std::size_t a = find(static_cast<std::size_t>(ends[e]));
        const std::size_t b = find(static_cast<std::size_t>(ends[e + 1]));
        if (a != b) root[std::max(a, b)] = std::min(a, b);
    }
    std::map<std::size_t, std::vector<std::size_t>> by_root;
    for (std::size_t i = 0; i < n; ++i) by_root[find(i)].push_back(i);
    std::vector<std::vector<std::size_t>> parts;
    std::vector<std::size_t> alone;
    for (auto& [first, members] : by_root) {
        if (members.size() == 1) {
            alone.push_back(members.front());
        } else {
            parts.push_back(std::move(members));
        }
    }
    // Largest first; of parts alike, the one of the earliest node.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // The same places for the same network on every run.
    check(igraph_rng_seed(igraph_rng_default(), 20261219));
    constexpr igraph_integer_t kIterations = 500;
    // A large network takes a second or more: every tenth of its nodes laid
    // out is said on the progress line.
    const bool said = n > kQuietLayoutNodes && progress;
    LayoutProgress counting{said ? &progress : nullptr, n, ends.size() / 2};
    counting.at(0.0);
    // Each node's part and its number there; each part's links by those numbers.
    std::vector<std::size_t> local(n, 0), part_of(n, 0);
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (std::size_t k = 0; k < parts[p].size(); ++k) {
            local[parts[p][k]] = k;
            part_of[parts[p][k]] = p;
        }
    }
    std::vector<std::vector<igraph_integer_t>> links_of(parts.size());
    for (std::size_t e = 0; e + 1 < ends.size(); e += 2) {
        const auto a = static_cast<std::size_t>(ends[e]), b = static_cast<std::size_t>(ends[e + 1]);
        links_of[part_of[a]].push_back(static_cast<igraph_integer_t>(local[a]));
        links_of[part_of[a]].push_back(static_cast<igraph_integer_t>(local[b]));
    }
    std::vector<Block> blocks;
    double laid_out = 0.0;  // the share of the nodes laid out
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::vector<std::size_t>& members = parts[p];
        const std::vector<igraph_integer_t>& part_ends = links_of[p];
        Block block;
        block.nodes = members;
        if (members.size() > kFewNodes) {
            // A large part by the multilevel layout, its forces summed on
            // every thread.
            std::vector<std::uint32_t> local_ends(part_ends.begin(), part_ends.end());
            const double share = static_cast<double>(members.size()) / static_cast<double>(n);
            block.at = detail::multilevel_places(members.size(), local_ends, 20261219 + p, [&](double done) {
                counting.at(laid_out + share * done);
            });
        } else {
            IntVector edges(static_cast<igraph_integer_t>(part_ends.size()));
            std::copy(part_ends.begin(), part_ends.end(), VECTOR(edges.v));
            const auto size = static_cast<igraph_integer_t>(members.size());
            const Graph g(edges.v, size);
            Matrix at;
            check(igraph_layout_fruchterman_reingold(&g.graph, &at.m, false, kIterations,
                                                     std::sqrt(static_cast<double>(members.size())),
                                                     IGRAPH_LAYOUT_AUTOGRID, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr));
            for (igraph_integer_t row = 0; row < size; ++row) {
                block.at.push_back({MATRIX(at.m, row, 0), MATRIX(at.m, row, 1)});
            }
        }
        laid_out += static_cast<double>(members.size()) / static_cast<double>(n);
        counting.at(laid_out);
        std::vector<double> lengths;
        for (std::size_t e = 0; e + 1 < part_ends.size(); e += 2) {
            const auto& a = block.at[static_cast<std::size_t>(part_ends[e])];
            const auto& b = block.at[static_cast<std::size_t>(part_ends[e + 1])];
            lengths.push_back(std::hypot(a[0] - b[0], a[1] - b[1]));
        }
        // Every part drawn at one scale: its median link one unit long.
        if (const double link = median(lengths); link > 0 && std::isfinite(link)) {
            for (auto& place : block.at) place = {place[0] / link, place[1] / link};
            block.link = 1.0;
        }
        blocks.push_back(std::move(block));
    }
    // The nodes of no link stand on a grid of the main part's link length,
    // in their order, no taller than the main part.
    const double step = blocks.empty() || !(blocks.front().link > 0) ? 1.0 : blocks.front().link;
    if (!alone.empty()) {
        const double height = blocks.empty() ? 0.0 : blocks.front().extent()[1];
        const std::size_t rows =
            blocks.empty() ? static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(alone.size()))))
                           : std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(height / step)) + 1);
        Block grid;
        grid.nodes = alone;
        for (std::size_t k = 0; k < alone.size(); ++k) {
            grid.at.push_back({static_cast<double>(k / rows) * step, static_cast<double>(k % rows) * step});
        }
        blocks.push_back(std::move(grid));
    }
    pack_beside(blocks, 2.0 * step);
    for (const Block& block : blocks) {
        for (std::size_t k = 0; k < block.nodes.size(); ++k) places[block.nodes[k]] = block.at[k];
    }
    return places;
}

}  // namespace vexo::builder
