// The line-mark entry, its description and widgets, and a whole build of
// the time-series example through the driver's own mark table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "line_frames.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"

// Feeds small hand-made frames to the line mark and checks the figure, name and widgets that come
// back. The result's object is a variant, a Json option for ECharts or a VtkMarkResult for VTK, so
// a check has to know the back end before it calls std::get. Warnings come back by another path,
// in the State under "scenejournal", which is why the cases start from a State of their own. The
// last test replaces the hand-made frame with one loaded from an XML specification and runs it
// through frames_to_figures.
extern "C" const vexo::builder::construction::MarkModule* vexo_traceglyph_mark_module();

namespace {

namespace fs = std::filesystem;
using namespace line_frames;
namespace construction = vexo::builder::construction;

// The extents, not the columns, choose the drawing: the frame has the same x, y and z columns in
// every case. ECharts goes 3D when none of the three extents is zero, so 4, 2, 3 gives "line3D"
// while 0, 2, 3 falls back to "line". VTK gives its own result whatever the extents are.
TEST(LineEntry, DispatchesByBackEndAndExtents) {
    struct Case {
        const char* backend;
        double x, y, z;
        const char* drawn;  // "2d", "3d" or "vtk"
    };
    const double nan = std::nan("");
    // The odd values pin down a plain comparison with zero: -0.0 equals 0 and so counts as flat,
    // while NaN differs from 0 and so counts as an extent.
    const Case cases[] = {
        {"echarts", 4, 2, 0, "2d"},  {"echarts", 4, 2, 3, "3d"},  {"echarts", 0, 2, 3, "2d"},
        {"echarts", 4, 0, 3, "2d"},  {"echarts", -0.0, 2, 3, "2d"}, {"echarts", nan, 2, 3, "3d"},
        {"vtk", 0, 0, 0, "vtk"},     {"vtk", 4, 2, 3, "vtk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.backend << " " << c.x << ", " << c.y << ", " << c.z);
        VizFrame frame = frame_of({0, 1, 2}, {1, 3, 2}, {2, 1, 0});
        frame.xExtent = c.x;
        frame.yExtent = c.y;
        frame.zExtent = c.z;
        State state;
        const auto result = tg::process_traceglyph(frame, state, nullptr, c.backend);
        EXPECT_FALSE(result.on_click);
        EXPECT_FALSE(result.on_hover);
        if (std::string(c.drawn) == "vtk") {
            EXPECT_EQ(result.kind, "vtk");
            const auto& vtk = std::get<construction::VtkMarkResult>(result.object);
            EXPECT_NE(vtk.mapper, nullptr);
            EXPECT_EQ(vtk.volume, false);
            // The object holds a VtkMarkResult here, and std::get<Json> below would throw on it.
            continue;
        }
        EXPECT_EQ(result.kind, "echarts");
        const Json& option = std::get<Json>(result.object);
        EXPECT_EQ(option["series"][0]["type"], std::string(c.drawn) == "2d" ? "line" : "line3D");
        // The 3D grid has to be absent from a 2D option, not merely empty.
        EXPECT_EQ(option.contains("grid3D"), std::string(c.drawn) == "3d");
    }
}

TEST(LineEntry, RefusesOtherBackEnds) {
    VizFrame frame = frame_of({0, 1}, {1, 2});
    State state;
    try {
        (void)tg::process_traceglyph(frame, state, nullptr, "deckgl");
        // Reached only when the call did not throw. An exception of another type passes the
        // handler and fails the test as well.
        FAIL() << "no error";
    } catch (const vexo::ValueError& error) {
        EXPECT_STREQ(error.what(), "Line mark does not support backend 'deckgl' \u2014 use 'echarts' or 'vtk'");
    }
    // Names are matched exactly: "ECHARTS" is refused just as an unknown name is.
    for (const char* backend : {"ECHARTS", "", "html"}) {
        EXPECT_THROW((void)tg::process_traceglyph(frame, state, nullptr, backend), vexo::ValueError) << backend;
    }
}

TEST(LineEntry, AFrameWithoutFiniteRowsGivesAnEmptyFigureAndAWarning) {
    const double nan = std::nan("");
    for (const char* backend : {"echarts", "vtk"}) {
        SCOPED_TRACE(backend);
        // Each column has a finite value but no row is complete: the rows are (NaN, 2) and (1,
        // NaN).
        VizFrame frame = frame_of({nan, 1}, {2, nan});
        State state;
        const auto result = tg::process_traceglyph(frame, state, nullptr, backend);
        const Json journal = state.get("scenejournal");
        ASSERT_EQ(journal["warnings"].size(), 1u);
        EXPECT_EQ(journal["warnings"][0], std::string(tg::NO_FINITE_ROWS_WARNING));
        if (std::string(backend) == "echarts") {
            const Json& option = std::get<Json>(result.object);
            ASSERT_EQ(option["series"].size(), 1u);
            // The two incomplete rows are treated differently: the one without x is gone, the one
            // without y stays as a point with a null.
            EXPECT_EQ(option["series"][0]["data"], Json::array({Json::array({1.0, nullptr})}));
        } else {
            EXPECT_EQ(std::get<construction::VtkMarkResult>(result.object).volume, false);
        }
    }
    // A drawable frame leaves the journal alone.
    VizFrame frame = frame_of({0, 1}, {2, 3});
    State state;
    (void)tg::process_traceglyph(frame, state, nullptr, "echarts");
    // The journal may never have been made or may hold an empty list. The null test comes first so
    // that "warnings" is looked up only in a journal that exists.
    EXPECT_TRUE(state.get("scenejournal").is_null() || state.get("scenejournal")["warnings"].empty());
}

// Sizes a line chart cannot draw (it draws each line at one width) are
// said not to be drawn, in 2D and in 3D; the VTK tube draws them and says
// nothing; a line without sizes says nothing.
TEST(LineEntry, SizesALineChartCannotDrawAreSaidNotToBe) {
    struct Case {
        const char* backend;
        double z_extent;
        // Decides whether there are sizes to speak of: the size column is filled in every case,
        // and with an extent of 0 nothing is said.
        double size_extent;
        bool told;
    };
    for (const Case& c : {Case{"echarts", 0, 2, true}, Case{"echarts", 3, 2, true}, Case{"vtk", 3, 2, false},
                          Case{"echarts", 3, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.backend << " z " << c.z_extent << " size " << c.size_extent);
        VizFrame frame = frame_of({0, 1, 2}, {1, 3, 2}, {2, 1, 0});
        frame.xExtent = 2;
        frame.yExtent = 2;
        frame.zExtent = c.z_extent;
        frame.size = vexo::Column::float64({1, 2, 3});
        frame.sizeExtent = c.size_extent;
        frame.sizeTitle = "Speed";
        State state;
        (void)tg::process_traceglyph(frame, state, nullptr, c.backend);
        const Json journal = state.get("scenejournal");
        // A missing journal and a journal without "warnings" both read as an empty list, so the
        // silent cases need no branch of their own.
        const Json warnings = journal.is_null() ? Json::array() : journal.value("warnings", Json::array());
        const bool told = std::any_of(warnings.begin(), warnings.end(), [](const Json& w) {
            return w.get<std::string>().find("sizes ('Speed') are not drawn") != std::string::npos;
        });
        EXPECT_EQ(told, c.told) << warnings.dump();
    }
}

// The back end is looked at before the extent: VTK is "3D line" even at z extent 0. For ECharts
// the z extent must be positive, so -1 is named like 0.
TEST(LineDescription, NamesTheFigureAndItsBands) {
    struct Case {
        const char* backend;
        double z_extent;
        const char* name;
    };
    const Case cases[] = {{"vtk", 0, "3D line"}, {"echarts", 2.5, "3D line chart"}, {"echarts", 0, "Line chart"},
                          {"echarts", -1, "Line chart"}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of({0, 1}, {1, 2});
        frame.zExtent = c.z_extent;
        const auto description = tg::describe_mark(frame, c.backend);
        EXPECT_EQ(description.display_name, c.name);
        EXPECT_TRUE(description.extras.empty());
    }
    VizFrame frame = frame_of({0, 1}, {1, 2});
    // An empty column is still listed: the key's presence counts, not its rows. Without a title
    // the key itself is quoted.
    frame.extraData.insert_or_assign("upper_y", Column::float64({}));
    frame.extraData.insert_or_assign("lower_y", Column::float64({1, 2}));
    EXPECT_EQ(tg::describe_mark(frame, "echarts").extras,
              (std::vector<std::string>{"upper bound: \"upper_y\"", "lower bound: \"lower_y\""}));
    VizFrame titled = frame_of({0, 1}, {1, 2});
    titled.extraData.insert_or_assign("lower_y", Column::float64({1, 2}));
    // The title sits under the band's key with "_title" added and takes the place of the key in
    // the text.
    titled.extraData.insert_or_assign("lower_y_title", std::string("Min"));
    EXPECT_EQ(tg::describe_mark(titled, "echarts").extras, (std::vector<std::string>{"lower bound: \"Min\""}));
}

TEST(LineWidgets, TheSwitchStartsAtTheMarkSettingOrOn) {
    struct Case {
        vexo::models::UndefinableBoolean smooth;
        bool expected;
    };
    // The last case leaves the setting undefined, which differs from false: the switch then starts
    // on.
    const Case cases[] = {{false, false}, {true, true}, {{}, true}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of({0, 1}, {1, 2});
        frame.mark = std::make_shared<vexo::models::LineMark>(
            vexo::models::LineMark({.id = 1, .name = "l", .smooth = c.smooth}));
        State state;
        // Holds the opposite of the expected value, so a default taken from the state would fail
        // in every case.
        state.set("line.smooth", !c.expected);  // not read
        const Json widgets = tg::line_widget_descriptors(state, frame);
        EXPECT_EQ(widgets, Json::parse(R"([{"type": "info", "title": "LineNoteTitle", "text": "LineNote"},
            {"type": "switch", "key": "line.smooth", "label": "Smoothing", "default": )" +
                                       std::string(c.expected ? "true" : "false") + R"(, "icon": "smooth"}])"));
    }
}

TEST(LineModule, TheCEntryGivesTheLineModule) {
    const auto* module = vexo_traceglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "LineMark");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts", "vtk"}));
    // Index 1 is the switch, after the info note. With an empty state and no frame it starts on.
    EXPECT_EQ(module->widgets(State{})[1]["default"], true);
}

// The time-series example through the driver's built-in mark table: two
// regions, each a line with its band, over dates in epoch milliseconds.
TEST(LineBuild, TheTimeSeriesExampleBecomesOneEChartsOption) {
    // Goes up two folders from the test data, as from /r/tests/data to /r. A trailing slash in the
    // macro would use up one of the two steps.
    const fs::path example = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "timeseries";
    vexo::builder::VizLoader loader;
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, example / "specifications.xml").ok);
    State state;
    auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_EQ(lists.objectTypes[0], "echarts");
    const Json& option = std::get<Json>(lists.vizObjects[0]);
    EXPECT_EQ(option["xAxis"]["type"], "time");
    std::vector<std::string> names;
    for (const Json& series : option["series"]) names.push_back(series["name"]);
    // Each region gives its line, then the lower and the upper band series. The indexes 0, 1 and 2
    // below rely on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"north", "north lower", "north upper", "south", "south lower",
                                               "south upper"}));
    const Json& north = option["series"][0];
    ASSERT_EQ(north["data"].size(), 40u);
    EXPECT_EQ(north["data"][0][0], 1704067200000);  // 2024-01-01 in epoch milliseconds
    // One day later: 24 × 60 × 60 × 1000 = 86400000 milliseconds.
    EXPECT_EQ(north["data"][1][0], 1704067200000 + 86400000);
    EXPECT_EQ(north["data"][0][1], 12.0);
    EXPECT_EQ(option["series"][1]["data"][0], Json::array({1704067200000, 11.2}));
    // The upper series holds the height of the band above the lower one, not the bound itself:
    // 11.2 + 1.6 puts the upper edge at 12.8. A difference of doubles carries rounding, hence the
    // tolerance.
    EXPECT_NEAR(option["series"][2]["data"][0][1].get<double>(), 1.6, 1e-9);
    EXPECT_EQ(option["title"]["text"], "Daily sales by region");
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["frames"][0]["display_name"], "Line chart");
    EXPECT_EQ(journal["frames"][0]["data_insights"]["insights"][0]["type"], "per_color_stats");
    EXPECT_TRUE(journal["errors"].empty());
}

}  // namespace
