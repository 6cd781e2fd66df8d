/*
 * Puts a probe into the view as actors and into the state as a record, and clears both again.
 * Placement goes from the plane positions through interpolation and colouring to the actors, and
 * appends the record only after drawing. Clearing empties the record list first and then takes out
 * the actors. Both work on ctx.persistent_vtk_actors, which has to name each actor added here so
 * that clearing can find it.
 */
#include "vexo/builder/construction/quiverglyph/probes/placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <vtkRenderer.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/probes/actors.hpp"
#include "vexo/builder/construction/quiverglyph/probes/fastgrid.hpp"
#include "vexo/builder/construction/quiverglyph/probes/record_internal.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

void log_line(const std::string& level, const std::string& text) {
    journalbridge::logger().logp(level, text);
}

}  // namespace

void place_vector_probe_3d(ViewContext& ctx, State& state, const Json& cache_key) {
    const auto& levels = journalbridge::levels();
    const std::optional<Json> stored = state.find(VF_3D_CACHE_KEY);
    if (!stored) throw KeyError(std::string("'") + VF_3D_CACHE_KEY + "'");
    const Json& cache = *stored;
    if (!truthy(cache)) {
        log_line(levels.WARNING, "VectorField: No 3D cache for Place Probe");
        return;
    }

    // A plane's position is its coordinate along its normal, hence the crossed names: the YZ plane
    // fixes x, the XZ plane y and the XY plane z.
    const double x = detail::probe_float(state_get(state, "vector.PlaneYZPos", 0.0));
    const double y = detail::probe_float(state_get(state, "vector.PlaneXZPos", 0.0));
    const double z = detail::probe_float(state_get(state, "vector.PlaneXYPos", 0.0));

    // This shared pointer keeps the interpolators alive until the streamline is built, even if the
    // cache drops the entry meanwhile.
    const InterpEntry entry = detail::VF_3D_INTERP_CACHE().get(cache_key);
    if (!entry) {
        log_line(levels.WARNING, "VectorField: No interpolator cache for Place Probe");
        return;
    }
    const auto vec = interpolate_vector_3d(entry->interp_u, entry->interp_v, entry->interp_w, x, y, z);
    if (!vec) {
        log_line(levels.INFO, "VectorField: Place Probe interpolation failed");
        return;
    }
    const auto [u, v, w] = *vec;
    const double mag = std::sqrt(u * u + v * v + w * w);

    const double mag_min = detail::probe_float(detail::record_get(cache, "mag_min", 0.0));
    const double mag_max = detail::probe_float(detail::record_get(cache, "mag_max", 1.0));
    // With mag_min 2 and mag_max 6, a magnitude of 3 gives 0.25. The strict comparison keeps an
    // empty range from dividing by zero.
    const double norm = mag_max > mag_min ? (mag - mag_min) / (mag_max - mag_min) : 0.5;

    std::array<double, 3> rgb{1.0, 0.0, 0.0};
    try {
        // The clamp handles magnitudes outside the recorded range: with 2 to 6, a magnitude of 8
        // gives 1.5 and takes the colour at 1.0. An error in this lookup costs the probe its
        // colour, not its placement.
        rgb = colorscale_rgb(detail::record_get(cache, "colorscale", nullptr), std::clamp(norm, 0.0, 1.0));
    } catch (const std::exception&) {
        rgb = {1.0, 0.0, 0.0};
    }
    const auto [r, g, b] = rgb;

    const double glyph_scale = detail::probe_float(detail::record_get(cache, "glyph_scale", 1.0));
    // Required, unlike the neighbouring values that have defaults. An error here comes before
    // anything is drawn or stored.
    const Scaling3 scaling = detail::unpack_floats<3>(detail::record_at(cache, "scaling"), "scaling");
    const Json quality_settings = detail::record_get(cache, "quality_settings", nullptr);

    const Json spec = {{"x", x}, {"y", y}, {"z", z}, {"u", u}, {"v", v},
                       {"w", w}, {"r", r}, {"g", g}, {"b", b}};
    const vtkSmartPointer<vtkActor> actor =
        build_probe_actor_3d(spec, glyph_scale, scaling, quality_settings);
    // The arrow is built before this check, so a bad quality setting raises even without a
    // renderer. Returning here also leaves the record unstored.
    if (ctx.renderer == nullptr) return;
    ctx.renderer->AddActor(actor);
    ctx.persistent_vtk_actors.push_back(actor);

    if (truthy(state_get(state, "vector.use_streamlines", true))) {
        // A null result, for instance from a field without flow, leaves the probe with its arrow
        // alone. The arrow is already in the renderer by now, so an error thrown here leaves it in
        // place with no record appended.
        if (auto sl_actor = build_probe_streamline_3d(entry, cache, x, y, z, r, g, b, scaling)) {
            ctx.renderer->AddActor(sl_actor);
            ctx.persistent_vtk_actors.push_back(sl_actor);
        }
    }
    if (ctx.render) ctx.render();

    state.update(VF_3D_PROBES_KEY, [&](Json& probes) {
        // A null or empty value is replaced by a fresh list, while a non-empty value of another
        // type raises instead of being overwritten.
        if (!truthy(probes)) probes = Json::array();
        if (!probes.is_array())
            throw TypeError("the stored probes must be a list, not '" + type_name_of(probes) + "'");
        probes.push_back(spec);
    });

    log_line(levels.INFO, "VectorField: Probe placed at (" + format_fixed(x, 2) + ", " + format_fixed(y, 2) +
                              ", " + format_fixed(z, 2) + "), vec=(" + format_fixed(u, 3) + ", " +
                              format_fixed(v, 3) + ", " + format_fixed(w, 3) +
                              "), mag=" + format_fixed(mag, 4));
}

void clear_quiverglyph_probes(ViewContext& ctx, State& state,
                              const std::vector<vtkWeakPointer<vtkProp>>& restored) {
    std::size_t stored = 0;
    if (state.contains(VF_3D_PROBES_KEY)) {
        state.update(VF_3D_PROBES_KEY, [&](Json& probes) {
            // Counted before the reset, for the log line below. A value that is not a list is
            // reset as well but counts as no probes.
            if (probes.is_array()) stored = probes.size();
            probes = Json::array();
        });
    }
    std::size_t removed = 0;
    if (ctx.renderer != nullptr) {
        for (const auto& actor : ctx.persistent_vtk_actors) {
            // Only actors the renderer still holds are counted, so ones already gone cause neither
            // a redraw nor a log line.
            if (ctx.renderer->HasViewProp(actor)) ++removed;
            ctx.renderer->RemoveActor(actor);
        }
        for (const auto& weak : restored) {
            vtkProp* actor = weak.GetPointer();
            // The weak pointer turns null once its prop is destroyed. An actor that is also in the
            // persistent list was taken out by the loop above, so it fails HasViewProp here and is
            // not counted twice.
            if (actor == nullptr || !ctx.renderer->HasViewProp(actor)) continue;
            ctx.renderer->RemoveActor(actor);
            ++removed;
        }
        ctx.persistent_vtk_actors.clear();
    }
    if (removed > 0 && ctx.render) ctx.render();
    if (stored == 0 && removed == 0) return;
    // A probe can own two actors, arrow and streamline, so the stored count is preferred: three
    // probes with streamlines log 3, not 6.
    log_line(journalbridge::levels().INFO,
             "VectorField: Cleared " + std::to_string(stored > 0 ? stored : removed) + " 3D probes");
}

}  // namespace vexo::builder::construction::quiverglyph
