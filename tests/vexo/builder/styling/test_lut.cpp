/*
 * Checks how a colour palette becomes a VTK lookup table. Palette points come first: a colour list
 * gives relative positions from 0 to 1, control points give absolute values, and both can be
 * flipped. The build_lut tests then put a palette and its settings in a frame and read the nodes,
 * opacity function, indexed colours and annotations back from the finished table; relative points
 * are spread over the frame's colour bounds, absolute ones ignore them. The last test reaches the
 * same table through a mapper. Positions and colours are compared exactly, without a tolerance.
 */
#include "vexo/builder/styling/lut.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <vtkPiecewiseFunction.h>
#include <vtkVariant.h>

#include "vexo/core/errors.hpp"
#include "vexo/palettes/presets.hpp"

namespace {

namespace lut = vexo::builder::lut;
namespace vm = vexo::models;
using vexo::Json;
using vexo::builder::VizFrame;
using vm::ColorPalette;
using Point4 = std::array<double, 4>;
using Point2 = std::array<double, 2>;

constexpr double k128 = 0.5019607843137255;  // 128 / 255.0

// Palette from hex colours alone, which takes the colour-list path with relative positions.
std::shared_ptr<ColorPalette> custom(std::vector<std::string> hex) {
    return std::make_shared<ColorPalette>(ColorPalette::Init{.id = 1, .colors = std::move(hex)});
}

vm::RGBControlPoint cp(double value, double r, double g, double b) {
    return vm::RGBControlPoint({.value = value, .r = r, .g = g, .b = b});
}
vm::OpacityControlPoint op(double value, double opacity) {
    return vm::OpacityControlPoint({.value = value, .opacity = opacity});
}

std::shared_ptr<ColorPalette> control(std::vector<vm::RGBControlPoint> colours,
                                      std::optional<std::vector<vm::OpacityControlPoint>> opacities = {}) {
    ColorPalette::Init init{.id = 1, .color_control_points = std::move(colours)};
    // Assigned just when given, so an unstated list keeps its default and the opaque end points
    // are used instead.
    if (opacities) init.opacity_control_points = std::move(*opacities);
    return std::make_shared<ColorPalette>(init);
}

// ---- Palette points

TEST(PalettePoints, ColourListSpreadOverZeroToOne) {
    // The third colour carries an alpha of 00, so its opacity is 0; the two six-digit colours
    // count as opaque.
    const auto palette = custom({"#000000", "#808080", "#FFFFFF00"});
    const auto plain = lut::_palette_to_vtk_color_opacity(*palette);
    EXPECT_FALSE(plain.is_absolute);
    // Point i of n sits at i / (n - 1), which for three colours gives 0, 0.5 and 1.
    EXPECT_EQ(plain.color_points,
              (std::vector<Point4>{{0.0, 0.0, 0.0, 0.0}, {0.5, k128, k128, k128}, {1.0, 1.0, 1.0, 1.0}}));
    EXPECT_EQ(plain.opacity_points, (std::vector<Point2>{{0.0, 1.0}, {0.5, 1.0}, {1.0, 0.0}}));

    // Flipping reverses the colours and keeps the positions.
    const auto flipped = lut::_palette_to_vtk_color_opacity(*palette, true);
    EXPECT_FALSE(flipped.is_absolute);
    // Opacity travels with its colour: the transparent white moves from position 1 to 0 in both
    // lists.
    EXPECT_EQ(flipped.color_points,
              (std::vector<Point4>{{0.0, 1.0, 1.0, 1.0}, {0.5, k128, k128, k128}, {1.0, 0.0, 0.0, 0.0}}));
    EXPECT_EQ(flipped.opacity_points, (std::vector<Point2>{{0.0, 0.0}, {0.5, 1.0}, {1.0, 1.0}}));

    struct Case {
        std::vector<std::string> colours;
        std::vector<double> positions;
    };
    // A single colour is the edge case, since n - 1 is 0 there; it sits at 0.0. Five colours are
    // 0.25 apart, and an empty list gives no points.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"#102030"}, {0.0}},
        {{"#102030", "#405060"}, {0.0, 1.0}},
        {{"#000000", "#111111", "#222222", "#333333", "#444444"}, {0.0, 0.25, 0.5, 0.75, 1.0}},
    };
    for (const auto& c : cases) {
        // Flipping may change which colour sits where, but not the positions, so both directions
        // share one expectation.
        for (bool flip : {false, true}) {
            const auto points = lut::_palette_to_vtk_color_opacity(*custom(c.colours), flip);
            std::vector<double> colour_positions;
            std::vector<double> opacity_positions;
            for (const auto& p : points.color_points) colour_positions.push_back(p[0]);
            for (const auto& p : points.opacity_points) opacity_positions.push_back(p[0]);
            EXPECT_EQ(colour_positions, c.positions) << c.colours.size() << " colours";
            EXPECT_EQ(opacity_positions, c.positions) << c.colours.size() << " colours";
            EXPECT_FALSE(points.is_absolute);
        }
    }
}

