// The smoothing spline against reference fits kept in
// tests/data/sheetglyph/spline_reference.json (written once by the script
// beside it): knots, residual sum and values, for several smoothing
// factors, weights and degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace sg = vexo::builder::construction::sheetglyph;
using vexo::Json;

Json reference() {
    std::ifstream in(std::string(VEXO_TEST_DATA_DIR) + "/sheetglyph/spline_reference.json");
    return Json::parse(in);
}

std::vector<double> doubles(const Json& values) {
    return values.get<std::vector<double>>();
}

TEST(SmoothingSpline, MatchesTheReferenceFits) {
    const Json cases = reference().at("cases");
    // Without a minimum count, an empty case list would run the loop zero times and pass.
    ASSERT_GE(cases.size(), 8u);
    for (const Json& c : cases) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const sg::SmoothingSpline spline =
            sg::fit_smoothing_spline(doubles(c.at("x")), doubles(c.at("y")), doubles(c.at("w")),
                                     c.at("k").get<int>(), c.at("s").get<double>());
        // The reference lists the distinct knots from the first to the last.
        std::vector<double> knots;
        // The end knots are repeated k + 1 times in t; starting at k and stopping k entries early
        // keeps one copy of each. With k = 3 and no inner knot, t has 8 entries and i takes 3 and
        // 4, the two ends.
        for (std::size_t i = std::size_t(spline.k); i + std::size_t(spline.k) < spline.t.size(); ++i)
            knots.push_back(spline.t[i]);
        const std::vector<double> expected_knots = doubles(c.at("knots"));
        // The loop below indexes both lists by the same i, so a differing count has to end the
        // test here.
        ASSERT_EQ(knots.size(), expected_knots.size());
        for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(knots[i], expected_knots[i], 1e-12);
        const double residual = c.at("residual").get<double>();
        // The tolerance is relative above 1 and absolute below it: a residual of 500 may differ by
        // 5e-6, one of 0.2 by 1e-8.
        EXPECT_NEAR(spline.fp, residual, 1e-8 * std::max(1.0, residual));
        const std::vector<double> at = doubles(c.at("at"));
        const std::vector<double> values = doubles(c.at("values"));
        for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(spline(at[i]), values[i], 1e-8) << at[i];
    }
}

TEST(SmoothingSpline, InterpolatesWithoutSmoothingAndRefusesBadInput) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5};
    const std::vector<double> y{2, -1, 4, 0, 3, 1};
    const std::vector<double> w(6, 1.0);
    // A smoothing factor of 0 allows no residual, so the cubic has to pass through all six points.
    const sg::SmoothingSpline spline = sg::fit_smoothing_spline(x, y, w, 3, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(spline(x[i]), y[i], 1e-12);

    // Each of these calls breaks one rule: a repeated x, a zero weight, three points where a cubic
    // needs four, and a negative smoothing factor.
    EXPECT_THROW(sg::fit_smoothing_spline({0, 1, 1, 2}, {1, 2, 3, 4}, {1, 1, 1, 1}, 1, 0.0), vexo::ValueError);
    EXPECT_THROW(sg::fit_smoothing_spline({0, 1, 2}, {1, 2, 3}, {1, 0, 1}, 1, 0.0), vexo::ValueError);
    EXPECT_THROW(sg::fit_smoothing_spline({0, 1, 2}, {1, 2, 3}, {1, 1, 1}, 3, 0.0), vexo::ValueError);
    EXPECT_THROW(sg::fit_smoothing_spline({0, 1, 2}, {1, 2, 3}, {1, 1, 1}, 1, -1.0), vexo::ValueError);
}

}  // namespace
