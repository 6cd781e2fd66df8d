// The insights of a point mark and the guards, distances and clustering
// behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "point_frames.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace point_frames;

// Runs the point mark's insight builder on one frame, passing the mark the frame itself holds. The
// PointInsights tests all go through here and mostly narrow the list with of_type, so a record of
// another kind does not upset their counts. The PointInsightMath tests call the distance, spread
// and clustering functions directly instead.
Json insights_of(const VizFrame& frame) {
    return dg::compute_insights(frame, nullptr, frame.mark.get());
}

// Keeps the records' order. With no match the result is an empty array, which is what the checks
// for an absent record rely on.
Json of_type(const Json& records, const std::string& type) {
    Json out = Json::array();
    for (const Json& record : records) {
        if (record["type"] == type) out.push_back(record);
    }
    return out;
}

// Two tight groups of `per_group` points, around (0, 0) and (100, 100).
VizFrame two_groups(std::size_t per_group) {
    std::vector<double> x;
    std::vector<double> y;
    for (std::size_t group = 0; group < 2; ++group) {
        for (std::size_t i = 0; i < per_group; ++i) {
            // i % 5 and i / 5 lay each group on a grid five points wide: 20 points give x from 0
            // to 4 and y from 0 to 3, and the second group is the same grid moved by 100 on both
            // axes.
            x.push_back(100.0 * double(group) + double(i % 5));
            y.push_back(100.0 * double(group) + double(i / 5));
        }
    }
    return frame_of(x, y);
}

TEST(PointInsightMath, DistancesAndSpread) {
    EXPECT_EQ(dg::detail::centroid_distance({0, 0}, {3, 4}), 5.0);
    EXPECT_EQ(dg::detail::centroid_distance({0, 0, 0}, {1, 2, 2}), 3.0);
    EXPECT_EQ(dg::detail::centroid_distance({1, 1}, {1, 1}), 0.0);
    // The spread joins the per-axis values as a root of summed squares: sqrt(9 + 16) = 5. A NaN on
    // one axis makes the whole spread NaN.
    EXPECT_EQ(dg::detail::overall_spread({3, 4}), 5.0);
    EXPECT_EQ(dg::detail::overall_spread({0, 0}), 0.0);
    EXPECT_TRUE(std::isnan(dg::detail::overall_spread({std::nan(""), 1})));
}

TEST(PointInsightMath, KMeansAndSilhouette) {
    const std::vector<std::vector<double>> rows = {{0, 0}, {0, 1}, {10, 0}, {10, 1}};
    const std::vector<int> labels = dg::detail::kmeans_labels(rows, 2);
    // Labels are compared with each other only, since which cluster gets which number does not
    // matter.
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_EQ(labels[2], labels[3]);
    EXPECT_NE(labels[0], labels[2]);
    // Each point: a = 1, b = (10 + sqrt(101)) / 2.
    const double b = (10.0 + std::sqrt(101.0)) / 2.0;
    // a is the distance to the point's partner, b the mean distance to the two points of the other
    // pair, 10 and sqrt(10² + 1²). The score (b - a) / b is about 0.90 for every point, so also
    // for their mean.
    EXPECT_NEAR(dg::detail::silhouette_score(rows, labels, 1000), 1.0 - 1.0 / b, 1e-12);
    // With a single label there is no other cluster to measure b against; below, five clusters are
    // asked of four rows.
    EXPECT_THROW((void)dg::detail::silhouette_score(rows, {0, 0, 0, 0}, 1000), vexo::ValueError);
    EXPECT_THROW((void)dg::detail::kmeans_labels(rows, 5), vexo::ValueError);
}

TEST(PointInsights, AFrameWithoutPointsHasNone) {
    EXPECT_EQ(insights_of(frame_of({}, {})), Json::array());
}

TEST(PointInsights, CorrelationsOfEachAxisPair) {
    VizFrame frame = frame_of({1, 2, 3, 4}, {1, 2, 3, 4}, {4, 1, 3, 2});
    const Json records = of_type(insights_of(frame), "correlation");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0],
              Json({{"type", "correlation"}, {"fields", {"X", "Y"}}, {"r", 1.0}, {"strength", "strong"}}));
    EXPECT_EQ(records[1]["fields"], Json::array({"X", "Z"}));
    EXPECT_EQ(records[2]["fields"], Json::array({"Y", "Z"}));
    // Deviations from the mean 2.5 multiply to -2.25 + 0.75 + 0.25 - 0.75 = -2, over a squared sum
    // of 5 on each axis: -0.4.
    EXPECT_EQ(records[1]["r"], -0.4);
    EXPECT_EQ(records[1]["strength"], "moderate");
    // A constant axis, or fewer than 3 finite pairs, gives no record.
    EXPECT_TRUE(of_type(insights_of(frame_of({1, 2, 3}, {5, 5, 5})), "correlation").empty());
    EXPECT_TRUE(of_type(insights_of(frame_of({1, 2, std::nan("")}, {1, 2, 3})), "correlation").empty());
}

