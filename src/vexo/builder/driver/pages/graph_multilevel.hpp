// The layout of one large connected part of a network (not part of the
// library's interface): a multilevel spring-electrical layout whose forces
// are summed on every thread of the pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vexo::builder::detail {

// The places of `nodes` nodes joined by `ends` (pairs of node numbers
// below `nodes`, a link from a node to itself left out by the caller; a
// link named twice pulls twice as hard). The network is coarsened level by
// level (pairs of linked nodes merged, and the nodes of one link into their
// neighbour) down to a few dozen nodes, laid out there, and the places are
// carried back up, each level settled by its own forces: springs along the
// links, every node pushing every other away (summed over a quadtree of the
// places, cells far away taken whole). The same network and seed give the
// same places whatever the number of threads. Links lie about one unit
// long. `progress`, when given, hears the share of the work done (0 to 1)
// after each round of steps.
std::vector<std::array<double, 2>> multilevel_places(std::size_t nodes, const std::vector<std::uint32_t>& ends,
                                                     std::uint64_t seed,
                                                     const std::function<void(double)>& progress = {});

}  // namespace vexo::builder::detail
