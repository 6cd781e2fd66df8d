// The uniform-grid entry: the kernel curve, the dispatch by back end and z
// extent, the description, the settings panel and the bounded settings.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "grid_frames.hpp"
#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"

// Runs a grid mark from its raw settings to the finished figure, first through single functions,
// then through the module table, and last through the full driver. Most cases build a small frame,
// put settings in a State or on the mark, and read back the result together with what the call
// left in that State. The stored curve under unigrid.gaussian_values and the warnings in the scene
// journal both accumulate there, so cases start from a fresh State unless they test how successive
// settings override each other.
extern "C" const vexo::builder::construction::MarkModule* vexo_latticeglyph_mark_module();

namespace {

using namespace grid_frames;
using vexo::builder::SceneJournal;

// Returns null rather than an empty array when nothing was journalled under the name, so a caller
// expecting no entries has to map null itself.
Json journal_list(State& state, const char* name) {
    return SceneJournal(state, "scenejournal").entry(name);
}

// The expected values fit samples spread evenly from -10 to 10, each exp(-d*d / 200) for its
// distance d from zero, and 0 where d exceeds the radius. Five samples lie at -10, -5, 0, 5 and
// 10, so the inner pair gives exp(-25 / 200), which is e below. A single sample lands on -10, not
// on the centre, so radius 9 cuts it and radius 10 keeps exp(-0.5). With a negative radius even
// the centre is cut.
TEST(GridEntry, KernelCurveSamplesTheCutGaussian) {
    struct Case {
        double resolution, influence, radius;
        std::vector<double> expected;
    };
    const double e = std::exp(-0.125);
    const Case cases[] = {
        {5, 10, 7.5, {0, e, 1, e, 0}},
        {5, 10, 5, {0, e, 1, e, 0}},  // a sample at the radius keeps its value
        {5, 10, 4.99, {0, 0, 1, 0, 0}},
        {5.9, 10, 7.5, {0, e, 1, e, 0}},  // truncated to 5 samples
        {1, 10, 9, {0}},
        {1, 10, 10, {std::exp(-50.0 / 100.0)}},
        {0, 10, 7.5, {}},
        {3, 10, -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> curve = lg::kernel_curve(c.resolution, c.influence, c.radius);
        ASSERT_EQ(curve.size(), c.expected.size()) << c.resolution;
        for (std::size_t i = 0; i < curve.size(); ++i)
            EXPECT_NEAR(curve[i], c.expected[i], 1e-12) << c.radius;
    }
    // A count that is no number, or none an integer holds, is an error.
    EXPECT_THROW(lg::kernel_curve(std::nan(""), 10, 7.5), vexo::ValueError);
    EXPECT_THROW(lg::kernel_curve(INFINITY, 10, 7.5), vexo::OverflowError);
    // The default settings: 30 samples, four zeros at each end.
    const std::vector<double> curve = lg::kernel_curve(30, 10, 7.5);
    ASSERT_EQ(curve.size(), 30u);
    // Exact equality holds here because cut samples are written as zero, not computed as small
    // values. The step is 20 / 29, about 0.69, so sample 3 lies at -7.93, outside the radius of
    // 7.5, while sample 4 lies at -7.24 and gives exp(-52.4 / 200), about 0.7694.
    for (std::size_t i : {0u, 3u, 26u, 29u}) EXPECT_EQ(curve[i], 0.0);
    EXPECT_NEAR(curve[4], 0.7694, 1e-4);
    // With an even count no sample falls on the centre: samples 14 and 15 lie about 0.34 to either
    // side, so the peak stays just under 1.
    EXPECT_NEAR(curve[14], 0.9994, 1e-4);
}

TEST(GridEntry, DispatchesByBackEndAndZExtent) {
    struct Case {
        const char* backend;
        double z_extent;
        const char* kind;
    };
    // NaN compares unequal to zero, so under echarts it takes the same path as a real extent,
    // while -0.0 equals zero and stays flat. The extent decides between two figures for echarts
    // alone; vtk and deckgl give the same kind with or without it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"echarts", 0.0, "echarts"}, {"echarts", -0.0, "echarts"}, {"echarts", 1e-9, "vtk"},
        {"echarts", nan, "vtk"},     {"vtk", 0.0, "vtk"},          {"vtk", 2.0, "vtk"},
        {"deckgl", 0.0, "map"},      {"deckgl", 3.0, "map"},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of({0, 1, 2, 3}, {0, 1, 0, 1}, {1, 2, 3, 4}, {0, 1, 2, 3});
        frame.zExtent = c.z_extent;
        State state;
        const auto result = lg::process_latticeglyph(frame, state, nullptr, c.backend);
        EXPECT_EQ(result.kind, c.kind) << c.backend << " " << c.z_extent;
        // The figure is held in a variant whose alternative must agree with the kind: index 2 for
        // vtk, index 1 for the echarts and map results. The std::string wrapper makes this a
        // comparison of text; two bare char pointers would compare addresses.
        EXPECT_EQ(result.object.index(), std::string(c.kind) == "vtk" ? 2u : 1u);
        // Neither the State nor the mark gives a resolution here, so the curve has the default 30
        // samples whichever back end ran.
        EXPECT_EQ(state.get("unigrid.gaussian_values").size(), 30u);
    }
}

TEST(GridEntry, RefusesOtherBackEndsAfterStoringTheCurve) {
    // Back end names match case-sensitively, so "ECharts" is refused just like an unknown name.
    for (const char* backend : {"ECharts", "html", "graph"}) {
        VizFrame frame = frame_of({0, 1}, {0, 1});
        State state;
        state.set("unigrid.resolution", 5);
        try {
            (void)lg::process_latticeglyph(frame, state, nullptr, backend);
            // Reached only if the call returns normally. FAIL leaves the test function at once, so
            // the curve check below is then skipped.
            FAIL() << backend;
        } catch (const vexo::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unigrid mark does not support backend '") +
                                                     backend + "' \u2014 use 'echarts', 'deckgl' or 'vtk'");
        }
        // The five samples show that the curve was stored before the throw. A caller that catches
        // the error therefore finds the State already changed.
        EXPECT_EQ(state.get("unigrid.gaussian_values").size(), 5u);
    }
}

