// Sector marks: the slice table, the pie, donut and polar bar options, the
// entry and the insights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "../../node_script.hpp"
#include "vexo/builder/construction/sector/sector.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace {

namespace sc = vexo::builder::construction::sector;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

// Discrete x codes into `labels`, y values; a two-colour palette.
VizFrame slice_frame(const std::vector<std::string>& labels, const std::vector<double>& codes,
                     const std::vector<double>& values) {
    VizFrame frame;
    frame.markType = "Sector";
    frame.x = Column::float64(codes);
    frame.y = Column::float64(values);
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = labels;
    frame.xTitle = "Month";
    frame.yTitle = "Sales";
    frame.yExtent = 1.0;
    frame.colorTitle = "EMPTY";
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#112233", "#445566"}}));
    return frame;
}

std::shared_ptr<vexo::models::Sector> sector_mark(vexo::models::UndefinableBoolean donut) {
    auto mark = std::make_shared<vexo::models::Sector>(vexo::models::Sector({.id = 1, .name = "s"}));
    mark->donut = donut;
    return mark;
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(SliceTable, OrdersByLabelTextAndSumsOrCounts) {
    const double nan = std::nan("");
    VizFrame frame = slice_frame({"Mar", "Jan", "Feb"}, {0, 1, 2, 2.9, 7, nan, 0}, {1, 2, 3, 4, 5, 6, nan});
    const sc::SliceTable sums = sc::_prepare_sector_df(frame);
    EXPECT_EQ(sums.value_title, "Sales");
    // Byte order: "7" < "Feb" < "Jan" < "Mar" < "nan"; 2 and 2.9 name one
    // slice; a missing y counts as nothing.
    const std::vector<std::pair<std::string, Json>> expected_sums = {
        {"7", 5.0}, {"Feb", 7.0}, {"Jan", 2.0}, {"Mar", 1.0}, {"nan", 6.0}};
    EXPECT_EQ(sums.raw_pairs, expected_sums);

    frame.yExtent = 0.0;
    const sc::SliceTable counts = sc::_prepare_sector_df(frame);
    EXPECT_EQ(counts.value_title, "Count");
    const std::vector<std::pair<std::string, Json>> expected_counts = {
        {"7", 1}, {"Feb", 2}, {"Jan", 1}, {"Mar", 2}, {"nan", 1}};
    EXPECT_EQ(counts.raw_pairs, expected_counts);
    EXPECT_TRUE(counts.raw_pairs[0].second.is_number_integer());

    // Not discrete: the text of the values; 10 sorts before 9.
    frame.isXDiscrete = false;
    frame.x = Column::int64({10, 9, 10, 9, 9, 9, 9});
    EXPECT_EQ(sc::_resolve_x_labels(frame), (std::vector<std::string>{"10", "9", "10", "9", "9", "9", "9"}));
    EXPECT_EQ(sc::_prepare_sector_df(frame).raw_pairs.front().first, "10");
    frame.x = Column::float64({1, 1.0, 2.5, 3, 3, 3, 3});
    EXPECT_EQ(sc::_resolve_x_labels(frame)[0], "1.0");
    // 0.0 and -0.0 are written apart: two slices, as their rows' labels.
    frame.x = Column::float64({0.0, -0.0, 0.0, 2.5, -0.0, 0.0, 0.0});
    std::vector<std::string> slices;
    for (const auto& [label, amount] : sc::_prepare_sector_df(frame).raw_pairs) slices.push_back(label);
    EXPECT_EQ(slices, (std::vector<std::string>{"-0.0", "0.0", "2.5"}));

    // x and y are the rows of one table: lengths that differ fail in the
    // count form too, although it does not read y.
    for (const double extent : {1.0, 0.0}) {
        frame.yExtent = extent;
        frame.y = Column::float64({1, 2});
        EXPECT_THROW((void)sc::_prepare_sector_df(frame), vexo::ValueError) << extent;
    }
}

// The order the x channel states takes effect in pies and polar bars:
// by amount or by label in natural order; unstated, a polar bar chart goes
// round in the order of the data (a wind rose written N, NE, E ... starts
// at N) and a pie by label.
TEST(SliceTable, TheXChannelsOrderingOrdersTheSlices) {
    // Written N, NE, E, SE, S, SW, W, NW; codes by label text.
    const std::vector<std::string> labels = {"E", "N", "NE", "NW", "S", "SE", "SW", "W"};
    VizFrame frame = slice_frame(labels, {1, 2, 0, 5, 4, 6, 7, 3, 1}, {4, 2, 1, 8, 3, 5, 7, 6, 1});
    frame.zExtent = 1.0;  // a polar bar chart
    auto mark = sector_mark(vexo::models::UndefinableBoolean());
    auto x = std::make_shared<vexo::models::NumericChannel>(vexo::models::NumericChannel({.id = 1}));
    mark->_resolved_channels["x"] = x;
    frame.mark = mark;
    const auto order = [&] {
        std::vector<std::string> out;
        for (const auto& [label, amount] : sc::_prepare_sector_df(frame).raw_pairs) out.push_back(label);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(order(), (Names{"N", "NE", "E", "SE", "S", "SW", "W", "NW"}));
    // By amount (N 4 + 1 and SW 5 tie, and keep their order by label).
    x->ordering = vexo::models::Ordering::DECREASING;
    EXPECT_EQ(order(), (Names{"SE", "W", "NW", "N", "SW", "S", "NE", "E"}));
    x->ordering = vexo::models::Ordering::INCREASING;
    EXPECT_EQ(order(), (Names{"E", "NE", "S", "N", "SW", "NW", "W", "SE"}));
    x->ordering = vexo::models::Ordering::NATURAL;
    EXPECT_EQ(order(), (Names{"E", "N", "NE", "NW", "S", "SE", "SW", "W"}));
    frame.zExtent = 0.0;  // a pie: by label, unless stated
    x->ordering = vexo::models::Ordering::UNDEFINED;
    EXPECT_EQ(order(), (Names{"E", "N", "NE", "NW", "S", "SE", "SW", "W"}));
}

// The angle (degrees, counter-clockwise from three o'clock) at which
// ECharts, in Node.js, draws the middle of the first category of a polar
// bar option; nullopt without Node.js or the page libraries.
std::optional<double> first_band_angle(const Json& option) {
    const auto modules = vexo::testing::echarts_modules(VEXO_JS_MODULES_DIR);
    if (!modules) return std::nullopt;
    const std::string output =
        *vexo::testing::node_output("const echarts = require(" + Json((*modules / "echarts").string()).dump() + ");\n"
                                    "const option = " + option.dump() + ";\n"
                                    "const chart = echarts.init(null, null, {renderer: 'svg', ssr: true, width: 600, height: 600});\n"
                                    "chart.setOption(option);\n"
                                    "const values = option.series[0].data.map(function (d) { return d.value; });\n"
                                    "const inner = chart.convertToPixel({seriesIndex: 0}, [Math.min.apply(null, values), 0]);\n"
                                    "const outer = chart.convertToPixel({seriesIndex: 0}, [Math.max.apply(null, values), 0]);\n"
                                    "console.log(Math.atan2(inner[1] - outer[1], outer[0] - inner[0]) * 180 / Math.PI);\n"
                                    // The chart's timers would keep Node.js running.
                                    "chart.dispose();\nprocess.exit(0);\n");
    char* end = nullptr;
    const double angle = std::strtod(output.c_str(), &end);
    if (end == output.c_str()) ADD_FAILURE() << "ECharts in Node.js said: " << output;
    return angle;
}

// The first category of a polar bar chart (the N of a wind rose written N,
// NE, E ...) is centred at the top, whatever the number of categories.
TEST(SectorCharts, PolarBarsStartWithTheFirstCategoryAtTheTop) {
    const std::vector<std::string> compass = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                              "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    for (const std::size_t n : {4u, 8u, 16u}) {
        std::vector<std::string> labels;
        std::vector<double> codes, values;
        for (std::size_t i = 0; i < n; ++i) {
            labels.push_back(compass[i * (16 / n)]);
            codes.push_back(static_cast<double>(i));
            values.push_back(static_cast<double>(i + 1));
        }
        VizFrame frame = slice_frame(labels, codes, values);
        frame.zExtent = 1.0;
        State state;
        const Json polar = std::get<Json>(sc::_process_polar_bar_echarts(frame, state).object);
        ASSERT_EQ(polar["angleAxis"]["data"][0], "N");
        // ECharts lays the bands clockwise from the start angle.
        const double start = polar["angleAxis"]["startAngle"].get<double>();
        EXPECT_DOUBLE_EQ(start - 180.0 / static_cast<double>(n), 90.0) << n;
        const auto drawn = first_band_angle(polar);
        if (!drawn) GTEST_SKIP() << "Node.js or ECharts is not available";
        EXPECT_NEAR(*drawn, 90.0, 0.01) << n << " categories";
    }
}

TEST(SectorCharts, PieDonutAndPolarBarShapes) {
    VizFrame frame = slice_frame({"a", "b", "c"}, {0, 1, 2, 2}, {1, 2, 3, 4});
    frame.yExtent = 0.0;  // counts 1, 1, 2
    State state;

    frame.mark = sector_mark(false);
    const Json pie = std::get<Json>(sc::process_sector(frame, state, nullptr, "echarts").object);
    EXPECT_EQ(keys_of(pie), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "tooltip",
                                                      "legend", "color", "series"}));
    EXPECT_EQ(pie["title"]["text"], "Pie chart : Month");
    const Json& slices = pie["series"][0];
    EXPECT_EQ(slices["type"], "pie");
    EXPECT_EQ(slices["radius"], "60%");
    EXPECT_EQ(slices["data"][2], Json::parse(R"({"name":"c","value":2,"itemStyle":{"color":"#445566"}})"));
    // The value as the data hold it: a sum of 0.1 and 0.2 reads 0.3, a
    // value of 2e-6 not 0.
    for (const auto& [params, text] : std::vector<std::pair<std::string, std::string>>{
             {"{name: 'c', value: 0.1 + 0.2, percent: 50}", "<b>Month:</b> c<br/><b>Value:</b> 0.3 (50%)"},
             {"{name: '<c>', value: 2e-6, percent: 33.33}", "<b>Month:</b> &lt;c&gt;<br/><b>Value:</b> 0.000002 (33.33%)"}}) {
        const auto shown = vexo::testing::formatted(pie["tooltip"]["formatter"], params);
        if (!shown) GTEST_SKIP() << "Node.js is not available";
        EXPECT_EQ(*shown, text);
    }

    frame.mark = sector_mark(true);
    const Json donut = std::get<Json>(sc::process_sector(frame, state, nullptr, "echarts").object);
    EXPECT_EQ(donut["series"][0]["radius"], Json::array({"40%", "70%"}));
    EXPECT_EQ(donut["graphic"][0]["style"]["text"], "Total: 4");
    EXPECT_EQ(sc::describe_mark(frame, "echarts").display_name, "Donut chart");
    // Pie and donut stand in a box that ends above the legend and its
    // title (the labels of the lowest slices were written over them), with
    // as much room at the top: the centre, and the donut's total drawn at
    // the page's middle, stay where they were.
    for (const Json* chart : {&pie, &donut}) {
        const Json& box = (*chart)["series"][0];
        // The legend's title stands 30 pixels above the legend.
        const double title_bottom = (*chart)["legend"]["bottom"].get<double>() + 30.0;
        EXPECT_GE(box["bottom"].get<double>(), title_bottom + 14.0);
        EXPECT_EQ(box["top"], box["bottom"]);
    }

    // A donut left unset ("UNDEFINED") is a pie, as with false.
    frame.mark = sector_mark(vexo::models::UndefinableBoolean("UNDEFINED"));
    EXPECT_EQ(std::get<Json>(sc::process_sector(frame, state, nullptr, "echarts").object), pie);
    EXPECT_EQ(sc::describe_mark(frame, "echarts").display_name, "Pie chart");

    frame.zExtent = 0.5;  // a third axis: polar bars, whatever the donut flag
    const Json polar = std::get<Json>(sc::process_sector(frame, state, nullptr, "echarts").object);
    EXPECT_EQ(keys_of(polar), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "tooltip",
                                                        "polar", "angleAxis", "radiusAxis", "legend", "series"}));
    EXPECT_EQ(polar["title"]["text"], "Polar bar chart : Count by Month");
    EXPECT_EQ(polar["angleAxis"]["data"], Json::array({"a", "b", "c"}));
    EXPECT_EQ(polar["series"][0]["coordinateSystem"], "polar");
    EXPECT_EQ(polar["series"][0]["data"][0], Json::parse(R"({"value":1,"itemStyle":{"color":"#112233"}})"));
    EXPECT_EQ(polar["polar"]["radius"], Json::parse(R"([30,"80%"])"));
    EXPECT_EQ(sc::describe_mark(frame, "echarts").display_name, "Polar bar chart");
}

TEST(SectorCharts, TitlesAreEscapedAndSlicesWithoutPaletteColoursTakeTheThemes) {
    VizFrame frame = slice_frame({"a", "b", "c"}, {0, 1, 2}, {1, 2, 3});
    frame.xTitle = "<i>&'";
    // A palette that gives no colour, and no palette at all: the slices take
    // the theme's qualitative colours, one each, so they can be told apart.
    State plain;
    State white;
    white.set("PlotTheme", "white");
    for (const State* state : {&plain, &white}) {
        std::vector<std::string> theme;
        for (const auto& color : vexo::builder::themes::resolve_theme_palette(
                 *state, vexo::models::ColorPaletteCategory::QUALITATIVE)->category_colors(3)) {
            theme.push_back(color.getHexValue());
        }
        ASSERT_EQ(std::set<std::string>(theme.begin(), theme.end()).size(), 3u);
        for (const bool with_palette : {true, false}) {
            frame.cp = with_palette
                           ? std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1}))
                           : nullptr;
            const Json pie = std::get<Json>(sc::_process_pie_echarts(frame, *state).object);
            const Json polar = std::get<Json>(sc::_process_polar_bar_echarts(frame, *state).object);
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(pie["series"][0]["data"][i]["itemStyle"]["color"], theme[i]);
                EXPECT_EQ(polar["series"][0]["data"][i]["itemStyle"]["color"], theme[i]);
            }
            const auto pie_text = vexo::testing::formatted(pie["tooltip"]["formatter"], "{name: 'a', value: 1e-5, percent: 10}");
            const auto polar_text = vexo::testing::formatted(polar["tooltip"]["formatter"], "{name: 'a', value: 1e-5}");
            if (!pie_text || !polar_text) GTEST_SKIP() << "Node.js is not available";
            EXPECT_EQ(*pie_text, "<b>&lt;i&gt;&amp;&#x27;:</b> a<br/><b>Value:</b> 0.00001 (10%)");
            EXPECT_EQ(*polar_text, "<b>&lt;i&gt;&amp;&#x27;:</b> a<br/><b>Sales:</b> 0.00001");
        }
    }
}

