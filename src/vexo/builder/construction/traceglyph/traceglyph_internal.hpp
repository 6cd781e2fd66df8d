// Pieces shared by the line builders (not exported).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"

namespace vexo::builder::construction::traceglyph::internal {

// Whether the text names a title: neither empty nor "EMPTY".
bool has_title(const std::string& title);

// The hex texts of the colours of n categories from the frame's palette
// (ColorPalette::category_colors); a frame
// without a palette, or a palette that gives no colour, gives the one
// colour FALLBACK_LINE_COLOR instead (never an empty list).
std::vector<std::string> palette_or_fallback(const VizFrame& frame, std::int64_t n);

}  // namespace vexo::builder::construction::traceglyph::internal
