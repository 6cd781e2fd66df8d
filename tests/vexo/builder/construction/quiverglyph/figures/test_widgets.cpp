// The settings panels of vector-field marks: the common record and its
// state writes, the 2D and map panel, the 3D panel and the entry's choice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/builder/construction/quiverglyph/figures/widgets.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/palettes/presets.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using vexo::models::VectorField;

namespace {

// Tests the settings panels on two levels. A builder call returns a list of descriptors, compared
// by position, and also writes starting values into the State, read back afterwards. The common
// record comes first, since the 2D, map and 3D panels share its defaults; then each panel is
// checked entry by entry, and last the entry function that picks one of them. Throughout, a key
// the state already holds must keep its value, so a test that looks at defaults needs a fresh
// State. NaN stands in the frames for a missing coordinate or depth.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Takes the settings by value and fills in id and name, so each test writes just the settings it
// is about. Fields left out take the model's own defaults, which differ from an explicit
// "UNDEFINED".
std::shared_ptr<VectorField> vector_mark(VectorField::Init init) {
    init.id = 1;
    init.name = "field";
    return std::make_shared<VectorField>(init);
}

// A frame of n points along x from 0 with a unit field along +u.
VizFrame points(std::size_t n, std::shared_ptr<VectorField> mark = vector_mark({})) {
    // The default mark in the signature is created anew at each call, so frames do not share one.
    VizFrame frame;
    frame.mark = std::move(mark);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
    frame.x = Column::float64(x);
    frame.y = Column::float64(std::vector<double>(n, 0.0));
    frame.extraData["u"] = Column::float64(std::vector<double>(n, 1.0));
    frame.extraData["v"] = Column::float64(std::vector<double>(n, 0.0));
    // The guard matters for an empty frame: n is unsigned, and 0 - 1 would wrap to a huge extent.
    frame.xExtent = n > 0 ? static_cast<double>(n - 1) : 0.0;
    return frame;
}

// The smallest frame with depth and a w component. One x is missing and no z is finite, which
// tests the ranges of the plane sliders, while zExtent is set by hand to 2 so that the frame still
// counts as deep.
VizFrame field_3d() {
    VizFrame frame;
    frame.mark = vector_mark({});
    frame.x = Column::float64({0.0, 4.0, NaN});
    frame.y = Column::float64({-1.0, -1.0, -1.0});
    frame.z = Column::float64({NaN, NaN, NaN});
    for (const char* c : {"u", "v", "w"}) frame.extraData[c] = Column::float64({1.0, 2.0, 3.0});
    frame.xExtent = 4.0;
    frame.zExtent = 2.0;
    return frame;
}

// Returns the keys in iteration order, so comparing the list also fixes the order in which the
// builder wrote them.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// The "key" (or "type" without one) of each descriptor.
std::vector<std::string> keys_in(const Json& list) {
    std::vector<std::string> out;
    // Falls back from the key to the label and then to the type. The fallback is evaluated for
    // each descriptor, even one with a key, so every descriptor passed in must have a type.
    for (const auto& d : list) out.push_back(d.value("key", d.value("label", d["type"].get<std::string>())));
    return out;
}

// The condition the panels put under visible_when and disabled_when: the state key must be exactly
// true.
Json when_true(const char* key) {
    return {{"key", key}, {"op", "==="}, {"value", true}};
}

}  // namespace

// A run of letters ends at anything that is not a letter. In "A2B" the digit therefore starts a
// new run and B stays a capital, while in "MRI_PRESET_1" each word is lowered after its first
// letter.
TEST(PaletteTitle, UnderscoresToBlanksAndEachLetterRunTitled) {
    EXPECT_EQ(qg::palette_title("VIRIDIS_STD"), "Viridis Std");
    EXPECT_EQ(qg::palette_title("MRI_PRESET_1"), "Mri Preset 1");
    EXPECT_EQ(qg::palette_title("TABLEAU_20"), "Tableau 20");
    EXPECT_EQ(qg::palette_title("THEME_AUTO_QUALITATIVE"), "Theme Auto Qualitative");
    EXPECT_EQ(qg::palette_title("A2B"), "A2B");
}

