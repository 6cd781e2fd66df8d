// The numeric work of the grid: the bin mode, the binned statistic on a
// hand-checked grid, the separable Gaussian filter with mirrored borders,
// the NaN-aware smoothing and the smoothed majority category.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "grid_frames.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace grid_frames;
const double nan = std::numeric_limits<double>::quiet_NaN();

void expect_grid(const Grid& got, const std::vector<std::vector<double>>& want, double tolerance = 1e-12) {
    ASSERT_EQ(got.rows, want.size());
    for (std::size_t i = 0; i < got.rows; ++i) {
        ASSERT_EQ(got.cols, want[i].size());
        for (std::size_t j = 0; j < got.cols; ++j) {
            if (std::isnan(want[i][j])) {
                EXPECT_TRUE(std::isnan(got.at(i, j))) << i << "," << j << " = " << got.at(i, j);
            } else {
                EXPECT_NEAR(got.at(i, j), want[i][j], tolerance) << i << "," << j;
            }
        }
    }
}

TEST(GridStats, ModeIsTheMostFrequentValueSmallestOnATie) {
    EXPECT_EQ(lg::stat_func({3, 1, nan, 3, 1}), 1.0);
    EXPECT_EQ(lg::stat_func({2, 5, 5, nan, 2, 5}), 5.0);
    EXPECT_EQ(lg::stat_func({7}), 7.0);
    EXPECT_TRUE(std::isnan(lg::stat_func({})));
    EXPECT_TRUE(std::isnan(lg::stat_func({nan, nan})));
}

TEST(GridStats, BinnedStatisticOnAHandCheckedGrid) {
    // Two x cells [0, 1) [1, 2], two y cells [0, 1) [1, 2].
    const std::vector<double> edges = {0, 1, 2};
    const std::vector<double> x = {0.5, 0.2, 0.9, 1.5, 1.0, 2.0, 3.0, 0.5};
    const std::vector<double> y = {0.5, 0.7, 0.1, 0.5, 0.5, 2.0, 0.0, 1.5};
    const std::vector<double> v = {1, 3, 3, 2, 4, 5, 9, nan};
    // Cell (0,0): 1, 3, 3; (1,0): 2, 4 (x = 1 is the inner edge); (1,1): 5
    // (the last edge belongs to the last cell); (0,1): only NaN; x = 3 is
    // outside.
    expect_grid(lg::binned_statistic_2d(x, y, v, edges, edges, lg::BinStatistic::Mean),
                {{7.0 / 3.0, nan}, {3.0, 5.0}});
    expect_grid(lg::binned_statistic_2d(x, y, v, edges, edges, lg::BinStatistic::Mode), {{3, nan}, {2, 5}});
    const std::vector<double> ones(x.size(), 1.0);
    expect_grid(lg::binned_statistic_2d(x, y, ones, edges, edges, lg::BinStatistic::Sum), {{3, 1}, {2, 1}});
    // Without values every point weighs 1: the sum counts the points.
    expect_grid(lg::binned_statistic_2d(x, y, {}, edges, edges, lg::BinStatistic::Sum), {{3, 1}, {2, 1}});
    const std::vector<double> one = {1}, two = {1, 2};
    EXPECT_THROW((void)lg::binned_statistic_2d(one, two, one, edges, edges, lg::BinStatistic::Sum), vexo::ValueError);
    EXPECT_THROW((void)lg::binned_statistic_2d(two, two, one, edges, edges, lg::BinStatistic::Sum), vexo::ValueError);
}

