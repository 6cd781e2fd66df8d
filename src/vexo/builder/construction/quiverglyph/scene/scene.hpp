// The VTK scene of a 3D vector field.
//
// process_vtk_3d builds, for one frame with u, v and w components, the
// whole scene the host shows:
//   - the data: the frame's x, y, z (zeros when zExtent <= 0) and the extra
//     columns u, v, w (w zeros when absent) as one table, rows with a
//     missing value dropped; a spatially even sample of it drawn as glyphs;
//   - the linear interpolators of u, v, w over all rows, kept between
//     builds in the module cache under the renderer's identity while the
//     data's fingerprint (row count and a digest of every value of x, y,
//     z, u, v and w) holds;
//   - arrow or cone glyphs, streamline tubes, both coloured by speed over
//     one shared range through the frame's lookup table (the frame's
//     colorBounds become that range);
//   - with "vector.animateFlow": a scrolling dash texture on the tubes and
//     arrow particles travelling along the streamlines, animated by the
//     result's on_render;
//   - the scene cache under "__vf_3d_cache" (data columns, scalings,
//     colour scale, magnitude range, glyph scale, quality settings, data
//     bounds) from which the probe callbacks work between builds, and the
//     probes stored under "__vf_3d_probes" drawn again;
//   - with "vector.AddProbes": three guide planes (drawn with
//     "vector.ShowPlanePreview") and a live preview of the probe where they
//     meet, published in the state ("PlaceProbeDisabled",
//     "ProbePreviewComponents", "ProbePreviewMagnitude", mirrored under the
//     "vector." keys the settings panel binds);
//   - the axis clipping of the space on the glyph and tube mappers, and the
//     same box on the particles.
//
// Errors are not caught: data that cannot be read, a point set the
// interpolators cannot be built on (fewer than four points, all points in
// one plane), VTK or state failures end the build with a vexo::Error and
// leave what was done before it (the state's clipping keys, the caches).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/construction/quiverglyph/probes/placement.hpp"  // VF_3D_CACHE_KEY, VF_3D_PROBES_KEY
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The flow animation's dash duty, texture-length factor and the speed
// range (fractions of the top speed) at which animated tubes are timed.
inline constexpr double FLOW_DOT_DUTY = 0.35;
inline constexpr double FLOW_TIME_FRAC = 1.0;
inline constexpr std::pair<double, double> FLOW_SPEED_RANGE{0.2, 1.0};

// The scene of a 3D vector-field frame: ({"mapper", "volume", "extra_actors",
// "on_place_probe", "on_clear_probes"[, "on_render"]}, "vtk"), or the empty
// VTK result (no mapper, volume false) when the frame lacks u or v (with a
// warning) or nothing drawable came out. `renderer` serves only as the key
// of the interpolator cache; it may be null. The probe callbacks belong to
// this scene: placement reads the interpolators under its key, whichever
// view calls, and clearing also takes out the stored probes this build drew.
VEXO_QUIVERGLYPH_EXPORT ConstructionResult process_vtk_3d(VizFrame& frame, State& state,
                                                          ViewContext* renderer);

// ---- Pieces of the scene, for its own tests and the probe services

// The key of a renderer in the interpolator cache: the address of its VTK
// renderer, else of the view context, 0 without either.
VEXO_QUIVERGLYPH_EXPORT Json renderer_cache_key(const ViewContext* renderer);

// The table "x", "y", "z", "u", "v", "w" (Float64) of the frame, rows with
// a missing value dropped; nullptr when u or v is absent. ValueError for
// columns of different lengths, TypeError for columns that are not numeric.
VEXO_QUIVERGLYPH_EXPORT std::shared_ptr<const Table> vector_table(const VizFrame& frame);

// (row count, digest of the columns x, y, z, u, v, w) of the table: what
// the interpolators, the probes' fast grid and hull are built from.
// IndexError without rows.
VEXO_QUIVERGLYPH_EXPORT Json data_fingerprint(const Table& df);

// The interpolators of the table's u, v, w under `cache_key`: the cached
// set when its fingerprint matches, else a new set (one tetrahedralization
// for the three) stored in the cache. RuntimeError (cache unchanged) when
// the points span no tetrahedron.
VEXO_QUIVERGLYPH_EXPORT std::shared_ptr<const Interpolators3D> scene_interpolators(const Table& df,
                                                                                   const Json& cache_key);

// The visible part (lo, hi) of an axis range under a clipping value: a
// positive value cuts that share off the high end, a negative one off the
// low end; 0 or NaN keeps the range. Not clamped.
VEXO_QUIVERGLYPH_EXPORT std::pair<double, double> clip_bound(double clip_val, double lo, double hi);

// Particles per streamline: n_sample / max(n_trajs, 1) when above 2, else 2.
VEXO_QUIVERGLYPH_EXPORT std::int64_t particles_per_line(std::int64_t n_sample, std::size_t n_trajs);

// scale * (largest of xExtent * xScaling, yExtent * yScaling and, when
// zExtent > 0, zExtent * zScaling) / (largest magnitude * 15), the largest
// magnitude counting as 1 when it is not above 0: the size of the scene's
// glyphs and of its probe arrows.
VEXO_QUIVERGLYPH_EXPORT double probe_glyph_scale(const VizFrame& frame, double scale,
                                                 const std::vector<double>& magnitude);

// The colour scale with its colours in reverse order, positions kept.
// ValueError for a stop that is not a pair.
VEXO_QUIVERGLYPH_EXPORT Json flip_colorscale(const Json& colorscale);

// The preview texts of a probe vector: "u: 0.123    v: -1.500    w: 2.000"
// and "|V|: 2.5030".
VEXO_QUIVERGLYPH_EXPORT std::pair<std::string, std::string> probe_preview_texts(double u, double v, double w);

}  // namespace vexo::builder::construction::quiverglyph
