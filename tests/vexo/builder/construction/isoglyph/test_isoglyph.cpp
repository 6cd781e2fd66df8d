// The contour-mark entry, its description, settings widgets, insights and
// the module's C entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../example_build.hpp"
#include "contour_frames.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"

// Declared by hand with C linkage, so the name is looked up unmangled and the return type here has
// to be kept equal to the definition's: the linker does not compare the two.
extern "C" const vexo::builder::construction::MarkModule* vexo_isoglyph_mark_module();

namespace {

namespace iso = vexo::builder::construction::isoglyph;
namespace models = vexo::models;
using namespace contour_frames;

// Compared with the logged message as a whole, so a change of wording or punctuation in the entry
// has to be made here too.
constexpr const char* kZWarning =
    "3D contour plots are not supported. Only 2D contour plots are available. Ignoring Z axis data.";

// Each case runs the entry with one z extent and one backend name, then checks both the outcome
// and the log. The row with 3.0 and "vtk" expects a warning and an error together, which holds
// only if the extent is looked at before the backend is refused. The rows "ECharts" and "" show
// that the name is matched by case and that an empty name does not stand for a default.
TEST(ContourEntry, WarnsOfAZExtentThenRefusesOtherBackends) {
    struct Case {
        double z_extent;
        std::string backend;
        bool warns;
        const char* error;  // nullptr: builds
    };
    // NaN compares unequal to 0, so it counts as an extent and warns, while -0.0 compares equal to
    // 0.0 and stays silent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, "echarts", false, nullptr},
        {-0.0, "echarts", false, nullptr},
        {2.5, "echarts", true, nullptr},
        {nan, "echarts", true, nullptr},
        {0.0, "ECharts", false, "Contour mark does not support backend 'ECharts' \u2014 use 'echarts'"},
        {3.0, "vtk", true, "Contour mark does not support backend 'vtk' \u2014 use 'echarts'"},
        {0.0, "", false, "Contour mark does not support backend '' \u2014 use 'echarts'"},
    };
    auto sink = std::make_shared<vexo::logging::CaptureSink>();
    auto& channel = vexo::logging::get_logger("vexo.builder.construction");
    channel.add_sink(sink);
    for (const Case& c : cases) {
        // The one sink serves all cases; without clearing it the count below would include the
        // records of earlier rows.
        sink->clear();
        State state;
        state.set("contour.influence", -1);
        VizFrame frame = ramp_frame(5);
        frame.zExtent = c.z_extent;
        if (c.error) {
            try {
                (void)iso::process_isoglyph(frame, state, nullptr, c.backend);
                // Reached only when the call did not throw. The failure is not fatal, so the
                // remaining rows still run.
                ADD_FAILURE() << c.backend;
            } catch (const vexo::ValueError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            const auto result = iso::process_isoglyph(frame, state, nullptr, c.backend);
            EXPECT_EQ(result.kind, "echarts");
            // A second frame whose z extent is left as built. Equal options show that a z extent
            // changes the log but nothing in the figure.
            VizFrame flat = ramp_frame(5);
            EXPECT_EQ(std::get<Json>(result.object),
                      std::get<Json>(iso::process_2D_isoglyph_echarts(flat, state).object));
        }
        // In the rows that build, this covers both the entry's call and the direct call used for
        // comparison, so neither may add another record that reaches the sink.
        const auto records = sink->records();
        ASSERT_EQ(records.size(), c.warns ? 1u : 0u) << c.z_extent;
        if (c.warns) {
            EXPECT_EQ(records[0].message, kZWarning);
            EXPECT_EQ(records[0].level, vexo::logging::WARNING);
            EXPECT_EQ(records[0].logger_name, "vexo.builder.construction");
        }
    }
    channel.remove_sink(sink);
}

TEST(ContourEntry, UnsetMarkBuildsWithThePanelDefaults) {
    // Every setting "UNDEFINED": seven levels of smoothed lines.
    State state;
    VizFrame frame = ramp_frame();
    const Json option = std::get<Json>(iso::process_isoglyph(frame, state, nullptr, "echarts").object);
    // Line mode gives one series per level, so seven series stand for the default delta of 7.
    EXPECT_EQ(option["series"].size(), 7u);
}

// The style is read from the mark's own fill, and only FILLED adds an extra. The backend has no
// influence here: "vtk" is described the same way although building with it is refused.
TEST(ContourDescription, FilledMarksSayTheirStyle) {
    const auto with_fill = [](models::ContourFillMode fill) {
        VizFrame frame;
        frame.mark = std::make_shared<models::Contour>(models::Contour({.id = 1, .name = "c", .fill = fill}));
        return frame;
    };
    using M = models::ContourFillMode;
    for (const std::string backend : {"echarts", "vtk"}) {
        const auto filled = iso::describe_mark(with_fill(M::FILLED), backend);
        EXPECT_EQ(filled.display_name, "Contour plot");
        EXPECT_EQ(filled.extras, std::vector<std::string>{"style: filled"});
        for (const M other : {M::LINES, M::HYBRID, M::UNDEFINED}) {
            EXPECT_TRUE(iso::describe_mark(with_fill(other), backend).extras.empty());
        }
        // A frame without a mark is still described by name, unlike the widget descriptors, which
        // throw for it.
        const auto bare = iso::describe_mark(VizFrame{}, backend);
        EXPECT_EQ(bare.display_name, "Contour plot");
        EXPECT_TRUE(bare.extras.empty());
    }
}

// Checks the list for an unset mark, then for a set one, then feeds the keys back into the
// settings reader. The positions matter below: 1 is delta, 2 resolution, 3 influence and 4 fill,
// after the info entry at 0.
TEST(ContourWidgets, DescriptorsAndTheirStateKeys) {
    VizFrame unset_frame = ramp_frame(3);
    const Json unset = iso::contour_widget_descriptors(State{}, unset_frame);
    const Json expected = Json::parse(R"([
      {"type":"info","title":"ContourNoteTitle","text":"ContourNote"},
      {"type":"slider","key":"contour.delta","label":"NumberOfContourLines","min":2,"max":20,"step":1,
       "default":7,"icon":"looks","ticks":[7]},
      {"type":"slider","key":"contour.resolution","label":"GridResolution","min":2,"max":100,"step":1,
       "default":30,"icon":"grid","ticks":[30]},
      {"type":"slider","key":"contour.influence","label":"SmoothingIntensity","min":0.0,"max":20.0,"step":0.1,
       "default":0,"icon":"bell-curve","ticks":[0]},
      {"type":"select","key":"contour.fill","label":"ContourStyling",
       "items":[{"title":"Lines","value":"LINES"},{"title":"Hybrid","value":"HYBRID"},
                {"title":"Filled","value":"FILLED"}],
       "default":"LINES","icon":"gradient"}])");
    // The texts are compared because 0 and 0.0 are equal as Json numbers but are written
    // differently.
    EXPECT_EQ(unset.dump(), expected.dump());

