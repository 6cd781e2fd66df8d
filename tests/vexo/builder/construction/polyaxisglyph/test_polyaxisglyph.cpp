// The parallel-coordinates entry: its dimension collection, its option with
// colour groups, its description, panel note and insights.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/polyaxisglyph/polyaxisglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "../echarts_only.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/models/color.hpp"

extern "C" const vexo::builder::construction::MarkModule* vexo_polyaxisglyph_mark_module();

namespace {

namespace pg = vexo::builder::construction::polyaxisglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using Strings = std::vector<std::string>;

// Continuous x and y titled A and B; no z.
VizFrame frame_of(const std::vector<double>& x, const std::vector<double>& y,
                  std::vector<std::string> palette = {"#FF0000", "#00FF00", "#0000FF"}) {
    VizFrame frame;
    frame.markType = "Parallel";
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.xTitle = "A";
    frame.yTitle = "B";
    frame.zTitle = "EMPTY";
    frame.xExtent = 1;
    frame.yExtent = 1;
    frame.colorTitle = "EMPTY";
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = palette}));
    return frame;
}

void discrete_colors(VizFrame& frame, const std::vector<double>& codes, const Strings& labels) {
    frame.useDiscreteColor = true;
    frame.color = Column::float64(codes);
    frame.colorTitle = "Kind";
    for (std::size_t i = 0; i < labels.size(); ++i) frame.labelToColor[static_cast<std::int64_t>(i)] = labels[i];
}

Json option_of(VizFrame& frame) {
    State state;
    return std::get<Json>(pg::process_polyaxisglyph(frame, state, nullptr, "echarts").object);
}

TEST(ParallelDimensions, SixAtMostInAxisThenExtraOrder) {
    VizFrame frame = frame_of({1, 2, 3}, {4, 5, 6});
    frame.z = Column::float64({7, 7, 7});  // extent 0 and not categorical: left out
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {"a", "b", "c"};
    frame.x = Column::float64({0, 2.5, 7});
    frame.extraData["dim6"] = Column::object({1, "t", 3.5});
    frame.extraData["dim6_title"] = std::string("Six");
    frame.extraData["dim4"] = Column::float64({});  // empty: left out
    frame.extraData["dim5"] = Column::int64({9, 8});
    auto [dimensions, is_discrete] = pg::_collect_parallel_dimensions(frame);
    ASSERT_EQ(dimensions.size(), 4u);
    EXPECT_EQ(dimensions[0], (pg::ParallelDimension{"A", {"a", "c", "7.0"}}));
    EXPECT_EQ(dimensions[1], (pg::ParallelDimension{"B", {4.0, 5.0, 6.0}}));
    EXPECT_EQ(dimensions[2], (pg::ParallelDimension{"dim5", {9, 8}}));
    EXPECT_EQ(dimensions[3], (pg::ParallelDimension{"Six", {1, "t", 3.5}}));
    EXPECT_TRUE(is_discrete);

    // All six, continuous: not discrete.
    VizFrame six = frame_of({1, 2}, {3, 4});
    six.z = Column::float64({5, 6});
    six.zTitle = "C";
    six.zExtent = 1;
    for (const char* key : {"dim4", "dim5", "dim6"}) six.extraData[key] = Column::float64({1, 2});
    auto [all, discrete] = pg::_collect_parallel_dimensions(six);
    Strings labels;
    for (const auto& d : all) labels.push_back(d.label);
    EXPECT_EQ(labels, (Strings{"A", "B", "C", "dim4", "dim5", "dim6"}));
    EXPECT_FALSE(discrete);
    EXPECT_TRUE(pg::_collect_parallel_dimensions(VizFrame()).first.empty());
}

