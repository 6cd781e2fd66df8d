/*
 * Checks how controlsync_to_spec writes widget values into a ChartDoc. A bare key such as
 * PlotTheme acts on the palettes that colour channels are bound to, while a dotted key such as
 * point.pointSize names a target and then a field of it. The tests start from palette_doc,
 * mark_doc or the defaults, run the call on JSON or on a State, and read the document back.
 * Several compare its whole JSON before and after, which catches a stray change anywhere in it.
 * Where a State takes part, the warnings for refused keys are read from its scene journal.
 */
#include "vexo/builder/driver/controlsync.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace {

using vexo::Json;
using vexo::State;
using vexo::builder::controlsync_to_spec;
using vexo::models::ChartDoc;
using vexo::models::ColorChannel;
using vexo::models::ColorPalette;
using vexo::models::ColorPaletteCategory;
using vexo::models::ColorPaletteName;
using vexo::models::Node;
using vexo::models::PointMark;

// T cannot be deduced from T::Init, so callers name it. That fixes the parameter type and lets
// them pass a braced list with designated fields.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

Json J(const char* text) {
    return Json::parse(text);
}

// Keeps document order and duplicates, so position i in the result is color_palettes[i].
std::vector<std::string> names_of(const ChartDoc& doc) {
    std::vector<std::string> out;
    for (const auto& palette : doc.color_palettes) out.emplace_back(vexo::to_text(palette->name));
    return out;
}

// Palettes 1, 2, 3 and a second palette with id 1; colour channels bound to
// 1, 2, 1 again and to no palette.
ChartDoc palette_doc(ColorPaletteName first = ColorPaletteName::TABLEAU_20,
                     ColorPaletteCategory first_type = ColorPaletteCategory::UNDEFINED,
                     ColorPaletteName second = ColorPaletteName::TABLEAU_20) {
    ChartDoc doc = ChartDoc::defaults();
    // The repeated id 1 comes last on purpose: a lookup by id has to settle on the first record,
    // and a change to the fourth would show that it did not.
    doc.color_palettes = {
        make<ColorPalette>({.id = 1, .name = first, .type = first_type}),
        make<ColorPalette>({.id = 2, .name = second, .type = ColorPaletteCategory::SEQUENTIAL}),
        make<ColorPalette>({.id = 3, .name = ColorPaletteName::THEME_AUTO_QUALITATIVE}),
        make<ColorPalette>({.id = 1, .name = ColorPaletteName::THEME_AUTO_QUALITATIVE})};
    doc.channels.color_channels = {make<ColorChannel>({.id = 1, .colorPaletteId = 1}),
                                   make<ColorChannel>({.id = 2, .colorPaletteId = 2}),
                                   make<ColorChannel>({.id = 3, .colorPaletteId = 1}),
                                   make<ColorChannel>({.id = 4})};
    return doc;
}

// ---- Rendering and clipping planes

TEST(ControlsyncToSpec, RenderingAndClippingPlanesAreMadeWhenAbsentAndSetByFieldName) {
    struct Case {
        const char* widgets;
        Json rendering;  // null: still absent
        Json clipping;   // null: still absent
    };
    // The prefix alone creates the record: rendering.noSuchField yields a rendering object whose
    // fields are all UNDEFINED. A key without a known prefix creates nothing.
    const Case cases[] = {
        {R"({})", nullptr, nullptr},
        {R"({"rendering.opacityDensity": 0.5})",
         J(R"({"opacityDensity": 0.5, "scatteringBlending": "UNDEFINED", "scatteringAnisotropy": "UNDEFINED",
               "graphicalQuality": "UNDEFINED"})"),
         nullptr},
        {R"({"rendering.noSuchField": 1})",
         J(R"({"opacityDensity": "UNDEFINED", "scatteringBlending": "UNDEFINED",
               "scatteringAnisotropy": "UNDEFINED", "graphicalQuality": "UNDEFINED"})"),
         nullptr},
        {R"({"space.clipping.xPlane": 0.25, "space.clipping.mode": "camera"})", nullptr,
         J(R"({"mode": "camera", "xPlane": 0.25, "yPlane": "UNDEFINED", "zPlane": "UNDEFINED",
               "cameraDepth": "UNDEFINED"})")},
        // The scalings of the space are out of reach.
        {R"({"space.xSpatialScaling": 2.0, "xSpatialScaling": 2.0, "GlobalIlluminationReach": 3})", nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        ChartDoc doc = ChartDoc::defaults();
        const Json space_before = doc.space.to_json();
        controlsync_to_spec(doc, J(c.widgets));
        // An absent record is mapped to JSON null, so one comparison covers both its presence and
        // its full contents.
        EXPECT_EQ(doc.rendering ? doc.rendering->to_json() : Json(nullptr), c.rendering) << c.widgets;
        EXPECT_EQ(doc.space.clippingPlanes ? doc.space.clippingPlanes->to_json() : Json(nullptr), c.clipping)
            << c.widgets;
        // Only these cases can compare the whole space, since a created clipping record changes
        // its JSON. This is the check that the scaling keys had no effect.
        if (c.clipping.is_null()) {
            EXPECT_EQ(doc.space.to_json(), space_before) << c.widgets;
        }
    }
}

