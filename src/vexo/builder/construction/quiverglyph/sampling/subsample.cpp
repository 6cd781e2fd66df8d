/*
 * Thins a vector field so that sparse regions stay represented. Points are mapped to grid cells by
 * cell_index and grouped by bucket; one random member per occupied cell is kept before the
 * leftover quota is filled from the rest. The position samplers return indices alone, which
 * sample_vectors_spatial and sample_vectors_spatial_3d apply to arrays or table rows, reading
 * nullopt as "keep everything". The sequence of random draws decides which vectors survive, so
 * moving, adding or removing a draw changes the output for the same input.
 */
#include "vexo/builder/construction/quiverglyph/sampling/subsample.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// Positions are not range-checked; they come from a sampler that was given columns of the same
// length.
std::vector<double> pick(const std::vector<double>& values, const std::vector<std::size_t>& positions) {
    std::vector<double> out;
    out.reserve(positions.size());
    for (const std::size_t p : positions) out.push_back(values[p]);
    return out;
}

// Brings a negative quota to 0 before the cast, which would otherwise turn -1 into a huge unsigned
// count.
std::size_t target_count(std::int64_t n_target) {
    return n_target < 0 ? 0 : static_cast<std::size_t>(n_target);
}

// Cell index along one axis: ((value - low) / extent) * cells, truncated and
// clamped to 0..cells-1.
std::int64_t cell_index(double value, double low, double extent, std::int64_t cells) {
    // With low 0, extent 10 and 10 cells, the value 3.7 scales to 3.7 and lands in cell 3.
    const double scaled = ((value - low) / extent) * static_cast<double>(cells);
    // Written so that a non-finite position cannot reach the cast.
    if (!(scaled > 0.0)) return 0;
    // The largest value of an axis scales to exactly the cell count, so 10 in that example joins
    // cell 9 instead of opening an eleventh.
    if (scaled >= static_cast<double>(cells)) return cells - 1;
    return static_cast<std::int64_t>(scaled);
}

// Positions grouped by cell key, cells in the order of their first point.
std::vector<std::vector<std::size_t>> bucket(const std::vector<std::int64_t>& keys) {
    std::vector<std::vector<std::size_t>> cells;
    vexo::KeyedMap<std::int64_t, std::size_t> slot;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The size is taken before the new group is appended, so a fresh key stores exactly the
        // index its group will have: keys {7, 3, 7} give {{0, 2}, {1}}.
        const auto [it, fresh] = slot.try_emplace(keys[i], cells.size());
        if (fresh) cells.emplace_back();
        cells[it->second].push_back(i);
    }
    return cells;
}

}  // namespace

std::optional<std::vector<std::size_t>> spatial_sample_positions_2d(const std::vector<double>& x,
                                                                    const std::vector<double>& y,
                                                                    std::int64_t n_target) {
    const std::size_t n = x.size();
    if (y.size() != n) throw ValueError("x and y must have the same length");
    // The sign test comes first because a negative target cast to unsigned would look larger than
    // n and keep everything.
    if (n == 0 || (n_target >= 0 && static_cast<std::uint64_t>(n_target) >= n)) return std::nullopt;
    Random rng(SAMPLING_SEED);
    const auto [x_lo, x_hi] = std::minmax_element(x.begin(), x.end());
    const auto [y_lo, y_hi] = std::minmax_element(y.begin(), y.end());
    const double x_min = *x_lo;
    const double x_max = *x_hi;
    const double y_min = *y_lo;
    const double y_max = *y_hi;
    // A zero extent would become a divisor in cell_index, so such points are drawn without a grid.
    // The target is below n here, so the resize can only shorten the permutation.
    if (x_min == x_max || y_min == y_max) {
        auto order = rng.permutation(n);
        order.resize(target_count(n_target));
        return order;
    }
    constexpr std::int64_t grid_side = 10;
    const double dx = x_max - x_min;
    const double dy = y_max - y_min;
    // The x index times 10 plus the y index: both lie in 0..9, so the keys 0 to 99 name distinct
    // cells.
    std::vector<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = cell_index(x[i], x_min, dx, grid_side) * grid_side + cell_index(y[i], y_min, dy, grid_side);
    std::vector<std::size_t> guaranteed;
    std::vector<std::size_t> extras;
    for (const auto& members : bucket(keys)) {
        // The first entry of a random order is the cell's guaranteed vector; its other members go
        // to the pool shared by all cells.
        const auto order = rng.permutation(members.size());
        guaranteed.push_back(members[order[0]]);
        for (std::size_t k = 1; k < order.size(); ++k) extras.push_back(members[order[k]]);
    }
    rng.shuffle(guaranteed);
    // With 1,000 points in 80 occupied cells, a target of 300 keeps 80 plus 220 extras. A target
    // of 50 adds no extras, yet all 80 stay.
    const std::size_t wanted = target_count(n_target);
    const std::size_t n_extras = wanted > guaranteed.size() ? wanted - guaranteed.size() : 0;
    // The first extras of their shuffle, drawn without shuffling the rest.
    std::vector<std::size_t> selected = std::move(guaranteed);
    for (const std::size_t e : rng.sample(extras.size(), std::min(n_extras, extras.size())))
        selected.push_back(extras[e]);
    return selected;
}

