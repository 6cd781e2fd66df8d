// The 2D line chart: colour helpers, the option skeleton, the smoothing
// switch, the single line and the colour groups with their bands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "line_frames.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace line_frames;

// The State is taken by reference because the chart also writes to it: the journal warnings that a
// test below reads are left there by this call.
Json option_2d(const VizFrame& frame, State& state) {
    return std::get<Json>(tg::process_2D_traceglyph_echarts(frame, state).object);
}

Json option_2d(const VizFrame& frame) {
    State state;
    return option_2d(frame, state);
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

TEST(LineColours, BandFillsCompanionShadesAndGradients) {
    EXPECT_EQ(tg::_hex_to_rgba("#5470c6"), "rgba(84,112,198,0.2)");
    EXPECT_EQ(tg::_hex_to_rgba("#5470c6", 0.18), "rgba(84,112,198,0.18)");
    EXPECT_EQ(tg::_hex_to_rgba("#5470c6", 1.0), "rgba(84,112,198,1.0)");
    // Leading # signs are optional and may repeat, and the case of the digits does not matter.
    EXPECT_EQ(tg::_hex_to_rgba("5470C6"), "rgba(84,112,198,0.2)");
    EXPECT_EQ(tg::_hex_to_rgba("##5470c6"), "rgba(84,112,198,0.2)");
    EXPECT_EQ(tg::_hex_to_rgba("#1A2B3C", 0.18), "rgba(26,43,60,0.18)");
    // A text without exactly six digits gives mid grey at the default opacity 0.2. Six characters
    // that are not all hex digits, as in #12345z, are a ValueError instead.
    for (const char* grey : {"#fff", "#5470c6ff", ""}) EXPECT_EQ(tg::_hex_to_rgba(grey), "rgba(128,128,128,0.2)");
    EXPECT_THROW((void)tg::_hex_to_rgba("#12345z"), vexo::ValueError);
    EXPECT_THROW((void)tg::_area_gradient("#12345z"), vexo::ValueError);

    struct Case {
        std::array<int, 3> in, out;
    };
    // A grey stays grey, with black made lighter (0 to 12) and white darker (255 to 216). The last
    // row is #5470c6 in decimal, and its companion 167, 130, 218 comes back as the first stop of
    // the gradient below.
    const Case cases[] = {{{0, 0, 0}, {12, 12, 12}},
                          {{255, 255, 255}, {216, 216, 216}},
                          {{128, 128, 128}, {159, 159, 159}},
                          {{255, 0, 0}, {255, 189, 63}},
                          {{84, 112, 198}, {167, 130, 218}}};
    for (const Case& c : cases) EXPECT_EQ(tg::_companion_color(c.in[0], c.in[1], c.in[2]), c.out);

    // The gradient runs from top (y 0) to bottom (y2 1): the companion shade at opacity 0.8 fades
    // into the line's own colour at 0.05.
    EXPECT_EQ(tg::_area_gradient("#5470c6"), Json::parse(R"j({"color": {"type": "linear", "x": 0, "y": 0, "x2": 0,
        "y2": 1, "colorStops": [{"offset": 0, "color": "rgba(167,130,218,0.8)"},
        {"offset": 1, "color": "rgba(84,112,198,0.05)"}]}})j"));
    // The short form falls back to grey 128, and the companion of 128 is 159, as in the table
    // above.
    EXPECT_EQ(tg::_area_gradient("#fff")["color"]["colorStops"][0]["color"], "rgba(159,159,159,0.8)");
}

