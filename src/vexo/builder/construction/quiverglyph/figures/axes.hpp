// Axes and magnitude colour bars of the 2D vector-field figure.
//
// The figure has up to three kinds of series that carry a magnitude: the
// animated flow ("flowGL") and the drawn arrows ("custom"), whose items are
// five numbers with the magnitude last (dimension 4), and the static
// streamlines ("lines"), whose items carry it as their "value". The visual
// maps colour them by magnitude with the frame's palette and show one
// vertical colour bar placed by the theme's "visualmap_*" tokens.
#pragma once

#include <string>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// One value axis in the theme's colours: {"type": "value", "name",
// "scale": true, "nameLocation": "middle", "nameGap": 40, "nameTextStyle",
// "axisLine": {"show": false}, "axisTick", "axisLabel", "splitLine"}, from
// the tokens "axis_name", "font_family", "font_size_axis_name",
// "axis_line", "axis_label" and "split_line" (a missing token is a
// KeyError of the token lookup). The name comes from the frame and is
// neutralised against the "__JSFN__" prefix. No "min" or "max": the figure
// sets them. A new mapping on every call.
VEXO_QUIVERGLYPH_EXPORT Json axis(const Json& tokens, const std::string& name);

// Which magnitude series the figure made, and the palette's direction.
struct VisualMapFlags {
    bool has_flow = false;           // animated streamlines ("flowGL")
    bool has_static_lines = false;   // static streamlines ("lines")
    bool has_custom_arrows = false;  // arrows ("custom")
    bool flip_palette = false;       // colours in reverse order
};

// The "visualMap" list of the figure: empty for an empty series list (the
// palette is not read then); else the frame's palette sampled at the token
// "visualmap_n_stops" as "#RRGGBB" stops (reversed when flipped) in one
// base entry {"type": "continuous", "min", "max", then the colour-bar
// layout}, followed by "show" and "dimension":
//   - flow or arrows without static lines, or no flag at all: one drawn
//     entry on dimension 4;
//   - static lines only: one drawn entry on "value";
//   - static lines with flow or arrows: a drawn dimension-4 entry limited
//     ("seriesIndex") to the "flowGL" and "custom" series, then a hidden
//     "value" entry limited to the "lines" series, each only when it has
//     series (a series without "type" is a KeyError).
// The probe series of the figure ("custom") count as arrows: they are
// coloured by their magnitude like the arrows.
// AttributeError when the frame has no palette and there are series.
VEXO_QUIVERGLYPH_EXPORT Json build_2d_visualmaps(const Json& series_list, double mag_min, double mag_max,
                                                 const VizFrame& frame, const Json& tokens,
                                                 const VisualMapFlags& flags);

// The visual maps of a shown figure after its series changed (probe
// series added or taken away): the colour bar of the first entry, split
// for `series_list` as build_2d_visualmaps splits it, the flags read from
// the series' types; every "custom" series is coloured on dimension 4.
// Null or an empty list stays as it is.
VEXO_QUIVERGLYPH_EXPORT Json visualmaps_for_series(const Json& visual_maps, const Json& series_list);

}  // namespace vexo::builder::construction::quiverglyph