// A flipped control point moves from v to first + last - v, and the list is reversed so that
// ascending input stays ascending. Here the sum is -1000 + 3000 = 2000.
TEST(PalettePoints, ControlPointsMirroredWithinFirstAndLast) {
    const auto a = cp(-1000, 1.0, 0.0, 0.0);
    const auto b = cp(0, 0.0, 1.0, 0.0);
    const auto c = cp(3000, 0.0, 0.0, 1.0);
    const auto palette = control({a, b, c});

    const auto plain = lut::_palette_to_vtk_color_opacity(*palette);
    EXPECT_TRUE(plain.is_absolute);
    EXPECT_EQ(plain.color_points,
              (std::vector<Point4>{{-1000, 1.0, 0.0, 0.0}, {0, 0.0, 1.0, 0.0}, {3000, 0.0, 0.0, 1.0}}));
    // Without opacity points the palette is opaque from end to end: two points of opacity 1, at
    // the first and last colour values.
    EXPECT_EQ(plain.opacity_points, (std::vector<Point2>{{-1000, 1.0}, {3000, 1.0}}));

    const auto flipped = lut::_palette_to_vtk_color_opacity(*palette, true);
    EXPECT_TRUE(flipped.is_absolute);
    // The green point at 0 moves to 2000 - 0 = 2000, keeping its distance from the red end.
    // Reversing the colours alone would have left it at 0.
    EXPECT_EQ(flipped.color_points,
              (std::vector<Point4>{{-1000, 0.0, 0.0, 1.0}, {2000, 0.0, 1.0, 0.0}, {3000, 1.0, 0.0, 0.0}}));
    EXPECT_EQ(flipped.opacity_points, (std::vector<Point2>{{-1000, 1.0}, {3000, 1.0}}));

    // The palette is untouched: an unflipped call gives the unflipped points.
    EXPECT_EQ(palette->color_control_points->at(0).value, -1000);
    // Repeats the plain call after a flipped one to show that the mirrored values were not written
    // back to the palette.
    EXPECT_EQ(lut::_palette_to_vtk_color_opacity(*palette).color_points, plain.color_points);

    // Opacity points mirror within their own range.
    const auto with_opacity =
        control({a, b, c}, std::vector<vm::OpacityControlPoint>{op(-1000, 0.0), op(500, 0.2), op(3000, 0.8)});
    // 500 moves to 2000 - 500 = 1500 with its opacity of 0.2, and the two ends swap theirs.
    EXPECT_EQ(lut::_palette_to_vtk_color_opacity(*with_opacity, true).opacity_points,
              (std::vector<Point2>{{-1000, 0.8}, {1500, 0.2}, {3000, 0.0}}));
    // Covers less than the colour points do. With the colours' sum of 2000 the ends would land on
    // 2000 and 1000; their own sum of 0 + 1000 keeps them at 0 and 1000.
    const auto narrow = control({a, b, c}, std::vector<vm::OpacityControlPoint>{op(0, 0.1), op(1000, 0.9)});
    EXPECT_EQ(lut::_palette_to_vtk_color_opacity(*narrow, true).opacity_points,
              (std::vector<Point2>{{0, 0.9}, {1000, 0.1}}));

    // Not ascending: the first and last points of the list bound the mirror.
    const auto unordered = control({cp(10, 0, 0, 0), cp(50, 0.5, 0.5, 0.5), cp(0, 1, 1, 1)});
    // The bounds are 10 and 0, not the extremes 0 and 50. Their sum is 10, so 50 goes to 10 - 50 =
    // -40, outside the original values.
    const auto mirrored = lut::_palette_to_vtk_color_opacity(*unordered, true);
    EXPECT_EQ(mirrored.color_points,
              (std::vector<Point4>{{10, 1, 1, 1}, {-40, 0.5, 0.5, 0.5}, {0, 0, 0, 0}}));
    EXPECT_EQ(mirrored.opacity_points, (std::vector<Point2>{{10, 1.0}, {0, 1.0}}));

    // One point: unchanged by flipping, both opacity points at its value.
    const auto single = control({cp(7, 0.2, 0.4, 0.6)});
    // First and last are the same point, so 7 + 7 - 7 is 7 again. The opacity list still has two
    // entries, because it is made from both ends.
    const auto one = lut::_palette_to_vtk_color_opacity(*single, true);
    EXPECT_EQ(one.color_points, (std::vector<Point4>{{7, 0.2, 0.4, 0.6}}));
    EXPECT_EQ(one.opacity_points, (std::vector<Point2>{{7, 1.0}, {7, 1.0}}));
}

