// The 2D heatmap: cells of counts, means and modes on small hand-checked
// grids, the two series forms, the visual maps, the tooltip and its
// escaping, and the axes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../node_run.hpp"
#include "grid_frames.hpp"
#include "vexo/builder/construction/lattice.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"

namespace {

using namespace grid_frames;
const double nan = std::numeric_limits<double>::quiet_NaN();

Json option_of(VizFrame& frame, State& state) {
    return std::get<Json>(lg::process_2D_latticeglyph_echarts(frame, state).object);
}

const Json& tokens() {
    return vexo::builder::themes::get_echarts_theme_tokens(nullptr);
}

TEST(HeatmapEscape, EscapesEverythingThatCouldBreakOrEndTheScript) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"it's", "it\\'s"},
        {"a\\'b", "a\\\\\\'b"},
        {"one\ntwo", "one\\ntwo"},
        {"one\rtwo", "one\\rtwo"},
        {"x\xE2\x80\xA8y\xE2\x80\xA9z", "x\\u2028y\\u2029z"},
        {"</script><b>", "<\\/script><b>"},
        {"say \"hi\"", "say \"hi\""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lg::_js_escape(c.in), c.out) << c.in;
}

TEST(HeatmapSeries, NativeForTwoDiscreteAxesRectanglesOtherwise) {
    const Json data = Json::array({Json::array({"a", "b", 2.0})});
    const Json native =
        lg::_build_heatmap_series(data, "T", true, true, {}, {}, false, tokens(), std::nullopt);
    EXPECT_EQ(native["type"], "heatmap");
    EXPECT_EQ(native["data"], data);
    EXPECT_EQ(native.back()["show"], true);  // "label" comes last
    EXPECT_EQ(native["label"]["fontWeight"], "500");
    // No colour of the label's own: ECharts writes a label inside its cell
    // dark or light by the cell's fill (the theme's text colour was black
    // on dark cells in the white theme, white on light ones in the dark).
    EXPECT_FALSE(native["label"].contains("color"));

    struct Case {
        std::vector<double> x_edges, y_edges;
        const char* half_widths;
    };
    const Case cases[] = {
        {{0, 2.5, 5}, {10, 14, 18}, "var hw = 1.25;var hh = 2.0;"},
        {{-0.5, 0.5, 1.5}, {0}, "var hw = 0.5;var hh = 0.5;"},
        {{3, 3}, {0, 0.0001}, "var hw = 0.0;var hh = 5e-05;"},
        {{1.7e12, 1.7e12 + 2000}, {0, 1}, "var hw = 1000.0;var hh = 0.5;"},
    };
    for (const Case& c : cases) {
        const Json custom = lg::_build_heatmap_series(data, "T", false, true, c.x_edges, c.y_edges, true,
                                                      tokens(), "{\"0\": \"A\"}");
        EXPECT_EQ(custom["type"], "custom");
        EXPECT_EQ(custom["clip"], true);  // a zoomed map paints no cell over its axes
        EXPECT_FALSE(custom.contains("label"));
        EXPECT_FALSE(custom.contains("emphasis"));
        const std::string render = custom["renderItem"];
        EXPECT_NE(render.find(c.half_widths), std::string::npos) << render;
        EXPECT_TRUE(render.starts_with("__JSFN__var x = api.value(0);"));
        EXPECT_TRUE(render.ends_with("style: api.style({fill: api.visual('color')}),};"));
    }
}

// The cell's text: its category's label, or its value with trailing zeros
// trimmed; then written in an ink (HeatmapSeries.CellLabelsTakeTheInkOf...).
TEST(HeatmapSeries, CellLabelsPrintCategoriesOrTrimmedNumbers) {
    const auto formatter = [](const std::string& text) {
        return "__JSFN__var t = (function () {" + text + "})();" + std::string(lg::HEATMAP_LABEL_INK_JS);
    };
    EXPECT_EQ(lg::_heatmap_cell_label(false, true, Json::object(), std::nullopt), Json({{"show", false}}));
    const Json categorical = lg::_heatmap_cell_label(true, true, tokens(), "{\"0\": \"A\"}");
    EXPECT_EQ(categorical["formatter"],
              formatter("var labels = {\"0\": \"A\"};var d = params.data;var k = String(d[2]);"
                        "return labels[k] !== undefined ? labels[k] : d[2];"));
    for (const auto& map : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        EXPECT_EQ(lg::_heatmap_cell_label(true, true, tokens(), map)["formatter"],
                  formatter("var d = params.data;var v = d && d[2];if (v == null || isNaN(v)) return '';"
                            "return (+v).toFixed(2).replace(/\\.?0+$/, '');"));
    }
    EXPECT_EQ(lg::_heatmap_cell_label(true, false, tokens(), "{\"0\": \"A\"}")["formatter"],
              lg::_heatmap_cell_label(true, true, tokens(), std::nullopt)["formatter"]);
    EXPECT_EQ(categorical["rich"]["dark"]["color"], std::string(lg::HEATMAP_DARK_INK));
    EXPECT_EQ(categorical["rich"]["light"]["color"], std::string(lg::HEATMAP_LIGHT_INK));
    EXPECT_FALSE(categorical.contains("color"));  // no one colour for every cell
}

