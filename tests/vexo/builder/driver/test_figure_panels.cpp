// The panels of figure.html: which figures share a chart, how each panel
// is titled and what it says under its title, and what the page draws
// above a histogram's overlaid groups.
#include "vexo/builder/driver/figure_panels.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../node_script.hpp"
#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/builder/themes/theme.hpp"

namespace {

using vexo::Json;
using vexo::PageFigure;
using vexo::builder::figure_panels;

Json J(const char* text) { return Json::parse(text); }

const Json& tokens() {
    return vexo::builder::themes::echarts_theme_tokens()["white"];
}

std::vector<Json> panels_of(const std::vector<Json>& figures, const std::vector<PageFigure>& pages) {
    std::vector<const Json*> in;
    std::vector<const PageFigure*> added;
    for (const Json& figure : figures) in.push_back(&figure);
    for (const PageFigure& page : pages) added.push_back(&page);
    return figure_panels(in, added, tokens());
}

std::vector<std::string> series_types(const Json& panel) {
    std::vector<std::string> out;
    for (const Json& series : panel["series"]) out.push_back(series.value("type", ""));
    return out;
}

// Figures over one x field share a chart (and its one x axis); a pie, a
// scatter over another field and a 3D figure stand apart. Each panel of
// several is titled by its marks' names and says under its title what its
// own marks left out, after its own subtitle.
TEST(FigurePanels, FiguresOverOneXFieldShareAChartTheOthersStandApart) {
    const std::vector<Json> figures = {
        J(R"({"title": {"text": "doc"}, "xAxis": {"type": "category", "name": "Month", "data": ["Nov", "Apr"]},
              "yAxis": {"type": "value", "name": "Rain"},
              "series": [{"type": "bar", "data": [98, 40], "itemStyle": {"color": "#5470c6"}}]})"),
        J(R"({"title": {"text": "doc", "subtext": "smoothed"}, "series": [{"type": "pie", "data": [{"name": "Nov", "value": 98}]}]})"),
        J(R"({"title": {"text": "doc"}, "xAxis": {"type": "category", "name": "Month"},
              "yAxis": {"type": "value", "name": "Temperature"},
              "series": [{"type": "line", "data": [["Apr", 9.9], ["Nov", 5.6]],
                          "itemStyle": {"color": "#5470c6"}, "lineStyle": {"color": "#5470c6"}}]})"),
        J(R"({"xAxis": {"type": "value", "name": "Rain"}, "yAxis": {"type": "value", "name": "Temperature"},
              "series": [{"type": "scatter", "data": [[98, 5.6]]}]})"),
        J(R"({"xAxis3D": {"name": "Month"}, "series": [{"type": "scatter3D", "data": [[1, 2, 3]]}]})"),
    };
    std::vector<PageFigure> pages(5);
    pages[0].mark_name = "rain";
    pages[1].mark_name = "rain share";
    pages[1].notes = {"Sector 'rain share' (id 2): 1 slice is left out"};
    pages[2].mark_name = "temperature";
    pages[2].notes = {"LineMark 'temperature' (id 3): 1 row is left out"};
    pages[3].mark_name = "rain and temperature";
    const std::vector<Json> panels = panels_of(figures, pages);
    ASSERT_EQ(panels.size(), 4u);
    // Figures given up to their panels (moved, not copied) make the same.
    {
        std::vector<Json> given = figures;
        std::vector<const PageFigure*> added;
        for (const PageFigure& page : pages) added.push_back(&page);
        EXPECT_EQ(figure_panels(std::move(given), added, tokens()), panels);
    }
    EXPECT_EQ(series_types(panels[0]), (std::vector<std::string>{"bar", "line"}));
    EXPECT_TRUE(panels[0]["xAxis"].is_object()) << panels[0]["xAxis"].dump();
    EXPECT_EQ(panels[0]["xAxis"]["data"], J(R"(["Nov", "Apr"])"));
    EXPECT_EQ(panels[0]["series"][1]["data"], J(R"([["Nov", 5.6], ["Apr", 9.9]])"));
    // The two marks of one colour are told apart: the line takes the next
    // colour ECharts draws in, each value axis its mark's colour.
    EXPECT_EQ(panels[0]["series"][1]["lineStyle"]["color"], "#91cc75");
    EXPECT_EQ(panels[0]["series"][1]["itemStyle"]["color"], "#91cc75");
    EXPECT_EQ(panels[0]["yAxis"][0]["nameTextStyle"]["color"], "#5470c6");
    EXPECT_EQ(panels[0]["yAxis"][1]["nameTextStyle"]["color"], "#91cc75");
    EXPECT_EQ(panels[0]["yAxis"][1]["position"], "right");
    EXPECT_EQ(series_types(panels[1]), std::vector<std::string>{"pie"});
    EXPECT_EQ(series_types(panels[2]), std::vector<std::string>{"scatter"});
    EXPECT_EQ(series_types(panels[3]), std::vector<std::string>{"scatter3D"});

    EXPECT_EQ(panels[0]["title"]["text"], "rain \u00b7 temperature");
    EXPECT_EQ(panels[0]["title"]["subtext"], "LineMark 'temperature' (id 3): 1 row is left out");
    EXPECT_EQ(panels[1]["title"]["text"], "rain share");
    EXPECT_EQ(panels[1]["title"]["subtext"], "smoothed\nSector 'rain share' (id 2): 1 slice is left out");
    EXPECT_FALSE(panels[2]["title"].contains("subtext"));
    EXPECT_FALSE(panels[3].contains("title")) << "a figure of no title and no name keeps none";
    // Each panel takes the theme's layout, its plot under its own title.
    for (const Json& panel : panels) EXPECT_TRUE(panel.contains("grid")) << panel.dump();
    EXPECT_EQ(panels[2]["grid"]["top"], 48);
    EXPECT_EQ(panels[1]["grid"]["top"], 48 + 2 * 16);
}

