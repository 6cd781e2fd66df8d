/*
 * Settles the vector-field settings from stored state, the mark and built-in defaults, and derives
 * a few facts from the frame's data. For scale and render mode a stored value wins over the mark's
 * own, which wins over the default; density and sample count come from state or default alone and
 * are forced into their limits, with a logged warning when a stored value falls outside. The
 * slider range is fitted to the magnitudes of the u, v and, in 3D, w columns.
 */
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/module.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/json_number.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// A null state reads as a null Json, which the getters below treat as unset, so they work without
// a state.
Json stored(const State* state, const char* key) {
    if (state == nullptr) return nullptr;
    return state_get(*state, key, nullptr);
}

// Gives null for a null mark as well as for a mark of another type, so callers need a single test.
const models::VectorField* as_vector_field(const models::Mark* mark) {
    return dynamic_cast<const models::VectorField*>(mark);
}

bool has_extra(const VizFrame& frame, const char* key) {
    return frame.extraData.find(key) != frame.extraData.end();
}

// Prints 10000.0 as a whole number and 0.5 as a float. The 1e15 bound keeps the cast within range
// and sends infinities to the float branch; NaN fails the equality.
std::string number_text(double value) {
    return value == std::trunc(value) && std::fabs(value) < 1e15
               ? format_int(static_cast<std::int64_t>(value))
               : format_float(value);
}

void warn_clamped(State* state, const char* key, const Json& value, double low, double high, double used) {
    if (state == nullptr) return;
    log_warning(*state, std::string(key) + " " + text_of(value) + " is outside " + number_text(low) + " to " +
                            number_text(high) + "; " + number_text(used) + " is used");
}

}  // namespace

// The backend is tested before the depth, so a deckgl frame keeps its geographic name even with a
// z extent. w is listed only alongside both u and v.
MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend) {
    MarkDescription out;
    if (backend == "deckgl")
        out.display_name = "Geo vector field";
    else if (markFrame.zExtent > 0)
        out.display_name = "3D Vector Field";
    else
        out.display_name = "Vector Field";
    if (has_extra(markFrame, "u") && has_extra(markFrame, "v")) {
        std::string line = "components: u, v";
        if (has_extra(markFrame, "w")) line += ", w";
        out.extras.push_back(std::move(line));
    }
    return out;
}

double get_scale(const State* state, const models::Mark* mark) {
    const Json value = stored(state, "vector.scale");
    // A stored value that cannot be read as a number throws here instead of falling back to the
    // mark.
    if (!value.is_null()) return detail::json_float(value);
    if (const auto* field = as_vector_field(mark))
        if (const auto scale = field->scale.get()) return *scale;
    return 1.0;
}

RenderMode get_render_mode(const State* state, const models::Mark* mark) {
    RenderMode mode;
    if (const auto* field = as_vector_field(mark)) {
        if (const auto arrows = field->use_arrows.get()) mode.arrows = *arrows;
        if (const auto streamlines = field->use_streamlines.get()) mode.streamlines = *streamlines;
        if (const auto cones = field->useCones.get()) mode.cones = *cones;
    }
    // The state is applied after the mark and tested for null, not for truth, so a stored false
    // switches off a mode that the mark switched on.
    if (const Json arrows = stored(state, "vector.use_arrows"); !arrows.is_null())
        mode.arrows = truthy(arrows);
    if (const Json lines = stored(state, "vector.use_streamlines"); !lines.is_null())
        mode.streamlines = truthy(lines);
    if (const Json cones = stored(state, "vector.useCones"); !cones.is_null()) mode.cones = truthy(cones);
    return mode;
}

std::int64_t get_streamline_density(State* state) {
    const char* key = "vector.streamlineDensity";
    const Json value = stored(state, key);
    if (value.is_null()) return DEFAULT_STREAMLINE_DENSITY;
    const std::int64_t density = whole_number(value);
    // A stored 0 becomes 1 with a warning. The warning quotes the stored value, not the converted
    // one.
    const std::int64_t bounded = std::clamp<std::int64_t>(density, 1, STREAMLINE_DENSITY_MAX);
    if (bounded != density)
        warn_clamped(state, key, value, 1.0, static_cast<double>(STREAMLINE_DENSITY_MAX),
                     static_cast<double>(bounded));
    return bounded;
}

std::int64_t get_vector_sample_count(State* state, std::int64_t n_total) {
    const char* key = "vector.VectorSampleCount";
    const Json value = stored(state, key);
    double count = 0.0;
    if (value.is_null()) {
        count = static_cast<double>(std::min(n_total, DEFAULT_VECTOR_SAMPLE_COUNT));
    } else {
        if (value.is_boolean())
            count = value.get<bool>() ? 1.0 : 0.0;
        else if (value.is_number())
            count = value.get<double>();
        else
            throw TypeError("the vector sample count must be a number, not a " + type_name_of(value));
        // NaN would pass both range comparisons below and reach the integer cast, where its result
        // is undefined.
        if (std::isnan(count)) throw ValueError("a missing value (NaN) is not a whole number");
        const double hard = static_cast<double>(VF_HARD_MAX);
        if (count < 0.0 || count > hard) {
            const double bounded = std::clamp(count, 0.0, hard);
            warn_clamped(state, key, value, 0.0, hard, std::trunc(bounded));
            count = bounded;
        }
    }
    if (static_cast<double>(VF_HARD_MAX) < count) count = static_cast<double>(VF_HARD_MAX);
    if (static_cast<double>(n_total) < count) count = static_cast<double>(n_total);
    return static_cast<std::int64_t>(std::trunc(count));
}