    // The mark's values pass unchanged, out of the sliders' bounds too; the
    // state is not read.
    VizFrame set_frame = contour_frame(
        {0, 1, 0}, {0, 0, 1}, {1, 2, 3},
        std::make_shared<models::Contour>(models::Contour({.id = 1,
                                                           .name = "c",
                                                           .resolution = 500,
                                                           .influence = 0.01,
                                                           .fill = models::ContourFillMode::FILLED,
                                                           .delta = 12.0})));
    State state;
    state.set("contour.delta", 3);
    const Json set = iso::contour_widget_descriptors(state, set_frame);
    // The mark holds delta as a double and it is handed on as such, so the text is 12.0, where the
    // panel's own default is the integer 7.
    EXPECT_EQ(set[1]["default"].dump(), "12.0");
    EXPECT_EQ(set[1]["ticks"].dump(), "[12.0]");
    EXPECT_EQ(set[2]["default"], 500);
    EXPECT_EQ(set[3]["ticks"], Json::array({0.01}));
    EXPECT_EQ(set[4]["default"], "FILLED");
    EXPECT_EQ(set, iso::contour_widget_descriptors(State{}, set_frame));
    EXPECT_THROW((void)iso::contour_widget_descriptors(State{}, VizFrame{}), vexo::AttributeError);
    // A copy of the set frame with only the mark exchanged, so the error can come only from the
    // mark's type.
    VizFrame point_frame = set_frame;
    point_frame.mark = std::make_shared<models::PointMark>(models::PointMark({.id = 1, .name = "p"}));
    EXPECT_THROW((void)iso::contour_widget_descriptors(State{}, point_frame), vexo::AttributeError);

    // The keys are those the figure reads.
    State chosen;
    // The chosen values all differ from the mark's 12, FILLED, 0.01 and 500. A key the reader does
    // not know would let the mark's value through and fail the matching check.
    chosen.set(set[1]["key"].get<std::string>(), 5);
    chosen.set(set[4]["key"].get<std::string>(), "HYBRID");
    // Has to be above 0: without smoothing the reader skips the resolution and returns 30, so the
    // 40 set next would not be seen.
    chosen.set(set[3]["key"].get<std::string>(), 0.5);
    chosen.set(set[2]["key"].get<std::string>(), 40);
    const iso::ContourSettings read = iso::read_contour_settings(set_frame, chosen);
    EXPECT_EQ(read.delta, 5);
    EXPECT_EQ(read.fill, "HYBRID");
    EXPECT_EQ(read.influence, 0.5);
    EXPECT_EQ(read.resolution, 40);
}

