// The colour value and the control-point records of palettes. They live
// in their own small library so that both the palette presets and the
// colour model can use them (the colour model in turn reads the presets).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/export/colorvalue.h"
#include "vexo/models/base.hpp"
#include "vexo/models/enums.hpp"

namespace vexo::models {

// clang-format off
#define VEXO_FIELDS_Color(F)                                                        \
    F(std::int64_t, r, 0, "Red component (0-255)", .ge = 0, .le = 255)              \
    F(std::int64_t, g, 0, "Green component (0-255)", .ge = 0, .le = 255)            \
    F(std::int64_t, b, 0, "Blue component (0-255)", .ge = 0, .le = 255)             \
    F(std::int64_t, a, 255, "Alpha component (0-255)", .ge = 0, .le = 255)
#define VEXO_ALL_FIELDS_Color(F) VEXO_FIELDS_Color(F)

#define VEXO_FIELDS_RGBControlPoint(F)                                              \
    F(double, value, 0.0, "", .required = true)                                     \
    F(double, r, 0.0, "", .required = true, .ge = 0.0, .le = 1.0)                   \
    F(double, g, 0.0, "", .required = true, .ge = 0.0, .le = 1.0)                   \
    F(double, b, 0.0, "", .required = true, .ge = 0.0, .le = 1.0)
#define VEXO_ALL_FIELDS_RGBControlPoint(F) VEXO_FIELDS_RGBControlPoint(F)

#define VEXO_FIELDS_OpacityControlPoint(F)                                          \
    F(double, value, 0.0, "", .required = true)                                     \
    F(double, opacity, 0.0, "", .required = true, .ge = 0.0, .le = 1.0)
#define VEXO_ALL_FIELDS_OpacityControlPoint(F) VEXO_FIELDS_OpacityControlPoint(F)

#define VEXO_FIELDS_GradientOpacityPoint(F)                                         \
    F(double, gradient, 0.0, "", .required = true)                                  \
    F(double, opacity, 0.0, "", .required = true, .ge = 0.0, .le = 1.0)
#define VEXO_ALL_FIELDS_GradientOpacityPoint(F) VEXO_FIELDS_GradientOpacityPoint(F)

#define VEXO_FIELDS_ShadingParams(F)                                                \
    F(double, ambient, 0.2, "")                                                     \
    F(double, diffuse, 1.0, "")                                                     \
    F(double, specular, 0.0, "")                                                    \
    F(double, specular_power, 1.0, "")
#define VEXO_ALL_FIELDS_ShadingParams(F) VEXO_FIELDS_ShadingParams(F)
// clang-format on

// An RGBA colour with integer channels 0..255; alpha 255 is opaque.
//
// A colour behaves as a value: lighten, darken, contrast_text and from_hex
// return new records; only setComponent and setRGBAValues change a record.
// Every way of building or changing a colour validates the channels
// (ValidationError for a channel outside 0..255).
class VEXO_COLORVALUE_EXPORT Color : public VexoBaseModel {
    VEXO_RECORD(Color, VEXO_FIELDS_Color, VEXO_ALL_FIELDS_Color, VEXO_COLORVALUE_EXPORT)
public:
    using RGBA = std::array<std::int64_t, 4>;

    // Positional shorthand for Color({.r = r, .g = g, .b = b, .a = a}).
    Color(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t a = 255);

    // Opaque black.
    static Color black() { return Color(Init{}); }

    // (r, g, b, a).
    [[nodiscard]] RGBA getRGBAValues() const { return {r, g, b, a}; }
    // "#RRGGBB" in upper-case hexadecimal; alpha is never written.
    [[nodiscard]] std::string getHexValue() const;
    // "rgb(r,g,b)".
    [[nodiscard]] std::string to_rgb_string() const;
    // "rgba(r,g,b,f)" with f = a / 255 in its shortest round-trip text ("1.0" when opaque).
    [[nodiscard]] std::string to_rgba_string() const;
    // As to_rgba_string, with `alpha` written in place of the fraction when
    // given (neither checked nor clamped).
    [[nodiscard]] std::string to_rgba(std::optional<double> alpha = std::nullopt) const;

    // Each of r, g, b moved toward 255 by `factor` (c + (255 - c) * factor),
    // rounded half to even; alpha kept. Nothing is clamped: a factor that
    // takes a channel out of 0..255 throws ValidationError.
    [[nodiscard]] Color lighten(double factor) const;
    // Each of r, g, b scaled by (1 - factor), rounded half to even; alpha
    // kept; not clamped (ValidationError when out of range).
    [[nodiscard]] Color darken(double factor) const;
    // Near-black (26, 26, 26) on light colours (YIQ brightness >= 140),
    // near-white (245, 245, 245) otherwise; opaque. Alpha plays no part.
    [[nodiscard]] Color contrast_text() const;

    // Parses "[#...]RRGGBB[AA]": every leading '#' is dropped, then r, g and b
    // are read from the first three pairs of characters (the last pair may be
    // short: "FF800" gives blue 0), and alpha from the fourth pair when more
    // than seven characters remain (255 otherwise; anything after the
    // eighth is ignored). Throws ValueError for an empty pair (fewer than
    // five characters) or a pair that is not hexadecimal; only the digits
    // 0-9, a-f and A-F are accepted.
    [[nodiscard]] static Color from_hex(std::string_view hex_str);

    // The value of one channel.
    [[nodiscard]] std::int64_t getComponent(RGBAComponent component) const;
    // Sets one channel (validated). A text key other than "R", "G", "B" or
    // "A" changes nothing and is no error.
    void setComponent(RGBAComponent component, std::int64_t value);
    void setComponent(std::string_view component, std::int64_t value);
    // Sets r, g, b, a from exactly four values; ValueError for any other
    // count, ValidationError for a value out of range. On failure the
    // colour is left unchanged.
    void setRGBAValues(std::span<const std::int64_t> values);
    void setRGBAValues(std::initializer_list<std::int64_t> values) {
        setRGBAValues(std::span<const std::int64_t>(values.begin(), values.size()));
    }

    friend bool operator==(const Color& x, const Color& y) { return x.getRGBAValues() == y.getRGBAValues(); }
};

VEXO_PLAIN_RECORD(RGBControlPoint, VEXO_COLORVALUE_EXPORT)
VEXO_PLAIN_RECORD(OpacityControlPoint, VEXO_COLORVALUE_EXPORT)
VEXO_PLAIN_RECORD(GradientOpacityPoint, VEXO_COLORVALUE_EXPORT)
VEXO_PLAIN_RECORD(ShadingParams, VEXO_COLORVALUE_EXPORT)

// One entry of the control-point preset registry.
struct ControlPointPreset {
    std::vector<RGBControlPoint> color_points;  // at least one point
    std::vector<OpacityControlPoint> opacity_points;
    std::optional<std::vector<GradientOpacityPoint>> gradient_opacity;
    std::optional<ShadingParams> shading;
};

}  // namespace vexo::models