// ---- Palettes

TEST(ControlsyncToSpec, SelectedPaletteRenamesTheBoundPalettesOnlyForAnExactName) {
    ChartDoc doc = palette_doc();
    doc.resolve_references();
    // Taken before the call, so that the check on linked below fails if the palette is replaced by
    // a new object rather than edited.
    const auto linked = doc.channels.color_channels[1]->getPalette();
    ASSERT_EQ(linked, doc.color_palettes[1]);
    controlsync_to_spec(doc, J(R"({"SelectedPalette": "VIRIDIS_STD"})"));
    // Palettes 1 and 2 are bound; 3 is not, nor the second palette with id 1.
    EXPECT_EQ(names_of(doc), (std::vector<std::string>{"VIRIDIS_STD", "VIRIDIS_STD", "THEME_AUTO_QUALITATIVE",
                                                       "THEME_AUTO_QUALITATIVE"}));
    // The records change in place, so a resolved link sees the change.
    EXPECT_EQ(linked->name, ColorPaletteName::VIRIDIS_STD);

    // None of these may change anything: a name must match in letter case and be text, and
    // FlipPalette accepts JSON true or false, not 1 or the text "true".
    for (const char* widgets :
         {R"({"SelectedPalette": "current"})", R"({"SelectedPalette": ""})", R"({"SelectedPalette": 3})",
          R"({"SelectedPalette": "viridis_std"})", R"({"FlipPalette": 1})", R"({"FlipPalette": "true"})"}) {
        ChartDoc untouched = palette_doc();
        const Json before = untouched.to_json();
        controlsync_to_spec(untouched, J(widgets));
        EXPECT_EQ(untouched.to_json(), before) << widgets;
    }
}

TEST(ControlsyncToSpec, FlipPaletteSetsFlippedOnEveryBoundPalette) {
    ChartDoc doc = palette_doc();
    controlsync_to_spec(doc, J(R"({"FlipPalette": true})"));
    std::vector<Json> flipped;
    for (const auto& palette : doc.color_palettes) flipped.push_back(palette->get("flipped"));
    EXPECT_EQ(flipped, (std::vector<Json>{true, true, "UNDEFINED", "UNDEFINED"}));
    // False is a value to be written, not a missing one: it replaces the true set by the first
    // call.
    controlsync_to_spec(doc, J(R"({"FlipPalette": false})"));
    EXPECT_EQ(doc.color_palettes[1]->get("flipped"), false);
}

TEST(ControlsyncToSpec, PlotThemeBakesThemeAutomaticBoundPalettesByTheirType) {
    // name and type describe the first palette, which channels 1 and 3 are bound to; baked is the
    // name it must end up with.
    struct Case {
        ColorPaletteName name;
        ColorPaletteCategory type;
        const char* baked;  // after "dark"
    };
    const Case cases[] = {
        {ColorPaletteName::THEME_AUTO_SEQUENTIAL, ColorPaletteCategory::SEQUENTIAL, "VIRIDIS_PLASMA"},
        {ColorPaletteName::THEME_AUTO_QUALITATIVE, ColorPaletteCategory::UNDEFINED, "ECHARTS_DARK"},
        // The type decides, not which of the two automatic names it had.
        {ColorPaletteName::THEME_AUTO_SEQUENTIAL, ColorPaletteCategory::DIVERGING, "ECHARTS_DARK"},
        {ColorPaletteName::THEME_AUTO_QUALITATIVE, ColorPaletteCategory::SEQUENTIAL, "VIRIDIS_PLASMA"},
        {ColorPaletteName::TABLEAU_20, ColorPaletteCategory::SEQUENTIAL, "TABLEAU_20"},
    };
    for (const auto& c : cases) {
        ChartDoc doc = palette_doc(c.name, c.type);
        // These three calls must leave the automatic name in place, or the later "dark" would find
        // nothing left to bake.
        controlsync_to_spec(doc, J(R"({"PlotTheme": "Dark"})"));  // names match exactly
        controlsync_to_spec(doc, J(R"({"PlotTheme": "no_such_theme"})"));
        controlsync_to_spec(doc, J(R"({"PlotTheme": ""})"));
        EXPECT_EQ(doc.color_palettes[0]->name, c.name);
        // With dark, an automatic palette of type SEQUENTIAL becomes VIRIDIS_PLASMA, and one of
        // type UNDEFINED or DIVERGING becomes ECHARTS_DARK. TABLEAU_20 is not automatic and keeps
        // its name.
        controlsync_to_spec(doc, J(R"({"PlotTheme": "dark"})"));
        EXPECT_EQ(vexo::to_text(doc.color_palettes[0]->name), c.baked);
        // Unbound theme-automatic palettes stay as they are.
        EXPECT_EQ(doc.color_palettes[2]->name, ColorPaletteName::THEME_AUTO_QUALITATIVE);
        // Baked once, a palette is no longer theme-automatic.
        controlsync_to_spec(doc, J(R"({"PlotTheme": "white"})"));
        EXPECT_EQ(vexo::to_text(doc.color_palettes[0]->name), c.baked);
    }
}

