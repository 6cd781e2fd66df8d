// Region insights of choropleth maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "region_frames.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"

namespace {

using namespace region_frames;
namespace rg = vexo::builder::construction::regionglyph;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every region drawn: a square per value.
Json insights_of(std::vector<double> values, bool discrete = false, std::vector<std::string> labels = {}) {
    std::vector<Json> squares;
    for (std::size_t i = 0; i < values.size(); ++i) squares.push_back(square(static_cast<double>(i)));
    VizFrame frame = region_frame(std::move(squares), std::move(values));
    frame.useDiscreteColor = discrete;
    frame.xDiscreteLabels = std::move(labels);
    return rg::compute_insights(frame, nullptr, frame.mark.get());
}

TEST(ChoroplethInsights, CoverageAndRangeOfContinuousValues) {
    EXPECT_EQ(insights_of({}), Json::array());
    EXPECT_EQ(insights_of({kNaN, INFINITY, -INFINITY}), Json::array());
    EXPECT_EQ(insights_of({1, kNaN, 3}).dump(),
              R"([{"type":"coverage","regions_with_data":2,"total_regions":3,"pct":66.7},)"
              R"({"type":"value_range","min":1.0,"max":3.0,"mean":2.0}])");
    // Infinities count as regions without data and stay out of the statistics.
    EXPECT_EQ(insights_of({2.5, INFINITY})[1].dump(), R"({"type":"value_range","min":2.5,"max":2.5,"mean":2.5})");
    EXPECT_EQ(insights_of({0.123456, 0.654321})[1]["mean"], 0.3889);
    // Continuous colour: x labels are not read.
    EXPECT_EQ(insights_of({1, 2}, false, {"a", "b"})[1]["type"], "value_range");
}

// A region the map does not draw (its geometry missing, unreadable or
// empty, or no geometry column at all) has no data on the map.
TEST(ChoroplethInsights, OnlyDrawnRegionsCount) {
    const Json text_square = square(4).dump();
    VizFrame frame = region_frame({square(0), nullptr, "{bad", Json::object(), text_square, "", square(6)},
                                  {1, 2, 3, 4, 5, 6, 7});
    Json insights = rg::compute_insights(frame, nullptr, frame.mark.get());
    EXPECT_EQ(insights.dump(),
              R"([{"type":"coverage","regions_with_data":3,"total_regions":7,"pct":42.9},)"
              R"({"type":"value_range","min":1.0,"max":7.0,"mean":4.3333}])");
    // No region drawn: nothing to report, not full coverage.
    frame = region_frame({nullptr, nullptr}, {1, 2});
    EXPECT_EQ(rg::compute_insights(frame, nullptr, frame.mark.get()), Json::array());
    frame.extraData.clear();
    EXPECT_EQ(rg::compute_insights(frame, nullptr, frame.mark.get()), Json::array());
}

TEST(ChoroplethInsights, PercentagesRoundHalfToEven) {
    const auto pct = [](int finite, int total) {
        std::vector<double> values(total, kNaN);
        for (int i = 0; i < finite; ++i) values[i] = 1.0;
        return insights_of(values)[0]["pct"];
    };
    EXPECT_EQ(pct(3, 3), 100.0);
    EXPECT_TRUE(pct(3, 3).is_number_float());
    EXPECT_EQ(pct(1, 16), 6.2);   // 6.25
    EXPECT_EQ(pct(7, 16), 43.8);  // 43.75
    EXPECT_EQ(pct(1, 3), 33.3);
}

TEST(ChoroplethInsights, ExtremesOfDiscreteColourByPositionAmongValidValues) {
    struct Case {
        std::vector<double> values;
        std::vector<std::string> labels;
        const char* extremes;  // nullptr: coverage alone
    };
    const Case cases[] = {
        {{2, 0, 1}, {"a", "b", "c"},
         R"({"type":"extremes","max_region":"a","max_value":2.0,"min_region":"b","min_value":0.0})"},
        {{kNaN, 5, 1}, {"a", "b", "c"},
         R"({"type":"extremes","max_region":"a","max_value":5.0,"min_region":"b","min_value":1.0})"},
        {{3, 3, 1}, {"a", "b", "c"},
         R"({"type":"extremes","max_region":"a","max_value":3.0,"min_region":"c","min_value":1.0})"},
        {{0, 1, 2, 3, 4}, {"a", "b", "c"}, nullptr},
    };
    for (const Case& c : cases) {
        const Json insights = insights_of(c.values, true, c.labels);
        ASSERT_EQ(insights.size(), c.extremes ? 2u : 1u) << insights.dump();
        EXPECT_EQ(insights[0]["type"], "coverage");
        if (c.extremes) {
            EXPECT_EQ(insights[1].dump(), c.extremes);
        }
    }
    // Discrete colour without x labels: the range of the codes.
    EXPECT_EQ(insights_of({0, 2}, true, {})[1]["type"], "value_range");
}

}  // namespace
