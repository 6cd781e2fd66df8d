// Parallel-coordinates marks: up to six dimensions of a frame (x, y, z and
// the extra dimensions "dim4", "dim5", "dim6") as ECharts parallel axes with
// one polyline per row, one series per colour group when the frame has a
// discrete colour channel; the mark's description, panel note and insights.
//
// The module exports its MarkModule through the C entry
// "vexo_polyaxisglyph_mark_module" (see polyaxisglyph_module()).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/polyaxisglyph.h"

namespace vexo::builder::construction::polyaxisglyph {

// Line colour when the palette gives none.
inline constexpr std::string_view FALLBACK_COLOR = "#5470c6";

// The extra dimension keys, in their order.
inline constexpr std::string_view EXTRA_DIMENSIONS[] = {"dim4", "dim5", "dim6"};

// ---- Entry

// "echarts" -> process_polyaxisglyph_echarts; any other back end:
// ValueError "Parallel mark does not support backend 'vtk' — use 'echarts'".
VEXO_POLYAXISGLYPH_EXPORT ConstructionResult process_polyaxisglyph(VizFrame& frame, State& state,
                                                                   ViewContext* renderer, const std::string& backend);

// The parallel option of the frame, as ("echarts" kind); without
// dimensions the figure "Parallel (no data)".
VEXO_POLYAXISGLYPH_EXPORT ConstructionResult process_polyaxisglyph_echarts(const VizFrame& frame,
                                                                           const State& state);

// ---- Dimensions

// One axis: its name and one value per row (numbers, or label texts).
struct ParallelDimension {
    std::string label;
    std::vector<Json> values;
    bool operator==(const ParallelDimension&) const = default;
};

// The listed dimensions in the order x, y, z, dim4, dim5, dim6: a
// positional axis when its extent is not 0 or it is categorical (codes
// turned into labels), an extra dimension when it holds values (titled by
// "<key>_title", else the key). The flag is true when a categorical axis
// or an extra dimension holding a text is listed.
VEXO_POLYAXISGLYPH_TESTED std::pair<std::vector<ParallelDimension>, bool> _collect_parallel_dimensions(
    const VizFrame& frame);

// Category codes to labels (see category_label); without labels the cells
// as they are.
std::vector<Json> _resolve_discrete_labels(const Column& data, const std::vector<std::string>& labels);

// ---- Description, panel note, insights

// ("Parallel categories" when x and y, and z when its extent is above 0,
// are discrete; else "Parallel coordinates", extras): one line
// `dim5: "<title>"` per extra dimension key present.
VEXO_POLYAXISGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The information note of the mark's panel, alone.
VEXO_POLYAXISGLYPH_EXPORT Json parallel_widget_descriptors(const State& state, const VizFrame* markFrame);

// "strongest_correlation" (the most correlated pair of numeric dimensions,
// |r| at least 0.2) and "group_separability" (the dimension whose colour
// group means lie furthest apart, in standard deviations, above 1.0). A
// dimension whose length differs (an extra dimension from another data set)
// is paired only with dimensions of its own length and left out of the
// group separation when the colour's length differs, each with an insights
// warning; what was found stays. ValueError for a colour value that is no
// number.
VEXO_POLYAXISGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                                const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_POLYAXISGLYPH_EXPORT const MarkModule& polyaxisglyph_module();

}  // namespace vexo::builder::construction::polyaxisglyph
