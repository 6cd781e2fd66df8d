// The box and violin figures: categories, colour subgroups, series,
// orientation, titles, palettes and the texts that reach the browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "../../node_script.hpp"
#include "box_frames.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace box_frames;

// Three categories given out of natural order, two colour groups.
VizFrame grouped_frame() {
    VizFrame frame = category_frame({"item10", "item2", "item1"}, {0, 1, 2, 0, 1, 2, 0, 1}, {5, 1, 2, 6, 3, 4, 7, 2});
    color_groups(frame, {0, 0, 0, 1, 1, 1, 1, 1}, {"low", "high"});
    return frame;
}

TEST(BoxFigure, ColourSubgroupsGiveOneSeriesPerColourInNaturalCategoryOrder) {
    const VizFrame frame = grouped_frame();
    const State state;
    const auto result = wg::_process_box_echarts(frame, state);
    ASSERT_EQ(result.kind, "echarts");
    const Json option = option_of(result);
    EXPECT_EQ(keys_of(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title",
                                                         "xAxis", "yAxis", "tooltip", "legend", "series",
                                                         "dataZoom", "graphic"}));
    EXPECT_EQ(option["renderer"], "svg");
    EXPECT_EQ(option["xAxis"]["type"], "category");
    EXPECT_EQ(option["xAxis"]["data"], Json::array({"item1", "item2", "item10"}));
    EXPECT_EQ(option["yAxis"]["type"], "value");
    EXPECT_EQ(option["legend"]["show"], true);
    EXPECT_EQ(option["title"]["text"], "Box plot: Distribution of \"Score\" by \"Group\" colored by \"Kind\"");
    const Json& series = option["series"];
    ASSERT_EQ(series.size(), 2u);
    // Colour series in the order of the colour labels.
    EXPECT_EQ(series[0]["name"], "low");
    EXPECT_EQ(series[1]["name"], "high");
    EXPECT_EQ(series[0]["itemStyle"]["color"], "#112233");
    EXPECT_EQ(series[1]["itemStyle"]["color"], "#445566");
    // low: item1 {2}, item2 {1}, item10 {5}; high: item1 {4}, item2 {3, 2}, item10 {6, 7}.
    EXPECT_EQ(series[0]["data"], Json::parse("[[2.0,2.0,2.0,2.0,2.0],[1.0,1.0,1.0,1.0,1.0],[5.0,5.0,5.0,5.0,5.0]]"));
    EXPECT_EQ(series[1]["data"],
              Json::parse("[[4.0,4.0,4.0,4.0,4.0],[2.0,2.25,2.5,2.75,3.0],[6.0,6.25,6.5,6.75,7.0]]"));
}

// Each colour subgroup draws a box (or a violin) for every category:
// categories × subgroups past what a figure draws are refused, naming both
// counts and the bound, before any summary is made.
TEST(BoxFigure, CategoriesTimesColourSubgroupsAreBoundedTogether) {
    const std::size_t n = 1001;  // 1002001 boxes
    std::vector<std::string> labels;
    std::vector<std::string> colours;
    std::vector<double> codes;
    std::vector<double> values;
    for (std::size_t i = 0; i < n; ++i) {
        labels.push_back("c" + std::to_string(i));
        colours.push_back("k" + std::to_string(i));
        codes.push_back(static_cast<double>(i));
        values.push_back(static_cast<double>(i % 7));
    }
    VizFrame frame = category_frame(labels, codes, values);
    color_groups(frame, codes, colours);
    for (const bool violin : {false, true}) {
        SCOPED_TRACE(violin ? "violin" : "box");
        try {
            (void)(violin ? wg::_process_violin_echarts(frame, State()) : wg::_process_box_echarts(frame, State()));
            ADD_FAILURE() << "1002001 were drawn";
        } catch (const vexo::ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      violin ? "Violin mark: 1001 categories × 1001 colour subgroups would draw 1002001 violins, "
                               "more than the 1000000 a figure draws; colour the violins by a field of fewer "
                               "categories, or filter the data"
                             : "Box mark: 1001 categories × 1001 colour subgroups would draw 1002001 boxes, more "
                               "than the 1000000 a figure draws; colour the boxes by a field of fewer categories, "
                               "or filter the data");
        }
    }
    // A page draws each violin's density curve: 126 categories × 125
    // subgroups are within the bound as violins, not as curve points.
    std::vector<std::string> few_labels(labels.begin(), labels.begin() + 126);
    std::vector<std::string> few_colours(colours.begin(), colours.begin() + 125);
    std::vector<double> category_codes;
    std::vector<double> colour_codes;
    std::vector<double> few_values;
    for (std::size_t c = 0; c < 126; ++c) {
        for (std::size_t k = 0; k < 125; ++k) {
            category_codes.push_back(static_cast<double>(c));
            colour_codes.push_back(static_cast<double>(k));
            few_values.push_back(static_cast<double>((c + k) % 5));
        }
    }
    VizFrame crowded = category_frame(few_labels, category_codes, few_values);
    color_groups(crowded, colour_codes, few_colours);
    State page;
    page.set_object(vexo::DEFERRED_ARRAYS_KEY, std::make_shared<vexo::DeferredArrays>());
    try {
        (void)wg::_process_violin_echarts(crowded, page);
        ADD_FAILURE() << "1008000 curve points were drawn";
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Violin mark: 15750 violins × 64 density points would draw 1008000 curve points, more than the "
                  "1000000 a figure draws; draw the violins by a field of fewer categories, or filter the data");
    }
}

