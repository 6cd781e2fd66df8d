#include "vexo/builder/styling/plotfuse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

using vexo::Json;
using vexo::builder::merge_figures;
using vexo::builder::mergeEcharts;

Json J(const char* text) {
    return Json::parse(text);
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// ---- No option, one option, empty options

TEST(MergeEcharts, NothingOrAnEmptyListGivesAnEmptyObject) {
    EXPECT_EQ(mergeEcharts(Json(nullptr)), Json::object());
    EXPECT_EQ(mergeEcharts(Json::array()), Json::object());
    EXPECT_EQ(mergeEcharts(std::vector<Json>{}), Json::object());
    EXPECT_THROW(mergeEcharts(J(R"({"series": []})")), vexo::TypeError);
}

TEST(MergeEcharts, OneOptionComesBackUnchangedButTheSameFollowedByAnEmptyOneIsMerged) {
    const Json option = J(R"({"title": {"text": "t"}, "series": {"type": "pie"}, "visualMap": {"min": 0}})");
    EXPECT_EQ(mergeEcharts(Json::array({option})), option);
    EXPECT_EQ(mergeEcharts(Json::array({nullptr})), Json(nullptr));

    EXPECT_EQ(mergeEcharts(Json::array({option, Json::object()})),
              J(R"({"series": [{"type": "pie"}], "visualMap": [{"min": 0, "seriesIndex": [0]}],
                    "title": {"text": "t"}})"));
    EXPECT_EQ(mergeEcharts(Json::array({Json::object(), Json::object()})), J(R"({"series": []})"));
}

// ---- Visual maps follow their series

TEST(MergeEcharts, VisualMapsAreRenumberedToTheSeriesOfTheirOwnFigure) {
    const Json first = J(R"({"series": [{"name": "a"}, {"name": "b"}],
                             "visualMap": [{"seriesIndex": 1}, {"min": 0}]})");
    const Json second = J(R"({"series": [{"name": "c"}, {"name": "d"}, {"name": "e"}],
                              "visualMap": [{"seriesIndex": 1}, {"seriesIndex": [0, 2]}, {"max": 9}]})");
    // Empty options in between (and a falsy number) move nothing.
    const Json merged = mergeEcharts(Json::array({first, Json::object(), 0, second}));
    EXPECT_EQ(merged["visualMap"], J(R"([{"seriesIndex": 1}, {"min": 0, "seriesIndex": [0, 1]},
                                         {"seriesIndex": 3}, {"seriesIndex": [2, 4]},
                                         {"max": 9, "seriesIndex": [2, 3, 4]}])"));
    EXPECT_EQ(merged["series"].size(), 5U);
    EXPECT_EQ(merged["series"][4]["name"], "e");

    // A figure without series gives its visual maps none; a float index stays a float.
    const Json no_series = mergeEcharts(Json::array(
        {first, J(R"({"visualMap": {}})"), J(R"({"series": [{}], "visualMap": {"seriesIndex": 0.0}})")}));
    EXPECT_EQ(no_series["visualMap"][2], J(R"({"seriesIndex": []})"));
    EXPECT_TRUE(no_series["visualMap"][3]["seriesIndex"].is_number_float());
    EXPECT_EQ(no_series["visualMap"][3]["seriesIndex"], 2.0);
}

TEST(MergeEcharts, WhatCannotBeMergedThrowsAndLeavesTheOptionsAlone) {
    const Json good = J(R"({"series": [{}], "visualMap": {}})");
    const Json cases[] = {
        Json::array({good, Json::array({1})}),            // an option that is no object
        Json::array({good, J(R"({"visualMap": [3]})")}),  // a visual map that is no object
        Json::array({good, J(R"({"visualMap": {"seriesIndex": "1"}})")}),
        Json::array({good, J(R"({"visualMap": {"seriesIndex": [0, null]}})")}),
        Json::array({good, J(R"({"visualMap": {"seriesIndex": true}})")}),
    };
    for (const Json& options : cases) {
        const Json before = options;
        EXPECT_THROW(mergeEcharts(options), vexo::TypeError) << options.dump();
        EXPECT_EQ(options, before);
    }
}

// ---- Axes

