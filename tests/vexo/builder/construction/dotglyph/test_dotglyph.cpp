// The point-mark entry, its description and widgets, and a whole build of
// the scatter example through the driver's own mark table.
#include <gtest/gtest.h>
#include <vtkDataSet.h>
#include <vtkMapper.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../example_build.hpp"
#include "point_frames.hpp"
#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

extern "C" const vexo::builder::construction::MarkModule* vexo_dotglyph_mark_module();

namespace {

using namespace point_frames;

const Json& option_of(const vexo::builder::construction::ConstructionResult& result) {
    return std::get<Json>(result.object);
}

TEST(PointEntry, SeedsTheSettingsOnceAndKeepsStoredValues) {
    struct Case {
        std::optional<Json> stored;  // the value under both keys, or no keys
        Json size_after;
        Json opacity_after;
    };
    const Case cases[] = {
        {std::nullopt, 0.333, 1.0},
        {Json(nullptr), 0.333, 1.0},  // null counts as missing
        {Json(0.8), 0.8, 0.8},
        {Json(0), 0, 0},  // zero is a value: kept (the builders read it as 1.0)
    };
    for (const Case& c : cases) {
        State state;
        if (c.stored) {
            state.set("point.pointSize", *c.stored);
            state.set("point.pointOpacity", *c.stored);
        }
        VizFrame frame = frame_of({1, 2, 3}, {3, 1, 2});
        (void)dg::process_dotglyph(frame, state, nullptr, "echarts");
        EXPECT_EQ(state.get("point.pointSize"), c.size_after);
        EXPECT_EQ(state.get("point.pointOpacity"), c.opacity_after);
    }
}

TEST(PointEntry, ChoosesThePlotFromTheFlatAxes) {
    struct Case {
        double x, y, z;
        const char* title;  // the 2D title, or nullptr for the 3D scatter
    };
    const Case cases[] = {
        {0, 0, 0, "Point cloud : [Z] by [Index]"},
        {4, 0, 0, "Point cloud : [X] by [Index]"},
        {0, 4, 0, "Point cloud : [Y] by [Index]"},
        {0, 0, 4, "Point cloud : [Z] by [Index]"},
        {4, 4, 0, "Point cloud : [Y] by [X]"},
        {4, 0, 4, "Point cloud : [Z] by [X]"},
        {0, 4, 4, "Point cloud : [Z] by [Y]"},
        {1e-12, 4, 4, nullptr},  // a tiny extent is not flat
        {4, 4, 4, nullptr},
        {std::nan(""), 0, 0, "Point cloud : [X] by [Index]"},  // NaN is not flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        VizFrame frame = frame_of({1, 2, 3}, {3, 1, 2}, {5, 6, 7});
        frame.xExtent = c.x;
        frame.yExtent = c.y;
        frame.zExtent = c.z;
        State state;
        const auto result = dg::process_dotglyph(frame, state, nullptr, "echarts");
        ASSERT_EQ(result.kind, "echarts");
        EXPECT_FALSE(result.on_click);
        EXPECT_FALSE(result.on_hover);
        const Json& option = option_of(result);
        if (c.title == nullptr) {
            EXPECT_TRUE(option.contains("grid3D"));
            EXPECT_EQ(option["series"][0]["type"], "scatter3D");
        } else {
            EXPECT_FALSE(option.contains("grid3D"));
            EXPECT_EQ(option["title"]["text"], c.title);
        }
    }
}

TEST(PointEntry, RefusesOtherBackEndsAfterSeeding) {
    for (const std::string backend : {"html", "ECharts", "it's"}) {
        State state;
        VizFrame frame = frame_of({1, 2}, {2, 1});
        try {
            (void)dg::process_dotglyph(frame, state, nullptr, backend);
            ADD_FAILURE() << "accepted " << backend;
        } catch (const vexo::ValueError& error) {
            const std::string quoted = backend == "it's" ? "\"it's\"" : "'" + backend + "'";
            EXPECT_EQ(std::string(error.what()), "Point mark does not support backend " + quoted +
                                                     " \u2014 use 'echarts', 'deckgl' or 'vtk'");
        }
        EXPECT_EQ(state.get("point.pointSize"), 0.333);
        EXPECT_EQ(state.get("point.pointOpacity"), 1.0);
    }
}

// A point map draws at most MAX_MAP_POINTS points: past the bound it draws
// a sample and says so, naming the points and the bound.
TEST(PointEntry, APointMapPastItsBoundDrawsASampleWithAWarning) {
    for (const std::size_t n : {dg::MAX_MAP_POINTS, dg::MAX_MAP_POINTS + 1}) {
        SCOPED_TRACE(n);
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i % 360) - 180.0;
        VizFrame frame = frame_of(x, std::vector<double>(n, 10.0), std::vector<double>(n, 1.0));
        State state;
        const auto result = dg::process_dotglyph(frame, state, nullptr, "deckgl");
        EXPECT_EQ(std::get<Json>(result.object)["data"].size(), dg::MAX_MAP_POINTS);
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        if (n == dg::MAX_MAP_POINTS) {
            EXPECT_EQ(warnings, Json::array());
        } else {
            EXPECT_EQ(warnings, Json::array({"Point map: 10001 points, more than the 10000 a point map draws; a "
                                             "sample of 10000 of them (the same in every build) is drawn, the other 1 are left out"}));
        }
    }
}

