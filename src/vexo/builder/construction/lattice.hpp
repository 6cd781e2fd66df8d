// The regular lattice that the values of one axis lie on, for figures that
// draw one cell per data point when no resolution is asked for (header
// only).
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction {

// The cell edges of the lattice the values lie on: one cell per lattice
// point, centred on it (the point ± half a step), lowest first. The step is
// the smallest gap between distinct values, and every distinct value must
// be the lowest plus a whole number of steps (to a millionth of a step);
// lattice points without a value keep their cell. nullopt when the values
// have fewer than two distinct ones, are not all finite, do not lie on such
// a lattice, would need more than `max_cells` cells, or leave more than half
// of the lattice points without a value (scattered values that merely were
// rounded are no grid of the data's own). `past_bound`, when given,
// receives the lattice's point count when the values do lie on a lattice
// but it has more than `max_cells` points (the caller says so), else 0.
// The distinct values of finite `values`, ascending (0.0 and -0.0 one
// value), or nullopt when there are more than `cap` of them. Each block of
// the values is gathered on the pool into a set of its own, which stops
// once it holds more than `cap`: values of few distinct ones are never
// sorted whole, and scattered ones are told apart after a few.
inline std::optional<std::vector<double>> distinct_up_to(std::span<const double> values, std::size_t cap) {
    const Blocks blocks = plan_blocks(values.size(), std::size_t{1} << 16);
    // Whole numbers over a short span (a lattice's indices, years) are
    // marked by their offset from the lowest instead, and come out in order.
    constexpr std::size_t kMarkedSpan = std::size_t{1} << 16;
    std::vector<std::pair<double, double>> ranges(blocks.count, {INFINITY, -INFINITY});
    std::vector<std::uint8_t> whole(blocks.count, 1);
    parallel_for(blocks.count, [&](std::size_t b) {
        // Kept in locals: neighbouring blocks' entries share a cache line.
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
            const double v = values[i];
            if (!(std::fabs(v) < 0x1p52) || v != std::trunc(v)) {
                whole[b] = 0;
                return;
            }
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        ranges[b] = {lo, hi};
    });
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& [block_lo, block_hi] : ranges) {
        lo = std::min(lo, block_lo);
        hi = std::max(hi, block_hi);
    }
    const bool marked = std::all_of(whole.begin(), whole.end(), [](std::uint8_t w) { return w != 0; }) && lo <= hi &&
                        hi - lo < static_cast<double>(kMarkedSpan);
    if (marked) {
        const auto span = static_cast<std::size_t>(hi - lo) + 1;
        std::vector<std::vector<std::uint8_t>> present(blocks.count);
        parallel_for(blocks.count, [&](std::size_t b) {
            present[b].assign(span, 0);
            for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
                present[b][static_cast<std::size_t>(values[i] - lo)] = 1;
            }
        });
        std::vector<double> out;
        for (std::size_t k = 0; k < span; ++k) {
            const bool any = std::any_of(present.begin(), present.end(),
                                         [k](const std::vector<std::uint8_t>& block) { return block[k] != 0; });
            if (!any) continue;
            if (out.size() == cap) return std::nullopt;
            const double v = lo + static_cast<double>(k);
            out.push_back(v == 0.0 ? 0.0 : v);
        }
        return out;
    }
    std::vector<KeyedSet<std::uint64_t>> seen(blocks.count);
    std::atomic<bool> too_many = false;
    parallel_for(blocks.count, [&](std::size_t b) {
        for (std::size_t i = blocks.begin(b); i < blocks.end(b) && !too_many.load(std::memory_order_relaxed); ++i) {
            const double v = values[i] == 0.0 ? 0.0 : values[i];
            if (seen[b].insert(std::bit_cast<std::uint64_t>(v)).second && seen[b].size() > cap) too_many = true;
        }
    });
    if (too_many) return std::nullopt;
    KeyedSet<std::uint64_t> all;
    for (const KeyedSet<std::uint64_t>& block : seen) {
        all.insert(block.begin(), block.end());
        if (all.size() > cap) return std::nullopt;
    }
    std::vector<double> out;
    out.reserve(all.size());
    for (const std::uint64_t bits : all) out.push_back(std::bit_cast<double>(bits));
    std::sort(out.begin(), out.end());
    return out;
}

// The distinct values counted by a set before they are sorted instead.
inline constexpr std::size_t kLatticeDistinctBySet = std::size_t{1} << 16;

inline std::optional<std::vector<double>> lattice_edges(std::span<const double> data, std::size_t max_cells,
                                                        std::size_t* past_bound = nullptr) {
    if (past_bound != nullptr) *past_bound = 0;
    if (std::any_of(data.begin(), data.end(), [](double v) { return !std::isfinite(v); })) return std::nullopt;
    // Without a count past the bound to give, values of more than
    // max_cells distinct ones are no lattice of at most that many cells.
    const std::size_t cap = past_bound == nullptr ? max_cells : std::max(max_cells, kLatticeDistinctBySet);
    std::vector<double> values;
    if (auto distinct = distinct_up_to(data, cap)) {
        values = std::move(*distinct);
    } else if (past_bound == nullptr) {
        return std::nullopt;
    } else {
        values.assign(data.begin(), data.end());
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    if (values.size() < 2 || (past_bound == nullptr && values.size() > max_cells)) return std::nullopt;
    double step = values[1] - values[0];
    for (std::size_t k = 2; k < values.size(); ++k) step = std::min(step, values[k] - values[k - 1]);
    const double first = values.front();
    const double steps = std::round((values.back() - first) / step);
    if (!(step > 0.0) || !std::isfinite(steps) || steps + 1.0 > 2.0 * static_cast<double>(values.size())) {
        return std::nullopt;
    }
    const double tolerance = 1e-6 * step;
    for (const double v : values) {
        const double k = std::round((v - first) / step);
        if (std::fabs(v - (first + k * step)) > tolerance) return std::nullopt;
    }
    if (steps + 1.0 > static_cast<double>(max_cells)) {
        if (past_bound != nullptr) *past_bound = static_cast<std::size_t>(steps) + 1;
        return std::nullopt;
    }
    // The step that spans the lattice exactly, so that the last centre is
    // the largest value.
    if (steps > 0.0) step = (values.back() - first) / steps;
    const auto cells = static_cast<std::size_t>(steps) + 1;
    std::vector<double> edges(cells + 1);
    for (std::size_t k = 0; k <= cells; ++k) edges[k] = first + (static_cast<double>(k) - 0.5) * step;
    return edges;
}

}  // namespace vexo::builder::construction