TEST(VectorWidgetsCommon, DefaultsFromTheMark) {
    struct Case {
        const char* name;
        std::shared_ptr<vexo::models::Mark> mark;
        // Held as Json and not as double, so a case can say whether the scale is an integer (2) or
        // a decimal (0.25).
        Json scale;
        bool arrows, lines;
    };
    // Without a usable setting the panel starts with lines on and arrows off. A mark whose
    // switches were left out brings the model's defaults instead, arrows on and lines off. The two
    // switches are resolved one by one, as the case with arrows set and lines unset shows: both
    // end up on.
    const std::vector<Case> cases = {
        {"no mark", nullptr, 1.0, false, true},
        {"unset settings",
         vector_mark({.scale = "UNDEFINED", .use_arrows = "UNDEFINED", .use_streamlines = "UNDEFINED"}), 1.0,
         false, true},
        {"integer scale", vector_mark({.scale = 2, .use_arrows = false, .use_streamlines = true}), 2, false,
         true},
        {"decimal scale, the model's switches", vector_mark({.scale = 0.25}), 0.25, true, false},
        {"arrows only", vector_mark({.use_arrows = true, .use_streamlines = false}), 1.0, true, false},
        {"arrows set, lines unset", vector_mark({.use_arrows = true, .use_streamlines = "UNDEFINED"}), 1.0,
         true, true},
        {"another kind of mark",
         std::make_shared<vexo::models::PointMark>(vexo::models::PointMark({.id = 1, .name = "p"})), 1.0,
         false, true},
    };
    for (const auto& c : cases) {
        // A new state for each case, because the switches written for one mark would count as the
        // user's choice for the next.
        State state;
        VizFrame frame = points(5);
        frame.mark = c.mark;
        const Json record = qg::vf_widgets_common(state, frame, false);
        EXPECT_EQ(keys_of(record), (std::vector<std::string>{
                                       "default_scale", "scale_config", "show_arrows_default",
                                       "show_lines_default", "sample_floor", "default_sample", "sample_max",
                                       "palette_items", "palette_default", "flipped_default"}))
            << c.name;
        EXPECT_EQ(record["default_scale"], c.scale) << c.name;
        // Json compares 2 and 2.0 as equal, so the number type needs its own check: an integer
        // scale has to stay an integer in the record.
        EXPECT_EQ(record["default_scale"].is_number_integer(), c.scale.is_number_integer()) << c.name;
        // The slider range must come from the resolved default scale, so it is computed here from
        // the same frame and that value.
        EXPECT_EQ(record["scale_config"], qg::compute_scale_slider_config(frame, c.scale.get<double>()))
            << c.name;
        EXPECT_EQ(record["show_arrows_default"], c.arrows) << c.name;
        EXPECT_EQ(record["show_lines_default"], c.lines) << c.name;
        EXPECT_EQ(record["palette_default"], "current") << c.name;
        EXPECT_EQ(record["flipped_default"], false) << c.name;
        // The switches are written to the state too, not just returned, since the builders read
        // them from there.
        EXPECT_EQ(state.get("vector.use_arrows"), c.arrows) << c.name;
        EXPECT_EQ(state.get("vector.use_streamlines"), c.lines) << c.name;
        // The builders draw what the panel shows.
        const qg::RenderMode mode = qg::get_render_mode(&state, c.mark.get());
        EXPECT_EQ(mode.arrows, c.arrows) << c.name;
        EXPECT_EQ(mode.streamlines, c.lines) << c.name;
    }
}

TEST(VectorWidgetsCommon, SampleRangeFollowsThePointCount) {
    // The floor is min(n, 100) and the default min(n, 1000): 400 points give 100 and 400, 20000
    // points give 100 and 1000. With 60 points both are 60.
    const struct {
        std::size_t n;
        std::int64_t floor, sample;
    } cases[] = {{0, 0, 0}, {60, 60, 60}, {400, 100, 400}, {20000, 100, 1000}};
    for (const auto& c : cases) {
        State state;
        const Json record = qg::vf_widgets_common(state, points(c.n), false);
        EXPECT_EQ(record["sample_floor"], c.floor) << c.n;
        EXPECT_EQ(record["default_sample"], c.sample) << c.n;
        // With no count stored beforehand, the top of the slider equals the default.
        EXPECT_EQ(record["sample_max"], c.sample) << c.n;
        EXPECT_TRUE(record["default_sample"].is_number_integer());
        EXPECT_EQ(state.get("vector.VectorSampleCount"), c.sample) << c.n;
    }
}