TEST(ParallelEntry, RefusesOtherBackEndsAndDrawsNoDataWithoutDimensions) {
    VizFrame frame;
    EXPECT_EQ(option_of(frame), Json::parse(R"j({"backgroundColor":"transparent",
        "title":{"text":"Parallel (no data)"},"series":[]})j"));
    frame.figureTitle = "Plants";
    EXPECT_EQ(option_of(frame)["title"]["text"], "Plants");
    construction_checks::expect_echarts_only(pg::process_polyaxisglyph, frame,
                                             "Parallel mark does not support backend ");
}

TEST(ParallelEntry, AxesCutToTheShortestDimensionAndCategoriesInFirstOrder) {
    VizFrame frame = frame_of({1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5});
    frame.extraData["dim4"] = Column::object({3, "x", 3, "y", "x", "z"});
    const Json option = option_of(frame);
    const Json& axes = option["parallelAxis"];
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(axes[0]["type"], "value");
    EXPECT_FALSE(axes[0].contains("data"));
    EXPECT_FALSE(axes[0].contains("min"));  // one series: ECharts sizes the axis
    EXPECT_EQ(axes[2]["type"], "category");
    EXPECT_EQ(axes[2]["data"], Json::parse(R"([3, "x", "y"])"));
    EXPECT_EQ(option["title"]["text"], "Parallel categories");
    ASSERT_EQ(option["series"].size(), 1u);
    const Json& series = option["series"][0];
    EXPECT_EQ(series["data"].size(), 5u);
    EXPECT_EQ(series["data"][1], Json::parse(R"([2.0, 2.0, "x"])"));
    EXPECT_EQ(series["lineStyle"]["color"], "#FF0000");
    EXPECT_FALSE(series.contains("name"));
    EXPECT_FALSE(series.contains("emphasis"));
    EXPECT_EQ(option["legend"]["show"], false);
}

TEST(ParallelEntry, OneSeriesPerColourCodeInTheCategoriesOrder) {
    VizFrame frame = frame_of({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1});
    discrete_colors(frame, {2, 0, 2, 1, 0}, {"zero", "one", "two"});
    Json option = option_of(frame);
    EXPECT_EQ(option["title"]["text"], "Parallel coordinates colored by 'Kind'");
    EXPECT_EQ(option["legend"]["show"], true);
    const Json& series = option["series"];
    ASSERT_EQ(series.size(), 3u);
    const std::tuple<const char*, const char*, std::size_t> expected[] = {
        {"zero", "#FF0000", 2}, {"one", "#00FF00", 1}, {"two", "#0000FF", 2}};  // not as the rows meet them
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(series[k]["name"], std::get<0>(expected[k]));
        EXPECT_EQ(series[k]["lineStyle"]["color"], std::get<1>(expected[k]));
        EXPECT_EQ(series[k]["data"].size(), std::get<2>(expected[k]));
        EXPECT_EQ(series[k]["emphasis"], Json({{"focus", "series"}}));
    }
    // Several series: every value axis spans all drawn rows (ECharts would
    // size it from the first series alone).
    EXPECT_EQ(option["parallelAxis"][0]["min"], 1.0);
    EXPECT_EQ(option["parallelAxis"][0]["max"], 5.0);
    // A row without colour forms group -1; with no palette colour every line is the fallback.
    VizFrame gaps = frame_of({1, 2, 3}, {3, 2, 1}, {});
    discrete_colors(gaps, {1.0, NAN, 1.0}, {});
    gaps.labelToColor.clear();
    option = option_of(gaps);
    ASSERT_EQ(option["series"].size(), 2u);
    EXPECT_EQ(option["series"][0]["name"], "1");
    EXPECT_EQ(option["series"][1]["name"], "-1");
    EXPECT_EQ(option["series"][1]["lineStyle"]["color"], "#5470c6");
    // A colour list shorter than the rows: one plain series, legend hidden.
    VizFrame short_colors = frame_of({1, 2, 3}, {3, 2, 1});
    discrete_colors(short_colors, {0, 1}, {"a", "b"});
    option = option_of(short_colors);
    EXPECT_EQ(option["series"].size(), 1u);
    EXPECT_EQ(option["title"]["text"], "Parallel coordinates");
}

