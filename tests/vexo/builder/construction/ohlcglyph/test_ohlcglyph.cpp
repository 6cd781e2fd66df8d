// Candlestick marks: rows, axes, tooltip, zoom, entry, description and
// the insights on hand-checked series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vexo/builder/construction/ohlcglyph/ohlcglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace oc = vexo::builder::construction::ohlcglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

VizFrame candle_frame(const std::vector<double>& opens, const std::vector<double>& closes,
                      const std::vector<double>& highs, const std::vector<double>& lows) {
    VizFrame frame;
    frame.markType = "Candle";
    std::vector<double> x(opens.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) + 0.5;
    frame.x = Column::float64(x);
    frame.y = Column::float64(opens);
    frame.z = Column::float64(closes);
    frame.extraData["high"] = Column::float64(highs);
    frame.extraData["low"] = Column::float64(lows);
    frame.xTitle = "Day";
    frame.yTitle = "Open price";
    frame.zTitle = "Close price";
    frame.vizName = "prices_0";
    frame.colorTitle = "EMPTY";
    return frame;
}

// The option of like candles (open 100, close 104, high 108, low 96) on a
// date axis, one at each of the given times in days.
Json dated_candles_option(const std::vector<double>& days) {
    constexpr double kNsPerDay = 86400000.0 * 1e6;
    const std::size_t n = days.size();
    VizFrame frame = candle_frame(std::vector<double>(n, 100), std::vector<double>(n, 104),
                                  std::vector<double>(n, 108), std::vector<double>(n, 96));
    frame.xDataType = "DATETIME";
    std::vector<double> ns;
    for (const double day : days) ns.push_back(day * kNsPerDay);
    frame.x = Column::float64(ns);
    return std::get<Json>(oc::process_ohlcglyph_echarts(frame, State()).object);
}

