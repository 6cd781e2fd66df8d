// One 2D streamline (RK4 on the unit direction inside a closed box) and the
// evenly spaced covering of a field.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/streamlines.hpp"
#include "vexo/core/errors.hpp"

namespace qg = vexo::builder::construction::quiverglyph;

namespace {

// Samples of (u(x, y), v(x, y)) on an (n + 1) x (n + 1) grid over [lo, hi]^2.
template <class F>
qg::Interpolators2D grid_field(double lo, double hi, int n, F f) {
    std::vector<double> x, y, u, v;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            // Multiplying before dividing puts the last sample on hi for the ranges used here, so
            // the samples cover the whole box and a trace can run up to its sides.
            const double px = lo + (hi - lo) * i / n;
            const double py = lo + (hi - lo) * j / n;
            const auto [fu, fv] = f(px, py);
            x.push_back(px);
            y.push_back(py);
            u.push_back(fu);
            v.push_back(fv);
        }
    return qg::build_2d_interpolators(x, y, u, v);
}

// Unpacks one field into the four interpolators the integrator takes, the linear pair first and
// then the nearest pair. The result is empty when no line can be drawn.
std::optional<qg::Streamline2D> trace(const qg::Interpolators2D& f, double x0, double y0,
                                      std::array<double, 2> xr, std::array<double, 2> yr,
                                      const qg::StreamlineOptions& options) {
    return qg::integrate_streamline_2d(f.interp_u, f.interp_v, f.nearest_u, f.nearest_v, x0, y0, xr, yr,
                                       options);
}

auto uniform = [](double, double) { return std::pair{1.0, 0.0}; };

}  // namespace

TEST(Streamline2D, UniformFieldBothWaysForwardOnlyAndReversed) {
    const auto field = grid_field(0, 10, 10, uniform);
    // Ten steps each way plus the seed make 21 points. The default step is the box width / 300,
    // here 10 / 300 = 1 / 30, so the line runs from 5 - 1/3 to 5 + 1/3.
    const auto both = trace(field, 5, 5, {0, 10}, {0, 10}, {.n_steps = 10});
    ASSERT_TRUE(both);
    ASSERT_EQ(both->xs.size(), 21u);
    EXPECT_EQ(both->xs[10], 5.0);  // the seed, once, after the backward half
    for (std::size_t i = 0; i < 21; ++i) {
        EXPECT_EQ(both->ys[i], 5.0);
        EXPECT_NEAR(both->xs[i], 5.0 + (static_cast<double>(i) - 10.0) / 30.0, 1e-12);
    }
    const auto forward = trace(field, 5, 5, {0, 10}, {0, 10}, {.n_steps = 10, .forward_only = true});
    ASSERT_EQ(forward->xs.size(), 11u);
    EXPECT_EQ(forward->xs.front(), 5.0);
    EXPECT_NEAR(forward->xs.back(), 5.0 + 1.0 / 3.0, 1e-12);
    // The step has the default size but a negative sign. The line covers the same points with its
    // ends swapped, so it now starts at the larger x.
    const auto reversed = trace(field, 5, 5, {0, 10}, {0, 10}, {.n_steps = 10, .ds = -1.0 / 30});
    ASSERT_EQ(reversed->xs.size(), 21u);
    EXPECT_NEAR(reversed->xs.front(), 5.0 + 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(reversed->xs.back(), 5.0 - 1.0 / 3.0, 1e-12);
}

TEST(Streamline2D, StopsAtTheBoxAndWhereTheFieldVanishes) {
    // Steps of exactly 0.25 from 0.5 in [0, 1]: the points on the boundary
    // are kept, the first beyond ends the direction.
    const auto field = grid_field(0, 1, 4, uniform);
    // A step of 0.25 has no rounding error in binary, so the points can be compared exactly. Only
    // two of the ten steps fit each way: 0.75 and 1.0 are kept, and 1.25 would be outside.
    const auto line = trace(field, 0.5, 0.5, {0, 1}, {0, 1}, {.n_steps = 10, .ds = 0.25});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->xs, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));

    // A zero vector has no direction to follow, so neither half gets a step. A seed on its own is
    // not a line, which is also why zero steps give no result.
    const auto still = grid_field(0, 1, 4, [](double, double) { return std::pair{0.0, 0.0}; });
    EXPECT_FALSE(trace(still, 0.5, 0.5, {0, 1}, {0, 1}, {}));
    EXPECT_FALSE(trace(field, 0.5, 0.5, {0, 1}, {0, 1}, {.n_steps = 0}));
    EXPECT_FALSE(trace(field, 0.5, 0.5, {1, 0}, {0, 1}, {}));  // reversed range: every step leaves the box
}