// The median line and the whiskers are drawn in the theme's text colour,
// apart from each box's fill, with colour subgroups and without.
TEST(BoxFigure, TheMedianShowsAgainstTheBoxFill) {
    const State state;
    const Json text = vexo::builder::themes::get_echarts_theme_tokens(state).at("text_primary");
    const VizFrame frames[] = {category_frame({"a", "b"}, {0, 0, 1, 1}, {1, 2, 3, 4}), grouped_frame()};
    for (const VizFrame& frame : frames) {
        const Json option = option_of(wg::_process_box_echarts(frame, state));
        SCOPED_TRACE(option["series"].size() == 1 ? "one series" : "colour subgroups");
        for (const Json& series : option["series"]) {
            const Json& style = series["itemStyle"];
            EXPECT_EQ(style["borderColor"], text);
            EXPECT_NE(style["borderColor"], style["color"]);
        }
    }
}

// Rows that meet the colours as c3, c1, c0, c2: the legend of boxes and
// violins alike lists c0, c1, c2, c3, each swatch in its palette colour.
TEST(BoxFigure, LegendsListTheColoursInTheCategoriesOrder) {
    VizFrame frame = category_frame({"a", "b"}, {0, 0, 0, 0, 1, 1, 1, 1}, {5, 1, 2, 6, 3, 4, 7, 2});
    color_groups(frame, {3, 1, 0, 2, 2, 0, 1, 3}, {"c0", "c1", "c2", "c3"});
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette(
        {.id = 1, .type = vexo::models::ColorPaletteCategory::QUALITATIVE,
         .colors = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00"}}));
    const std::vector<std::string> order = {"c0", "c1", "c2", "c3"};
    const std::vector<std::string> colours = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00"};
    for (const bool violin : {false, true}) {
        SCOPED_TRACE(violin ? "violin" : "box");
        frame.mark = box_mark(violin, false);
        const Json option =
            option_of(violin ? wg::_process_violin_echarts(frame, State()) : wg::_process_box_echarts(frame, State()));
        // ECharts draws a box plot's legend icon from its series' border (the
        // text colour, for the median): each entry states its own colour,
        // fill and border alike, so the swatch shows its group's colour.
        std::vector<std::string> names, shown;
        ASSERT_TRUE(option["legend"]["data"].is_array());
        for (const Json& entry : option["legend"]["data"]) {
            names.push_back(entry["name"]);
            shown.push_back(entry["itemStyle"]["color"]);
            EXPECT_EQ(entry["itemStyle"]["borderColor"], entry["itemStyle"]["color"]);
        }
        EXPECT_EQ(names, order);
        EXPECT_EQ(shown, colours);
    }
}

TEST(BoxFigure, WithoutSubgroupsOneSeriesNamedByTheValueTitle) {
    VizFrame frame = category_frame({"a", "b"}, {0, 0, 1, 1}, {1, 2, 3, 4});
    frame.mark = box_mark(false, true);
    const Json option = option_of(wg::_process_box_echarts(frame, State()));
    // Horizontal: the value axis on x, the categories on y.
    EXPECT_EQ(option["xAxis"]["type"], "value");
    EXPECT_EQ(option["yAxis"]["data"], Json::array({"a", "b"}));
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_EQ(option["series"][0]["name"], "Score");
    EXPECT_EQ(option["legend"]["show"], false);
    EXPECT_FALSE(option.contains("graphic"));

    // A palette without colours falls back to one colour, no failure.
    frame.cp = palette({});
    const Json fallback = option_of(wg::_process_box_echarts(frame, State()));
    EXPECT_EQ(fallback["series"][0]["itemStyle"]["color"], "#5470c6");

    // Axes that cannot be drawn: an empty result.
    frame.isYDiscrete = true;
    const auto none = wg::_process_box_echarts(frame, State());
    EXPECT_FALSE(none.kind);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(none.object));
}

// Values in the millions: the upright value axis's labels run to
// "4,000,000" (nine characters of 12 px), so its name lies past them, in
// the box figure as in the violin.
TEST(BoxFigure, ValueAxisNameClearsTheTickLabels) {
    for (const bool violin : {false, true}) {
        SCOPED_TRACE(violin ? "violin" : "box");
        VizFrame frame = category_frame({"a", "b"}, {0, 0, 1, 1}, {1e6, 2e6, 3e6, 4e6});
        frame.mark = box_mark(violin, false);
        const Json option =
            option_of(violin ? wg::_process_violin_echarts(frame, State()) : wg::_process_box_echarts(frame, State()));
        ASSERT_EQ(option["yAxis"]["type"], "value");
        EXPECT_GT(option["yAxis"]["nameGap"].get<int>(), 8 + vexo::builder::label_text_width("4,000,000"));
    }
}

// Values either side of 0 (temperatures): the category axis stays at the
// plot's edge by its labels instead of crossing the boxes at 0.
TEST(BoxFigure, TheCategoryAxisStaysByItsLabelsWhenValuesCrossZero) {
    for (const bool violin : {false, true}) {
        for (const bool horizontal : {false, true}) {
            SCOPED_TRACE(std::string(violin ? "violin" : "box") + (horizontal ? ", lying" : ", upright"));
            VizFrame frame = category_frame({"a", "b"}, {0, 0, 0, 1, 1, 1}, {-15, -1, 12, -12, 2, 16});
            frame.mark = box_mark(violin, horizontal);
            const Json option = option_of(violin ? wg::_process_violin_echarts(frame, State())
                                                 : wg::_process_box_echarts(frame, State()));
            const Json& categories = option[horizontal ? "yAxis" : "xAxis"];
            ASSERT_EQ(categories["type"], "category");
            EXPECT_EQ(categories["axisLine"]["onZero"], false);
        }
    }
}

TEST(BoxFigure, WithoutCategoryAxisTheColoursAreTheCategories) {
    VizFrame frame = category_frame({}, {0, 0, 0, 0}, {1, 2, 3, 4});
    frame.isXDiscrete = false;
    frame.xExtent = 0.0;
    color_groups(frame, {1, 0, 1, 0}, {"b", "a"});
    const Json option = option_of(wg::_process_box_echarts(frame, State()));
    EXPECT_EQ(option["xAxis"]["data"], Json::array({"a", "b"}));
    EXPECT_EQ(option["xAxis"]["name"], "Kind");
    EXPECT_EQ(option["title"]["text"], "Box plot: Distribution of \"Score\" by \"Kind\" colored by \"Kind\"");
}

TEST(ViolinFigure, WithoutCategoryOrColourChannelNoAxisIsNamedEmpty) {
    // One group of values, no category axis and no colour channel (its
    // title "EMPTY"): the violin, like the box, names no category.
    VizFrame frame = category_frame({}, {0, 0, 0, 0}, {1, 2, 3, 4});
    frame.isXDiscrete = false;
    frame.xExtent = 0.0;
    for (const bool violin : {true, false}) {
        SCOPED_TRACE(violin ? "violin" : "box");
        frame.mark = box_mark(violin, false);
        const Json option = option_of(violin ? wg::_process_violin_echarts(frame, State())
                                             : wg::_process_box_echarts(frame, State()));
        EXPECT_EQ(option["xAxis"]["name"], "");
        const std::string title = option["title"]["text"];
        EXPECT_EQ(title, std::string(violin ? "Violin" : "Box") + " plot: Distribution of \"Score\"");
        EXPECT_EQ(option.dump().find("EMPTY"), std::string::npos);
    }
}

// Odd codes and cells: every box of the figure holds the five numbers of
// the rows whose table texts (_resolve_discrete_df) are its category and
// colour, every such group has its box, the categories run in natural
// order and the colours (the legend) in the categories' order: labelled
// ones by code, then numbers by value, then other texts, whatever order
// the rows meet them in.
TEST(BoxFigure, BoxesHoldTheRowsOfTheirCategoryAndColourTexts) {
    const double nan = std::nan("");
    const std::vector<double> codes = {0, 1, 2, 2.7, -0.0, 7, -1, nan, 1, 0, 2, 1, 0, 1, 2, 3};
    const std::vector<double> values = {5, 1, 2, 6, 3, 4, 7, 2, nan, 8, 9, 1.5, 2.5, 3.5, 4.5, 0.5};
    const std::vector<double> colours = {1, 0, 1, 0, 2, 1, nan, 0, 1, 5, 0, 1, 0, 0, 1, 1};
    struct Case {
        std::string name;
        VizFrame frame;
        std::vector<std::string> colours = {};  // the series of a grouped figure
    };
    const std::vector<std::string> labelled = {"low", "high", "mid", "5", ""};
    std::vector<Case> cases;
    {
        VizFrame f = category_frame({"item10", "item2", "item1", "item3"}, codes, values);
        color_groups(f, colours, {"low", "high", "mid"});
        cases.push_back({"float codes, discrete colour", f, labelled});
    }
    {
        VizFrame f = category_frame({}, codes, values);
        std::vector<std::string> texts = {"b", "a10", "a2", "a2", "c", "b", "a10", "c", "b", "a2", "b", "c", "c", "a10", "b", "a2"};
        f.x = Column::string(texts);
        color_groups(f, colours, {"low", "high"});
        cases.push_back({"text categories without labels", f, {"low", "high", "2", "5", ""}});
    }
    {
        VizFrame f = category_frame({"p", "q", "r"}, codes, values);
        std::vector<std::int64_t> ints = {0, 1, 2, 2, 0, 7, -1, 0, 1, 0, 2, 1, 0, 1, 2, 3};
        std::vector<bool> valid(ints.size(), true);
        valid[7] = false;
        f.x = Column::int64(ints, valid);
        color_groups(f, colours, {"low", "high", "mid"});
        cases.push_back({"int64 codes with a missing one", f, labelled});
    }
    {
        VizFrame f = category_frame({"item10", "item2", "item1", "item3"}, codes, values);
        f.color = Column::float64(colours);  // numbers, not relabelled
        f.colorTitle = "Level";
        cases.push_back({"numeric colour", f, {"0.0", "1.0", "2.0", "5.0", "nan"}});
    }
    {
        VizFrame f = category_frame({}, codes, values);
        f.isXDiscrete = false;
        f.xExtent = 0.0;
        color_groups(f, colours, {"low", "high"});
        cases.push_back({"colours as categories", f});
    }
    {
        // Enough rows for the row loops to run in blocks: whole codes and
        // NaN only, the rows of every box spread over the whole column.
        const std::vector<double> whole = {3, 1, 2, 3, 0, 3, 1, nan, 1, 0, 2, 1, 0, 1, 2, 3};
        std::vector<double> many_codes, many_values, many_colours;
        for (int copy = 0; copy < 5000; ++copy) {
            for (std::size_t k = 0; k < whole.size(); ++k) {
                many_codes.push_back(whole[k]);
                many_values.push_back(values[k] + copy * 0.001);
                many_colours.push_back(copy < 4000 && colours[k] == 2 ? 1 : colours[k]);
            }
        }
        VizFrame f = category_frame({"item10", "item2", "item1", "item3"}, many_codes, many_values);
        color_groups(f, many_colours, {"low", "high", "mid"});
        cases.push_back({"80,000 rows of whole codes", f, labelled});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wg::BoxTable df = wg::_resolve_discrete_df(c.frame);
        const std::string category_column = c.frame.isXDiscrete ? "x" : "color";
        std::map<std::pair<std::string, std::string>, std::vector<double>> groups;
        std::set<std::string> category_texts, colour_texts;
        for (std::size_t row = 0; row < df.rows(); ++row) {
            const std::string category = wg::cell_text(df.column(category_column)[row]);
            const std::string colour = wg::cell_text(df.column("color")[row]);
            const Json& value = df.column("y")[row];
            groups[{category, colour}].push_back(value.is_number() ? value.get<double>() : nan);
            category_texts.insert(category);
            colour_texts.insert(colour);
        }
        const Json option = option_of(wg::_process_box_echarts(c.frame, State()));
        const Json& labels = option["xAxis"]["data"];
        std::vector<std::string> shown;
        for (const Json& label : labels) shown.push_back(label.get<std::string>());
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), category_texts);
        for (std::size_t k = 1; k < shown.size(); ++k)
            EXPECT_FALSE(vexo::natural_key(shown[k]) < vexo::natural_key(shown[k - 1])) << shown[k];
        const Json& series = option["series"];
        const bool grouped = c.frame.isXDiscrete ? series.size() > 1 || colour_texts.size() > 1 : true;
        if (c.frame.isXDiscrete && grouped) {
            std::vector<std::string> names;
            for (const Json& s : series) names.push_back(s["name"].get<std::string>());
            EXPECT_EQ(names, c.colours);
        }
        std::size_t boxes = 0;
        for (const Json& s : series) {
            for (std::size_t k = 0; k < labels.size(); ++k) {
                std::vector<double> rows;
                for (const auto& [key, v] : groups) {
                    if (key.first == shown[k] && (!grouped || key.second == s["name"].get<std::string>()))
                        rows.insert(rows.end(), v.begin(), v.end());
                }
                EXPECT_EQ(s["data"][k], wg::summary_json(wg::_five_number_summary(rows))) << shown[k];
                boxes += s["data"][k][0].is_null() ? 0 : 1;
            }
        }
        std::size_t filled = 0;
        for (const auto& [key, v] : groups) {
            filled += std::any_of(v.begin(), v.end(), [](double x) { return !std::isnan(x); }) ? 1 : 0;
        }
        if (grouped) {
            EXPECT_EQ(boxes, filled);
        }
    }
}