// A long note under a panel's title is set in lines of at most 56
// characters, each but the last as full as the words allow (the lines were set again
// at 120 characters, a word and its line break counted as one, which left
// a word on a line of its own); a panel without a legend or a slider leaves
// the room under its x axis to the page, one with a legend keeps it.
TEST(FigurePanels, APanelsNoteAndItsRoomBelowThePlot) {
    const std::string note = "Line mark: 72 rows that share their x value were averaged into 6 points (the line has 6 "
                             "points for 72 rows); their own y values are left out of it";
    const Json points = J(R"({"xAxis": {"type": "value", "name": "Rain"}, "yAxis": {"type": "value", "name": "Sun"},
                              "series": [{"type": "scatter", "data": [[1, 2]]}]})");
    Json with_legend = points;
    with_legend["xAxis"]["name"] = "Wind";
    with_legend["legend"] = {{"show", true}};
    std::vector<PageFigure> pages(2);
    pages[0].notes = {note};
    const std::vector<Json> panels = panels_of({points, with_legend}, pages);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0]["title"]["subtext"], vexo::builder::construction::wrap_words(note, 56));
    const std::string subtext = panels[0]["title"]["subtext"].get<std::string>();
    std::size_t start = 0;
    for (std::size_t end = subtext.find('\n'); start < subtext.size(); end = subtext.find('\n', start)) {
        if (end == std::string::npos) end = subtext.size();
        EXPECT_LE(end - start, 56u);
        if (end < subtext.size()) {
            EXPECT_GT(end - start, 36u) << "a line of a few words: " << subtext.substr(start, end - start);
        }
        start = end + 1;
    }
    EXPECT_EQ(panels[0]["grid"]["bottom"], 16);
    EXPECT_EQ(panels[1]["grid"]["bottom"], panels_of({with_legend}, {})[0]["grid"]["bottom"]);
}