// The label formatter run under node on cells of the scales' darkest,
// lightest and middle colours in the forms ECharts passes: each text comes
// in the ink of more contrast with its cell, at least 4.5 : 1 (a fixed theme
// colour was black on dark purple in the white theme, white on yellow in
// the dark ones); texts it cannot mark up are written plain.
TEST(HeatmapSeries, CellLabelsTakeTheInkOfMoreContrastWithTheirCell) {
    if (!node_run::have_node()) GTEST_SKIP() << "node is not installed";
    const std::string formatter =
        lg::_heatmap_cell_label(true, true, tokens(), "{\"0\": \"A{b}\"}")["formatter"].get<std::string>().substr(8);
    const std::string number =
        lg::_heatmap_cell_label(true, false, tokens(), std::nullopt)["formatter"].get<std::string>().substr(8);
    const std::string program =
        "var category = new Function('params', 'api', " + Json(formatter).dump() + ");\n"
        "var number = new Function('params', 'api', " + Json(number).dump() + ");\n"
        "var lum = function (hex) { var n = parseInt(hex.slice(1), 16), c = [n >> 16 & 255, n >> 8 & 255, n & 255]"
        ".map(function (v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });"
        " return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; };\n"
        "var inks = {dark: '" + std::string(lg::HEATMAP_DARK_INK) + "', light: '" + std::string(lg::HEATMAP_LIGHT_INK) +
        "'};\n"
        "[['#440154', 'light'], ['#fde725', 'dark'], ['#21918c', 'dark'], ['#0d0887', 'light'], ['#f0f921', 'dark'],"
        " ['#cc4778', 'dark'], ['#808080', 'dark'], ['#777', 'dark'], ['rgb(68, 1, 84)', 'light'],"
        " ['rgba(253,231,37,0.9)', 'dark']].forEach(function (c) {\n"
        "  var out = number({data: ['a', 'b', 12.5], color: c[0]});\n"
        "  var m = /^\\{(dark|light)\\|12\\.5\\}$/.exec(out);\n"
        "  var hex = c[0].charAt(0) === '#' && c[0].length === 7 ? c[0] : null;\n"
        "  var ratio = 99;\n"
        "  if (m && hex) { var a = lum(hex), b = lum(inks[m[1]]);"
        " ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05); }\n"
        "  console.log(c[0] + ' ' + (m ? m[1] : out) + ' ' + (ratio >= 4.5 ? 'readable' : ratio.toFixed(2)));\n"
        "});\n"
        "console.log(JSON.stringify([number({data: ['a', 'b', NaN], color: '#000000'}),"
        " number({data: ['a', 'b', 3], color: 'none'}), category({data: ['a', 'b', 0], color: '#000000'}),"
        " category({data: ['a', 'b', 7], color: '#ffffff'})]));\n";
    EXPECT_EQ(node_run::run_node(program),
              "#440154 light readable\n#fde725 dark readable\n#21918c dark readable\n#0d0887 light readable\n"
              "#f0f921 dark readable\n#cc4778 dark readable\n#808080 dark readable\n#777 dark readable\n"
              "rgb(68, 1, 84) light readable\nrgba(253,231,37,0.9) dark readable\n"
              "[\"\",\"3\",\"A{b}\",\"{dark|7}\"]\n");
}