TEST(PalettePoints, ControlPointPresetsResolveByName) {
    // The registry entry is the reference, so the test holds whatever points the preset contains.
    const auto& preset = vexo::palettes::control_point_registry().at(vm::ColorPaletteName::CT_BONE);
    // Just the name is given; the control points have to come from the preset.
    auto palette =
        std::make_shared<ColorPalette>(ColorPalette::Init{.id = 1, .name = vm::ColorPaletteName::CT_BONE});
    const auto points = lut::_palette_to_vtk_color_opacity(*palette);
    EXPECT_TRUE(points.is_absolute);
    // Asserts the size, since the loop indexes both lists by the preset's length.
    ASSERT_EQ(points.color_points.size(), preset.color_points.size());
    for (std::size_t i = 0; i < preset.color_points.size(); ++i) {
        EXPECT_EQ(points.color_points[i][0], preset.color_points[i].value);
        EXPECT_EQ(points.color_points[i][1], preset.color_points[i].r);
    }

    // Control points stated as an empty list skip the resolution: the
    // colour-list case, whose lookup then fills the control points.
    auto stated = std::make_shared<ColorPalette>(
        ColorPalette::Init{.id = 1,
                           .name = vm::ColorPaletteName::CT_BONE,
                           .color_control_points = std::vector<vm::RGBControlPoint>{}});
    // This call changes the palette as well as reading it. It answers with 256 relative colours,
    // and the same call two lines later finds the control points filled in and answers with
    // absolute ones, so the result depends on what was called before.
    const auto first = lut::_palette_to_vtk_color_opacity(*stated);
    EXPECT_FALSE(first.is_absolute);
    EXPECT_EQ(first.color_points.size(), 256u);
    EXPECT_TRUE(lut::_palette_to_vtk_color_opacity(*stated).is_absolute);
}

// ---- Lookup table

std::vector<Point4> nodes(vtkDiscretizableColorTransferFunction* table) {
    std::vector<Point4> out;
    for (int i = 0; i < table->GetSize(); ++i) {
        // VTK writes six numbers per node: position, red, green, blue, midpoint and sharpness. The
        // array needs room for all six although the last two are not used.
        double node[6];
        table->GetNodeValue(i, node);
        out.push_back({node[0], node[1], node[2], node[3]});
    }
    return out;
}