// A smoothed line sharing its chart with bars in the order of their values
// is drawn straight in the bars' order; the panel says so under its title
// and the journal hears it once for the mark.
TEST(FigurePanels, ALineInTheBarsOrderIsDrawnStraightAndSaysSo) {
    const std::vector<Json> figures = {
        J(R"({"xAxis": {"type": "category", "name": "Month", "data": ["Nov", "Apr", "Aug"]},
              "series": [{"type": "bar", "data": [98, 85, 40]}]})"),
        J(R"({"xAxis": {"type": "category", "name": "Month"},
              "series": [{"type": "line", "smooth": true, "data": [["Apr", 9.9], ["Aug", 19.1], ["Nov", 5.6]]},
                         {"type": "line", "smooth": true, "data": [["Apr", 3.1], ["Aug", 2.0], ["Nov", 4.2]]}]})"),
    };
    std::vector<PageFigure> pages(2);
    pages[0].mark_name = "rain";
    pages[1].mark_name = "temperature";
    pages[1].mark_kind = "LineMark";
    std::vector<const Json*> in{&figures[0], &figures[1]};
    std::vector<const PageFigure*> added{&pages[0], &pages[1]};
    std::vector<std::string> journal;
    const std::vector<Json> panels = figure_panels(in, added, tokens(), &journal);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["series"][1]["smooth"], false);
    EXPECT_EQ(panels[0]["series"][2]["smooth"], false);
    ASSERT_EQ(journal, std::vector<std::string>{vexo::builder::unsmoothed_line_note("LineMark 'temperature'")});
    EXPECT_EQ(panels[0]["title"]["subtext"], vexo::builder::construction::wrap_words(journal[0], 120));
}

// Figures sharing a chart keep the entries of each one's legend: the chart
// shows the first shown legend, listing every shown legend's entries (or,
// for one that lists none, its figure's named series).
TEST(FigurePanels, FiguresSharingAChartKeepEachOnesLegend) {
    const Json bars = J(R"({"xAxis": {"type": "category", "name": "Town", "data": ["Bergen"]}, "legend": {"show": false},
                            "series": [{"type": "bar", "name": "Town", "data": [3]}]})");
    const Json lines = J(R"({"xAxis": {"type": "category", "name": "Town"}, "legend": {"show": true, "top": 4, "data": ["Summer", "Winter"]},
                             "series": [{"type": "line", "name": "Summer", "data": [["Bergen", 18]]},
                                        {"type": "line", "name": "Winter", "data": [["Bergen", 2]]}]})");
    const Json points = J(R"({"xAxis": {"type": "category", "name": "Town"}, "legend": {},
                              "series": [{"type": "scatter", "name": "Rain", "data": [["Bergen", 5]]}, {"type": "scatter", "name": "__hidden"}]})");
    const std::vector<Json> panels = panels_of({bars, lines, points}, {});
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["legend"]["top"], 4);
    EXPECT_EQ(panels[0]["legend"]["data"], J(R"(["Summer", "Winter", "Rain"])"));
    EXPECT_EQ(panels_of({bars, bars}, {})[0]["legend"]["show"], false) << "no legend shown, none made";
}

