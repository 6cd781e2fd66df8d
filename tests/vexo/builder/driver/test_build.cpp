// The build driver's road from frames to figure lists: the back-end choice
// over mixed mark lists, the journal, the aligned lists, failing marks,
// theme palettes and the shared axis ranges of animated builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vtkCubeAxesActor.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarsToColors.h>

#include "testmarks/testmarks.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/field.hpp"
#include "vexo/models/mark.hpp"

namespace {

using namespace vexo::builder;
using testmarks::Behaviour;
using vexo::Json;
using vexo::State;
namespace models = vexo::models;
namespace fs = std::filesystem;
using vexo::builder::construction::MarkModule;

std::shared_ptr<models::Mark> make_mark(const std::string& kind, std::int64_t id = 1) {
    return models::Mark::from_json_any(Json{{"_class", kind}, {"id", id}, {"name", kind}});
}

FramePtr make_frame(const std::string& kind, const std::string& coordinate_system = "CARTESIAN") {
    auto vf = std::make_shared<VizFrame>();
    vf->mark = kind.empty() ? nullptr : make_mark(kind);
    vf->markType = kind;
    vf->coordinateSystem = coordinate_system;
    return vf;
}

Json journal(State& state, const std::string& list) {
    return SceneJournal(state, "scenejournal").entry(list);
}

// The stand-in modules of every kind the cases use, with the rows' back ends.
MarkTable full_table(Behaviour line = Behaviour::Build) {
    return testmarks::table({
        &testmarks::point_module(),
        &testmarks::stand_in("Node", {"graph"}),
        &testmarks::stand_in("LineMark", {"echarts", "vtk"}, line),
        &testmarks::stand_in("BarMark", {"echarts"}),
        &testmarks::stand_in("Histogram", {"echarts", "deckgl"}),
        &testmarks::stand_in("Voxel", {"vtk"}, Behaviour::Volume),
        &testmarks::stand_in("Text", {"html"}),
        &testmarks::stand_in("Choropleth", {"deckgl"}),
    });
}

TEST(FramesToFigures, ChoosesOneBackendForMixedMarkLists) {
    const struct Case {
        std::vector<std::pair<std::string, std::string>> frames;  // kind, coordinate system
        std::vector<std::string> built;                           // "kind/backend" in order
        std::vector<std::string> journal_warnings;
    } cases[] = {
        {{{"PointMark", "CARTESIAN"}}, {"PointMark/echarts"}, {}},
        {{{"PointMark", "CARTESIAN"}, {"Voxel", "CARTESIAN"}}, {"PointMark/vtk", "Voxel/vtk"}, {}},
        {{{"PointMark", "CARTESIAN"}, {"Choropleth", "CARTESIAN"}}, {"PointMark/deckgl", "Choropleth/deckgl"}, {}},
        {{{"BarMark", "CARTESIAN"}, {"Choropleth", "CARTESIAN"}},
         {"Choropleth/deckgl"},
         {"The chosen backend 'deckgl' is not supported for mark type 'BarMark'. Skipping this mark."}},
        {{{"Node", "CARTESIAN"}, {"PointMark", "CARTESIAN"}},
         {"PointMark/echarts"},
         {"The chosen backend 'echarts' is not supported for mark type 'Node'. Skipping this mark."}},
        {{{"Node", "CARTESIAN"}}, {"Node/graph"}, {}},
        {{{"Text", "CARTESIAN"}, {"PointMark", "CARTESIAN"}},
         {"Text/html"},
         {"The chosen backend 'html' is not supported for mark type 'PointMark'. Skipping this mark."}},
        // A geographic coordinate system forces deck.gl.
        {{{"BarMark", "GEO"}},
         {},
         {"The chosen backend 'deckgl' is not supported for mark type 'BarMark'. Skipping this mark."}},
        {{{"PointMark", "GEO"}, {"LineMark", "CARTESIAN"}},
         {"PointMark/deckgl"},
         {"The chosen backend 'deckgl' is not supported for mark type 'LineMark'. Skipping this mark."}},
        {{{"Histogram", "CARTESIAN"}, {"LineMark", "CARTESIAN"}}, {"Histogram/echarts", "LineMark/echarts"}, {}},
        // Unknown kinds choose nothing, a GEO one included, and touch no journal list.
        {{{"MeshCellMark", "GEO"}, {"", "CARTESIAN"}}, {}, {}},
    };
    const MarkTable table = full_table();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames.front().first + " + " + std::to_string(c.frames.size() - 1) + " more");
        FrameList frames;
        for (const auto& [kind, system] : c.frames) frames.push_back(make_frame(kind, system));
        State state;
        testmarks::calls().clear();
        const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);

        std::vector<std::string> built;
        for (const auto& call : testmarks::calls()) built.push_back(call.kind + "/" + call.backend);
        EXPECT_EQ(built, c.built);
        EXPECT_EQ(lists.vizObjects.size(), c.built.size());
        EXPECT_EQ(journal(state, "warnings"), Json(c.journal_warnings));
        EXPECT_EQ(journal(state, "frames").size(), c.built.size());
    }
}

