// The flat scatter plot: axis choice, axis values, series, sizes, colour
// and the safety of texts in the option.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "point_frames.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace point_frames;

Json option_2d(VizFrame& frame, const State& state, const dg::Scatter2dOptions& options = {}) {
    const auto result = dg::process_2D_dotglyph_echarts(frame, state, options);
    EXPECT_EQ(result.kind, "echarts");
    return std::get<Json>(result.object);
}

TEST(PointAxes, PicksTheTwoPlottedAxes) {
    VizFrame frame = frame_of({1}, {2}, {3});
    frame.xDataType = "FLOAT";
    frame.yDataType = "DATETIME";
    frame.zDataType = "INTEGER";
    using A = dg::PointAxes;
    EXPECT_EQ(dg::_pick_2d_point_axes(frame), (A{"x", "y", "X", "Y", "FLOAT", "DATETIME"}));
    EXPECT_EQ(dg::_pick_2d_point_axes(frame, "x"), (A{"y", "z", "Y", "Z", "DATETIME", "INTEGER"}));
    EXPECT_EQ(dg::_pick_2d_point_axes(frame, "y"), (A{"x", "z", "X", "Z", "FLOAT", "INTEGER"}));
    EXPECT_EQ(dg::_pick_2d_point_axes(frame, "w"), (A{"x", "y", "X", "Y", "FLOAT", "DATETIME"}));
    EXPECT_EQ(dg::_pick_2d_point_axes(frame, "x", "y"),
              (A{"_index", "y", "Index", "Y", std::nullopt, "DATETIME"}));
    EXPECT_EQ(dg::_pick_2d_point_axes(frame, "z", ""),
              (A{"_index", "z", "Index", "Z", std::nullopt, "INTEGER"}));
}

TEST(PointAxes, ConvertsCellsToAxisValues) {
    VizFrame frame = frame_of({1}, {2});
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {"a", "b"};
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(dg::_as_axis_value(frame, nullptr, "x", true, true), Json(nullptr));
    EXPECT_EQ(dg::_as_axis_value(frame, 1, "x", true), "b");
    EXPECT_EQ(dg::_as_axis_value(frame, 1.9, "x", true), "b");
    EXPECT_EQ(dg::_as_axis_value(frame, 5, "x", true), "5");
    EXPECT_EQ(dg::_as_axis_value(frame, -1.0, "x", true), "-1.0");
    EXPECT_EQ(dg::_as_axis_value(frame, "2.5", "y", false), 2.5);
    EXPECT_EQ(dg::_as_axis_value(frame, "abc", "y", false), Json(nullptr));
    EXPECT_EQ(dg::_as_axis_value(frame, std::nan(""), "y", false), Json(nullptr));
    EXPECT_EQ(dg::_as_axis_value(frame, inf, "y", false).get<double>(), inf);
    // Nanoseconds to whole milliseconds, halves to even.
    EXPECT_EQ(dg::_as_axis_value(frame, 2.5e6, "y", false, true), 2);
    EXPECT_EQ(dg::_as_axis_value(frame, 3.5e6, "y", false, true), 4);
    EXPECT_EQ(dg::_as_axis_value(frame, -2.5e6, "y", false, true), -2);
    EXPECT_EQ(dg::_as_axis_value(frame, std::nan(""), "y", false, true), Json(nullptr));
    EXPECT_THROW((void)dg::_as_axis_value(frame, inf, "y", false, true), vexo::OverflowError);
}