// With the theme first, the palettes are baked and then renamed to RDBU. With the choice first,
// RDBU is no longer an automatic name, so the theme passes over it. Both bound palettes start as
// automatic to exercise this.
TEST(ControlsyncToSpec, ThemeAndPaletteChoiceGiveTheChoiceInEitherOrder) {
    for (const char* widgets : {R"({"PlotTheme": "dark", "SelectedPalette": "RDBU"})",
                                R"({"SelectedPalette": "RDBU", "PlotTheme": "dark"})"}) {
        ChartDoc doc = palette_doc(ColorPaletteName::THEME_AUTO_SEQUENTIAL, ColorPaletteCategory::SEQUENTIAL,
                                   ColorPaletteName::THEME_AUTO_QUALITATIVE);
        controlsync_to_spec(doc, J(widgets));
        EXPECT_EQ(doc.color_palettes[0]->name, ColorPaletteName::RDBU) << widgets;
        EXPECT_EQ(doc.color_palettes[1]->name, ColorPaletteName::RDBU) << widgets;
    }
}

// ---- Mark settings

ChartDoc mark_doc() {
    ChartDoc doc = ChartDoc::defaults();
    // The node sits between the two points, so a setting for points must skip index 1 and still
    // reach index 2.
    doc.marks = {make<PointMark>({.id = 1, .name = "p", .x = 1}), make<Node>({.id = 2, .name = "n", .x = 1}),
                 make<PointMark>({.id = 3, .name = "q", .x = 1})};
    return doc;
}

TEST(ControlsyncToSpec, MarkSettingsReachEveryMarkOfTheTagAndNoOther) {
    ChartDoc doc = mark_doc();
    // Keys that fit no mark or no field are passed over without an error. The value 2 under
    // rendering differs from 0.5, so it would show up if that key were applied to the points.
    controlsync_to_spec(doc, J(R"({"point.pointSize": 0.5, "node.is3D": true, "bar.xOrdering": "DECREASING",
                                   "point.noSuchSetting": 1, "rendering.pointSize": 2})"));
    EXPECT_EQ(doc.marks[0]->get("pointSize"), 0.5);
    EXPECT_EQ(doc.marks[2]->get("pointSize"), 0.5);
    EXPECT_EQ(doc.marks[1]->get("pointSize"), "UNDEFINED");  // a node's tag is "node"
    EXPECT_EQ(doc.marks[1]->get("is3D"), true);

    // A setting does not create a mark: with none of the tag present, the document stays as it
    // was.
    ChartDoc no_points = ChartDoc::defaults();
    const Json before = no_points.to_json();
    controlsync_to_spec(no_points, J(R"({"point.pointSize": 0.5, "bar.xOrdering": "DECREASING"})"));
    EXPECT_EQ(no_points.to_json(), before);
}