TEST(FramesToFigures, CarriesAPointMarkThroughTheWholeRoad) {
    FramePtr vf = make_frame("PointMark");
    vf->x = vexo::Column::float64({1.0, 2.0, 3.0});
    vf->y = vexo::Column::float64({4.0, 5.0, 6.0});
    vf->xExtent = 2.0;
    vf->yExtent = 2.0;
    vf->xTitle = "width";
    vf->yTitle = "height";
    vf->samplingInfo = "Sampled 3 of 9 rows";
    vf->warnings = {"w1", "w2"};
    FrameList frames{vf};
    State state;
    vexo::builder::construction::ViewContext view;
    const MarkTable table = full_table();
    testmarks::calls().clear();

    const FigureLists lists = frames_to_figures(frames, state, &view, &table);

    ASSERT_EQ(lists.vizObjects.size(), 1u);
    const Json& option = std::get<Json>(lists.vizObjects[0]);
    EXPECT_EQ(option["series"][0]["type"], "scatter");
    EXPECT_EQ(option["series"][0]["data"], Json::parse("[[1.0,4.0],[2.0,5.0],[3.0,6.0]]"));
    EXPECT_EQ(lists.objectTypes, (std::vector<std::optional<std::string>>{"echarts"}));
    ASSERT_EQ(lists.axes.size(), 1u);
    EXPECT_EQ(lists.axes[0], nullptr);
    ASSERT_EQ(lists.scalar_bars.size(), 1u);
    EXPECT_EQ(lists.scalar_bars[0], nullptr);
    ASSERT_EQ(lists.click_handlers.size(), 1u);
    ASSERT_TRUE(lists.click_handlers[0]);
    EXPECT_EQ(lists.click_handlers[0](Json{{"dataIndex", 2}}), (Json{{"dataIndex", 2}}));
    ASSERT_EQ(lists.hover_handlers.size(), 1u);
    EXPECT_FALSE(lists.hover_handlers[0]);
    ASSERT_EQ(testmarks::calls().size(), 1u);
    EXPECT_EQ(testmarks::calls()[0].renderer, &view);

    // Notes first, then the description line with the back end and channels.
    EXPECT_EQ(journal(state, "messages"),
              Json({"Sampled 3 of 9 rows", "=== Scatter plot (echarts) ===\nx: \"width\", y: \"height\""}));
    EXPECT_EQ(journal(state, "warnings"), Json({"w1", "w2"}));
    EXPECT_EQ(journal(state, "errors"), Json::array());
    const Json summary = journal(state, "frames").at(0);
    EXPECT_EQ(summary["mark_type"], "PointMark");
    EXPECT_EQ(summary["backend"], "echarts");
    EXPECT_EQ(summary["display_name"], "Scatter plot");
    EXPECT_EQ(summary["data_insights"],
              (Json{{"mark_type", "PointMark"}, {"point_count", 3}, {"insights", {{{"type", "count"}, {"n", 3}}}}}));
}