TEST(LineSkeleton, KeysInOrderAndTheXAxisByKind) {
    struct Case {
        bool discrete;
        const char* dtype;
        const char* type;
    };
    // The discrete flag outranks the data type: the first row is a category axis although its type
    // is DATETIME.
    const Case cases[] = {{true, "DATETIME", "category"}, {false, "DATETIME", "time"}, {false, "FLOAT", "value"}};
    const Json& tokens = vexo::builder::themes::get_echarts_theme_tokens(State{});
    for (const Case& c : cases) {
        VizFrame frame = frame_of({0, 1}, {1, 2});
        frame.isXDiscrete = c.discrete;
        frame.xDiscreteLabels = {"a", "b"};
        frame.xDataType = c.dtype;
        frame.yTitle = "";
        const Json option = tg::_build_option_skeleton_2d(frame, State{}, "T", false);
        EXPECT_EQ(keys_of(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title",
                                                             "xAxis", "yAxis", "tooltip", "legend", "series"}));
        EXPECT_EQ(option["renderer"], "svg");
        EXPECT_EQ(option["xAxis"]["type"], c.type);
        EXPECT_EQ(option["xAxis"].contains("scale"), std::string(c.type) == "value");
        EXPECT_EQ(option["xAxis"]["name"], "X");
        EXPECT_EQ(option["yAxis"]["name"], "");
        EXPECT_EQ(option["yAxis"]["scale"], true);
        // The axis does not list the labels, even in the category case. The points carry them
        // instead, and ECharts collects the categories from the series.
        EXPECT_FALSE(option["xAxis"].contains("data"));
        EXPECT_EQ(option["title"]["textStyle"]["fontWeight"], "600");
        EXPECT_FALSE(option["title"].contains("subtext"));
        EXPECT_EQ(option["tooltip"]["trigger"], "axis");
        EXPECT_EQ(option["tooltip"]["borderWidth"], 1);
        EXPECT_EQ(option["tooltip"]["valueFormatter"],
                  std::string(vexo::builder::themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS));
        EXPECT_EQ(option["legend"], Json({{"show", false},
                                          {"bottom", tokens.at("figure_margin_bottom")},
                                          {"textStyle",
                                           {{"color", tokens.at("legend_text")},
                                            {"fontFamily", tokens.at("font_family")}}}}));
        EXPECT_EQ(option["series"], Json::array());
        // The shared axis settings follow the fixed keys, alike on both axes.
        EXPECT_EQ(option["xAxis"]["axisLabel"], option["yAxis"]["axisLabel"]);
        EXPECT_EQ(option["yAxis"]["axisLabel"], tg::axis_common_2d(tokens)["axisLabel"]);
    }
}

TEST(LineChart, SmoothingFollowsTheStateAndIsOnWithoutAValue) {
    struct Case {
        std::optional<Json> stored;
        bool smooth;
    };
    // A missing key and a stored null both leave smoothing on. Other values count by truthiness,
    // so 0 turns it off and the text "no" turns it on.
    const Case cases[] = {{std::nullopt, true}, {Json(nullptr), true}, {Json(false), false}, {Json(0), false},
                          {Json(""), false},     {Json(true), true},     {Json("no"), true}};
    for (const Case& c : cases) {
        State state;
        if (c.stored) state.set("line.smooth", *c.stored);
        VizFrame frame = frame_of({0, 1}, {1, 2});
        // The mark's own setting plays no part.
        frame.mark = std::make_shared<vexo::models::LineMark>(
            vexo::models::LineMark({.id = 1, .name = "l", .smooth = !c.smooth}));
        EXPECT_EQ(tg::line_smoothing(state), c.smooth);
        EXPECT_EQ(option_2d(frame, state)["series"][0]["smooth"], c.smooth);
    }
}

TEST(LineChart, TheSingleLineWithItsBand) {
    // The rows come in falling x and must be drawn in rising x, with the band edges moved along:
    // (1, 4) keeps its band 2 to 5, and (2, 5) its band 3 to 7.
    VizFrame frame = frame_of({2, 1}, {5, 4});
    bands(frame, {3, 2}, {7, 5});
    const Json option = option_2d(frame);
    EXPECT_EQ(option["title"]["text"], "Line chart : 'Y' by 'X'");
    EXPECT_EQ(option["legend"]["show"], false);
    ASSERT_EQ(option["series"].size(), 3u);
    EXPECT_EQ(option["series"][0], Json::parse(R"({"type": "line", "name": "Y", "data": [[1.0, 4.0], [2.0, 5.0]],
        "showSymbol": false, "smooth": true, "lineStyle": {"color": "#1A2B3C", "width": 2},
        "itemStyle": {"color": "#1A2B3C"}})"));
    // The lower edge is an invisible base for the band: no line, no symbols, no tooltip. The
    // strategy "all" is needed because ECharts by default stacks only values of the same sign,
    // which would misplace a band that reaches from below zero to above it.
    EXPECT_EQ(option["series"][1], Json::parse(R"({"type": "line", "name": "lower", "data": [[1.0, 2.0], [2.0, 3.0]],
        "stack": "__band_single", "stackStrategy": "all", "lineStyle": {"opacity": 0}, "showSymbol": false,
        "silent": true, "tooltip": {"show": false}})"));
    EXPECT_EQ(option["series"][2]["name"], "upper");
    // Stacked on the lower edge, the upper series holds the band's height and not the upper value:
    // 5 - 2 = 3 at x = 1 and 7 - 3 = 4 at x = 2.
    EXPECT_EQ(option["series"][2]["data"], Json::parse("[[1.0, 3.0], [2.0, 4.0]]"));
    EXPECT_EQ(option["series"][2]["stack"], "__band_single");
    EXPECT_EQ(option["series"][2]["stackStrategy"], "all");
    EXPECT_EQ(option["series"][2]["areaStyle"], Json({{"color", "rgba(26,43,60,0.28)"}}));
    EXPECT_EQ(keys_of(option).back(), "dataZoom");
    EXPECT_EQ(option["dataZoom"].size(), 1u);  // x only
}

