// The regular lattice that the values of one axis lie on, for figures that
// draw one cell per data point when no resolution is asked for (header
// only).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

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
inline std::optional<std::vector<double>> lattice_edges(std::vector<double> values, std::size_t max_cells,
                                                        std::size_t* past_bound = nullptr) {
    if (past_bound != nullptr) *past_bound = 0;
    if (std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); })) return std::nullopt;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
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