TEST(SeedWidgetState, OnlyTheSettingsAMarkStatesStartTheirControlsAndValuesAlreadySetWin) {
    // Descriptors as modules give them: a flat control, a group holding
    // controls, a block of keys with their defaults, a condition (a key
    // without a default) and a display without one. The mark states its
    // point size and leaves its opacity unset: an untouched panel sends
    // nothing else, so only the size starts its control's key.
    MarkModule module;
    module.kind = "PointMark";
    module.backends = {"echarts"};
    module.widgets = [](const State&) { return Json::array({{{"key", "point.unused"}, {"default", 0}}}); };
    module.frame_widgets = [](State&, const VizFrame& frame) {
        return Json::array(
            {{{"type", "slider"}, {"key", "point.pointSize"}, {"min", 1}, {"max", 10}, {"default",
                                                                                        frame.mark->get("pointSize")}},
             {{"type", "group"},
              {"children", Json::array({{{"type", "slider"}, {"key", "point.pointOpacity"}, {"default", 0.8}},
                                        {{"type", "switch"}, {"key", "point.smooth"}, {"default", false},
                                         {"visible_when", {{"key", "point.mode"}, {"op", "==="}, {"value", true}}}},
                                        {{"type", "text"}, {"state_key", "point.preview"}}})}},
             {{"type", "clipping"},
              {"keys", Json::array({"space.clipping.mode", "space.clipping.xPlane"})},
              {"defaults", {{"space.clipping.mode", "axis"}, {"space.clipping.xPlane", 0.0}}}}});
    };
    const MarkTable table = testmarks::table({&module});
    FramePtr vf = make_frame("PointMark");
    vf->mark->set("pointSize", 7.5);
    State state;
    state.set("space.clipping.xPlane", -0.5);  // as --set gives it
    const Json offered = seed_widget_state(FrameList{vf}, state, &table);
    EXPECT_EQ(state.get("point.pointSize"), 7.5);
    EXPECT_EQ(state.get("space.clipping.xPlane"), -0.5);
    for (const char* key : {"point.pointOpacity", "point.smooth", "space.clipping.mode", "point.mode",
                            "point.preview", "point.unused"}) {
        EXPECT_FALSE(state.contains(key)) << key;
    }
    EXPECT_EQ(journal(state, "warnings"), Json::array());
    // Every control is offered, with its range when it has one.
    EXPECT_EQ(offered, Json::parse(R"({"space.clipping.mode":{"default":"axis"},
        "space.clipping.xPlane":{"default":0.0},"point.smooth":{"default":false},
        "point.pointOpacity":{"default":0.8},"point.pointSize":{"default":7.5,"min":1,"max":10}})"));

    // Descriptors that fail leave the state as it is, with a warning.
    module.frame_widgets = [](State&, const VizFrame&) -> Json { throw vexo::ValueError("no frame data"); };
    State failed;
    seed_widget_state(FrameList{vf}, failed, &table);
    EXPECT_FALSE(failed.contains("point.pointSize"));
    ASSERT_EQ(journal(failed, "warnings").size(), 1u);
    EXPECT_NE(journal(failed, "warnings")[0].get<std::string>().find("no frame data"), std::string::npos);
}

// A stated number outside its control's range is told, naming the setting,
// the value and the range; the value goes on to the builder as stated.
TEST(SeedWidgetState, AStatedSettingOutsideItsControlsRangeIsTold) {
    MarkModule module;
    module.kind = "PointMark";
    module.backends = {"echarts"};
    module.frame_widgets = [](State&, const VizFrame& frame) {
        return Json::array({{{"type", "slider"},
                             {"key", "point.pointSize"},
                             {"min", 0.001},
                             {"max", 2.0},
                             {"default", frame.mark->get("pointSize")}},
                            {{"type", "switch"}, {"key", "point.smooth"}, {"default", true}}});
    };
    const MarkTable table = testmarks::table({&module});
    struct Case {
        double stated;
        const char* told;  // the number as the warning gives it; none when inside
    };
    const Case cases[] = {{50, "50"},       {1e308, "1e+308"}, {-1, "-1"},
                          {0.001, nullptr}, {2, nullptr},      {1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated);
        FramePtr vf = make_frame("PointMark");
        vf->mark->set("pointSize", c.stated);
        State state;
        (void)seed_widget_state(FrameList{vf}, state, &table);
        EXPECT_EQ(state.get("point.pointSize"), c.stated);
        const Json expected = c.told == nullptr
                                  ? Json::array()
                                  : Json::array({"Mark '" + vf->mark->name + "': pointSize " + c.told +
                                                 " is outside the range of its control, 0.001 to 2"});
        EXPECT_EQ(journal(state, "warnings"), expected);
    }
}

