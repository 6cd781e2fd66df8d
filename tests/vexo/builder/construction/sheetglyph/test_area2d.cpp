// The 2D route: the filled-area chart of a flat frame and its fill colour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface_frames.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace surface_frames;

// Runs flat frames through the 2D route and reads the returned ECharts option as plain JSON. The
// helpers build a frame from x and y rows, call the route and unwrap the option from its result.
// The state works in both directions: it brings the smoothing intensity in and carries journal
// warnings out, so tests that need either pass their own.
Json chart(const VizFrame& frame, State& state) {
    return std::get<Json>(sg::process_2D_sheetglyph_echarts(frame, state).object);
}

// The state lasts for this call only, so surface.influence is unset and journal warnings are lost
// with it.
Json chart(const VizFrame& frame) {
    State state;
    return chart(frame, state);
}

// A flat frame of the rows (x, y).
VizFrame flat(const std::vector<double>& x, const std::vector<double>& y) {
    return frame_of(x, y, std::vector<double>(x.size(), 0.0));
}

TEST(FillColour, ReadsSixHexDigitsAfterTheHashes) {
    EXPECT_EQ(sg::_fill_rgba("##ff8800", 0.25), "rgba(255,136,0,0.25)");
    // Hex pairs in either case become decimal: 54, 70, C6 give 84, 112, 198.
    EXPECT_EQ(sg::_fill_rgba("#5470C6", 0.25), "rgba(84,112,198,0.25)");
    // The three-digit form is not expanded to white; it falls back to mid grey.
    EXPECT_EQ(sg::_fill_rgba("#FFF", 0.25), "rgba(128,128,128,0.25)");
    EXPECT_EQ(sg::_fill_rgba("#0a0b0c", 1.0), "rgba(10,11,12,1.0)");
    // Six characters are parsed as hex, so the g raises an error instead of taking the grey
    // fallback.
    EXPECT_THROW(sg::_fill_rgba("#12345g", 0.25), vexo::ValueError);
}

TEST(FilledArea, CurvePointsFollowTheNumberOfDistinctX) {
    struct Case {
        std::size_t distinct;
        std::size_t points;
    };
    // The cases fit five points per distinct x, held between 300 and 2000: 3 gives 15, raised to
    // 300; 100 gives 500; 450 gives 2250, cut to 2000.
    for (const Case c : {Case{2, 300}, Case{3, 300}, Case{100, 500}, Case{400, 2000}, Case{450, 2000}}) {
        std::vector<double> x, y;
        for (std::size_t i = 0; i < c.distinct; ++i) {
            x.push_back(double(i));
            y.push_back(std::sin(double(i)));
        }
        const Json data = chart(flat(x, y))["series"][0]["data"];
        ASSERT_EQ(data.size(), c.points) << c.distinct;
        // The curve must span the samples from first x to last.
        EXPECT_EQ(data.front()[0], 0.0);
        EXPECT_EQ(data.back()[0], double(c.distinct - 1));
    }
    // Two distinct x: a straight line between the two means.
    const Json line = chart(flat({0, 0, 10}, {1, 3, 8}))["series"][0]["data"];
    EXPECT_NEAR(line[299][1].get<double>(), 8.0, 1e-12);
    EXPECT_NEAR(line[0][1].get<double>(), 2.0, 1e-12);
    // The 300 points have 299 gaps, so index 150 is not the midpoint; x is read back and put into
    // the line of slope (8 - 2) / 10 = 0.6.
    const double x150 = line[150][0].get<double>();
    EXPECT_NEAR(line[150][1].get<double>(), 2.0 + 0.6 * x150, 1e-12);
}

TEST(FilledArea, OneDistinctXDrawsTheMeanAsAPointWithAJournalWarning) {
    State state;
    const Json option = chart(flat({4, 4, 4}, {1, 2, 6}), state);
    // The mean is (1 + 2 + 6) / 3 = 3.
    EXPECT_EQ(option["series"][0]["data"], Json::array({Json::array({4.0, 3.0})}));
    EXPECT_EQ(option["series"][0]["showSymbol"], true);  // a line of one point shows nothing
    EXPECT_EQ(journal_list(state, "warnings"), Json::array({std::string(sg::MEAN_LINE_NOTE)}));
    // Infinite rows take no part; without rows the chart is empty.
    const double inf = std::numeric_limits<double>::infinity();
    State empty;
    // Each row has one infinite coordinate, and either one is enough to drop the row.
    EXPECT_EQ(chart(flat({1, inf}, {inf, 2}), empty)["series"][0]["data"], Json::array());
    EXPECT_EQ(journal_list(empty, "warnings"), Json::array({std::string(sg::NO_ROWS_NOTE)}));
}