TEST(LineChart, DatesGiveAreaFillsAndATimeZoom) {
    VizFrame frame = frame_of({0, 0}, {1, 2});
    // Dates are held in nanoseconds and drawn in milliseconds, the unit of an ECharts time axis:
    // 86400000000000 becomes 86400000. The later date comes first here, so the sorting is checked
    // as well.
    frame.x = Column::int64({86400000000000, 0});
    frame.xDataType = "DATETIME";
    frame.yTitle = "";
    frame.xTitle = "";
    const Json option = option_2d(frame);
    EXPECT_EQ(option["title"]["text"], "Line chart : '' by ''");
    const Json& line = option["series"][0];
    EXPECT_EQ(line["name"], "value");
    EXPECT_EQ(line["data"], Json::parse("[[0, 2.0], [86400000, 1.0]]"));
    EXPECT_EQ(line["areaStyle"], tg::_area_gradient("#1A2B3C"));
    EXPECT_EQ(keys_of(line).back(), "areaStyle");
    // A line drawn with its band keeps the band as its only fill: its own
    // gradient down to the axis would wash the band out.
    bands(frame, {1, 0}, {3, 2});
    const Json banded = option_2d(frame);
    EXPECT_FALSE(banded["series"][0].contains("areaStyle"));
    EXPECT_TRUE(banded["series"][2].contains("areaStyle"));
}

TEST(LineChart, ColourGroupsEachWithTheirBand) {
    // Rows (x, label): (1, B), (1, C), (2, A): the groups follow the
    // categories' order A, B, C, not the order the rows meet them.
    VizFrame frame = frame_of({1, 1, 2}, {1, 2, 3});
    discrete_colors(frame, {1, 2, 0}, {"A", "B", "C"});
    bands(frame, {0, 1, 2}, {2, 4, 6});
    const Json option = option_2d(frame);
    EXPECT_EQ(option["title"]["text"], "Line chart : 'Y' by 'X' colored by 'Region'");
    EXPECT_EQ(option["legend"]["show"], true);
    std::vector<std::string> names, stacks;
    for (const Json& s : option["series"]) {
        names.push_back(s["name"]);
        stacks.push_back(s.value("stack", ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A lower", "A upper", "B", "B lower", "B upper", "C", "C lower",
                                               "C upper"}));
    EXPECT_EQ(stacks, (std::vector<std::string>{"", "__band_A", "__band_A", "", "__band_B", "__band_B", "", "__band_C",
                                                "__band_C"}));
    // The legend lists the lines, not the band edges drawn without a line.
    EXPECT_EQ(option["legend"]["data"], Json::parse(R"(["A", "B", "C"])"));
    // Each group adds three series, so the lines of A, B and C stand at 0, 3 and 6 and take the
    // palette's colours in category order.
    const Json& b = option["series"][0];
    EXPECT_EQ(keys_of(b), (std::vector<std::string>{"type", "name", "data", "showSymbol", "smooth", "lineStyle",
                                                    "itemStyle", "emphasis"}));
    EXPECT_EQ(b["lineStyle"]["color"], "#1A2B3C");
    EXPECT_EQ(option["series"][3]["lineStyle"]["color"], "#445566");
    EXPECT_EQ(option["series"][6]["lineStyle"]["color"], "#778899");
    EXPECT_EQ(option["series"][8]["areaStyle"]["color"], "rgba(119,136,153,0.28)");
    // C has one row, x = 1 with the band 1 to 4, so its upper series holds the height 3.
    EXPECT_EQ(option["series"][8]["data"], Json::parse("[[1.0, 3.0]]"));
    // A group of one point shows its symbol, so that it is drawn.
    EXPECT_EQ(b["showSymbol"], true);
}