TEST(SeedWidgetState, AMarksOwnSettingTakesEffectInTheBuild) {
    // The workspace's line says smooth="false": without a panel, the line
    // used to be smoothed all the same.
    VizLoader loader;
    ASSERT_TRUE(parse_and_load_frames(loader, fs::path(VEXO_TEST_DATA_DIR) / "figures" / "negative-band" /
                                                  "specifications.xml")
                    .ok);
    FrameList frames = *loader.current_frame();
    State state;
    seed_widget_state(frames, state);
    EXPECT_EQ(state.get("line.smooth"), false);
    const FigureLists lists = frames_to_figures(frames, state, nullptr);
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_EQ(std::get<Json>(lists.vizObjects[0])["series"][0]["smooth"], false);
}

TEST(FramesToFigures, SkipsAKindWhoseModuleIsNotInstalled) {
    // Rows loaded the way the product's table loads them, for a library that
    // is not there and for one that is there but offers no mark entry (the
    // state library); the point module is installed.
    const MarkTable table{
        MarkTableRow{"VectorField", "nosuchglyph", []() -> const construction::MarkModule& {
                         return load_mark_module("nosuchglyph", "VectorField");
                     }},
        MarkTableRow{"Contour", "_state", []() -> const construction::MarkModule& { return load_mark_module("_state", "Contour"); }},
        mark_table().front(),
    };
    FrameList frames{make_frame("VectorField"), make_frame("Contour")};
    State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);
    EXPECT_TRUE(lists.vizObjects.empty());
    EXPECT_TRUE(lists.objectTypes.empty());
    EXPECT_EQ(journal(state, "warnings"),
              Json({"The construction module 'nosuchglyph' for mark type 'VectorField' is not installed. "
                    "Skipping this mark.",
                    "The construction module '_state' for mark type 'Contour' is not installed. "
                    "Skipping this mark."}));
    ASSERT_EQ(mark_table().size(), 18u);
    EXPECT_EQ(mark_table().front().kind, "PointMark");
    EXPECT_EQ(mark_table().back().module, "quiverglyph");
}

// A page lists every mark it does not draw: one of a kind no module
// draws, and one whose module built nothing without saying why; a module
// that said why in the journal's errors is not listed twice.
TEST(FramesToFigures, APageListsEveryMarkLeftUndrawn) {
    const MarkTable table = testmarks::table({
        &testmarks::point_module(),
        &testmarks::stand_in("BarMark", {"echarts"}, Behaviour::Nothing),
        &testmarks::stand_in("LineMark", {"echarts"}, Behaviour::NothingSaid),
    });
    FrameList frames{make_frame("PointMark"), make_frame("BarMark"), make_frame("LineMark"),
                     make_frame("MeshCellMark")};
    State state;
    const auto page = std::make_shared<vexo::PageFigures>();
    state.set_object(vexo::PAGE_FIGURES_KEY, page);
    (void)frames_to_figures(frames, state, nullptr, &table);
    EXPECT_EQ(page->skipped(),
              (std::vector<std::string>{
                  "BarMark 'BarMark' (id 1) is not drawn: its module built no figure of its data",
                  "MeshCellMark 'MeshCellMark' (id 1) is not drawn: vexo has no figure for marks of type "
                  "'MeshCellMark'; draw the data with another kind of mark"}));
    EXPECT_EQ(journal(state, "errors"), Json({"LineMark draws nothing"}));
}

// Memory running out names what ran out and the way out, not only the
// exception's type.
TEST(FramesToFigures, AMarkThatRunsOutOfMemoryIsJournaledInWords) {
    const MarkTable table = testmarks::table({
        &testmarks::point_module(),
        &testmarks::stand_in("LineMark", {"echarts"}, Behaviour::OutOfMemory),
    });
    FrameList frames{make_frame("LineMark"), make_frame("PointMark")};
    State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);
    EXPECT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_EQ(journal(state, "errors"),
              Json({"Building the mark of type 'LineMark' failed: not enough memory for it (std::bad_alloc); "
                    "give fewer rows, coarser settings or more memory — the mark was skipped: LineMark 'LineMark' (id 1)."}));
}