TEST(PointInsights, OutlierShareCountsEveryRow) {
    struct Case {
        std::size_t regular, extreme, missing;
        double pct;
    };
    // The share is taken of all rows, missing ones included, to one decimal: 5 / 200 = 2.5, 2 / 30
    // = 6.7, 2 / 40 = 5.0. Without the missing rows the last case would give 6.7 again.
    const Case cases[] = {{195, 5, 0, 2.5}, {28, 2, 0, 6.7}, {28, 2, 10, 5.0}};
    for (const Case& c : cases) {
        std::vector<double> x;
        for (std::size_t i = 0; i < c.regular; ++i) x.push_back(double(i + 1));
        for (std::size_t i = 0; i < c.extreme; ++i) x.push_back(1e4);
        for (std::size_t i = 0; i < c.missing; ++i) x.push_back(std::nan(""));
        std::vector<double> y(x.size());
        // y only cycles through 0 to 6 and has no extremes, so the single record expected is X's.
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = double(i % 7);
        const Json records = of_type(insights_of(frame_of(x, y)), "outliers");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], Json({{"type", "outliers"},
                                    {"field", "X"},
                                    {"count", static_cast<std::int64_t>(c.extreme)},
                                    {"pct", c.pct}}));
    }
    // Fewer than 4 finite values: no outliers.
    EXPECT_TRUE(of_type(insights_of(frame_of({1, 2, 1e9}, {1, 2, 3})), "outliers").empty());
}

TEST(PointInsights, ClusterTendencyNeedsThirtyFiniteRows) {
    VizFrame frame = two_groups(20);
    const Json clusters = of_type(insights_of(frame), "cluster_tendency");
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0]["k"], 2);
    EXPECT_GT(clusters[0]["silhouette"].get<double>(), 0.9);
    EXPECT_EQ(insights_of(frame), insights_of(frame));  // seeded: the same every time

    // 29 finite rows (one of 30 has a missing coordinate): no record.
    VizFrame few = two_groups(15);
    std::vector<double> x = few.x.to_numeric();
    x[0] = std::nan("");
    // Only the value is lost, not the row: x and y keep 30 entries each, so the count of finite
    // rows decides here, not a difference in length.
    few.x = Column::float64(x);
    EXPECT_TRUE(of_type(insights_of(few), "cluster_tendency").empty());
}

TEST(PointInsights, AxesOfDifferentLengthsAreNeverReadPastTheirEnd) {
    // The cluster step stacks the axes row by row: a y shorter than x
    // leaves the step without a record, the rest of the list stays.
    VizFrame short_y = two_groups(20);
    std::vector<double> y = short_y.y.to_numeric();
    // y is cut from 40 rows to 30, still enough for the minimum of thirty, so the missing record
    // comes from the unequal lengths.
    y.resize(30);
    short_y.y = Column::float64(y);
    const Json records = insights_of(short_y);
    EXPECT_TRUE(of_type(records, "cluster_tendency").empty());
    EXPECT_EQ(of_type(insights_of(two_groups(20)), "cluster_tendency").size(), 1u);

    // The centroids select rows of every axis by colour: colour values
    // beyond the axes' rows are an error, not a read past the axes.
    VizFrame long_color = frame_of({0, 0, 3, 3}, {0, 0, 4, 4});
    // Codes 4 and 5 belong to rows that the four-row axes do not have.
    point_frames::discrete_colors(long_color, {0, 0, 1, 1, 0, 1}, {"a", "b"});
    EXPECT_THROW(insights_of(long_color), vexo::IndexError);
}

TEST(PointInsights, CategorySeparationOfColourCentroids) {
    VizFrame frame = frame_of({0, 0, 3, 3}, {0, 0, 4, 4});
    // Label "c" has no points, yet n_categories below is 3: it counts the labels, not the
    // categories in use.
    point_frames::discrete_colors(frame, {0, 0, 1, 1}, {"a", "b", "c"});
    Json records = of_type(insights_of(frame), "category_separation");
    ASSERT_EQ(records.size(), 1u);
    // Centroids 5 apart; spread sqrt(1.5² + 2²) = 2.5.
    EXPECT_EQ(records[0], Json({{"type", "category_separation"}, {"ratio", 2.0}, {"n_categories", 3}}));

    point_frames::discrete_colors(frame, {0, 0, 0, 0}, {"a", "b"});  // one category with points
    EXPECT_TRUE(of_type(insights_of(frame), "category_separation").empty());
    // The codes are those of the first case, which gave a record; only the number of labels
    // differs.
    std::vector<std::string> many(16, "l");
    for (std::size_t i = 0; i < many.size(); ++i) many[i] += std::to_string(i);
    point_frames::discrete_colors(frame, {0, 0, 1, 1}, many);  // 16 categories
    EXPECT_TRUE(of_type(insights_of(frame), "category_separation").empty());
    // All points coincide, so the spread that the ratio divides by is 0.
    VizFrame same = frame_of({1, 1, 1, 1}, {2, 2, 2, 2});  // no spread
    point_frames::discrete_colors(same, {0, 0, 1, 1}, {"a", "b"});
    EXPECT_TRUE(of_type(insights_of(same), "category_separation").empty());
}

}  // namespace
