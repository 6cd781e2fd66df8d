// The surface-mark entry, its description, widgets and insights, the C
// entry, and whole builds of the two surface examples through the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "surface_frames.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"

// Follows the surface mark from its entry function to complete builds. The entry checks the back
// end, lets the frame's extents choose between the 3D surface and the filled area, and returns an
// ECharts option; description, insights and widget descriptors are computed separately from the
// same frame. The state links the steps: it supplies resolution and smoothing, and receives the
// bell curve and the journal. The last tests compare the resolution slider with the grid the build
// computes, then load example specifications through the driver.
extern "C" const vexo::builder::construction::MarkModule* vexo_sheetglyph_mark_module();

namespace {

namespace fs = std::filesystem;
using namespace surface_frames;

TEST(SurfaceEntry, RefusesEveryBackEndButECharts) {
    // "ECharts" is among the refused names because the match is case-sensitive.
    for (const std::string backend : {"vtk", "deckgl", "ECharts", "html"}) {
        VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 1});
        State state;
        try {
            (void)sg::process_surface(frame, state, nullptr, backend);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // names are still tried.
            ADD_FAILURE() << backend;
        } catch (const vexo::ValueError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Surface mark does not support backend '" + backend + "' \u2014 use 'echarts'");
        }
        // Reading the settings stores the bell curve, so its absence shows that the refusal comes
        // before any work on the state.
        EXPECT_FALSE(state.contains("surface.gaussian_values"));
    }
}