TEST(GridEntry, StoredSettingsAreBoundedWithAWarning) {
    VizFrame frame = frame_of({0, 1}, {0, 1});
    State state;
    state.set("unigrid.resolution", 1e9);
    state.set("unigrid.radius", -4);
    (void)lg::process_latticeglyph(frame, state, nullptr, "deckgl");
    // The curve is built from the clamped resolution, not a billion samples.
    EXPECT_EQ(state.get("unigrid.gaussian_values").size(), 1000u);
    // The order matters to the checks below: the resolution is read, and so warned of, before the
    // radius. Each message prints the value in its stored number form, 1000000000.0 for a double
    // but -4 for an integer, while the bounds always appear as doubles.
    const Json warnings = journal_list(state, "warnings");
    ASSERT_EQ(warnings.size(), 2u);  // once each, from the builder
    EXPECT_EQ(warnings[0], "unigrid.resolution 1000000000.0 is outside 1.0 to 1000.0; 1000.0 is used");
    EXPECT_EQ(warnings[1], "unigrid.radius -4 is outside 0.0 to 100.0; 0.0 is used");
    // The stored values themselves are left to the host.
    EXPECT_EQ(state.get("unigrid.radius"), -4);
}

// Calls grid_setting directly with the values on the mark and an empty State, so the clamp is seen
// to apply whichever source supplied the value. For example, -5 is raised to 1 and 250.0 is
// lowered to 100, with one warning each, whereas 40 and 2.0 pass through silently.
TEST(GridEntry, MarkSettingsAreBoundedLikeStoredOnes) {
    struct Case {
        Json resolution, radius;
        double want_resolution, want_radius;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {100000, 3.0, 1000.0, 3.0, {"unigrid.resolution 100000 is outside 1.0 to 1000.0; 1000.0 is used"}},
        {-5, 250.0, 1.0, 100.0,
         {"unigrid.resolution -5 is outside 1.0 to 1000.0; 1.0 is used",
          "unigrid.radius 250.0 is outside 0.0 to 100.0; 100.0 is used"}},
        {40, 2.0, 40.0, 2.0, {}},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of({0, 1}, {0, 1});
        frame.mark = mark(c.resolution, c.radius);
        State state;
        EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.resolution", "resolution", 30, false}, 1, 1000),
                  c.want_resolution);
        EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.radius", "radius", 7.5, false}, 0, 100), c.want_radius);
        const Json warnings = journal_list(state, "warnings");
        // The in-range case journals nothing and the list reads as null, so it is turned into an
        // empty array before the comparison.
        EXPECT_EQ(warnings.is_null() ? Json::array() : warnings, Json(c.warnings)) << c.resolution;
    }
}