// Takes the Euclidean length per row: (3, 4) gives 5, and with w = 12 it gives 13. A NaN component
// makes its row NaN, which the slider code skips.
std::vector<double> compute_magnitude(std::span<const double> u, std::span<const double> v,
                                      std::optional<std::span<const double>> w) {
    if (u.size() != v.size() || (w && w->size() != u.size()))
        throw ValueError("vector components must have the same length");
    std::vector<double> out(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        const double planar = u[i] * u[i] + v[i] * v[i];
        out[i] = std::sqrt(w ? planar + (*w)[i] * (*w)[i] : planar);
    }
    return out;
}

// Builds a range from 1/radius to radius around 1. In 2D, a largest magnitude of 2 over an extent
// of 10 has ratio 0.2, which suggests 0.06 to 1.25; with a default of 1 the radius is 1/0.06, so
// the slider runs from 0.06 to 16.667 in steps of 0.5.
Json compute_scale_slider_config(const VizFrame& mark_frame, double default_scale) {
    const auto default_range = [&] {
        Json out = Json::object();
        out["min"] = 0.1;
        out["max"] = default_scale > 5.0 ? default_scale : 5.0;
        out["step"] = 0.1;
        return out;
    };
    const Column* u_col = mark_frame.extra_column("u");
    const Column* v_col = mark_frame.extra_column("v");
    const bool is_3d = mark_frame.zExtent > 0;
    const Column* w_col = is_3d ? mark_frame.extra_column("w") : nullptr;
    if (u_col == nullptr || v_col == nullptr) return default_range();
    const auto u = column_as_doubles(*u_col);
    const auto v = column_as_doubles(*v_col);
    std::vector<double> w;
    if (w_col != nullptr) w = column_as_doubles(*w_col);
    const auto mags =
        w_col != nullptr ? compute_magnitude(u, v, std::span<const double>(w)) : compute_magnitude(u, v);
    double max_mag = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (const double m : mags) {
        if (!std::isfinite(m)) continue;
        any = true;
        max_mag = std::max(max_mag, m);
    }
    if (!any) return default_range();
    const double max_extent =
        std::max({mark_frame.xExtent * mark_frame.xScaling, mark_frame.yExtent * mark_frame.yScaling,
                  is_3d ? mark_frame.zExtent * mark_frame.zScaling : 0.0});
    // These fixed bounds serve 3D, where the magnitudes matter only in that one must be finite.
    // With a default of 1 the radius is 1/0.18, or 5.556, and the step 0.25.
    double suggested_min = 0.18;
    double suggested_max = 3.75;
    if (!is_3d) {
        // A field of zero vectors has no ratio to divide by below.
        if (!(max_mag > 0)) return default_range();
        const double baseline_ratio = max_mag / std::max(max_extent, 1e-9);
        // A NaN extent gives no usable ratio: the default range is the answer.
        if (!(baseline_ratio > 0)) return default_range();
        suggested_min = std::max(0.012 / baseline_ratio, 0.02);
        suggested_max = std::max(0.25 / baseline_ratio, 1.25);
    }
    // The floor keeps the reciprocal finite when the default is zero or negative.
    const double safe_default = std::max(default_scale, 1e-6);
    // Taking the largest of the bounds and their reciprocals puts both suggestions and the default
    // inside the range, before rounding and the 0.02 floor.
    const double radius = std::max({suggested_max, 1.0 / suggested_min, safe_default, 1.0 / safe_default});
    const double step = radius <= 5.0 ? 0.1 : (radius <= 10.0 ? 0.25 : 0.5);
    const double low = round_to(1.0 / radius, 3);
    Json out = Json::object();
    out["min"] = low > 0.02 ? low : 0.02;
    out["max"] = round_to(radius, 3);
    out["step"] = step;
    return out;
}

// The theme's sequential palette steps in when the frame's palette yields no colours for a sample
// of two. Otherwise the frame's pointer is returned as it is, shared and possibly null.
std::shared_ptr<models::ColorPalette> magnitude_palette(const VizFrame& frame, const State& state) {
    if (frame.cp && frame.cp->sample(2).empty()) {
        return themes::resolve_theme_palette(state, models::ColorPaletteCategory::SEQUENTIAL);
    }
    return frame.cp;
}

}  // namespace vexo::builder::construction::quiverglyph
