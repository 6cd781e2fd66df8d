// The 3D line chart: one "line3D" series per colour group, a path through
// its rows in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "line_frames.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace line_frames;

Json option_3d(const VizFrame& frame) {
    return std::get<Json>(tg::process_3D_traceglyph_echarts(frame, State{}).object);
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

TEST(Line3D, OneLineThroughAllRowsWithoutAColourChannel) {
    VizFrame frame = frame_of({2, 0, 1}, {5, 3, 4}, {8, 6, 7});
    const Json option = option_3d(frame);
    EXPECT_EQ(keys_of(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "tooltip",
                                                         "grid3D", "xAxis3D", "yAxis3D", "zAxis3D", "series"}));
    EXPECT_EQ(option["title"]["text"], "3D line chart : 'Z' by 'X' and 'Y'");
    EXPECT_EQ(keys_of(option["tooltip"]), (std::vector<std::string>{"trigger", "formatter", "backgroundColor",
                                                                    "borderColor", "borderWidth", "textStyle"}));
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_EQ(option["series"][0], Json::parse(R"({"type": "line3D", "name": "line",
        "data": [[2.0, 5.0, 8.0], [0.0, 3.0, 6.0], [1.0, 4.0, 7.0]],
        "lineStyle": {"color": "#1A2B3C", "width": 3, "opacity": 0.95}})"));
}

TEST(Line3D, ColourGroupsKeepTheirPaletteSlotsAndLegend) {
    VizFrame frame = frame_of({3, 1, 2, 0, 4}, {1, 2, 3, 4, 5}, {1, 1, 2, 2, 3});
    discrete_colors(frame, {2, 0, 2, 0, std::nan("")}, {"A", "B", "C"});
    const Json option = option_3d(frame);
    EXPECT_EQ(option["title"]["text"], "3D line chart : 'Z' by 'X' and 'Y'  colored with [Region]");
    EXPECT_EQ(option["legend"]["data"], Json::array({"A", "C"}));
    // The legend at the foot under its title ("Region", 30 pixels above the
    // legend's foot), and the scene's box above both.
    ASSERT_EQ(option["graphic"].size(), 1u);
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Region");
    EXPECT_EQ(option["graphic"][0]["bottom"], option["legend"]["bottom"].get<int>() + 30);
    EXPECT_GE(option["grid3D"]["bottom"].get<int>(), option["graphic"][0]["bottom"].get<int>() + 20);
    EXPECT_EQ(option["grid3D"]["height"], "auto");  // else the viewport's height fills the page
    EXPECT_EQ(option["color"], Json::array({"#1A2B3C", "#778899"}));  // spread over the palette
    ASSERT_EQ(option["series"].size(), 2u);
    EXPECT_EQ(option["series"][0]["name"], "A");
    EXPECT_EQ(option["series"][0]["data"], Json::parse("[[1.0, 2.0, 1.0], [0.0, 4.0, 2.0]]"));  // rows 1 and 3
    EXPECT_EQ(option["series"][1]["name"], "C");
    EXPECT_EQ(option["series"][1]["lineStyle"]["color"], "#778899");
    EXPECT_EQ(option["series"][1]["data"].size(), 2u);  // the row without a colour is in no line
    // No palette colour: one fallback colour, every group drawn.
    frame.cp = palette({});
    const Json fallback = option_3d(frame);
    EXPECT_EQ(fallback["color"], Json::array({std::string(tg::FALLBACK_LINE_COLOR)}));
    for (const Json& s : fallback["series"]) EXPECT_EQ(s["lineStyle"]["color"], std::string(tg::FALLBACK_LINE_COLOR));
}

TEST(Line3D, ContinuousColourGroupsByPrintedValue) {
    VizFrame frame = frame_of({0, 1, 2}, {1, 2, 3}, {1, 2, 3});
    frame.colorTitle = "Heat";
    frame.color = Column::float64({1.0, 1.0000001, 0.25});
    const Json option = option_3d(frame);
    EXPECT_EQ(option["legend"]["data"], Json::array({"0.25", "1"}));  // numbers by value
    EXPECT_EQ(option["series"][1]["data"].size(), 2u);
}

// The length of the path through the points of every series.
double drawn_length(const Json& option) {
    double length = 0;
    for (const Json& series : option["series"]) {
        const Json& data = series["data"];
        for (std::size_t i = 1; i < data.size(); ++i) {
            double step = 0;
            for (int d = 0; d < 3; ++d) step += std::pow(data[i][d].get<double>() - data[i - 1][d].get<double>(), 2);
            length += std::sqrt(step);
        }
    }
    return length;
}

// A helix of three turns is drawn along its rows: the drawn path is as long
// as the data's (sorted by x, its chords would cross the cylinder).
TEST(Line3D, AHelixIsDrawnAlongItsRows) {
    std::vector<double> x, y, z;
    double length = 0;
    for (int i = 0; i < 90; ++i) {
        const double t = i * 6 * M_PI / 89;
        x.push_back(std::cos(t));
        y.push_back(std::sin(t));
        z.push_back(t / 6);
        if (i > 0) length += std::hypot(x[i] - x[i - 1], y[i] - y[i - 1], z[i] - z[i - 1]);
    }
    const Json option = option_3d(frame_of(x, y, z));
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_NEAR(drawn_length(option), length, 1e-9 * length);
}

