// The uniform-grid entry, its settings, description and widgets, and the
// module's C entry.
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::latticeglyph {

namespace {

// A number of the mark's settings as stored, or null when the field is
// unset ("UNDEFINED") or the mark has none.
Json mark_number(const VizFrame& frame, const char* field) {
    if (!frame.mark) return nullptr;
    return number_member_or(frame.mark->extra_xml_attrs(), field, nullptr);
}

// The number clamped to [low, high] (NaN to low), with the journal warning
// when it had to be moved and `warn` is set.
double bounded(State& state, const char* key, const Json& value, double number, double low, double high,
               bool warn) {
    if (!std::isnan(number) && number >= low && number <= high) return number;
    const double clamped = std::isnan(number) ? low : std::clamp(number, low, high);
    if (warn)
        log_warning(state, std::string(key) + " " + text_of(value) + " is outside " + format_float(low) + " to " +
                               format_float(high) + "; " + format_float(clamped) + " is used");
    return clamped;
}

}  // namespace

std::optional<double> stored_setting(State& state, const char* key, double low, double high,
                                     bool zero_is_unset, bool warn) {
    const Json value = state_get(state, key, nullptr);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number() && !value.is_boolean())
        throw TypeError(std::string("setting '") + key + "' must be a number, got " + type_name_of(value));
    const double number = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
    if (zero_is_unset && number == 0.0) return std::nullopt;
    return bounded(state, key, value, number, low, high, warn);
}

double limit_grid_resolution(State& state, double resolution, double bound, const std::string& what,
                             const std::string& grid) {
    if (!(resolution > bound)) return resolution;
    const bool from_state = !state_get(state, "unigrid.resolution", nullptr).is_null();
    log_warning(state, fmt::format("{}: {} {} asks for more cells than a {} draws; the most, {} per side, are used",
                                   what, from_state ? "unigrid.resolution" : "resolution", format_g(resolution), grid,
                                   format_g(bound)));
    return bound;
}

double grid_setting(State& state, const VizFrame& frame, const SettingSource& source, double low,
                    double high) {
    if (const auto stored = stored_setting(state, source.key, low, high, source.zero_is_unset))
        return *stored;
    const Json marked = mark_number(frame, source.field);
    if (marked.is_null()) return source.fallback;
    // The mark's own value is bounded like the stored one: a resolution
    // typed into the specification must not ask for millions of cells.
    return bounded(state, source.key, marked, marked.get<double>(), low, high, true);
}

bool setting_stated(const State& state, const VizFrame& frame, const SettingSource& source) {
    const Json value = state_get(state, source.key, nullptr);
    if (!value.is_null() && !(source.zero_is_unset && value.is_number() && value.get<double>() == 0.0)) return true;
    return !mark_number(frame, source.field).is_null();
}

std::vector<double> kernel_curve(double resolution, double influence, double radius) {
    const double truncated = std::trunc(resolution);
    if (truncated < 0)
        throw ValueError("Number of samples, " + format_float(truncated) + ", must be non-negative.");
    const auto n = static_cast<std::size_t>(trunc_to_int(truncated));  // NaN and infinities name their fault
    std::vector<double> curve;
    curve.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = n == 1 ? -10.0 : -10.0 + 20.0 * static_cast<double>(i) / static_cast<double>(n - 1);
        curve.push_back(std::fabs(x) <= radius ? std::exp(-x * x / (2.0 * influence * influence)) : 0.0);
    }
    return curve;
}