TEST(ContourInsights, TheCommonFieldInsights) {
    VizFrame frame = ramp_frame(4);
    // With colour values present, neither of the two null arguments is needed to get the common
    // insights.
    const Json got = iso::compute_insights(frame, nullptr, nullptr);
    EXPECT_EQ(got, vexo::builder::insights::field_common_insights(frame));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["type"], "extrema");
    EXPECT_EQ(got[0]["max"]["value"], 10.0);
    VizFrame small = contour_frame({0, 1}, {0, 1}, {1, 2});
    EXPECT_TRUE(iso::compute_insights(small, nullptr, small.mark.get()).empty());
}

// Without colour values the figure contours the points' density, and the
// insights speak of it: the densest and the sparsest point are apart, and
// their values are the density the figure draws, not 0.
TEST(ContourInsights, WithoutColourTheyDescribeThePointDensity) {
    std::vector<double> x, y;
    for (int i = 0; i < 40; ++i) {  // a knot of 40 points near (1, 1)
        // The offsets reach 0.06 in x and 0.04 in y. The pair of remainders repeats after 35
        // steps, so the last five points fall on the first five and the density has to cope with
        // duplicates.
        x.push_back(1.0 + 0.01 * (i % 7));
        y.push_back(1.0 + 0.01 * (i % 5));
    }
    for (int i = 0; i < 10; ++i) {  // and 10 spread along the diagonal to (10, 10)
        // The first of these is (1, 1), inside the knot, so nine points really stand apart, the
        // nearest at (2, 2).
        x.push_back(1.0 + i);
        y.push_back(1.0 + i);
    }
    const std::vector<double> density = iso::point_density(x, y);
    const double densest = *std::max_element(density.begin(), density.end());
    const double sparsest = *std::min_element(density.begin(), density.end());
    for (const bool field : {false, true}) {  // no colour channel, or a colour field of zeros
        VizFrame frame = contour_frame(x, y, std::vector<double>(x.size(), 0.0));
        frame.isDefinedColorField = field;
        const Json got = iso::compute_insights(frame, nullptr, frame.mark.get());
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0]["type"], "extrema");
        EXPECT_NEAR(got[0]["max"]["value"].get<double>(), densest, 1e-3);
        EXPECT_NEAR(got[0]["min"]["value"].get<double>(), sparsest, 1e-3);
        // The knot ends at x = 1.06 and the next point is at 2, so 1.1 here and 1.5 below separate
        // the two groups with room to spare.
        EXPECT_LT(got[0]["max"]["x"].get<double>(), 1.1);
        EXPECT_GT(got[0]["min"]["x"].get<double>(), 1.5);  // on the diagonal, away from the knot
        EXPECT_EQ(got[0]["unit"], "Points per unit area");
    }
}

TEST(ContourModule, CEntryOffersEchartsOnly) {
    const auto* module = vexo_isoglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Contour");
    EXPECT_EQ(module->backends, std::vector<std::string>{"echarts"});
    EXPECT_TRUE(module->construct && module->describe && module->insights && module->widgets);
    // The module's hook takes a state and no frame, so the delta slider shows the panel's 7 and
    // not a mark's value.
    EXPECT_EQ(module->widgets(State{})[1]["default"], 7);
}

// The contour examples through the driver's built-in mark table: the
// module is loaded from the build's library folder.
TEST(ContourBuild, TheExamplesBecomeBandsAndLines) {
    struct Case {
        const char* example;
        const char* kind;    // "polygon" or "polyline"
        std::size_t series;  // the bands of 8 levels, the lines of 9
    };
    // Eight levels cut the range into nine bands, while nine lines need nine levels. The series
    // counts are therefore equal, and only the shape named in renderItem tells the two modes
    // apart.
    const Case cases[] = {{"contour-bands", "polygon", 9}, {"contour-lines", "polyline", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.example);
        State state;
        const auto built = example_build::build_example(c.example, state);
        // Stops here if the example was not parsed, before its lists are indexed.
        ASSERT_TRUE(built.parsed);
        const auto& lists = built.lists;
        ASSERT_EQ(lists.vizObjects.size(), 1u);
        EXPECT_EQ(lists.objectTypes[0], "echarts");
        const Json& option = std::get<Json>(lists.vizObjects[0]);
        ASSERT_EQ(option["series"].size(), c.series);
        for (const Json& series : option["series"]) {
            EXPECT_EQ(series["type"], "custom");
            EXPECT_NE(series["renderItem"].get<std::string>().find(std::string("type:'") + c.kind + "'"),
                      std::string::npos);
        }
        EXPECT_EQ(built.rows, 3000u);
        const Json journal = state.get("scenejournal");
        EXPECT_TRUE(journal["errors"].empty()) << journal.dump();
        // The name given by the mark's description has to arrive in the journal's frame entry.
        EXPECT_EQ(journal["frames"][0]["display_name"], "Contour plot");
    }
}

}  // namespace
