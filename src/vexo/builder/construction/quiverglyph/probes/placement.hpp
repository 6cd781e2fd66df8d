// The host's probe calls of a 3D vector-field scene: placing a probe where
// the three guide planes cross, and clearing the probes of a view.
//
// A probe record (the "__vf_3d_probes" list of the state holds one per
// placed probe, in order of placement) is a dictionary of nine numbers, in
// this key order: "x", "y", "z" (the probe point, data coordinates), "u",
// "v", "w" (the vector there) and "r", "g", "b" (its colour, 0 to 1). The
// 3D scene draws the stored records again on every build, until they are
// cleared.
#pragma once

#include <vector>

#include <vtkProp.h>
#include <vtkWeakPointer.h>

#include "vexo/builder/construction/api.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// State keys of the probes.
inline constexpr const char* VF_3D_CACHE_KEY = "__vf_3d_cache";
inline constexpr const char* VF_3D_PROBES_KEY = "__vf_3d_probes";

// Places one probe at x = "vector.PlaneYZPos", y = "vector.PlaneXZPos",
// z = "vector.PlaneXYPos" (0.0 each when unset): interpolates the field
// there with the set stored under `cache_key` in the 3D interpolator cache
// (the key of the scene whose callback places it, so each view reads its
// own field), colours it by its magnitude within the scene record's
// "mag_min" .. "mag_max" on its "colorscale" (red when the colour cannot be
// found, the middle of the scale when the range is empty), adds the arrow
// and, unless "vector.use_streamlines" is false, the streamline to the
// view's renderer and to `persistent_vtk_actors`, redraws, appends the
// probe record to "__vf_3d_probes" and logs the placement.
//
// Returns quietly, with a line on the construction log, when the scene
// record is null or empty ("VectorField: No 3D cache for Place Probe"),
// when the cache holds no interpolators under the key ("VectorField: No
// interpolator cache for Place Probe") or when the field has no value at
// the point ("VectorField: Place Probe interpolation failed", at INFO);
// without a line when the view has no renderer. Raises KeyError when the
// state holds no scene record, ValueError or TypeError for a plane position
// or a record value that is no number and for a record "scaling" that is
// not three numbers; errors of the actor builders, the redraw and the state
// pass on and leave what was done so far.
VEXO_QUIVERGLYPH_EXPORT void place_vector_probe_3d(ViewContext& ctx, State& state, const Json& cache_key);

// Clears the probes for good: empties the stored list "__vf_3d_probes" (a
// state without the key keeps none), takes every actor of
// `persistent_vtk_actors` (the probes placed since the scene was built) and
// every still living actor of `restored` (the probes the scene drew again
// from the stored list) out of the view's renderer and empties
// `persistent_vtk_actors` (a view without a renderer keeps its list, to be
// cleared once it has one), redraws when an actor was taken out, and logs
// "VectorField: Cleared <n> 3D probes" (n the number of stored probes, or
// of actors when no probe was stored) when anything was cleared.
VEXO_QUIVERGLYPH_EXPORT void clear_quiverglyph_probes(
    ViewContext& ctx, State& state, const std::vector<vtkWeakPointer<vtkProp>>& restored = {});

}  // namespace vexo::builder::construction::quiverglyph
