/*
 * Turns stored probe records and the guide planes' current meeting point into VTK props, and wires
 * the callbacks that place and clear probes. Restoring and previewing both read the scene record
 * from the state and the interpolators from the module cache under the scene's key, so both must
 * be stored before a preview is made. The preview also publishes its texts and whether placing is
 * allowed. Restored props are handed on to the clear callback, so restoring comes before
 * attaching.
 */
#include "vexo/builder/construction/quiverglyph/scene/sceneprobes.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include <vtkActor.h>
#include <vtkProperty.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/probes/actors.hpp"
#include "vexo/builder/construction/quiverglyph/probes/domain.hpp"
#include "vexo/builder/construction/quiverglyph/probes/placement.hpp"
#include "vexo/builder/construction/quiverglyph/probes/record_internal.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"
#include "vexo/builder/construction/quiverglyph/scene/sceneaccess.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// The number `key` of a probe record; KeyError when it is absent.
double record_number(const Json& record, const char* key) {
    return detail::probe_float(detail::record_at(record, key));
}

// A field of the scene record, or `fallback` when it is absent.
Json cache_field(const Json& cache, const char* key, Json fallback) {
    // A record that is not an object counts as having no fields. A field stored as null is
    // returned as null, not as the fallback.
    if (!cache.is_object()) return fallback;
    const auto it = cache.find(key);
    return it == cache.end() ? std::move(fallback) : *it;
}

// Writes a preview setting under its own key and under the "vector." key
// the settings panel binds.
void publish(State& state, const std::string& key, Json value) {
    state_set(state, "vector." + key, value);
    // Only the second write may move the value, since the first still needs it.
    state_set(state, key, std::move(value));
}

// The preview colour: the scene's colour scale at the magnitude's place in
// its range; orange when that colour cannot be worked out.
std::array<double, 3> preview_colour(const Json& cache, double mag) {
    // The range is read outside the try block, so a bound that cannot be read ends the preview
    // instead of giving orange.
    const double mag_min = detail::probe_float(cache_field(cache, "mag_min", 0.0));
    const double mag_max = detail::probe_float(cache_field(cache, "mag_max", 1.0));
    // An empty or reversed range has no usable width and takes the middle of the scale, which also
    // avoids dividing by zero. With a range of 1 to 5, magnitude 3 gives 0.5, while 6 gives 1.25
    // and is clamped to 1.
    const double norm = mag_max > mag_min ? (mag - mag_min) / (mag_max - mag_min) : 0.5;
    try {
        const Json cs = cache_field(cache, "colorscale", nullptr);
        const double t = std::isnan(norm) ? norm : std::clamp(norm, 0.0, 1.0);
        return colorscale_rgb(cs, t);
    } catch (const std::exception&) {
        return {1.0, 0.5, 0.0};
    }
}

}  // namespace

std::vector<vtkSmartPointer<vtkProp>> restore_probes(const ProbeScene& scene) {
    std::vector<vtkSmartPointer<vtkProp>> probe_actors;
    Json probe_specs = scene_state_get(scene.state, VF_3D_PROBES_KEY);
    if (!truthy(probe_specs)) return probe_actors;
    // Null and other falsy values have already returned with no actors, so this rejects only a
    // filled value of the wrong kind.
    if (!probe_specs.is_array())
        throw TypeError("the stored probes must be a list, not '" + type_name_of(probe_specs) + "'");
    const InterpEntry interp_cache = detail::VF_3D_INTERP_CACHE().get(scene.cache_key);
    Json vf_cache = scene_state_get(scene.state, VF_3D_CACHE_KEY);
    // Restoring tolerates a missing scene record by passing on an empty object, whereas
    // preview_probe throws KeyError for it.
    if (!truthy(vf_cache)) vf_cache = Json::object();
    for (const Json& spec : probe_specs) {
        probe_actors.emplace_back(
            build_probe_actor_3d(spec, scene.glyph_scale, scene.scaling, scene.quality_settings));
        if (scene.show_lines) {
            // The line is seeded at the probe's position and takes its stored colour. These fields
            // are read here only when lines are shown, and a missing one throws KeyError.
            auto sl_actor = build_probe_streamline_3d(interp_cache, vf_cache, record_number(spec, "x"),
                                                      record_number(spec, "y"), record_number(spec, "z"),
                                                      record_number(spec, "r"), record_number(spec, "g"),
                                                      record_number(spec, "b"), scene.scaling);
            if (sl_actor) probe_actors.emplace_back(std::move(sl_actor));
        }
    }
    return probe_actors;
}

