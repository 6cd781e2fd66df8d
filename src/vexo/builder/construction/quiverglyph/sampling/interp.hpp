// Vector-field values at arbitrary points: the 2D interpolator set (linear
// over the Delaunay triangulation of the samples, nearest sample where the
// linear value is NaN), the probe read-out of the 2D figure, the 3D
// evaluation at one point, and the module caches that keep interpolators
// between a build and the host's later probe calls.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/cache.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/scattered.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The four interpolators of a 2D field, all built from one triangulation
// (`tri`) and one nearest-sample index.
struct Interpolators2D {
    LinearInterpolator interp_u;
    LinearInterpolator interp_v;
    NearestInterpolator nearest_u;
    NearestInterpolator nearest_v;
    std::shared_ptr<const DelaunayMesh> tri;
};

// The three linear interpolators of a 3D field and the fingerprint of the
// data they were built from.
struct Interpolators3D {
    LinearInterpolator interp_u;
    LinearInterpolator interp_v;
    LinearInterpolator interp_w;
    Json fingerprint;
};

// The probe read-out: the vector, its magnitude, the live arrow scale and
// the colour of the magnitude on the figure's colour scale.
struct ProbeReading {
    double u = 0.0;
    double v = 0.0;
    double magnitude = 0.0;
    double scale = 1.0;
    std::string color;
};

// The interpolators of one 2D figure's samples, built the first time they
// are asked for (a figure that draws no static streamlines and answers no
// probe never triangulates its samples), then kept here and in VF_2D_CACHE
// under the figure's key. One already cached under that key is taken as it
// is. get() may be called from several threads; the build runs once.
class VEXO_QUIVERGLYPH_EXPORT LazyField2D {
public:
    LazyField2D(Json key, std::vector<double> x, std::vector<double> y, std::vector<double> u,
                std::vector<double> v);

    // The interpolators; null when the samples span no triangle (fewer than
    // three positions, or all on one line).
    [[nodiscard]] std::shared_ptr<const Interpolators2D> get() const;

private:
    Json key_;
    mutable std::vector<double> x_, y_, u_, v_;  // released once built
    mutable std::once_flag once_;
    mutable std::shared_ptr<const Interpolators2D> field_;
};

namespace detail {
// The 2D interpolator sets by figure cache key (written by the 2D figure,
// read by its probe handlers).
VEXO_QUIVERGLYPH_TESTED ModuleCache<Interpolators2D>& VF_2D_CACHE();
// The fields of the newest 2D figures by the same key, whether built yet or
// not (written by the 2D figure, read where VF_2D_CACHE has no entry yet).
VEXO_QUIVERGLYPH_TESTED ModuleCache<LazyField2D>& VF_2D_FIELDS();
// The 3D interpolator sets by scene cache key (written by the 3D scene,
// read by its probes).
VEXO_QUIVERGLYPH_TESTED ModuleCache<Interpolators3D>& VF_3D_INTERP_CACHE();
}  // namespace detail

// The interpolator set of samples (x, y) with components u and v (NaN
// allowed in u and v). ValueError for arrays of different lengths;
// RuntimeError when the points cannot be triangulated (fewer than three, or
// all on one line).
VEXO_QUIVERGLYPH_EXPORT Interpolators2D build_2d_interpolators(const std::vector<double>& x_data,
                                                               const std::vector<double>& y_data,
                                                               const std::vector<double>& u_data,
                                                               const std::vector<double>& v_data);

// The field at one point: the linear values, or, when either is NaN, both
// nearest-sample values; nullopt when a component is still NaN.
VEXO_QUIVERGLYPH_EXPORT std::optional<std::array<double, 2>> interpolate_vector_2d_fast(
    const LinearInterpolator& interp_u, const LinearInterpolator& interp_v,
    const NearestInterpolator& nearest_u, const NearestInterpolator& nearest_v, double x_click,
    double y_click);
VEXO_QUIVERGLYPH_EXPORT std::optional<std::array<double, 2>> interpolate_vector_2d_fast(
    const Interpolators2D& field, double x_click, double y_click);

// Whether (x, y) lies inside the hull of the field's samples, boundary
// included: where the field is measured between samples rather than
// guessed from the nearest one.
VEXO_QUIVERGLYPH_EXPORT bool inside_samples(const Interpolators2D& field, double x, double y);

// The probe read-out at (x, y) of one figure: `field` its interpolators,
// `record` what it stored under "__vf_cache" (its "colorscale", "mag_min",
// "mag_max" and "scale" are read; "vector.scale" of the state wins over
// "scale"). nullopt outside the hull of the samples and where the field has
// no value; a colour that cannot be sampled is "red".
VEXO_QUIVERGLYPH_EXPORT std::optional<ProbeReading> interpolate_and_color(const Json& record,
                                                                          const Interpolators2D& field,
                                                                          const State& state, double x,
                                                                          double y);

// The same for the newest figure: the state's "__vf_cache" record and its
// entry of the 2D cache. nullopt (with the warning "VectorField: No cache
// found" or "VectorField: No interpolator cache found") when either is
// missing.
VEXO_QUIVERGLYPH_EXPORT std::optional<ProbeReading> interpolate_and_color(const State& state, double x,
                                                                          double y);

// The 3D field at one point; nullopt when any component is NaN (outside
// the hull of the samples, or a NaN sample value).
VEXO_QUIVERGLYPH_EXPORT std::optional<std::array<double, 3>> interpolate_vector_3d(
    const LinearInterpolator& interp_u, const LinearInterpolator& interp_v,
    const LinearInterpolator& interp_w, double x_click, double y_click, double z_click);

}  // namespace vexo::builder::construction::quiverglyph
