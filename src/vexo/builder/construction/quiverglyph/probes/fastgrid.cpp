/*
 * Keeps one table from interpolator entries to the grid and triangulation made for them, and
 * builds the grid. Access passes through SlotTable::with, which locks, drops released entries and
 * hands the entry's Slots to a callback. get_3d_fast_grid looks in the table first, reads and
 * resamples the record without the lock, then goes back to the table to store, so a slow build
 * does not hold up other callers.
 */
#include "vexo/builder/construction/quiverglyph/probes/fastgrid.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "vexo/builder/construction/quiverglyph/probes/record_internal.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

struct Slots {
    std::shared_ptr<const FastGrid> fast_grid;
    HullSlot hull;
};

// The probe items by entry identity. Entries are compared by owner, so a
// released entry never matches a new one that happens to reuse its
// address; released entries are dropped whenever the table is touched.
class SlotTable {
public:
    template <class Fn>
    auto with(const InterpEntry& entry, Fn&& fn) {
        // The callback runs under this non-recursive mutex, so it must not call stored_hull,
        // store_hull or anything else that comes back to this table.
        const std::lock_guard lock(mutex_);
        std::erase_if(slots_, [](const auto& item) { return item.first.expired(); });
        // Indexing creates empty Slots for an entry not seen before, so a plain lookup adds a row
        // too. The reference is meant for the callback alone; the callbacks below return copies of
        // the shared pointers, which stay valid after the lock is released.
        return fn(slots_[std::weak_ptr<const Interpolators3D>(entry)]);
    }

private:
    std::mutex mutex_;
    // Weak keys do not prolong an entry's life, and owner ordering does not change when an entry
    // expires, so the map stays sorted.
    std::map<std::weak_ptr<const Interpolators3D>, Slots, std::owner_less<>> slots_;
};

SlotTable& slot_table() {
    static SlotTable table;
    return table;
}

}  // namespace

std::shared_ptr<const FastGrid> stored_fast_grid(const InterpEntry& entry) {
    if (!entry) return nullptr;
    return slot_table().with(entry, [](Slots& slots) { return slots.fast_grid; });
}

HullSlot stored_hull(const InterpEntry& entry) {
    if (!entry) return std::nullopt;
    return slot_table().with(entry, [](Slots& slots) { return slots.hull; });
}

void store_hull(const InterpEntry& entry, std::shared_ptr<const DelaunayMesh> hull) {
    if (!entry) throw ValueError("no interpolator entry to keep the domain triangulation in");
    slot_table().with(entry, [&](Slots& slots) {
        slots.hull = std::move(hull);
        return 0;
    });
}

std::shared_ptr<const FastGrid> get_3d_fast_grid(const InterpEntry& interp_cache, const Json& cache) {
    if (!interp_cache) throw ValueError("no interpolator entry to keep the fast grid in");
    if (auto stored = stored_fast_grid(interp_cache)) return stored;

    const Json bounds = detail::record_get(cache, "data_bounds", nullptr);
    // Nothing is stored here, so a later call reads the record again and can succeed once it has
    // bounds.
    if (!truthy(bounds)) return nullptr;
    const Box6 box = detail::unpack_floats<6>(bounds, "data_bounds");

    const std::vector<double> x = detail::float_list(detail::record_at(cache, "x"), "x");
    const std::vector<double> y = detail::float_list(detail::record_at(cache, "y"), "y");
    const std::vector<double> z = detail::float_list(detail::record_at(cache, "z"), "z");
    const std::vector<double> u = detail::float_list(detail::record_at(cache, "u"), "u");
    const std::vector<double> v = detail::float_list(detail::record_at(cache, "v"), "v");
    const std::vector<double> w = detail::float_list(detail::record_at(cache, "w"), "w");
    const std::size_t n = x.size();
    if (y.size() != n || z.size() != n || u.size() != n || v.size() != n || w.size() != n)
        throw ValueError("the scene record's x, y, z, u, v and w lists differ in length");

    double max_speed = 0.0;
    for (std::size_t s = 0; s < n; ++s) {
        // A sample of (3, 0, 4) has speed 5. A NaN speed fails the comparison below and leaves the
        // maximum as it was.
        const double speed = std::sqrt(u[s] * u[s] + v[s] * v[s] + w[s] * w[s]);
        if (speed > max_speed) max_speed = speed;
    }
    const ResamplingGrid grid = make_resampling_grid(box, FAST_GRID_RES, /*flat=*/false);
    auto built =
        std::make_shared<const FastGrid>(FastGrid{resample_field(x, y, z, u, v, w, grid), box, max_speed});
    return slot_table().with(interp_cache, [&](Slots& slots) {
        // The lookup at the top and this store are separate lock scopes, so the slot has to be
        // checked again.
        if (!slots.fast_grid) slots.fast_grid = std::move(built);
        return slots.fast_grid;
    });
}

}  // namespace vexo::builder::construction::quiverglyph