void preview_probe(const ProbeScene& scene, const std::array<double, 3>& point,
                   const std::array<double, 6>& data_bounds, bool show_planes,
                   std::vector<vtkSmartPointer<vtkProp>>& probe_actors) {
    const auto [ix, iy, iz] = point;
    const auto [xmin, xmax, ymin, ymax, zmin, zmax] = data_bounds;
    // Each guide line varies one coordinate over the data bounds and holds the other two at the
    // point. For point (1, 2, 3) and x bounds 0 to 10, the first runs from (0, 2, 3) to (10, 2,
    // 3).
    if (show_planes) {
        probe_actors.emplace_back(
            build_intersection_line({xmin, iy, iz}, {xmax, iy, iz}, {0.5, 0.9, 0.9}, scene.scaling));
        probe_actors.emplace_back(
            build_intersection_line({ix, ymin, iz}, {ix, ymax, iz}, {0.8, 0.6, 0.85}, scene.scaling));
        probe_actors.emplace_back(
            build_intersection_line({ix, iy, zmin}, {ix, iy, zmax}, {0.8, 0.85, 0.6}, scene.scaling));
    }
    State& state = scene.state;
    // The read below would turn an absent key into null, so absence has to be tested first.
    if (!state.contains(VF_3D_CACHE_KEY)) throw KeyError("'" + std::string(VF_3D_CACHE_KEY) + "'");
    const Json cache = scene_state_get(state, VF_3D_CACHE_KEY);
    const InterpEntry interp_cache = detail::VF_3D_INTERP_CACHE().get(scene.cache_key);
    const bool valid = is_point_in_domain(cache, interp_cache, ix, iy, iz);
    // Published before the early returns, so the place control follows the domain test even when
    // no preview is drawn.
    publish(state, "PlaceProbeDisabled", !valid);
    if (!valid) {
        publish(state, "ProbePreviewComponents", "Out of domain");
        publish(state, "ProbePreviewMagnitude", "");
        return;
    }
    // The entry is dereferenced next, so a null one must leave here.
    if (!interp_cache) return;
    const auto vector = interpolate_vector_3d(interp_cache->interp_u, interp_cache->interp_v,
                                              interp_cache->interp_w, ix, iy, iz);
    // A point can pass the domain test and still yield no vector. The flag published above then
    // says placing is allowed, so it is set back to disabled here.
    if (!vector) {
        publish(state, "ProbePreviewComponents", "Out of domain");
        publish(state, "ProbePreviewMagnitude", "");
        publish(state, "PlaceProbeDisabled", true);
        return;
    }
    const auto [ui, vi, wi] = *vector;
    const double mag = std::sqrt(ui * ui + vi * vi + wi * wi);
    const auto [r, g, b] = preview_colour(cache, mag);
    // Has the same position and colour keys that restore_probes reads from stored records, so one
    // actor builder serves both. It stays local and is not added to the stored probes.
    const Json preview_spec = {{"x", ix}, {"y", iy}, {"z", iz}, {"u", ui}, {"v", vi},
                               {"w", wi}, {"r", r},  {"g", g},  {"b", b}};
    auto preview_actor = build_probe_actor_3d(preview_spec, scene.glyph_scale, scene.scaling,
                                              cache_field(cache, "quality_settings", nullptr));
    // Half opacity sets the preview apart from probes already placed.
    preview_actor->GetProperty()->SetOpacity(0.5);
    probe_actors.emplace_back(preview_actor);
    if (scene.show_lines) {
        if (auto sl_actor =
                build_probe_streamline_3d(interp_cache, cache, ix, iy, iz, r, g, b, scene.scaling))
            probe_actors.emplace_back(std::move(sl_actor));
    }
    auto [components, magnitude] = probe_preview_texts(ui, vi, wi);
    publish(state, "ProbePreviewComponents", std::move(components));
    publish(state, "ProbePreviewMagnitude", std::move(magnitude));
}

// The callbacks run after this call has returned, so they hold their own copy of the key and of
// the pointer list instead of references to the arguments.
void attach_probe_callbacks(VtkMarkResult& result, const Json& cache_key,
                            const std::vector<vtkSmartPointer<vtkProp>>& restored) {
    result.on_place_probe = [cache_key](ViewContext& ctx, State& state) {
        place_vector_probe_3d(ctx, state, cache_key);
    };
    // Weak pointers keep the callback from extending the props' lifetime; an entry becomes null
    // once its prop is destroyed.
    std::vector<vtkWeakPointer<vtkProp>> watched(restored.begin(), restored.end());
    result.on_clear_probes = [watched = std::move(watched)](ViewContext& ctx, State& state) {
        clear_quiverglyph_probes(ctx, state, watched);
    };
}

}  // namespace vexo::builder::construction::quiverglyph
