// The insights of a uniform-grid frame: hot and cold points, the dynamic
// range and the quadrant that gathers most points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "grid_frames.hpp"

namespace {

using namespace grid_frames;
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

Json insights_of(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& c) {
    VizFrame frame = frame_of(x, y);
    frame.color = Column::float64(c);
    frame.isDefinedColorField = true;
    return lg::compute_insights(frame, nullptr, frame.mark.get());
}

TEST(GridInsights, NothingWithoutFiniteColours) {
    EXPECT_EQ(insights_of({1, 2}, {1, 2}, {nan, inf}), Json::array());
    EXPECT_EQ(insights_of({}, {}, {}), Json::array());
    // Colours without a placed point: only the range.
    EXPECT_EQ(insights_of({nan, 1}, {1, nan}, {2, 4}),
              Json::parse(R"([{"type":"dynamic_range","min":2.0,"max":4.0,"ratio":2.0}])"));
    EXPECT_EQ(insights_of({nan}, {1}, {0}), Json::array());
}

TEST(GridInsights, HotColdAndRangeOfTheValidPoints) {
    EXPECT_EQ(insights_of({1}, {2}, {5}), Json::parse(R"([{"type":"hotspot","x":1.0,"y":2.0,"value":5.0},
        {"type":"coldspot","x":1.0,"y":2.0,"value":5.0},{"type":"dynamic_range","min":5.0,"max":5.0,"ratio":1.0}])"));
    // Ties go to the first point; the range counts a colour whose point has
    // no x, which never becomes the hot point; the ratio keeps its sign.
    const Json out = insights_of({0, 1, 2, nan}, {0, 1, 2, 3}, {4, -2, 4, 9});
    EXPECT_EQ(out[0], Json::parse(R"({"type":"hotspot","x":0.0,"y":0.0,"value":4.0})"));
    EXPECT_EQ(out[1], Json::parse(R"({"type":"coldspot","x":1.0,"y":1.0,"value":-2.0})"));
    EXPECT_EQ(out[2], Json::parse(R"({"type":"dynamic_range","min":-2.0,"max":9.0,"ratio":-4.5})"));
    // A smallest value of 0 gives no range.
    EXPECT_EQ(insights_of({1, 2}, {1, 2}, {0, 0}).size(), 2u);
    EXPECT_EQ(insights_of({1.23456}, {2}, {2.675})[0]["x"], 1.2346);
}

TEST(GridInsights, SpatialConcentrationNeedsElevenPointsAndAShareAboveAThird) {
    std::vector<double> line;
    for (int i = 0; i <= 10; ++i) line.push_back(i);
    const Json eleven = insights_of(line, line, std::vector<double>(11, 1.0));
    EXPECT_EQ(eleven.back(),
              Json::parse(R"({"type":"spatial_concentration","quadrant":"top-right","pct":54.5})"));
    const std::vector<double> ten(line.begin(), line.end() - 1);
    EXPECT_NE(insights_of(ten, ten, std::vector<double>(10, 1.0)).back()["type"], "spatial_concentration");

    // 20 points at (±1, ±1), so both medians are 0: the lower-left
    // group first, then top-right, bottom-right and top-left.
    const auto corners = [](int major, int minor) {
        std::vector<double> x, y;
        const auto add = [&](double px, double py, int n) {
            for (int i = 0; i < n; ++i) x.push_back(px), y.push_back(py);
        };
        add(-1, -1, major);
        add(1, 1, major);
        add(1, -1, minor);
        add(-1, 1, minor);
        return std::pair{x, y};
    };
    const auto [x7, y7] = corners(7, 3);  // a share of exactly 0.35
    EXPECT_NE(insights_of(x7, y7, std::vector<double>(20, 1.0)).back()["type"], "spatial_concentration");
    const auto [x8, y8] = corners(8, 2);  // tied with top-right: the earlier group wins
    EXPECT_EQ(insights_of(x8, y8, std::vector<double>(20, 1.0)).back(),
              Json::parse(R"({"type":"spatial_concentration","quadrant":"bottom-left","pct":40.0})"));
}

}  // namespace

namespace {

// Without a colour channel on a map the insights speak of counts: the
// hotspot is the densest place with its count, as the key counts it, and
// there is no coldspot (the least dense place is empty ground).
TEST(GridInsights, MapWithoutColourNamesTheDensestPlaceWithItsCount) {
    std::vector<double> lon = {-3.7, -3.7, -3.7};
    std::vector<double> lat = {40.4, 40.4, 40.4};
    for (int i = 0; i < 12; ++i) {
        lon.push_back(2.35);
        lat.push_back(48.85);
    }
    VizFrame frame = frame_of(lon, lat);  // colours all 0, no colour field
    frame.coordinateSystem = "GEO";
    const Json out = lg::compute_insights(frame, nullptr, frame.mark.get());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0]["type"], "hotspot");
    // Within a pixel of the knot at the opening zoom (4: 0.044 degrees a pixel).
    EXPECT_NEAR(out[0]["x"].get<double>(), 2.35, 0.044);
    EXPECT_NEAR(out[0]["y"].get<double>(), 48.85, 0.044);
    EXPECT_NEAR(out[0]["value"].get<double>(), 12.0, 0.05);
    EXPECT_EQ(out[0]["unit"], "Points per 6.3 px square");
    for (const Json& record : out) {
        EXPECT_NE(record["type"], "coldspot");
        EXPECT_NE(record["type"], "dynamic_range");
    }
    // The same with the colour values missing rather than 0, and with the
    // key's count at the mark's own radius.
    frame.color = Column::float64(std::vector<double>(lon.size(), nan));
    frame.mark = mark("UNDEFINED", 12);
    const Json missing = lg::compute_insights(frame, nullptr, frame.mark.get());
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing[0]["unit"], "Points per 10 px square");
    EXPECT_NEAR(missing[0]["value"].get<double>(), 12.0, 0.05);
    // A colour field whose values are all 0 is still that field.
    frame.isDefinedColorField = true;
    frame.color = Column::float64(std::vector<double>(lon.size(), 0.0));
    EXPECT_EQ(lg::compute_insights(frame, nullptr, frame.mark.get())[1]["type"], "coldspot");
}

}  // namespace

namespace {

// A flat heat map of counts (no colour channel): the hotspot is the cell
// of the figure's grid that holds the most points, with that count.
TEST(GridInsights, FlatHeatMapWithoutColourNamesItsFullestCell) {
    struct Case {
        Json resolution;
        std::vector<double> x, y;
        double hot_x, hot_y, count;
    };
    const Case cases[] = {
        // A lattice of 0..4 on both axes (one cell per point), 3 points on (3, 1).
        {"UNDEFINED", {0, 1, 2, 3, 4, 3, 3, 0, 4}, {0, 1, 2, 1, 4, 1, 1, 4, 0}, 3.0, 1.0, 3.0},
        // 2 cells a side over x 0..10 and y 0..9: 3 points in the upper right cell.
        {2, {0, 1, 9, 8, 7, 10}, {0, 2, 9, 8, 7, 0}, 7.5, 6.75, 3.0},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of(c.x, c.y);
        frame.mark = mark(c.resolution);
        const Json out = lg::compute_insights(frame, nullptr, frame.mark.get());
        ASSERT_FALSE(out.empty()) << c.resolution;
        EXPECT_EQ(out[0], (Json{{"type", "hotspot"}, {"x", c.hot_x}, {"y", c.hot_y}, {"value", c.count},
                                {"unit", "Points per cell"}}))
            << c.resolution;
        for (const Json& record : out) EXPECT_NE(record["type"], "coldspot");
    }
}

}  // namespace
