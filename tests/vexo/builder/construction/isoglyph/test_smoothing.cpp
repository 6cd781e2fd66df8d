// Gaussian smoothing of scattered values, checked by hand on small sets,
// and the point density of frames without a colour field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "contour_frames.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"

namespace {

namespace iso = vexo::builder::construction::isoglyph;

TEST(Smoothing, NonPositiveSigmaCopiesTheValues) {
    const std::vector<double> values = {1.0, 5.0, 9.0};
    for (const double sigma : {0.0, -2.0}) {
        std::vector<double> out = iso::_smooth_scattered({0, 1, 2}, {0, 0, 0}, values, sigma);
        EXPECT_EQ(out, values);
        out[0] = 42.0;
        EXPECT_EQ(values[0], 1.0);
    }
    EXPECT_TRUE(iso::_smooth_scattered({}, {}, {}, 1.0).empty());
    EXPECT_EQ(iso::_smooth_scattered({3}, {4}, {7.5}, 1.0), std::vector<double>{7.5});
}

TEST(Smoothing, TwoPointsByHand) {
    struct Case {
        double d, sigma;
        bool within;
    };
    const Case cases[] = {{1.0, 1.0, true}, {2.0, 1.0, true}, {3.0, 1.0, true}, {3.0001, 1.0, false}};
    const double a = 2.0;
    const double b = 10.0;
    for (const Case& c : cases) {
        const std::vector<double> out = iso::_smooth_scattered({0.0, c.d}, {0.0, 0.0}, {a, b}, c.sigma);
        if (c.within) {
            const double e = std::exp(-(c.d * c.d) / (2.0 * c.sigma * c.sigma));
            EXPECT_NEAR(out[0], (a + e * b) / (1 + e), 1e-12) << c.d;
            EXPECT_NEAR(out[1], (b + e * a) / (1 + e), 1e-12) << c.d;
        } else {
            EXPECT_EQ(out, (std::vector<double>{a, b})) << c.d;
        }
    }
}

TEST(Smoothing, SamePositionMeansAndConstantFieldsAndOrder) {
    // All points at one place: every value becomes the plain mean.
    const std::vector<double> same = iso::_smooth_scattered({1, 1, 1, 1}, {2, 2, 2, 2}, {1, 2, 3, 6}, 0.5);
    for (const double v : same) EXPECT_DOUBLE_EQ(v, 3.0);

    // Three points in a row, sigma 1: the middle one sees both ends at
    // distance 1, each end sees the middle at 1 and the other end at 2.
    const double e1 = std::exp(-0.5);
    const double e2 = std::exp(-2.0);
    const std::vector<double> row = iso::_smooth_scattered({0, 1, 2}, {0, 0, 0}, {0, 3, 9}, 1.0);
    EXPECT_NEAR(row[0], (0 + e1 * 3 + e2 * 9) / (1 + e1 + e2), 1e-12);
    EXPECT_NEAR(row[1], (3 + e1 * 0 + e1 * 9) / (1 + 2 * e1), 1e-12);
    EXPECT_NEAR(row[2], (9 + e1 * 3 + e2 * 0) / (1 + e1 + e2), 1e-12);

    // The same points in another order give the same values, reordered.
    const std::vector<double> turned = iso::_smooth_scattered({2, 0, 1}, {0, 0, 0}, {9, 0, 3}, 1.0);
    EXPECT_NEAR(turned[0], row[2], 1e-12);
    EXPECT_NEAR(turned[1], row[0], 1e-12);
    EXPECT_NEAR(turned[2], row[1], 1e-12);

    const std::vector<double> flat = iso::_smooth_scattered({0, 1, 2, 5}, {0, 1, 0, 5}, {4, 4, 4, 4}, 2.0);
    for (const double v : flat) EXPECT_NEAR(v, 4.0, 1e-12);
}

TEST(Smoothing, ManyPointsWithWideNeighbourhoods) {
    // 10,000 points, each seeing hundreds of neighbours: per-point queries
    // keep memory flat; the smoothed field stays within the value range
    // and is calmer than the input.
    const auto [x, y, v] =
        contour_frames::grid_points(100, [](int i, int j) { return (i + j) % 2 == 0 ? 1.0 : -1.0; });
    const std::vector<double> out = iso::_smooth_scattered(x, y, v, 5.0);
    ASSERT_EQ(out.size(), v.size());
    for (const double s : out) {
        EXPECT_LE(std::abs(s), 0.05);
    }
}

TEST(PointDensity, DenserClustersCountMore) {
    // A tight cluster of five points and two lone points far apart.
    const std::vector<double> d =
        iso::point_density({0, 0.1, 0.2, 0.1, 0.15, 10, 5}, {0, 0.1, 0, 0.2, 0.05, 10, 0});
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(d[0], d[1]);
    EXPECT_GT(d[0], d[5]);
    EXPECT_EQ(d[5], d[6]);
    EXPECT_GT(d[6], 0.0);
    EXPECT_TRUE(iso::point_density({}, {}).empty());
}

// The density at each point is the number of rows within a tenth of the
// rows' larger extent (squared distance <= radius squared), per unit of
// area, counted one row at a time here: rows spread evenly, in tight knots
// (thousands of rows a cell), on one line, all at one place, with
// rows that are not finite, points that are no rows and points outside
// the rows' box, and the rows' x in nanoseconds read as milliseconds.
TEST(PointDensity, CountsEveryRowWithinTheRadiusExactly) {
    struct Case {
        std::string name;
        std::size_t rows;
        int shape;  // 0 spread, 1 knots, 2 a line, 3 one place
        double x_divisor;
    };
    const Case cases[] = {{"spread", 60000, 0, 1.0},    {"knots", 60000, 1, 1.0}, {"line", 20000, 2, 1.0},
                          {"one place", 3000, 3, 1.0}, {"times", 40000, 0, 1e6}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> rx(c.rows), ry(c.rows);
        for (std::size_t i = 0; i < c.rows; ++i) {
            double x = 0.0, y = 0.0;
            if (c.shape == 0) {
                x = 3.0 + 40.0 * unit(random);
                y = -7.0 + 25.0 * unit(random);
            } else if (c.shape == 1) {
                // Five knots, each a hundred-thousandth of the extent wide.
                const double k = static_cast<double>(i % 5);
                x = 10.0 * k + 1e-4 * unit(random);
                y = 7.0 * std::fmod(k * 3.0, 5.0) + 1e-4 * unit(random);
            } else if (c.shape == 2) {
                x = 100.0 * unit(random);
                y = 2.5;
            } else {
                x = 1.25;
                y = -4.0;
            }
            rx[i] = x * c.x_divisor;
            ry[i] = y;
        }
        for (std::size_t i = 0; i < c.rows; i += 997) rx[i] = nan;
        for (std::size_t i = 5; i < c.rows; i += 1009) ry[i] = std::numeric_limits<double>::infinity();
        // The points: every 50th row, and points beside the rows and away.
        std::vector<double> px, py;
        for (std::size_t i = 1; i < c.rows; i += 50) {
            px.push_back(rx[i] / c.x_divisor);
            py.push_back(ry[i]);
        }
        px.insert(px.end(), {-1000.0, 21.0, 5.0, nan});
        py.insert(py.end(), {0.0, 3.5, 1e6, 1.0});
        const iso::DensityRows rows{rx, ry, c.x_divisor};
        const std::vector<double> density = iso::point_density(px, py, rows);
        ASSERT_EQ(density.size(), px.size());
        // The radius from the finite rows' box.
        double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
        for (std::size_t i = 0; i < c.rows; ++i) {
            const double x = rx[i] / c.x_divisor;
            if (!std::isfinite(x) || !std::isfinite(ry[i])) continue;
            x_lo = std::min(x_lo, x);
            x_hi = std::max(x_hi, x);
            y_lo = std::min(y_lo, ry[i]);
            y_hi = std::max(y_hi, ry[i]);
        }
        const double span = std::max(x_hi - x_lo, y_hi - y_lo);
        const double radius = span > 0 ? span / 10.0 : 1.0;
        const double area = 3.141592653589793 * radius * radius;
        std::size_t nonzero = 0;
        for (std::size_t q = 0; q < px.size(); ++q) {
            std::size_t count = 0;
            if (std::isfinite(px[q]) && std::isfinite(py[q])) {
                for (std::size_t i = 0; i < c.rows; ++i) {
                    const double x = rx[i] / c.x_divisor;
                    if (!std::isfinite(x) || !std::isfinite(ry[i])) continue;
                    const double dx = x - px[q], dy = ry[i] - py[q];
                    if (dx * dx + dy * dy <= radius * radius) ++count;
                }
            }
            nonzero += count > 0 ? 1 : 0;
            EXPECT_EQ(density[q], static_cast<double>(count) / area) << "point " << q << " " << px[q] << " " << py[q];
        }
        EXPECT_GT(nonzero, px.size() / 2);
    }
    // The points themselves as the rows: the same as counting them as rows.
    const std::vector<double> x = {0, 0.1, 0.2, 0.1, 0.15, 10, 5}, y = {0, 0.1, 0, 0.2, 0.05, 10, 0};
    EXPECT_EQ(iso::point_density(x, y), iso::point_density(x, y, iso::DensityRows{x, y}));
    EXPECT_EQ(iso::point_density(x, y, iso::DensityRows{}), std::vector<double>(x.size(), 0.0));
}

}  // namespace
