// The histogram's distribution statistics and its insight records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/models/mark.hpp"

namespace {

namespace bg = vexo::builder::construction::binglyph;
using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

const double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> edges(double from, double to, int bins) {
    std::vector<double> out;
    for (int k = 0; k <= bins; ++k) out.push_back(from + (to - from) * k / bins);
    return out;
}

// Values whose counts per unit bin over 0..n are `counts` (each value at
// the bin's centre).
std::vector<double> values_with_counts(const std::vector<int>& counts) {
    std::vector<double> out;
    for (std::size_t j = 0; j < counts.size(); ++j) {
        for (int c = 0; c < counts[j]; ++c) out.push_back(static_cast<double>(j) + 0.5);
    }
    return out;
}

TEST(HistogramStats, ModesOfTheSmoothedHistogram) {
    struct Case {
        std::vector<int> counts;
        Json expected;  // the "modality" entry
    };
    const Case cases[] = {
        {{0, 5, 0, 0, 5, 0}, Json::parse(R"({"mode_count": 2, "shape": "bimodal", "modes": [1.5, 4.5]})")},
        {{5, 0, 0, 0}, Json::parse(R"({"mode_count": 1, "shape": "unimodal", "modes": []})")},
        {{1, 2, 3, 4}, Json::parse(R"({"mode_count": 1, "shape": "unimodal", "modes": [2.5]})")},
        {{3, 3, 3, 3}, Json::parse(R"({"mode_count": 1, "shape": "unimodal", "modes": []})")},
        {{3, 3, 3}, Json::parse(R"({"mode_count": 1, "shape": "unimodal", "modes": [1.5]})")},
        {{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0},
         Json::parse(R"({"mode_count": 7, "shape": "multimodal", "modes": [1.5, 4.5, 7.5, 10.5, 13.5]})")},
    };
    for (const Case& c : cases) {
        const int bins = static_cast<int>(c.counts.size());
        const Json stats = bg::_histogram_stats(values_with_counts(c.counts), edges(0, bins, bins));
        EXPECT_EQ(stats["modality"], c.expected) << c.expected.dump();
    }
    // Two bins, or edges that go back: no modality, the rest stays.
    const std::vector<double> values = {1, 2, 3, 4, 5};
    EXPECT_FALSE(bg::_histogram_stats(values, edges(0, 6, 2)).contains("modality"));
    const Json backwards = bg::_histogram_stats(values, std::vector<double>{0, 3, 2, 6});
    EXPECT_FALSE(backwards.contains("modality"));
    EXPECT_TRUE(backwards.contains("spread"));
}

TEST(HistogramStats, SkewTailsAndSpread) {
    // Too few finite values.
    EXPECT_TRUE(bg::_histogram_stats(std::vector<double>{1, NaN, 2, INFINITY}, edges(0, 3, 3)).empty());
    // Three values: no kurtosis.
    const Json three = bg::_histogram_stats(std::vector<double>{1, 2, 3}, edges(1, 3, 3));
    EXPECT_TRUE(three.contains("skewness"));
    EXPECT_FALSE(three.contains("kurtosis"));
    // Constant values.
    const Json flat = bg::_histogram_stats(std::vector<double>{5, 5, 5, 5}, edges(5, 6, 4));
    EXPECT_EQ(flat["skewness"], Json::parse(R"({"value": 0.0, "shape": "symmetric"})"));
    EXPECT_EQ(flat["kurtosis"], Json::parse(R"({"value": 0.0, "tail_behavior": "normal-like"})"));
    EXPECT_EQ(flat["spread"], Json::parse(R"({"iqr": 0.0, "std": 0.0})"));
    // A long right tail: right-skewed and heavy-tailed.
    const std::vector<double> tail = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 30};
    const Json skewed = bg::_histogram_stats(tail, edges(1, 30, 10));
    EXPECT_EQ(skewed["skewness"]["shape"], "right-skewed");
    EXPECT_GT(skewed["skewness"]["value"].get<double>(), 0.5);
    EXPECT_EQ(skewed["kurtosis"]["tail_behavior"], "heavy-tailed");
    // Mirrored: left-skewed. Two far clusters: light tails.
    std::vector<double> mirrored;
    for (const double v : tail) mirrored.push_back(-v);
    EXPECT_EQ(bg::_histogram_stats(mirrored, edges(-30, -1, 10))["skewness"]["shape"], "left-skewed");
    const Json clusters = bg::_histogram_stats(std::vector<double>{0, 0, 0, 10, 10, 10}, edges(0, 10, 5));
    EXPECT_EQ(clusters["kurtosis"]["tail_behavior"], "light-tailed");
    // Quartiles by linear interpolation, sample deviation.
    const Json spread = bg::_histogram_stats(std::vector<double>{1, 2, 3, 4}, edges(1, 4, 3));
    EXPECT_EQ(spread["spread"], Json::parse(R"({"iqr": 1.5, "std": 1.291})"));
    EXPECT_EQ(spread.size(), 4u);
}

