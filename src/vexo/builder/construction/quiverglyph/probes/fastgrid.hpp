// What the 3D probes keep beside an entry of the 3D interpolator cache,
// and the fast regular grid, the first of those items.
//
// The 3D scene keeps one interpolator set per renderer in
// detail::VF_3D_INTERP_CACHE() and reuses it while the data stay the same.
// The probes add two items to such an entry, each built on first use and
// kept while the entry lives: the fast grid (get_3d_fast_grid) and the
// triangulation of the domain test (is_point_in_domain, domain.hpp). The
// entries themselves are immutable shared objects, so the items live in a
// table of this module keyed by the entry's identity; an entry that leaves
// the cache and is released takes its items along, and a new entry for the
// same renderer starts without any.
//
// The table is guarded by a mutex: the host may place probes and build
// scenes from different threads. Two threads asking for a fast grid that
// does not exist yet may both build it; the first store wins and both get
// the stored grid.
#pragma once

#include <memory>
#include <optional>

#include "vexo/builder/construction/quiverglyph/geometry/streamfield.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/scattered.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// One entry of the 3D interpolator cache.
using InterpEntry = std::shared_ptr<const Interpolators3D>;

// Nodes per axis of the fast grid, whatever the data or the quality tier.
inline constexpr std::int64_t FAST_GRID_RES = 25;

// The field resampled onto a 25 x 25 x 25 grid over the data bounds: each
// node the inverse-distance blend of its four nearest samples, looked up
// trilinearly (NaN outside the closed box). `max_speed` is the largest
// sample speed (over the samples, not the nodes).
struct FastGrid {
    GridVelocity velocity;
    Box6 bounds{};  // x min, x max, y min, y max, z min, z max
    double max_speed = 0.0;
};

// The state of the domain test's triangulation of an entry: not tried yet
// (nullopt), impossible (a null pointer), or the triangulation.
using HullSlot = std::optional<std::shared_ptr<const DelaunayMesh>>;

// The items kept for `entry` (nothing for a null entry).
VEXO_QUIVERGLYPH_EXPORT std::shared_ptr<const FastGrid> stored_fast_grid(const InterpEntry& entry);
VEXO_QUIVERGLYPH_EXPORT HullSlot stored_hull(const InterpEntry& entry);
// Stores the domain test's triangulation (null: impossible) for `entry`.
VEXO_QUIVERGLYPH_EXPORT void store_hull(const InterpEntry& entry, std::shared_ptr<const DelaunayMesh> hull);

// The fast grid of `entry`: the stored one when there is one (the scene
// record is not read then), else the grid built from the scene record
// `cache` ("data_bounds", "x", "y", "z", "u", "v", "w") and stored for the
// entry. Null, with nothing stored, when "data_bounds" is absent, null or
// empty. ValueError for a null entry, for bounds of other than six numbers,
// for lists of unequal lengths and for a flat box (one axis without
// extent); KeyError for a missing list; IndexError for fewer than four
// samples. A failed build stores nothing.
VEXO_QUIVERGLYPH_EXPORT std::shared_ptr<const FastGrid> get_3d_fast_grid(const InterpEntry& interp_cache,
                                                                         const Json& cache);

}  // namespace vexo::builder::construction::quiverglyph