void expect_black_outside(vtkDiscretizableColorTransferFunction* table) {
    double below[3];
    double above[3];
    table->GetBelowRangeColor(below);
    table->GetAboveRangeColor(above);
    EXPECT_EQ((std::array<double, 3>{below[0], below[1], below[2]}), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ((std::array<double, 3>{above[0], above[1], above[2]}), (std::array<double, 3>{0, 0, 0}));
    // VTK applies the out-of-range colours just when these switches are on; black alone would have
    // no effect.
    EXPECT_TRUE(table->GetUseBelowRangeColor());
    EXPECT_TRUE(table->GetUseAboveRangeColor());
}

TEST(BuildLut, FiveOpaqueColoursOverTheColourRange) {
    VizFrame frame;
    frame.cp = custom({"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF"});
    // Relative position t becomes 10 + t * 10, so five colours land 2.5 apart, from 10 to 20.
    frame.colorBounds = {10, 20};
    const auto table = lut::build_lut(frame);
    EXPECT_EQ(
        nodes(table),
        (std::vector<Point4>{{10, 1, 0, 0}, {12.5, 0, 1, 0}, {15, 0, 0, 1}, {17.5, 1, 1, 0}, {20, 0, 1, 1}}));
    // Both modes must be off for opaque, continuous colours; either would change how VTK looks
    // values up.
    EXPECT_FALSE(table->GetEnableOpacityMapping());
    EXPECT_FALSE(table->GetIndexedLookup());
    expect_black_outside(table);

    // Built: values map through the points, and outside the range to black.
    double rgb[3];
    table->GetColor(10.0, rgb);
    EXPECT_EQ((std::array<double, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<double, 3>{1, 0, 0}));
    table->GetColor(25.0, rgb);
    EXPECT_EQ((std::array<double, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<double, 3>{0, 0, 0}));
    table->GetColor(5.0, rgb);
    EXPECT_EQ((std::array<double, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<double, 3>{0, 0, 0}));
}

// A single opacity below 1 decides whether the table gets an opacity function.
TEST(BuildLut, OpacityFunctionOnlyBelowFullOpacity) {
    // All opaque: no opacity function.
    VizFrame opaque;
    opaque.cp = control({cp(0, 0, 0, 0), cp(1, 1, 1, 1)},
                        std::vector<vm::OpacityControlPoint>{op(0, 1.0), op(1, 1.0)});
    const auto plain = lut::build_lut(opaque);
    EXPECT_FALSE(plain->GetEnableOpacityMapping());
    auto* attached = plain->GetScalarOpacityFunction();
    // Accepts a missing function or an empty one, since both mean that no opacity point was added.
    EXPECT_TRUE(attached == nullptr || attached->GetSize() == 0);

    // One opacity just below 1: every opacity point goes in, 1.0 included.
    VizFrame translucent;
    translucent.cp = control({cp(-5, 0, 0, 0), cp(5, 1, 1, 1)},
                             std::vector<vm::OpacityControlPoint>{op(-5, 1.0), op(0, 0.999), op(5, 1.0)});
    translucent.colorBounds = {100, 200};  // absolute points ignore the bounds
    const auto table = lut::build_lut(translucent);
    EXPECT_TRUE(table->GetEnableOpacityMapping());
    auto* alpha = table->GetScalarOpacityFunction();
    ASSERT_NE(alpha, nullptr);
    // Three and not one: leaving out the opaque neighbours would spread 0.999 over the whole range
    // instead of dipping at 0.
    ASSERT_EQ(alpha->GetSize(), 3);
    // A node of a piecewise function has four numbers: position, value, midpoint and sharpness.
    double node[4];
    alpha->GetNodeValue(1, node);
    EXPECT_EQ(node[0], 0.0);
    EXPECT_EQ(node[1], 0.999);
    EXPECT_EQ(nodes(table), (std::vector<Point4>{{-5, 0, 0, 0}, {5, 1, 1, 1}}));

    // Relative opacities spread over the colour range like the colours.
    VizFrame fading;
    // The alpha pair 80 is 128 of 255, which is the opacity expected at the upper end.
    fading.cp = custom({"#000000FF", "#FFFFFF80"});
    fading.colorBounds = {0.0, 4.0};
    const auto faded = lut::build_lut(fading);
    auto* fade = faded->GetScalarOpacityFunction();
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->GetSize(), 2);
    fade->GetNodeValue(1, node);
    // Relative position 1 lands on 0 + 1 * 4 = 4, the same scaling as for colours.
    EXPECT_EQ(node[0], 4.0);
    EXPECT_EQ(node[1], k128);
}

