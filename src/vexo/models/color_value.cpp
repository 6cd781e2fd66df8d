/*
 * Parses, formats and adjusts RGBA colours held as integer channels. Hexadecimal text is first
 * split into characters, then read two at a time into channel values, and the result is built
 * through the same validating constructor that the lightening, darkening and contrast operations
 * use. Formatting only reads the channels. Changes to an existing colour go either through the
 * single-channel setters or through a temporary colour that must validate before its channels are
 * copied over.
 */
#include "vexo/models/color_value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(Color, VEXO_ALL_FIELDS_Color)
VEXO_RECORD_IMPL(RGBControlPoint, VEXO_ALL_FIELDS_RGBControlPoint)
VEXO_RECORD_IMPL(OpacityControlPoint, VEXO_ALL_FIELDS_OpacityControlPoint)
VEXO_RECORD_IMPL(GradientOpacityPoint, VEXO_ALL_FIELDS_GradientOpacityPoint)
VEXO_RECORD_IMPL(ShadingParams, VEXO_ALL_FIELDS_ShadingParams)

namespace {

// Splits UTF-8 text into its characters (code points), so that the pairs
// of a hexadecimal text are counted in characters, not bytes.
std::vector<std::string_view> characters(std::string_view text) {
    // The views point into the caller's text, so that text must outlive the returned list.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        // The lead byte alone decides the length; a stray continuation byte (0x80 to 0xBF) falls
        // through and counts as one character.
        if (lead >= 0xF0) {
            len = 4;
        } else if (lead >= 0xE0) {
            len = 3;
        } else if (lead >= 0xC0) {
            len = 2;
        }
        // A sequence cut off by the end of the text is shortened to the bytes that remain, which
        // keeps i from passing the end.
        len = std::min(len, text.size() - i);
        out.push_back(text.substr(i, len));
        i += len;
    }
    return out;
}

// Gives 0 to 15, or -1 for anything else, including every multi-byte character.
int hex_digit(std::string_view ch) {
    if (ch.size() != 1) return -1;
    const char c = ch[0];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads characters [begin, begin + 2) (fewer when the text ends) as a
// base-16 number.
std::int64_t read_pair(const std::vector<std::string_view>& chars, std::size_t begin) {
    std::string pair;
    std::int64_t value = 0;
    bool valid = true;
    // The loop goes on after a bad digit so that the error message shows the whole pair. The -1
    // then mixed into value does no harm, because valid is already false and value is dropped.
    for (std::size_t i = begin; i < begin + 2 && i < chars.size(); ++i) {
        pair += chars[i];
        const int digit = hex_digit(chars[i]);
        if (digit < 0) valid = false;
        // "1A" gives 1 * 16 + 10 = 26; a lone "8" gives 8, not 128.
        value = value * 16 + digit;
    }
    if (pair.empty() || !valid) {
        throw ValueError("not a pair of hexadecimal colour digits: '" + pair + "'");
    }
    return value;
}

}  // namespace

Color::Color(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t a)
    : Color(Init{.r = r, .g = g, .b = b, .a = a}) {}

std::string Color::getHexValue() const {
    const auto in_byte = [](std::int64_t c) { return c >= 0 && c <= 255; };
    // The digit table further down is indexed with c >> 4, which is a valid index only for 0..255.
    // Other values are formatted here instead and may take more than two digits: 256 is written as
    // "100".
    if (!in_byte(r) || !in_byte(g) || !in_byte(b)) return fmt::format("#{:02X}{:02X}{:02X}", r, g, b);
    // Written by hand: a page of many categories asks for many colours.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Filling with '#' puts the prefix at position 0; the loop overwrites the other six.
    std::string out(7, '#');
    std::size_t at = 1;
    for (const std::int64_t c : {r, g, b}) {
        out[at++] = kDigits[c >> 4];
        out[at++] = kDigits[c & 15];
    }
    return out;
}

std::string Color::to_rgb_string() const {
    return fmt::format("rgb({},{},{})", r, g, b);
}

