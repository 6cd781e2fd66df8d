/*
 * Builds a fixed table of CT volume-rendering presets, keyed by palette name, and hands it out by
 * reference. Each preset starts as compact literal rows, which make_preset turns into model
 * objects; a local helper then has validate_control_point_preset check the result before it is
 * stored. The first call to medical_preset_registry runs the whole build, and later calls return
 * the same table. A preset that fails its check stops the build with a ValueError, so a partly
 * filled table is not handed out. Colour and opacity positions are independent and need to rise
 * only within their own list.
 */
#include "vexo/palettes/medical_presets.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexo/core/errors.hpp"

namespace vexo::palettes {

namespace {

using models::ColorPaletteName;
using models::ControlPointPreset;
using models::GradientOpacityPoint;
using models::OpacityControlPoint;
using models::RGBControlPoint;
using models::ShadingParams;

// Compact rows for the tables below: (HU, r, g, b), (HU, opacity),
// (gradient magnitude, opacity) and the four shading coefficients.
struct ColorRow {
    // Rows are filled by position, so the order of these fields is part of the table format: {150,
    // 0.62, 0.36, 0.22} is 150 HU with red 0.62, green 0.36 and blue 0.22. Swapping two fields
    // would still compile but would recolour the presets. Channels are written as fractions from 0
    // to 1.
    double value, r, g, b;
};
struct OpacityRow {
    // Opacity is a fraction from 0 to 1. Two neighbouring rows at 0.0, such as {-1000, 0.0} and
    // {140, 0.0} in CT_BONE, mark a stretch of values with zero opacity at both ends.
    double value, opacity;
};
struct GradientRow {
    // The gradient axis is separate from the HU axis: it starts at 0 in each table that has one,
    // and its points need not line up with the colour or opacity rows.
    double gradient, opacity;
};
struct ShadingRow {
    double ambient, diffuse, specular, specular_power;
};

// Copies the rows into model points one by one, in the order given. Nothing is sorted or compared
// here, so a misplaced row goes through unchanged and is caught later by
// validate_control_point_preset.
ControlPointPreset make_preset(std::initializer_list<ColorRow> colors,
                               std::initializer_list<OpacityRow> opacities,
                               std::initializer_list<GradientRow> gradients,
                               std::optional<ShadingRow> shading) {
    ControlPointPreset preset;
    preset.color_points.reserve(colors.size());
    for (const auto& c : colors) {
        preset.color_points.emplace_back(RGBControlPoint({.value = c.value, .r = c.r, .g = c.g, .b = c.b}));
    }
    preset.opacity_points.reserve(opacities.size());
    for (const auto& o : opacities) {
        preset.opacity_points.emplace_back(OpacityControlPoint({.value = o.value, .opacity = o.opacity}));
    }
    // An empty list means that the preset has no gradient curve, as for CT_FAT and CT_MIP. The
    // field is then left as default construction made it instead of being given an empty vector,
    // and the validator skips it.
    if (gradients.size() != 0) {
        std::vector<GradientOpacityPoint> points;
        points.reserve(gradients.size());
        for (const auto& p : gradients) {
            points.emplace_back(GradientOpacityPoint({.gradient = p.gradient, .opacity = p.opacity}));
        }
        preset.gradient_opacity = std::move(points);
    }
    // Shading is optional in the same way: without a row the field keeps its default-constructed
    // state. CT_MIP does pass a row, with ambient 1.0 and both diffuse and specular 0.0, which is
    // how it states that it is unshaded.
    if (shading) {
        preset.shading = ShadingParams({.ambient = shading->ambient,
                                        .diffuse = shading->diffuse,
                                        .specular = shading->specular,
                                        .specular_power = shading->specular_power});
    }
    return preset;
}

// Compares each point with the one before it, using key to pick the coordinate, so one template
// serves colour, opacity and gradient points. Lists of zero or one point pass, as there is no pair
// to compare. The number in the message is the zero-based index of the later point of the failing
// pair: positions 0, 60, 60 are reported as point 2.
template <class Point, class Key>
void check_increasing(ColorPaletteName name, const std::vector<Point>& points, Key key, const char* what) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Written as a negated less-than so that equal positions fail, and so that a NaN on either
        // side fails too; a plain greater-or-equal test would let NaN through.
        if (!(key(points[i - 1]) < key(points[i]))) {
            throw ValueError("control-point preset " + std::string(to_text(name)) + ": " + what +
                             " must be strictly increasing (point " + std::to_string(i) + ")");
        }
    }
}