TEST(MergeEcharts, AxesCollapseWhenEqualByValueElseAllAreKept) {
    const Json a = J(R"({"type": "value", "min": 0, "axisLabel": {"show": true}})");
    const Json a_reordered = J(R"({"axisLabel": {"show": true}, "min": 0.0, "type": "value"})");
    const Json b = J(R"({"type": "category"})");
    struct Case {
        Json first;
        Json second;
        Json expected;
    };
    const Case cases[] = {
        {a, a_reordered, a},                      // one axis, the first one's form
        {a, b, Json::array({a, b})},              // option order
        {a, Json(nullptr), a},                    // only one option has it: itself
        {Json::array({a, a}), Json(nullptr), a},  // a list of equal entries collapses
        {Json::array({a, b}), Json::array({a}), Json::array({a, b, a})},
    };
    for (const auto& c : cases) {
        Json first = J(R"({"series": []})");
        Json second = J(R"({"series": []})");
        if (!c.first.is_null()) first["xAxis"] = c.first;
        if (!c.second.is_null()) second["xAxis"] = c.second;
        const Json merged = mergeEcharts(Json::array({first, second}));
        EXPECT_EQ(merged["xAxis"], c.expected) << first.dump() << " + " << second.dump();
        EXPECT_FALSE(merged.contains("yAxis"));
    }
}

TEST(MergeEcharts, SeriesStayOnTheirOwnAxesAndDatasets) {
    const Json first = J(R"({"xAxis": {"type": "value"}, "yAxis": {"type": "value"},
                             "dataset": [{"source": [[1, 2]]}],
                             "series": [{"type": "scatter"}]})");
    const Json second = J(R"({"xAxis": {"type": "category"}, "yAxis": {"type": "value"},
                              "dataset": [{"source": [[3, 4]]}, {"fromDatasetIndex": 0, "transform": {}}],
                              "series": [{"type": "bar", "datasetIndex": 1}, {"type": "line"},
                                         {"type": "line", "data": [1], "xAxisIndex": 0},
                                         {"type": "pie", "data": [1]},
                                         {"type": "line", "coordinateSystem": "polar", "data": [1]}]})");
    const Json merged = mergeEcharts(Json::array({first, second}));
    EXPECT_EQ(merged["xAxis"], J(R"([{"type": "value"}, {"type": "category"}])"));
    EXPECT_EQ(merged["yAxis"], J(R"({"type": "value"})"));
    EXPECT_EQ(merged["dataset"][2], J(R"({"fromDatasetIndex": 1, "transform": {}})"));
    EXPECT_EQ(merged["series"], J(R"([{"type": "scatter"},
        {"type": "bar", "datasetIndex": 2, "xAxisIndex": 1},
        {"type": "line", "datasetIndex": 1, "xAxisIndex": 1},
        {"type": "line", "data": [1], "xAxisIndex": 1},
        {"type": "pie", "data": [1]},
        {"type": "line", "coordinateSystem": "polar", "data": [1]}])"));

    // Equal axes given as a list of two collapse into one: an index into that list becomes 0.
    const Json twin = J(R"({"yAxis": [{"type": "value"}, {"type": "value"}],
                            "series": [{"type": "line", "data": [1], "yAxisIndex": 1}]})");
    const Json collapsed = mergeEcharts(Json::array({first, twin}));
    EXPECT_EQ(collapsed["yAxis"], J(R"({"type": "value"})"));
    EXPECT_EQ(collapsed["series"][1], J(R"({"type": "line", "data": [1], "yAxisIndex": 0})"));
}

