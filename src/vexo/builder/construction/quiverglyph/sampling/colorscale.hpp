// Colour scales of the vector-field probes: a list of stops [position,
// "rgb(r,g,b)"], made from a palette and sampled at a position.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::models {
class ColorPalette;
}

namespace vexo::builder::construction::quiverglyph {

// The grey of a missing or empty scale.
inline constexpr const char* COLORSCALE_GREY = "rgb(128,128,128)";

// 11 stops at i / 10 carrying the palette's gradient_stops(11) colours as
// "rgb(r,g,b)" (alpha dropped, the palette's `flipped` not applied); an
// empty list when the palette gives no colours.
VEXO_QUIVERGLYPH_EXPORT Json palette_to_colorscale(models::ColorPalette& palette);

// The colour at t (clipped to [0, 1]) of a scale: the first segment in list
// order whose ends hold t is blended linearly, channels rounded half to
// even; t outside every segment (or NaN) gives the last stop's colour.
// Anything but a non-empty array gives COLORSCALE_GREY. A malformed stop or
// colour text throws (ValueError, TypeError, IndexError).
VEXO_QUIVERGLYPH_EXPORT std::string sample_colorscale(const Json& colorscale, double t);

// The colour at t of a scale (sample_colorscale) as red, green and blue
// from 0 to 1. The errors of sample_colorscale, and IndexError for a colour
// text of fewer than three numbers.
VEXO_QUIVERGLYPH_EXPORT std::array<double, 3> colorscale_rgb(const Json& colorscale, double t);

// The integers of a colour text: "rgb(10.9, 20 ,30)" -> 10, 20, 30 (each
// piece read as a number and truncated); a text that does not begin with
// "rgb" reads as 0, 0, 0. ValueError for a piece that is no number.
VEXO_QUIVERGLYPH_EXPORT std::vector<long long> parse_rgb_text(const std::string& rgb_str);

}  // namespace vexo::builder::construction::quiverglyph
