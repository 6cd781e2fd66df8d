// Choropleth marks: the frame of one choropleth mark as one deck.gl
// "GeoJsonLayer" (kind "map") whose features are the frame's regions,
// filled with the palette colour of each region's value, and whose
// "description" is the HTML colour legend; the mark's description, panel
// note and insights.
//
// The layer is given in the engine's layer-builder form ({"type":
// "GeoJsonLayer", "id": "choropleth-layer", "data": {"type":
// "FeatureCollection", "features": [...]}, "pickable": true, ...,
// "get_fill_color": "properties.fill_color", ..., "description": legend}),
// which the map page turns into deck.gl's JSON form.
//
// The module exports its MarkModule through the C entry
// "vexo_regionglyph_mark_module" (see regionglyph_module()).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/regionglyph.h"

namespace vexo::builder::construction::regionglyph {

// ---- Entry (regionglyph.cpp)

// Logs the back end, warns when it is not "deckgl", and returns the layer
// of process_choropleth_deckgl whatever it was.
VEXO_REGIONGLYPH_EXPORT ConstructionResult process_choropleth(VizFrame& frame, State& state,
                                                              ViewContext* renderer, const std::string& backend);

// ("Choropleth map", no extras) for any frame and back end.
VEXO_REGIONGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The panel: one information note (no control, no state key).
VEXO_REGIONGLYPH_EXPORT Json choropleth_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- Layer (choroplethlayer.cpp)

// Legend and fill colours without palette colours.
VEXO_REGIONGLYPH_EXPORT extern const std::vector<std::array<int, 3>> DEFAULT_LEGEND_COLORS;

// The GeoJSON layer of the frame's "geometry" list, as ("map" kind). Null
// entries and the texts "", "None" and "nan" are left out; other texts are
// read as JSON. A text that is no GeoJSON mapping, and a region the map
// cannot place (see internal::region_shape: a latitude past a pole, a
// longitude that is no finite number), is left out; the journal's warning
// names the first rows left out and why. Each feature's properties are the region's colour value, its
// fill [r, g, b, 180] (from the scale the legend shows: the palette, or
// the default colours when it gives none) and its index in the list.
// Without a geometry list: the empty layer "choropleth-empty".
VEXO_REGIONGLYPH_EXPORT ConstructionResult process_choropleth_deckgl(const VizFrame& frame, State& state);

// ---- Legend (choroplethlegend.cpp)

// The legend card: the escaped colour title (blank for "EMPTY", no colour
// channel), a gradient bar through the
// colours (each [r, g, b, ...]) and five tick labels from the lower to the
// upper colour bound. Nothing when the palette is empty. TypeError for a
// bound that is no number.
VEXO_REGIONGLYPH_TESTED std::optional<std::string> _legend_html(const VizFrame& frame,
                                                                const std::vector<std::vector<int>>& palette_rgb);

namespace detail {
// A tick label among ticks `step` apart that reach `reach`, by the rule of
// every key and axis (key_number_text).
VEXO_REGIONGLYPH_TESTED std::string tick_label(double v, double step = 0.0, double reach = 0.0);
}  // namespace detail

// ---- Insights (choroplethinsights.cpp)

// "coverage", then "extremes" (discrete colour with x labels) or
// "value_range" of the finite colour values; empty without any.
VEXO_REGIONGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                              const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_REGIONGLYPH_EXPORT const MarkModule& regionglyph_module();

}  // namespace vexo::builder::construction::regionglyph