// Marks over one field share its axis: bars sorted by their values and a
// line in its own order over the same months stand on one category axis
// of one order, each value on its own month (a line joins them in that
// order); whatever form a series gives
// its items in (by position, naming their category, or by its number); a
// second value axis at the right where the y fields differ; value axes of
// one name span both ranges. Axes of other names stay apart.
TEST(MergeEcharts, MarksOverOneFieldShareItsAxisInOneOrder) {
    const Json bars = J(R"({"xAxis": {"type": "category", "name": "Month", "data": ["Nov", "Aug", "Apr"]},
                            "yAxis": {"type": "value", "name": "Rain"},
                            "series": [{"type": "bar", "data": [98, 85, 40]}]})");
    const Json line = J(R"({"xAxis": {"type": "category", "name": "Month"},
                            "yAxis": {"type": "value", "name": "Temperature"},
                            "series": [{"type": "line", "data": [["Apr", 9.9], ["Aug", 19.1], ["Jan", 1.5]]}]})");
    const Json boxes = J(R"({"xAxis": {"type": "category", "name": "Month", "data": ["Jan", "Nov"]},
                             "yAxis": {"type": "value", "name": "Temperature"},
                             "series": [{"type": "boxplot", "data": [[1, 2, 3, 4, 5], [6, 7, 8, 9, 10]]},
                                        {"type": "scatter", "data": [[1, 7.5]]}]})");
    const Json merged = mergeEcharts(Json::array({bars, line, boxes}));
    EXPECT_EQ(merged["xAxis"], J(R"({"type": "category", "name": "Month", "data": ["Nov", "Aug", "Apr", "Jan"]})"));
    EXPECT_EQ(merged["yAxis"], J(R"([{"type": "value", "name": "Rain"},
                                     {"type": "value", "name": "Temperature", "position": "right"}])"));
    EXPECT_EQ(merged["series"], J(R"([
        {"type": "bar", "data": [98, 85, 40]},
        {"type": "line", "data": [["Aug", 19.1], ["Apr", 9.9], ["Jan", 1.5]], "yAxisIndex": 1},
        {"type": "boxplot", "data": [[6, 7, 8, 9, 10], "-", "-", [1, 2, 3, 4, 5]], "yAxisIndex": 1},
        {"type": "scatter", "data": [[0, 7.5]], "yAxisIndex": 1}])"));

    // A third field of values beside them stands further out at the right.
    const Json wind = J(R"({"xAxis": {"type": "category", "name": "Month", "data": ["Apr"]},
                            "yAxis": {"type": "value", "name": "Wind"}, "series": [{"type": "line", "data": [3]}]})");
    const Json three = mergeEcharts(Json::array({bars, line, wind}));
    EXPECT_EQ(three["yAxis"][2], J(R"({"type": "value", "name": "Wind", "position": "right", "offset": 64})"));
    EXPECT_EQ(three["series"][2]["data"], J("[null, null, 3]"));

    // Value axes of one name span both; others of their own name stay apart.
    const Json low = J(R"({"xAxis": {"type": "value", "name": "x", "min": 0, "max": 5}, "series": [{"type": "scatter"}]})");
    const Json high = J(R"({"xAxis": {"type": "value", "name": "x", "min": 2, "max": 9}, "series": [{"type": "line"}]})");
    const Json other = J(R"({"xAxis": {"type": "value", "name": "t", "min": 2}, "series": [{"type": "line"}]})");
    const Json spans = mergeEcharts(Json::array({low, high, other}));
    EXPECT_EQ(spans["xAxis"], J(R"([{"type": "value", "name": "x", "min": 0, "max": 9}, {"type": "value", "name": "t", "min": 2}])"));
    EXPECT_EQ(spans["series"], J(R"([{"type": "scatter"}, {"type": "line"}, {"type": "line", "xAxisIndex": 1}])"));
    const Json open = mergeEcharts(Json::array({low, J(R"({"xAxis": {"type": "value", "name": "x"}, "series": []})")}));
    EXPECT_EQ(open["xAxis"], J(R"({"type": "value", "name": "x"})"));
    // A line's value axis fitted to its data, shared with bars of the same
    // field, starts at zero as the bars do.
    const Json fitted = J(R"({"yAxis": {"type": "value", "name": "Rain", "scale": true}, "series": [{"type": "line"}]})");
    const Json from_zero = J(R"({"yAxis": {"type": "value", "name": "Rain"}, "series": [{"type": "bar"}]})");
    EXPECT_EQ(mergeEcharts(Json::array({fitted, from_zero}))["yAxis"], J(R"({"type": "value", "name": "Rain"})"));
    EXPECT_EQ(mergeEcharts(Json::array({fitted, fitted}))["yAxis"], fitted["yAxis"]);
}

