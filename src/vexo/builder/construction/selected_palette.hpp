// The palette a figure is drawn with when the panel may have chosen one,
// for the construction modules whose panels offer a palette choice
// (header only: a module that includes it links vexo_color).
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction {

// The palette named by the state's "SelectedPalette", or the frame's own
// when that is missing, "current", not a palette name, or a palette that
// cannot be made.
inline std::shared_ptr<models::ColorPalette> selected_palette(const VizFrame& frame, const State& state) {
    const Json selected = state.get("SelectedPalette", nullptr);
    if (!selected.is_string() || selected.get<std::string>().empty() || selected == "current")
        return frame.cp;
    models::ColorPaletteName name{};
    if (!try_from_text(selected.get<std::string>(), name)) return frame.cp;
    try {
        return std::make_shared<models::ColorPalette>(models::ColorPalette::Init{.id = 1, .name = name});
    } catch (const std::exception&) {
        return frame.cp;  // a palette that cannot be made leaves the frame's
    }
}

}  // namespace vexo::builder::construction