TEST(CandleChart, RowsAxesTooltipAndZoom) {
    // Columns of 4, 4, 2 and 3 values give 2 candles.
    VizFrame frame = candle_frame({10, 11, 12, 13}, {11, 10, 12, 14}, {12, 13}, {9, 8, 7});
    frame.extraData["high_title"] = std::string("Peak <'\">");
    State state;
    const Json option = std::get<Json>(oc::process_ohlcglyph(frame, state, nullptr, "echarts").object);
    const Json& series = option["series"][0];
    EXPECT_EQ(series["type"], "candlestick");
    EXPECT_EQ(series["name"], "prices_0");
    EXPECT_EQ(series["data"], Json::parse("[[10.0,11.0,9.0,12.0],[11.0,10.0,8.0,13.0]]"));
    EXPECT_EQ(option["xAxis"]["type"], "category");
    EXPECT_EQ(option["xAxis"]["data"], Json::array({"0.5", "1.5"}));
    EXPECT_EQ(option["xAxis"]["splitLine"], (Json{{"show", false}}));
    EXPECT_EQ(option["yAxis"]["name"], "Open: Open price / Close: Close price");
    EXPECT_EQ(option["title"]["text"], "Candlestick : Day");
    EXPECT_EQ(option["legend"], (Json{{"show", false}}));
    EXPECT_EQ(option["tooltip"]["trigger"], "axis");
    const std::string formatter = option["tooltip"]["formatter"];
    // The title is HTML-escaped, then a safe JavaScript literal.
    EXPECT_NE(formatter.find(R"("Peak \u0026lt;\u0026#x27;\u0026quot;\u0026gt;")"), std::string::npos) << formatter;
    EXPECT_NE(formatter.find("\"Low\""), std::string::npos);
    for (const Json& zoom : option["dataZoom"]) {
        EXPECT_EQ(zoom["filterMode"], zoom.contains("xAxisIndex") ? "filter" : "none");
    }

    // A time axis: milliseconds first.
    frame.xDataType = "DATETIME";
    frame.x = Column::float64({2.0e12, 3.0e12});
    const Json timed = std::get<Json>(oc::process_ohlcglyph_echarts(frame, State()).object);
    EXPECT_EQ(timed["xAxis"]["type"], "time");
    EXPECT_EQ(timed["series"][0]["data"][1], Json::parse("[3000000,11.0,10.0,8.0,13.0]"));
    // Without highs: no candles, the rest of the option stands.
    frame.extraData.erase("high");
    const Json empty = std::get<Json>(oc::process_ohlcglyph_echarts(frame, State()).object);
    EXPECT_TRUE(empty["series"][0]["data"].empty());
}

// Daily candles on a time axis: the axis reaches half a day beyond the
// first and the last candle (half the closest spacing), so that neither is
// cut in half and the ends fall between the day ticks (a label at an end
// would name a day without a candle), also when the rows come in no order
// and with a gap; a lone candle gets half a day each side. The price axis's
// name lies past its widest tick label.
TEST(CandleChart, EndCandlesInsideThePlotAndTheNameClearsThePrices) {
    constexpr double kDay = 86400000.0;  // in milliseconds
    struct Case {
        std::vector<double> days;  // candle times in days
        double min_day, max_day;   // the axis ends wanted, in days
    };
    const Case cases[] = {
        {{10, 11, 12, 13}, 9.5, 13.5},
        {{13, 10, 11, 20}, 9.5, 20.5},
        {{5}, 4.5, 5.5},
    };
    for (const Case& c : cases) {
        const Json option = dated_candles_option(c.days);
        EXPECT_DOUBLE_EQ(option["xAxis"]["min"].get<double>(), c.min_day * kDay);
        EXPECT_DOUBLE_EQ(option["xAxis"]["max"].get<double>(), c.max_day * kDay);
    }

    // Prices of four digits: the labels run to "1,060" (five characters of
    // 12 px), so the name lies more than 8 + 28 pixels off the axis.
    VizFrame frame = candle_frame({1000, 1010}, {1010, 1050}, {1020, 1060}, {990, 1000});
    const Json option = std::get<Json>(oc::process_ohlcglyph_echarts(frame, State()).object);
    EXPECT_GT(option["yAxis"]["nameGap"].get<int>(), 8 + vexo::builder::label_text_width("1,060"));
    EXPECT_FALSE(option["xAxis"].contains("min"));  // categories keep their half-step margins
}

// ECharts draws a candle on a time axis min(band / 2, barMaxWidth) wide, the
// band being the axis shared out among the candles. With gaps between the
// days the band is wider than the closest candles are apart: the candles
// must still stay apart and clear of the plot's edge (half a spacing past
// the end candles), so a candle is at most 60 % of the closest spacing.
// Candles a day or more apart are labelled by their dates, ticked in whole
// days; intraday candles keep ECharts' hours.
TEST(CandleChart, CandlesStayApartAndInsideAndDaysAreLabelledAsDates) {
    constexpr double kDay = 86400000.0;  // in milliseconds
    struct Case {
        const char* what;
        std::vector<double> days;  // candle times in days
        bool dated;                // ticks on whole days, labels as dates
    };
    const Case cases[] = {
        {"every day", {10, 11, 12, 13}, true},
        {"two days and one two months on", {1, 2, 60}, true},
        {"weekdays", {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 15}, true},
        {"one day", {5}, true},
        {"hours", {5, 5.25, 5.5, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.days.size();
        const Json option = dated_candles_option(c.days);
        const Json& axis = option["xAxis"];
        const Json& series = option["series"][0];
        double spacing = 0;  // the closest spacing, in days
        for (std::size_t i = 1; i < n; ++i) {
            const double step = c.days[i] - c.days[i - 1];
            if (spacing == 0 || step < spacing) spacing = step;
        }
        if (spacing == 0) spacing = 1;
        const double extent = (axis["max"].get<double>() - axis["min"].get<double>()) / kDay;
        const double band = extent / static_cast<double>(n);  // in days
        double cap = 1e300;
        if (series.contains("barMaxWidth")) cap = std::stod(series["barMaxWidth"].get<std::string>()) / 100 * band;
        const double width = std::min(band / 2, cap);
        EXPECT_LE(width, 0.6 * spacing + 1e-9);
        EXPECT_GT(width, 0.2 * spacing);  // still a body, not a hairline
        // The end candles lie inside the axis.
        EXPECT_LE(axis["min"].get<double>() / kDay, c.days.front() - width / 2);
        EXPECT_GE(axis["max"].get<double>() / kDay, c.days.back() + width / 2);
        if (c.dated) {
            EXPECT_EQ(axis["axisLabel"]["formatter"], "{yyyy}-{MM}-{dd}");
            EXPECT_EQ(axis["minInterval"], kDay);
            EXPECT_EQ(axis["axisLabel"]["hideOverlap"], true);
        } else {
            EXPECT_FALSE(axis["axisLabel"].contains("formatter"));
            EXPECT_FALSE(axis.contains("minInterval"));
        }
    }
}

// A candle whose low is above its body or whose high is below it (high and
// low swapped) is drawn as the data hold it, and the journal names it; a
// consistent candle, a body touching its wick's ends included, is not.
TEST(CandleEntry, CandlesWhoseLowOrHighContradictTheirBodyAreNamed) {
    //                           ok    swapped  low above  high below  touching
    VizFrame frame = candle_frame({10, 10, 10, 10, 10}, {12, 12, 12, 12, 12}, {13, 9, 13, 11, 12},
                                  {9, 13, 11, 9, 10});
    vexo::State state;
    (void)oc::process_ohlcglyph(frame, state, nullptr, "echarts");
    EXPECT_EQ(state.get("scenejournal")["warnings"],
              vexo::Json::array({"Candle mark: 3 of 5 candles have a low above their open or close, or a high below "
                                 "them (are the columns swapped?); they are drawn as the data hold them: 1.5, 2.5, "
                                 "3.5"}));
}

TEST(CandleEntry, BackEndDescriptionAndWidget) {
    VizFrame frame = candle_frame({1}, {1}, {1}, {1});
    State state;
    try {
        (void)oc::process_ohlcglyph(frame, state, nullptr, "vtk");
        ADD_FAILURE();
    } catch (const vexo::ValueError& error) {
        EXPECT_STREQ(error.what(), "Candle mark does not support backend 'vtk' \u2014 use 'echarts'");
    }
    frame.extraData["high_title"] = std::string("Peak");
    const auto description = oc::describe_mark(frame, "echarts");
    EXPECT_EQ(description.display_name, "Candlestick chart");
    EXPECT_EQ(description.extras, (std::vector<std::string>{"high: \"Peak\"", "low: \"low\""}));
    EXPECT_EQ(oc::candle_widget_descriptors(state, frame),
              Json::parse(R"([{"type":"info","title":"CandleNoteTitle","text":"CandleNote"}])"));
}

TEST(CandleInsights, TrendRatioVolatilityAndStreak) {
    const double nan = std::nan("");
    struct Case {
        std::vector<double> opens, closes, highs, lows;
        Json expected;
    };
    const Case cases[] = {
        // Equal first and last closes: 0.0 and bearish; 2 of 3 bullish;
        // mean range 3 over mean open 11; runs up, up, down.
        {{10, 11, 12}, {11, 12, 11}, {12, 13, 13}, {9, 10, 10}, Json::parse(R"([
            {"type":"overall_trend","pct_change":0.0,"direction":"bearish"},
            {"type":"bullish_ratio","pct":66.7},
            {"type":"avg_volatility","pct":27.27},
            {"type":"longest_streak","length":2}])")},
        // A NaN open drops its candle everywhere; a NaN high drops only a
        // range (mean range 46 / 3 over mean open 15); alternating candles
        // give runs of 1.
        {{nan, 10, 20, 10, 20}, {5, 20, 10, 20, 10}, {0, 22, nan, 21, 25}, {0, 8, 9, 9, 5}, Json::parse(R"([
            {"type":"overall_trend","pct_change":-50.0,"direction":"bearish"},
            {"type":"bullish_ratio","pct":50.0},
            {"type":"avg_volatility","pct":102.22},
            {"type":"longest_streak","length":1}])")},
        // A first close of 0: the integer 0; two candles: no streak;
        // highs missing one value: no volatility.
        {{1, 2}, {0, 5}, {3}, {0, 1}, Json::parse(R"([
            {"type":"overall_trend","pct_change":0,"direction":"bearish"},
            {"type":"bullish_ratio","pct":50.0}])")},
        {{1, nan}, {2, 3}, {}, {}, Json::array()},
    };
    for (const Case& c : cases) {
        const VizFrame frame = candle_frame(c.opens, c.closes, c.highs, c.lows);
        const Json insights = oc::compute_insights(frame, nullptr, nullptr);
        EXPECT_EQ(insights, c.expected) << insights;
        if (!c.expected.empty() && c.expected[0]["pct_change"].is_number_integer()) {
            EXPECT_TRUE(insights[0]["pct_change"].is_number_integer());
        }
    }
    VizFrame ragged = candle_frame({1, 2}, {1, 2}, {}, {});
    ragged.z = Column::float64({1});
    EXPECT_THROW((void)oc::compute_insights(ragged, nullptr, nullptr), vexo::ValueError);
}

}  // namespace