TEST(ControlsyncToSpec, KeysThatWouldRewireAMarkAreRefusedWithAJournalWarning) {
    const char* cases[][2] = {
        {"point.x", "Widget key 'point.x' ignored: it would change the channel slot 'x' of a mark"},
        {"point.size", "Widget key 'point.size' ignored: it would change the channel slot 'size' of a mark"},
        {"node.sources",
         "Widget key 'node.sources' ignored: it would change the channel slot 'sources' of a mark"},
        {"point.id", "Widget key 'point.id' ignored: it would change the id of a mark"},
    };
    for (const auto& [key, warning] : cases) {
        ChartDoc doc = mark_doc();
        const Json before = doc.to_json();
        State state;
        // The key varies by case, so the object is built here instead of being parsed from text.
        Json widgets = Json::object();
        widgets[key] = 3;
        controlsync_to_spec(doc, widgets, &state);
        EXPECT_EQ(doc.to_json(), before) << key;
        // The document has two point marks, yet the list must hold exactly one entry: a refused
        // key is reported once, not once per mark.
        EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"), Json::array({warning}));
        controlsync_to_spec(doc, widgets);  // without a journal: refused all the same
        EXPECT_EQ(doc.to_json(), before) << key;
    }
}

TEST(ControlsyncToSpec, WidgetTextsCannotPlantFunctionText) {
    ChartDoc doc = mark_doc();
    // The text contains a parenthesis followed by a quote, which would end a plain raw string
    // early; the j delimiter prevents that.
    controlsync_to_spec(doc,
                        J(R"j({"point.name": "__JSFN__alert(1)", "space.clipping.mode": "__JSFN__x"})j"));
    // The three bytes are U+200B, a zero-width space, in UTF-8. With it in front, the text no
    // longer begins with the __JSFN__ marker, though the rest is kept unchanged.
    EXPECT_EQ(doc.marks[0]->get("name"), "\xE2\x80\x8B__JSFN__alert(1)");
    EXPECT_EQ(doc.marks[1]->get("name"), "n");
    EXPECT_EQ(doc.space.clippingPlanes->mode, "\xE2\x80\x8B__JSFN__x");
}

TEST(ControlsyncToSpec, ARefusedValueEndsTheCallKeepingWhatWasApplied) {
    ChartDoc doc = mark_doc();
    // Keys are applied in the order written, and the checks below depend on it: pointSize is
    // stored, pointOpacity throws on "high", and the rendering key is never reached. Sorted keys
    // would put pointOpacity before pointSize and lose the 0.5.
    EXPECT_THROW(controlsync_to_spec(doc, J(R"({"point.pointSize": 0.5, "point.pointOpacity": "high",
                                                "rendering.opacityDensity": 1.0})")),
                 vexo::ValidationError);
    EXPECT_EQ(doc.marks[0]->get("pointSize"), 0.5);
    EXPECT_EQ(doc.marks[0]->get("pointOpacity"), "UNDEFINED");
    // Nothing is rolled back either, so a caller that catches the error holds a partly updated
    // document.
    EXPECT_FALSE(doc.rendering.has_value());

    // The widgets must be a JSON object. Null is not taken as an empty set, nor is an array of key
    // and value pairs accepted.
    EXPECT_THROW(controlsync_to_spec(doc, Json(nullptr)), vexo::TypeError);
    EXPECT_THROW(controlsync_to_spec(doc, J(R"([["point.pointSize", 1.0]])")), vexo::TypeError);
}

TEST(ControlsyncToSpec, FromAStateReadsItsValuesAndWritesItsJournal) {
    ChartDoc doc = mark_doc();
    doc.color_palettes = {make<ColorPalette>({.id = 1,
                                              .name = ColorPaletteName::THEME_AUTO_SEQUENTIAL,
                                              .type = ColorPaletteCategory::SEQUENTIAL})};
    doc.channels.color_channels = {make<ColorChannel>({.id = 1, .colorPaletteId = 1})};
    // Kept for comparison, because point.color below names a channel slot and must be refused.
    const Json color_before = doc.marks[0]->get("color");
    State state;
    // A sequential automatic palette gets its name from the theme: paper gives
    // SUNSET_SUNRISE_DIVERGING here, where dark gives VIRIDIS_PLASMA.
    state.set("PlotTheme", "paper");
    state.set("point.pointOpacity", 0.3);
    state.set("point.color", 2);
    // The same State supplies the values and receives the warning, so no separate journal argument
    // is passed.
    controlsync_to_spec(doc, state);
    EXPECT_EQ(doc.color_palettes[0]->name, ColorPaletteName::SUNSET_SUNRISE_DIVERGING);
    EXPECT_EQ(doc.marks[2]->get("pointOpacity"), 0.3);
    EXPECT_EQ(doc.marks[0]->get("color"), color_before);
    // The single warning is for point.color; the theme and the opacity were applied without one.
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings").size(), 1U);
}

}  // namespace