TEST(SectorCharts, DonutTotalIsWrittenPlainlyInTheThemesFont) {
    const std::pair<Json, const char*> totals[] = {
        {Json(1234567.0), "1234567"},
        {Json(-2500000.0), "-2500000"},
        {Json(std::int64_t{98765432}), "98765432"},
        {Json(1e21), "1e+21"},
        {Json(1234567.5), "1.23457e+06"},
        {Json(0.1 + 0.2), "0.3"},
        {Json(12.0), "12"},
        {Json(7), "7"},
        {Json(NAN), "nan"},
    };
    for (const auto& [total, text] : totals) EXPECT_EQ(sc::total_text(total), text) << total;

    // Each family quoted on its own, generic ones bare, no family twice.
    const std::pair<const char*, const char*> lists[] = {
        {"Inter Tight, Open Sans, sans-serif", "'Inter Tight', 'Open Sans', sans-serif"},
        {"Georgia", "'Georgia', 'Open Sans', sans-serif"},
        {" 'Fira Sans' ,monospace", "'Fira Sans', monospace, 'Open Sans', sans-serif"},
        {"It's", "'It\\'s', 'Open Sans', sans-serif"},
    };
    for (const auto& [list, css] : lists) EXPECT_EQ(sc::css_font_list(list), css) << list;

    // The donut's centre text: a million and more in all its digits, in the
    // theme's font.
    VizFrame frame = slice_frame({"a", "b"}, {0, 1}, {1000000, 234567});
    frame.mark = sector_mark(true);
    State state;
    const Json option = std::get<Json>(sc::process_sector(frame, state, nullptr, "echarts").object);
    const Json& style = option["graphic"][0]["style"];
    EXPECT_EQ(style["text"], "Total: 1234567");
    EXPECT_EQ(
        style["font"],
        "14px " +
            sc::css_font_list(
                vexo::builder::themes::get_echarts_theme_tokens(state).at("font_family").get<std::string>()));
    EXPECT_EQ(style["font"].get<std::string>().find("14px 'Inter Tight', "), 0u);
}