TEST(Scatter2d, SymbolSizesFollowThePointSizeSetting) {
    // Without a size channel every point has the middle size 14 times the
    // factor; 0 and null count as 1.0.
    struct Case {
        Json setting;
        double size;
    };
    const Case cases[] = {{0.333, 14 * 0.333}, {0.5, 7.0}, {1.0, 14.0},
                          {2.0, 28.0},         {0, 14.0},  {nullptr, 14.0}};
    for (const Case& c : cases) {
        State state;
        state.set("point.pointSize", c.setting);
        VizFrame frame = frame_of({1, 2, 3}, {1, 2, 3});
        const Json option = option_2d(frame, state);
        EXPECT_DOUBLE_EQ(option["series"][0]["symbolSize"].get<double>(), c.size) << c.setting;
    }
    // With a size channel each item carries its own size, by area from
    // SIZED_DIAMETER_MIN_PIXELS to SIZED_DIAMETER_MAX_PIXELS times the
    // factor, and the series is drawn progressively.
    State state;
    state.set("point.pointSize", 0.5);
    VizFrame frame = frame_of({1, 2, 3}, {1, 2, 3});
    frame.size = Column::float64({10, 15, 20});
    frame.sizeExtent = 10;
    frame.sizeTitle = "Mass";
    const Json option = option_2d(frame, state);
    const Json& series = option["series"][0];
    constexpr double low = dg::SIZED_DIAMETER_MIN_PIXELS;
    constexpr double high = dg::SIZED_DIAMETER_MAX_PIXELS;
    EXPECT_EQ(series["data"][0], Json({{"value", {1.0, 1.0}}, {"symbolSize", 0.5 * low}}));
    EXPECT_DOUBLE_EQ(series["data"][1]["symbolSize"].get<double>(), 0.5 * std::sqrt((low * low + high * high) / 2));
    EXPECT_EQ(series["data"][2]["symbolSize"], 0.5 * high);
    EXPECT_EQ(series["progressive"], 400);
    EXPECT_FALSE(series.contains("symbolSize"));
    EXPECT_EQ(option["title"]["text"], "Point cloud : [Y] by [X]  and sized by [Mass]");
}

TEST(Scatter2d, LargeModeStartsAbove2000Points) {
    for (const std::size_t n : {2000u, 2001u}) {
        std::vector<double> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = double(i);
        State state;
        VizFrame frame = frame_of(values, values);
        EXPECT_EQ(option_2d(frame, state)["series"][0]["large"], n > 2000) << n;
        // Discrete colour with per-point sizes is never large.
        point_frames::discrete_colors(frame, std::vector<double>(n, 0.0), {"a"});
        frame.size = Column::float64(values);
        frame.sizeExtent = double(n);
        const Json discrete = option_2d(frame, state);
        EXPECT_EQ(discrete["series"][0]["large"], false);
        EXPECT_EQ(discrete["series"][0]["progressiveThreshold"], 3000);
    }
}

TEST(Scatter2d, PointsSizedOneByOneAreNeverInLargeMode) {
    // In large mode ECharts gives every point of a series one style and one
    // size: per-point sizes would not show. The colours of a continuous
    // scale are kept by one large series per colour (the next test).
    const std::size_t n = 2001;
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = double(i);
    const auto first_series = [&](bool continuous_colour, bool sized) {
        VizFrame frame = frame_of(values, values);
        if (continuous_colour) {
            frame.color = Column::float64(values);
            frame.colorTitle = "Heat";
            frame.colorBounds = {0.0, double(n - 1)};
        }
        if (sized) {
            frame.size = Column::float64(values);
            frame.sizeExtent = double(n);
            frame.sizeTitle = "Mass";
        }
        return option_2d(frame, State())["series"][0];
    };
    EXPECT_TRUE(first_series(false, false)["large"].get<bool>());
    EXPECT_TRUE(first_series(true, false)["large"].get<bool>());
    EXPECT_FALSE(first_series(false, true)["large"].get<bool>());
    const Json sized_colours = first_series(true, true);
    EXPECT_FALSE(sized_colours["large"].get<bool>());
    EXPECT_EQ(sized_colours["data"].size(), n);
}