TEST(FramesToFigures, AFailingMarkIsJournaledAndTheOthersAreBuilt) {
    vexo::logging::ScopedCapture capture("vexo.builder", vexo::logging::DEBUG);
    const MarkTable table = testmarks::table({
        &testmarks::point_module(),
        &testmarks::stand_in("LineMark", {"echarts"}, Behaviour::Throw),
        &testmarks::stand_in("BarMark", {"echarts"}, Behaviour::Build, /*failing_insights=*/true),
    });
    FrameList frames{make_frame("LineMark"), make_frame("PointMark"), make_frame("BarMark")};
    State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);

    // The six lists stay aligned on the two built marks.
    EXPECT_EQ(lists.objectTypes, (std::vector<std::optional<std::string>>{"echarts", "echarts"}));
    EXPECT_EQ(lists.vizObjects.size(), 2u);
    EXPECT_EQ(std::get<Json>(lists.vizObjects[1]), (Json{{"mark", "BarMark"}}));
    EXPECT_EQ(lists.axes.size(), 2u);
    EXPECT_EQ(lists.scalar_bars.size(), 2u);
    ASSERT_EQ(lists.click_handlers.size(), 2u);
    ASSERT_EQ(lists.hover_handlers.size(), 2u);
    EXPECT_TRUE(lists.click_handlers[0]);
    EXPECT_FALSE(lists.click_handlers[1]);
    EXPECT_FALSE(lists.hover_handlers[0]);
    EXPECT_TRUE(lists.hover_handlers[1]);

    EXPECT_EQ(journal(state, "errors"),
              Json({"Building the mark of type 'LineMark' failed: LineMark cannot be drawn — the mark was skipped: LineMark 'LineMark' (id 1)."}));
    EXPECT_EQ(journal(state, "frames").size(), 2u);
    EXPECT_TRUE(capture->contains(vexo::logging::ERROR, "frames_to_figures failed for mark LineMark: LineMark cannot be drawn"));
    // Failing insights leave the frame built, with empty insights.
    EXPECT_TRUE(capture->contains(vexo::logging::WARNING, "insights computation failed for BarMark: no statistics"));
    EXPECT_EQ(journal(state, "frames")[1]["data_insights"]["insights"], Json::array());
    // The journal carries the failure too, after what the computation
    // warned about before it failed.
    EXPECT_EQ(journal(state, "warnings"),
              Json({"2 rows left out", "insights computation failed for BarMark: no statistics"}));
}

// A null entry of the frame list is named in the journal; the frames
// around it are built.
TEST(FramesToFigures, ANullFrameIsJournalledAndTheOthersAreBuilt) {
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    FrameList frames{make_frame("PointMark"), nullptr, make_frame("PointMark")};
    State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);
    EXPECT_EQ(lists.vizObjects.size(), 2u);
    EXPECT_EQ(journal(state, "errors"),
              Json({"Entry 1 of the frame list is null: there is no frame to build, so it was skipped."}));
}

TEST(FramesToFigures, DecoratesVtkMarksAndKeepsTheListsAligned) {
    const MarkTable table = testmarks::table({
        &testmarks::point_module(),
        &testmarks::stand_in("Voxel", {"vtk"}, Behaviour::Volume),
        &testmarks::stand_in("LineMark", {"vtk"}, Behaviour::NoVolumeKey),
    });
    FramePtr points = make_frame("PointMark");
    points->x = vexo::Column::float64({0.0, 1.0});
    points->y = vexo::Column::float64({0.0, 1.0});
    points->colorTitle = "depth";
    FrameList frames{make_frame("Voxel"), points, make_frame("LineMark")};
    State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);

    EXPECT_EQ(lists.objectTypes, (std::vector<std::optional<std::string>>{"vtk", "vtk"}));
    ASSERT_EQ(lists.axes.size(), 2u);
    EXPECT_NE(lists.axes[0], nullptr);
    EXPECT_NE(lists.axes[1], nullptr);
    ASSERT_EQ(lists.scalar_bars.size(), 2u);
    // A volume's bar shows the colours of its property, titled "Value"
    // when the frame names no colour field.
    ASSERT_NE(lists.scalar_bars[0], nullptr);
    EXPECT_STREQ(lists.scalar_bars[0]->GetTitle(), "Value");
    const double* range = lists.scalar_bars[0]->GetLookupTable()->GetRange();
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 10.0);
    ASSERT_NE(lists.scalar_bars[1], nullptr);
    EXPECT_STREQ(lists.scalar_bars[1]->GetTitle(), "depth");
    // A "vtk" result that does not say whether it is a volume is a failure of that mark.
    EXPECT_EQ(journal(state, "errors"),
              Json({"Building the mark of type 'LineMark' failed: 'volume' — the mark was skipped: LineMark 'LineMark' (id 1)."}));
}