// Figures that share a chart each keep their tooltip: the text ECharts
// shows for an item is its own figure's, whichever figure comes first; a
// chart whose tooltip follows the axis keeps the first one's formatter and
// takes each figure's number format.
TEST(FigurePanels, FiguresSharingAChartKeepTheirOwnTooltips) {
    const Json points = J(R"({"xAxis": {"type": "value", "name": "X"}, "yAxis": {"type": "value", "name": "Y"},
        "tooltip": {"trigger": "item", "formatter": "__JSFN__return 'point ' + params.data[0] + ' ' + params.data[1];"},
        "series": [{"type": "scatter", "name": "points", "data": [[1.5, 2.5]]}]})");
    const Json cells = J(R"({"xAxis": {"type": "value", "name": "X"}, "yAxis": {"type": "value", "name": "Y"},
        "tooltip": {"trigger": "item", "formatter": "__JSFN__return 'cell ' + params.value[2];"},
        "series": [{"type": "scatter", "name": "cells", "data": [[3, 4, 77.25]]}]})");
    const Json lines = J(R"({"xAxis": {"type": "value", "name": "X"}, "yAxis": {"type": "value", "name": "Y"},
        "tooltip": {"trigger": "axis", "valueFormatter": "__JSFN__return 'v=' + params;"},
        "series": [{"type": "line", "name": "line", "data": [[1.5, 8], [3, 9]]}]})");
    struct Case {
        const char* name;
        std::vector<Json> figures;
        std::string items;                // [series, item] pairs of the merged chart
        std::vector<std::string> shown;   // what each tooltip holds
    };
    const Case cases[] = {
        {"points, then cells", {points, cells}, "[[0, 0], [1, 0]]", {"point 1.5 2.5", "cell 77.25"}},
        {"cells, then points", {cells, points}, "[[0, 0], [1, 0]]", {"cell 77.25", "point 1.5 2.5"}},
        {"a line, then points", {lines, points}, "[[0, 0], [1, 0]]", {"v=8", "v=2.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Json> panels = panels_of(c.figures, {});
        ASSERT_EQ(panels.size(), 1u);
        const auto shown = vexo::testing::echarts_tooltip_texts(VEXO_JS_MODULES_DIR, panels[0].dump(), c.items);
        if (!shown) GTEST_SKIP() << "no Node.js or ECharts";
        std::vector<std::string> texts;
        for (std::size_t from = 0; from < shown->size();) {
            const std::size_t end = shown->find('\n', from);
            texts.push_back(Json::parse(shown->substr(from, end - from)).dump());
            from = end == std::string::npos ? shown->size() : end + 1;
        }
        ASSERT_EQ(texts.size(), c.shown.size()) << *shown;
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_NE(texts[i].find(c.shown[i]), std::string::npos) << texts[i];
    }
}

// The marks of a page that colour one field draw each category in one
// colour: the first figure's; a category it does not draw takes a colour
// no other category of the field has. A figure of another field keeps its
// colours.
TEST(FigurePanels, ACategoryIsDrawnInOneColourAcrossTheFigures) {
    const Json pie = J(R"({"series": [{"type": "pie", "data": [
        {"name": "north", "value": 3, "itemStyle": {"color": "#aa0000"}},
        {"name": "south", "value": 2, "itemStyle": {"color": "#00aa00"}}]}]})");
    const Json groups = J(R"({"xAxis": {"type": "value", "name": "Air"}, "yAxis": {"type": "value", "name": "Count"},
        "color": ["#00aa00", "#0000aa", "#aa0000"],
        "series": [{"type": "bar", "name": "south", "data": [[1, 2]], "itemStyle": {"color": "#00aa00"}},
                   {"type": "bar", "name": "east", "data": [[1, 2]], "itemStyle": {"color": "#aa0000"}},
                   {"type": "bar", "name": "north", "data": [[1, 2]], "itemStyle": {"color": "#0000aa"}},
                   {"type": "line", "name": "north", "data": [[1, 2]], "lineStyle": {"color": "#0000aa"}}],
        "legend": {"data": [{"name": "north", "itemStyle": {"color": "#0000aa"}}]}})");
    const Json other = J(R"({"xAxis": {"type": "value", "name": "Sea"}, "yAxis": {"type": "value", "name": "Count"},
        "series": [{"type": "bar", "name": "north", "data": [[1, 2]], "itemStyle": {"color": "#123456"}}]})");
    std::vector<PageFigure> pages(3);
    pages[0].extras["category_field"] = "group";
    pages[0].extras["category_names"] = J(R"(["north", "south"])");
    pages[1].extras["category_field"] = "group";
    pages[1].extras["category_names"] = J(R"(["south", "east", "north"])");
    pages[2].extras["category_field"] = "site";
    pages[2].extras["category_names"] = J(R"(["north"])");
    const std::vector<Json> panels = panels_of({pie, groups, other}, pages);
    ASSERT_EQ(panels.size(), 3u);
    const Json& series = panels[1]["series"];
    EXPECT_EQ(series[0]["itemStyle"]["color"], "#00aa00") << "south as the pie draws it";
    EXPECT_EQ(series[2]["itemStyle"]["color"], "#aa0000") << "north as the pie draws it";
    EXPECT_EQ(series[3]["lineStyle"]["color"], "#aa0000") << "north's outline with it";
    EXPECT_EQ(panels[1]["legend"]["data"][0]["itemStyle"]["color"], "#aa0000");
    EXPECT_EQ(series[1]["itemStyle"]["color"], "#0000aa") << "east in the figure's first colour no category has";
    EXPECT_EQ(panels[0]["series"][0]["data"][0]["itemStyle"]["color"], "#aa0000");
    EXPECT_EQ(panels[2]["series"][0]["itemStyle"]["color"], "#123456") << "another field's colours stay";
}