// A count the user chose stays, and the slider reaches it (as far as the
// builders would draw it: all points, at most VF_HARD_MAX).
TEST(VectorWidgetsCommon, TheStoredSampleCountStaysWithinTheSlidersReach) {
    // The maximum starts at min(n, 1000) and grows to a larger stored count. 7 leaves it at 1000,
    // 99999 is cut to the 1500 points, 15000 of 20000 points is cut to 10000, the text is ignored,
    // and 1234.5 is truncated to 1234.
    const struct {
        std::size_t n;
        Json stored;
        Json sample_max;
    } cases[] = {{1500, 1500, 1500},    {1500, 7, 1000},      {1500, 99999, 1500},
                 {20000, 15000, 10000}, {1500, "many", 1000}, {1500, 1234.5, 1234}};
    for (const auto& c : cases) {
        State state;
        state.set("vector.VectorSampleCount", c.stored);
        const Json panel = qg::vf_widgets_2d(state, points(c.n), false);
        // The limit applies to the slider alone; the stored value is left as it is, even when it
        // is text or above the maximum.
        EXPECT_EQ(state.get("vector.VectorSampleCount"), c.stored) << c.stored.dump();
        // Entry 1 is the render group and its fourth child the sample slider; the ASSERT on the
        // key stops the test if that order changes.
        const Json& slider = panel[1]["children"][3];
        ASSERT_EQ(slider["key"], "vector.VectorSampleCount");
        EXPECT_EQ(slider["max"], c.sample_max) << c.stored.dump();
        // The default does not follow the stored count, so it still marks the starting value for
        // this number of points.
        EXPECT_EQ(slider["default"], 1000) << c.stored.dump();
    }
}

TEST(VectorWidgetsCommon, AFreshStateGetsEveryKeyAndTheUsersChoicesStay) {
    State fresh;
    qg::vf_widgets_common(fresh, points(3, vector_mark({.use_arrows = true})), false);
    // Seven keys are expected, in this order. Keys that belong to one panel, such as the plane
    // positions of the 3D scene, are not among them.
    EXPECT_EQ(fresh.keys(), (std::vector<std::string>{"vector.use_arrows", "vector.use_streamlines",
                                                      "vector.VectorSampleCount", "vector.animateFlow",
                                                      "vector.AddProbes", "SelectedPalette", "FlipPalette"}));
    // The common part starts the animation off. The 2D panel starts it on, which PanelOfA2dFigure
    // checks.
    EXPECT_EQ(fresh.get("vector.animateFlow"), false);
    EXPECT_EQ(fresh.get("vector.AddProbes"), false);
    EXPECT_EQ(fresh.get("SelectedPalette"), "current");
    EXPECT_EQ(fresh.get("FlipPalette"), false);

    // Each value set here differs from what a fresh state would get for this mark: 2 samples
    // instead of 3, arrows off although the mark asks for them. A default written over any of them
    // would show.
    State used;
    used.set("vector.use_arrows", false);
    used.set("vector.use_streamlines", true);
    used.set("vector.VectorSampleCount", 2);
    used.set("vector.animateFlow", true);
    used.set("vector.AddProbes", true);
    used.set("SelectedPalette", "SPECTRAL");
    used.set("FlipPalette", true);
    qg::vf_widgets_common(used, points(3, vector_mark({.use_arrows = true})), true);
    EXPECT_EQ(used.get("vector.use_arrows"), false);
    EXPECT_EQ(used.get("vector.use_streamlines"), true);
    EXPECT_EQ(used.get("vector.VectorSampleCount"), 2);
    EXPECT_EQ(used.get("vector.animateFlow"), true);
    EXPECT_EQ(used.get("vector.AddProbes"), true);
    EXPECT_EQ(used.get("SelectedPalette"), "SPECTRAL");
    EXPECT_EQ(used.get("FlipPalette"), true);
}

