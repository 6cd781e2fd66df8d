// Whether a point of a 3D vector-field scene lies inside its data.
#pragma once

#include "vexo/builder/construction/quiverglyph/probes/fastgrid.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// Whether (x, y, z), in data coordinates, lies inside the data of the scene
// record `cache` (the "__vf_3d_cache" dictionary the scene stored with
// `entry`, its own entry of the 3D interpolator cache).
//
// With an entry the point must lie in a tetrahedron of the Delaunay
// triangulation of the record's points "x", "y", "z" (their convex hull,
// boundary included). The triangulation is built on the entry's first test
// and kept for it (see fastgrid.hpp); when it cannot be built (three points
// or fewer, points spanning no volume, unusable coordinates) the entry
// keeps that fact and answers false for every point from then on. Later
// tests on the entry do not read the record. No other entry is read or
// written: each scene answers from its own data.
// Without an entry (null) the record's "data_bounds" (x min, x max, y min,
// y max, z min, z max) answer, bounds included; false without bounds.
//
// KeyError when the triangulation is to be built and "x", "y" or "z" is
// missing, ValueError for lists of unequal lengths or bounds of other than
// six numbers; the entry stays as it was then.
VEXO_QUIVERGLYPH_EXPORT bool is_point_in_domain(const Json& cache, const InterpEntry& entry, double x,
                                                double y, double z);

}  // namespace vexo::builder::construction::quiverglyph
