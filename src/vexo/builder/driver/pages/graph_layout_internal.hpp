// The layout of networks (graph_places, graph_parts, figurepages.hpp) with igraph: the
// part libvexo_graph_layout, loaded the first time a network is laid out,
// so that a build of other figures starts without igraph and the numeric
// libraries it needs (LAPACK, BLAS, GLPK, ARPACK). vexo_figurepages
// declares graph_places and defines it by calling this table.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vexo/_extras.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"

namespace vexo::builder::detail {

struct GraphLayout {
    GraphPlaces (*graph_places)(const Json& payload, const std::function<void(std::string_view)>& progress);
    std::vector<std::int64_t> (*graph_parts)(const Json& payload);
};

}  // namespace vexo::builder::detail