TEST(BoxFigure, LabelsReachTheBrowserOnlyAsDataAndEscapedText) {
    VizFrame frame = category_frame({"</script><b>&'\"", "__JSFN__alert(1)"}, {0, 0, 1, 1}, {1, 2, 3, 4});
    const Json option = option_of(wg::_process_box_echarts(frame, State()));
    const std::string formatter = option["tooltip"]["formatter"];
    // The category name is escaped in the browser, never written into the
    // function text.
    EXPECT_EQ(formatter.find("</script>"), std::string::npos);
    EXPECT_NE(formatter.find("'<b>'+_escHtml(params.name)+'</b>"), std::string::npos);
    // A label that looks like function text stays a plain label.
    for (const Json& label : option["xAxis"]["data"]) {
        EXPECT_FALSE(vexo::builder::is_jsfn_text(label.get<std::string>())) << label;
    }
}

// The tooltip ECharts shows for a box reads its five numbers, and for a
// violin's inner box its quartiles: ECharts hands the value over with the
// category's index before them.
TEST(BoxFigure, TooltipsShowTheSummaryEChartsHandsOver) {
    // Group "a": 1, 2, 3, 4, 5; group "b": 10, 20, 30, 40, 50.
    const VizFrame frame = category_frame({"a", "b"}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 10, 20, 30, 40, 50});
    VizFrame violin = frame;
    violin.mark = box_mark(true, false);
    struct Case {
        const char* name;
        Json option;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"box", option_of(wg::_process_box_echarts(frame, State())),
         {"<b>b</b>", "min: 10", "Q1: 20", "median: 30", "Q3: 40", "max: 50"}},
        {"violin's inner box", option_of(wg::_process_violin_echarts(violin, State())),
         {"<b>b</b>", "Q1: 20", "median: 30", "Q3: 40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t boxes = 0;
        for (const Json& series : c.option["series"]) {
            if (series.value("type", "") == "boxplot") break;
            ++boxes;
        }
        ASSERT_LT(boxes, c.option["series"].size());
        const auto shown = vexo::testing::echarts_tooltip_texts(VEXO_JS_MODULES_DIR, c.option.dump(), fmt::format("[[{}, 1]]", boxes));
        if (!shown) GTEST_SKIP() << "no Node.js or ECharts";
        const std::string text = Json::parse(shown->substr(0, shown->find('\n'))).get<std::string>();
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = text.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in " << text;
        }
        EXPECT_EQ(text.find("min: 1<"), std::string::npos) << text;
    }
}