// With a DeferredArrays store in the state (a page being written) the
// lines of dimensions that are all numbers are placeholders the page
// writer fills from the columns; the text must be the text of the Json a
// host gets: doubles, integers, missing cells, colour groups and extra
// dimensions; a dimension of text keeps its lines as Json.
TEST(ParallelEntry, APageWritesTheSameTextFromTheColumns) {
    const double nan = std::nan("");
    const auto plain = [=] { return frame_of({1, -2.5, nan, 1e300, 5e-324, 0.1 + 0.2}, {3, 2, 1, 0, -0.0, 1e-7}); };
    const auto grouped = [=] {
        VizFrame frame = plain();
        discrete_colors(frame, {2, 0, nan, 2, 1, 0}, {"zero", "one", "two"});
        frame.extraData["dim4"] = Column::int64({7, -3, 0, 5, 1, 9}, {true, true, false, true, true, true});
        return frame;
    };
    const auto texts = [=] {
        VizFrame frame = plain();
        frame.extraData["dim4"] = Column::string({"a", "b", "a", "c", "b", "a"});
        return frame;
    };
    const struct {
        const char* name;
        std::function<VizFrame()> frame;
        bool deferred;
    } cases[] = {{"one series", plain, true}, {"colour groups and integers", grouped, true}, {"a text dimension", texts, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VizFrame host_frame = c.frame();
        const Json host = option_of(host_frame);
        State page_state;
        const auto store = std::make_shared<vexo::DeferredArrays>();
        page_state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        VizFrame page_frame = c.frame();
        const Json page = std::get<Json>(pg::process_polyaxisglyph(page_frame, page_state, nullptr, "echarts").object);
        EXPECT_EQ(vexo::json_text(page, {.script_safe = true, .deferred = store.get()}),
                  vexo::json_text(host, {.script_safe = true}));
        for (const Json& series : page["series"]) EXPECT_EQ(series["data"].is_binary(), c.deferred);
        // Written flat (as a page writes them), the numbers of the host's
        // lines in turn.
        for (std::size_t s = 0; c.deferred && s < page["series"].size(); ++s) {
            Json numbers = Json::array();
            for (const Json& line : host["series"][s]["data"]) numbers.insert(numbers.end(), line.begin(), line.end());
            const Json flat = store->flat(page["series"][s]["data"]);
            EXPECT_TRUE(vexo::DeferredArrays::is_flat(flat));
            EXPECT_EQ(Json::parse(vexo::json_text(flat, {.deferred = store.get()})), numbers);
        }
    }
}

Strings keys_of(const Json& object) {
    Strings out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

TEST(ParallelEntry, KeysOfTheOptionItsAxesAndSeriesInTheirOrder) {
    // Plain: one series, a value axis and a category axis.
    VizFrame plain = frame_of({1, 2, 3}, {3, 2, 1});
    plain.extraData["dim4"] = Column::object({"x", "y", "x"});
    Json option = option_of(plain);
    EXPECT_EQ(keys_of(option), (Strings{"renderer", "backgroundColor", "textStyle", "title", "parallel",
                                        "parallelAxis", "tooltip", "legend", "series"}));
    EXPECT_EQ(keys_of(option["parallel"]), Strings{"parallelAxisDefault"});
    EXPECT_EQ(keys_of(option["parallel"]["parallelAxisDefault"]),
              (Strings{"type", "nameLocation", "nameGap"}));
    EXPECT_EQ(keys_of(option["parallelAxis"][0]),
              (Strings{"dim", "name", "nameTextStyle", "axisLabel", "type"}));
    EXPECT_EQ(keys_of(option["parallelAxis"][2]),
              (Strings{"dim", "name", "nameTextStyle", "axisLabel", "type", "data"}));
    EXPECT_EQ(keys_of(option["legend"]), (Strings{"show", "bottom", "textStyle"}));
    EXPECT_EQ(keys_of(option["series"][0]),
              (Strings{"type", "lineStyle", "data", "animation", "inactiveOpacity", "activeOpacity"}));
    EXPECT_EQ(keys_of(option["series"][0]["lineStyle"]), (Strings{"color", "width", "opacity"}));

    // Colour groups: named series with emphasis, value axes with their
    // range, and the legend's colour title after the series.
    VizFrame grouped = frame_of({1, 2, 3}, {3, 2, 1});
    discrete_colors(grouped, {0, 1, 0}, {"a", "b"});
    option = option_of(grouped);
    EXPECT_EQ(keys_of(option), (Strings{"renderer", "backgroundColor", "textStyle", "title", "parallel",
                                        "parallelAxis", "tooltip", "legend", "series", "graphic"}));
    EXPECT_EQ(keys_of(option["parallelAxis"][0]),
              (Strings{"dim", "name", "nameTextStyle", "axisLabel", "type", "min", "max"}));
    EXPECT_EQ(keys_of(option["series"][1]),
              (Strings{"type", "name", "lineStyle", "data", "animation", "inactiveOpacity", "activeOpacity", "emphasis"}));
}

// A handful of lines are drawn nearly solid, readable on the dark
// background; thousands are faint, so that where many run together shows.
TEST(ParallelEntry, LinesAreFainterTheMoreThereAre) {
    struct Case {
        std::size_t rows;
        double low, high;
    };
    for (const Case c : {Case{3, 0.85, 0.95}, Case{200, 0.4, 0.5}, Case{5000, 0.1, 0.2}}) {
        std::vector<double> x(c.rows), y(c.rows);
        for (std::size_t i = 0; i < c.rows; ++i) {
            x[i] = static_cast<double>(i);
            y[i] = static_cast<double>(c.rows - i);
        }
        VizFrame frame = frame_of(x, y);
        const double opacity = option_of(frame)["series"][0]["lineStyle"]["opacity"];
        EXPECT_GE(opacity, c.low) << c.rows << " rows";
        EXPECT_LE(opacity, c.high) << c.rows << " rows";
    }
}

// Every string of a Json value, object keys included.
void collect_texts(const Json& value, Strings& out) {
    if (value.is_string()) out.push_back(value.get<std::string>());
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            out.push_back(key);
            collect_texts(item, out);
        }
    } else if (value.is_array()) {
        for (const Json& item : value) collect_texts(item, out);
    }
}

