// The settings panel of vector-field marks, as widget descriptors.
//
// quiverglyph_widgets_descriptors gives a 3D frame (zExtent > 0 with a "w"
// component) the 3D panel and every other frame the panel shared by 2D
// figures and maps. Both start from the common settings record. A panel
// writes the starting values of its settings into the state, where the
// vector-field builders read them, but only the keys the state lacks: a
// value the user (or a host) set stays as it is.
//   - common: "vector.use_arrows", "vector.use_streamlines" (the mark's
//     settings by the builders' rule, get_render_mode: unset means
//     streamlines only), "vector.VectorSampleCount" (min(n, 1000) for n
//     points), "vector.animateFlow" and "vector.AddProbes" (false),
//     "SelectedPalette" ("current") and "FlipPalette" (false);
//   - 2D: "vector.animateFlow" true (before the common step);
//   - 3D: the probe keys (probes off, guide planes at the centre of the
//     data, previews empty, the place-probe button disabled).
//
// "label", "title", "text" and "content" values are translation keys of
// the host; conditions are {"key", "op": "===", "value": true}.
#pragma once

#include <string>
#include <string_view>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The palette choice that keeps the specification's palette.
inline constexpr const char* PALETTE_CURRENT = "current";

// A palette name as the selector shows it: "_" to blanks, then in every run
// of letters the first upper case and the rest lower case ("VIRIDIS_STD" ->
// "Viridis Std", "TABLEAU_20" -> "Tableau 20").
VEXO_QUIVERGLYPH_EXPORT std::string palette_title(std::string_view name);

// The common settings record, in this order: "default_scale" (the mark's
// scale when it is a number, an integer kept; else 1.0), "scale_config"
// ({"min", "max", "step"} of the arrow-scale slider), "show_arrows_default"
// and "show_lines_default" (the mark's flags; unset, or without a
// vector-field mark: false and true), "sample_floor" (min(n, 100)),
// "default_sample" (min(n, 1000)) and "sample_max" (the larger of
// default_sample and the state's count capped to n and VF_HARD_MAX) for the
// frame's n x values,
// "palette_items" ([{"title", "value"}]: "Current (AI)" / "current", the
// palette presets in registry order, then the control-point presets that
// are not presets already), "palette_default" "current" and
// "flipped_default" false. Writes the state keys of the file comment.
// `is_geo` does not change the result.
VEXO_QUIVERGLYPH_EXPORT Json vf_widgets_common(State& state, const VizFrame& markFrame, bool is_geo);

// The 2D and map panel: the note, the render-mode group (arrows,
// streamlines, arrow scale, sample count, streamline density; for 2D also
// the streamline size, the flow animation and its speed), the colouring
// group (palette and flip) and, for 2D only, a divider and the probe group.
// Starts "vector.animateFlow" at true when the state has no value.
VEXO_QUIVERGLYPH_EXPORT Json vf_widgets_2d(State& state, const VizFrame& markFrame, bool is_geo);

// The 3D panel: the note, the render-mode group (eight controls), the
// colouring group, the probes group (switch, hint, one guide-plane slider
// per axis over the data's range, two preview texts, place and clear
// buttons) and the clipping descriptor. Starts the probe keys the state
// lacks.
// An axis without a finite value gets the range [0.0, 0.0].
VEXO_QUIVERGLYPH_EXPORT Json vf_widgets_3d(State& state, const VizFrame& markFrame, bool is_geo);

// The panel of a vector-field mark: the 3D panel when the frame's zExtent
// is above 0 and its extraData holds "w", else the 2D panel; `is_geo` is
// true for the coordinate system "GEO".
VEXO_QUIVERGLYPH_EXPORT Json quiverglyph_widgets_descriptors(State& state, const VizFrame& markFrame);

}  // namespace vexo::builder::construction::quiverglyph