TEST(Heatmap2d, TwoDiscreteAxesCountPointsPerCell) {
    // 3 x 2 categories; positions are label positions. Colours all 0:
    // the cells count points.
    VizFrame frame = frame_of({0, 0, 1, 2, 2, 2, 5}, {0, 0, 1, 0, 1, 1, 0});
    frame.isXDiscrete = frame.isYDiscrete = true;
    frame.xDiscreteLabels = {"a", "b", "c"};
    frame.yDiscreteLabels = {"lo", "hi"};
    State state;
    const Json option = option_of(frame, state);
    const Json& series = option["series"][0];
    EXPECT_EQ(series["type"], "heatmap");
    // Column by column; the point at x 5 lies outside the categories.
    EXPECT_EQ(series["data"], Json::parse(R"([["a","lo",2.0],["a","hi",0.0],["b","lo",0.0],["b","hi",1.0],
                                             ["c","lo",1.0],["c","hi",2.0]])"));
    EXPECT_EQ(series["name"], "Point Density");
    EXPECT_EQ(option["visualMap"][0]["min"], 0.0);
    EXPECT_EQ(option["visualMap"][0]["max"], 2.0);
    EXPECT_EQ(option["visualMap"][0]["inRange"]["color"].size(), 32u);
    EXPECT_EQ(option["title"]["text"], "Heatmap chart : Distribution of \"X\" by \"Y\"");
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Point Density");
    EXPECT_EQ(option["xAxis"]["axisLabel"]["interval"], 0);
    EXPECT_EQ(option["xAxis"]["axisLabel"]["hideOverlap"], true);
    std::vector<std::string> keys;
    for (const auto& [key, value] : option.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "xAxis", "yAxis",
                                        "tooltip", "legend", "visualMap", "series", "graphic", "dataZoom"}));
}

// Two axes of categories have a cell for each pair: more cells than a
// figure draws are refused, naming both counts and the bound.
TEST(Heatmap2d, CategoriesOfBothAxesAreBoundedTogether) {
    std::vector<double> codes;
    std::vector<std::string> labels;
    for (int k = 0; k < 1001; ++k) {
        codes.push_back(k);
        labels.push_back("c" + std::to_string(k));
    }
    VizFrame frame = frame_of(codes, codes);
    frame.isXDiscrete = frame.isYDiscrete = true;
    frame.xDiscreteLabels = labels;
    frame.yDiscreteLabels = labels;
    State state;
    try {
        (void)option_of(frame, state);
        ADD_FAILURE() << "1002001 cells were drawn";
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Heatmap: 1001 x cells × 1001 y cells would draw 1002001 cells, more than the 1000000 a figure "
                  "draws; show fewer categories on an axis, or filter the data");
    }
}

// A resolution past the most cells a heatmap draws, from the state (--set)
// or the mark, is limited to it with a warning naming the setting: the
// option holds at most that many cells a side.
TEST(Heatmap2d, AResolutionPastTheBoundIsLimitedWithAWarning) {
    for (const bool on_mark : {false, true}) {
        SCOPED_TRACE(on_mark);
        VizFrame frame = frame_of({0, 4.5, 10}, {0, 0, 10}, {2, 6, 9});
        if (on_mark) frame.mark = grid_frames::mark(1000);
        State state;
        if (!on_mark) state.set("unigrid.resolution", 1000);
        state.set("unigrid.radius", 1);  // smoothed: every cell near a value is drawn
        state.set("unigrid.influence", 1);
        const Json option = option_of(frame, state);
        std::set<double> xs;
        for (const Json& record : option["series"][0]["data"]) xs.insert(record[0].get<double>());
        EXPECT_GT(xs.size(), 2u);
        EXPECT_LE(xs.size(), static_cast<std::size_t>(lg::MAX_GRID_CELLS_PER_SIDE_2D));
        EXPECT_EQ(*xs.begin(), 10.0 / 200 / 2);  // the first cell is 1/200 of the axis wide
        EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
                  Json::array({std::string("Heatmap: ") + (on_mark ? "resolution" : "unigrid.resolution") +
                               " 1000 asks for more cells than a heatmap draws; the most, 200 per side, are "
                               "used"}));
    }
}

// Without a resolution, an axis whose values lie on a lattice of more
// points than an axis draws cells takes even cells instead, and says so,
// naming the values, the lattice's points and the bound; scattered values
// are no lattice and say nothing.
TEST(Heatmap2d, ALatticePastTheBoundTakesEvenCellsWithAWarning) {
    struct Case {
        std::size_t points;
        double step;  // 0: scattered values
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {1000, 1.0, nullptr},
        {1001, 0.5,
         "Heatmap: the x values ('X') lie on a lattice of 1001 points, more than the 1000 cells an axis draws one "
         "per point; 30 even cells are used (set resolution to choose another count)"},
        {1500, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        std::vector<double> x;
        std::vector<double> y;
        for (std::size_t i = 0; i < c.points; ++i) {
            x.push_back(c.step > 0 ? static_cast<double>(i) * c.step : std::sqrt(2.0) * static_cast<double>(i * i % 977));
            y.push_back(static_cast<double>(i % 2));
        }
        VizFrame frame = frame_of(x, y);
        State state;
        const Json option = option_of(frame, state);
        std::set<double> xs;
        for (const Json& record : option["series"][0]["data"]) xs.insert(record[0].get<double>());
        EXPECT_LE(xs.size(), 1000u);
        EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
                  c.warning ? Json::array({c.warning}) : Json::array());
    }
}