std::array<std::vector<double>, 4> sample_vectors_spatial(const std::vector<double>& x,
                                                          const std::vector<double>& y,
                                                          const std::vector<double>& u,
                                                          const std::vector<double>& v,
                                                          std::int64_t n_target) {
    // The position sampler checks y but never sees u and v, so their lengths are checked here,
    // before pick indexes them.
    if (u.size() != x.size() || v.size() != x.size())
        throw ValueError("x, y, u and v must have the same length");
    const auto selected = spatial_sample_positions_2d(x, y, n_target);
    if (!selected) return {x, y, u, v};
    return {pick(x, *selected), pick(y, *selected), pick(u, *selected), pick(v, *selected)};
}

std::int64_t voxel_grid_side(std::int64_t n_target) {
    // Rounding the cube root up gives at least n_target voxels in total: 100 has the root 4.64,
    // hence 5 per axis and 125 voxels. A target of 0 or less ends at 2 per axis.
    const double root = std::pow(static_cast<double>(std::max<std::int64_t>(n_target, 0)), 1.0 / 3.0);
    return std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(root)));
}

std::optional<std::vector<std::size_t>> spatial_sample_positions_3d(const std::vector<double>& x,
                                                                    const std::vector<double>& y,
                                                                    const std::vector<double>& z,
                                                                    std::int64_t n_target) {
    const std::size_t n = x.size();
    if (y.size() != n || z.size() != n) throw ValueError("x, y and z must have the same length");
    if (n == 0 || (n_target >= 0 && static_cast<std::uint64_t>(n_target) >= n)) return std::nullopt;
    Random rng(SAMPLING_SEED);
    const std::int64_t g = voxel_grid_side(n_target);
    // A flat axis gets extent 1 instead of 0, so its points share index 0 and the grid still
    // divides the other axes. The 2D sampler gives up its grid in that case.
    const auto extent = [](const std::vector<double>& values) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const double d = *hi - *lo;
        return std::pair{*lo, d == 0.0 ? 1.0 : d};
    };
    const auto [x_min, dx] = extent(x);
    const auto [y_min, dy] = extent(y);
    const auto [z_min, dz] = extent(z);
    // The three indices act as digits in base g, which keeps keys distinct per voxel: with g = 5,
    // indices (1, 2, 3) give 25 + 10 + 3 = 38.
    std::vector<std::int64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = cell_index(x[i], x_min, dx, g) * g * g + cell_index(y[i], y_min, dy, g) * g +
                  cell_index(z[i], z_min, dz, g);
    std::vector<std::size_t> selected;
    std::vector<std::size_t> extras;
    for (const auto& members : bucket(keys)) {
        // A single draw picks the voxel's keeper; the others join the pool in their original
        // order.
        const auto chosen = static_cast<std::size_t>(rng.below(members.size()));
        selected.push_back(members[chosen]);
        for (std::size_t k = 0; k < members.size(); ++k)
            if (k != chosen) extras.push_back(members[k]);
    }
    // Signed, because the occupied voxels may already exceed the quota, and the difference is then
    // negative.
    const auto wanted = static_cast<std::int64_t>(target_count(n_target));
    const std::int64_t remaining = wanted - static_cast<std::int64_t>(selected.size());
    if (remaining > 0 && !extras.empty()) {
        const std::size_t k = std::min(static_cast<std::size_t>(remaining), extras.size());
        for (const std::size_t e : rng.sample(extras.size(), k)) selected.push_back(extras[e]);
    }
    return selected;
}

std::shared_ptr<const Table> sample_vectors_spatial_3d(std::shared_ptr<const Table> df,
                                                       std::int64_t n_target) {
    if (!df) throw ValueError("no vector table to sample");
    // Returns the same table before the coordinate columns are looked up or converted.
    if (n_target >= 0 && static_cast<std::uint64_t>(n_target) >= df->num_rows()) return df;
    const auto selected =
        spatial_sample_positions_3d(column_as_doubles(df->column("x")), column_as_doubles(df->column("y")),
                                    column_as_doubles(df->column("z")), n_target);
    // Reached with an empty table and a negative target, which the test above lets through.
    if (!selected) return df;
    return df->take(*selected);
}

}  // namespace vexo::builder::construction::quiverglyph
