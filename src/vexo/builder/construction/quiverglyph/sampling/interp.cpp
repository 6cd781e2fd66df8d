/*
 * Answers what a vector field is at a point and, for 2D figures, which colour its magnitude has. A
 * probe of the newest figure takes the key from the state's record, looks in VF_2D_CACHE and then
 * in VF_2D_FIELDS, whose entry builds the interpolators on demand and caches them. The 3D path
 * evaluates interpolators handed in by the caller and has no nearest-sample fallback. The caches
 * are process-wide and an entry found under a key is used as it is, so different data need
 * different keys.
 */
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/json_number.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace detail {

// A static local is made on first use, and the language guarantees that threads arriving together
// get one fully built cache. The two functions below work the same way.
ModuleCache<Interpolators2D>& VF_2D_CACHE() {
    static ModuleCache<Interpolators2D> cache;
    return cache;
}

ModuleCache<LazyField2D>& VF_2D_FIELDS() {
    static ModuleCache<LazyField2D> cache;
    return cache;
}

ModuleCache<Interpolators3D>& VF_3D_INTERP_CACHE() {
    static ModuleCache<Interpolators3D> cache;
    return cache;
}

}  // namespace detail

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The fallback covers an absent key and a record that is no dictionary, which does not throw here.
// A key that is present with a null value gives null, not the fallback.
Json record_entry(const Json& record, const char* key, Json fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    return it == record.end() ? fallback : *it;
}

void warn(const char* message) {
    auto& lg = journalbridge::logger();
    lg.logp(journalbridge::levels().WARNING, message);
}

}  // namespace

Interpolators2D build_2d_interpolators(const std::vector<double>& x_data, const std::vector<double>& y_data,
                                       const std::vector<double>& u_data, const std::vector<double>& v_data) {
    const std::size_t n = x_data.size();
    if (y_data.size() != n || u_data.size() != n || v_data.size() != n)
        throw ValueError("x, y, u and v must have the same length");
    // Coordinates are interleaved, two per sample: x = {0, 1} and y = {5, 6} become {0, 5, 1, 6}.
    // Sample i keeps its number, which ties each position to u_data[i] and v_data[i].
    std::vector<double> points(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        points[2 * i] = x_data[i];
        points[2 * i + 1] = y_data[i];
    }
    // The mesh must be made first, because the next line moves `points` away. Both u and v
    // interpolators get the same mesh and the same index, which lets interpolate_vector_2d_fast
    // search once for the two components.
    auto tri = std::make_shared<const DelaunayMesh>(2, points);
    auto index = std::make_shared<const NearestIndex>(2, std::move(points));
    return Interpolators2D{LinearInterpolator(tri, u_data), LinearInterpolator(tri, v_data),
                           NearestInterpolator(index, u_data), NearestInterpolator(index, v_data), tri};
}

LazyField2D::LazyField2D(Json key, std::vector<double> x, std::vector<double> y, std::vector<double> u,
                         std::vector<double> v)
    : key_(std::move(key)), x_(std::move(x)), y_(std::move(y)), u_(std::move(u)), v_(std::move(v)) {}

std::shared_ptr<const Interpolators2D> LazyField2D::get() const {
    // Threads that arrive during the build wait for it, and after call_once returns they all see
    // the finished field_. Nothing may throw out of the build step: call_once would then count it
    // as not run and the next call would start again. With the exception caught below, a failed
    // build is final and each later call returns null at once.
    std::call_once(once_, [this] {
        field_ = detail::VF_2D_CACHE().get(key_);
        if (!field_) {
            try {
                field_ = std::make_shared<const Interpolators2D>(build_2d_interpolators(x_, y_, u_, v_));
                cache_put(detail::VF_2D_CACHE(), key_, field_);
            } catch (const std::exception&) {
                // Too few points, or all on one line: no field between the
                // samples.
            }
        }
        // Emptied after success and failure alike. No later call reads the samples, since this
        // block does not run a second time.
        x_ = {};
        y_ = {};
        u_ = {};
        v_ = {};
    });
    return field_;
}

std::optional<std::array<double, 2>> interpolate_vector_2d_fast(const LinearInterpolator& interp_u,
                                                                const LinearInterpolator& interp_v,
                                                                const NearestInterpolator& nearest_u,
                                                                const NearestInterpolator& nearest_v,
                                                                double x_click, double y_click) {
    const double query[2] = {x_click, y_click};
    // Components of one mesh (or one index) find the point once.
    double u = NaN;
    double v = NaN;
    // Compares the mesh pointers, not their contents. With one mesh a single locate gives the
    // simplex and weights for both components; separate meshes need a search each.
    if (interp_u.mesh() == interp_v.mesh()) {
        double weights[4];
        const std::int64_t simplex = interp_u.mesh()->locate(query, weights);
        u = interp_u.blend(simplex, weights);
        v = interp_v.blend(simplex, weights);
    } else {
        u = interp_u.at(query);
        v = interp_v.at(query);
    }
    // One missing component replaces both, so the vector comes from a single sample instead of
    // mixing a blended u with a nearest v. If the linear result is u = 2 and v = NaN, the 2 is
    // dropped too.
    if (std::isnan(u) || std::isnan(v)) {
        if (nearest_u.index() == nearest_v.index()) {
            const std::size_t nearest = nearest_u.index()->nearest(query);
            u = nearest_u.value(nearest);
            v = nearest_v.value(nearest);
        } else {
            u = nearest_u.at(query);
            v = nearest_v.at(query);
        }
        if (std::isnan(u) || std::isnan(v)) return std::nullopt;
    }
    return std::array<double, 2>{u, v};
}