TEST(ParallelEntry, TextsFromTheDataStayTextInTheOption) {
    // Axis names, category values and series names that read like the
    // option's function texts are guarded; other texts pass unchanged.
    const std::string js = std::string(vexo::builder::JSFN_PREFIX) + "function(){alert(1)}";
    const std::string guard(vexo::builder::JSFN_GUARD);
    VizFrame frame = frame_of({0, 1, 0}, {1, 2, 3});
    frame.xTitle = js + "axis";
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {js + "cat", "<b>plain</b>"};
    frame.extraData["dim4"] = Column::object({js + "value", "v", 5});
    frame.extraData["dim4_title"] = js + "extra";
    discrete_colors(frame, {0, 1, 0}, {js + "series", "other"});
    frame.colorTitle = js + "colour";
    const Json option = option_of(frame);
    // Of the functions, the engine's own value formatter alone.
    Json rest = option;
    EXPECT_EQ(rest["tooltip"]["valueFormatter"], std::string(vexo::builder::themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS));
    rest["tooltip"].erase("valueFormatter");
    Strings texts;
    collect_texts(rest, texts);
    for (const std::string& text : texts) EXPECT_FALSE(vexo::builder::is_jsfn_text(text)) << text;

    const Json& axes = option["parallelAxis"];
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(axes[0]["name"], guard + js + "axis");
    EXPECT_EQ(axes[0]["data"], Json::array({guard + js + "cat", "<b>plain</b>"}));
    EXPECT_EQ(axes[2]["name"], guard + js + "extra");
    EXPECT_EQ(axes[2]["data"], Json::array({guard + js + "value", "v", 5}));
    ASSERT_EQ(option["series"].size(), 2u);
    EXPECT_EQ(option["series"][0]["name"], guard + js + "series");
    EXPECT_EQ(option["series"][0]["data"][0], Json::array({guard + js + "cat", 1.0, guard + js + "value"}));
    EXPECT_EQ(option["series"][1]["data"][0], Json::array({"<b>plain</b>", 2.0, "v"}));
}