// A smoothed line that the shared category axis puts in another mark's
// order (bars by their values) is drawn straight from point to point, and
// the merge names it; a smoothed line whose own order the axis keeps (it
// comes first, or the order is its own), an unsmoothed one, and one over
// a value axis stay as they are.
TEST(MergeEcharts, ASmoothedLineInAnotherMarksOrderIsDrawnStraight) {
    const Json bars = J(R"({"xAxis": {"type": "category", "name": "Month", "data": ["Nov", "Apr", "Aug"]},
                            "series": [{"type": "bar", "data": [98, 85, 40]}]})");
    const auto line = [](const char* smooth, const char* order) {
        return J((std::string(R"({"xAxis": {"type": "category", "name": "Month"}, "series": [{"type": "line", "smooth": )") +
                  smooth + R"(, "data": )" + order + "}]}")
                     .c_str());
    };
    const char* natural = R"([["Apr", 9.9], ["Aug", 19.1], ["Nov", 5.6]])";
    struct Case {
        std::vector<Json> options;
        std::size_t line_at;
        Json smooth;  // the line's "smooth" after the merge
        std::vector<std::size_t> named;
    };
    const std::vector<Case> cases = {
        {{bars, line("true", natural)}, 1, false, {1}},
        {{bars, line("0.5", natural)}, 1, false, {1}},
        {{bars, bars, line("true", natural)}, 2, false, {2}},
        {{line("true", natural), bars}, 0, true, {}},
        {{bars, line("true", R"([["Nov", 5.6], ["Apr", 9.9]])")}, 1, true, {}},
        {{bars, line("false", natural)}, 1, false, {}},
        {{J(R"({"xAxis": {"type": "value", "name": "Day"}, "series": [{"type": "bar", "data": [[2, 1], [1, 3]]}]})"),
          J(R"({"xAxis": {"type": "value", "name": "Day"}, "series": [{"type": "line", "smooth": true, "data": [[1, 2], [2, 4]]}]})")},
         1, true, {}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        std::vector<std::size_t> named;
        const Json merged = vexo::builder::mergeEcharts(cases[c].options, &named);
        EXPECT_EQ(merged["series"][cases[c].line_at]["smooth"], cases[c].smooth);
        EXPECT_EQ(named, cases[c].named);
        // The host's merge without the list draws the same.
        EXPECT_EQ(vexo::builder::mergeEcharts(cases[c].options), merged);
    }
    const Json merged = vexo::builder::mergeEcharts(std::vector<Json>{bars, line("true", natural)});
    EXPECT_EQ(merged["series"][1]["data"], J(R"([["Nov", 5.6], ["Apr", 9.9], ["Aug", 19.1]])")) << "one axis, one order";
}

// ---- The other keys, key order and ownership

TEST(MergeEcharts, FirstValueWinsAndKeysComeInMergeOrder) {
    const Json first = J(R"({"custom": 1, "title": null, "series": [{"type": "line"}], "tooltip": {},
                             "xAxis": {"type": "value"}})");
    const Json second = J(R"({"custom": 2, "extra": true, "title": {"text": "second"},
                              "dataset": {"source": []}, "legend": {}, "series": {"type": "bar"},
                              "visualMap": [{"min": 1}]})");
    const Json merged = mergeEcharts(Json::array({first, second}));
    EXPECT_EQ(keys_of(merged), (std::vector<std::string>{"series", "visualMap", "title", "tooltip", "custom",
                                                         "dataset", "legend", "extra", "xAxis"}));
    EXPECT_TRUE(merged["title"].is_null());
    EXPECT_EQ(merged["custom"], 1);
    EXPECT_EQ(merged["visualMap"], J(R"([{"min": 1, "seriesIndex": [1]}])"));

    // No visual maps and only empty dataset lists: neither key is made.
    const Json plain = mergeEcharts(Json::array({J(R"({"dataset": []})"), J(R"({"series": [{}]})")}));
    EXPECT_EQ(keys_of(plain), (std::vector<std::string>{"series"}));
}

TEST(MergeEcharts, TheResultSharesNothingWithTheOptions) {
    const Json options = Json::array({J(R"({"series": [{"data": [1]}], "xAxis": {"name": "x"}})"),
                                      J(R"({"series": [{"data": [2]}], "visualMap": {}})")});
    const Json before = options;
    Json merged = mergeEcharts(options);
    EXPECT_EQ(options, before);
    merged["series"][0]["data"].push_back(9);
    merged["xAxis"]["name"] = "changed";
    EXPECT_EQ(options, before);
}