TEST(Heatmap2d, ContinuousAxesSmoothMeansIntoNearCellsOnly) {
    // x from 0 to 10 in 5 cells (edges 0 2 4 6 8 10), y in 5 cells too.
    // Values 2 and 6 sit in x cells 0 and 2 of the first y row, with a
    // third point in the far corner to span the axes.
    VizFrame frame = frame_of({0, 4.5, 10}, {0, 0, 10}, {2, 6, 9});
    State state;
    state.set("unigrid.resolution", 5);
    state.set("unigrid.radius", 1);
    state.set("unigrid.influence", 1);
    const Json option = option_of(frame, state);
    const Json& data = option["series"][0]["data"];
    std::map<std::pair<double, double>, double> cells;
    for (const Json& record : data) cells[{record[0].get<double>(), record[1].get<double>()}] = record[2];
    // The empty cell between 2 and 6 is filled with their mean.
    EXPECT_NEAR(cells.at({3.0, 1.0}), 4.0, 1e-12);
    EXPECT_NEAR(cells.at({1.0, 3.0}), 2.0, 1e-12);  // next to the 2 only
    EXPECT_EQ(cells.count({7.0, 5.0}), 0u);         // beyond reach of every value
    EXPECT_NEAR(cells.at({9.0, 9.0}), 9.0, 1e-12);
    EXPECT_EQ(option["series"][0]["type"], "custom");
    EXPECT_NE(option["series"][0]["renderItem"].get<std::string>().find("var hw = 1.0;var hh = 1.0;"),
              std::string::npos);
    EXPECT_EQ(option["xAxis"]["min"], 0.0);
    EXPECT_EQ(option["xAxis"]["max"], 10.0);
    EXPECT_EQ(option["title"]["text"], "Heatmap chart : Distribution of \"X\" by \"Y\" colored by \"Value\"");
    const std::string tooltip = option["tooltip"]["formatter"];
    EXPECT_TRUE(
        tooltip.ends_with("return '<b>X:</b> ' + _fmtNum(d[0]) + '<br/><b>Y:</b> ' + _fmtNum(d[1]) + "
                          "'<br/><b>Value:</b> ' + _fmtNum(d[2]);"))
        << tooltip;
}