// Fixes the order of the choices: "current" first, then the palette registry, then the
// control-point presets whose names are not in the list yet.
TEST(VectorWidgetsCommon, PaletteChoicesListEveryNameOnce) {
    State state;
    const Json items = qg::vf_widgets_common(state, points(3), false)["palette_items"];
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], (Json{{"title", "Current (AI)"}, {"value", "current"}}));

    std::vector<std::string> expected;
    for (const auto& [name, entry] : vexo::palettes::palette_registry())
        expected.emplace_back(vexo::to_text(name));
    for (const auto& [name, preset] : vexo::palettes::control_point_registry()) {
        const std::string value(vexo::to_text(name));
        // A name that both registries hold is listed once, at its place in the first.
        if (std::find(expected.begin(), expected.end(), value) == expected.end()) expected.push_back(value);
    }
    // One more than the names, for the "current" entry at the front; this is also why the loop
    // below compares item i + 1 with name i.
    ASSERT_EQ(items.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys_of(items[i + 1]), (std::vector<std::string>{"title", "value"}));
        EXPECT_EQ(items[i + 1]["value"], expected[i]);
        EXPECT_EQ(items[i + 1]["title"], qg::palette_title(expected[i]));
    }
    EXPECT_EQ(items[1]["value"],
              std::string(vexo::to_text(vexo::palettes::palette_registry().begin()->first)));
    // Strictly greater, so at least one preset has a name the palette registry lacks. Without
    // that, the loop over the presets would prove nothing.
    EXPECT_GT(expected.size(),
              vexo::palettes::palette_registry().size());  // the control-point presets follow
}