TEST(Streamline2D, RotationTracesACircle) {
    // u = -y, v = x: linear, so the interpolation is exact and the trace
    // stays on the circle through the seed; nothing ends it.
    const auto field = grid_field(-2, 2, 20, [](double x, double y) { return std::pair{-y, x}; });
    // The box is 4 wide, so the default step is 4 / 300. Steps follow the unit direction, so on a
    // circle of radius 1 each one also turns by about 4 / 300 radians.
    const auto line = trace(field, 1.0, 0.0, {-2, 2}, {-2, 2}, {.n_steps = 500});
    ASSERT_TRUE(line);
    ASSERT_EQ(line->xs.size(), 1001u);
    double turned = 0.0;
    for (std::size_t i = 0; i < line->xs.size(); ++i) {
        EXPECT_NEAR(std::hypot(line->xs[i], line->ys[i]), 1.0, 1e-6) << i;
        // atan2 jumps from pi to -pi on the left side of the circle. The remainder brings each
        // difference back to the short way round: from 3.14 to -3.13 is -6.27 as it stands, but
        // about 0.013 after it. Without this the sum would lose a full turn at each crossing, and
        // the line makes a little over two turns.
        if (i > 0)
            turned += std::remainder(
                std::atan2(line->ys[i], line->xs[i]) - std::atan2(line->ys[i - 1], line->xs[i - 1]),
                2 * M_PI);
    }
    // 1000 steps of 4/300 along the unit circle, counter-clockwise.
    EXPECT_NEAR(turned, 1000 * 4.0 / 300.0, 1e-6);
}

TEST(FieldStreamlines, UniformFieldGivesEvenlySpacedRows) {
    const auto field = grid_field(0, 10, 10, uniform);
    const auto lines = qg::compute_field_streamlines(field.interp_u, field.interp_v, field.nearest_u,
                                                     field.nearest_v, {0, 10}, {0, 10}, 10);
    // One line for each of the ten rows, at 0.5, 1.5 and so on up to 9.5. The lines come back in
    // order of rising y, which the index k below relies on.
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const double row = 0.5 + static_cast<double>(k);
        for (const double y : lines[k].ys) EXPECT_NEAR(y, row, 1e-12);
        // The last step that fits may end just short of the side, so each end is allowed one
        // default step, 1 / 30, of slack.
        EXPECT_NEAR(lines[k].xs.front(), 0.0, 1.0 / 30);
        EXPECT_NEAR(lines[k].xs.back(), 10.0, 1.0 / 30);
        // Thinned: every third traced point, then the last.
        const auto traced = trace(field, 0.5, row, {0, 10}, {0, 10}, {.n_steps = 500});
        std::vector<double> expected;
        // The comparison is exact, so each line must have been seeded at x = 0.5 with the default
        // step; another seed in the same row would give other points.
        for (std::size_t i = 0; i < traced->xs.size(); i += 3) expected.push_back(traced->xs[i]);
        expected.push_back(traced->xs.back());
        EXPECT_EQ(lines[k].xs, expected);
    }
    // Density 2: three seeds per axis, cells of 2.5: three rows.
    const auto sparse = qg::compute_field_streamlines(field.interp_u, field.interp_v, field.nearest_u,
                                                      field.nearest_v, {0, 10}, {0, 10}, 2);
    ASSERT_EQ(sparse.size(), 3u);
    // The outer seeds stay 0.5 inside the box, and the third lies midway at 5.0.
    EXPECT_EQ(sparse[0].ys.front(), 0.5);
    EXPECT_EQ(sparse[1].ys.front(), 5.0);
    EXPECT_EQ(sparse[2].ys.front(), 9.5);
}

TEST(FieldStreamlines, DegenerateBoxesStillFieldsAndBadDensities) {
    const auto field = grid_field(0, 10, 10, uniform);
    const auto run = [&](std::array<double, 2> xr, std::array<double, 2> yr, std::int64_t density) {
        return qg::compute_field_streamlines(field.interp_u, field.interp_v, field.nearest_u, field.nearest_v,
                                             xr, yr, density);
    };
    // A box with no width, or with its range reversed, is not an error: it simply yields no lines.
    EXPECT_TRUE(run({5, 5}, {0, 10}, 10).empty());
    EXPECT_TRUE(run({0, 10}, {3, 1}, 10).empty());
    const auto still = grid_field(0, 10, 10, [](double, double) { return std::pair{0.0, 0.0}; });
    EXPECT_TRUE(qg::compute_field_streamlines(still.interp_u, still.interp_v, still.nearest_u,
                                              still.nearest_v, {0, 10}, {0, 10}, 10)
                    .empty());
    // The density is refused here when out of range, not clamped. get_streamline_density is the
    // place that clamps it, so a caller passing its own number must keep to 1 to 50.
    EXPECT_THROW(run({0, 10}, {0, 10}, 0), vexo::ValueError);
    EXPECT_THROW(run({0, 10}, {0, 10}, qg::STREAMLINE_DENSITY_MAX + 1), vexo::ValueError);
    // An infinite side is an error, unlike the empty boxes above, since no finite step or seed
    // spacing can be derived from it.
    EXPECT_THROW(run({0, std::numeric_limits<double>::infinity()}, {0, 10}, 10), vexo::ValueError);
}