TEST(SectorEntry, RefusesOtherBackEndsAndOffersOneNote) {
    VizFrame frame;
    State state;
    try {
        (void)sc::process_sector(frame, state, nullptr, "echarts ");
        ADD_FAILURE();
    } catch (const vexo::ValueError& error) {
        EXPECT_STREQ(error.what(), "Sector mark does not support backend 'echarts ' \u2014 use 'echarts'");
    }
    EXPECT_EQ(sc::describe_mark(frame, "echarts").display_name, "Pie chart");
    EXPECT_TRUE(sc::describe_mark(frame, "echarts").extras.empty());
    EXPECT_EQ(sc::sector_widget_descriptors(state, frame),
              Json::parse(R"([{"type":"info","title":"SectorNoteTitle","text":"SectorNote"}])"));
}

// A slice a pie cannot draw (a negative amount) is neither in the series
// nor in the legend, the others keep their colours, and the journal says
// it is left out of the figure.
// A negative slice is left out with a warning; a pie left without an
// amount above 0 is an error, and never drawn as equal shares.
TEST(SectorEntry, ANegativeSliceIsLeftOutOfTheFigureAndItsLegend) {
    const struct {
        const char* name;
        std::vector<double> values;  // of the slices L0, L1, L2
        Json names;                  // the slices drawn
        Json colours;
        Json warnings;
        Json errors;  // a pie without a share to draw is not drawn
    } cases[] = {
        {"one negative", {4, -1, 2}, {"L0", "L2"}, {"#112233", "#445566"},
         {"Sector 's' (id 1): 1 slice is left out of the figure and its legend, a pie cannot draw a negative "
          "amount: 'L1' (-1.0)"},
         Json::array()},
        {"none negative", {4, 1, 2}, {"L0", "L1", "L2"}, {"#112233", "#2A3C4C", "#445566"}, Json::array(),
         Json::array()},
        {"every one negative", {-4, -1, -2}, Json::array(), Json::array(),
         {"Sector 's' (id 1): 3 slices are left out of the figure and its legend, a pie cannot draw a negative "
          "amount: 'L0' (-4.0), 'L1' (-1.0), 'L2' (-2.0)"},
         {"Sector 's' (id 1) is not drawn as a pie: no slice has an amount above 0"}},
        {"every one 0", {0, 0, 0}, {"L0", "L1", "L2"}, {"#112233", "#2A3C4C", "#445566"}, Json::array(),
         {"Sector 's' (id 1) is not drawn as a pie: no slice has an amount above 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VizFrame frame = slice_frame({"L0", "L1", "L2"}, {0, 1, 2}, c.values);
        frame.mark = sector_mark(vexo::models::UndefinableBoolean());
        State state;
        const auto result = sc::process_sector(frame, state, nullptr, "echarts");
        const Json& series = std::get<Json>(result.object)["series"][0];
        EXPECT_EQ(series["stillShowZeroSum"], false);  // slices summing to 0 draw nothing
        EXPECT_EQ(series["label"]["show"], c.errors.empty());  // nor name it
        const Json& data = series["data"];
        Json names = Json::array(), colours = Json::array();
        for (const Json& item : data) {
            names.push_back(item["name"]);
            colours.push_back(item["itemStyle"]["color"]);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(colours, c.colours);
        const Json journal = state.get("scenejournal");
        EXPECT_EQ(journal.is_object() ? journal.value("warnings", Json::array()) : Json::array(), c.warnings);
        EXPECT_EQ(journal.is_object() ? journal.value("errors", Json::array()) : Json::array(), c.errors);
    }
}

TEST(SectorInsights, DominanceFragmentationAndBalance) {
    struct Case {
        std::vector<double> values;  // one slice value per label, as sums
        Json expected;
        std::vector<std::string> warnings = {};
    };
    // A slice alone has all of the total and an entropy that rounds to zero.
    const Json alone = Json::parse(R"([{"type":"dominance","top_slice":"L0","pct":100.0},
            {"type":"balance","entropy_ratio":-0.0,"interpretation":"highly concentrated"}])");
    const Case cases[] = {
        {{90, 6, 2, 1, 1}, Json::parse(R"([{"type":"dominance","top_slice":"L0","pct":90.0},
            {"type":"fragmentation","small_slices_count":3,"combined_pct":4.0},
            {"type":"balance","entropy_ratio":0.27,"interpretation":"highly concentrated"}])")},
        {{80, 20}, Json::parse(R"([{"type":"dominance","top_slice":"L0","pct":80.0},
            {"type":"balance","entropy_ratio":0.722,"interpretation":"moderately concentrated"}])")},
        {{70, 30}, Json::parse(R"([{"type":"dominance","top_slice":"L0","pct":70.0},
            {"type":"balance","entropy_ratio":0.881,"interpretation":"evenly distributed"}])")},
        // A tie goes to the earlier label; the empty slice is small but
        // takes no part in the entropy.
        {{5, 0, 5}, Json::parse(R"([{"type":"dominance","top_slice":"L0","pct":50.0},
            {"type":"fragmentation","small_slices_count":1,"combined_pct":0.0},
            {"type":"balance","entropy_ratio":1.0,"interpretation":"evenly distributed"}])")},
        {{0, 0}, Json::array()},
        // Negative slices are left out with a warning: no share above 100 %
        // and no negative fragment.
        {{10, -1}, alone, {"Sector insights: 1 slice with a negative value left out: 'L1' (-1.0)"}},
        {{3, -5}, alone, {"Sector insights: 1 slice with a negative value left out: 'L1' (-5.0)"}},
        {{-2, 6, 2, -0.5}, Json::parse(R"([{"type":"dominance","top_slice":"L1","pct":75.0},
            {"type":"balance","entropy_ratio":0.811,"interpretation":"moderately concentrated"}])"),
         {"Sector insights: 2 slices with a negative value left out: 'L0' (-2.0), 'L3' (-0.5)"}},
        {{-1, -2}, Json::array(), {"Sector insights: 2 slices with a negative value left out: 'L0' (-1.0), 'L1' (-2.0)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        std::vector<double> codes;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            labels.push_back("L" + std::to_string(i));
            codes.push_back(static_cast<double>(i));
        }
        const VizFrame frame = slice_frame(labels, codes, c.values);
        vexo::builder::insights::WarningCollection warnings;
        EXPECT_EQ(sc::compute_insights(frame, nullptr, nullptr), c.expected) << c.expected;
        EXPECT_EQ(warnings.take(), c.warnings) << c.expected;
    }
    // Counting rows (y extent 0): codes 0, 0, 1, 2, 0 give 3, 1, 1; a
    // fractional or out-of-range code belongs to no slice.
    VizFrame counted = slice_frame({"A", "B", "C"}, {0, 0, 1, 2, 0, 0.5, 9}, {9, 9, 9, 9, 9, 9, 9});
    counted.yExtent = 0.0;
    EXPECT_EQ(sc::compute_insights(counted, nullptr, nullptr), Json::parse(R"([
        {"type":"dominance","top_slice":"A","pct":60.0},
        {"type":"balance","entropy_ratio":0.865,"interpretation":"evenly distributed"}])"));
}

}  // namespace