TEST(VectorWidgets2d, PanelOfA2dFigure) {
    State state;
    // 5000 points are above both sample limits, and the integer scale 2 tests the conversion to a
    // decimal slider value.
    const Json panel = qg::vf_widgets_2d(state, points(5000, vector_mark({.scale = 2})), false);
    EXPECT_EQ(state.get("vector.animateFlow"), true);  // the 2D figure starts animated
    // A second state is needed to see the other branch: the 2D panel writes true when the key is
    // absent and must leave a stored false alone.
    State switched_off;
    switched_off.set("vector.animateFlow", false);  // the user switched the animation off
    qg::vf_widgets_2d(switched_off, points(5000, vector_mark({.scale = 2})), false);
    EXPECT_EQ(switched_off.get("vector.animateFlow"), false);

    // The order is note, render group, colouring group, divider, probe group; the index checks
    // below depend on it.
    ASSERT_EQ(panel.size(), 5u);
    EXPECT_EQ(panel[0],
              (Json{{"type", "info"}, {"title", "VectorFieldNoteTitle"}, {"text", "VectorFieldNote"}}));
    EXPECT_EQ(keys_of(panel[1]), (std::vector<std::string>{"type", "label", "icon", "expanded", "children"}));
    EXPECT_EQ(panel[1]["label"], "VectorRenderMode");
    EXPECT_EQ(panel[1]["icon"], "tune");
    EXPECT_EQ(panel[1]["expanded"], true);
    EXPECT_EQ(panel[3], (Json{{"type", "divider"}}));
    EXPECT_EQ(panel[4]["label"], "Probes");
    EXPECT_EQ(panel[4]["expanded"], false);

    const Json& render = panel[1]["children"];
    // Compares the order of the controls too, so that the numbered checks below address the right
    // ones.
    EXPECT_EQ(keys_in(render), (std::vector<std::string>{"vector.use_arrows", "vector.use_streamlines",
                                                         "vector.scale", "vector.VectorSampleCount",
                                                         "vector.streamlineDensity", "vector.tubeDiameter",
                                                         "vector.animateFlow", "vector.animationSpeed"}));
    EXPECT_EQ(render[0], (Json{{"type", "switch"},
                               {"key", "vector.use_arrows"},
                               {"label", "Arrows"},
                               {"default", true},
                               {"icon", "arrow"}}));
    // The integer scale 2 starts the slider at 2.0.
    const Json& scale = render[2];
    EXPECT_EQ(keys_of(scale), (std::vector<std::string>{"type", "key", "label", "min", "max", "step",
                                                        "default", "icon", "ticks", "visible_when"}));
    // Equality alone would accept the integer 2 here, hence the separate type check.
    EXPECT_TRUE(scale["default"].is_number_float());
    EXPECT_EQ(scale["default"], 2.0);
    EXPECT_EQ(scale["ticks"], Json::array({2.0}));
    EXPECT_EQ(scale["visible_when"], when_true("vector.use_arrows"));
    // Computed from a frame whose mark sets no scale, so the range has to follow from the data and
    // the scale that is passed in.
    const Json range = qg::compute_scale_slider_config(points(5000), 2.0);
    EXPECT_EQ(scale["min"], range["min"]);
    EXPECT_EQ(scale["max"], range["max"]);
    EXPECT_EQ(scale["step"], range["step"]);

    // The minimum is 100 and not 1 because 5000 points reach the full floor; maximum, default and
    // tick are all the capped 1000.
    EXPECT_EQ(render[3], (Json{{"type", "slider"},
                               {"key", "vector.VectorSampleCount"},
                               {"label", "VectorSampling"},
                               {"min", 100},
                               {"max", 1000},
                               {"step", 1},
                               {"default", 1000},
                               {"icon", "grid"},
                               {"ticks", {1000}},
                               {"visible_when", when_true("vector.use_arrows")}}));
    EXPECT_EQ(render[4], (Json{{"type", "slider"},
                               {"key", "vector.streamlineDensity"},
                               {"label", "StreamlineDensity"},
                               {"min", 3},
                               {"max", 25},
                               {"step", 1},
                               {"default", 10},
                               {"icon", "line"},
                               {"ticks", {10}},
                               {"visible_when", when_true("vector.use_streamlines")}}));
    // The 2D line width has its own range and label. The 3D panel uses the same key, but with 0.1
    // to 3.0 and a default of 1.0.
    EXPECT_EQ(render[5], (Json{{"type", "slider"},
                               {"key", "vector.tubeDiameter"},
                               {"label", "StreamlineSize"},
                               {"min", 0.5},
                               {"max", 5.0},
                               {"step", 0.5},
                               {"default", 1.5},
                               {"icon", "resize"},
                               {"ticks", {1.5}},
                               {"visible_when", when_true("vector.use_streamlines")}}));
    // The default true matches what the panel writes into a fresh state, so the switch and the
    // figure agree from the start.
    EXPECT_EQ(render[6], (Json{{"type", "switch"},
                               {"key", "vector.animateFlow"},
                               {"label", "Animate flow"},
                               {"default", true},
                               {"icon", "play"},
                               {"visible_when", when_true("vector.use_streamlines")}}));
    // Depends on the animation switch and not on the streamline switch as its neighbours do: the
    // speed has no use while the flow stands still.
    EXPECT_EQ(render[7], (Json{{"type", "slider"},
                               {"key", "vector.animationSpeed"},
                               {"label", "AnimationSpeed"},
                               {"min", 1},
                               {"max", 20},
                               {"step", 1},
                               {"default", 2},
                               {"icon", "speed"},
                               {"ticks", {2}},
                               {"visible_when", when_true("vector.animateFlow")}}));

    const Json& coloring = panel[2]["children"];
    ASSERT_EQ(coloring.size(), 2u);
    // Just the key names are compared for the palette select; its long item list is covered by the
    // test of the palette choices.
    EXPECT_EQ(keys_of(coloring[0]),
              (std::vector<std::string>{"type", "key", "label", "items", "default", "icon"}));
    EXPECT_EQ(coloring[0]["key"], "SelectedPalette");
    EXPECT_EQ(coloring[0]["default"], "current");
    EXPECT_EQ(coloring[0]["items"][0]["value"], "current");
    EXPECT_EQ(coloring[1], (Json{{"type", "switch"},
                                 {"key", "FlipPalette"},
                                 {"label", "InvertColorPalette"},
                                 {"default", false},
                                 {"icon", "flip"}}));

    // The hint is shown only while probe placing is on. The clear button carries no condition, so
    // placed probes can still be removed after the switch is turned off.
    EXPECT_EQ(panel[4]["children"], (Json::array({{{"type", "switch"},
                                                   {"key", "vector.AddProbes"},
                                                   {"label", "AddProbes"},
                                                   {"default", false},
                                                   {"icon", "probe"}},
                                                  {{"type", "text"},
                                                   {"content", "ClickToAddProbe"},
                                                   {"muted", true},
                                                   {"visible_when", when_true("vector.AddProbes")}},
                                                  {{"type", "button"},
                                                   {"label", "ClearProbes"},
                                                   {"icon", "delete"},
                                                   {"variant", "warning"},
                                                   {"trigger_key", "trigger_clear_probes"}}})));
}

