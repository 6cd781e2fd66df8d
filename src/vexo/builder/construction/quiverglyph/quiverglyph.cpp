// The vector-field mark entry and the module's C entry.
#include "vexo/builder/construction/quiverglyph/quiverglyph.hpp"

#include <exception>
#include <memory>

#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"
#include "vexo/builder/construction/quiverglyph/figures/insights.hpp"
#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// The palette chosen in the panel replaces the frame's, unless it is
// "current" (keep the frame's) or not a palette name (the frame's stays).
void apply_selected_palette(VizFrame& frame, const State& state) {
    const Json selected = state.get("SelectedPalette", nullptr);
    if (!selected.is_string() || selected.get<std::string>().empty() || selected == "current") return;
    models::ColorPaletteName name{};
    if (!try_from_text(selected.get<std::string>(), name)) return;
    try {
        frame.cp = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{.id = 1, .name = name});
    } catch (const std::exception&) {
        // A palette that cannot be made leaves the frame's own.
    }
}

// A frame with depth and a "w" column (even an empty one) is a 3D field.
bool holds_3d_field(const VizFrame& frame) {
    return frame.zExtent > 0 && frame.extraData.contains("w");
}

}  // namespace

ConstructionResult process_quiverglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                       const std::string& backend) {
    apply_selected_palette(frame, state);
    if (backend == BACKEND_DECKGL) {
        ConstructionResult layers = process_quiverglyph_deckgl(frame, state);
        return {std::move(layers.object), std::move(layers.kind), nullptr, nullptr};
    }
    if (holds_3d_field(frame)) {
        ConstructionResult scene = process_vtk_3d(frame, state, renderer);
        return {std::move(scene.object), std::move(scene.kind), nullptr, nullptr};
    }
    return process_echarts_2d(frame, state, renderer);
}

const MarkModule& quiverglyph_module() {
    static const MarkModule module{
        .kind = "VectorField",
        .backends = {std::string(BACKEND_ECHARTS), std::string(BACKEND_DECKGL), std::string(BACKEND_VTK)},
        .construct = process_quiverglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // The panel depends on the frame (2D, map or 3D): the host asks
        // quiverglyph_widgets_descriptors(state, frame) for it.
        .widgets = nullptr,
    };
    return module;
}

}  // namespace vexo::builder::construction::quiverglyph

VEXO_MARK_MODULE_ENTRY(quiverglyph, ::vexo::builder::construction::quiverglyph::quiverglyph_module())