// Only a field's categories take its colours: a series a figure names
// itself (a box plot's "distribution") leaves its colour to the category
// that has it; and a category whose figure's colours are all taken by
// others takes ECharts' colours, then a hue none has, never a taken one.
TEST(FigurePanels, OnlyCategoriesTakeTheirFieldsColours) {
    const auto named = [](const std::vector<std::pair<std::string, std::string>>& series, const Json& colours) {
        // (Each figure over an x of its own: a panel each.)
        Json figure = {{"xAxis", {{"type", "category"}, {"name", series.front().first}}}, {"color", colours}, {"series", Json::array()}};
        for (const auto& [name, colour] : series) {
            figure["series"].push_back({{"type", "boxplot"}, {"name", name}, {"data", Json::array()}, {"itemStyle", {{"color", colour}}}});
        }
        return figure;
    };
    const auto colours_of = [](const Json& panel) {
        std::vector<std::string> out;
        for (const Json& series : panel["series"]) out.push_back(series["itemStyle"]["color"].get<std::string>());
        return out;
    };
    std::vector<PageFigure> pages(2);
    for (PageFigure& page : pages) page.extras["category_field"] = "group";
    pages[0].extras["category_names"] = J(R"(["north", "south"])");
    pages[1].extras["category_names"] = J(R"(["north", "south"])");
    const Json ab = J(R"(["#aa0000", "#00aa00"])");
    {
        SCOPED_TRACE("a figure's own series name");
        const std::vector<Json> panels = panels_of(
            {named({{"distribution", "#aa0000"}}, ab), named({{"north", "#aa0000"}, {"south", "#00aa00"}}, ab)}, pages);
        ASSERT_EQ(panels.size(), 2u);
        EXPECT_EQ(colours_of(panels[1]), (std::vector<std::string>{"#aa0000", "#00aa00"}));
    }
    {
        SCOPED_TRACE("every colour of the figure taken");
        pages[1].extras["category_names"] = J(R"(["east", "west", "up"])");
        const Json colours = J(R"(["#aa0000", "#00aa00", "#5470c6"])");
        const std::vector<Json> panels =
            panels_of({named({{"north", "#aa0000"}, {"south", "#00aa00"}}, ab),
                       named({{"east", "#aa0000"}, {"west", "#00aa00"}, {"up", "#5470c6"}}, colours)}, pages);
        ASSERT_EQ(panels.size(), 2u);
        std::vector<std::string> all = colours_of(panels[0]);
        for (const std::string& c : colours_of(panels[1])) all.push_back(c);
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 5u) << Json(all).dump();
    }
}

// A page of one panel keeps its figure's own title, with the notes under it.
TEST(FigurePanels, OnePanelKeepsItsTitleAndSaysWhatItLeftOut) {
    std::vector<PageFigure> pages(1);
    pages[0].mark_name = "rain";
    pages[0].notes = {"BarMark 'rain' (id 1): 2 rows are left out"};
    const std::vector<Json> panels =
        panels_of({J(R"({"title": {"text": "Weather"}, "series": [{"type": "bar", "data": [1]}]})")}, pages);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["title"]["text"], "Weather");
    EXPECT_EQ(panels[0]["title"]["subtext"], "BarMark 'rain' (id 1): 2 rows are left out");
    EXPECT_EQ(panels[0]["grid"]["top"], tokens()["figure_padding_top"]);
}

// A candle chart's price axis is named by its fields' titles, not
// "Open: Open / Close: Close".
TEST(FigurePanels, ACandleChartsPriceAxisReadsAsItsFields) {
    for (const auto& [given, shown] : {std::pair{"Open: Open / Close: Close", "Price"},
                                       std::pair{"Open: Open price / Close: Close price", "Open price / Close price"},
                                       std::pair{"Open: EUR / Close: EUR", "EUR"}, std::pair{"Open:  / Close: ", "Open:  / Close: "}}) {
        const Json candles = {{"xAxis", {{"type", "time"}, {"name", "Day"}}},
                              {"yAxis", {{"type", "value"}, {"name", given}}},
                              {"series", Json::array({{{"type", "candlestick"}, {"data", Json::array()}}})}};
        EXPECT_EQ(panels_of({candles}, {})[0]["yAxis"]["name"], shown) << given;
    }
}