// The 3D surface needs all three extents to be nonzero, while the name depends on z alone. A frame
// with x extent 0 and z extent 4 is therefore drawn as a filled area but still called "Surface".
// The extent 1e-9 counts as nonzero: there is no tolerance.
TEST(SurfaceEntry, TheExtentsChooseTheChartAndTheZExtentItsName) {
    struct Case {
        double x, y, z;
        const char* renderer;  // "canvas": the 3D surface, "svg": the filled area
        const char* name;
    };
    const Case cases[] = {
        {4, 4, 4, "canvas", "Surface"},   {4, 4, 0, "svg", "Area chart"},
        {0, 4, 4, "svg", "Surface"},      {4, 0, 4, "svg", "Surface"},
        {1e-9, 4, 4, "canvas", "Surface"}, {0, 0, 0, "svg", "Area chart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        // The samples are the same 2 x 2 lattice in each case; overwriting the extents shows that
        // these decide, not the values.
        VizFrame frame = frame_of({0, 4, 0, 4}, {0, 0, 4, 4}, {1, 2, 3, 4});
        frame.xExtent = c.x;
        frame.yExtent = c.y;
        frame.zExtent = c.z;
        State state;
        const auto result = sg::process_surface(frame, state, nullptr, "echarts");
        EXPECT_EQ(result.kind, "echarts");
        EXPECT_FALSE(result.on_click);
        EXPECT_FALSE(result.on_hover);
        EXPECT_EQ(std::get<Json>(result.object)["renderer"], c.renderer);
        // Only a 3D build stores the bell curve.
        EXPECT_EQ(state.contains("surface.gaussian_values"), std::string(c.renderer) == "canvas");
        const auto description = sg::describe_mark(frame, "echarts");
        EXPECT_EQ(description.display_name, c.name);
        EXPECT_TRUE(description.extras.empty());
    }
}

// Samples that fill no four neighbouring cells give a surface with
// nothing in it: the mark is not drawn, with an error naming the cause,
// rather than shown as an empty box. A 2 x 2 lattice draws.
TEST(SurfaceEntry, SamplesOnOneLineAreAnErrorNotAnEmptyBox) {
    struct Case {
        const char* what;
        std::vector<double> x, y;
        bool draws;
    };
    const Case cases[] = {
        {"a diagonal line", {0, 1, 2, 3, 4, 5}, {0, 0.5, 1, 1.5, 2, 2.5}, false},
        {"one point", {1}, {1}, false},
        {"a 2 x 2 lattice", {0, 4, 0, 4}, {0, 0, 4, 4}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VizFrame frame = frame_of(c.x, c.y, std::vector<double>(c.x.size(), 1.0));
        // Nonzero extents force the 3D route. The constant z, and the single point in x and y,
        // could otherwise lead to the filled area, which does not raise this error.
        frame.xExtent = frame.yExtent = frame.zExtent = 1.0;
        State state;
        if (c.draws) {
            EXPECT_NO_THROW((void)sg::process_surface(frame, state, nullptr, "echarts"));
        } else {
            try {
                (void)sg::process_surface(frame, state, nullptr, "echarts");
                ADD_FAILURE() << "drawn";
            } catch (const vexo::ValueError& error) {
                // rfind with position 0 returns 0 only if the message starts with this text, so
                // the rest of the wording is left open.
                EXPECT_EQ(std::string(error.what()).rfind("Surface mark: no two neighbouring rows and columns of "
                                                          "its grid hold values (the samples lie on one line",
                                                          0),
                          0u)
                    << error.what();
            }
        }
    }
    // A grid of one cell per axis (a resolution of 1) has no neighbours
    // to draw between: the error names the grid and the way out.
    VizFrame lattice = frame_of({0, 4, 0, 4}, {0, 0, 4, 4}, {1, 2, 3, 4});
    // The same lattice draws without a set resolution, but one cell per axis puts all four samples
    // into a single cell.
    State one_cell;
    one_cell.set("surface.resolution", 1);
    try {
        (void)sg::process_surface(lattice, one_cell, nullptr, "echarts");
        ADD_FAILURE() << "drawn";
    } catch (const vexo::ValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Surface mark: its grid has 1 \u00d7 1 cells, and a surface is drawn between neighbouring cells, "
                  "so nothing can be drawn \u2014 a surface.resolution of at least 2 draws one");
    }
}

TEST(SurfaceEntry, InsightsAreTheCommonFieldInsights) {
    VizFrame frame = frame_of({0, 1, 2, 3}, {3, 1, 2, 0}, {5, 9, 1, 4});
    // The state and the mark are passed along, yet the result must equal what the frame alone
    // gives.
    const Json insights = sg::compute_insights(frame, nullptr, frame.mark.get());
    EXPECT_EQ(insights, vexo::builder::insights::field_common_insights(frame));
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_FALSE(insights.empty());
    EXPECT_EQ(insights[0]["type"], "extrema");
    // Two samples yield no insights, and a null mark is accepted.
    EXPECT_TRUE(sg::compute_insights(frame_of({0, 1}, {0, 1}, {0, 1}), nullptr, nullptr).empty());
}

TEST(SurfaceWidgets, DescribeTheTwoSlidersAndTheSparkline) {
    VizFrame frame = frame_of({0, 1}, {0, 1}, {0, 1});
    State state;
    // The slider default below stays 2 although the state says 20: the starting value comes from
    // the mark or the frame's samples.
    state.set("surface.resolution", 20);  // not consulted
    const Json unset = sg::surface_widget_descriptors(state, frame);
    ASSERT_EQ(unset.size(), 4u);
    EXPECT_EQ(unset[0], (Json{{"type", "info"}, {"title", "SurfaceNoteTitle"}, {"text", "SurfaceNote"}}));
    // The minimum of 2 matches the entry, which cannot draw a grid of one cell per axis. The tick
    // repeats the default.
    EXPECT_EQ(unset[1], (Json{{"type", "slider"},
                              {"key", "surface.resolution"},
                              {"label", "GridResolution"},
                              {"min", 2},
                              {"max", 1000},
                              {"step", 1},
                              {"default", 2},  // the two points' lattice
                              {"icon", "grid"},
                              {"ticks", {2}}}));
    EXPECT_EQ(unset[2], (Json{{"type", "slider"},
                              {"key", "surface.influence"},
                              {"label", "SmoothingIntensity"},
                              {"min", 0},
                              {"max", 1},
                              {"step", 0.001},
                              {"default", 0.0},
                              {"icon", "bell-curve"},
                              {"ticks", {0.0}}}));
    EXPECT_EQ(unset[3], (Json{{"type", "sparkline"}, {"key", "surface.gaussian_values"}}));

    // Values stated on the mark take precedence over those derived from the samples, and the ticks
    // move with the default.
    frame.mark = std::make_shared<vexo::models::Surface>(
        vexo::models::Surface({.id = 1, .name = "s", .resolution = 64, .influence = 0.2}));
    const Json set = sg::surface_widget_descriptors(state, frame);
    EXPECT_EQ(set[1]["default"], 64);
    EXPECT_EQ(set[1]["ticks"], Json::array({64}));
    EXPECT_EQ(set[2]["default"], 0.2);

    frame.mark = nullptr;
    // The descriptors read the mark's own settings, so a frame without a mark is an error rather
    // than a case for fallbacks.
    EXPECT_THROW(sg::surface_widget_descriptors(state, frame), vexo::AttributeError);

    const auto* module = vexo_sheetglyph_mark_module();
    // A null module must end the test before the lines below dereference it.
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Surface");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts"}));
    // Without a frame the slider starts at the fallback resolution.
    Json fallback = unset;
    // Only the slider's start and tick differ: the module's function receives a state and no
    // frame, so there are no samples from which to derive a lattice.
    fallback[1]["default"] = 10;
    fallback[1]["ticks"] = {10};
    // The state is empty, so the 10 can come only from the fallback.
    EXPECT_EQ(module->widgets(State{}), fallback);
}