// The categories decide how many indexed colours there are: three labels against four palette
// colours leave the last one out.
TEST(BuildLut, DiscreteCategoriesAreIndexedAndAnnotated) {
    VizFrame frame;
    frame.useDiscreteColor = true;
    frame.cp = custom({"#FF0000", "#008000", "#0000FF", "#FFFFFF"});
    frame.colorBounds = {0, 3};
    // The keys are category numbers and the values are their display texts; they come back below
    // as annotated values and annotations.
    frame.labelToColor.insert_or_assign(Json(0), Json("a"));
    frame.labelToColor.insert_or_assign(Json(1), Json("b"));
    frame.labelToColor.insert_or_assign(Json(2), Json("c"));

    // Flipping must leave the category colours alone. Just the palette's points react to it, as
    // the check on the first node shows.
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "not flipped");
        const auto table = lut::build_lut(frame, flip);
        EXPECT_TRUE(table->GetIndexedLookup());
        EXPECT_EQ(table->GetNumberOfIndexedColors(), 3u);
        const std::vector<Point4> expected = {{1, 0, 0, 1}, {0, k128, 0, 1}, {0, 0, 1, 1}};
        for (int i = 0; i < 3; ++i) {
            double rgba[4];
            table->GetIndexedColor(i, rgba);
            EXPECT_EQ((Point4{rgba[0], rgba[1], rgba[2], rgba[3]}), expected[static_cast<std::size_t>(i)]);
        }
        ASSERT_EQ(table->GetNumberOfAnnotatedValues(), 3);
        for (int i = 0; i < 3; ++i) {
            // VTK returns a variant here, so it is converted before comparing with the category
            // number.
            EXPECT_EQ(table->GetAnnotatedValue(i).ToInt(), i);
            EXPECT_EQ(table->GetAnnotation(i), std::string(1, static_cast<char>('a' + i)));
        }
        double nan[3];
        table->GetNanColor(nan);
        // In indexed mode VTK gives a value without an annotation the NaN colour, so this is what
        // an unknown category looks like.
        EXPECT_EQ((std::array<double, 3>{nan[0], nan[1], nan[2]}), (std::array<double, 3>{0, 0, 0}));
        // The palette's points are added as well, flipped on request.
        ASSERT_EQ(table->GetSize(), 4);
        // Four colours over 0 to 3 put a node at each whole number. The one at 0 is red, or white
        // from the other end when flipped.
        EXPECT_EQ(nodes(table).front(), flip ? (Point4{0, 1, 1, 1}) : (Point4{0, 1, 0, 0}));
        expect_black_outside(table);
    }

    VizFrame empty;
    empty.useDiscreteColor = true;
    empty.cp = custom({"#FF0000"});
    const auto no_categories = lut::build_lut(empty);
    // The mode follows the frame's flag, not the number of categories. The palette's point is
    // still added, hence the size of 1.
    EXPECT_TRUE(no_categories->GetIndexedLookup());
    EXPECT_EQ(no_categories->GetNumberOfIndexedColors(), 0u);
    EXPECT_EQ(no_categories->GetSize(), 1);
}