TEST(MergeFigures, MergesEchartsOptionsOnlyAndNamesAnyOtherBackend) {
    const Json options = Json::array({J(R"({"series": [{}], "visualMap": {}})"), J(R"({"series": [{}]})")});
    EXPECT_EQ(merge_figures(options, "echarts"), mergeEcharts(options));
    const std::vector<Json> as_vector(options.begin(), options.end());
    EXPECT_EQ(merge_figures(as_vector, "echarts"), mergeEcharts(options));
    for (const char* backend : {"vtk", "ECharts", ""}) {
        try {
            merge_figures(options, backend);
            ADD_FAILURE() << backend;
        } catch (const vexo::ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "merge_figures: unsupported backend '" + std::string(backend) + "'");
        }
    }
}

// Value axes over one x: lines of one unit (named alike, or ranges that
// overlap within an order of magnitude) share one axis, named by them all;
// values an order of magnitude apart, or of other named units, keep an
// axis each, and two axes that both span zero show it at one height.
TEST(MergeEcharts, ValuesOfOneUnitShareAnAxisAndZerosLineUp) {
    const auto line = [](const char* name, const std::vector<double>& ys) {
        Json data = Json::array();
        for (std::size_t i = 0; i < ys.size(); ++i) data.push_back(Json::array({1880.0 + static_cast<double>(i), ys[i]}));
        return Json{{"xAxis", {{"type", "value"}, {"name", "Year"}}},
                    {"yAxis", {{"type", "value"}, {"name", name}}},
                    {"series", Json::array({{{"type", "line"}, {"name", name}, {"data", data}}})}};
    };
    const Json anomalies = mergeEcharts(std::vector<Json>{line("Global", {-0.4, 0.1, 0.7}), line("Ocean", {-0.3, 0.0, 0.5}),
                                                          line("Land", {-0.8, 0.3, 1.0})});
    EXPECT_EQ(anomalies["yAxis"], J(R"({"type": "value", "name": "Global \u00b7 Ocean \u00b7 Land"})"));
    for (const Json& series : anomalies["series"]) EXPECT_FALSE(series.contains("yAxisIndex")) << series.dump();

    // One unit named: one axis, even apart.
    const Json named = mergeEcharts(std::vector<Json>{line("Air (\u00b0C)", {-5, 30}), line("Sea (\u00b0C)", {8, 20})});
    EXPECT_TRUE(named["yAxis"].is_object());

    // A temperature beside a revenue: two axes, their zeros at one height.
    const Json apart = mergeEcharts(std::vector<Json>{line("Temperature", {-5, 30}), line("Revenue", {-20000, 90000})});
    ASSERT_TRUE(apart["yAxis"].is_array());
    ASSERT_EQ(apart["yAxis"].size(), 2u);
    EXPECT_EQ(apart["series"][1]["yAxisIndex"], 1);
    const auto zero_at = [](const Json& axis) {
        const double lo = axis.at("min").get<double>(), hi = axis.at("max").get<double>();
        EXPECT_LE(lo, -5.0);
        return -lo / (hi - lo);
    };
    EXPECT_NEAR(zero_at(apart["yAxis"][0]), zero_at(apart["yAxis"][1]), 1e-12);
    EXPECT_GE(apart["yAxis"][0]["max"].get<double>(), 30.0);
    EXPECT_GE(apart["yAxis"][1]["max"].get<double>(), 90000.0);
    EXPECT_LE(apart["yAxis"][1]["min"].get<double>(), -20000.0);
    // Other named units, or an axis that does not span zero: apart, as they are.
    const Json units = mergeEcharts(std::vector<Json>{line("Rain (mm)", {0, 9}), line("Wind (m/s)", {1, 8})});
    EXPECT_EQ(units["yAxis"].size(), 2u);
    EXPECT_FALSE(units["yAxis"][1].contains("min"));
}

