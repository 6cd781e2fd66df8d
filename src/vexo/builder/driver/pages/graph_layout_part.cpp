// The entry of the part libvexo_graph_layout (graph_layout_internal.hpp).
#include "vexo/builder/driver/pages/graph_layout_internal.hpp"

#include "vexo/export/graph_layout.h"

namespace {

// These must bind to the igraph definitions in graph_layout.cpp; the forwarders of
// graph_layout_calls.cpp bear the same names and would call back through this table without end.
const vexo::builder::detail::GraphLayout kTable = {.graph_places = &vexo::builder::graph_places,
                                                   .graph_parts = &vexo::builder::graph_parts};

}  // namespace

// C linkage keeps the name unmangled; the table is static, so callers never free it.
extern "C" VEXO_GRAPH_LAYOUT_EXPORT const vexo::builder::detail::GraphLayout* vexo_graph_layout_part() {
    return &kTable;
}