// Adds the presets one after another to a local map. An exception from any of them leaves the
// function at once and discards the map, so the caller gets the full set or nothing.
OrderedMap<ColorPaletteName, ControlPointPreset> build_registry() {
    // Transfer functions over Hounsfield units: air about -1000, lung
    // parenchyma -900 to -500, fat -120 to -60, water 0, soft tissue 20 to
    // 80, contrast-filled vessels 150 to 500, bone from about 300 upward.
    const ShadingRow surface{0.15, 0.85, 0.3, 12.0};
    // The coefficients are in the order ambient, diffuse, specular, specular_power. Of the three
    // shared rows this one has the highest ambient and the lowest specular term and power, while
    // vessel has the strongest and tightest highlight.
    const ShadingRow soft{0.25, 0.8, 0.15, 8.0};
    const ShadingRow vessel{0.2, 0.8, 0.35, 18.0};

    OrderedMap<ColorPaletteName, ControlPointPreset> registry;
    // Every preset enters the map through this helper, so none skips the check. A name added twice
    // would silently replace the earlier preset, because insert_or_assign overwrites.
    auto add = [&registry](ColorPaletteName name, ControlPointPreset preset) {
        // This has to come before the insertion, which moves the preset away and would leave
        // nothing meaningful to check.
        validate_control_point_preset(name, preset);
        registry.insert_or_assign(name, std::move(preset));
    };

    // Bone surfaces: marrow-brown through ivory to white cortical bone.
    add(ColorPaletteName::CT_BONE,
        make_preset({{-1000, 0.30, 0.15, 0.10},
                     {150, 0.62, 0.36, 0.22},
                     {300, 0.86, 0.72, 0.55},
                     {700, 0.96, 0.92, 0.84},
                     {1500, 1.0, 1.0, 0.97},
                     {3000, 1.0, 1.0, 1.0}},
                    {{-1000, 0.0}, {140, 0.0}, {250, 0.25}, {500, 0.75}, {1200, 0.9}, {3000, 0.95}},
                    {{0, 0.0}, {60, 0.6}, {200, 1.0}}, surface));

    // Contrast-enhanced heart: myocardium in deep red, blood pool bright.
    add(ColorPaletteName::CT_CARDIAC3,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-50, 0.45, 0.12, 0.08},
                     {120, 0.78, 0.24, 0.16},
                     {250, 0.93, 0.55, 0.38},
                     {450, 1.0, 0.86, 0.72},
                     {1200, 1.0, 1.0, 0.95}},
                    {{-1000, 0.0}, {40, 0.0}, {130, 0.18}, {260, 0.45}, {600, 0.8}, {1500, 0.9}},
                    {{0, 0.1}, {80, 0.7}, {250, 1.0}}, vessel));

    // Chest with contrast: faint lung, visible mediastinum, bright vessels and bone.
    add(ColorPaletteName::CT_CHEST_CONTRAST_ENHANCED,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-600, 0.35, 0.25, 0.22},
                     {0, 0.70, 0.40, 0.32},
                     {150, 0.88, 0.42, 0.30},
                     {300, 0.96, 0.80, 0.62},
                     {1000, 1.0, 0.97, 0.92}},
                    {{-1000, 0.0}, {-150, 0.0}, {60, 0.1}, {180, 0.35}, {400, 0.7}, {1000, 0.85}},
                    {{0, 0.2}, {100, 0.8}, {300, 1.0}}, soft));

    // Pulmonary vessel tree against the aerated lung.
    add(ColorPaletteName::CT_CHEST_VESSELS,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-700, 0.25, 0.10, 0.08},
                     {-450, 0.70, 0.22, 0.16},
                     {-100, 0.92, 0.55, 0.42},
                     {200, 0.98, 0.88, 0.80},
                     {1200, 1.0, 1.0, 1.0}},
                    {{-1000, 0.0}, {-720, 0.0}, {-520, 0.15}, {-200, 0.35}, {300, 0.6}, {1200, 0.7}},
                    {{0, 0.0}, {40, 0.5}, {150, 1.0}}, vessel));

    // Coronary CT angiography: contrast lumen red to orange, calcium white.
    add(ColorPaletteName::CT_CORONARY_ARTERIES,
        make_preset({{-100, 0.20, 0.02, 0.02},
                     {160, 0.72, 0.12, 0.08},
                     {300, 0.95, 0.45, 0.28},
                     {600, 1.0, 0.85, 0.70},
                     {1500, 1.0, 1.0, 1.0}},
                    {{-100, 0.0}, {140, 0.0}, {220, 0.3}, {420, 0.6}, {1500, 0.8}},
                    {{0, 0.3}, {90, 0.9}, {250, 1.0}}, vessel));

    // A narrower, higher window for strongly enhanced coronary lumens.
    add(ColorPaletteName::CT_CORONARY_ARTERIES_2,
        make_preset({{-50, 0.05, 0.05, 0.15},
                     {180, 0.55, 0.10, 0.12},
                     {320, 0.90, 0.35, 0.22},
                     {520, 1.0, 0.78, 0.55},
                     {1000, 1.0, 0.97, 0.90}},
                    {{-50, 0.0}, {190, 0.0}, {260, 0.4}, {380, 0.75}, {1000, 0.9}},
                    {{0, 0.2}, {120, 0.9}, {300, 1.0}}, vessel));

    // Adipose tissue only: a yellow band between -190 and -30 HU.
    add(ColorPaletteName::CT_FAT,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-200, 0.55, 0.45, 0.10},
                     {-100, 0.95, 0.85, 0.35},
                     {-40, 0.98, 0.95, 0.70},
                     {100, 0.60, 0.30, 0.25}},
                    {{-1000, 0.0}, {-190, 0.0}, {-120, 0.35}, {-70, 0.35}, {-30, 0.0}, {100, 0.0}}, {},
                    soft));

    // Portal-venous phase: liver parenchyma faint, hepatic vessels opaque.
    add(ColorPaletteName::CT_LIVER_VASCULATURE,
        make_preset({{-100, 0.30, 0.10, 0.08},
                     {90, 0.62, 0.28, 0.20},
                     {160, 0.90, 0.30, 0.22},
                     {260, 0.98, 0.70, 0.55},
                     {800, 1.0, 0.95, 0.88}},
                    {{-100, 0.0}, {100, 0.0}, {150, 0.05}, {190, 0.4}, {300, 0.7}, {800, 0.8}},
                    {{0, 0.1}, {70, 0.8}, {200, 1.0}}, vessel));

    // Lung parenchyma: a translucent blue-grey band, denser tissue hidden.
    add(ColorPaletteName::CT_LUNG,
        make_preset({{-1000, 0.25, 0.35, 0.55},
                     {-850, 0.55, 0.70, 0.85},
                     {-600, 0.85, 0.75, 0.70},
                     {-300, 0.90, 0.55, 0.45},
                     {100, 0.95, 0.85, 0.80}},
                    {{-1000, 0.0}, {-920, 0.0}, {-800, 0.12}, {-550, 0.08}, {-400, 0.0}, {100, 0.0}},
                    {{0, 0.0}, {30, 0.6}, {120, 1.0}}, soft));

    // Maximum intensity projection: a plain grey ramp, unshaded.
    add(ColorPaletteName::CT_MIP,
        make_preset({{-1000, 0.0, 0.0, 0.0}, {3000, 1.0, 1.0, 1.0}}, {{-1000, 0.0}, {-100, 0.0}, {3000, 1.0}},
                    {}, ShadingRow{1.0, 0.0, 0.0, 1.0}));

    // Skeletal muscle and other lean soft tissue in red.
    add(ColorPaletteName::CT_MUSCLE,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-100, 0.40, 0.12, 0.10},
                     {40, 0.78, 0.25, 0.20},
                     {120, 0.92, 0.55, 0.45},
                     {400, 1.0, 0.92, 0.85}},
                    {{-1000, 0.0}, {0, 0.0}, {50, 0.35}, {150, 0.5}, {1000, 0.6}},
                    {{0, 0.2}, {50, 0.7}, {180, 1.0}}, soft));

    // CT pulmonary angiography: contrast-filled arteries in blue.
    add(ColorPaletteName::CT_PULMONARY_ARTERIES,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-200, 0.15, 0.15, 0.35},
                     {150, 0.25, 0.35, 0.80},
                     {350, 0.65, 0.75, 0.98},
                     {900, 0.95, 0.97, 1.0}},
                    {{-1000, 0.0}, {120, 0.0}, {220, 0.35}, {450, 0.7}, {900, 0.8}},
                    {{0, 0.2}, {80, 0.8}, {220, 1.0}}, vessel));

    // General soft tissue: skin and organs translucent, bone bright.
    add(ColorPaletteName::CT_SOFT_TISSUE,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {-150, 0.45, 0.25, 0.20},
                     {40, 0.85, 0.55, 0.45},
                     {200, 0.96, 0.82, 0.72},
                     {1000, 1.0, 1.0, 0.95}},
                    {{-1000, 0.0}, {-200, 0.0}, {0, 0.12}, {150, 0.3}, {1000, 0.6}},
                    {{0, 0.1}, {60, 0.6}, {200, 1.0}}, soft));

    // Air: airways and gas shown in blue, everything denser hidden.
    add(ColorPaletteName::CT_AIR, make_preset({{-1024, 0.20, 0.55, 0.85},
                                               {-700, 0.55, 0.80, 0.95},
                                               {-400, 0.90, 0.95, 1.0},
                                               {0, 1.0, 1.0, 1.0}},
                                              {{-1024, 0.5}, {-800, 0.25}, {-600, 0.0}, {3000, 0.0}},
                                              {{0, 0.0}, {40, 0.7}, {150, 1.0}}, soft));

    // Abdominal aortic aneurysm: lumen, calcified wall and bone.
    add(ColorPaletteName::CT_AAA,
        make_preset({{-100, 0.25, 0.05, 0.05},
                     {150, 0.80, 0.18, 0.12},
                     {300, 0.98, 0.55, 0.35},
                     {600, 1.0, 0.92, 0.80},
                     {1500, 1.0, 1.0, 1.0}},
                    {{-100, 0.0}, {130, 0.0}, {200, 0.35}, {400, 0.6}, {800, 0.9}, {1500, 0.9}},
                    {{0, 0.2}, {100, 0.9}, {300, 1.0}}, vessel));

    // Bone of a volume cropped to the region of interest: tissue hidden.
    add(ColorPaletteName::CT_CROPPED_VOLUME_BONE,
        make_preset({{-1000, 0.0, 0.0, 0.0},
                     {100, 0.55, 0.30, 0.20},
                     {400, 0.92, 0.82, 0.68},
                     {1000, 1.0, 0.98, 0.92},
                     {2500, 1.0, 1.0, 1.0}},
                    {{-1000, 0.0}, {180, 0.0}, {350, 0.45}, {800, 0.85}, {2500, 0.95}},
                    {{0, 0.0}, {50, 0.5}, {180, 1.0}}, surface));

    return registry;
}

}  // namespace