TEST(FramesToFigures, EmptyAndUnknownFrameListsGiveEmptyLists) {
    const MarkTable table = full_table();
    FrameList none;
    State state;
    const FigureLists lists = frames_to_figures(none, state, nullptr, &table);
    EXPECT_TRUE(lists.vizObjects.empty() && lists.axes.empty() && lists.objectTypes.empty());
    EXPECT_EQ(SceneJournal(state, "scenejournal").value(), new_scenejournal());
    EXPECT_EQ(choose_backend({}, {}), std::nullopt);
    EXPECT_EQ(choose_backend({"graph", "echarts"}, {"CARTESIAN"}), "echarts");
    EXPECT_EQ(choose_backend({"graph"}, {"POLAR", "GEO"}), "deckgl");
}

TEST(DescribeChannels, NamesTheAxesWithExtentAndTheColourField) {
    VizFrame vf;
    EXPECT_TRUE(describe_channels(vf).empty());
    vf.xExtent = 1.0;
    vf.xTitle = "Price";
    vf.isXDiscrete = true;
    vf.yExtent = -1.0;  // a negative extent is not described
    vf.yTitle = "y";
    vf.zTitle = "z";    // 2D: no z item despite its title
    vf.isDefinedColorField = true;
    vf.colorTitle = "";
    EXPECT_EQ(describe_channels(vf), (std::vector<std::string>{"x: \"Price\" (discrete)", "color: \"\""}));
    vf.zExtent = 2.0;
    vf.zTitle = "say \"hi\"";
    vf.useDiscreteColor = true;
    vf.colorTitle = "kind";
    EXPECT_EQ(describe_channels(vf), (std::vector<std::string>{"x: \"Price\" (discrete)", "z: \"say \"hi\"\"",
                                                               "color: \"kind\" (discrete)"}));
}

std::shared_ptr<models::ColorChannel> palette_channel(std::shared_ptr<models::ColorPalette> palette) {
    auto channel = std::make_shared<models::ColorChannel>(models::ColorChannel::Init{.id = 3});
    channel->_palette_ref = std::move(palette);
    return channel;
}

TEST(ResolveSentinelPalettes, GivesFramesTheThemePaletteAndKeepsTheSpecification) {
    auto sequential = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{
        .id = 5, .name = models::ColorPaletteName::THEME_AUTO_SEQUENTIAL,
        .type = models::ColorPaletteCategory::SEQUENTIAL});
    auto qualitative = std::make_shared<models::ColorPalette>(models::ColorPalette::Init{
        .id = 6, .name = models::ColorPaletteName::THEME_AUTO_QUALITATIVE,
        .type = models::ColorPaletteCategory::QUALITATIVE});
    auto concrete = std::make_shared<models::ColorPalette>(
        models::ColorPalette::Init{.id = 7, .name = models::ColorPaletteName::VIRIDIS_STD});

    FrameList frames;
    for (const auto& palette : {sequential, sequential, qualitative, concrete}) {
        FramePtr vf = make_frame("PointMark");
        vf->mark->_resolved_channels["color"] = palette_channel(palette);
        vf->cp = palette;  // the loader hands the specification's palette itself
        frames.push_back(vf);
    }
    frames.push_back(make_frame(""));  // no mark: untouched

    for (const auto& [theme, seq, qual] :
         {std::tuple{Json(nullptr), models::ColorPaletteName::VIRIDIS_STD, models::ColorPaletteName::VAPORWAVE},
          std::tuple{Json("white"), models::ColorPaletteName::VIRIDIS_PLASMA,
                     models::ColorPaletteName::ECHARTS_MACARONS}}) {
        State state;
        if (!theme.is_null()) state.set("PlotTheme", theme);
        _resolve_sentinel_palettes(frames, state);
        EXPECT_EQ(frames[0]->cp->name, seq);
        EXPECT_EQ(frames[1]->cp->name, seq);
        EXPECT_NE(frames[0]->cp, frames[1]->cp);  // each frame its own palette
        EXPECT_EQ(frames[2]->cp->name, qual);
        EXPECT_EQ(frames[3]->cp, concrete);
        EXPECT_EQ(frames[4]->cp, nullptr);
        // The specification keeps its placeholders, so a later build resolves again.
        EXPECT_EQ(sequential->name, models::ColorPaletteName::THEME_AUTO_SEQUENTIAL);
        EXPECT_EQ(qualitative->name, models::ColorPaletteName::THEME_AUTO_QUALITATIVE);
    }
}

