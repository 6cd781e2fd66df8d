// The vector-field mark entry: applies the panel's palette choice to the
// frame and hands it to one output — map layers for the deck.gl back end,
// the VTK scene for a frame with depth and a third component, the 2D
// ECharts figure otherwise — and the module's C entry.
#pragma once

#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The frame's data decide between the 2D figure and the 3D scene, not the
// back end: a frame with a positive z extent and a "w" column is a 3D scene
// whatever the back end (except "deckgl", which always gives map layers).
// Only the 2D figure carries click and hover handlers; they work on
// `renderer` (the view that shows the figure) and on `state`.
VEXO_QUIVERGLYPH_EXPORT ConstructionResult process_quiverglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                                               const std::string& backend);

// The module as the driver's mark table reaches it.
VEXO_QUIVERGLYPH_EXPORT const MarkModule& quiverglyph_module();

}  // namespace vexo::builder::construction::quiverglyph