// A setting is looked up in the State first, then on the mark, then in the default passed in. The
// steps below build on one State and frame, so their order matters: each adds a source that
// overrides the one before. The last field of the braces says whether a stored zero counts as
// unset.
TEST(GridEntry, UnsetMarkSettingsTakeTheWidgetDefaults) {
    // Nothing in the state and nothing on the mark: no failure, the grid
    // uses resolution 30 and radius 7.5 like the sliders.
    VizFrame frame = frame_of({0, 1, 2}, {0, 1, 2}, {1, 2, 3});
    State state;
    EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.radius", "radius", lg::DEFAULT_RADIUS, false}, 0, 100),
              7.5);
    frame.mark = mark(12, 3.0, 2.5);
    EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.radius", "radius", lg::DEFAULT_RADIUS, false}, 0, 100),
              3.0);
    EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.resolution", "resolution", 30, true}, 1, 1000), 12);
    state.set("unigrid.influence", 0);  // zero counts as unset for the intensity
    // The flag is true, so the stored 0 is passed over and the mark's 2.5 is used. The very wide
    // bounds keep the clamp out of the result.
    EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.influence", "influence", 10, true}, -1e9, 1e9), 2.5);
    state.set("unigrid.radius", 0);  // but zero is a radius
    EXPECT_EQ(lg::grid_setting(state, frame, {"unigrid.radius", "radius", lg::DEFAULT_RADIUS, false}, 0, 100),
              0.0);
    // A value of the wrong type raises an error instead of falling back to the mark's 3.0 or to
    // the default.
    state.set("unigrid.radius", "wide");
    EXPECT_THROW(
        (void)lg::grid_setting(state, frame, {"unigrid.radius", "radius", lg::DEFAULT_RADIUS, false}, 0, 100),
        vexo::TypeError);
}

// Describing a mark is more lenient than building it: "html" gets the plain "Heatmap" name here,
// though process_latticeglyph throws for it. A resolution of 0 or "UNDEFINED" adds no extra line.
TEST(GridEntry, DescribesTheMarkByBackEndAndResolution) {
    struct Case {
        const char* backend;
        Json resolution;
        const char* name;
        std::vector<std::string> extras;
    };
    const Case cases[] = {
        {"deckgl", 30, "Density map", {"resolution: 30"}},
        {"vtk", 0, "3D heatmap", {}},
        {"echarts", "UNDEFINED", "Heatmap", {}},
        {"html", 12, "Heatmap", {"resolution: 12"}},
    };
    for (const Case& c : cases) {
        VizFrame frame = frame_of({0, 1}, {0, 1});
        frame.mark = mark(c.resolution);
        const auto description = lg::describe_mark(frame, c.backend);
        EXPECT_EQ(description.display_name, c.name);
        EXPECT_EQ(description.extras, c.extras);
    }
}

// The panel depends on the coordinate system. Cartesian frames get five entries ending in the
// curve's sparkline; GEO frames get four, without it, and their last slider has another label,
// minimum and default.
TEST(GridWidgets, SlidersStartAtTheMarkOrTheDefaults) {
    VizFrame frame = frame_of({0, 1}, {0, 1});
    frame.coordinateSystem = "CARTESIAN";
    const Json plain = lg::unigrid_widget_descriptors(State{}, frame);
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(plain[0], Json({{"type", "info"}, {"title", "UnigridNoteTitle"}, {"text", "UnigridNote"}}));
    // Comparing dumped text also fixes the key order and the written form of the numbers, such as
    // 2 against 0.0.
    EXPECT_EQ(
        plain[1].dump(),
        R"({"type":"slider","key":"unigrid.resolution","label":"GridResolution","min":2,"max":100,"step":1,)"
        R"("default":2,"icon":"grid","ticks":[2]})");  // the two points' lattice
    EXPECT_EQ(plain[2]["default"], 7.5);
    EXPECT_EQ(
        plain[3].dump(),
        R"({"type":"slider","key":"unigrid.influence","label":"SmoothingIntensity","min":0.0,"max":20.0,)"
        R"("step":0.1,"default":0,"icon":"bell-curve","ticks":[0]})");
    EXPECT_EQ(plain[4], Json({{"type", "sparkline"}, {"key", "unigrid.gaussian_values"}}));

    frame.coordinateSystem = "GEO";
    frame.mark = mark(500, "UNDEFINED", 2.5);
    const Json geo = lg::unigrid_widget_descriptors(State{}, frame);
    ASSERT_EQ(geo.size(), 4u);
    // A stated 500 starts the slider at 500; the slider keeps its end, 100.
    EXPECT_EQ(geo[1]["default"], 500);
    EXPECT_EQ(geo[1]["ticks"], Json::array({500}));
    EXPECT_EQ(geo[1]["min"], 2);
    EXPECT_EQ(geo[1]["max"], 100);
    EXPECT_EQ(geo[3]["label"], "Intensity");
    EXPECT_EQ(geo[3]["min"], 0.1);
    EXPECT_EQ(geo[3]["default"], 2.5);
    // With the mark cleared, the GEO intensity starts at 1, where the Cartesian one starts at 0.
    frame.mark = mark();
    EXPECT_EQ(lg::unigrid_widget_descriptors(State{}, frame)[3]["default"], 1);
}

