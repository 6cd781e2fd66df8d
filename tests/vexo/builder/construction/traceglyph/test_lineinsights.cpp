// Trend statistics of a series and the insight records of line frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "line_frames.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace line_frames;
const double nan = std::nan("");

std::vector<double> range(int n) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(i);
    return out;
}

TEST(LineStats, AHandCheckedSeriesWithAReversalAtTheEnd) {
    // 0, 1, ..., 24, then 23 down to 19: rising overall, falling lately.
    std::vector<double> y = range(25);
    for (double v = 23; v >= 19; --v) y.push_back(v);
    EXPECT_EQ(tg::_line_stats(range(30), y), Json::parse(R"({
        "trend": {"direction": "increasing", "slope": 0.824249, "r_squared": 0.927},
        "monotonicity": {"pct_increasing": 82.8},
        "volatility": {"coefficient_of_variation": 0.558},
        "trend_reversal": {"overall": "increasing", "recent": "decreasing"}})"));
    // The mirror image reverses the other way.
    for (double& v : y) v = -v;
    const Json mirrored = tg::_line_stats(range(30), y);
    EXPECT_EQ(mirrored["trend_reversal"], Json({{"overall", "decreasing"}, {"recent", "increasing"}}));
    // Nineteen values are too few for a reversal.
    y.resize(19);
    EXPECT_FALSE(tg::_line_stats(range(19), y).contains("trend_reversal"));
}

TEST(LineStats, WhatCannotBeComputedIsLeftOut) {
    EXPECT_EQ(tg::_line_stats({}, {}), Json::object());
    EXPECT_EQ(tg::_line_stats({0, 1}, {1.0, 3.0}), Json::parse(R"({"volatility": {"coefficient_of_variation": 0.707}})"));
    EXPECT_EQ(tg::_line_stats({0, 1, 2}, {1, 2, 3}), Json::parse(R"({
        "trend": {"direction": "increasing", "slope": 1.0, "r_squared": 1.0},
        "monotonicity": {"pct_increasing": 100.0},
        "volatility": {"coefficient_of_variation": 0.5}})"));
    const Json flat = tg::_line_stats(range(25), std::vector<double>(25, 4.0));
    EXPECT_EQ(flat["trend"]["direction"], "flat");
    EXPECT_EQ(flat["trend"]["r_squared"], 0.0);
    EXPECT_EQ(flat["monotonicity"]["pct_increasing"], 0.0);
    EXPECT_EQ(flat["volatility"]["coefficient_of_variation"], 0.0);
    EXPECT_FALSE(flat.contains("trend_reversal"));
    EXPECT_FALSE(tg::_line_stats(range(25), std::vector<double>(25, 0.0)).contains("volatility"));
    // A missing y leaves every statistic; the steps join its neighbours.
    EXPECT_EQ(tg::_line_stats({0, 1, 2, 3}, {1.0, nan, 3.0, 2.0})["monotonicity"]["pct_increasing"], 50.0);
}

TEST(LineInsights, OneSeriesWithItsConfidenceBand) {
    VizFrame frame = frame_of({0, 1, 2}, {3, -5, 8});
    bands(frame, {3, -5, 8}, {4, -3, 12});
    const Json insights = tg::compute_insights(frame, nullptr, nullptr);
    ASSERT_GE(insights.size(), 2u);
    EXPECT_EQ(insights[0]["type"], "trend");
    EXPECT_EQ(insights.back(), Json::parse(R"({"type": "confidence_band", "avg_width": 2.3333,
                                               "relative_width_pct": 43.8})"));
    // A tie rounds to the even digit: 0.25 % becomes 0.2, not 0.3.
    VizFrame tie = frame_of({0, 1, 2}, {1, 1, 1});
    bands(tie, {0, 0, 0}, {0.0025, 0.0025, 0.0025});
    EXPECT_EQ(tg::compute_insights(tie, nullptr, nullptr).back(),
              Json::parse(R"({"type": "confidence_band", "avg_width": 0.0025, "relative_width_pct": 0.2})"));
    // Without a finite y the magnitude counts as 1.
    VizFrame no_y = frame_of({0, 1}, {nan, nan});
    bands(no_y, {1, 2}, {1.5, 2.5});
    EXPECT_EQ(tg::compute_insights(no_y, nullptr, nullptr).back(),
              Json::parse(R"({"type": "confidence_band", "avg_width": 0.5, "relative_width_pct": 50.0})"));
    // All y values 0: no band record; a frame without points: nothing.
    VizFrame zeros = frame_of({0, 1, 2}, {0, 0, 0});
    bands(zeros, {0, 0, 0}, {1, 1, 1});
    for (const Json& record : tg::compute_insights(zeros, nullptr, nullptr)) EXPECT_NE(record["type"], "confidence_band");
    EXPECT_EQ(tg::compute_insights(frame_of({}, {}), nullptr, nullptr), Json::array());
}