TEST(ParallelInsights, CorrelationAndSeparabilityOnAHandCheckedTable) {
    // r(A, B) = 1; both separate the groups {0, 0} and {1, 1} by
    // 2 / sqrt(1.25) = 4 / sqrt(5) = 1.79: the earlier dimension is named.
    VizFrame frame = frame_of({1, 2, 3, 4}, {2, 4, 6, 8});
    discrete_colors(frame, {0, 0, 1, 1}, {"p", "q"});
    EXPECT_EQ(pg::compute_insights(frame, nullptr, nullptr), Json::parse(R"([
        {"type":"strongest_correlation","fields":["A","B"],"r":1.0,"strength":"strong"},
        {"type":"group_separability","best_dimension":"A","separation_score":1.79}])"));

    // A negative coefficient keeps its sign; extra dimensions take part by name.
    VizFrame signs = frame_of({1, 2, 3, 4, 5}, {1, 3, 2, 5, 4});
    signs.extraData["dim5"] = Column::float64({10, 8, 6, 4, 2});
    signs.extraData["dim4"] = Column::object({1, "text", 3, 4, 5});  // holds text: left out
    const Json records = pg::compute_insights(signs, nullptr, nullptr);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["fields"], Json({"A", "dim5"}));
    EXPECT_EQ(records[0]["r"], -1.0);

    // One numeric dimension only: nothing, whatever the colour.
    VizFrame one = frame_of({1, 2, 3, 4}, {1, 2, 3, 4});
    one.yTitle = "EMPTY";
    discrete_colors(one, {0, 0, 1, 1}, {"p", "q"});
    EXPECT_EQ(pg::compute_insights(one, nullptr, nullptr), Json::array());
    // Weak but reported at 0.2 and above; eleven categories: no separability.
    VizFrame many = frame_of({1, 2, 3, 4}, {2, 4, 6, 8});
    discrete_colors(many, {0, 0, 1, 1}, Strings(11, "c"));
    EXPECT_EQ(pg::compute_insights(many, nullptr, nullptr).size(), 1u);
}

TEST(ParallelInsights, AnExtraDimensionOfAnotherLengthKeepsWhatWasFoundAndIsWarnedAbout) {
    // dim4 comes from another data set with three rows: A and B still
    // correlate and separate the groups, dim4 is set aside with a warning.
    VizFrame frame = frame_of({1, 2, 3, 4}, {2, 4, 6, 8});
    discrete_colors(frame, {0, 0, 1, 1}, {"p", "q"});
    frame.extraData["dim4"] = Column::float64({5, 1, 9});
    frame.extraData["dim4_title"] = std::string("Elsewhere");
    vexo::builder::insights::WarningCollection warnings;
    EXPECT_EQ(pg::compute_insights(frame, nullptr, nullptr), Json::parse(R"([
        {"type":"strongest_correlation","fields":["A","B"],"r":1.0,"strength":"strong"},
        {"type":"group_separability","best_dimension":"A","separation_score":1.79}])"));
    EXPECT_EQ(warnings.take(),
              Strings({"Parallel insights: 'Elsewhere' holds 3 values where 'A' holds 4; it is only compared with "
                       "dimensions of the same length",
                       "Parallel insights: 'Elsewhere' holds 3 values where the colour holds 4; it is left out of "
                       "the group separation"}));

    // Past the sample cap the shorter dimension is sampled on its own
    // instead of being read beyond its end.
    std::vector<double> x(6000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    VizFrame large = frame_of(x, x);
    large.extraData["dim4"] = Column::float64({3, 1, 2});
    const Json records = pg::compute_insights(large, nullptr, nullptr);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["fields"], Json({"A", "B"}));
    EXPECT_EQ(warnings.take().size(), 1u);

    // A colour code that is no number is an error.
    VizFrame texts = frame_of({1, 2, 3, 4}, {2, 4, 6, 8});
    discrete_colors(texts, {0, 0, 1, 1}, {"p", "q"});
    texts.color = Column::string({"0", "0", "1", "abc"});
    EXPECT_THROW((void)pg::compute_insights(texts, nullptr, nullptr), vexo::ValueError);
}

