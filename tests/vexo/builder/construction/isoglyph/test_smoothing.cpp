// Gaussian smoothing of scattered values, checked by hand on small sets,
// and the point density of frames without a colour field.
#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