TEST(Scatter2d, ManyPointsOfAContinuousScaleAreDrawnInTheLargeSeriesOfTheirStep) {
    // Values spread over the whole scale, on both ends, beyond them and
    // missing, on palettes of few and of many stops: the scale is cut into
    // 256 equal steps, every point lands in the large series of its step,
    // drawn in the colour the bar gives the step's middle (the two stops
    // about it mixed and rounded half up), never more than 256 series of
    // colour (and one of the missing), each colour once.
    const double nan = std::nan("");
    const auto rgb = [](std::string hex) {
        std::array<int, 3> out{};
        for (int c = 0; c < 3; ++c) out[c] = std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> palette;
    };
    for (const Case& c : {Case{"three stops", {"#000000", "#ff8000", "#00ffff"}},
                          Case{"a rainbow", {"#ff0000", "#ffff00", "#00ff00", "#00ffff", "#0000ff", "#ff00ff"}}}) {
        SCOPED_TRACE(c.name);
        std::vector<double> colour;
        for (int i = 0; i < 20000; ++i) {
            const int k = i % 1000;
            colour.push_back(k < 990 ? 31.0 * k / 989.0 : k < 994 ? -9.0 : k < 997 ? 40.0 : nan);
        }
        std::vector<double> x(colour.size());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(i);
        VizFrame frame = frame_of(x, x);
        frame.color = Column::float64(colour);
        frame.colorTitle = "Heat";
        frame.colorBounds = {0.0, 31.0};
        frame.cp = point_frames::palette(c.palette);
        const Json option = option_2d(frame, State());
        const Json& stops = option["visualMap"][0]["inRange"]["color"];
        ASSERT_EQ(stops.size(), 32u);
        const auto expected = [&](double v) -> std::array<int, 3> {
            if (std::isnan(v)) return {0xa0, 0xa0, 0xa0};
            const double t = std::clamp(v / 31.0, 0.0, 1.0);
            const double step = std::min(255.0, std::floor(t * 256));
            const double at = (step + 0.5) / 256 * 31.0;
            const auto left = static_cast<std::size_t>(std::floor(at));
            const auto a = rgb(stops[left]), b = rgb(stops[left + 1]);
            std::array<int, 3> mixed{};
            for (int k = 0; k < 3; ++k) mixed[k] = static_cast<int>(std::floor(a[k] + (b[k] - a[k]) * (at - left) + 0.5));
            return mixed;
        };
        std::vector<int> seen(colour.size(), 0);
        std::set<std::string> colours;
        for (const Json& series : option["series"]) {
            EXPECT_EQ(series["large"], true);
            EXPECT_EQ(series["name"], "Heat");
            const std::string hex = series["itemStyle"]["color"];
            EXPECT_TRUE(colours.insert(hex).second) << hex << " given to two series";
            for (const Json& point : series["data"]) {
                const auto row = point[0].get<std::size_t>();
                ++seen[row];
                EXPECT_EQ(rgb(hex), expected(colour[row])) << "row " << row;
                EXPECT_EQ(point[2], std::isnan(colour[row]) ? Json(nullptr) : Json(colour[row]));
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(colour.size()));
        EXPECT_LE(option["series"].size(), 257u);
        EXPECT_GT(option["series"].size(), 100u);
        // The bar is the key to the series' colours and filters none of them,
        // and without handles it says its ends in the data's values.
        EXPECT_EQ(option["visualMap"][0]["seriesIndex"], Json::array());
        EXPECT_EQ(option["visualMap"][0]["text"], Json::array({"31", "0"}));
        EXPECT_EQ(option["visualMap"][0]["calculable"], false);
    }
}

// A point at the data's extreme sits inside the plot, not on its axis
// line: value and time axes end 5 % of the data's span past it (fixed, so
// that ECharts does not round them out to its next tick: 0…100 drew
// −20…120), their end labels left out, and stay at the plot's edges; a
// category axis keeps its own slots. The margin stays stated past the fixed
// ends (which ECharts does not widen), for a range shared over timesteps.
// Where no span is known (one value) the margin is left to ECharts.
TEST(Scatter2d, PointsAtTheExtremesSitInsideThePlot) {
    State state;
    VizFrame numbers = frame_of({0, 25, 50, 75, 100}, {5, 4, 3, 2, 1});
    const Json option = option_2d(numbers, state);
    const std::pair<const char*, std::pair<double, double>> ends[] = {{"xAxis", {-5.0, 105.0}},
                                                                      {"yAxis", {0.8, 5.2}}};
    for (const auto& [key, range] : ends) {
        SCOPED_TRACE(key);
        EXPECT_EQ(option[key]["type"], "value");
        EXPECT_NEAR(option[key]["min"].get<double>(), range.first, 1e-12);
        EXPECT_NEAR(option[key]["max"].get<double>(), range.second, 1e-12);
        EXPECT_EQ(option[key]["boundaryGap"], Json::array({"5%", "5%"}));
        EXPECT_EQ(option[key]["axisLabel"]["showMinLabel"], false);
        EXPECT_EQ(option[key]["axisLabel"]["showMaxLabel"], false);
        EXPECT_EQ(option[key]["axisLine"]["onZero"], false) << "an axis line across the plot covers points at 0";
    }
    VizFrame one = frame_of({3}, {3});
    const Json single = option_2d(one, state);
    EXPECT_FALSE(single["xAxis"].contains("min"));
    EXPECT_EQ(single["xAxis"]["boundaryGap"], Json::array({"5%", "5%"}));
    VizFrame categories = frame_of({0, 1, 2}, {5, 4, 3});
    categories.isXDiscrete = true;
    categories.xDiscreteLabels = {"a", "b", "c"};
    const Json by_category = option_2d(categories, state);
    EXPECT_EQ(by_category["xAxis"]["type"], "category");
    EXPECT_FALSE(by_category["xAxis"].contains("boundaryGap"));
    EXPECT_FALSE(by_category["xAxis"].contains("min"));
    EXPECT_NEAR(by_category["yAxis"]["min"].get<double>(), 2.9, 1e-12);
}

TEST(Scatter2d, DiscreteColoursMakeOneSeriesPerCategory) {
    State state;
    VizFrame frame = frame_of({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1});
    point_frames::discrete_colors(frame, {2, 0, std::nan(""), 2, 7}, {"a", "b", "c"});
    const Json option = option_2d(frame, state, {.non_flat_axis = "y"});
    const Json& series = option["series"];
    // Categories "a" and "c" have rows ("b" none: skipped, its colour kept
    // for it); code 7 has no label and shows under "7"... only when the
    // frame names no categories, which it does here, so it is not drawn.
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0]["name"], "a");
    EXPECT_EQ(series[0]["itemStyle"]["color"], "#FF0000");
    EXPECT_EQ(series[1]["name"], "c");
    EXPECT_EQ(series[1]["itemStyle"]["color"], "#0000FF");
    // Row positions number the rows after their ordering by colour.
    EXPECT_EQ(series[0]["data"], Json::array({Json::array({0.0, 4.0})}));
    EXPECT_EQ(series[1]["data"], Json::array({Json::array({1.0, 5.0}), Json::array({2.0, 2.0})}));
    EXPECT_EQ(option["legend"]["show"], true);
}