TEST(BuildLut, EdgeCasesAndFailures) {
    // Equal bounds put every relative point at the lower bound; VTK keeps
    // one node per position, the last one added.
    VizFrame flat;
    flat.cp = custom({"#FF0000", "#00FF00", "#0000FF"});
    // Red and green are replaced in turn at position 0, which leaves the blue node.
    EXPECT_EQ(nodes(lut::build_lut(flat)), (std::vector<Point4>{{0, 0, 0, 1}}));

    // No colours: nothing added, the table is still configured.
    VizFrame colourless;
    colourless.cp = custom({});
    const auto bare = lut::build_lut(colourless);
    EXPECT_EQ(bare->GetSize(), 0);
    expect_black_outside(bare);

    // A frame without a palette is an error, unlike a palette without colours, which still gives a
    // table.
    VizFrame no_palette;
    EXPECT_THROW((void)lut::build_lut(no_palette), vexo::AttributeError);

    VizFrame few_colours;
    few_colours.useDiscreteColor = true;
    few_colours.cp = custom({"#FF0000"});
    few_colours.labelToColor.insert_or_assign(Json(0), Json("a"));
    few_colours.labelToColor.insert_or_assign(Json(1), Json("b"));
    // Two categories need two colours and this palette has one. It is neither repeated nor
    // extended, because the palette is not marked as qualitative.
    EXPECT_THROW((void)lut::build_lut(few_colours), vexo::IndexError);
    // A qualitative palette gives its own colours, then one made to differ
    // from both: no two categories share a colour.
    few_colours.cp = std::make_shared<ColorPalette>(ColorPalette(
        {.id = 1, .type = vexo::models::ColorPaletteCategory::QUALITATIVE, .colors = {"#FF0000", "#0000FF"}}));
    // The third category exceeds the palette's two colours, so this build needs one that was made
    // up.
    few_colours.labelToColor.insert_or_assign(Json(2), Json("c"));
    const auto extended = lut::build_lut(few_colours);
    ASSERT_EQ(extended->GetNumberOfIndexedColors(), 3u);
    std::vector<Point4> got;
    for (int i = 0; i < 3; ++i) {
        double rgba[4];
        extended->GetIndexedColor(i, rgba);
        got.push_back({rgba[0], rgba[1], rgba[2], rgba[3]});
    }
    EXPECT_EQ(got[0], (Point4{1, 0, 0, 1}));
    EXPECT_EQ(got[1], (Point4{0, 0, 1, 1}));
    // The made-up colour is not pinned to a value; it just has to differ from the two before it.
    EXPECT_NE(got[2], got[0]);
    EXPECT_NE(got[2], got[1]);

    // Category numbers must run from 0 without a hole. There are two entries and enough colours,
    // but 1 is missing between keys 0 and 5, so the lookup fails with KeyError and not IndexError.
    VizFrame gap;
    gap.useDiscreteColor = true;
    gap.cp = custom({"#FF0000", "#00FF00"});
    gap.labelToColor.insert_or_assign(Json(0), Json("a"));
    gap.labelToColor.insert_or_assign(Json(5), Json("b"));
    EXPECT_THROW((void)lut::build_lut(gap), vexo::KeyError);

    VizFrame null_bounds;
    null_bounds.cp = custom({"#FF0000"});
    // One null bound is enough to fail, even though the other is a number.
    null_bounds.colorBounds = {nullptr, 1.0};
    EXPECT_THROW((void)lut::build_lut(null_bounds), vexo::TypeError);
}

}  // namespace

namespace {

TEST(ColorScalarMapper, ColoursByTheColourArrayThroughTheFramesTable) {
    VizFrame frame;
    frame.cp = custom({"#FF0000", "#0000FF"});
    frame.colorBounds = {0, 1};
    // The test reads settings and draws nothing, so it can pass null for the first argument.
    const auto mapper = lut::color_scalar_mapper(nullptr, frame);
    EXPECT_EQ(std::string(mapper->GetArrayName()), "Color Scalar");
    // With this scalar mode VTK picks the point array by the name checked above and not the active
    // scalars.
    EXPECT_EQ(mapper->GetScalarMode(), VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
    // Forces the array through the lookup table; in its default mode VTK would take unsigned char
    // data as ready-made colours.
    EXPECT_EQ(mapper->GetColorMode(), VTK_COLOR_MODE_MAP_SCALARS);
    double rgb[3];
    // The upper bound still belongs to the range, so it gives the last palette colour, blue, and
    // not the black used above the range.
    mapper->GetLookupTable()->GetColor(1.0, rgb);
    EXPECT_EQ((std::array<double, 3>{rgb[0], rgb[1], rgb[2]}), (std::array<double, 3>{0, 0, 1}));
}

}  // namespace