// A numeric channel with a field named `field` and the bounds lo..hi.
std::shared_ptr<models::Channel> bounded(double lo, double hi, bool discrete = false, const std::string& field = "f") {
    auto channel = std::make_shared<models::NumericChannel>(
        models::NumericChannel::Init{.id = 1, .boundMin = lo, .boundMax = hi, .discrete = discrete});
    channel->_field_ref = std::make_shared<models::Field>(models::Field::Init{.id = 1, .name = field});
    return channel;
}

FramePtr animated_frame(std::array<double, 2> x, std::array<double, 2> y, const std::string& time_field,
                        bool discrete_y = false) {
    FramePtr vf = make_frame("PointMark");
    vf->mark->_resolved_channels["x"] = bounded(x[0], x[1]);
    vf->mark->_resolved_channels["y"] = bounded(y[0], y[1], discrete_y);
    if (!time_field.empty()) vf->mark->_resolved_channels["time"] = bounded(0, 1, false, time_field);
    return vf;
}

Json option2d() {
    return Json{{"xAxis", {{"type", "value"}}}, {"yAxis", {{"type", "value"}}}};
}

TEST(ShareAxisRanges, GivesEachAnimatedOptionTheRangeOfItsOwnMark) {
    using construction::BackendObject;
    {  // Two animated 2D frames: each option takes its own mark's x and y
       // ranges, never the other's; an axis list is left alone.
        FrameList frames{animated_frame({0, 5}, {1, 2}, "t"), animated_frame({2, 9}, {0, 4}, "")};
        Json listed = option2d();
        listed["xAxis"] = Json::array({{{"type", "value"}}, {{"type", "value"}}});
        std::vector<BackendObject> objects{option2d(), listed, Json::array()};
        share_axis_ranges(frames, objects);
        const Json& first = std::get<Json>(objects[0]);
        EXPECT_EQ(first["xAxis"], (Json{{"type", "value"}, {"min", 0.0}, {"max", 5.0}}));
        EXPECT_EQ(first["yAxis"], (Json{{"type", "value"}, {"min", 1.0}, {"max", 2.0}}));
        EXPECT_EQ(std::get<Json>(objects[1])["xAxis"].size(), 2u);
        EXPECT_EQ(std::get<Json>(objects[1])["yAxis"], (Json{{"type", "value"}, {"min", 0.0}, {"max", 4.0}}));
    }
    {  // A frame that built nothing: the options go by the frames they were built from.
        FrameList frames{animated_frame({0, 5}, {1, 2}, "t"), animated_frame({2, 9}, {0, 4}, "")};
        std::vector<BackendObject> objects{option2d()};
        share_axis_ranges(frames, objects, {1});
        EXPECT_EQ(std::get<Json>(objects[0])["xAxis"], (Json{{"type", "value"}, {"min", 2.0}, {"max", 9.0}}));
    }
    {  // Values of a timestep beyond the declared bounds widen the mark's range.
        FrameList frames{animated_frame({0, 5}, {1, 2}, "t"), animated_frame({2, 9}, {0, 4}, "")};
        frames[1]->x = vexo::Column::float64({3.0, 12.5, std::nan("")});
        frames[0]->y = vexo::Column::float64({-1.5, 1.0});
        std::vector<BackendObject> objects{option2d(), option2d()};
        share_axis_ranges(frames, objects);
        EXPECT_EQ(std::get<Json>(objects[0])["xAxis"], (Json{{"type", "value"}, {"min", 0.0}, {"max", 5.0}}));
        EXPECT_EQ(std::get<Json>(objects[0])["yAxis"], (Json{{"type", "value"}, {"min", -1.5}, {"max", 2.0}}));
        EXPECT_EQ(std::get<Json>(objects[1])["xAxis"], (Json{{"type", "value"}, {"min", 2.0}, {"max", 12.5}}));
    }
    {  // Bars stand on zero on their value axis only; lying bars on x.
        FrameList frames{animated_frame({2, 9}, {3, 4}, "t"), animated_frame({2, 9}, {3, 4}, "")};
        Json bars = option2d();
        bars["series"] = Json::array({{{"type", "bar"}}});
        Json lying = bars;
        lying["yAxis"]["type"] = "category";
        std::vector<BackendObject> objects{bars, lying};
        share_axis_ranges(frames, objects);
        EXPECT_EQ(std::get<Json>(objects[0])["xAxis"]["min"], 2.0);
        EXPECT_EQ(std::get<Json>(objects[0])["yAxis"]["min"], 0.0);
        EXPECT_EQ(std::get<Json>(objects[1])["xAxis"]["min"], 0.0);
        EXPECT_FALSE(std::get<Json>(objects[1])["yAxis"].contains("min"));
    }
    {  // Dates (held in ns) beyond the declared range (in ms) widen the shared time axis, in ms.
        const double march1 = 1709251200000.0;
        const double day = 86400000.0;
        FrameList frames{animated_frame({march1, march1 + 9 * day}, {1, 2}, "t"),
                         animated_frame({march1, march1 + 9 * day}, {0, 4}, "")};
        for (const FramePtr& vf : frames) vf->xDataType = "DATETIME";
        frames[0]->x = vexo::Column::datetime({1709251200000000000, 1709337600000000000});
        frames[1]->x = vexo::Column::datetime({1709424000000000000, 1710892800000000000});  // to 2024-03-20
        std::vector<BackendObject> objects{option2d(), option2d()};
        share_axis_ranges(frames, objects);
        EXPECT_EQ(std::get<Json>(objects[0])["xAxis"],
                  (Json{{"type", "value"}, {"min", march1}, {"max", march1 + 9 * day}}));
        EXPECT_EQ(std::get<Json>(objects[1])["xAxis"],
                  (Json{{"type", "value"}, {"min", march1}, {"max", march1 + 19 * day}}));
    }
    {  // An axis that leaves a margin past its data (a scatter's 5 % each
       // side) keeps it past the shared range, whose ends are then no ticks.
        FrameList frames{animated_frame({0, 10}, {0, 4}, "t")};
        Json scatter = option2d();
        for (const char* key : {"xAxis", "yAxis"}) scatter[key]["boundaryGap"] = {"5%", "5%"};
        scatter["yAxis"]["boundaryGap"] = {"0%", "10%"};
        std::vector<BackendObject> objects{scatter};
        share_axis_ranges(frames, objects);
        const Json& shared = std::get<Json>(objects[0]);
        EXPECT_DOUBLE_EQ(shared["xAxis"]["min"].get<double>(), -0.5);
        EXPECT_DOUBLE_EQ(shared["xAxis"]["max"].get<double>(), 10.5);
        EXPECT_EQ(shared["xAxis"]["axisLabel"], (Json{{"showMinLabel", false}, {"showMaxLabel", false}}));
        EXPECT_DOUBLE_EQ(shared["yAxis"]["min"].get<double>(), 0.0);
        EXPECT_DOUBLE_EQ(shared["yAxis"]["max"].get<double>(), 4.4);
        EXPECT_EQ(shared["yAxis"]["axisLabel"], (Json{{"showMaxLabel", false}}));
    }
    {  // A discrete y channel keeps its y axis; x is still fixed, and
       // another mark's y is fixed to its own.
        FrameList frames{animated_frame({0, 5}, {1, 2}, "t", true), animated_frame({2, 9}, {0, 4}, "")};
        std::vector<BackendObject> objects{option2d(), option2d()};
        share_axis_ranges(frames, objects);
        EXPECT_EQ(std::get<Json>(objects[0])["xAxis"]["max"], 5.0);
        EXPECT_FALSE(std::get<Json>(objects[0])["yAxis"].contains("max"));
        EXPECT_EQ(std::get<Json>(objects[1])["yAxis"]["max"], 4.0);
    }
    for (const std::string field : {"UNDEFINED", "EMPTY", ""}) {  // not animated
        FrameList frames{animated_frame({0, 5}, {1, 2}, field), animated_frame({2, 9}, {0, 4}, "")};
        std::vector<BackendObject> objects{option2d()};
        share_axis_ranges(frames, objects);
        EXPECT_EQ(std::get<Json>(objects[0]), option2d()) << field;
    }
    {  // 3D: only the 3D axes get ranges.
        FrameList frames{animated_frame({0, 5}, {1, 2}, "t")};
        frames[0]->zExtent = 3.0;
        Json option = option2d();
        option["xAxis3D"] = Json::object();
        std::vector<BackendObject> objects{option};
        share_axis_ranges(frames, objects);
        EXPECT_EQ(std::get<Json>(objects[0])["xAxis3D"], (Json{{"min", 0.0}, {"max", 5.0}}));
        EXPECT_FALSE(std::get<Json>(objects[0])["xAxis"].contains("min"));
    }
}

}  // namespace
