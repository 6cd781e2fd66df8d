// 2D streamlines: one trace through a seed (fourth-order Runge-Kutta on the
// unit direction of the field, fixed step length, inside a closed box), and
// the covering of a field with evenly spaced streamlines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// A streamline: x and y of its points in travel order (at least two).
struct Streamline2D {
    std::vector<double> xs;
    std::vector<double> ys;
};

struct StreamlineOptions {
    std::int64_t n_steps = 150;               // most steps in each direction
    std::optional<double> ds = std::nullopt;  // step length; default: the larger extent / 300
    bool forward_only = false;                // trace the forward direction only
};

// The streamline through (x0, y0) inside the box x_range x y_range (each
// {min, max}): the backward trace reversed, the seed once, then the forward
// trace. A direction ends where the field is weaker than 1e-12 (or has no
// value) at any stage of a step, or where the next point would leave the
// box. nullopt when fewer than two points result.
VEXO_QUIVERGLYPH_EXPORT std::optional<Streamline2D> integrate_streamline_2d(
    const LinearInterpolator& interp_u, const LinearInterpolator& interp_v,
    const NearestInterpolator& nearest_u, const NearestInterpolator& nearest_v, double x0, double y0,
    std::array<double, 2> x_range, std::array<double, 2> y_range, const StreamlineOptions& options = {});

// Streamlines seeded on a max(3, density)^2 grid over the middle 90% of the
// box, a seed traced (500 steps each way) only when its cell of an
// occupancy grid (side min(dx, dy) / (2 density)) is untouched by earlier
// lines; lines longer than 20 points keep every third point and the last.
// An empty list for a degenerate box. ValueError for a density below 1 or
// above STREAMLINE_DENSITY_MAX, and for ranges that are not finite.
VEXO_QUIVERGLYPH_EXPORT std::vector<Streamline2D> compute_field_streamlines(
    const LinearInterpolator& interp_u, const LinearInterpolator& interp_v,
    const NearestInterpolator& nearest_u, const NearestInterpolator& nearest_v, std::array<double, 2> x_range,
    std::array<double, 2> y_range, std::int64_t density);

}  // namespace vexo::builder::construction::quiverglyph