TEST(Heatmap2d, SmoothingAskedForIsToldAndZeroTurnsItOff) {
    // A peak of 100 among values of 1 on continuous axes, an intensity of
    // 10 asked for (30 cells, radius 7): the figure says what the filter did.
    std::vector<double> x, y, v;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) {
            x.push_back(i);
            y.push_back(j);
            v.push_back(i == 15 && j == 15 ? 100.0 : 1.0);
        }
    }
    VizFrame frame = frame_of(x, y, v);
    State state;
    state.set("unigrid.influence", 10);
    Json option = option_of(frame, state);
    const Json messages = state.get("scenejournal")["messages"];
    ASSERT_EQ(messages.size(), 1u);
    const std::string note = messages[0];
    std::string subtext = option["title"]["subtext"];
    std::replace(subtext.begin(), subtext.end(), '\n', ' ');
    EXPECT_EQ(subtext, note);
    EXPECT_EQ(
        note.find("Smoothed: each cell of the 30 \u00d7 30 grid is the Gaussian-weighted mean of the cells "
                  "within 7 cells of it (\u03c3 = 10 cells); cell values of 1\u2013100 are drawn as 1\u2013"),
        0u)
        << note;
    EXPECT_TRUE(note.ends_with(". An influence or a radius of 0 (unigrid.influence, unigrid.radius, or the "
                               "mark's) draws the cells unsmoothed."));
    EXPECT_LT(option["visualMap"][0]["max"].get<double>(), 100.0);

    // A radius or an intensity of 0: the cells as they are, and nothing to
    // tell.
    for (const char* off : {"unigrid.radius", "unigrid.influence"}) {
        State raw;
        raw.set("unigrid.influence", 10);
        raw.set(off, 0);
        option = option_of(frame, raw);
        EXPECT_FALSE(option["title"].contains("subtext")) << off;
        EXPECT_EQ(option["visualMap"][0]["max"], 100.0) << off;
    }
    EXPECT_EQ(lg::_heatmap_smoothing_note(10, 0, 30, 30, {1, 100}, {1, 100}), "");
    EXPECT_EQ(lg::_heatmap_smoothing_note(0, 7, 30, 30, {1, 100}, {1, 100}), "");

    // Colour categories: the majority of smoothed counts, told the same way.
    VizFrame rocks = frame_of(x, y, std::vector<double>(x.size(), 0.0));
    std::vector<double> codes(x.size(), 0.0);
    codes[15 * 30 + 15] = 1.0;
    rocks.useDiscreteColor = true;
    rocks.color = Column::float64(codes);
    rocks.labelToColor[Json(0)] = "granite";
    rocks.labelToColor[Json(1)] = "basalt";
    State categories;
    categories.set("unigrid.radius", 7);  // the intensity takes its default, 10
    option = option_of(rocks, categories);
    const std::string told = categories.get("scenejournal")["messages"][0];
    EXPECT_EQ(told,
              "Smoothed: each cell of the 30 \u00d7 30 grid shows the category with the largest Gaussian-weighted "
              "count of points within 7 cells of it (\u03c3 = 10 cells), so a cell may show a category none of "
              "its own points has. An influence or a radius of 0 (unigrid.influence, unigrid.radius, or the mark's) "
              "shows the most frequent category of each cell's own points.");
    EXPECT_TRUE(option["title"].contains("subtext"));
    EXPECT_EQ(lg::_heatmap_category_smoothing_note(10, 0, 30, 30), "");

    // A category axis: the cells are not smoothed, and a smoothing asked for
    // is said to have no effect; turned off, nothing is said.
    for (const bool x_categories : {true, false}) {
        SCOPED_TRACE(x_categories ? "categories on x" : "categories on y");
        VizFrame grid = frame_of({0, 1, 2, 0}, {0, 0, 1, 1}, {1, 2, 3, 4});
        (x_categories ? grid.isXDiscrete : grid.isYDiscrete) = true;
        (x_categories ? grid.xDiscreteLabels : grid.yDiscreteLabels) = {"a", "b", "c"};
        State asked;
        asked.set("unigrid.influence", 1);
        const Json drawn = option_of(grid, asked);
        const Json warnings = asked.get("scenejournal")["warnings"];
        ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
        EXPECT_NE(warnings[0].get<std::string>().find("unigrid.influence (or the mark's own) has no effect"),
                  std::string::npos)
            << warnings[0];
        EXPECT_FALSE(drawn["title"].contains("subtext"));
        State off;
        off.set("unigrid.influence", 0);
        (void)option_of(grid, off);
        const Json quiet = off.get("scenejournal");
        EXPECT_TRUE(quiet.is_null() || quiet["warnings"].empty()) << quiet.dump();
    }
}

TEST(Heatmap2d, DiscreteColourTakesTheModeOrTheSmoothedMajority) {
    // One discrete axis: the mode per cell, no smoothing.
    VizFrame frame = frame_of({0, 0, 0, 1}, {0, 1, 2, 2}, {2, 0, 2, 0});
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {"a", "b"};
    frame.useDiscreteColor = true;
    frame.labelToColor[Json(2)] = "B";
    frame.labelToColor[Json(0)] = "A";
    State state;
    state.set("unigrid.resolution", 2);
    Json option = option_of(frame, state);
    EXPECT_EQ(option["series"][0]["data"], Json::parse(R"([["a",0.5,2.0],["a",1.5,0.0],["b",1.5,0.0]])"));
    EXPECT_EQ(option["visualMap"][0]["type"], "piecewise");
    EXPECT_EQ(
        option["visualMap"][0]["pieces"],
        Json::parse(
            R"([{"value":0,"label":"A","color":"#000000"},{"value":2,"label":"B","color":"#FFFFFF"}])"));
    const std::string tooltip = option["tooltip"]["formatter"];
    EXPECT_NE(tooltip.find("var labels = {\"0\": \"A\", \"2\": \"B\"};"), std::string::npos);
    // A label is text in the tooltip's markup, never markup itself: the
    // table holds it as written and the tooltip escapes it when it shows it.
    EXPECT_TRUE(tooltip.ends_with(":</b> ' + _escHtml(val);"));
    frame.labelToColor[Json(2)] = "<b>B</b>";
    const std::string marked = option_of(frame, state)["tooltip"]["formatter"];
    EXPECT_NE(marked.find("\"2\": \"<b>B</b>\""), std::string::npos) << marked;

    // Two continuous axes: the smoothed majority fills the gap cells.
    VizFrame spread = frame_of({0, 0.1, 10}, {0, 0.1, 10}, {1, 1, 0});
    spread.useDiscreteColor = true;
    spread.labelToColor[Json(0)] = "zero";
    spread.labelToColor[Json(1)] = "one";
    state.set("unigrid.resolution", 4);
    state.set("unigrid.radius", 1);
    option = option_of(spread, state);
    std::size_t ones = 0;
    for (const Json& record : option["series"][0]["data"]) ones += record[2] == 1.0;
    EXPECT_EQ(ones, 4u);  // the 2 x 2 block around the corner cell
    EXPECT_EQ(option["series"][0]["data"].size(), 8u);

    // Every point of the first category (code 0), one point among them: the
    // cells show that category, not a count of points.
    for (const std::vector<double>& xs : {std::vector<double>{2.0}, std::vector<double>{0, 1, 2}}) {
        VizFrame first = frame_of(xs, xs, std::vector<double>(xs.size(), 0.0));
        first.useDiscreteColor = true;
        first.colorTitle = "Rock";
        first.labelToColor[Json(0)] = "shale";
        first.labelToColor[Json(1)] = "granite";
        option = option_of(first, state);
        ASSERT_FALSE(option["series"][0]["data"].empty()) << xs.size();
        for (const Json& record : option["series"][0]["data"]) EXPECT_EQ(record[2], 0.0) << xs.size();
        EXPECT_EQ(option["series"][0]["name"], "Rock");
    }
}

TEST(Heatmap2d, TitlesAreEscapedForTheTooltipOnly) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {1, 2});
    frame.xTitle = "it's </script>\n";
    frame.yTitle = "a\\b";
    State state;
    const Json option = option_of(frame, state);
    const std::string tooltip = option["tooltip"]["formatter"];
    // The tooltip shows HTML: the title is HTML-escaped, then escaped for
    // the single-quoted literal.
    EXPECT_NE(tooltip.find("<b>it&#x27;s &lt;/script&gt;\\n:</b>"), std::string::npos) << tooltip;
    EXPECT_NE(tooltip.find("<b>a\\\\b:</b>"), std::string::npos) << tooltip;
    EXPECT_EQ(tooltip.find("</script>"), std::string::npos);
    EXPECT_EQ(option["title"]["text"],
              "Heatmap chart : Distribution of \"it's </script>\n\" by \"a\\b\" colored by \"Value\"");
}