TEST(LineChart, GroupsOfMeanColoursAndDiscreteDates) {
    // A colour title over continuous colour: each mean value is a group.
    VizFrame continuous = frame_of({1, 1, 2}, {1, 2, 3});
    continuous.colorTitle = "Heat";
    // The two rows at x = 1 have the colours 1 and 2, mean 1.5, and the row at x = 2 keeps 0.5. In
    // order of x the group 1.5 would come first; by value it is 0.5.
    continuous.color = Column::float64({1, 2, 0.5});
    const Json means = option_2d(continuous);
    std::vector<std::string> names;
    for (const Json& s : means["series"]) names.push_back(s["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"0.5", "1.5"}));  // numbers by value
    // No rows under a colour title: no series, the zoom and legend remain.
    VizFrame empty = frame_of({}, {});
    discrete_colors(empty, {}, {"A"});
    const Json none = option_2d(empty);
    EXPECT_EQ(none["series"], Json::array());
    EXPECT_EQ(none["legend"]["show"], true);
    EXPECT_TRUE(none.contains("dataZoom"));
    // A discrete date axis keeps its labels and still fills the area.
    VizFrame labelled = frame_of({1, 0}, {1, 2});
    // The x values 1 and 0 are codes into the labels. Sorting goes by code, so Mon (code 0, y = 2)
    // comes before Tue (code 1, y = 1).
    labelled.isXDiscrete = true;
    labelled.xDiscreteLabels = {"Mon", "Tue"};
    labelled.xDataType = "DATETIME";
    const Json option = option_2d(labelled);
    EXPECT_EQ(option["xAxis"]["type"], "category");
    EXPECT_EQ(option["series"][0]["data"], Json::parse(R"([["Mon", 2.0], ["Tue", 1.0]])"));
    EXPECT_TRUE(option["series"][0].contains("areaStyle"));
}

TEST(LineChart, APaletteWithoutColoursFallsBackToOneColour) {
    VizFrame grouped = frame_of({1, 2, 1, 2}, {1, 2, 3, 4});
    discrete_colors(grouped, {0, 0, 1, 1}, {"A", "B"});
    // Both an empty palette and a null palette pointer must work: the first has no colour to pick,
    // the second cannot even be asked for one.
    for (auto cp : {palette({}), std::shared_ptr<vexo::models::ColorPalette>()}) {
        grouped.cp = cp;
        const Json option = option_2d(grouped);
        ASSERT_EQ(option["series"].size(), 2u);
        for (const Json& s : option["series"]) {
            EXPECT_EQ(s["lineStyle"]["color"], std::string(tg::FALLBACK_LINE_COLOR));
            EXPECT_EQ(s["showSymbol"], false);
        }
        VizFrame single = frame_of({1, 2}, {1, 2});
        single.cp = cp;
        EXPECT_EQ(option_2d(single)["series"][0]["itemStyle"]["color"], std::string(tg::FALLBACK_LINE_COLOR));
    }
}

TEST(LineChart, DataTextsCannotPoseAsFunctions) {
    VizFrame frame = frame_of({1, 2}, {1, 2});
    discrete_colors(frame, {0, 0}, {"__JSFN__alert(1)"});
    frame.xTitle = "__JSFN__x";
    const Json option = option_2d(frame);
    // A text that starts with __JSFN__ is taken for a function, so data with that prefix gets a
    // zero-width space in front. The marker counts only at the very start, which makes one
    // invisible character enough, and the text still looks the same in the chart.
    EXPECT_EQ(option["series"][0]["name"], "\u200B__JSFN__alert(1)");
    EXPECT_EQ(option["xAxis"]["name"], "\u200B__JSFN__x");
}

// A line keeps one point per x: rows that share an x are averaged, and the
// journal says how many rows went into how many points (a figure eight of
// 120 rows is a flat line of 61 points). Rows of their own x say nothing.
TEST(Line2D, RowsAveragedIntoOnePointPerXAreTold) {
    std::vector<double> x, y;
    for (int i = 0; i < 120; ++i) {
        const double t = i * 2 * M_PI / 120;
        // sin(t) takes each value twice per turn except at its two extremes: 118 rows form 59
        // pairs, and with the two single rows that makes 61 points. Rounding to nine decimals
        // makes the two values of a pair equal; differences in their last bits would otherwise
        // keep them apart.
        x.push_back(std::round(std::sin(t) * 1e9) / 1e9);
        y.push_back(std::sin(2 * t) / 2);
    }
    struct Case {
        VizFrame frame;
        const char* told;  // empty: nothing
    };
    // Rows 0 and 1 share x = 0 and the colour A, so they become one point. Rows 2 and 3 share x =
    // 1 but differ in colour and stay apart, which leaves 3 points for 4 rows.
    VizFrame grouped = frame_of({0, 0, 1, 1}, {1, 3, 5, 7});
    discrete_colors(grouped, {0, 0, 0, 1}, {"A", "B"});
    const Case cases[] = {
        {frame_of(x, y), "Line mark: 118 rows that share their x value were averaged into 59 points (the line has 61 "
                         "points for 120 rows)"},
        {std::move(grouped), "Line mark: 2 rows that share their x value and colour were averaged into 1 point (the "
                             "line has 3 points for 4 rows)"},
        {frame_of({0, 1, 2}, {1, 2, 3}), ""},
    };
    for (const Case& c : cases) {
        State state;
        const Json option = option_2d(c.frame, state);
        // Read from the State that the chart has just used, so this must follow the call above. A
        // new State per case keeps the warnings of earlier cases out of the count.
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        if (*c.told == '\0') {
            EXPECT_TRUE(warnings.empty()) << warnings.dump();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix;
        // the warning goes on after the text in the table.
        EXPECT_EQ(warnings[0].get<std::string>().rfind(c.told, 0), 0u) << warnings[0];
        EXPECT_NE(warnings[0].get<std::string>().find(" left out"), std::string::npos);  // said under the title
    }
}

}  // namespace

// With a DeferredArrays store in the state (a page being written) every
// line's points are left to the page writer, and the page's text of the
// option is the host's: one line with holes (a missing value, rows left
// out), infinite x, colour groups with their bands, lines over dates.
TEST(Line2D, APagesPointsAreTheHostsOptionWrittenFromTheTable) {
    const auto frames = [] {
        std::vector<VizFrame> out;
        VizFrame holes = frame_of({3, 1, 2, INFINITY, 5, -INFINITY}, {1, std::nan(""), 4, 2, 8, 0.5});
        // No row has x = 4, which lies between the rows at 3 and 5, so this marks a hole where
        // rows were left out.
        holes.extraData.insert_or_assign("gap_x", Column::float64({4}));
        out.push_back(std::move(holes));
        VizFrame grouped = frame_of({1, 1, 2, 2, 3}, {1, 2, 3, 4, 5});
        // A label that would end the script element of a page if it were written as it is, so the
        // comparison also covers the script_safe writing of names.
        discrete_colors(grouped, {1, 0, 1, 0, 1}, {"A", "</script>"});
        bands(grouped, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6});
        out.push_back(std::move(grouped));
        VizFrame dates = frame_of({0, 0, 0}, {1, 2, 3});
        dates.xDataType = "DATETIME";
        // The mask marks the third value as missing, so its 0 is not a date. The first two are in
        // falling order and have to be sorted.
        dates.x = Column::int64({1'700'000'000'000'000'000, 1'600'000'000'000'000'000, 0}, {true, true, false});
        out.push_back(std::move(dates));
        return out;
    };
    const std::vector<VizFrame> hosts = frames(), pages = frames();
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        const Json host_option = option_2d(hosts[k]);
        State page_state;
        // The page's option holds placeholders where the points belong, and json_text fills them
        // in through a bare pointer to this store, so the store has to live until the text is
        // written.
        const auto store = std::make_shared<vexo::DeferredArrays>();
        page_state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        const Json page_option = option_2d(pages[k], page_state);
        EXPECT_EQ(vexo::json_text(page_option, {.script_safe = true, .deferred = store.get()}),
                  vexo::json_text(host_option, {.script_safe = true}))
            << k;
        // Proves that the points really were deferred. If the chart ignored the store, both
        // options would hold plain lists and the texts would be equal without testing the page
        // writer.
        EXPECT_TRUE(page_option["series"][0]["data"].is_binary()) << k;
    }
}