TEST(PointEntry, WarnsOfAFrameWithoutFiniteRowsAndDrawsItEmpty) {
    const double nan = std::nan("");
    for (const std::string backend : {"echarts", "deckgl", "vtk"}) {
        SCOPED_TRACE(backend);
        State state;
        VizFrame frame = frame_of({nan, nan}, {1, nan}, {1, 2});
        const auto result = dg::process_dotglyph(frame, state, nullptr, backend);
        const Json journal = state.get("scenejournal");
        ASSERT_TRUE(journal.is_object());
        EXPECT_EQ(journal["warnings"], Json::array({std::string(dg::NO_FINITE_ROWS_WARNING)}));
        if (backend == "vtk") {
            const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(result.object);
            EXPECT_EQ(vtk.volume, false);
            ASSERT_TRUE(vtk.mapper);
        }
    }
    State state;  // finite rows: no warning
    VizFrame frame = frame_of({1, 2}, {1, 2});
    (void)dg::process_dotglyph(frame, state, nullptr, "echarts");
    EXPECT_FALSE(state.contains("scenejournal"));
}

// A size factor so large that the sizes would overflow is drawn at the
// largest factor, with a warning; every size written stays finite.
TEST(PointEntry, AnEndlessPointSizeIsLimitedAndTold) {
    for (const double asked : {1e308, 5000.0}) {
        SCOPED_TRACE(asked);
        State state;
        state.set("point.pointSize", asked);
        VizFrame frame = frame_of({1, 2, 3}, {3, 1, 2});
        const Json option = option_of(dg::process_dotglyph(frame, state, nullptr, "echarts"));
        const Json size = option["series"][0]["symbolSize"];
        ASSERT_TRUE(size.is_number()) << size;
        EXPECT_TRUE(std::isfinite(size.get<double>()));
        EXPECT_EQ(state.get("point.pointSize"), 1000.0);
        EXPECT_EQ(state.get("scenejournal")["warnings"],
                  Json::array({"Point mark: pointSize " + vexo::format_g(asked) +
                               " would draw points larger than any page; 1000 is used"}));
    }
    State state;  // beyond the slider but drawable: as asked, no warning here
    state.set("point.pointSize", 50.0);
    VizFrame frame = frame_of({1, 2, 3}, {3, 1, 2});
    (void)dg::process_dotglyph(frame, state, nullptr, "echarts");
    EXPECT_EQ(state.get("point.pointSize"), 50.0);
    EXPECT_FALSE(state.contains("scenejournal"));
}

// The drawn diameters in screen pixels of every point of a built figure:
// ECharts symbol sizes, or twice the deck.gl radius after its scale and
// clamps.
std::vector<double> drawn_diameters(const Json& figure, const std::string& backend) {
    std::vector<double> out;
    if (backend == "deckgl") {
        const double scale = figure["radiusScale"];
        const double low = figure["radiusMinPixels"];
        const double high = figure["radiusMaxPixels"];
        for (const Json& record : figure["data"])
            out.push_back(2 * std::clamp(record["size"].get<double>() * scale, low, high));
        return out;
    }
    for (const Json& series : figure["series"]) {
        for (const Json& item : series["data"]) out.push_back(item["symbolSize"].get<double>());
    }
    return out;
}