TEST(Heatmap2d, TimeAxesWorkInMilliseconds) {
    // Edges 2.5, 4.5 and 6.5 ms in nanoseconds: halfway values round to even.
    VizFrame frame = frame_of({2.5e6, 6.5e6}, {0, 1}, {1, 2});
    frame.xDataType = "DATETIME";
    State state;
    state.set("unigrid.resolution", 2);
    const Json option = option_of(frame, state);
    EXPECT_EQ(option["xAxis"]["min"], 2);
    EXPECT_EQ(option["xAxis"]["max"], 6);
    EXPECT_TRUE(option["xAxis"]["min"].is_number_integer());
    EXPECT_EQ(option["series"][0]["data"][0][0], 4);      // centre 3.5 ms
    EXPECT_EQ(option["series"][0]["data"].back()[0], 6);  // centre 5.5 ms
    EXPECT_NE(option["series"][0]["renderItem"].get<std::string>().find("var hw = 1.0;"), std::string::npos);
    EXPECT_NE(option["tooltip"]["formatter"].get<std::string>().find("_fmtDate(d[0])"), std::string::npos);
    // Today's time stamps keep their milliseconds on the axis.
    VizFrame today = frame_of({1.7e18, 1.7e18 + 4e6}, {0, 1}, {1, 2});
    today.xDataType = "DATETIME";
    EXPECT_EQ(option_of(today, state)["xAxis"]["min"], 1700000000000);
    // Hourly time stamps without a resolution: a cell per hour, centred on
    // it, the ends half an hour out.
    const double hour = 3.6e12;
    VizFrame hourly = frame_of({1.7e18, 1.7e18 + hour, 1.7e18 + 2 * hour}, {0, 0, 0}, {1, 2, 3});
    hourly.xDataType = "DATETIME";
    State unset;
    const Json by_hour = option_of(hourly, unset);
    EXPECT_EQ(by_hour["xAxis"]["min"], 1700000000000 - 1800000);
    EXPECT_EQ(by_hour["xAxis"]["max"], 1700000000000 + 2 * 3600000 + 1800000);
    ASSERT_EQ(by_hour["series"][0]["data"].size(), 3u);
    EXPECT_EQ(by_hour["series"][0]["data"][1][0], 1700000000000 + 3600000);
}

