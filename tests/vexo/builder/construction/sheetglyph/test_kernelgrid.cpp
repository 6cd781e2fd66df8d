// The numeric core of the surface mark: normalised smoothing, the regular
// grid, the kernel regression and the settings read from the state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface_frames.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace surface_frames;
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SurfaceSmoothing, NormalisesTheIntensityIntoZeroToOne) {
    EXPECT_EQ(sg::_s_norm(-0.3), 0.0);
    EXPECT_EQ(sg::_s_norm(0.25), 0.25);
    EXPECT_EQ(sg::_s_norm(2), 1.0);
    EXPECT_EQ(sg::_s_norm(1), 1.0);
    EXPECT_TRUE(std::isnan(sg::_s_norm(nan)));
    EXPECT_THROW(sg::_s_norm("0.5"), vexo::TypeError);
    EXPECT_THROW(sg::_s_norm(nullptr), vexo::TypeError);
}

TEST(SurfaceGridEdges, SpanTheSamplesEvenly) {
    const sg::SimpleGrid grid = sg::_simple_grid({0, 10, 4}, {-1, 1, 0}, 5);
    EXPECT_EQ(grid.xe, (std::vector<double>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(grid.XX, (std::vector<double>{1, 3, 5, 7, 9}));
    EXPECT_EQ(grid.ye.front(), -1.0);
    EXPECT_EQ(grid.ye.back(), 1.0);
    EXPECT_EQ(grid.YY.size(), 5u);
    EXPECT_THROW(sg::_simple_grid({}, {}, 5), vexo::ValueError);
    EXPECT_THROW(sg::_simple_grid({0, 1}, {0, 1}, 0), vexo::ValueError);
}

TEST(SurfaceGridEdges, WithoutAResolutionEachAxisFollowsItsOwnLattice) {
    // x on the lattice 0, 2, 4, 6 (one cell per point, centred on it); y
    // scattered, so it takes the `resolution` cells of equal width.
    const sg::SimpleGrid grid = sg::_data_grid({0, 2, 4, 6, 6}, {0, 0.3, 1, 0.7, 0.9}, 5);
    EXPECT_EQ(grid.xe, (std::vector<double>{-1, 1, 3, 5, 7}));
    EXPECT_EQ(grid.XX, (std::vector<double>{0, 2, 4, 6}));
    EXPECT_EQ(grid.YY.size(), 5u);
    EXPECT_EQ(grid.ye.front(), 0.0);
    EXPECT_EQ(grid.ye.back(), 1.0);
    EXPECT_THROW(sg::_data_grid({}, {}, 5), vexo::ValueError);
}

TEST(KernelRegression, ThreeSamplesWithoutSmoothingByHand) {
    // (0,0)=1 and (10,0)=3 on the bottom row, (0,10)=5 top left; the top
    // right cell has no sample. Coordinates on the last edge count in the
    // last cell.
    const std::vector<double> x{0, 10, 0}, y{0, 0, 10}, v{1, 3, 5};
    const sg::SimpleGrid grid = sg::_simple_grid(x, y, 2);
    for (const double s : {0.0, -0.5, nan}) {
        const sg::ValueGrid z = sg::_grid_kernel_regression_simple(x, y, v, grid.xe, grid.ye, s);
        ASSERT_EQ(z.rows, 2u);
        ASSERT_EQ(z.cols, 2u);
        EXPECT_EQ(z.at(0, 0), 1.0);
        EXPECT_EQ(z.at(0, 1), 3.0);
        EXPECT_EQ(z.at(1, 0), 5.0);
        EXPECT_TRUE(std::isnan(z.at(1, 1)));
    }
    // Two samples in one cell give their mean.
    const sg::ValueGrid mean = sg::_grid_kernel_regression_simple({0.2, 0.4}, {0.5, 0.5}, {2, 4}, {0, 1, 2}, {0, 1}, 0);
    EXPECT_EQ(mean.at(0, 0), 3.0);
    EXPECT_TRUE(std::isnan(mean.at(0, 1)));
}

TEST(KernelRegression, UnevenEdgesPlaceSamplesByTheEdgesThemselves) {
    // Cells [0, 1), [1, 9), [9, 10]; 11 and -1 lie outside every cell.
    const sg::ValueGrid z = sg::_grid_kernel_regression_simple({0.5, 5, 8.99, 9, 10, 11, -1}, {0, 0, 0, 0, 0, 0, 0},
                                                               {1, 2, 4, 8, 16, 100, 100}, {0, 1, 9, 10}, {0, 1}, 0);
    EXPECT_EQ(z.at(0, 0), 1.0);
    EXPECT_EQ(z.at(0, 1), 3.0);
    EXPECT_EQ(z.at(0, 2), 12.0);
}

TEST(KernelRegression, SmoothingWeighsNeighboursByTheirCellDistance) {
    // s = 0.125 gives a kernel of one cell: cell 0 holds 2, cell 2 holds 6.
    const double e2 = std::exp(-2.0);
    const sg::ValueGrid z =
        sg::_grid_kernel_regression_simple({0.5, 2.5}, {0.5, 0.5}, {2, 6}, {0, 1, 2, 3}, {0, 1}, 0.125);
    EXPECT_NEAR(z.at(0, 0), (2 + 6 * e2) / (1 + e2), 1e-12);
    EXPECT_NEAR(z.at(0, 1), 4.0, 1e-12);
    EXPECT_NEAR(z.at(0, 2), (6 + 2 * e2) / (1 + e2), 1e-12);

    // The reach of a one-cell kernel is four cells: further cells stay NaN.
    std::vector<double> edges;
    for (int i = 0; i <= 20; ++i) edges.push_back(i);
    const sg::ValueGrid far = sg::_grid_kernel_regression_simple({0.5}, {0.5}, {7}, edges, {0, 1}, 0.125);
    for (std::size_t c = 0; c < 20; ++c) {
        if (c <= 4) {
            EXPECT_NEAR(far.at(0, c), 7.0, 1e-12) << c;
        } else {
            EXPECT_TRUE(std::isnan(far.at(0, c))) << c;
        }
    }
    // Full smoothing reaches 32 cells; a NaN value spreads as far.
    const sg::ValueGrid wide = sg::_grid_kernel_regression_simple({0.5}, {0.5}, {7}, edges, {0, 1}, 3.0);
    EXPECT_NEAR(wide.at(0, 19), 7.0, 1e-9);
    const sg::ValueGrid spoilt =
        sg::_grid_kernel_regression_simple({0.5, 9.5}, {0.5, 0.5}, {nan, 1}, edges, {0, 1}, 0.125);
    EXPECT_TRUE(std::isnan(spoilt.at(0, 4)));
    EXPECT_NEAR(spoilt.at(0, 12), 1.0, 1e-12);  // beyond the NaN's reach
}

TEST(KernelRegression, RefusesEdgesWithoutWidthWhichTheSimpleGridWidens) {
    EXPECT_THROW(sg::_grid_kernel_regression_simple({1, 1}, {0, 1}, {1, 2}, {1, 1, 1, 1}, {0, 0.5, 1}, 0),
                 vexo::ValueError);
    // Samples that share one x value: the x cells span one unit around it.
    const sg::SimpleGrid grid = sg::_simple_grid({1, 1}, {0, 1}, 2);
    EXPECT_EQ(grid.xe, (std::vector<double>{0.5, 1.0, 1.5}));
    EXPECT_EQ(grid.ye, (std::vector<double>{0.0, 0.5, 1.0}));
    const sg::ValueGrid cells = sg::_grid_kernel_regression_simple({1, 1}, {0, 1}, {1, 2}, grid.xe, grid.ye, 0);
    // The samples sit on the middle edge: in the second column.
    EXPECT_EQ(cells.at(0, 1), 1.0);
    EXPECT_EQ(cells.at(1, 1), 2.0);
}

TEST(SurfaceSettings, ReadsBoundsAndStoresTheBellCurve) {
    struct Case {
        Json influence;  // null: not set
        Json resolution;
        double s;
        std::int64_t res;
        double end_value;  // the curve at x = ±1
        bool warns;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0.0, 10, 0.0, false},
        {1, 20, 1.0, 20, 0.6065306597, false},
        {0.5, 12.9, 0.5, 12, 0.1353352832, false},
        {0.763, "25", 0.763, 25, 0.4236, false},
        {2.5, 10, 1.0, 10, 0.6065306597, true},
        {-3, 10, 0.0, 10, 0.0, true},
        {nan, 10, 0.0, 10, 0.0, true},
        {0.0, 5000, 0.0, sg::RESOLUTION_MAX, 0.0, true},
        {0.0, -4, 0.0, sg::RESOLUTION_MIN, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.influence.dump() + " " + c.resolution.dump());
        State state;
        if (!c.influence.is_null()) state.set("surface.influence", c.influence);
        if (!c.resolution.is_null()) state.set("surface.resolution", c.resolution);
        const sg::SurfaceSettings settings = sg::surface_settings(state);
        EXPECT_EQ(settings.s, c.s);
        EXPECT_EQ(settings.resolution, c.res);
        const Json curve = state.get("surface.gaussian_values");
        ASSERT_EQ(curve.size(), 50u);
        EXPECT_NEAR(curve.front().get<double>(), c.end_value, 1e-4);
        EXPECT_EQ(curve.front(), curve.back());
        EXPECT_EQ(curve[24], curve[25]);
        EXPECT_LT(curve[24].get<double>(), 1.0);
        EXPECT_EQ(journal_list(state, "warnings").size(), c.warns ? 1u : 0u);
    }
    State full;
    full.set("surface.influence", 1);
    (void)sg::surface_settings(full);
    EXPECT_NEAR(full.get("surface.gaussian_values")[24].get<double>(), 0.99979, 1e-5);
}

TEST(SurfaceSettings, AResolutionThatIsNoWholeNumberFailsBeforeTheCurve) {
    State state;
    state.set("surface.resolution", "12.5");
    EXPECT_THROW(sg::surface_settings(state), vexo::ValueError);
    EXPECT_FALSE(state.contains("surface.gaussian_values"));
}

}  // namespace
