// Network marks: the frame of one network mark (kind Node) as a graph
// payload of nodes and links for the host's graph view, its description,
// the two controls of its panel and its insights.
//
// The payload is {"graph_object": {"nodes": [...], "links": [...]},
// "is_3d": ...}. Nodes come from the frame's "nodeProperties" (one JSON
// object text per node, the node's id is its position), links from
// "sources" and "targets" at equal positions. A link end must name a node
// (a whole number, or a text holding one, from 0 to the last id): a link
// with an end that names none is left out with a journal warning, and the
// ends of the others are passed on as the data holds them.
// "is_3d" is the state's "node.is3D", false when it holds nothing.
//
// The module exports its MarkModule through the C entry
// "vexo_graphglyph_mark_module" (see graphglyph_module()).
#pragma once

#include <memory>
#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/graphglyph.h"

namespace vexo::builder::construction::graphglyph {

// The graph payload of the frame, as ("graph" kind), whatever the back end;
// no handlers. Fails (ValueError, or the JSON reader's error) when one of
// the three lists is missing, a node property is not the text of a JSON
// object, or "targets" is shorter than "sources".
VEXO_GRAPHGLYPH_EXPORT ConstructionResult process_graphglyph(VizFrame& frame, State& state,
                                                             ViewContext* renderer, const std::string& backend);

// ("Network graph", no extras) for any frame and back end.
VEXO_GRAPHGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The note and the 3D switch of the panel: the switch's key is the mark's
// tag and ".is3D", its default true exactly when the mark's is3D is true.
// The state is not read.
VEXO_GRAPHGLYPH_EXPORT Json node_widget_descriptors(const State& state, const VizFrame& markFrame);

// Topology, degree-distribution and connectivity records of the frame's
// links (empty when either link list is missing or empty). A node is the
// text form of a link end: the integer 5 and the text "5" are one node.
VEXO_GRAPHGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                             const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_GRAPHGLYPH_EXPORT const MarkModule& graphglyph_module();

}  // namespace vexo::builder::construction::graphglyph
