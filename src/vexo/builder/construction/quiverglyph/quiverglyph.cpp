// The vector-field mark entry and the module's C entry.
#include "vexo/builder/construction/quiverglyph/quiverglyph.hpp"

#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"
#include "vexo/builder/construction/quiverglyph/figures/insights.hpp"
#include "vexo/builder/construction/quiverglyph/figures/widgets.hpp"
#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"
#include "vexo/builder/construction/selected_palette.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// A frame with depth and a "w" column (even an empty one) is a 3D field.
bool holds_3d_field(const VizFrame& frame) {
    return frame.zExtent > 0 && frame.extraData.contains("w");
}

}  // namespace

ConstructionResult process_quiverglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                       const std::string& backend) {
    // The palette chosen in the panel stands in for the frame's during this
    // build only: the frame stays as the loader made it, so choosing
    // "current" later brings its own palette back.
    struct PaletteChoice {
        VizFrame& frame;
        std::shared_ptr<models::ColorPalette> loaded;
        ~PaletteChoice() { frame.cp = std::move(loaded); }
    } choice{frame, frame.cp};
    frame.cp = selected_palette(frame, state);
    if (backend == BACKEND_DECKGL) return process_quiverglyph_deckgl(frame, state);
    if (holds_3d_field(frame)) return process_vtk_3d(frame, state, renderer);
    return process_echarts_2d(frame, state, renderer);
}

const MarkModule& quiverglyph_module() {
    static const MarkModule module{
        .kind = "VectorField",
        .backends = {std::string(BACKEND_ECHARTS), std::string(BACKEND_DECKGL), std::string(BACKEND_VTK)},
        .construct = process_quiverglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // The panel depends on the frame (2D, map or 3D).
        .widgets = nullptr,
        .frame_widgets = [](State& state, const VizFrame& frame) {
            return quiverglyph_widgets_descriptors(state, frame);
        },
    };
    return module;
}

}  // namespace vexo::builder::construction::quiverglyph

VEXO_MARK_MODULE_ENTRY(quiverglyph, ::vexo::builder::construction::quiverglyph::quiverglyph_module())
