// Spatially even subsampling in 2D (10 x 10 grid) and 3D (voxel buckets).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/subsample.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/table.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;

namespace {

// The 10 x 10 cell of every point, as the sampler cuts the box.
std::vector<int> cells_2d(const std::vector<double>& x, const std::vector<double>& y) {
    const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
    const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
    std::vector<int> out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const int ix = std::min(9, static_cast<int>((x[i] - *x0) / (*x1 - *x0) * 10));
        const int iy = std::min(9, static_cast<int>((y[i] - *y0) / (*y1 - *y0) * 10));
        out.push_back(ix * 10 + iy);
    }
    return out;
}

bool distinct(std::vector<std::size_t> positions) {
    std::sort(positions.begin(), positions.end());
    return std::adjacent_find(positions.begin(), positions.end()) == positions.end();
}

}  // namespace

TEST(Subsample2D, KeepsEverythingWhenTheTargetCoversIt) {
    const std::vector<double> x{0, 1, 2}, y{0, 1, 0}, u{1, 2, 3}, v{4, 5, 6};
    EXPECT_FALSE(qg::spatial_sample_positions_2d(x, y, 3).has_value());
    EXPECT_FALSE(qg::spatial_sample_positions_2d(x, y, 10).has_value());
    EXPECT_FALSE(qg::spatial_sample_positions_2d({}, {}, -1).has_value());
    const auto same = qg::sample_vectors_spatial(x, y, u, v, 3);
    EXPECT_EQ(same[2], u);
    EXPECT_EQ(same[3], v);
}

TEST(Subsample2D, DegenerateBoxDrawsExactlyTheTarget) {
    std::vector<double> x(50, 3.0), y(50);
    for (int i = 0; i < 50; ++i) y[i] = i;
    for (const std::int64_t target : {0, 1, 17, 49}) {
        const auto picked = qg::spatial_sample_positions_2d(x, y, target);
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->size(), static_cast<std::size_t>(target));
        EXPECT_TRUE(distinct(*picked));
        // Also along a horizontal line.
        EXPECT_EQ(qg::spatial_sample_positions_2d(y, x, target)->size(), static_cast<std::size_t>(target));
    }
}

TEST(Subsample2D, EveryOccupiedCellKeepsOneVector) {
    // 150 points: one at the centre of each of the 100 cells, 50 more anywhere.
    std::vector<double> x, y;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            x.push_back(i + 0.5);
            y.push_back(j + 0.5);
        }
    x.push_back(0.0);  // stretch the box to [0, 10] exactly
    y.push_back(0.0);
    x.push_back(10.0);
    y.push_back(10.0);
    vexo::Random rng(7);
    while (x.size() < 150) {
        x.push_back(rng.uniform() * 10);
        y.push_back(rng.uniform() * 10);
    }
    const auto cells = cells_2d(x, y);
    const auto picked = qg::spatial_sample_positions_2d(x, y, 50);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->size(), 100u);
    std::set<int> covered;
    for (const std::size_t p : *picked) covered.insert(cells[p]);
    EXPECT_EQ(covered.size(), 100u);
    // n_target 0 still keeps one vector per occupied cell.
    EXPECT_EQ(qg::spatial_sample_positions_2d(x, y, 0)->size(), 100u);
}

TEST(Subsample2D, CrowdedCellGivesTheTopUp) {
    // 990 points in the cell at the origin, one in each of ten other cells.
    std::vector<double> x, y;
    vexo::Random rng(3);
    for (int i = 0; i < 990; ++i) {
        x.push_back(rng.uniform() * 0.9);
        y.push_back(rng.uniform() * 0.9);
    }
    for (int k = 0; k < 10; ++k) {
        x.push_back(1.5 + k * 0.9);  // up to 9.6; the last lands at the box edge cell
        y.push_back(9.9 - k);
    }
    x.push_back(10.0);  // a point exactly at x_max and y_max: last column and row
    y.push_back(10.0);
    const auto cells = cells_2d(x, y);
    const std::set<int> occupied(cells.begin(), cells.end());
    const auto picked = qg::spatial_sample_positions_2d(x, y, 100);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->size(), 100u);
    EXPECT_TRUE(distinct(*picked));
    std::map<int, int> per_cell;
    for (const std::size_t p : *picked) ++per_cell[cells[p]];
    EXPECT_EQ(per_cell.size(), occupied.size());  // every occupied cell kept
    EXPECT_EQ(per_cell[0],
              100 - static_cast<int>(occupied.size()) + 1);  // the extras all come from the crowd
    // The guaranteed picks come first: one per cell.
    std::set<int> head;
    for (std::size_t k = 0; k < occupied.size(); ++k) head.insert(cells[(*picked)[k]]);
    EXPECT_EQ(head, occupied);
}