TEST(ParallelBuild, TheFlowersExampleDrawsOneSeriesPerSpecies) {
    State state;
    const Json option = construction_checks::example_option("flowers-parallel", state);
    ASSERT_TRUE(option.is_object());
    EXPECT_EQ(option["parallelAxis"].size(), 4u);
    ASSERT_EQ(option["series"].size(), 3u);
    std::size_t rows = 0;
    for (const Json& series : option["series"]) rows += series["data"].size();
    EXPECT_EQ(rows, 30u);
    // Every axis is named one way: the extra dimension (petal_width) like
    // the x, y and z ones, from its channel's label.
    Strings names;
    for (const Json& axis : option["parallelAxis"]) names.push_back(axis["name"]);
    EXPECT_EQ(names, (Strings{"Sepal length", "Sepal width", "Petal length", "Petal width"}));
    // The option's keys, in order, and the axes ending above the legend and
    // its title ("species" 30 pixels over the legend's foot).
    Strings keys;
    for (const auto& [key, value] : option.items()) keys.push_back(key);
    EXPECT_EQ(keys, (Strings{"renderer", "backgroundColor", "textStyle", "title", "parallel", "parallelAxis", "tooltip",
                             "legend", "series", "graphic"}));
    const Json& caption = option["graphic"][0];
    EXPECT_EQ(caption["style"]["text"], "Species");
    EXPECT_GE(option["parallel"]["bottom"].get<int>(), caption["bottom"].get<int>() + 20);
    for (const Json& series : option["series"]) EXPECT_EQ(series["animation"], false);
    EXPECT_EQ(state.get("scenejournal")["frames"][0]["data_insights"]["insights"][0]["type"],
              "strongest_correlation");
}

TEST(ParallelDescription, NamesTheFigureAndItsExtraDimensions) {
    struct Case {
        bool x, y, z;
        double z_extent;
        const char* name;
    };
    const Case cases[] = {{true, true, false, 0, "Parallel categories"},
                          {true, true, false, 5, "Parallel coordinates"},
                          {true, true, true, 5, "Parallel categories"},
                          {true, false, true, 0, "Parallel coordinates"},
                          {false, false, false, 0, "Parallel coordinates"}};
    for (const Case& c : cases) {
        VizFrame frame;
        frame.isXDiscrete = c.x;
        frame.isYDiscrete = c.y;
        frame.isZDiscrete = c.z;
        frame.zExtent = c.z_extent;
        EXPECT_EQ(pg::describe_mark(frame, "echarts").display_name, c.name);
    }
    VizFrame frame;
    frame.extraData["dim6"] = Column::float64({});
    frame.extraData["dim5"] = Column::float64({1});
    frame.extraData["dim5_title"] = std::string("Pres\"sure");
    frame.extraData["dim4_title"] = std::string("no key");
    EXPECT_EQ(pg::describe_mark(frame, "vtk").extras, (Strings{"dim5: \"Pres\"sure\"", "dim6: \"dim6\""}));
    State state;
    EXPECT_EQ(pg::parallel_widget_descriptors(state, nullptr),
              Json::parse(R"([{"type":"info","title":"ParallelNoteTitle","text":"ParallelNote"}])"));
    const auto* module = vexo_polyaxisglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Parallel");
}

}  // namespace