TEST(Scatter2d, MoreCategoriesThanColoursAreDrawnOneSeriesPerColour) {
    // Thousands of categories, on a scale (colours spread over the
    // categories) and on a qualitative palette (its own colours, then made
    // ones, repeating only past 256): one
    // series per colour, never one per category, each category's rows all
    // in one series in the colour it gets, every row drawn once, and a
    // warning that says so. A few categories keep a series each.
    struct Case {
        const char* name;
        std::size_t categories;
        bool qualitative;
        std::size_t most_series;
    };
    for (const Case& c : {Case{"scale", 3000, false, 256}, Case{"qualitative", 3000, true, 256},
                          Case{"few categories", 200, false, 200}}) {
        SCOPED_TRACE(c.name);
        const std::size_t n = 2 * c.categories;
        std::vector<double> x(n), codes(n);
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = double(i);
            codes[i] = double(i % c.categories);
        }
        for (std::size_t k = 0; k < c.categories; ++k) labels.push_back("k" + std::to_string(k));
        VizFrame frame = frame_of(x, x);
        point_frames::discrete_colors(frame, codes, labels);
        if (c.qualitative) frame.cp->type = vexo::models::ColorPaletteCategory::QUALITATIVE;
        State state;
        const Json option =
            option_2d(frame, state, {.non_flat_axis = std::nullopt, .warnings = &state});
        const Json& series = option["series"];
        EXPECT_LE(series.size(), c.most_series);
        EXPECT_GE(series.size(), std::min<std::size_t>(c.most_series, 3));
        // Row positions number the rows in colour order; the category of a
        // point is read back from its y (the row's own index).
        std::vector<int> seen(n, 0);
        std::vector<std::string> colour_of_category(c.categories);
        std::set<std::string> colours;
        for (const Json& one : series) {
            const std::string hex = one["itemStyle"]["color"];
            if (c.categories > 256) {
                EXPECT_TRUE(colours.insert(hex).second) << hex << " given to two series";
            }
            for (const Json& point : one["data"]) {
                const auto row = point[1].get<std::size_t>();
                ++seen[row];
                std::string& known = colour_of_category[row % c.categories];
                if (known.empty()) known = hex;
                EXPECT_EQ(known, hex) << "category " << row % c.categories << " is in two series";
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(n));
        if (c.qualitative) {
            const std::vector<std::string> own = {"#FF0000", "#00FF00", "#0000FF"};
            for (std::size_t k = 0; k < own.size(); ++k) EXPECT_EQ(colour_of_category[k], own[k]) << k;
            for (std::size_t k = 0; k < c.categories; ++k)
                EXPECT_EQ(colour_of_category[k], colour_of_category[k % 256]) << k;
            EXPECT_EQ(std::set<std::string>(colour_of_category.begin(), colour_of_category.end()).size(), 256u);
        }
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        if (c.categories > 256) {
            ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
            EXPECT_NE(warnings[0].get<std::string>().find(std::to_string(c.categories)), std::string::npos);
            EXPECT_NE(series[0]["name"].get<std::string>().find("categories)"), std::string::npos);
        } else {
            EXPECT_EQ(warnings, Json::array());
            EXPECT_EQ(series[0]["name"], "k0");
        }
    }
}