// Groups of bars laid over each other on a value axis (a histogram of
// several groups) get each an outline above all the bars, in the group's
// colour and name, along the top of every bar from edge to edge, broken
// at a bin without a value; bars side by side, or of one group, get none.
TEST(FigurePanels, OverlaidGroupsOfBarsAreOutlined) {
    const Json histogram = J(R"({"xAxis": {"type": "value", "name": "Size", "min": 0, "max": 4},
        "series": [
          {"type": "bar", "name": "B", "data": [[1.0, 20.0], [3.0, 50.0]], "itemStyle": {"color": "#00FF00", "opacity": 0.7}, "barGap": "-100%"},
          {"type": "bar", "name": "C", "data": [[1.0, null], [3.0, 50.0]], "itemStyle": {"color": "#FF0000", "opacity": 0.7}, "barGap": "-100%"}]})");
    const std::vector<Json> panels = panels_of({histogram}, {});
    ASSERT_EQ(panels.size(), 1u);
    const Json& series = panels[0]["series"];
    ASSERT_EQ(series.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Json& bars = series[i];
        const Json& outline = series[i + 2];
        EXPECT_EQ(outline["type"], "line");
        EXPECT_EQ(outline["name"], bars["name"]);
        EXPECT_EQ(outline["lineStyle"]["color"], bars["itemStyle"]["color"]);
        EXPECT_EQ(outline["lineStyle"]["opacity"], 1);
        EXPECT_GT(outline["z"].get<int>(), 2);  // above the bars (ECharts' z 2)
        EXPECT_EQ(outline["tooltip"]["show"], false);
        EXPECT_EQ(outline["silent"], true);
    }
    EXPECT_EQ(series[2]["data"], J("[[0.0, 20.0], [2.0, 20.0], [2.0, 50.0], [4.0, 50.0]]"));
    EXPECT_EQ(series[3]["data"], J("[[0.0, null], [2.0, 50.0], [4.0, 50.0]]"));

    // Beside a scatter over the same x, on the histogram's own count axis:
    // the outlines take the bars' axes, and their ends stand half a bin
    // out from the first and last bins, not at the ends of the shared axis.
    const Json scatter = J(R"({"xAxis": {"type": "value", "name": "Size", "min": -3, "max": 9},
        "yAxis": {"type": "value", "name": "Weight", "min": 1, "max": 2},
        "series": [{"type": "scatter", "name": "w", "data": [[-3, 1.5], [9, 1.2]]}]})");
    Json counted = histogram;
    counted["yAxis"] = J(R"({"type": "value", "name": "Count"})");
    const std::vector<Json> shared = panels_of({scatter, counted}, {});
    ASSERT_EQ(shared.size(), 1u);
    const Json& drawn = shared[0]["series"];
    ASSERT_EQ(drawn.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(drawn[i].value("yAxisIndex", 0), 1) << drawn[i].dump();
    EXPECT_EQ(drawn[3]["data"], J("[[0.0, 20.0], [2.0, 20.0], [2.0, 50.0], [4.0, 50.0]]"));

    // Over values of both signs the count axis stands at the plot's edge, not at x = 0.
    Json signed_bins = histogram;
    signed_bins["xAxis"]["min"] = -4;
    signed_bins["yAxis"] = J(R"({"type": "value", "name": "Count"})");
    EXPECT_EQ(panels_of({signed_bins}, {})[0]["yAxis"]["axisLine"]["onZero"], false);

    Json one_group = histogram;
    one_group["series"].erase(1);
    EXPECT_EQ(panels_of({one_group}, {})[0]["series"].size(), 1u);
    Json side_by_side = histogram;
    for (Json& bars : side_by_side["series"]) bars.erase("barGap");
    EXPECT_EQ(panels_of({side_by_side}, {})[0]["series"].size(), 2u);
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out(1);
    for (const char c : text) {
        if (c == '\n') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

}  // namespace

// A note under a panel's title is cut into lines that fit the panel, each
// line as full as the next word allows, however often the text is wrapped
// on its way (the page wraps it to the panel, the title to its own width):
// the panel's lines broke again inside, leaving lines of a word or two.
TEST(FigurePanels, ANoteUnderAPanelsTitleRunsInFullLines) {
    std::vector<PageFigure> pages(2);
    pages[0].mark_name = "temperature";
    pages[0].notes = {"LineMark 'temperature' (id 1): 2 rows are left out for empty cells: column 'temp_c' on "
                      "rows 41, 42 (data rows, the header not counted)"};
    pages[1].mark_name = "share";
    const std::vector<Json> panels = panels_of(
        {J(R"({"title": {"text": "doc", "subtext": "daily"}, "xAxis": {"type": "value", "name": "Date"},
               "series": [{"type": "line", "data": [[1, 2]]}]})"),
         J(R"({"title": {"text": "doc"}, "series": [{"type": "pie", "data": [{"name": "a", "value": 1}]}]})")},
        pages);
    ASSERT_EQ(panels.size(), 2u);
    const std::vector<std::string> lines = lines_of(panels[0]["title"]["subtext"].get<std::string>());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "daily");
    std::string joined;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A panel's notes run 56 characters a line.
        EXPECT_LE(lines[i].size(), 56u) << lines[i];
        if (i + 1 < lines.size()) {
            const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
            EXPECT_GT(lines[i].size() + 1 + next.size(), 56u) << "line " << i << " could hold '" << next << "'";
        }
        joined += (joined.empty() ? "" : " ") + lines[i];
    }
    EXPECT_EQ(joined, pages[0].notes[0]);
}