TEST(Subsample2D, ReproducibleAndCarriesComponents) {
    std::vector<double> x, y, u, v;
    vexo::Random rng(11);
    for (int i = 0; i < 500; ++i) {
        x.push_back(rng.uniform());
        y.push_back(rng.uniform());
        u.push_back(i);
        v.push_back(-i);
    }
    const auto a = qg::sample_vectors_spatial(x, y, u, v, 120);
    const auto b = qg::sample_vectors_spatial(x, y, u, v, 120);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a[0].size(), 120u);
    for (std::size_t k = 0; k < a[0].size(); ++k) {
        const auto i = static_cast<std::size_t>(a[2][k]);
        EXPECT_EQ(a[0][k], x[i]);
        EXPECT_EQ(a[1][k], y[i]);
        EXPECT_EQ(a[3][k], -a[2][k]);
    }
}

TEST(Subsample3D, GridSideFollowsTheCubeRoot) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {-5, 2}, {0, 2},  {1, 2},     {8, 2},     {9, 3},     {27, 3},
        {28, 4}, {64, 4}, {1000, 10}, {1001, 11}, {10000, 22}};
    for (const auto& [target, side] : cases) EXPECT_EQ(qg::voxel_grid_side(target), side) << target;
}

TEST(Subsample3D, OneRowPerOccupiedVoxelThenTopUp) {
    // 3000 rows in a unit cube, n_target 27: a 3 x 3 x 3 grid.
    std::vector<double> x, y, z;
    vexo::Random rng(5);
    for (int i = 0; i < 3000; ++i) {
        x.push_back(rng.uniform());
        y.push_back(rng.uniform());
        z.push_back(rng.uniform());
    }
    x[0] = y[0] = z[0] = 1.0;  // at the maximum: the last layer, not outside
    const auto voxel = [&](std::size_t i) {
        const auto idx = [](double c) { return std::min(2, static_cast<int>(c * 3)); };
        return idx(x[i]) * 9 + idx(y[i]) * 3 + idx(z[i]);
    };
    const auto picked = qg::spatial_sample_positions_3d(x, y, z, 27);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->size(), 27u);
    std::set<int> voxels;
    for (const std::size_t p : *picked) voxels.insert(voxel(p));
    EXPECT_EQ(voxels.size(), 27u);
    // A larger target tops up with distinct rows after the 27 voxel picks.
    // (n_target 1000: a 10^3 grid, about 950 voxels occupied by 3000 rows.)
    const auto more = qg::spatial_sample_positions_3d(x, y, z, 1000);
    EXPECT_EQ(more->size(), 1000u);
    EXPECT_TRUE(distinct(*more));
    EXPECT_EQ(more, qg::spatial_sample_positions_3d(x, y, z, 1000));

    // A flat field (one z) fills only layer 0: at most g x g voxels.
    std::vector<double> flat(3000, 2.0);
    const auto flat_pick = qg::spatial_sample_positions_3d(x, y, flat, 0);  // g = 2
    EXPECT_EQ(flat_pick->size(), 4u);
    // n_target 0: one row per occupied voxel of the 2 x 2 x 2 grid.
    EXPECT_EQ(qg::spatial_sample_positions_3d(x, y, z, 0)->size(), 8u);
    // All rows at one point: exactly n_target rows.
    std::vector<double> same(40, 1.5);
    const auto clumped = qg::spatial_sample_positions_3d(same, same, same, 12);
    EXPECT_EQ(clumped->size(), 12u);
    EXPECT_TRUE(distinct(*clumped));
}

TEST(Subsample3D, TableKeepsColumnsAndReturnsItselfWhenNothingIsDropped) {
    std::vector<double> x, y, z, w;
    for (int i = 0; i < 200; ++i) {
        x.push_back(i % 10);
        y.push_back((i / 10) % 10);
        z.push_back(i / 100);
        w.push_back(i);
    }
    vexo::TableBuilder builder;
    builder.add("x", Column::float64(x)).add("y", Column::float64(y)).add("z", Column::float64(z));
    builder.add("w", Column::float64(w));
    const auto table = builder.build();
    EXPECT_EQ(qg::sample_vectors_spatial_3d(table, 200), table);
    const auto sampled = qg::sample_vectors_spatial_3d(table, 30);
    ASSERT_NE(sampled, table);
    EXPECT_EQ(sampled->column_names(), table->column_names());
    EXPECT_GE(sampled->num_rows(), 30u);
    for (std::size_t r = 0; r < sampled->num_rows(); ++r) {
        const auto i = static_cast<std::size_t>(sampled->cell(r, "w").get<double>());
        EXPECT_EQ(sampled->cell(r, "x").get<double>(), x[i]);
        EXPECT_EQ(sampled->cell(r, "z").get<double>(), z[i]);
    }
}