// The rows of a category are the same series, in the same order, whether
// its codes are the whole positions the loader gives (grouped by counting)
// or values that name a position without being one (sorted); rows without
// a code are in none.
TEST(Scatter2d, CategoryRowsAreTheSameWhicheverWayTheCodesAreGrouped) {
    const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<double> whole = {2, 0, std::nan(""), 2, 1, 0, 3, 1};
    const auto series_of = [&](const std::vector<double>& codes) {
        State state;
        VizFrame frame = frame_of(x, x);
        point_frames::discrete_colors(frame, codes, {"a", "b", "c", "d"}, {"#FF0000", "#00FF00", "#0000FF", "#000000"});
        const Json option = option_2d(frame, state);
        Json out = Json::array();
        for (const Json& one : option["series"]) out.push_back({one["name"], one["data"]});
        return out;
    };
    const Json counted = series_of(whole);
    EXPECT_EQ(counted, Json::parse(R"([["a", [[2, 2], [6, 6]]], ["b", [[5, 5], [8, 8]]], ["c", [[1, 1], [4, 4]]],
                                       ["d", [[7, 7]]]])"));
    std::vector<double> shifted = whole;
    for (double& v : shifted) v += 0.25;  // 2.25 names position 2
    EXPECT_EQ(series_of(shifted), counted);
}