// Where rows were left out ("gap_row": before which row) a group's path
// breaks into series of its own; a hole of one group leaves the other
// whole, a hole of no known group breaks every group, and holes before the
// first row break nothing.
TEST(Line3D, PathsBreakWhereTheirRowsWereLeftOut) {
    // Two groups in turns: A at rows 0, 2, 4, 6, B at rows 1, 3, 5, 7.
    VizFrame frame = frame_of({0, 0, 1, 1, 2, 2, 3, 3}, {0, 5, 1, 6, 2, 7, 3, 8}, {0, 1, 2, 3, 4, 5, 6, 7});
    discrete_colors(frame, {0, 1, 0, 1, 0, 1, 0, 1}, {"A", "B"});
    const auto pieces = [&](const std::vector<double>& before, const std::vector<std::string>& colours) {
        std::vector<bool> present;
        for (const std::string& colour : colours) present.push_back(!colour.empty());
        frame.extraData.insert_or_assign("gap_row", Column::float64(before));
        frame.extraData.insert_or_assign("gap_row_color", Column::string(colours, present));
        std::vector<std::pair<std::string, std::size_t>> out;
        const Json option = option_3d(frame);
        for (const Json& series : option["series"]) out.emplace_back(series["name"], series["data"].size());
        return out;
    };
    using Pieces = std::vector<std::pair<std::string, std::size_t>>;
    EXPECT_EQ(pieces({4}, {"A"}), (Pieces{{"A", 2}, {"A", 2}, {"B", 4}}));
    EXPECT_EQ(pieces({4}, {"B"}), (Pieces{{"A", 4}, {"B", 2}, {"B", 2}}));
    EXPECT_EQ(pieces({4}, {""}), (Pieces{{"A", 2}, {"A", 2}, {"B", 2}, {"B", 2}}));
    EXPECT_EQ(pieces({4}, {"Z"}), (Pieces{{"A", 2}, {"A", 2}, {"B", 2}, {"B", 2}}));
    EXPECT_EQ(pieces({0, 8}, {"", ""}), (Pieces{{"A", 4}, {"B", 4}}));
}

// A page's 3D line is written straight from the columns: the page's text
// is the text of the host's option, one colour or groups, pieces broken at
// the rows left out, missing and infinite coordinates.
TEST(Line3D, APagesPathsAreTheHostsOptionWrittenFromTheColumns) {
    const auto frames = [] {
        std::vector<VizFrame> out;
        out.push_back(frame_of({2, 0, std::nan(""), 1}, {5, -0.0, 3, 4}, {8, 6, 7, INFINITY}));
        VizFrame grouped = frame_of({0, 0, 1, 1, 2, 2, 3, 3}, {0, 5, 1, 6, 2, 7, 3, 8}, {0, 1, 2, 3, 4, 5, 6, 7});
        discrete_colors(grouped, {0, 1, 0, 1, 0, 1, 0, 1}, {"A", "</script>"});
        grouped.extraData.insert_or_assign("gap_row", Column::float64({4}));
        grouped.extraData.insert_or_assign("gap_row_color", Column::string({""}, {false}));
        out.push_back(std::move(grouped));
        return out;
    };
    const std::vector<VizFrame> hosts = frames(), pages = frames();
    for (std::size_t k = 0; k < hosts.size(); ++k) {
        const Json host_option = option_3d(hosts[k]);
        State page_state;
        const auto store = std::make_shared<vexo::DeferredArrays>();
        page_state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        const Json page_option = std::get<Json>(tg::process_3D_traceglyph_echarts(pages[k], page_state).object);
        EXPECT_EQ(vexo::json_text(page_option, {.script_safe = true, .deferred = store.get()}),
                  vexo::json_text(host_option, {.script_safe = true}))
            << k;
        for (const Json& series : page_option["series"]) EXPECT_TRUE(series["data"].is_binary()) << k;
    }
}

// Titles reach the tooltip's HTML escaped; label texts stay plain in the
// series names and legend (the tooltip escapes the series name itself).
TEST(Line3D, TooltipTextsAreEscaped) {
    VizFrame frame = frame_of({0, 1}, {1, 2}, {1, 2});
    discrete_colors(frame, {0, 0}, {"<b>A&B</b>"});
    frame.colorTitle = "<i>Region</i>";
    const Json option = option_3d(frame);
    const std::string formatter = option["tooltip"]["formatter"];
    // "&lt;i&gt;Region" written as a JavaScript literal.
    EXPECT_NE(formatter.find(R"(\u0026lt;i\u0026gt;Region)"), std::string::npos) << formatter;
    EXPECT_EQ(formatter.find("<i>Region"), std::string::npos);
    EXPECT_NE(formatter.find("_escHtml(params.seriesName)"), std::string::npos);
    EXPECT_EQ(option["series"][0]["name"], "<b>A&B</b>");
}

}  // namespace