// Values at the ends of the doubles: a cell's mean and its smoothed value
// stay finite and within the values, where their sums would pass the
// largest double.
TEST(GridStats, MeansAndSmoothingOfTheLargestDoublesStayFinite) {
    const double big = std::numeric_limits<double>::max();
    const std::vector<double> edges = {0, 1, 2};
    struct Case {
        std::vector<double> values;  // all in cell (0, 0)
        double mean;
    };
    const Case cases[] = {
        {{1e308, 1e308, -1e308}, 1e308 / 3},
        {{1e308, 1e308}, 1e308},
        {{big, big, big}, big},
        {{-big, -big, 1.0}, -big / 3 * 2},
        {{1e308, -1e308}, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> x(c.values.size(), 0.5);
        const Grid mean = lg::binned_statistic_2d(x, x, c.values, edges, edges, lg::BinStatistic::Mean);
        EXPECT_TRUE(std::isfinite(mean.at(0, 0))) << c.values[0];
        EXPECT_NEAR(mean.at(0, 0) / big, c.mean / big, 1e-15) << c.values[0];
        EXPECT_TRUE(std::isnan(mean.at(1, 1)));
    }
    // A checkerboard of ±1e308 and of ±the largest double, smoothed: every
    // cell finite and within the values.
    for (const double v : {1e308, big}) {
        Grid grid(6, 6, 0.0);
        for (std::size_t k = 0; k < grid.cells.size(); ++k) grid.cells[k] = (k + k / 6) % 2 == 0 ? v : (k % 3 == 0 ? v : -v);
        const Grid smooth = lg::gaussian_filter_with_nans(grid, std::vector<bool>(grid.cells.size(), true), 1.5, 2);
        for (const double cell : smooth.cells) {
            EXPECT_TRUE(std::isfinite(cell)) << v;
            EXPECT_LE(std::fabs(cell), v);
        }
    }
}

TEST(GridStats, GaussianFilterUsesNormalisedTapsAndMirroredBorders) {
    const double side = std::exp(-0.5);
    const double sum = 1.0 + 2.0 * side;
    // Along y of one row: an impulse in the middle spreads to its neighbours.
    expect_grid(lg::gaussian_filter(grid_of({{0, 0, 1, 0, 0}}), 1.0, 1),
                {{0, side / sum, 1 / sum, side / sum, 0}});
    // At the border the mirror repeats the border cell, so nothing is lost.
    const Grid border = lg::gaussian_filter(grid_of({{1, 0, 0}}), 1.0, 1);
    expect_grid(border, {{(1 + side) / sum, side / sum, 0}});
    // A radius longer than the line keeps mirroring: totals are kept.
    const Grid wide = lg::gaussian_filter(grid_of({{1, 0}, {0, 0}}), 2.0, 5);
    double total = 0;
    for (const double c : wide.cells) total += c;
    EXPECT_NEAR(total, 1.0, 1e-12);
    // Both axes are filtered: a column impulse spreads along x too.
    const Grid both = lg::gaussian_filter(grid_of({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}), 1.0, 1);
    EXPECT_NEAR(both.at(0, 0), side * side / (sum * sum), 1e-12);
    // sigma 0 or radius 0 leave the grid alone; a negative radius is refused.
    expect_grid(lg::gaussian_filter(grid_of({{1, 2}}), 0.0, 3), {{1, 2}});
    expect_grid(lg::gaussian_filter(grid_of({{1, 2}}), 1.0, 0), {{1, 2}});
    EXPECT_THROW((void)lg::gaussian_filter(grid_of({{1}}), 1.0, -1), vexo::ValueError);
}

TEST(GridStats, NanAwareSmoothingFillsNearHolesAndLeavesFarOnesEmpty) {
    // One value 4 in the corner of a 1 x 6 line, radius 2: the two cells
    // within reach take 4, the others stay empty.
    const Grid line = grid_of({{4, nan, nan, nan, nan, nan}});
    std::vector<bool> mask = {true, false, false, false, false, false};
    expect_grid(lg::gaussian_filter_with_nans(line, mask, 1.0, 2), {{4, 4, 4, nan, nan, nan}});
    // Between two values the hole takes their weighted mean, not a value
    // pulled towards zero.
    const Grid gap = grid_of({{2, nan, 6}});
    expect_grid(lg::gaussian_filter_with_nans(gap, {true, true, true}, 1.0, 1), {{2, 4, 6}});
    // An infinite cell is a hole too: it does not swamp its neighbours.
    const Grid infinite = grid_of({{2, std::numeric_limits<double>::infinity(), 6}});
    expect_grid(lg::gaussian_filter_with_nans(infinite, {true, true, true}, 1.0, 1), {{2, 4, 6}});
    // A masked cell is a hole even when it holds a number.
    const Grid masked = grid_of({{2, 100, 6}});
    EXPECT_NEAR(lg::gaussian_filter_with_nans(masked, {true, false, true}, 1.0, 1).at(0, 1), 4.0, 1e-12);
    // With every cell taking part it is the plain filter.
    const Grid full = grid_of({{1, 5, 2}, {3, 0, 4}});
    const Grid plain = lg::gaussian_filter(full, 1.5, 2);
    const Grid aware = lg::gaussian_filter_with_nans(full, std::vector<bool>(6, true), 1.5, 2);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(aware.cells[k], plain.cells[k], 1e-12);
    // Nothing takes part: everything is empty; radius 0 keeps the values.
    expect_grid(lg::gaussian_filter_with_nans(full, std::vector<bool>(6, false), 1.0, 1),
                {{nan, nan, nan}, {nan, nan, nan}});
    expect_grid(lg::gaussian_filter_with_nans(gap, {true, true, true}, 1.0, 0), {{2, nan, 6}});
    EXPECT_THROW((void)lg::gaussian_filter_with_nans(full, {true}, 1.0, 1), vexo::ValueError);
}

TEST(GridStats, DiscreteCategoryGridTakesTheSmoothedMajority) {
    const std::vector<double> edges = {0, 1, 2, 3, 4};
    const std::vector<double> one = {0, 1};
    // Category 1 has two points in cell 0, category 2 one point in cell 3;
    // radius 1 spreads each into its neighbour, cell 2 lies between them.
    const std::vector<double> x = {0.5, 0.5, 3.5, 0.5};
    const std::vector<double> y = {0.5, 0.5, 0.5, 0.5};
    const std::vector<double> c = {1, 1, 2, nan};
    const Grid g = lg::_discrete_category_smoothed_grid(x, y, c, edges, one, 1.0, 1);
    expect_grid(g, {{1}, {1}, {2}, {2}});
    // Radius 0: only the cells with points; a tie goes to the smaller code.
    expect_grid(
        lg::_discrete_category_smoothed_grid(std::vector<double>{0.5, 0.5, 3.5}, std::vector<double>{0.5, 0.5, 0.5},
                                             std::vector<double>{3, 2, 2}, edges, one, 1.0, 0),
        {{2}, {nan}, {nan}, {2}});
    // No category at all, or a single edge: an empty grid of that shape.
    expect_grid(lg::_discrete_category_smoothed_grid(x, y, std::vector<double>{nan, nan, nan, nan}, edges, one, 1.0, 1),
                {{nan}, {nan}, {nan}, {nan}});
    EXPECT_EQ(lg::_discrete_category_smoothed_grid(x, y, c, {0}, one, 1.0, 1).rows, 0u);
}

// The count grids of all categories are held together: 501 categories of
// 200 × 200 cells would smooth 20040000 cells, past the bound; 500 are
// smoothed, each category's points gathered in one pass.
TEST(GridStats, CategoryGridsAreBoundedTogether) {
    std::vector<double> edges;
    for (int k = 0; k <= 200; ++k) edges.push_back(k);
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> c;
    for (int k = 0; k < 501; ++k) {
        x.push_back(0.5 + k % 200);
        y.push_back(0.5 + k % 200);
        c.push_back(k);
    }
    try {
        (void)lg::_discrete_category_smoothed_grid(x, y, c, edges, edges, 1.0, 0);
        ADD_FAILURE() << "501 grids of 40000 cells were smoothed";
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Heatmap: 501 colour categories × 40000 cells would smooth 20040000 category cells, more than "
                  "the 20000000 a heat map smooths; colour by a field of fewer categories, or ask for a lower "
                  "resolution");
    }
    x.pop_back();
    y.pop_back();
    c.pop_back();
    const Grid g = lg::_discrete_category_smoothed_grid(x, y, c, edges, edges, 1.0, 0);
    EXPECT_EQ(g.cells[0], 0.0);        // cell (0, 0): categories 0, 200 and 400 tie, the smallest wins
    EXPECT_EQ(g.cells[201], 1.0);      // cell (1, 1)
    EXPECT_TRUE(std::isnan(g.cells[1]));
}

}  // namespace
