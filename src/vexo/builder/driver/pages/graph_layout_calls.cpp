// The places of a network's nodes (figurepages.hpp), laid out by the part
// that holds igraph (graph_layout_internal.hpp), loaded on the first call.
#include "vexo/builder/driver/pages/graph_layout_internal.hpp"

namespace vexo::builder {

GraphPlaces graph_places(const Json& payload, const std::function<void(std::string_view)>& progress) {
    static const detail::GraphLayout& layout = load_part<detail::GraphLayout>("graph_layout");
    return layout.graph_places(payload, progress);
}

}  // namespace vexo::builder