std::optional<std::array<double, 2>> interpolate_vector_2d_fast(const Interpolators2D& field, double x_click,
                                                                double y_click) {
    return interpolate_vector_2d_fast(field.interp_u, field.interp_v, field.nearest_u, field.nearest_v,
                                      x_click, y_click);
}

bool inside_samples(const Interpolators2D& field, double x, double y) {
    // A field without a mesh has no hull, so no point counts as inside. Otherwise locate tells a
    // point outside by a negative simplex number.
    if (!field.tri) return false;
    const double query[2] = {x, y};
    double weights[4];
    return field.tri->locate(query, weights) >= 0;
}

std::optional<ProbeReading> interpolate_and_color(const Json& record, const Interpolators2D& field,
                                                  const State& state, double x, double y) {
    ProbeReading reading;
    // The state is asked at probe time, so a scale changed after the figure was built shows in the
    // reading. Only a null there falls back to the record's value, and then to 1.0.
    const Json live_scale = state_get(state, "vector.scale", nullptr);
    reading.scale = live_scale.is_null() ? detail::json_float(record_entry(record, "scale", 1.0), "scale")
                                         : detail::json_float(live_scale, "vector.scale");
    const Json colorscale = record_entry(record, "colorscale", "Viridis");
    const double mag_min = detail::json_float(record_entry(record, "mag_min", 0.0), "mag_min");
    const double mag_max = detail::json_float(record_entry(record, "mag_max", 1.0), "mag_max");
    // Checked before the evaluation because interpolate_vector_2d_fast would answer outside the
    // hull with the nearest sample. Inside, that fallback still fills in where a sample value is
    // NaN.
    if (!inside_samples(field, x, y)) return std::nullopt;
    const auto vec = interpolate_vector_2d_fast(field, x, y);
    if (!vec) return std::nullopt;
    reading.u = (*vec)[0];
    reading.v = (*vec)[1];
    reading.magnitude = std::sqrt(reading.u * reading.u + reading.v * reading.v);
    // The vector (3, 4) has magnitude 5; with a range from 0 to 20 that is 0.25 along the scale.
    // An empty or reversed range would divide by zero or flip the scale, so it takes the middle,
    // 0.5. The clamp below holds magnitudes beyond the figure's range at the end colours.
    const double norm = mag_max > mag_min ? (reading.magnitude - mag_min) / (mag_max - mag_min) : 0.5;
    try {
        // A malformed stop or colour text costs only the colour: the vector and magnitude are
        // still returned. A scale that is no array does not throw and comes back as
        // COLORSCALE_GREY.
        reading.color = sample_colorscale(colorscale, std::clamp(norm, 0.0, 1.0));
    } catch (const std::exception&) {
        reading.color = "red";
    }
    return reading;
}

std::optional<ProbeReading> interpolate_and_color(const State& state, double x, double y) {
    const Json record = state.get("__vf_cache", nullptr);
    if (record.is_null() || record.empty()) {
        warn("VectorField: No cache found");
        return std::nullopt;
    }
    const Json key = record_entry(record, "cache_key", nullptr);
    ModuleCache<Interpolators2D>::Value entry;
    // A record without a usable key skips both lookups and ends in the second warning. The same
    // warning follows when the field exists but its samples could not be triangulated, since its
    // get() then returns null.
    if (truthy(key)) {
        entry = detail::VF_2D_CACHE().get(key);
        // A figure's field not built yet: built now.
        if (!entry)
            if (const auto field = detail::VF_2D_FIELDS().get(key)) entry = field->get();
    }
    if (!entry) {
        warn("VectorField: No interpolator cache found");
        return std::nullopt;
    }
    // `entry` shares ownership, so the interpolators stay alive through this call even if another
    // thread's build pushes them out of the cache.
    return interpolate_and_color(record, *entry, state, x, y);
}

std::optional<std::array<double, 3>> interpolate_vector_3d(const LinearInterpolator& interp_u,
                                                           const LinearInterpolator& interp_v,
                                                           const LinearInterpolator& interp_w, double x_click,
                                                           double y_click, double z_click) {
    const double query[3] = {x_click, y_click, z_click};
    double uv = NaN;
    double vv = NaN;
    double wv = NaN;
    // The same shortcut as in 2D: one search serves all three components when they sit on one
    // mesh. A tetrahedron has four corners, hence four weights.
    if (interp_u.mesh() == interp_v.mesh() && interp_u.mesh() == interp_w.mesh()) {
        double weights[4];
        const std::int64_t simplex = interp_u.mesh()->locate(query, weights);
        uv = interp_u.blend(simplex, weights);
        vv = interp_v.blend(simplex, weights);
        wv = interp_w.blend(simplex, weights);
    } else {
        uv = interp_u.at(query);
        vv = interp_v.at(query);
        wv = interp_w.at(query);
    }
    // One missing component voids the whole vector.
    if (std::isnan(uv) || std::isnan(vv) || std::isnan(wv)) return std::nullopt;
    return std::array<double, 3>{uv, vv, wv};
}

}  // namespace vexo::builder::construction::quiverglyph
