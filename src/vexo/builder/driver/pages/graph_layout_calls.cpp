// The places of a network's nodes and its parts (figurepages.hpp), laid out by the part
// that holds igraph (graph_layout_internal.hpp), loaded on the first call.
#include "vexo/builder/driver/pages/graph_layout_internal.hpp"

namespace vexo::builder {

namespace {

const detail::GraphLayout& layout() {
    static const detail::GraphLayout& table = load_part<detail::GraphLayout>("graph_layout");
    return table;
}

}  // namespace

GraphPlaces graph_places(const Json& payload, const std::function<void(std::string_view)>& progress) {
    return layout().graph_places(payload, progress);
}

std::vector<std::int64_t> graph_parts(const Json& payload) { return layout().graph_parts(payload); }

}  // namespace vexo::builder