TEST(VectorWidgets2d, MapPanelHasNoAnimationTubesOrProbes) {
    State state;
    const Json panel = qg::vf_widgets_2d(state, points(50), true);
    // The third argument selects the map. Its panel ends after the colouring group, so the divider
    // and the probe group are both left out.
    ASSERT_EQ(panel.size(), 3u);
    EXPECT_EQ(keys_in(panel[1]["children"]),
              (std::vector<std::string>{"vector.use_arrows", "vector.use_streamlines", "vector.scale",
                                        "vector.VectorSampleCount", "vector.streamlineDensity"}));
    const Json& sample = panel[1]["children"][3];
    // 50 points are below the floor of 100, so minimum, maximum and default meet at 50 and the
    // slider has a single position.
    EXPECT_EQ(sample["min"], 50);
    EXPECT_EQ(sample["max"], 50);
    EXPECT_EQ(sample["default"], 50);
    EXPECT_EQ(state.get("vector.animateFlow"), true);  // written for maps too

    // With no points the whole range falls to 0, and the panel is still built rather than refused.
    const Json empty = qg::vf_widgets_2d(state, points(0), false);
    const Json& none = empty[1]["children"][3];
    EXPECT_EQ(none["min"], 0);
    EXPECT_EQ(none["max"], 0);
    EXPECT_EQ(none["default"], 0);
}