// A page's violin in a chart whose tooltip follows the axis (one shared
// with bars over the same x) reads, in that tooltip, the lowest and the
// highest value its shape spans, and its inner box its quartiles and
// median: neither a minimum nor a maximum, which lie on its box.
TEST(ViolinFigure, AnAxisTooltipReadsTheViolinsSpan) {
    // Group "a": 1, 2, 3, 4, 5; group "b": 10, 20, 30, 40, 50.
    VizFrame frame = category_frame({"a", "b"}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 10, 20, 30, 40, 50});
    frame.mark = box_mark(true, false);
    State page;
    page.set_object(vexo::DEFERRED_ARRAYS_KEY, std::make_shared<vexo::DeferredArrays>());
    Json option = option_of(wg::_process_violin_echarts(frame, page));
    option["tooltip"]["trigger"] = "axis";
    for (const bool horizontal : {false, true}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        if (horizontal) {
            frame.mark = box_mark(true, true);
            option = option_of(wg::_process_violin_echarts(frame, page));
            option["tooltip"]["trigger"] = "axis";
        }
        ASSERT_EQ(option["series"][0]["type"], "custom");
        const auto shown = vexo::testing::echarts_tooltip_texts(VEXO_JS_MODULES_DIR, option.dump(), "[[0, 1]]");
        if (!shown) GTEST_SKIP() << "no Node.js or ECharts";
        const std::string text = Json::parse(shown->substr(0, shown->find('\n'))).get<std::string>();
        for (const char* part : {"lowest", "|10}", "highest", "|50}", "|Q1}", "|20}", "|median}", "|30}", "|Q3}", "|40}"}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        }
        for (const char* part : {"|min}", "|max}"}) EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
    }
}