// The name serves only to identify the preset in error messages. Opacity and gradient lists may be
// empty, since check_increasing accepts them, and the curves need not cover the same range: CT_AIR
// has colours up to 0 HU but opacities up to 3000.
void validate_control_point_preset(models::ColorPaletteName name, const models::ControlPointPreset& preset) {
    // A preset without colour points would leave a palette nothing to sample.
    if (preset.color_points.empty()) {
        // An empty list would pass check_increasing, so it has to be rejected here.
        throw ValueError("control-point preset " + std::string(to_text(name)) + " has no colour points");
    }
    // The last argument is placed after the preset name in the message, giving text such as
    // "colour point values must be strictly increasing (point 2)". The colour list is checked
    // first, so when several lists are out of order its error is the one reported.
    check_increasing(
        name, preset.color_points, [](const RGBControlPoint& p) { return p.value; }, "colour point values");
    check_increasing(
        name, preset.opacity_points, [](const OpacityControlPoint& p) { return p.value; },
        "opacity point values");
    // The curve may be absent, so it is dereferenced only after this test.
    if (preset.gradient_opacity) {
        check_increasing(
            name, *preset.gradient_opacity, [](const GradientOpacityPoint& p) { return p.gradient; },
            "gradient opacity points");
    }
}

// The table is a function-local static: the first call builds it, concurrent first calls wait, and
// an exception leaves it unbuilt so that the next call tries again. The reference stays valid
// until static objects are destroyed at program exit.
const OrderedMap<models::ColorPaletteName, models::ControlPointPreset>& medical_preset_registry() {
    static const OrderedMap<models::ColorPaletteName, models::ControlPointPreset> registry = build_registry();
    return registry;
}

}  // namespace vexo::palettes