// A frame of x values with labelled colour groups when `codes` are given.
VizFrame insight_frame(const std::vector<double>& x, const std::vector<double>& codes = {},
                       const std::vector<std::string>& labels = {}) {
    VizFrame frame;
    frame.x = Column::float64(x);
    frame.color = Column::float64(codes);
    frame.useDiscreteColor = !codes.empty();
    for (std::size_t i = 0; i < labels.size(); ++i) frame.labelToColor[static_cast<std::int64_t>(i)] = labels[i];
    return frame;
}

TEST(HistogramInsights, FrameWideRecordsFromTheMarkBins) {
    vexo::models::Histogram mark({.id = 1, .name = "h"});
    mark.bins = 6.9;  // 6 bins over 0..6
    std::vector<double> x = values_with_counts({0, 5, 0, 0, 5, 0});
    x.push_back(0.0);  // the range 0..6: counts 1, 5, 0, 0, 5, 1
    x.push_back(6.0);
    const VizFrame frame = insight_frame(x);
    const Json records = bg::compute_insights(frame, nullptr, &mark);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0]["type"], "skewness");
    EXPECT_EQ(records[1]["type"], "kurtosis");
    EXPECT_EQ(records[2], Json::parse(R"({"type": "modality", "mode_count": 2, "shape": "bimodal",
                                          "modes": [1.5, 4.5]})"));
    EXPECT_EQ(records[3]["type"], "spread");
    // A huge bin count is cut to the most bins: the records still come.
    mark.bins = 1e12;
    EXPECT_EQ(bg::compute_insights(frame, nullptr, &mark).size(), 4u);
    // Too few finite values: nothing.
    EXPECT_TRUE(bg::compute_insights(insight_frame({1, NaN, 2}), nullptr, nullptr).empty());
}

TEST(HistogramInsights, PerColourStatsAndMedianComparison) {
    // A (0): 1, 2, 3, 10 (median 2.5); B (1): 7, 8 (too few for stats);
    // code 2 has no label; 2.5 belongs to no group.
    const VizFrame frame =
        insight_frame({1, 2, 3, 10, 7, 8, 4, 5}, {0, 0, 0, 0, 1, 1, 2, 2.5}, {"A", "B"});
    const Json records = bg::compute_insights(frame, nullptr, nullptr);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["type"], "per_color_stats");
    EXPECT_EQ(records[0]["groups"].size(), 1u);
    EXPECT_TRUE(records[0]["groups"].contains("A"));
    EXPECT_EQ(records[1], Json::parse(R"({"type": "group_comparison",
                                          "highest_median": {"group": "B", "value": 7.5},
                                          "lowest_median": {"group": "A", "value": 2.5}})"));
    // Positions far apart (no table of them by place) and a missing x give
    // the same groups as near ones: A at -7 and B at 10^12, labelled there.
    VizFrame far = insight_frame({1, 2, 3, 10, 7, 8, 4, NaN}, {-7, -7, -7, -7, 1e12, 1e12, 2, -7});
    far.labelToColor.clear();
    far.labelToColor[std::int64_t{-7}] = "A";
    far.labelToColor[std::int64_t{1'000'000'000'000}] = "B";
    EXPECT_EQ(bg::compute_insights(far, nullptr, nullptr), records);
    // Every labelled group too small: no records at all.
    EXPECT_TRUE(bg::compute_insights(insight_frame({1, 2, 3, 4}, {0, 0, 1, 1}, {"A", "B"}), nullptr, nullptr)
                    .empty());
}

}  // namespace
