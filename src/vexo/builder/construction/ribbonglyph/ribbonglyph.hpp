// Flow marks: each row of the frame is one flow from a source label
// (extraData "source") to a target label (extraData "target"), weighted by
// z when the z extent is not 0. The frame becomes one ECharts Sankey
// diagram: plain labels give a flat diagram whose columns follow the
// longest chain of flows, labels that are "/" paths a hierarchy drawn level
// by level. Nodes are shaded by column from the mark's palette.
//
// ECharts draws a Sankey only when its links form no cycle and its node
// names are unique, so the builder keeps the diagram drawable: a flow from
// a node to itself is dropped, a flow that would close a cycle (in flow
// order) is dropped, and nodes that end up with one name are one node;
// each such change leaves a journal warning.
//
// The module exports its MarkModule through the C entry
// "vexo_ribbonglyph_mark_module" (see ribbonglyph_module()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/ribbonglyph.h"

namespace vexo::builder::construction::ribbonglyph {

// Column colours when the palette gives none.
inline constexpr std::string_view FALLBACK_FIRST = "#5470c6";
inline constexpr std::string_view FALLBACK_SECOND = "#91cc75";

// ---- Entry

// "echarts" -> process_ribbonglyph_echarts; any other back end: ValueError
// "Flow mark does not support backend 'vtk' — use 'echarts'".
VEXO_RIBBONGLYPH_EXPORT ConstructionResult process_ribbonglyph(VizFrame& frame, State& state,
                                                               ViewContext* renderer, const std::string& backend);

// The Sankey option of the frame, as ("echarts" kind); without flows the
// themed figure "Sankey (no data)". Dropped flows and merged nodes go to
// the state's journal.
VEXO_RIBBONGLYPH_EXPORT ConstructionResult process_ribbonglyph_echarts(const VizFrame& frame, State& state);

// ---- Labels and flat depths

// A flow cell as a label: "" for null and NaN; otherwise the text form with
// Unicode white space trimmed at both ends, "" when that is exactly "nan"
// or "None".
VEXO_RIBBONGLYPH_TESTED std::string _sanitize(const Json& val);

// The depth of each label: the number of flows on the longest chain that
// leads to it from a label no flow enters (0 for those, and for labels no
// such label reaches). Flows with an end outside `labels` are ignored.
// Always ends: on a cycle reachable from a root, the depths around it stop
// below the number of labels.
VEXO_RIBBONGLYPH_TESTED std::vector<std::int64_t> _compute_depths_flat(const std::vector<std::string>& labels,
                                                                      const std::vector<std::string>& sources,
                                                                      const std::vector<std::string>& targets);

// ---- Path hierarchies

// Flows between "/" paths as a level-by-level node table: nodes are
// (number of "/", last segment), sorted by depth then segment; a leaf at
// several depths is named "x (L1)", "x (L2)". The side of deeper paths is
// made the target side, and a single top-level root (a source only,
// without "/") loses its flows.
struct HierarchicalFlows {
    std::vector<std::size_t> source_indices;
    std::vector<std::size_t> target_indices;
    std::vector<Json> values;
    std::vector<std::string> display_labels;
    std::vector<std::int64_t> node_depths;
};
VEXO_RIBBONGLYPH_TESTED HierarchicalFlows _prepare_hierarchical(const std::vector<std::string>& sources,
                                                               const std::vector<std::string>& targets,
                                                               const std::vector<Json>& values);

// ---- Drawable links

// The flows (by node name) that keep a Sankey drawable: self-loops are
// dropped, and a flow whose target already reaches its source through the
// flows kept before it is dropped (it closes a cycle). One warning per
// dropped (source, target) pair, in `warnings`.
struct NamedFlows {
    std::vector<std::string> sources;
    std::vector<std::string> targets;
    std::vector<Json> values;
};
VEXO_RIBBONGLYPH_TESTED NamedFlows _acyclic_flows(const NamedFlows& flows, std::vector<std::string>& warnings);

// ---- Colours

using Rgb = std::array<double, 3>;

// "#5470c6" (any number of leading "#", either case, alpha dropped) ->
// (84, 112, 198). ValueError for a pair that is no base-16 number.
VEXO_RIBBONGLYPH_TESTED std::array<std::int64_t, 3> _hex_to_rgb(std::string_view h);

// Each component rounded half to even and clamped to 0..255, as
// "#rrggbb" (lower case). ValueError for NaN, OverflowError for infinities.
VEXO_RIBBONGLYPH_TESTED std::string _rgb_to_hex(const Rgb& rgb);

// The hue of `a` with lightness and saturation moved from those of `a`
// towards those of `b` by `t` (not clamped); 0..255 scale, unrounded.
VEXO_RIBBONGLYPH_TESTED Rgb _lerp_ls_fixed_hue(const Rgb& a, const Rgb& b, double t);

// ---- Description, panel note, insights

// ("Sankey diagram", [`source: "<title>"`, `target: "<title>"`]).
VEXO_RIBBONGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The information note of the mark's panel, alone.
VEXO_RIBBONGLYPH_EXPORT Json flow_widget_descriptors(const State& state, const VizFrame* markFrame);

// "dominant_flow", "connectivity" and "source_concentration" records.
VEXO_RIBBONGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                              const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_RIBBONGLYPH_EXPORT const MarkModule& ribbonglyph_module();

}  // namespace vexo::builder::construction::ribbonglyph