TEST(ViolinFigure, LabelsTravelAsDataNeverAsProgramText) {
    VizFrame frame = category_frame({"</script>\"'", "__JSFN__x"}, {0, 0, 1, 1}, {1, 2, 3, 4});
    color_groups(frame, {0, 1, 0, 1}, {"</script><i>", "__JSFN__y"});
    frame.mark = box_mark(true, false);
    const Json option = option_of(wg::_process_violin_echarts(frame, State()));
    const Json& violin = option["series"][0];
    // The drawing text is the constant: no label is written into it.
    EXPECT_EQ(violin["renderItem"], wg::VIOLIN_RENDER_ITEM_JS);
    EXPECT_EQ(violin["data"][0]["value"][0], "</script>\"'");
    // Labels and series names that look like function text stay labels.
    EXPECT_FALSE(vexo::builder::is_jsfn_text(violin["data"][2]["value"][0].get<std::string>()));
    for (const Json& entry : option["legend"]["data"]) {
        EXPECT_FALSE(vexo::builder::is_jsfn_text(entry["name"].get<std::string>()));
    }
    for (std::size_t i = 1; i < option["series"].size(); ++i) {
        EXPECT_FALSE(vexo::builder::is_jsfn_text(option["series"][i]["name"].get<std::string>()));
    }
}

