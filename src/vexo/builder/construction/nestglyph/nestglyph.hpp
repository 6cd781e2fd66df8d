// Partition marks: a hierarchy of labelled rows (an id per row from x, the
// parent's id from the "parent" extra column, an optional value from y) as
// an ECharts sunburst (polar coordinates) or treemap (every other system),
// coloured by bucket and depth; the mark's description, its panel note and
// its insights.
//
// Inner nodes may be written as rows with a blank value or left out (leaf
// rows only, their parents named in the parent column): they are kept or
// made, sized by their children, with a journal warning each.
//
// The rows of one id are one unit, sized by the sum of their values (the
// figure of a long table over few ids sums its rows, as a Sankey sums its
// flows). The hierarchy always comes out finite: rows whose parent chain
// runs in a circle (with whatever hangs below them) are left out, with a
// journal warning, and the rest of the hierarchy draws. A hierarchy deeper
// than MAX_DRAWN_LEVELS, or of more than MAX_DRAWN_UNITS units, is drawn
// to the levels it allows, with a journal warning.
//
// The module exports its MarkModule through the C entry
// "vexo_nestglyph_mark_module" (see nestglyph_module()).
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/nestglyph.h"

namespace vexo::builder::construction::nestglyph {

// Id of the root put above several top-level rows.
inline constexpr std::string_view SYNTHETIC_ROOT = "Total";
// The most levels a partition figure draws. ECharts lays a tree out by
// recursion, level by level, and a browser runs out of script stack at
// some 1,500 levels; a deeper hierarchy is cut here, well short of that.
inline constexpr std::size_t MAX_DRAWN_LEVELS = 500;
// The most units a partition figure draws: past them its first levels
// that hold at most this many are drawn, each unit of the last one sized
// by all below it, with a journal warning.
inline constexpr std::size_t MAX_DRAWN_UNITS = 250'000;

// ---- Entry

// "echarts" -> process_nestglyph_echarts; any other back end: ValueError
// "Partition mark does not support backend 'vtk' — use 'echarts'".
VEXO_NESTGLYPH_EXPORT ConstructionResult process_nestglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                                           const std::string& backend);

// The sunburst ("POLAR") or treemap option of the frame, as ("echarts"
// kind). Drops of the hierarchy assembly go to the state's journal.
VEXO_NESTGLYPH_EXPORT ConstructionResult process_nestglyph_echarts(const VizFrame& frame, State& state);

// ---- Hierarchy assembly

// Category codes to texts: with labels, each number rounded half to even
// (anything else counts as code 0) picks its label, a code outside the
// labels gives its own text form; without labels every cell's text form.
// ValueError/OverflowError for a NaN or infinite code while labels exist.
VEXO_NESTGLYPH_EXPORT std::vector<std::string> _resolve_discrete_labels(const Column& data,
                                                                       const std::vector<std::string>& labels);

// The value list of a hierarchy: one cell per row (numbers, texts, null);
// none when the mark has no values.
using NodeValues = std::optional<std::vector<Json>>;

// Completes a hierarchy as people write it, before the single root:
// - a parent named in `parents` with no row of its own gets one, appended
//   in the order first named, as a top-level row (under its path prefix,
//   "a/b" under "a", when the ids are paths), without a value;
// - when there are values, a row with children and no finite value of its
//   own (blank, NaN, text) takes the sum of its children's values (each
//   finite one, a negative one as 0, filled first), so that inner nodes are
//   sized by their children.
// The lists are edited in place (the value list cut or padded with nulls to the
// ids); repeated ids count by their first row, and a parent cycle sums
// nothing across itself. One line in `warnings` (when given) names the
// parents inferred, and one the rows whose blank value was filled.
// Returns the ids inferred and the ids filled, in row order.
struct CompletedHierarchy {
    std::vector<std::string> inferred;
    std::vector<std::string> filled;
};
VEXO_NESTGLYPH_EXPORT CompletedHierarchy _complete_hierarchy(std::vector<std::string>& raw_ids,
                                                             std::vector<std::string>& parents,
                                                             NodeValues& values,
                                                             std::vector<std::string>* warnings = nullptr);

// Puts the synthetic root "Total" first when more than one row has the
// empty parent: those rows then name "Total" as parent (an id that a row
// holds already takes trailing spaces until it is free), and the value list
// (when there is one) starts with the sum of those of their values that
// read as finite numbers (the integer 0 when none does). Returns whether it added
// the root; the id and parent lists are edited in place. IndexError when a
// top-level row lies past the end of the values.
VEXO_NESTGLYPH_EXPORT bool _ensure_single_root(std::vector<std::string>& raw_ids, std::vector<std::string>& parents,
                                               NodeValues& values);

// The ordered list of root nodes: {"name", ["children"], ["value"]} per
// row, children in row order, a row whose parent is empty or names no id a
// root. A row repeating an earlier id, and rows that no root reaches (a
// parent cycle and what hangs below it), are left out, each with one line
// in `warnings` (when given). Labels default to the ids; IndexError when
// labels or parents are shorter than the ids.
//
// Rows more than `max_levels` levels down (a root is on level 1) are left
// out too, with one line in `warnings` that gives the hierarchy's depth. A
// node of the last level kept that loses its children, and has no finite
// value of its own while the hierarchy has values, takes the value ECharts
// would have summed for it from the rows below (their own finite values,
// a negative one as 0, else their children's sum), so that it keeps its
// share of the figure. Past `max_units` units reached from the roots, only
// the first levels that hold at most that many units together are drawn
// (the first level always), cut as by max_levels, with one line in
// `warnings` that gives the units' count. Time and memory are linear in
// the rows, whatever the depth.
VEXO_NESTGLYPH_EXPORT Json _build_tree(const std::vector<std::string>& raw_ids,
                                       const std::vector<std::string>& parents, const NodeValues& values,
                                       const std::optional<std::vector<std::string>>& labels = std::nullopt,
                                       std::vector<std::string>* warnings = nullptr,
                                       std::size_t max_levels = std::numeric_limits<std::size_t>::max(),
                                       std::size_t max_units = std::numeric_limits<std::size_t>::max());

// ---- Hierarchical colouring

// Styles the tree in place: roots transparent, each child of a root a
// bucket taking the palette colours in turn, every node below shaded from
// its bucket's colour by depth (darker at 1, the colour at 2, lighter
// below, capped), frames on nodes with children and contrasting label
// colours. An empty palette leaves the tree as it is. When darkening
// would make two buckets' fills alike (a CIE76 difference below 10, which
// the palette's colours themselves keep), every node is shaded one depth
// lighter instead: buckets in the palette's own colours, lighter below.
VEXO_NESTGLYPH_EXPORT void _assign_hierarchical_colors(Json& tree, const std::vector<std::string>& palette_colors);

// The fill of a node at `depth` (1 or more) in the bucket of colour `base`.
VEXO_NESTGLYPH_EXPORT std::string _color_for_depth(const std::string& base, int depth);

// ---- Description, panel note, insights

// ("Sunburst" | "Treemap", extras): `parent: "<title>"` when the frame has
// a parent column (title "parent" unless "parent_title" holds one).
VEXO_NESTGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The information note of the mark's panel, alone.
VEXO_NESTGLYPH_EXPORT Json partition_widget_descriptors(const State& state, const VizFrame* markFrame);

// "largest_leaf", "smallest_leaf" (label, value, share of the leaf total)
// and "tree_depth" records.
VEXO_NESTGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                            const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_NESTGLYPH_EXPORT const MarkModule& nestglyph_module();

}  // namespace vexo::builder::construction::nestglyph