TEST(Scatter2d, CodesWithoutLabelsAreOrderedByNumber) {
    State state;
    VizFrame frame = frame_of({1, 2, 3, 4}, {1, 2, 3, 4});
    frame.useDiscreteColor = true;
    frame.color = Column::float64({10, 2, 1, 10});
    frame.colorTitle = "Code";
    const Json option = option_2d(frame, state);
    std::vector<std::string> names;
    for (const Json& series : option["series"]) names.push_back(series["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_EQ(option["series"][2]["data"].size(), 2u);
}

TEST(Scatter2d, APaletteWithoutColoursFallsBackToTheSingleColour) {
    State state;
    VizFrame frame = frame_of({1, 2, 3}, {1, 2, 3});
    point_frames::discrete_colors(frame, {0, 1, 2}, {"a", "b", "c"}, {});
    frame.cp.reset();  // no palette at all
    Json option = option_2d(frame, state);
    ASSERT_EQ(option["series"].size(), 3u);
    for (const Json& series : option["series"]) EXPECT_EQ(series["itemStyle"]["color"], "#5470c6");
    frame.cp = point_frames::palette({});  // a palette that samples nothing
    option = option_2d(frame, state);
    EXPECT_EQ(option["series"][2]["itemStyle"]["color"], "#5470c6");
}

TEST(Scatter2d, ContinuousColourAddsAVisualMap) {
    State state;
    VizFrame frame = frame_of({1, 2, 3}, {1, 2, 3});
    frame.color = Column::float64({0.5, std::nan(""), 2.0});
    frame.colorTitle = "Heat";
    frame.colorBounds = {0.0, 2.0};
    Json option = option_2d(frame, state);
    EXPECT_EQ(option["series"][0]["data"][0], Json::array({1.0, 1.0, 0.5}));
    EXPECT_EQ(option["series"][0]["data"][1][2], Json(nullptr));
    EXPECT_EQ(option["visualMap"][0]["dimension"], 2);
    EXPECT_EQ(option["visualMap"][0]["max"], 2.0);
    EXPECT_EQ(option["series"][0]["name"], "Heat");
    EXPECT_FALSE(option["series"][0]["itemStyle"].contains("color"));
    frame.colorBounds = {2.0, 2.0};  // no range: single colour, no scale
    option = option_2d(frame, state);
    EXPECT_FALSE(option.contains("visualMap"));
    EXPECT_EQ(option["series"][0]["itemStyle"]["color"], "#112233");
    EXPECT_EQ(option["series"][0]["data"][0].size(), 2u);
}

TEST(Scatter2d, TextsFromTheDataStaySafe) {
    State state;
    VizFrame frame = frame_of({1, 2}, {1, 2});
    frame.xTitle = "a'<b>";
    frame.yTitle = "__JSFN__alert(1)";
    // The loader hands over labels already neutralised; they keep one guard.
    point_frames::discrete_colors(frame, {0, 1}, {vexo::builder::neutralize_text("__JSFN__x"), "ok"});
    frame.colorTitle = "Kind";
    const Json option = option_2d(frame, state);
    const std::string formatter = option["tooltip"]["formatter"];
    // HTML-escaped, then written as a JavaScript literal.
    EXPECT_NE(formatter.find(vexo::js_string("a&#x27;&lt;b&gt;")), std::string::npos);
    EXPECT_EQ(formatter.find("a'<b>"), std::string::npos);
    EXPECT_NE(option["series"][0]["name"].get<std::string>().rfind("__JSFN__", 0), 0u);
    EXPECT_NE(option["yAxis"]["name"].get<std::string>().rfind("__JSFN__", 0), 0u);
    EXPECT_EQ(option["series"][0]["name"], "\u200B__JSFN__x");
}

TEST(Scatter2d, NeutralisedCategoryNamesKeepOneGuard) {
    for (const std::string raw : {"__JSFN__x", "__proto__"}) {
        SCOPED_TRACE(raw);
        State state;
        VizFrame frame = frame_of({1, 2}, {1, 2});
        point_frames::discrete_colors(frame, {0, 1}, {vexo::builder::neutralize_text(raw), "ok"});
        const Json option = option_2d(frame, state);
        EXPECT_EQ(option["series"][0]["name"], "\u200B" + raw);
        EXPECT_EQ(option["series"][1]["name"], "ok");
    }
}

TEST(Scatter2d, AFrameWithoutRowsGivesOneEmptySeries) {
    State state;
    VizFrame frame = frame_of({}, {});
    const Json option = option_2d(frame, state);
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_TRUE(option["series"][0]["data"].empty());
    EXPECT_EQ(option["series"][0]["symbolSize"], Json(nullptr));
    EXPECT_EQ(option["series"][0]["large"], false);
}

TEST(Scatter2d, APageWritesTheSameTextFromTheColumns) {
    // With a DeferredArrays store in the state (a page being written) the
    // series data are placeholders that the page writer fills from the
    // columns; the text must be the text of the Json a host gets.
    const double nan = std::nan("");
    struct Case {
        std::string name;
        std::function<VizFrame()> frame;
        dg::Scatter2dOptions options = {};
        bool deferred = true;
    };
    const auto continuous = [=] {
        VizFrame frame = frame_of({1, -2.5, nan, 1e300, 5e-324, 0.1 + 0.2}, {3, 2, 1, 0, -0.0, 1e-7});
        frame.color = Column::float64({0.5, nan, 2.0, 7, 1e21, -3});
        frame.colorTitle = "Heat";
        frame.colorBounds = {-3.0, 1e21};
        return frame;
    };
    const auto sized = [=] {
        VizFrame frame = continuous();
        frame.size = Column::float64({10, 15, nan, 20, 11, 12});
        frame.sizeExtent = 10;
        frame.sizeTitle = "Mass";
        return frame;
    };
    const auto many = [=] {
        // Enough points for the writer to split them over the pool.
        std::vector<double> x(40000), y(40000), c(40000);
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] = static_cast<double>(i) / 3;
            y[i] = i % 97 == 0 ? nan : std::sqrt(static_cast<double>(i));
            c[i] = static_cast<double>(i % 1000);
        }
        VizFrame frame = frame_of(x, y);
        frame.color = Column::float64(c);
        frame.colorTitle = "Heat";
        frame.colorBounds = {0.0, 999.0};
        return frame;
    };
    const Case cases[] = {
        {"no colour", [=] { return frame_of({1, 2, nan}, {4, nan, 6}); }},
        {"continuous colour", continuous},
        {"sizes", sized},
        {"date-times", [=] {
             VizFrame frame = frame_of({1, 2, 3}, {2.5e6, nan, 1.7e18});
             frame.yDataType = "DATETIME";
             return frame;
         }},
        {"row positions", continuous, {.non_flat_axis = "y"}},
        {"discrete colour", [=] {
             VizFrame frame = sized();
             point_frames::discrete_colors(frame, {2, 0, nan, 2, 7, 0}, {"a</script>", "b", "c"});
             return frame;
         }},
        {"discrete axis", [=] {
             VizFrame frame = frame_of({1, 0, 1}, {1, 2, 3});
             frame.isXDiscrete = true;
             frame.xDiscreteLabels = {"<a>", "__JSFN__b"};
             return frame;
         }, {}, false},
        {"no rows", [] { return frame_of({}, {}); }},
        {"many points", many},
    };
    for (const Case& c : cases) {
        VizFrame host_frame = c.frame();
        const Json host_option = option_2d(host_frame, State(), c.options);
        State page_state;
        const auto store = std::make_shared<vexo::DeferredArrays>();
        page_state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        VizFrame page_frame = c.frame();
        const Json page_option = option_2d(page_frame, page_state, c.options);
        EXPECT_EQ(vexo::json_text(page_option, {.script_safe = true, .deferred = store.get()}),
                  vexo::json_text(host_option, {.script_safe = true}))
            << c.name;
        // The page's option holds no Json per point (a discrete axis, whose
        // labels come from the frame, is built as Json still).
        for (const Json& series : page_option["series"]) {
            EXPECT_EQ(series["data"].is_binary(), c.deferred) << c.name;
        }
        // Written flat (as a page writes a large series), the numbers of
        // the host's items in turn; points with sizes are not written so.
        for (std::size_t s = 0; c.deferred && s < page_option["series"].size(); ++s) {
            Json numbers = Json::array();
            bool lists = true;
            for (const Json& item : host_option["series"][s]["data"]) {
                lists = lists && item.is_array();
                if (lists) numbers.insert(numbers.end(), item.begin(), item.end());
            }
            const Json flat = store->flat(page_option["series"][s]["data"]);
            EXPECT_EQ(vexo::DeferredArrays::is_flat(flat), lists) << c.name;
            if (lists) {
                EXPECT_EQ(Json::parse(vexo::json_text(flat, {.deferred = store.get()})), numbers) << c.name;
            }
        }
    }
    // A date-time that is no whole number of milliseconds fails the build
    // for a page as for a host, not the writing of the page.
    for (const bool for_page : {false, true}) {
        VizFrame frame = frame_of({1, 2}, {1e6, std::numeric_limits<double>::infinity()});
        frame.yDataType = "DATETIME";
        State state;
        const auto store = std::make_shared<vexo::DeferredArrays>();
        if (for_page) state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        EXPECT_THROW((void)dg::process_2D_dotglyph_echarts(frame, state), vexo::OverflowError) << for_page;
    }
}

}  // namespace