TEST(LineInsights, ColourGroupsAreMeasuredAndCompared) {
    // A rises by 0.5 per step, B falls by 0.2; code 2 has no label.
    VizFrame frame = frame_of({0, 0, 1, 1, 2, 2, 3, 3, 0}, {0, 0, 0.5, -0.2, 1.0, -0.4, 1.5, -0.6, 9});
    discrete_colors(frame, {0, 1, 0, 1, 0, 1, 0, 1, 2}, {"A", "B"});
    const Json insights = tg::compute_insights(frame, nullptr, nullptr);
    ASSERT_EQ(insights.size(), 2u);
    EXPECT_EQ(insights[0]["type"], "per_color_stats");
    const Json& groups = insights[0]["groups"];
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin().key(), "A");
    EXPECT_EQ(groups["A"]["trend"]["slope"], 0.5);
    EXPECT_EQ(groups["B"]["trend"]["slope"], -0.2);
    EXPECT_EQ(insights[1], Json::parse(R"({"type": "group_trend_comparison",
        "steepest_increase": {"group": "A", "slope": 0.5},
        "steepest_decrease": {"group": "B", "slope": -0.2}})"));
    // Without discrete colour the frame is one series.
    frame.useDiscreteColor = false;
    EXPECT_EQ(tg::compute_insights(frame, nullptr, nullptr)[0]["type"], "trend");
}

TEST(LineInsights, DateTimeTrendsArePerDayAndNoZeroIsNegative) {
    // Daily points in nanoseconds since 2024-01-01: +2.5 a day overall, then
    // two groups of +1.5 and -0.25 a day. Per nanosecond every slope would
    // round to zero.
    const double day = 86400.0 * 1e9;
    const double start = 1704067200.0 * 1e9;
    std::vector<double> x;
    std::vector<double> y;
    for (int d = 0; d < 6; ++d) {
        x.push_back(start + d * day);
        y.push_back(10.0 + 2.5 * d);
    }
    VizFrame frame = frame_of(x, y);
    frame.xDataType = "DATETIME";
    Json insights = tg::compute_insights(frame, nullptr, nullptr);
    ASSERT_EQ(insights[0]["type"], "trend");
    EXPECT_EQ(insights[0]["slope"], 2.5);
    EXPECT_EQ(insights[0]["direction"], "increasing");
    EXPECT_EQ(insights[0]["slope_unit"], "per day");

    std::vector<double> gx;
    std::vector<double> gy;
    std::vector<double> codes;
    for (int d = 0; d < 4; ++d) {
        for (int g = 0; g < 2; ++g) {
            gx.push_back(start + d * day);
            gy.push_back(g == 0 ? 1.5 * d : -0.25 * d);
            codes.push_back(g);
        }
    }
    VizFrame grouped = frame_of(gx, gy);
    grouped.xDataType = "DATETIME";
    discrete_colors(grouped, codes, {"A", "B"});
    insights = tg::compute_insights(grouped, nullptr, nullptr);
    EXPECT_EQ(insights[0]["groups"]["A"]["trend"]["slope"], 1.5);
    EXPECT_EQ(insights[0]["groups"]["B"]["trend"]["slope_unit"], "per day");
    EXPECT_EQ(insights[1]["steepest_decrease"]["slope"], -0.25);
    EXPECT_EQ(insights[1]["slope_unit"], "per day");

    // Numeric x keeps its own unit and names none.
    VizFrame plain = frame_of({0, 1, 2}, {3, 2, 1});
    EXPECT_FALSE(tg::compute_insights(plain, nullptr, nullptr)[0].contains("slope_unit"));
    // A falling slope too small for six decimals is 0.0, not -0.0.
    const Json flat = tg::_line_stats({0, 1, 2, 3}, {1.0, 1.0 - 1e-9, 1.0 - 2e-9, 1.0 - 3e-9});
    EXPECT_EQ(flat["trend"]["direction"], "flat");
    EXPECT_FALSE(std::signbit(flat["trend"]["slope"].get<double>()));
    EXPECT_EQ(flat["trend"]["slope"].dump(), "0.0");
}

TEST(LineInsights, ColourGroupsOfListsOfDifferentLengthsAreAnError) {
    // Each group reads x, y and the band at its rows: every list must have
    // one value per colour value, y included.
    const std::vector<double> codes = {0, 1, 0, 1, 0, 1};
    const std::vector<std::vector<double>> wrong_y = {{0, 1}, {0, 1, 2, 3, 4, 5, 6}};
    for (const auto& y : wrong_y) {
        VizFrame frame = frame_of(range(6), range(6));
        discrete_colors(frame, codes, {"A", "B"});
        frame.y = Column::float64(y);
        EXPECT_THROW(tg::compute_insights(frame, nullptr, nullptr), vexo::ValueError) << y.size() << " y values";
    }
    VizFrame short_band = frame_of(range(6), range(6));
    discrete_colors(short_band, codes, {"A", "B"});
    bands(short_band, {0, 0}, {1, 1});
    EXPECT_THROW(tg::compute_insights(short_band, nullptr, nullptr), vexo::ValueError);
}

}  // namespace