TEST(Heatmap2d, ResolutionIsRoundedHalfToEvenAndZeroAsksForNone) {
    struct Case {
        Json stored;
        std::vector<double> along;  // x and y of the points
        std::size_t cells;
    };
    // Counts give a record for every cell, so records = cells². A stored 0
    // asks for no resolution: points on a lattice (0 and 10) get a cell
    // each, others the default 30.
    const Case cases[] = {{0, {0, 10}, 2},          {0, {0, 1, 2.5}, 30}, {2.5, {0, 10}, 2},
                          {3.5, {0, 10}, 4},        {nullptr, {0, 10}, 12}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of(c.along, c.along);
        frame.mark = mark(12);
        State state;
        if (!c.stored.is_null()) state.set("unigrid.resolution", c.stored);
        EXPECT_EQ(option_of(frame, state)["series"][0]["data"].size(), c.cells * c.cells) << c.stored;
    }
}

TEST(Heatmap2d, TheResolutionSliderStartsAtTheCellsTheBuildDraws) {
    struct Case {
        const char* what;
        Json marked;                // the mark's resolution
        std::vector<double> along;  // x and y of the points
        std::int64_t start;         // the slider's start, = cells per axis drawn
        std::int64_t top;           // the slider's end
    };
    std::vector<double> fine;
    for (int k = 0; k < 150; ++k) fine.push_back(k);
    const Case cases[] = {
        {"a lattice of two points", "UNDEFINED", {0, 10}, 2, 100},
        {"scattered values", "UNDEFINED", {0, 1, 2.5}, 30, 100},
        {"a lattice finer than the slider's end: the slider keeps its bounds", "UNDEFINED", fine, 150, 100},
        {"a stated resolution", 12, {0, 10}, 12, 100},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of(c.along, c.along);
        frame.mark = mark(c.marked);
        frame.coordinateSystem = "CARTESIAN";
        const Json slider = lg::unigrid_widget_descriptors(State{}, frame)[1];
        EXPECT_EQ(slider["key"], "unigrid.resolution");
        EXPECT_EQ(slider["default"], c.start) << c.what;
        EXPECT_EQ(slider["max"], c.top) << c.what;
        // Counts give a record for every cell, so records = cells².
        State state;
        EXPECT_EQ(option_of(frame, state)["series"][0]["data"].size(), std::size_t(c.start * c.start)) << c.what;
    }
    // Axes of their own lattices: the finer one sets the start.
    std::vector<double> hour, day;
    for (int h = 0; h < 24; ++h) {
        for (int d = 1; d <= 7; ++d) {
            hour.push_back(h);
            day.push_back(d);
        }
    }
    VizFrame week = frame_of(hour, day);
    EXPECT_EQ(lg::unigrid_widget_descriptors(State{}, week)[1]["default"], 24);
    week.coordinateSystem = "GEO";  // the map's grid has no lattice
    EXPECT_EQ(lg::unigrid_widget_descriptors(State{}, week)[1]["default"], 30);
}

TEST(Heatmap2d, WithoutRowsWithFiniteValuesTheFigureIsEmptyAndSaysWhy) {
    const double inf = std::numeric_limits<double>::infinity();
    VizFrame frame = frame_of({0, 1, 2}, {0, 1, 2}, {nan, inf, -inf});
    for (const bool discrete : {false, true}) {
        frame.isXDiscrete = frame.isYDiscrete = discrete;
        frame.xDiscreteLabels = {"a"};
        frame.yDiscreteLabels = {"b"};
        State state;
        const Json option = option_of(frame, state);
        EXPECT_EQ(option["series"], Json::array()) << discrete;
        EXPECT_FALSE(option.contains("visualMap")) << discrete;  // no colour bar over no values
        EXPECT_EQ(state.get("scenejournal")["warnings"], Json::array({std::string(lg::NO_ROWS_WARNING)}));
    }
}

TEST(Lattice, EdgesCentreOneCellOnEachLatticePoint) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::optional<std::vector<double>> edges;
    };
    const Case cases[] = {
        {"whole numbers", {0, 1, 2}, std::vector<double>{-0.5, 0.5, 1.5, 2.5}},
        {"unsorted, repeated", {3, 1, 2, 2, 3}, std::vector<double>{0.5, 1.5, 2.5, 3.5}},
        {"a gap keeps its cell", {0, 2, 6}, std::vector<double>{-1, 1, 3, 5, 7}},
        {"mostly gaps: rounded scattered values", {0, 1, 10}, std::nullopt},
        {"tenths", {0.3, 0.1, 0.2}, std::vector<double>{0.05, 0.15, 0.25, 0.35}},
        {"off the lattice", {0, 1, 2.5}, std::nullopt},
        {"one value", {5, 5}, std::nullopt},
        {"too many cells", {0, 0.001, 10}, std::nullopt},
        {"not finite", {0, 1, nan}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = vexo::builder::construction::lattice_edges(c.values, 1000);
        ASSERT_EQ(got.has_value(), c.edges.has_value()) << c.what;
        if (!got) continue;
        ASSERT_EQ(got->size(), c.edges->size()) << c.what;
        for (std::size_t k = 0; k < got->size(); ++k) EXPECT_NEAR((*got)[k], (*c.edges)[k], 1e-12) << c.what;
    }
}

