// Window transfer functions and the panel's preview.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>

#include "volume_frames.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/palettes/presets.hpp"

namespace {

using namespace volume_frames;

TEST(WindowTransfer, PositionsMoveIntoTheWindow) {
    struct Case {
        double level, width, cmin, cmax;
        std::vector<double> in, out;
    };
    const Case cases[] = {
        {0.25, 0.5, -1000, 3000, {-1000, 1000, 3000}, {-1000, 0, 1000}},  // the worked example
        {0.5, 1.0, 0, 100, {0, 25, 100}, {0, 25, 100}},                   // the whole range: unchanged
        {0.5, 0.0, 0, 100, {0, 100}, {50 - 0.5e-9, 50 + 0.5e-9}},         // a hard threshold
        {0.5, 1.0, 0, 100, {-100, 200}, {-100, 200}},                     // outside stays outside
    };
    for (const Case& c : cases) {
        vx::ColorPoints colors;
        vx::OpacityPoints opacities;
        for (const double p : c.in) {
            colors.push_back({p, 0.1, 0.2, 0.3});
            opacities.push_back({p, 0.5});
        }
        const vx::TransferFunctions f =
            vx::build_vtk_transfer_functions(colors, opacities, c.level, c.width, c.cmin, c.cmax);
        ASSERT_EQ(f.rgb_points_rescaled.size(), c.out.size());
        for (std::size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_NEAR(f.rgb_points_rescaled[i][0], c.out[i], 1e-9) << c.level << "/" << c.width << " #" << i;
            EXPECT_NEAR(f.opacity_points_rescaled[i][0], c.out[i], 1e-9);
            EXPECT_EQ(f.rgb_points_rescaled[i][2], 0.2);
        }
        EXPECT_EQ(f.color->GetSize(), static_cast<int>(c.out.size()));
        EXPECT_EQ(f.opacity->GetSize(), static_cast<int>(c.out.size()));
    }
    // An equal range stays finite.
    const auto equal = vx::build_vtk_transfer_functions({{5, 1, 1, 1}}, {{5, 1}}, 0.5, 1.0, 5, 5);
    EXPECT_NEAR(equal.rgb_points_rescaled[0][0], 5.0, 1e-12);
}

void set_window(State& state, double level, double width) {
    state.set("voxel.windowLevel", level);
    state.set("voxel.windowWidth", width);
}

// The stated palette: black to white, opacity 1 at both ends (a colour
// list, so relative positions).
TEST(WindowPreview, FiftySamplesOfTheWindowedPalette) {
    VizFrame frame = voxel_frame("v.mhd");
    frame.cp = palette({"#000000", "#FFFFFF"});

    State full;
    set_window(full, 0.5, 1.0);
    const auto [color, opacity] = vx::_build_transfer_functions_and_ui(frame, 100, 500, full);
    const Json colors = full.get("window_color_values");
    const Json opacities = full.get("window_opacity_values");
    ASSERT_EQ(colors.size(), 50u);
    ASSERT_EQ(opacities.size(), 50u);
    EXPECT_EQ(colors[0], "#000000");
    EXPECT_EQ(colors[49], "#FFFFFF");
    EXPECT_EQ(colors[1], "#050505");  // 255 / 49 = 5.2 -> 5
    EXPECT_EQ(colors[24], "#7D7D7D");  // 24 / 49 × 255 = 124.9
    // The relative palette is spread over 100..500.
    double range[2];
    color->GetRange(range);
    EXPECT_EQ(range[0], 100.0);
    EXPECT_EQ(range[1], 500.0);
    EXPECT_EQ(opacity->GetSize(), 2);

    // Half the width: the ramp lies between 0.25 and 0.75 of the preview.
    State half;
    set_window(half, 0.5, 0.5);
    (void)vx::_build_transfer_functions_and_ui(frame, 100, 500, half);
    const Json narrow = half.get("window_color_values");
    for (int k = 0; k <= 12; ++k) EXPECT_EQ(narrow[k], "#000000") << k;  // 12 / 49 < 0.25
    for (int k = 37; k < 50; ++k) EXPECT_EQ(narrow[k], "#FFFFFF") << k;  // 37 / 49 > 0.75
    EXPECT_EQ(narrow[24], "#7A7A7A");  // (24 / 49 - 0.25) / 0.5 × 255 = 122.3

    // Width 0: a step at the level.
    State step;
    set_window(step, 0.3, 0.0);
    (void)vx::_build_transfer_functions_and_ui(frame, 0, 1, step);
    const Json stepped = step.get("window_color_values");
    EXPECT_EQ(stepped[14], "#000000");  // 14 / 49 = 0.2857 < 0.3
    EXPECT_EQ(stepped[15], "#FFFFFF");  // 15 / 49 = 0.306
}

// A range that is no range (ends infinite, as a volume of +inf values gave)
// leaves a preview of the palette's end colours, each sample a colour: no
// sample reads past the palette's points or converts a channel that is no
// number (both of which the sanitized build reports).
TEST(WindowPreview, ARangeWithInfiniteEndsGivesColoursNotUndefinedConversions) {
    VizFrame frame = voxel_frame("v.mhd");
    frame.cp = palette({"#000000", "#FFFFFF"});
    const double inf = std::numeric_limits<double>::infinity();
    State state;
    set_window(state, 0.5, 1.0);
    (void)vx::_build_transfer_functions_and_ui(frame, inf, inf, state);
    const Json colors = state.get("window_color_values");
    ASSERT_EQ(colors.size(), 50u);
    for (const Json& colour : colors) EXPECT_TRUE(colour == "#000000" || colour == "#FFFFFF") << colour;
}

TEST(WindowPreview, HalfChannelsRoundToEvenAndDigitsAreUpperCase) {
    using vexo::models::RGBControlPoint;
    VizFrame frame = voxel_frame("v.mhd");
    // Control points at data values 0 and 1, red exactly 0.5 (127.5 -> 128).
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette(
        {.id = 1,
         .color_control_points = std::vector<RGBControlPoint>{RGBControlPoint({.value = 0, .r = 0.5, .g = 1, .b = 0}),
                                                              RGBControlPoint({.value = 1, .r = 0.5, .g = 1, .b = 0})}}));
    State state;
    set_window(state, 0.5, 1.0);
    (void)vx::_build_transfer_functions_and_ui(frame, 0, 1, state);
    const Json colors = state.get("window_color_values");
    const Json opacities = state.get("window_opacity_values");
    for (int k = 0; k < 50; ++k) EXPECT_EQ(colors[k], "#80FF00");
    // Control points without opacity points: the opacity rises over them.
    EXPECT_EQ(opacities[0], 0.0);
    EXPECT_EQ(opacities[49], 1.0);
}