// Sized points span a range a reader tells apart at the seeded point size
// (the smallest about 6 px across, the largest over 20 px), in every point
// kind with a size channel, over a skewed column (1 to 1000, most values
// small); a stated point size still multiplies every size.
TEST(PointEntry, SizedPointsSpanAReadableRangeAndThePointSizeScalesIt) {
    const std::size_t n = 300;
    std::vector<double> x, y, z, population;
    for (std::size_t i = 0; i < n; ++i) {
        x.push_back(static_cast<double>(i % 17));
        y.push_back(static_cast<double>(i % 23));
        z.push_back(static_cast<double>(i % 7));
        population.push_back(std::pow(1000.0, static_cast<double>(i) / (n - 1)));
    }
    struct Case {
        const char* name;
        bool three_d;
        std::string backend;
    };
    for (const Case& c : {Case{"2D scatter", false, "echarts"}, Case{"3D scatter", true, "echarts"},
                          Case{"map points", false, "deckgl"}}) {
        SCOPED_TRACE(c.name);
        const auto diameters = [&](std::optional<double> point_size) {
            VizFrame frame = c.three_d ? frame_of(x, y, z) : frame_of(x, y);
            frame.size = Column::float64(population);
            frame.sizeExtent = 999;
            frame.sizeTitle = "Population";
            State state;
            if (point_size) state.set("point.pointSize", *point_size);
            return drawn_diameters(option_of(dg::process_dotglyph(frame, state, nullptr, c.backend)), c.backend);
        };
        const std::vector<double> seeded = diameters(std::nullopt);
        ASSERT_EQ(seeded.size(), n);
        const auto [low, high] = std::minmax_element(seeded.begin(), seeded.end());
        EXPECT_GE(*low, 5.0);
        EXPECT_LE(*low, 9.0);
        EXPECT_GE(*high, 20.0);
        EXPECT_LE(*high, 34.0);
        // Half the values lie below 32: they still differ from the smallest.
        std::vector<double> sorted = seeded;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_GT(sorted[n / 2], *low + 1.0);
        // A stated factor twice the seed doubles every size.
        const std::vector<double> doubled = diameters(2 * dg::POINT_SIZE_SEED);
        ASSERT_EQ(doubled.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(doubled[i], 2 * seeded[i], 1e-9) << i;
    }
}

TEST(PointDescription, NamesTheFigureAndItsSizeChannel) {
    VizFrame frame = frame_of({1, 2}, {1, 2});
    EXPECT_EQ(dg::describe_mark(frame, "deckgl").display_name, "Geo scatter plot");
    EXPECT_EQ(dg::describe_mark(frame, "vtk").display_name, "3D point cloud");
    EXPECT_EQ(dg::describe_mark(frame, "echarts").display_name, "Scatter plot");
    EXPECT_TRUE(dg::describe_mark(frame, "echarts").extras.empty());
    frame.zExtent = 0.5;
    frame.yExtent = 0.0;  // drawn flat, still named by its z extent
    EXPECT_EQ(dg::describe_mark(frame, "echarts").display_name, "3D scatter plot");
    EXPECT_EQ(dg::describe_mark(frame, "vtk").display_name, "3D point cloud");
    frame.sizeExtent = 3;
    frame.sizeTitle = "Mass";
    EXPECT_EQ(dg::describe_mark(frame, "echarts").extras, std::vector<std::string>{"size: \"Mass\""});
    frame.sizeTitle = "";
    EXPECT_EQ(dg::describe_mark(frame, "echarts").extras, std::vector<std::string>{"size: \"\""});
}

TEST(PointWidgets, SlidersStartAtTheMarkSettingsOrTheSeeds) {
    struct Case {
        vexo::models::UndefinableDouble size, opacity;
        Json size_default, opacity_default;
    };
    const Case cases[] = {{0.5, 0.7, 0.5, 0.7}, {{}, {}, 0.333, 1.0}, {5, {}, 5.0, 1.0}};
    for (const Case& c : cases) {
        VizFrame frame = frame_of({1}, {1});
        frame.mark = std::make_shared<vexo::models::PointMark>(
            vexo::models::PointMark({.id = 1, .name = "p", .pointSize = c.size, .pointOpacity = c.opacity}));
        State state;
        state.set("point.pointSize", 1.5);  // not read
        const Json widgets = dg::point_widget_descriptors(state, frame);
        ASSERT_EQ(widgets.size(), 3u);
        EXPECT_EQ(widgets[0], Json({{"type", "info"}, {"title", "PointNoteTitle"}, {"text", "PointNote"}}));
        EXPECT_EQ(widgets[1]["key"], "point.pointSize");
        EXPECT_EQ(widgets[1]["label"], "PointSizeScalingFactor");
        EXPECT_EQ(widgets[1]["min"], 0.001);
        EXPECT_EQ(widgets[1]["max"], 2.0);
        EXPECT_EQ(widgets[1]["default"], c.size_default);
        EXPECT_EQ(widgets[1]["ticks"], Json::array({c.size_default}));
        EXPECT_EQ(widgets[2]["key"], "point.pointOpacity");
        EXPECT_EQ(widgets[2]["step"], 0.05);
        EXPECT_EQ(widgets[2]["default"], c.opacity_default);
        EXPECT_EQ(widgets[2]["icon"], "opacity");
    }
}

TEST(PointModule, TheCEntryGivesThePointModule) {
    const auto* module = vexo_dotglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "PointMark");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts", "deckgl", "vtk"}));
    const Json widgets = module->widgets(State{});
    EXPECT_EQ(widgets[1]["default"], 0.333);
}