TEST(FilledArea, SmoothingFollowsTheStateAndTheWeights) {
    const std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> y{1, 4, 0, 5, 1, 6, 2, 3};
    // A null influence leaves the state key unset. The added rows repeat (0, 1), so they change
    // the weight of the first mean but not its value.
    const auto start = [&](const Json& influence, std::size_t first_rows) {
        // The first mean is backed by `first_rows` rows of the same value.
        std::vector<double> xs = x, ys = y;
        for (std::size_t i = 1; i < first_rows; ++i) {
            xs.push_back(0);
            ys.push_back(1);
        }
        State state;
        if (!influence.is_null()) state.set("surface.influence", influence);
        return chart(flat(xs, ys), state)["series"][0]["data"];
    };
    // No smoothing: the curve passes through the means (here the ends).
    for (const Json& influence : {Json(nullptr), Json(0), Json(-2)}) {
        const Json data = start(influence, 1);
        // Each x has one row here, so the end means are simply the first and last y, 1 and 3.
        EXPECT_NEAR(data.front()[1].get<double>(), 1.0, 1e-12);
        EXPECT_NEAR(data.back()[1].get<double>(), 3.0, 1e-12);
    }
    // Above 1 smooths as 1 does, with a journal warning.
    State loud;
    loud.set("surface.influence", 2.5);
    // Exact equality holds because 2.5 is brought down to 1 before the curve is computed.
    EXPECT_EQ(chart(flat(x, y), loud)["series"][0]["data"], start(1, 1));
    EXPECT_EQ(journal_list(loud, "warnings").size(), 1u);
    // A smoothed curve leaves the means; more rows pull it back.
    const double light = std::abs(start(1, 1).front()[1].get<double>() - 1.0);
    const double heavy = std::abs(start(1, 16).front()[1].get<double>() - 1.0);
    // The smoothing must move the end visibly, so that the comparison with the heavier weight
    // means something.
    EXPECT_GT(light, 0.05);
    EXPECT_LT(heavy, light);
    // Equal means stay flat whatever the smoothing.
    State smooth;
    smooth.set("surface.influence", 0.8);
    const Json level = chart(flat({0, 1, 2, 3, 4}, {2, 2, 2, 2, 2}), smooth);
    for (const Json& point : level["series"][0]["data"])
        EXPECT_NEAR(point[1].get<double>(), 2.0, 1e-9);
}

TEST(FilledArea, OptionCarriesTitlesColoursAndDateMilliseconds) {
    VizFrame frame = flat({0, 1, 2}, {1, 2, 3});
    // With no palette colours the series takes the default #5470c6, which the line and the fill
    // below both show.
    frame.cp = palette({});
    frame.yTitle = "";
    const Json option = chart(frame);
    std::vector<std::string> keys;
    for (const auto& [key, value] : option.items()) keys.push_back(key);
    // The comparison covers the order of the keys as well as their presence.
    EXPECT_EQ(keys, (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "xAxis", "yAxis",
                                              "tooltip", "legend", "series"}));
    EXPECT_EQ(option["renderer"], "svg");
    EXPECT_EQ(option["title"]["text"], "Filled area of averaged \"\" by \"X\"");
    const Json& series = option["series"][0];
    // An empty y title stays as empty quotes in the chart title, but the series name falls back to
    // "value".
    EXPECT_EQ(series["name"], "value");
    EXPECT_EQ(series["lineStyle"], (Json{{"color", "#5470c6"}, {"width", 2}}));
    EXPECT_EQ(series["areaStyle"]["color"], "rgba(84,112,198,0.25)");
    EXPECT_EQ(series["showSymbol"], false);

    // Date values are divided by 1,000,000 and the rest is dropped: 9'000'000'500 becomes 9000.
    // The smallest x is in the second row, so the rows need not arrive sorted.
    VizFrame dated = flat({1'500'000'999, 1'500'000'000, 9'000'000'500}, {1, 2, 3});
    dated.xDataType = "DATETIME";
    dated.cp = palette({"#AA0000"});
    const Json timed = chart(dated);
    EXPECT_EQ(timed["xAxis"]["type"], "time");
    const Json& data = timed["series"][0]["data"];
    EXPECT_EQ(data.front()[0], 1500);
    EXPECT_EQ(data.back()[0], 9000);
    // Points interpolated between the samples must be whole milliseconds too, stored as integers.
    for (const Json& point : data) EXPECT_TRUE(point[0].is_number_integer());
    EXPECT_EQ(timed["series"][0]["itemStyle"]["color"], "#AA0000");
}

}  // namespace