// A volume's inside shows: a palette that states no opacity of its own (a
// list of opaque colours, named or custom; control points without opacity
// points) is transparent at its low end and opaque at its high end, rising
// between; opacity points, the user's or a preset's, are kept as stated.
TEST(WindowTransfer, APaletteWithoutOpacityRisesFromTransparent) {
    using vexo::models::ColorPalette;
    using vexo::models::OpacityControlPoint;
    using vexo::models::RGBControlPoint;
    const auto points = [](std::optional<std::vector<OpacityControlPoint>> opacity) {
        return std::make_shared<ColorPalette>(ColorPalette(
            {.id = 1,
             .color_control_points = std::vector<RGBControlPoint>{RGBControlPoint({.value = 0, .r = 0, .g = 0, .b = 0}),
                                                                  RGBControlPoint({.value = 100, .r = 1, .g = 1, .b = 1})},
             .opacity_control_points = std::move(opacity)}));
    };
    struct Case {
        const char* name;
        std::shared_ptr<ColorPalette> palette;
        std::array<double, 3> opacity;  // at the low end, the middle and the high end of 0..100
    };
    const Case cases[] = {
        {"a named colour list", std::make_shared<ColorPalette>(ColorPalette({.id = 1, .name = vexo::models::ColorPaletteName::VIRIDIS_STD})), {0, 0.5, 1}},
        {"custom colours", palette({"#440154", "#21918C", "#FDE725"}), {0, 0.5, 1}},
        {"control points alone", points(std::nullopt), {0, 0.5, 1}},
        {"stated opacity points", points(std::vector<OpacityControlPoint>{OpacityControlPoint({.value = 0, .opacity = 0.3}),
                                                                          OpacityControlPoint({.value = 100, .opacity = 0.3})}),
         {0.3, 0.3, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VizFrame frame = voxel_frame("v.mhd");
        frame.cp = c.palette;
        State state;
        set_window(state, 0.5, 1.0);
        const auto [color, opacity] = vx::_build_transfer_functions_and_ui(frame, 0, 100, state);
        EXPECT_NEAR(opacity->GetValue(0), c.opacity[0], 1e-9);
        EXPECT_NEAR(opacity->GetValue(50), c.opacity[1], 1e-9);
        EXPECT_NEAR(opacity->GetValue(100), c.opacity[2], 1e-9);
    }
    // A medical preset keeps its own opacity curve.
    VizFrame frame = voxel_frame("v.mhd");
    frame.cp = std::make_shared<ColorPalette>(ColorPalette({.id = 1, .name = vexo::models::ColorPaletteName::CT_BONE}));
    vexo::models::ColorPalette preset({.id = 1, .name = vexo::models::ColorPaletteName::CT_BONE});
    const auto stated = vexo::builder::lut::_palette_to_vtk_color_opacity(preset);
    State state;
    set_window(state, 0.5, 1.0);
    const auto [color, opacity] = vx::_build_transfer_functions_and_ui(frame, -1000, 3000, state);
    ASSERT_EQ(opacity->GetSize(), static_cast<int>(stated.opacity_points.size()));
    for (const auto& [position, value] : stated.opacity_points) EXPECT_NEAR(opacity->GetValue(position), value, 1e-9);
}

TEST(WindowPreview, PanelChoicesAndPresets) {
    VizFrame frame = voxel_frame("v.mhd");
    frame.cp = palette({"#000000", "#FFFFFF"});
    State state;
    set_window(state, 0.5, 1.0);
    // An unknown name keeps the frame's palette; "current" too.
    for (const Json& selected : {Json("NOT_A_PALETTE"), Json("current"), Json("")}) {
        state.set("SelectedPalette", selected);
        (void)vx::_build_transfer_functions_and_ui(frame, 0, 1, state);
        EXPECT_EQ(state.get("window_color_values")[0], "#000000") << selected.dump();
    }
    // The flip reverses the palette.
    state.set("SelectedPalette", "current");
    state.set("FlipPalette", true);
    (void)vx::_build_transfer_functions_and_ui(frame, 0, 1, state);
    EXPECT_EQ(state.get("window_color_values")[0], "#FFFFFF");
    state.set("FlipPalette", false);

    // A control-point preset brings its shading; a colour list clears it.
    const auto& presets = vexo::palettes::control_point_registry();
    std::optional<std::string> shaded;
    for (const auto& [name, preset] : presets) {
        vexo::models::ColorPalette probe({.id = 1, .name = name});
        (void)vexo::builder::lut::_palette_to_vtk_color_opacity(probe);
        if (probe.shading) {
            shaded = std::string(vexo::to_text(name));
            break;
        }
    }
    ASSERT_TRUE(shaded.has_value());
    state.set("SelectedPalette", *shaded);
    (void)vx::_build_transfer_functions_and_ui(frame, -1000, 3000, state);
    EXPECT_NE(state.object<const vexo::models::ShadingParams>("_preset_shading"), nullptr);
    state.set("SelectedPalette", "VIRIDIS_STD");
    (void)vx::_build_transfer_functions_and_ui(frame, -1000, 3000, state);
    EXPECT_EQ(state.object<const vexo::models::ShadingParams>("_preset_shading"), nullptr);
    EXPECT_EQ(state.object<const std::vector<vexo::models::GradientOpacityPoint>>("_preset_gradient_opacity"),
              nullptr);

    // A window that is no number fails.
    state.set("voxel.windowLevel", "0.5");
    EXPECT_THROW((void)vx::_build_transfer_functions_and_ui(frame, 0, 1, state), vexo::TypeError);
}

}  // namespace