TEST(SurfaceWidgets, TheResolutionSliderStartsAtTheCellsTheBuildDraws) {
    struct Case {
        const char* what;
        std::vector<double> x, y;
        std::optional<std::int64_t> marked;
        std::int64_t start;
    };
    // A 6 × 3 lattice, and twelve scattered points.
    std::vector<double> lx, ly, sx, sy;
    // Six x values by three y values, each at even steps, so both axes form a lattice and the
    // finer one has 6 cells.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 3; ++j) {
            lx.push_back(i);
            ly.push_back(2.0 * j);
        }
    }
    for (int k = 0; k < 12; ++k) {
        // Square roots give uneven steps, so neither axis forms a lattice: x starts near 4.38,
        // 5.37, 6.20, with gaps of 0.99 and then 0.83.
        sx.push_back(std::sqrt(2.0 + k) * 3.1);
        sy.push_back(std::sqrt(3.0 + 2 * k) * 1.7);
    }
    const Case cases[] = {
        {"a lattice: its finer axis", lx, ly, std::nullopt, 6},
        {"scattered points: the fallback", sx, sy, std::nullopt, 10},
        {"a stated resolution", lx, ly, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<double> z(c.x.size());
        for (std::size_t i = 0; i < z.size(); ++i) z[i] = c.x[i] + c.y[i];
        VizFrame frame = frame_of(c.x, c.y, z);
        if (c.marked) {
            frame.mark = std::make_shared<vexo::models::Surface>(
                vexo::models::Surface({.id = 1, .name = "s", .resolution = *c.marked}));
        }
        // Element 1 is the resolution slider. The state passed here is empty, so the start depends
        // on the frame and its mark alone.
        const Json slider = sg::surface_widget_descriptors(State{}, frame)[1];
        EXPECT_EQ(slider["default"], c.start) << c.what;
        // What the build draws: the state holds what the host seeds, the
        // mark's own value only.
        State state;
        // Without a stated resolution the key must stay unset; setting it would replace the grid
        // derived from the samples.
        if (c.marked) state.set("surface.resolution", *c.marked);
        const sg::SurfaceGrids grids = sg::_compute_surface_grids(frame, state);
        // One slider value stands for two axes, so it is compared with the larger: the 6 x 3
        // lattice gives 6.
        EXPECT_EQ(std::max(grids.ZZ.rows, grids.ZZ.cols), std::size_t(c.start)) << c.what;
    }
}

// The examples through the driver's built-in mark table: the module is
// loaded from the build's library folder.
Json build_example(const char* name, State& state) {
    const fs::path example = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / name;
    vexo::builder::VizLoader loader;
    const auto parsed = vexo::builder::parse_and_load_frames(loader, example / "specifications.xml");
    EXPECT_TRUE(parsed.ok);
    auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
    // These checks do not stop the function; if the lists are empty, the at() calls throw instead
    // of reading out of bounds.
    EXPECT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_EQ(lists.objectTypes.at(0), "echarts");
    return std::get<Json>(lists.vizObjects.at(0));
}

// Both examples share one state, so the journal gathers a frame entry from each build, in build
// order, and the closing checks cover both.
TEST(SurfaceBuild, TheExamplesBecomeASurfaceAndAFilledArea) {
    State state;
    // The set resolution applies to both axes, hence 24 x 24 = 576 items below.
    state.set("surface.resolution", 24);
    state.set("surface.influence", 0.1);
    const Json surface = build_example("terrain", state);
    const Json& series = surface["series"][0];
    EXPECT_EQ(series["type"], "surface");
    EXPECT_EQ(series["data"].size(), 24u * 24u);
    // Each colour is a hash and six hex digits, 7 characters; it is set on the item itself.
    EXPECT_EQ(series["data"][0]["itemStyle"]["color"].get<std::string>().size(), 7u);
    // The visualMap points at index 99 and not at the surface, series 0, so it does not recolour
    // items that carry their own colour.
    EXPECT_EQ(surface["visualMap"][0]["seriesIndex"], Json::array({99}));
    EXPECT_EQ(surface["title"]["text"], "Elevation and soil moisture");
    EXPECT_EQ(state.get("surface.gaussian_values").size(), 50u);

    const Json area = build_example("rainfall", state);
    EXPECT_EQ(area["series"][0]["type"], "line");
    // 60 distinct days at five points each make 300, which is also the smallest number of points.
    EXPECT_EQ(area["series"][0]["data"].size(), 300u);  // 60 days
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["frames"][0]["display_name"], "Surface");
    EXPECT_EQ(journal["frames"][1]["display_name"], "Area chart");
    // On failure the whole journal is printed, which shows what the builds reported.
    EXPECT_TRUE(journal["errors"].empty()) << journal.dump(1);
    EXPECT_TRUE(journal["warnings"].empty()) << journal.dump(1);
}

}  // namespace
