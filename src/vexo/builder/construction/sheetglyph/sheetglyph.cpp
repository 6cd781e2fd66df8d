// The surface-mark entry, its description, widgets and insights, and the
// module's C entry.
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"

#include <cmath>
#include <string>

#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::sheetglyph {

namespace {

// Slider defaults of a mark whose settings are unset start at what the
// build draws without a value: no smoothing, and (without a frame to find
// the data's lattice in) the fallback resolution.
constexpr std::int64_t RESOLUTION_SEED = RESOLUTION_FALLBACK;
constexpr double INFLUENCE_SEED = 0.0;

Json slider(const std::string& key, const char* label, const Json& min, const Json& max, const Json& step,
            const Json& start, const char* icon) {
    return {{"type", "slider"}, {"key", key},   {"label", label},
            {"min", min},       {"max", max},   {"step", step},
            {"default", start}, {"icon", icon}, {"ticks", Json::array({start})}};
}

Json descriptors(const std::string& tag, const Json& resolution_default, const Json& influence_default) {
    const std::string prefix = tag + ".";
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "SurfaceNoteTitle"}, {"text", "SurfaceNote"}});
    out.push_back(slider(prefix + "resolution", "GridResolution", 2, 1000, 1, resolution_default, "grid"));
    out.push_back(slider(prefix + "influence", "SmoothingIntensity", 0, 1, 0.001, influence_default, "bell-curve"));
    out.push_back({{"type", "sparkline"}, {"key", prefix + "gaussian_values"}});
    return out;
}

Json number_or(const Json& settings, const char* name, const Json& fallback) {
    const auto found = settings.find(name);
    if (found != settings.end() && (found->is_number() || found->is_boolean())) return *found;
    return fallback;
}

}  // namespace

ConstructionResult process_surface(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                   const std::string& backend) {
    if (backend != BACKEND_ECHARTS)
        throw ValueError("Surface mark does not support backend " + quoted_text(backend) + " \u2014 use 'echarts'");
    // Heights over one x (or one y) value have no area to span: they are
    // drawn as the profile along the other axis, one point per sample
    // position, so a 1 × n lattice shows its n heights.
    if (frame.zExtent != 0.0 && frame.x.size() != 0 && (frame.xExtent == 0.0) != (frame.yExtent == 0.0)) {
        const bool along_y = frame.xExtent == 0.0;
        VizFrame profile = frame;
        if (along_y) {
            profile.x = frame.y;
            profile.xTitle = frame.yTitle;
            profile.xDataType = frame.yDataType;
            profile.xBounds = frame.yBounds;
            profile.xExtent = frame.yExtent;
        }
        profile.y = frame.z;
        profile.yTitle = frame.zTitle;
        profile.yDataType = frame.zDataType;
        profile.yBounds = frame.zBounds;
        profile.yExtent = frame.zExtent;
        log_warning(state, std::string("Surface mark: every sample has the same ") + (along_y ? "x" : "y") +
                               " value, so the surface has no width \u2014 its heights are drawn along " +
                               (along_y ? "y" : "x"));
        return process_2D_sheetglyph_echarts(profile, state);
    }
    // A frame without rows has no grid: the flat chart says so.
    if (frame.xExtent == 0.0 || frame.yExtent == 0.0 || frame.zExtent == 0.0 || frame.x.size() == 0)
        return process_2D_sheetglyph_echarts(frame, state);
    const SurfaceGrids grids = _compute_surface_grids(frame, state);
    // The surface is drawn as quadrilaterals between four neighbouring
    // cells that all hold a value: without one there is nothing to see,
    // and the mark is not drawn rather than shown as an empty box.
    bool any_quad = false;
    const ValueGrid& zz = grids.ZZ;
    for (std::size_t j = 0; j + 1 < zz.rows && !any_quad; ++j) {
        for (std::size_t i = 0; i + 1 < zz.cols && !any_quad; ++i) {
            any_quad = std::isfinite(zz.at(j, i)) && std::isfinite(zz.at(j + 1, i)) &&
                       std::isfinite(zz.at(j, i + 1)) && std::isfinite(zz.at(j + 1, i + 1));
        }
    }
    if (!any_quad && (zz.rows < 2 || zz.cols < 2)) {
        throw ValueError("Surface mark: its grid has " + std::to_string(zz.cols) + " \u00d7 " +
                         std::to_string(zz.rows) +
                         " cells, and a surface is drawn between neighbouring cells, so nothing can be drawn "
                         "\u2014 a surface.resolution of at least 2 draws one");
    }
    if (!any_quad) {
        throw ValueError("Surface mark: no two neighbouring rows and columns of its grid hold values (the samples "
                         "lie on one line, or are too few or too far apart), so no surface can be drawn \u2014 a "
                         "larger surface.influence spreads them, or a line or point mark shows them");
    }
    ConstructionResult result = _render_surface_echarts(frame, state, grids);
    if (Json* option = std::get_if<Json>(&result.object))
        tell_smoothing(*option, state, grids.smoothing_note);
    return result;
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    return {markFrame.zExtent > 0 ? "Surface" : "Area chart", {}};
}

Json surface_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const models::Mark& mark = *markFrame.mark;
    const Json settings = mark.extra_xml_attrs();
    // Unset, the grid follows the data's lattice where they lie on one.
    return descriptors(mark._tag, number_or(settings, "resolution", Json(_unset_resolution(markFrame))),
                       number_or(settings, "influence", INFLUENCE_SEED));
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    return insights::field_common_insights(vf);
}

const MarkModule& sheetglyph_module() {
    static const MarkModule module{
        .kind = "Surface",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_surface,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the sliders start at the seeds.
        .widgets = [](const State&) { return descriptors("surface", RESOLUTION_SEED, INFLUENCE_SEED); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return surface_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::sheetglyph

VEXO_MARK_MODULE_ENTRY(sheetglyph, ::vexo::builder::construction::sheetglyph::sheetglyph_module())