TEST(VectorWidgets3d, PanelOfA3dSceneKeepsTheProbeKeysTheStateHolds) {
    State state;
    // These three keys get values that differ from the starting ones, so the checks at the end can
    // tell a kept value from one written anew.
    state.set("vector.AddProbes", true);
    state.set("vector.PlaceProbeDisabled", false);
    state.set("vector.ProbePreviewMagnitude", "|v| = 3");
    const Json panel = qg::vf_widgets_3d(state, field_3d(), false);

    // Five entries as in the 2D figure, but made up differently: there is no divider, and the
    // clipping entry comes last.
    ASSERT_EQ(panel.size(), 5u);
    EXPECT_EQ(panel[0]["type"], "info");
    EXPECT_EQ(panel[1]["label"], "VectorRenderMode");
    EXPECT_EQ(panel[2]["label"], "Coloring");
    EXPECT_EQ(panel[3]["label"], "Probes");
    EXPECT_EQ(panel[3]["icon"], "probe");
    EXPECT_EQ(panel[3]["expanded"], false);
    EXPECT_EQ(panel[4], vexo::builder::clipping::clipping_widget_descriptors());  // the entry itself

    const Json& render = panel[1]["children"];
    // Compared with the 2D list, the cone switch is added after the two render switches and the
    // animation speed is missing.
    EXPECT_EQ(keys_in(render), (std::vector<std::string>{
                                   "vector.use_arrows", "vector.use_streamlines", "vector.useCones",
                                   "vector.scale", "vector.VectorSampleCount", "vector.streamlineDensity",
                                   "vector.tubeDiameter", "vector.animateFlow"}));
    EXPECT_EQ(render[2], (Json{{"type", "switch"},
                               {"key", "vector.useCones"},
                               {"label", "Cones"},
                               {"default", false},
                               {"icon", "3d"}}));
    EXPECT_EQ(render[6], (Json{{"type", "slider"},
                               {"key", "vector.tubeDiameter"},
                               {"label", "TubeDiameter"},
                               {"min", 0.1},
                               {"max", 3.0},
                               {"step", 0.1},
                               {"default", 1.0},
                               {"icon", "resize"},
                               {"ticks", {1.0}},
                               {"visible_when", when_true("vector.use_streamlines")}}));
    // Unlike its 2D counterpart, this switch starts off and has no visible_when, so it is shown
    // whether or not streamlines are on.
    EXPECT_EQ(render[7], (Json{{"type", "switch"},
                               {"key", "vector.animateFlow"},
                               {"label", "Animate flow"},
                               {"default", false},
                               {"icon", "play"}}));
    EXPECT_EQ(render[4]["max"], 3);  // three points
    // A mark that asks for cones starts the switch on.
    VizFrame coned = field_3d();
    // Only the mark changes; the frame's data stay the same, so the switch default can come from
    // nowhere else.
    coned.mark = vector_mark({.useCones = true});
    State fresh;
    EXPECT_EQ(qg::vf_widgets_3d(fresh, coned, false)[1]["children"][2]["default"], true);
    EXPECT_EQ(render[4]["default"], 3);
    EXPECT_EQ(panel[2]["children"].size(), 2u);

    const Json& probes = panel[3]["children"];
    // The children are the switch, the hint, three plane sliders, two preview texts and two
    // buttons; the lines below index them in this order.
    ASSERT_EQ(probes.size(), 9u);
    // The descriptor's default stays false although the state holds true: it describes the
    // starting value, not the current one.
    EXPECT_EQ(probes[0], (Json{{"type", "switch"},
                               {"key", "vector.AddProbes"},
                               {"label", "AddProbes"},
                               {"default", false},
                               {"icon", "probe"}}));
    EXPECT_EQ(probes[1], (Json{{"type", "text"},
                               {"content", "ProbeSliderHint"},
                               {"muted", true},
                               {"visible_when", when_true("vector.AddProbes")}}));
    // x: 0 and 4 with a missing value; y: all -1; z: nothing finite.
    const struct {
        const char* key;
        const char* label;
        const char* icon;
        // The range covers the finite values of the axis and mid is its centre: x gives (0 + 4) /
        // 2 = 2. A constant axis collapses to one value, and an axis without a finite value falls
        // back to 0.
        double lo, hi, mid;
    } planes[] = {{"vector.PlaneYZPos", "X", "axis-x", 0.0, 4.0, 2.0},
                  {"vector.PlaneXZPos", "Y", "axis-y", -1.0, -1.0, -1.0},
                  {"vector.PlaneXYPos", "Z", "axis-z", 0.0, 0.0, 0.0}};
    for (std::size_t i = 0; i < 3; ++i) {
        // The sliders start at child 2, after the switch and the hint.
        const auto& p = planes[i];
        EXPECT_EQ(probes[2 + i], (Json{{"type", "slider"},
                                       {"key", p.key},
                                       {"label", p.label},
                                       {"min", p.lo},
                                       {"max", p.hi},
                                       {"step", 0.01},
                                       {"default", p.mid},
                                       {"icon", p.icon},
                                       {"ticks", {p.mid}},
                                       {"set_on_drag", "vector.ShowPlanePreview"},
                                       {"visible_when", when_true("vector.AddProbes")}}))
            << p.key;
        // The centre is also written to the state, so a plane has a position before the user
        // touches its slider.
        EXPECT_EQ(state.get(p.key), p.mid) << p.key;
    }
    // Reads its text from a state key instead of holding fixed content, so whatever updates the
    // key changes the panel without a rebuild.
    EXPECT_EQ(probes[5], (Json{{"type", "text"},
                               {"state_key", "vector.ProbePreviewComponents"},
                               {"fallback", ""},
                               {"mono", true},
                               {"visible_when", when_true("vector.AddProbes")}}));
    EXPECT_EQ(probes[6], (Json{{"type", "text"},
                               {"state_key", "vector.ProbePreviewMagnitude"},
                               {"fallback", ""},
                               {"mono", true},
                               {"muted", true},
                               {"visible_when", when_true("vector.AddProbes")}}));
    // Two conditions act together: the button is hidden while probe placing is off, and greyed out
    // while the state key says so.
    EXPECT_EQ(probes[7], (Json{{"type", "button"},
                               {"label", "PlaceProbe"},
                               {"icon", "marker-plus"},
                               {"variant", "primary"},
                               {"trigger_key", "trigger_place_probe"},
                               {"disabled_when", when_true("vector.PlaceProbeDisabled")},
                               {"visible_when", when_true("vector.AddProbes")}}));
    EXPECT_EQ(probes[8], (Json{{"type", "button"},
                               {"label", "ClearProbes"},
                               {"icon", "delete"},
                               {"variant", "warning"},
                               {"trigger_key", "trigger_clear_probes"}}));

    // The user's probe settings stay; the missing keys start.
    EXPECT_EQ(state.get("vector.AddProbes"), true);
    EXPECT_EQ(state.get("vector.PlaceProbeDisabled"), false);
    // This key was not set at the top of the test, so it shows the other half of the rule: a
    // missing key gets its starting value next to kept ones.
    EXPECT_EQ(state.get("vector.ProbePreviewComponents"), "");
    EXPECT_EQ(state.get("vector.ProbePreviewMagnitude"), "|v| = 3");
    EXPECT_EQ(state.get("vector.PlaneYZPos"), 2.0);
    State fresh_probes;
    qg::vf_widgets_3d(fresh_probes, field_3d(), false);
    EXPECT_EQ(fresh_probes.get("vector.AddProbes"), false);
    // In a fresh state the place button starts disabled, until something sets the key to false.
    EXPECT_EQ(fresh_probes.get("vector.PlaceProbeDisabled"), true);
    EXPECT_EQ(fresh_probes.get("vector.ProbePreviewMagnitude"), "");
    // The 3D panel leaves the animation as the user set it.
    EXPECT_EQ(state.get("vector.animateFlow"), false);
}

