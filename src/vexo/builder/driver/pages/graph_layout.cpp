// The places of a network's nodes, laid out with igraph's Fruchterman-
// Reingold layout before graph.html is written.
#include <igraph/igraph.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "vexo/builder/driver/pages/figurepages.hpp"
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

// How far a layout has come, counted in igraph's calls of its
// interruption handler, and said through `progress` every tenth.
struct LayoutProgress {
    const std::function<void(std::string_view)>* progress;
    std::size_t nodes;
    std::size_t links;
    long iterations;
    long calls;
    int said;

    void say(int percent) {
        (*progress)(fmt::format("laying out the network of {} nodes and {} links: {}%", nodes, links, percent));
        said = percent;
    }
};

thread_local LayoutProgress* current_layout = nullptr;

igraph_error_t count_layout_step(void*) {
    LayoutProgress* at = current_layout;
    if (at == nullptr || at->progress == nullptr) return IGRAPH_SUCCESS;
    const auto percent = static_cast<int>(std::min<long>(99, 100 * ++at->calls / std::max(1L, at->iterations)));
    if (percent >= at->said + 10) at->say(percent / 10 * 10);
    return IGRAPH_SUCCESS;
}

// Counts the layout's steps into `progress` while it lives.
class LayoutProgressScope {
public:
    explicit LayoutProgressScope(LayoutProgress& progress)
        : previous_(igraph_set_interruption_handler(count_layout_step)), outer_(current_layout) {
        current_layout = &progress;
    }
    ~LayoutProgressScope() {
        current_layout = outer_;
        igraph_set_interruption_handler(previous_);
    }
    LayoutProgressScope(const LayoutProgressScope&) = delete;
    LayoutProgressScope& operator=(const LayoutProgressScope&) = delete;

private:
    igraph_interruption_handler_t* previous_;
    LayoutProgress* outer_;
};

void check(igraph_error_t code) {
    if (code != IGRAPH_SUCCESS) {
        throw RuntimeError(fmt::format("the network's layout cannot be made: {}", igraph_strerror(code)));
    }
}

}  // namespace

GraphPlaces graph_places(const Json& payload, const std::function<void(std::string_view)>& progress) {
    const Json* graph = payload.is_object() && payload.contains("graph_object") ? &payload.at("graph_object") : nullptr;
    if (graph == nullptr || !graph->is_object() || !graph->contains("nodes") || !graph->at("nodes").is_array()) {
        return {};
    }
    const Json& nodes = graph->at("nodes");
    const std::size_t n = nodes.size();
    if (n == 0) return {};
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
    IntVector edges(static_cast<igraph_integer_t>(ends.size()));
    std::copy(ends.begin(), ends.end(), VECTOR(edges.v));
    const Graph g(edges.v, static_cast<igraph_integer_t>(n));
    Matrix at;
    // The same places for the same network on every run.
    check(igraph_rng_seed(igraph_rng_default(), 20261219));
    constexpr igraph_integer_t kIterations = 500;
    const double start_temperature = std::sqrt(static_cast<double>(n));
    // A large network takes seconds: igraph asks whether to stop once per
    // iteration of its grid layout, and every tenth of the iterations is
    // said on the progress line.
    const bool said = n > kQuietLayoutNodes && progress;
    LayoutProgress counting{said ? &progress : nullptr, n, ends.size() / 2, kIterations, 0, 0};
    const LayoutProgressScope scope(counting);
    if (said) counting.say(0);
    check(igraph_layout_fruchterman_reingold(&g.graph, &at.m, false, kIterations, start_temperature,
                                             IGRAPH_LAYOUT_AUTOGRID, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (said) counting.say(100);
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = static_cast<igraph_integer_t>(i);
        places[i] = {MATRIX(at.m, row, 0), MATRIX(at.m, row, 1)};
    }
    return places;
}

}  // namespace vexo::builder
