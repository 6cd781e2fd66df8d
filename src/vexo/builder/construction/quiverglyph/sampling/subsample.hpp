// Spatially even subsampling of vector fields, reproducible (every call
// draws from its own generator seeded with 42).
//
// 2D: a 10 x 10 grid over the bounding box; every occupied cell keeps one
// vector, the rest of the quota is drawn at random from the others.
// 3D: a cubic voxel grid of max(2, ceil(n_target^(1/3))) per axis, one row
// per occupied voxel, then a random top-up from the rest.
// Either way, more than n_target vectors come back when more cells are
// occupied than n_target allows. A negative n_target counts as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// Seed of every subsampling call.
inline constexpr std::uint64_t SAMPLING_SEED = 42;

// The positions the 2D sample keeps, in selection order (one-per-cell picks
// shuffled, then the extras); nullopt when n_target >= n and every vector
// stays. On a degenerate box (one x or one y value) the first n_target
// positions of a random permutation.
VEXO_QUIVERGLYPH_EXPORT std::optional<std::vector<std::size_t>> spatial_sample_positions_2d(
    const std::vector<double>& x, const std::vector<double>& y, std::int64_t n_target);

// The 2D sample as four arrays (x, y, u, v); the inputs unchanged when
// nothing is dropped. u and v only ride along.
VEXO_QUIVERGLYPH_EXPORT std::array<std::vector<double>, 4> sample_vectors_spatial(
    const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& u,
    const std::vector<double>& v, std::int64_t n_target);

// The positions the 3D sample keeps: one per occupied voxel in voxel order,
// then the top-up rows in drawn order; nullopt when n_target >= n.
VEXO_QUIVERGLYPH_EXPORT std::optional<std::vector<std::size_t>> spatial_sample_positions_3d(
    const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
    std::int64_t n_target);

// The rows of `df` (numeric columns "x", "y", "z" and any others) that the
// 3D sample keeps, in selection order; `df` itself when n_target >= its row
// count. KeyError when a coordinate column is missing.
VEXO_QUIVERGLYPH_EXPORT std::shared_ptr<const Table> sample_vectors_spatial_3d(
    std::shared_ptr<const Table> df, std::int64_t n_target);

// Voxels per axis of the 3D sample: max(2, ceil(n_target^(1/3))).
VEXO_QUIVERGLYPH_EXPORT std::int64_t voxel_grid_side(std::int64_t n_target);

}  // namespace vexo::builder::construction::quiverglyph