// The scatter example through the driver's built-in mark table: the
// module is loaded from the build's library folder.
TEST(PointBuild, TheScatterExampleBecomesOneEChartsOption) {
    State state;
    const auto built = example_build::build_example("scatter", state);
    ASSERT_TRUE(built.parsed);
    const auto& lists = built.lists;
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_EQ(lists.objectTypes[0], "echarts");
    const Json& option = std::get<Json>(lists.vizObjects[0]);
    std::size_t points = 0;
    for (const Json& series : option["series"]) {
        EXPECT_EQ(series["type"], "scatter");
        points += series["data"].size();
    }
    const std::size_t rows = built.rows;
    EXPECT_GT(rows, 20u);
    EXPECT_EQ(points, rows);
    EXPECT_EQ(option["series"].size(), 3u);  // one per species
    EXPECT_EQ(option["title"]["text"], "Petals by species");
    EXPECT_EQ(state.get("point.pointSize"), 0.333);
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["frames"][0]["display_name"], "Scatter plot");
    EXPECT_TRUE(journal["errors"].empty());
}

// Beside a volume, which asks for VTK, the point mark of the same figure
// is built as sphere glyphs: one VTK object per mark, the points' with a
// glyph mapper over all 72 markers.
TEST(PointBuild, BesideAVolumeThePointsBecomeVtkGlyphs) {
    State state;
    const auto built = example_build::build_example("volume-points", state);
    ASSERT_TRUE(built.parsed);
    const auto& lists = built.lists;
    ASSERT_EQ(lists.objectTypes, (std::vector<std::optional<std::string>>{"vtk", "vtk"}));
    const auto& glyphs = std::get<vexo::builder::construction::VtkMarkResult>(lists.vizObjects[1]);
    EXPECT_EQ(glyphs.volume, std::optional<bool>(false));
    auto* mapper = vtkMapper::SafeDownCast(glyphs.mapper.Get());
    ASSERT_NE(mapper, nullptr);
    mapper->Update();
    ASSERT_NE(mapper->GetInput(), nullptr);
    EXPECT_GT(mapper->GetInput()->GetNumberOfPoints(), 72);  // 72 spheres of many points each
    const Json journal = state.get("scenejournal");
    EXPECT_TRUE(journal["errors"].empty()) << journal.dump(2);
}

}  // namespace
