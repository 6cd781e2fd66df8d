/*
 * Tests the registry of CT control-point presets and the validator that guards it. The registry is
 * walked first, holding each stored preset to the validator and to stricter conditions; the
 * validator is then tried on copies of one good preset, each spoiled in a single place. A failure
 * in the second part therefore points to one rule.
 */
#include "vexo/palettes/medical_presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

using vexo::to_text;
using N = vexo::models::ColorPaletteName;
using vexo::models::ControlPointPreset;
using vexo::models::GradientOpacityPoint;
using vexo::models::OpacityControlPoint;
using vexo::models::RGBControlPoint;
using vexo::palettes::medical_preset_registry;
using vexo::palettes::validate_control_point_preset;

TEST(MedicalPresets, HoldsTheSixteenCtNamesInDeclarationOrder) {
    std::vector<N> ct_names;
    for (const N name : vexo::members<N>()) {
        // rfind starting at position 0 can match only at the very front, so this is a prefix test.
        if (std::string(to_text(name)).rfind("CT_", 0) == 0) ct_names.push_back(name);
    }
    ASSERT_EQ(ct_names.size(), 16U);
    std::vector<N> keys;
    for (const auto& [name, preset] : medical_preset_registry()) keys.push_back(name);
    EXPECT_EQ(keys, ct_names);
    // Equal addresses show that repeated calls hand out one registry object.
    EXPECT_EQ(&medical_preset_registry(), &medical_preset_registry());
}

TEST(MedicalPresets, EveryPresetIsUsable) {
    for (const auto& [name, preset] : medical_preset_registry()) {
        const std::string what(to_text(name));
        EXPECT_NO_THROW(validate_control_point_preset(name, preset)) << what;
        ASSERT_FALSE(preset.color_points.empty()) << what;
        // The validator accepts a preset without opacity points, as the last case in this file
        // shows, so registered presets need this extra check.
        ASSERT_FALSE(preset.opacity_points.empty()) << what;
        // Neighbours must strictly increase. Starting at 1 keeps i - 1 in range and makes a
        // single-point list pass.
        for (std::size_t i = 1; i < preset.color_points.size(); ++i) {
            EXPECT_LT(preset.color_points[i - 1].value, preset.color_points[i].value) << what;
        }
        for (std::size_t i = 1; i < preset.opacity_points.size(); ++i) {
            EXPECT_LT(preset.opacity_points[i - 1].value, preset.opacity_points[i].value) << what;
        }
        // Something must become visible somewhere along the range.
        double peak = 0.0;
        for (const auto& p : preset.opacity_points) peak = std::max(peak, p.opacity);
        EXPECT_GT(peak, 0.0) << what;
        // Values are Hounsfield units.
        EXPECT_GE(preset.color_points.front().value, -1024.0) << what;
        EXPECT_LE(preset.color_points.back().value, 3071.0) << what;
    }
}

// Baseline for the rejection cases, with two points in each of the three lists. It is returned by
// value, so a case can alter its copy without affecting the next.
ControlPointPreset valid_preset() {
    ControlPointPreset preset;
    preset.color_points = {RGBControlPoint({.value = -100.0, .r = 0.0, .g = 0.0, .b = 0.0}),
                           RGBControlPoint({.value = 300.0, .r = 1.0, .g = 1.0, .b = 1.0})};
    preset.opacity_points = {OpacityControlPoint({.value = -100.0, .opacity = 0.0}),
                             OpacityControlPoint({.value = 300.0, .opacity = 0.8})};
    preset.gradient_opacity =
        std::vector<GradientOpacityPoint>{GradientOpacityPoint({.gradient = 0.0, .opacity = 0.0}),
                                          GradientOpacityPoint({.gradient = 90.0, .opacity = 1.0})};
    return preset;
}

TEST(MedicalPresets, ValidationRejectsUnusablePresets) {
    EXPECT_NO_THROW(validate_control_point_preset(N::CT_BONE, valid_preset()));

    auto no_colours = valid_preset();
    no_colours.color_points.clear();
    // The try block allows the message to be compared; EXPECT_THROW would check only the type.
    try {
        validate_control_point_preset(N::CT_BONE, no_colours);
        FAIL() << "a preset without colour points was accepted";
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "control-point preset CT_BONE has no colour points");
    }

    auto colours_backwards = valid_preset();
    // The values become -100, -100: equal neighbours are refused as well as falling ones.
    colours_backwards.color_points[1].value = -100.0;  // repeats the first value
    EXPECT_THROW(validate_control_point_preset(N::CT_FAT, colours_backwards), vexo::ValueError);

    auto opacity_backwards = valid_preset();
    // Moves the first point to 400, above the second at 300.
    opacity_backwards.opacity_points[0].value = 400.0;
    EXPECT_THROW(validate_control_point_preset(N::CT_FAT, opacity_backwards), vexo::ValueError);

    // Gradients become 0, -1, so the optional list is held to rising order when it is present.
    auto gradient_backwards = valid_preset();
    (*gradient_backwards.gradient_opacity)[1].gradient = -1.0;
    EXPECT_THROW(validate_control_point_preset(N::CT_FAT, gradient_backwards), vexo::ValueError);

    // No opacity points and no optional parts is still a usable preset.
    auto minimal = valid_preset();
    minimal.opacity_points.clear();
    minimal.gradient_opacity.reset();
    EXPECT_NO_THROW(validate_control_point_preset(N::CT_FAT, minimal));
}

}  // namespace
