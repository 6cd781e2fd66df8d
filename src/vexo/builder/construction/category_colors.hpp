// The colours of the categories of a figure that shows categories (slices,
// cells, nodes): the frame's palette, or the theme's qualitative palette
// when the frame's gives no colour, so that categories stay apart without
// a colour channel (header only: a module that includes it links
// vexo_color and vexo_theme).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/state.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction {

// max(n, 1) colours as hex texts (ColorPalette::category_colors: a
// qualitative palette's in order), from the frame's palette when it gives
// any, else from the theme's qualitative palette; one colour ("#5470c6")
// only when neither gives one.
inline std::vector<std::string> category_colors(const VizFrame& frame, const State& state, std::int64_t n) {
    const std::int64_t wanted = std::max<std::int64_t>(n, 1);
    std::vector<std::string> out;
    if (frame.cp) {
        for (const auto& color : frame.cp->category_colors(wanted)) out.push_back(color.getHexValue());
    }
    if (out.empty()) {
        const auto theme = themes::resolve_theme_palette(state, models::ColorPaletteCategory::QUALITATIVE);
        if (theme) {
            for (const auto& color : theme->category_colors(wanted)) out.push_back(color.getHexValue());
        }
    }
    if (out.empty()) out.emplace_back("#5470c6");
    return out;
}

}  // namespace vexo::builder::construction