TEST(GridModule, CEntryNamesTheKindAndItsBackEnds) {
    const auto* module = vexo_latticeglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "UniGridMark");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts", "deckgl", "vtk"}));
    // No frame is passed here, and the panel comes out with five entries, as for a Cartesian
    // frame.
    EXPECT_EQ(module->widgets(State{}).size(), 5u);
}

// A stated resolution past the slider's end is warned of by the build,
// and the build uses it as stated.
TEST(GridModule, AStatedResolutionPastTheSliderIsWarnedOf) {
    const auto* module = vexo_latticeglyph_mark_module();
    ASSERT_NE(module, nullptr);
    // One value on each side of the slider's end: 500 must be warned of and 64 must not. Both lie
    // within the 1 to 1000 that the grid itself accepts, and both reach the State unchanged.
    for (const double stated : {500.0, 64.0}) {
        auto frame = std::make_shared<VizFrame>(grid_frames::frame_of({0, 1}, {0, 1}, {1, 2}));
        frame->mark = grid_frames::mark(stated, "UNDEFINED", "UNDEFINED");
        State state;
        (void)vexo::builder::seed_widget_state(vexo::builder::FrameList{frame}, state);
        EXPECT_EQ(state.get("unigrid.resolution"), stated);
        const Json warnings = vexo::builder::SceneJournal(state, "scenejournal").entry("warnings");
        bool told = false;
        // Searches every warning for the phrase, so unrelated entries in the journal do not affect
        // the outcome.
        for (const Json& warning : warnings)
            told |= warning.dump().find("is outside the range of its control, 2 to 100") != std::string::npos;
        EXPECT_EQ(told, stated > 100) << warnings.dump();
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The example workspaces through the driver's own mark table: the module
// is loaded by kind, and each frame's back end and extent pick the figure.
TEST(GridBuild, ExamplesBecomeHeatmapsCubesAndMapLayers) {
    struct Case {
        const char* example;
        const char* kind;
        const char* display_name;
    };
    const Case cases[] = {
        {"heatmap", "echarts", "Heatmap"},
        {"heatmap-count", "echarts", "Heatmap"},
        {"grid3d", "vtk", "Heatmap"},  // ECharts chosen; the z extent makes cubes
        {"geo-heatmap", "map", "Density map"},
    };
    for (const Case& c : cases) {
        // Goes up two levels from the test data directory to reach the examples. The macro must
        // not end in a slash, since the first parent_path would then strip just the slash and the
        // path would stop one level short.
        const fs::path example =
            fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / c.example;
        vexo::builder::VizLoader loader;
        const auto parsed = vexo::builder::parse_and_load_frames(loader, example / "specifications.xml");
        // Must hold before current_frame is dereferenced below. A failed ASSERT also ends the
        // whole test, so later examples are not tried.
        ASSERT_TRUE(parsed.ok) << c.example;
        State state;
        auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
        ASSERT_EQ(lists.objectTypes.size(), 1u) << c.example;
        EXPECT_EQ(lists.objectTypes[0], c.kind);
        const Json journal = state.get("scenejournal");
        EXPECT_TRUE(journal["errors"].empty()) << journal.dump(2);
        // The name follows the back end chosen in the workspace, not the figure built: grid3d
        // becomes a vtk figure yet reads "Heatmap", where a chosen vtk back end would read "3D
        // heatmap".
        EXPECT_EQ(journal["frames"][0]["display_name"], c.display_name);
        EXPECT_EQ(state.get("unigrid.gaussian_values").size(), 30u);
    }
}

}  // namespace