std::string Color::to_rgba_string() const {
    return to_rgba();
}

std::string Color::to_rgba(std::optional<double> alpha) const {
    const double fraction = alpha ? *alpha : static_cast<double>(a) / 255.0;
    return fmt::format("rgba({},{},{},{})", r, g, b, format_float(fraction));
}

Color Color::lighten(double factor) const {
    // With factor 0.5, channel 100 gives 100 + 155 * 0.5 = 177.5, which rounds to 178.
    auto channel = [factor](std::int64_t c) {
        const std::int64_t d = 255 - c;
        const double p = static_cast<double>(d) * factor;
        const double s = static_cast<double>(c) + p;
        return round_to_int(s);
    };
    return Color({.r = channel(r), .g = channel(g), .b = channel(b), .a = a});
}

Color Color::darken(double factor) const {
    const double m = 1.0 - factor;
    // With factor 0.5, channel 25 gives 12.5, which rounds to the even 12.
    auto channel = [m](std::int64_t c) { return round_to_int(static_cast<double>(c) * m); };
    return Color({.r = channel(r), .g = channel(g), .b = channel(b), .a = a});
}

Color Color::contrast_text() const {
    // yiq = (299 r + 587 g + 114 b) / 1000 >= 140, in exact integers.
    const std::int64_t weighted = 299 * r + 587 * g + 114 * b;
    // The weights add up to 1000, so a grey of 140 reaches exactly 140000 and gets the dark text,
    // while 139 gets the light one.
    if (weighted >= 140 * 1000) return Color({.r = 26, .g = 26, .b = 26, .a = 255});
    return Color({.r = 245, .g = 245, .b = 245, .a = 255});
}

Color Color::from_hex(std::string_view hex_str) {
    while (!hex_str.empty() && hex_str.front() == '#') hex_str.remove_prefix(1);
    const auto chars = characters(hex_str);
    // Pairs are read in order, so the error names the first bad one. Four characters fail at blue,
    // whose pair is empty.
    const std::int64_t red = read_pair(chars, 0);
    const std::int64_t green = read_pair(chars, 2);
    const std::int64_t blue = read_pair(chars, 4);
    // A seventh character without an eighth is ignored and never checked: "FF80001" is read as
    // opaque FF8000.
    const std::int64_t alpha = chars.size() > 7 ? read_pair(chars, 6) : 255;
    return Color({.r = red, .g = green, .b = blue, .a = alpha});
}

std::int64_t Color::getComponent(RGBAComponent component) const {
    switch (component) {
        case RGBAComponent::R:
            return r;
        case RGBAComponent::G:
            return g;
        case RGBAComponent::B:
            return b;
        case RGBAComponent::A:
            return a;
    }
    // Reached only by a value cast to the enum that matches none of its enumerators.
    throw ValueError("invalid RGBAComponent value");
}

void Color::setComponent(RGBAComponent component, std::int64_t value) {
    // Relies on to_text giving exactly the keys compared in the text overload; any other text
    // would leave the colour unchanged without an error.
    setComponent(to_text(component), value);
}

void Color::setComponent(std::string_view component, std::int64_t value) {
    if (component == "R") {
        set_r(value);
    } else if (component == "G") {
        set_g(value);
    } else if (component == "B") {
        set_b(value);
    } else if (component == "A") {
        set_a(value);
    }
}

void Color::setRGBAValues(std::span<const std::int64_t> values) {
    // Both count checks must come before the indexing below, since a span does not promise bounds
    // checks.
    if (values.size() > 4) throw ValueError("too many values to unpack (expected 4)");
    if (values.size() < 4) {
        throw ValueError(fmt::format("not enough values to unpack (expected 4, got {})", values.size()));
    }
    // Validate all four before assigning any.
    const Color checked(values[0], values[1], values[2], values[3]);
    r = checked.r;
    g = checked.g;
    b = checked.b;
    a = checked.a;
}

}  // namespace vexo::models