TEST(ViolinFigure, ItemsCarryCategoryValueAndSubgroupUnderSlimBoxes) {
    VizFrame frame = grouped_frame();
    frame.mark = box_mark(true, false);
    frame.y = Column::float64({5, 1, 2, 6, 3, std::nan(""), 7, 2});
    const Json option = option_of(wg::_process_violin_echarts(frame, State()));
    EXPECT_EQ(keys_of(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title",
                                                         "xAxis", "yAxis", "tooltip", "color", "legend", "series",
                                                         "dataZoom", "graphic"}));
    EXPECT_EQ(option["title"]["text"], "Violin plot: Distribution of \"Score\" by \"Group\" grouped by \"Kind\"");
    EXPECT_EQ(option["color"], Json::array({"#112233", "#445566"}));
    EXPECT_EQ(option["legend"]["data"], Json::parse(R"([{"name":"low","itemStyle":{"color":"#112233","borderColor":"#112233"}},
                                                        {"name":"high","itemStyle":{"color":"#445566","borderColor":"#445566"}}])"));
    const Json& series = option["series"];
    ASSERT_EQ(series.size(), 3u);
    const Json& violin = series[0];
    EXPECT_EQ(keys_of(violin), (std::vector<std::string>{"type", "name", "renderItem", "colorBy", "data",
                                                         "itemPayload", "z", "progressive"}));
    EXPECT_EQ(violin["renderItem"], wg::VIOLIN_RENDER_ITEM_JS);
    EXPECT_EQ(violin["itemPayload"],
              (Json{{"binCount", 64}, {"bandWidthScale", 0.9}, {"areaOpacity", 0.35}, {"strokeWidth", 2}}));
    // Rows in natural category order; the NaN value is left out.
    ASSERT_EQ(violin["data"].size(), 7u);
    EXPECT_EQ(violin["data"][0], Json::parse(R"({"value":["item1",2.0,0],"itemStyle":{"color":"#112233"}})"));
    EXPECT_EQ(violin["data"][1]["value"], Json::parse(R"(["item2",1.0,0])"));
    EXPECT_EQ(violin["data"][2]["value"], Json::parse(R"(["item2",3.0,1])"));
    EXPECT_EQ(violin["data"][2]["itemStyle"]["color"], "#445566");
    // One overlay per colour, whiskers collapsed onto the box.
    EXPECT_EQ(series[1]["name"], "low");
    EXPECT_EQ(series[2]["name"], "high");
    EXPECT_EQ(series[2]["data"][2], Json::parse("[6.25,6.25,6.5,6.75,6.75]"));
    EXPECT_EQ(series[2]["emphasis"], (Json{{"disabled", true}}));
    EXPECT_EQ(series[2]["itemStyle"]["borderWidth"], 2);
    EXPECT_EQ(series[2]["boxWidth"], Json::array({8, 14}));
    EXPECT_EQ(series[2]["z"], 2);
    EXPECT_EQ(violin["progressive"], 0);
}

TEST(ViolinFigure, SingleGroupColoursEachCategoryAndHorizontalSwapsAxes) {
    VizFrame frame = category_frame({"a", "b", "c"}, {0, 1, 2, 0}, {1, 2, 3, 4});
    frame.mark = box_mark(true, true);
    frame.cp = palette({"#112233", "#445566"});
    const Json option = option_of(wg::_process_violin_echarts(frame, State()));
    EXPECT_EQ(option["legend"]["show"], false);
    EXPECT_TRUE(option["legend"]["data"].is_null());
    EXPECT_EQ(option["xAxis"]["type"], "value");
    const Json& violin = option["series"][0];
    EXPECT_EQ(violin["encode"], (Json{{"x", 1}, {"y", 0}}));
    EXPECT_EQ(violin["itemPayload"]["horizontal"], true);
    const std::string program = violin["renderItem"];
    EXPECT_NE(program.find("var hz=true;"), std::string::npos);
    EXPECT_EQ(program.size(), wg::VIOLIN_RENDER_ITEM_JS.size() - std::string_view("!!(pl&&pl.horizontal)").size() +
                                  std::string_view("true").size());
    EXPECT_EQ(violin["data"][2]["value"][0], "b");
    // Three colours sampled, one per category: b takes the middle one.
    EXPECT_EQ(violin["data"][2]["itemStyle"]["color"], "#2A3C4C");
    ASSERT_EQ(option["series"].size(), 2u);
    EXPECT_EQ(option["series"][1]["name"], "distribution");
    EXPECT_EQ(option["series"][1]["data"][2]["itemStyle"]["color"], "#445566");

    // No colour at all: one fallback colour instead of a division by zero.
    frame.cp = palette({});
    const Json fallback = option_of(wg::_process_violin_echarts(frame, State()));
    EXPECT_EQ(fallback["color"], Json::array({"#5470c6"}));
    EXPECT_EQ(fallback["series"][0]["data"][2]["itemStyle"]["color"], "#5470c6");

    // Nothing usable: an empty result.
    frame.y = Column::float64({std::nan(""), std::nan(""), std::nan(""), std::nan("")});
    EXPECT_FALSE(wg::_process_violin_echarts(frame, State()).kind);
}

}  // namespace
