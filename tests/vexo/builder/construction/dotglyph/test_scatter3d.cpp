// The 3D scatter option for ECharts GL.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "point_frames.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/helpers.hpp"

namespace {

using namespace point_frames;

Json option_3d(VizFrame& frame, const State& state = State{}) {
    const auto result = dg::process_3D_dotglyph_echarts(frame, state);
    EXPECT_EQ(result.kind, "echarts");
    return std::get<Json>(result.object);
}

TEST(Scatter3d, SymbolSizeStepsWithThePointSizeSetting) {
    struct Case {
        double scale;
        std::int64_t size;
    };
    // Ten times the factor, halves to even, never below 4.
    const Case cases[] = {{0.333, 4}, {0.25, 4}, {0.55, 6}, {0.65, 6}, {0.85, 8}, {1.0, 10}, {2.0, 20}};
    for (const Case& c : cases) EXPECT_EQ(dg::symbol_size_3d(c.scale), c.size) << c.scale;

    for (const Json& setting : {Json(0.333), Json(0), Json(nullptr)}) {
        State state;
        state.set("point.pointSize", setting);
        state.set("point.pointOpacity", 0);
        VizFrame frame = frame_of({1, 2}, {1, 2}, {1, 2});
        const Json option = option_3d(frame, state);
        EXPECT_EQ(option["series"][0]["symbolSize"], setting == Json(0.333) ? 4 : 10);
        EXPECT_EQ(option["series"][0]["itemStyle"]["opacity"], 1.0);
    }
}

TEST(Scatter3d, CodesWithoutLabelsAreOrderedByNumber) {
    VizFrame frame = frame_of({1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4});
    frame.useDiscreteColor = true;
    frame.color = Column::float64({10, 2, 1, 10});
    frame.colorTitle = "Code";
    frame.cp = point_frames::palette({"#FF0000", "#00FF00"});
    const Json option = option_3d(frame);
    EXPECT_EQ(option["legend"]["data"], Json::array({"1", "2", "10"}));
    // The scene's box ends above the legend and its title ("Code").
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Code");
    EXPECT_GE(option["grid3D"]["bottom"].get<int>(), option["graphic"][0]["bottom"].get<int>() + 20);
    EXPECT_EQ(option["grid3D"]["height"], "auto");  // else the viewport's height fills the page
    const Json& series = option["series"];
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0]["name"], "1");
    EXPECT_EQ(series[2]["name"], "10");
    EXPECT_EQ(series[2]["data"], Json::array({Json::array({1.0, 1.0, 1.0}), Json::array({4.0, 4.0, 4.0})}));
    // Three colours spread over the palette, in category order.
    EXPECT_EQ(series[0]["itemStyle"]["color"], "#FF0000");
    EXPECT_EQ(series[2]["itemStyle"]["color"], "#00FF00");
    EXPECT_EQ(option["color"].size(), 3u);
}

// The loader hands over labels already neutralised; they keep one guard in
// the legend and the series.
TEST(Scatter3d, NeutralisedCategoryNamesKeepOneGuard) {
    for (const std::string raw : {"__JSFN__x", "__proto__"}) {
        SCOPED_TRACE(raw);
        VizFrame frame = frame_of({1, 2}, {1, 2}, {1, 2});
        point_frames::discrete_colors(frame, {0, 1}, {vexo::builder::neutralize_text(raw), "ok"});
        const Json option = option_3d(frame);
        EXPECT_EQ(option["legend"]["data"], Json::array({"\u200B" + raw, "ok"}));
        EXPECT_EQ(option["series"][0]["name"], "\u200B" + raw);
    }
}

TEST(Scatter3d, EveryColourMissingGivesNoSeries) {
    VizFrame frame = frame_of({1, 2}, {1, 2}, {1, 2});
    frame.useDiscreteColor = true;
    frame.colorTitle = "Code";
    const Json option = option_3d(frame);
    EXPECT_TRUE(option["legend"]["data"].empty());
    EXPECT_TRUE(option["series"].empty());
    EXPECT_EQ(option["color"].size(), 1u);
}

TEST(Scatter3d, ContinuousColourCarriesAFourthValue) {
    VizFrame frame = frame_of({1, 2}, {1, 2}, {1, 2});
    frame.color = Column::float64({0.25, 0.75});
    frame.colorTitle = "Heat";
    frame.colorBounds = {0.0, 1.0};
    frame.size = Column::float64({1, 3});
    frame.sizeExtent = 2;
    State state;
    state.set("point.pointSize", 0.5);
    const Json option = option_3d(frame, state);
    EXPECT_EQ(option["series"][0]["data"][1], Json({{"value", {2.0, 2.0, 2.0, 0.75}}, {"symbolSize", 0.5 * dg::SIZED_DIAMETER_MAX_PIXELS}}));
    EXPECT_EQ(option["visualMap"][0]["dimension"], 3);
    EXPECT_EQ(option["series"][0]["itemStyle"], Json({{"opacity", 1.0}}));
    EXPECT_EQ(option["title"]["text"], "3D point cloud : 'X' / 'Y' / 'Z'  colored with [Heat]");
    const std::string tip = option["tooltip"]["formatter"];
    EXPECT_NE(tip.find("Heat"), std::string::npos);
}

TEST(Scatter3d, SingleColourAndFigureTitle) {
    VizFrame frame = frame_of({}, {}, {});
    frame.cp = point_frames::palette({});
    frame.figureTitle = "My figure";
    const Json option = option_3d(frame);
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_TRUE(option["series"][0]["data"].empty());
    EXPECT_EQ(option["series"][0]["itemStyle"]["color"], "#5470c6");
    EXPECT_EQ(option["title"]["text"], "My figure");
    EXPECT_TRUE(option.contains("xAxis3D"));
}

}  // namespace