ConstructionResult process_latticeglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                        const std::string& backend) {
    // The curve reads the settings bounded but quietly: the builder that
    // follows reads them again and warns.
    const double resolution = stored_setting(state, "unigrid.resolution", 0.0, RESOLUTION_MAX, false, false)
                                  .value_or(DEFAULT_RESOLUTION);
    const Json influence_value = state_get(state, "unigrid.influence", nullptr);
    if (!influence_value.is_null() && !influence_value.is_number())
        throw TypeError("setting 'unigrid.influence' must be a number, got " + type_name_of(influence_value));
    const double influence = influence_value.is_null() ? DEFAULT_INFLUENCE : influence_value.get<double>();
    const double radius = stored_setting(state, "unigrid.radius", RADIUS_MIN, RADIUS_MAX, false, false)
                              .value_or(DEFAULT_RADIUS);

    Json curve = Json::array();
    for (const double v : kernel_curve(resolution, influence, radius))
        curve.push_back(std::isfinite(v) ? v : 0.0);
    state_set(state, "unigrid.gaussian_values", std::move(curve));

    if (backend == BACKEND_ECHARTS) {
        if (frame.zExtent == 0.0) return process_2D_latticeglyph_echarts(frame, state);
        return _process_latticeglyph_vtk(frame, state);
    }
    if (backend == BACKEND_DECKGL) return process_unigrid_deckgl(frame, state);
    if (backend == BACKEND_VTK) return _process_latticeglyph_vtk(frame, state);
    throw ValueError("Unigrid mark does not support backend " + quoted_text(backend) +
                     " \u2014 use 'echarts', 'deckgl' or 'vtk'");
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend) {
    MarkDescription description;
    if (backend == BACKEND_DECKGL) {
        description.display_name = "Density map";
    } else if (backend == BACKEND_VTK) {
        description.display_name = "3D heatmap";
    } else {
        description.display_name = "Heatmap";
    }
    const Json resolution = markFrame.mark
                                ? number_member_or(markFrame.mark->extra_xml_attrs(), "resolution", nullptr)
                                : Json(nullptr);
    if (!resolution.is_null() && resolution.get<double>() > 0)
        description.extras.push_back("resolution: " + text_of(resolution));
    return description;
}

namespace {

Json descriptors(const std::string& tag, bool geographic, const Json& resolution, const Json& radius,
                 const Json& influence) {
    const std::string prefix = tag + ".";
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "UnigridNoteTitle"}, {"text", "UnigridNote"}});
    // The slider keeps its bounds, 2 to 100, also for a start past them (a
    // stated 500 starts at 500): the driver warns of a stated setting
    // outside its control's range (seed_widget_state).
    out.push_back(widget_slider(prefix + "resolution", "GridResolution", 2, 100, 1, resolution, "grid"));
    out.push_back(widget_slider(prefix + "radius", "SmoothingRange", 1, 20, 1, radius, "diameter"));
    // The heatmap's cells are unsmoothed until an intensity is set, and 0
    // says so.
    out.push_back(widget_slider(prefix + "influence", geographic ? "Intensity" : "SmoothingIntensity",
                                geographic ? 0.1 : 0.0, 20.0, 0.1, influence, "bell-curve"));
    if (!geographic) out.push_back({{"type", "sparkline"}, {"key", prefix + "gaussian_values"}});
    return out;
}

}  // namespace

Json unigrid_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const models::Mark& mark = *markFrame.mark;
    const bool geographic = markFrame.coordinateSystem == "GEO";
    const Json settings = mark.extra_xml_attrs();
    // Unset, the flat heatmap follows the data's lattice where they lie on
    // one.
    const bool flat = !geographic && markFrame.zExtent == 0.0;
    const Json unset_resolution = flat ? Json(_heatmap_unset_resolution(markFrame)) : Json(DEFAULT_RESOLUTION);
    return descriptors(mark._tag, geographic, number_member_or(settings, "resolution", unset_resolution),
                       number_member_or(settings, "radius", DEFAULT_RADIUS),
                       number_member_or(settings, "influence", geographic ? Json(1) : Json(0)));
}

const MarkModule& latticeglyph_module() {
    static const MarkModule module{
        .kind = "UniGridMark",
        .backends = {std::string(BACKEND_ECHARTS), std::string(BACKEND_DECKGL), std::string(BACKEND_VTK)},
        .construct = process_latticeglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the sliders start at their defaults.
        .widgets =
            [](const State&) {
                return descriptors("unigrid", false, DEFAULT_RESOLUTION, DEFAULT_RADIUS, 0);
            },
        .frame_widgets = [](State& state, const VizFrame& frame) { return unigrid_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::latticeglyph

VEXO_MARK_MODULE_ENTRY(latticeglyph, ::vexo::builder::construction::latticeglyph::latticeglyph_module())