// What an option draws along each axis: items as pairs or plain heights,
// boxes and candles by their numbers (along x over a category y), an
// "encode", stacks by their tops, a bar chart's zero on its value axis (x
// for bars over a category y), and
// the 3D box; a series on other coordinates draws on none.
TEST(SeriesExtents, ReadWhatEachSeriesDrawsOnItsAxes) {
    using vexo::builder::series_extents;
    struct Case {
        const char* option;
        std::vector<std::tuple<std::string, std::size_t, double, double>> want;
    };
    const Case cases[] = {
        {R"({"series": [{"type": "line", "data": [[1, 5], [3, -2]]}, {"type": "scatter", "yAxisIndex": 1, "data": [{"value": [2, 40]}]}]})",
         {{"xAxis", 0, 1, 3}, {"yAxis", 0, -2, 5}, {"yAxis", 1, 40, 40}}},
        {R"({"series": [{"type": "bar", "data": [3, 7]}]})", {{"yAxis", 0, 0, 7}}},
        {R"({"yAxis": {"type": "category"}, "series": [{"type": "bar", "data": [[4, 0], [9, 1]]}]})",
         {{"xAxis", 0, 0, 9}, {"yAxis", 0, 0, 1}}},
        {R"({"series": [{"type": "bar", "stack": "s", "data": [2, 3]}, {"type": "bar", "stack": "s", "data": [4, 1]}]})",
         {{"yAxis", 0, 0, 6}}},
        {R"({"series": [{"type": "boxplot", "data": [[1, 2, 3, 4, 9]]}, {"type": "candlestick", "data": [[5, 6, -1, 12]]}]})",
         {{"yAxis", 0, -1, 12}}},
        {R"({"series": [{"type": "candlestick", "data": [[1700000000000, 5, 6, -1, 12]]}, {"type": "boxplot", "data": [[3, 1, 2, 3, 4, 9]]}]})",
         {{"xAxis", 0, 3, 1700000000000}, {"yAxis", 0, -1, 12}}},
        // Lying boxes (over a category y axis) place their numbers along x.
        {R"({"yAxis": {"type": "category"}, "series": [{"type": "boxplot", "data": [[1, 2, 3, 4, 9]]}]})", {{"xAxis", 0, 1, 9}}},
        {R"({"yAxis": [{"type": "category"}], "series": [{"type": "boxplot", "data": [[1, -3, 2, 3, 4, 9]]}]})",
         {{"xAxis", 0, -3, 9}, {"yAxis", 0, 1, 1}}},
        {R"({"series": [{"type": "custom", "encode": {"x": 0, "y": [1, 3]}, "data": [["a", 2, 0, 8]]}]})",
         {{"yAxis", 0, 2, 8}}},
        {R"({"series": [{"type": "scatter3D", "data": [[1, 2, 3], [4, 5, 6]]}]})",
         {{"xAxis3D", 0, 1, 4}, {"yAxis3D", 0, 2, 5}, {"zAxis3D", 0, 3, 6}}},
        {R"({"series": [{"type": "pie", "data": [{"value": 4}]}, {"type": "line", "data": [[1, null], [2, "-"]]}]})", {{"xAxis", 0, 1, 2}}},
    };
    // (Indices and dimensions built as signed integers read as parsed ones do.)
    Json built = J(R"({"series": [{"type": "custom", "coordinateSystem": "cartesian2d", "data": [[0.5, 16, 0.75], [1, 28, 1.07]]}]})");
    built["series"][0]["encode"] = {{"x", std::int64_t{2}}, {"y", std::int64_t{1}}};
    built["series"][0]["yAxisIndex"] = std::int64_t{1};
    std::vector<std::tuple<std::string, std::size_t, double, double>> signed_read;
    for (const auto& e : series_extents(built)) signed_read.emplace_back(e.key, e.index, e.lo, e.hi);
    EXPECT_EQ(signed_read, (std::vector<std::tuple<std::string, std::size_t, double, double>>{{"xAxis", 0, 0.75, 1.07}, {"yAxis", 1, 16, 28}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::tuple<std::string, std::size_t, double, double>> got;
        for (const auto& e : series_extents(J(c.option))) got.emplace_back(e.key, e.index, e.lo, e.hi);
        std::sort(got.begin(), got.end());
        std::vector<std::tuple<std::string, std::size_t, double, double>> want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

}  // namespace