// Many rows over blocks of their own: a lattice of few points read from
// repeats, scattered values refused, and the count of a lattice past the
// bound given where it is asked for.
TEST(Lattice, ManyRowsOnALatticeOrScattered) {
    namespace c = vexo::builder::construction;
    std::vector<double> on_lattice, scattered, wide;
    for (std::size_t i = 0; i < 300000; ++i) {
        on_lattice.push_back(static_cast<double>((i * 7919) % 50) * 0.5 - 3.0);  // -3 to 21.5 by halves
        scattered.push_back(static_cast<double>((i * 2654435761U) % 1000003) / 7.0);
        wide.push_back(static_cast<double>((i * 7919) % 1500));
    }
    on_lattice[123456] = -0.0 * on_lattice[123456];  // one -0.0 among the zeros
    const auto edges = c::lattice_edges(on_lattice, 1000);
    ASSERT_TRUE(edges.has_value());
    ASSERT_EQ(edges->size(), 51U);
    EXPECT_NEAR(edges->front(), -3.25, 1e-12);
    EXPECT_NEAR(edges->back(), 21.75, 1e-12);
    std::size_t past = 99;
    EXPECT_FALSE(c::lattice_edges(scattered, 1000).has_value());
    EXPECT_FALSE(c::lattice_edges(scattered, 1000, &past).has_value());
    EXPECT_EQ(past, 0U);
    EXPECT_FALSE(c::lattice_edges(wide, 1000).has_value());
    EXPECT_FALSE(c::lattice_edges(wide, 1000, &past).has_value());
    EXPECT_EQ(past, 1500U);
    EXPECT_EQ(c::lattice_edges(wide, 2000)->size(), 1501U);
}

TEST(Heatmap2d, DataOnALatticeGetOneCellPerHourAndDay) {
    // Hours 0–23 by days 1–7, the value 5 + 3·hour + day, one reading per
    // hour and day but none at hour 3 of day 2. Without a resolution each
    // reading has a cell of its own, centred on its hour and day.
    std::vector<double> hour, day, value;
    for (int h = 0; h < 24; ++h) {
        for (int d = 1; d <= 7; ++d) {
            if (h == 3 && d == 2) continue;
            hour.push_back(h);
            day.push_back(d);
            value.push_back(5 + 3 * h + d);
        }
    }
    VizFrame frame = frame_of(hour, day, value);
    State state;
    const Json option = option_of(frame, state);
    const Json& data = option["series"][0]["data"];
    ASSERT_EQ(data.size(), 167u);
    for (const Json& cell : data) {
        const double h = cell[0].get<double>();
        const double d = cell[1].get<double>();
        ASSERT_EQ(h, std::round(h)) << cell;
        ASSERT_EQ(d, std::round(d)) << cell;
        EXPECT_FALSE(h == 3 && d == 2);
        EXPECT_EQ(cell[2], 5 + 3 * h + d) << cell;
    }
    EXPECT_EQ(option["xAxis"]["min"], -0.5);
    EXPECT_EQ(option["xAxis"]["max"], 23.5);
    EXPECT_EQ(option["yAxis"]["min"], 0.5);
    EXPECT_EQ(option["yAxis"]["max"], 7.5);
    for (const char* axis : {"xAxis", "yAxis"}) {
        EXPECT_EQ(option[axis]["axisLabel"]["showMinLabel"], false) << axis;  // the cell edge, not a value
        EXPECT_EQ(option[axis]["axisLabel"]["showMaxLabel"], false) << axis;
    }
    EXPECT_NE(option["series"][0]["renderItem"].get<std::string>().find("var hw = 0.5;var hh = 0.5;"),
              std::string::npos);
    EXPECT_EQ(option["visualMap"][0]["min"], 6.0);
    EXPECT_EQ(option["visualMap"][0]["max"], 81.0);
    EXPECT_FALSE(option["title"].contains("subtext"));

    // A resolution asked for keeps its meaning: 6 cells along each axis.
    State six;
    six.set("unigrid.resolution", 6);
    const Json binned = option_of(frame, six);
    EXPECT_EQ(binned["series"][0]["data"].size(), 36u);
    EXPECT_EQ(binned["xAxis"]["min"], 0.0);
    EXPECT_EQ(binned["xAxis"]["max"], 23.0);
}

}  // namespace
