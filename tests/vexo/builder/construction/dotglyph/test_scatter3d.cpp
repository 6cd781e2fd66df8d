// The 3D scatter option for ECharts GL.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "point_frames.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/jsontext.hpp"

namespace {

using namespace point_frames;

// Builds the option the way each test below needs it: a fresh empty State unless the test passes
// settings. The kind check is an EXPECT because gtest's ASSERT macros need a function returning
// void; if the result holds no Json, std::get throws and the test fails there.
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
    // Worked through: 0.333 gives 3.33, rounds to 3 and is raised to 4; 0.55 gives 5.5 and 0.65
    // gives 6.5, and both land on the even 6.
    for (const Case& c : cases) EXPECT_EQ(dg::symbol_size_3d(c.scale), c.size) << c.scale;

    // A size setting of 0 or null counts as unset, so the factor falls back to 1 and the symbol is
    // 10 wide. The opacity of 0 set in every round likewise comes out as 1.0.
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
    // Code 10 comes first and appears twice, so neither first-seen order nor text order ("1",
    // "10", "2") would give the expected legend.
    frame.color = Column::float64({10, 2, 1, 10});
    frame.colorTitle = "Code";
    frame.cp = point_frames::palette({"#FF0000", "#00FF00"});
    const Json option = option_3d(frame);
    EXPECT_EQ(option["legend"]["data"], Json::array({"1", "2", "10"}));
    // The scene's box ends above the legend and its title ("Code").
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Code");
    // The graphic's own bottom offset plus 20 is the least clearance, so the scene cannot run into
    // the title text.
    EXPECT_GE(option["grid3D"]["bottom"].get<int>(), option["graphic"][0]["bottom"].get<int>() + 20);
    EXPECT_EQ(option["grid3D"]["height"], "auto");  // else the viewport's height fills the page
    const Json& series = option["series"];
    // ASSERT stops the test here, because indexing a const Json array past its end is undefined
    // behaviour.
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0]["name"], "1");
    EXPECT_EQ(series[2]["name"], "10");
    // Rows 1 and 4 share code 10, so they form one series and keep their row order.
    EXPECT_EQ(series[2]["data"], Json::array({Json::array({1.0, 1.0, 1.0}), Json::array({4.0, 4.0, 4.0})}));
    // Three colours spread over the palette, in category order.
    EXPECT_EQ(series[0]["itemStyle"]["color"], "#FF0000");
    // With three categories over two colours, the first and last categories take the palette's
    // ends; the blended middle colour is left unchecked.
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
        // ECharts ties a legend entry to its series by name, so both must carry exactly the same
        // text, guard included.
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
    // The colour list keeps one entry even when there is no category to paint.
    EXPECT_EQ(option["color"].size(), 1u);
}

TEST(Scatter3d, ContinuousColourCarriesAFourthValue) {
    VizFrame frame = frame_of({1, 2}, {1, 2}, {1, 2});
    frame.color = Column::float64({0.25, 0.75});
    frame.colorTitle = "Heat";
    frame.colorBounds = {0.0, 1.0};
    frame.size = Column::float64({1, 3});
    // The extent is the largest size minus the smallest, 3 - 1, and has to match the column set
    // above.
    frame.sizeExtent = 2;
    State state;
    state.set("point.pointSize", 0.5);
    const Json option = option_3d(frame, state);
    // The second point has the largest size, so it gets the full diameter scaled by the point size
    // setting of 0.5. Its colour value 0.75 follows x, y and z.
    EXPECT_EQ(option["series"][0]["data"][1], Json({{"value", {2.0, 2.0, 2.0, 0.75}}, {"symbolSize", 0.5 * dg::SIZED_DIAMETER_MAX_PIXELS}}));
    // Dimensions count from zero, so 3 picks the colour value out of [x, y, z, colour].
    EXPECT_EQ(option["visualMap"][0]["dimension"], 3);
    // The whole object is compared, so a fixed colour next to the opacity would fail the test.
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
    // Without categories an empty frame still yields one series with no data, unlike the
    // categorical case above, which yields none.
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_TRUE(option["series"][0]["data"].empty());
    // The palette is empty, so the colour falls back to the first of ECharts' default colours.
    EXPECT_EQ(option["series"][0]["itemStyle"]["color"], "#5470c6");
    EXPECT_EQ(option["title"]["text"], "My figure");
    EXPECT_TRUE(option.contains("xAxis3D"));
}

// A page's 3D points are written straight from the columns: the page's
// text is the text of the host's option, in every form of item (plain,
// with a colour value, sized; categories, one colour, none), with dates,
// missing and infinite values; the page's option holds no Json per point.
TEST(Scatter3d, APagesPointsAreTheHostsOptionWrittenFromTheColumns) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        // A factory rather than a frame, because the builder takes its frame by mutable reference
        // and each case is built twice; both runs must start from equal, untouched input.
        std::function<VizFrame()> frame;
    };
    const std::vector<Case> cases = {
        {"one colour", [=] { return frame_of({1, 2.5, nan, 4}, {1e300, -0.0, 3, 4}, {1, 2, 3, INFINITY}); }},
        {"categories", [=] {
             VizFrame frame = frame_of({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {0.1, 0.2, 0.3, 0.4, 0.5});
             frame.useDiscreteColor = true;
             // The codes interleave and row 4 has none, so each series gathers rows that are not
             // adjacent: 1 and 3 for code 1, 2 and 5 for code 0.
             frame.color = Column::float64({1, 0, 1, nan, 0});
             frame.colorTitle = "Kind";
             // The closing script tag in a label exercises the script_safe escaping in both texts.
             frame.labelToColor = {{0, "</script>"}, {1, "b"}};
             return frame;
         }},
        {"continuous and sized", [=] {
             VizFrame frame = frame_of({1, 2, 3}, {1, 2, 3}, {1, 2, 3});
             frame.color = Column::float64({0.25, nan, 0.75});
             frame.colorTitle = "Heat";
             frame.colorBounds = {0.0, 1.0};
             frame.size = Column::float64({1, 3, 2});
             frame.sizeExtent = 2;
             return frame;
         }},
        {"dates", [=] {
             // Doubles of this magnitude are 256 apart, and 3.6e12 is a multiple of that, so the
             // two x values differ by exactly the step written.
             VizFrame frame = frame_of({1.7e18, 1.7e18 + 3.6e12}, {1, 2}, {3, 4});
             frame.xDataType = "DATETIME";
             return frame;
         }},
        {"no rows", [] { return frame_of({}, {}, {}); }},
    };
    for (const Case& c : cases) {
        VizFrame host_frame = c.frame();
        const Json host_option = option_3d(host_frame);
        State page_state;
        const auto store = std::make_shared<vexo::DeferredArrays>();
        // The store in the state is what separates the page run from the host run. The same store
        // must reach json_text below, which needs it to write out the points that the option
        // itself does not hold.
        page_state.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
        VizFrame page_frame = c.frame();
        const Json page_option = option_3d(page_frame, page_state);
        EXPECT_EQ(vexo::json_text(page_option, {.script_safe = true, .deferred = store.get()}),
                  vexo::json_text(host_option, {.script_safe = true}))
            << c.name;
        // Equal text alone would also pass if the page's option held ordinary arrays, so this
        // checks that the data really was deferred.
        for (const Json& series : page_option["series"]) EXPECT_TRUE(series["data"].is_binary()) << c.name;
    }
}

}  // namespace