// Bars over dates written as categories share a chart with a line or
// candles over the same dates on a time axis: the bars move onto the time
// axis, each at its own date (a month at its first day), so the bar of a
// day stands under that day's point. Categories that are not all dates,
// or no figure over that field on a time axis, leave the bars as they are.
TEST(FigurePanels, BarsOverDatesShareTheTimeAxisOfTheSameField) {
    const Json bars = J(R"({"xAxis": {"type": "category", "name": "Date", "data": ["2024-01-03", "2024-01-01"],
                                      "axisLabel": {"interval": 0, "rotate": 45, "hideOverlap": true}},
                            "yAxis": {"type": "value", "name": "Rain"},
                            "series": [{"type": "bar", "data": [7, {"value": 2, "itemStyle": {"color": "#123456"}}]}]})");
    const Json line = J(R"({"useUTC": true, "xAxis": {"type": "time", "name": "Date"}, "yAxis": {"type": "value", "name": "Temperature"},
                            "series": [{"type": "line", "data": [[1704067200000, 1.5], [1704240000000, 3.5]]}]})");
    std::vector<Json> panels = panels_of({bars, line}, {});
    ASSERT_EQ(panels.size(), 1u);
    const Json& axis = panels[0]["xAxis"].is_array() ? panels[0]["xAxis"][0] : panels[0]["xAxis"];
    EXPECT_EQ(axis["type"], "time");
    EXPECT_FALSE(axis.contains("data"));
    EXPECT_FALSE(axis["axisLabel"].contains("interval"));
    EXPECT_EQ(panels[0]["series"][0]["data"][0], J("[1704240000000.0, 7]"));
    EXPECT_EQ(panels[0]["series"][0]["data"][1]["value"], J("[1704067200000.0, 2]"));
    EXPECT_EQ(panels[0]["series"][0]["data"][1]["itemStyle"]["color"], "#123456");
    EXPECT_EQ(panels[0]["series"][1]["type"], "line");
    EXPECT_EQ(panels[0]["useUTC"], true);

    Json months = bars;
    months["xAxis"]["data"] = J(R"(["2024-02", "2023-12"])");
    panels = panels_of({months, line}, {});
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["series"][0]["data"][0], J("[1706745600000.0, 7]"));

    Json towns = bars;
    towns["xAxis"]["data"] = J(R"(["2024-01-03", "Bergen"])");
    EXPECT_EQ(panels_of({towns, line}, {}).size(), 2u) << "a category that is no date";
    EXPECT_EQ(panels_of({bars, bars}, {})[0]["xAxis"]["type"], "category") << "no time axis to join";

    // Under candles the bars stand behind, faint; under a line as they are.
    Json candles = line;
    candles["series"] = J(R"([{"type": "candlestick", "data": [[1704067200000, 1, 2, 0.5, 2.5]]}])");
    panels = panels_of({candles, bars}, {});
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]["series"][1]["type"], "bar");
    EXPECT_EQ(panels[0]["series"][1]["z"], 1);
    EXPECT_LE(panels[0]["series"][1]["itemStyle"]["opacity"].get<double>(), 0.35);
    EXPECT_FALSE(panels_of({bars, line}, {})[0]["series"][0].contains("z"));
}