// A panel built again over a state that holds the user's settings (as a
// host builds it whenever it shows the controls) changes none of them.
TEST(VectorWidgetsEntry, APanelBuildKeepsEverySettingTheStateHolds) {
    // The mark asks for arrows without lines, the opposite of the user's settings below, so a
    // switch taken from the mark would be noticed.
    VizFrame flat = points(1500, vector_mark({.use_arrows = true, .use_streamlines = false}));
    VizFrame deep = field_3d();
    deep.mark = vector_mark({.use_arrows = true, .use_streamlines = false});
    // The flat frame leads the entry to the 2D panel and the deep one, with extent 2 and a w
    // column, to the 3D panel; the same settings must survive both.
    for (const VizFrame* frame : {&flat, &deep}) {
        State state;
        // Covers both panels' keys at once. The stored animateFlow of false is the value the 2D
        // panel would otherwise start as true, and 3.5 is away from the slider centre of 2. The
        // 1500 samples exceed the three points of the deep frame and still have to stay.
        const Json user = {{"vector.use_arrows", false},
                           {"vector.use_streamlines", true},
                           {"vector.VectorSampleCount", 1500},
                           {"vector.animateFlow", false},
                           {"vector.AddProbes", true},
                           {"vector.PlaneYZPos", 3.5},
                           {"vector.PlaneXZPos", -1.0},
                           {"vector.PlaneXYPos", 0.0},
                           {"vector.ProbePreviewComponents", "u: 1"},
                           {"vector.ProbePreviewMagnitude", "|V|: 1"},
                           {"vector.PlaceProbeDisabled", false},
                           {"SelectedPalette", "SPECTRAL"},
                           {"FlipPalette", true}};
        for (const auto& [key, value] : user.items()) state.set(key, value);
        // The returned panel is dropped on purpose: this test is about what the call does to the
        // state.
        qg::quiverglyph_widgets_descriptors(state, *frame);
        for (const auto& [key, value] : user.items()) EXPECT_EQ(state.get(key), value) << key;
    }
}

TEST(VectorWidgetsEntry, PanelFollowsDepthAndThirdComponent) {
    // The 3D panel needs both a positive depth and a w component, and then wins over the GEO
    // system as well. A NaN depth counts as flat.
    struct Case {
        const char* name;
        double z_extent;
        bool with_w;
        std::string system;
        std::size_t entries;  // 5: 3D panel, or 2D figure; 3: map
        bool is_3d;
    };
    const std::vector<Case> cases = {
        {"flat with w", 0.0, true, "", 5, false},         {"deep without w", 2.0, false, "", 5, false},
        {"deep with w", 2.0, true, "CARTESIAN", 5, true}, {"flat map", 0.0, false, "GEO", 3, false},
        {"deep map with w", 2.0, true, "GEO", 5, true},   {"NaN depth", NaN, true, "", 5, false},
    };
    for (const auto& c : cases) {
        VizFrame frame = points(10);
        frame.zExtent = c.z_extent;
        frame.coordinateSystem = c.system;
        // Every case has a z column, so its mere presence cannot be what selects the 3D panel.
        frame.z = Column::float64(std::vector<double>(10, 1.0));
        if (c.with_w) frame.extraData["w"] = Column::float64(std::vector<double>(10, 0.5));
        State state;
        const Json panel = qg::quiverglyph_widgets_descriptors(state, frame);
        ASSERT_EQ(panel.size(), c.entries) << c.name;
        // A 2D figure and a 3D scene both have five entries, so the count cannot tell them apart;
        // the clipping entry at the end can.
        EXPECT_EQ(panel.back()["type"] == "clipping", c.is_3d) << c.name;
        // The plane position is written by the 3D panel alone, so a flat frame or a map must not
        // leave that key in the state.
        EXPECT_EQ(state.contains("vector.PlaneXYPos"), c.is_3d) << c.name;
    }
}
