/*
 * Checks the RGBA colour value: its range checks, text forms, hex parsing, and the colours derived
 * from it. Components are whole numbers from 0 to 255 and alpha defaults to 255. Derived colours
 * come back as new values, whereas the setters change the object and must leave it as it was when
 * they fail. Many cases sit on a boundary, such as a tie in rounding or the brightness at which
 * the contrast text flips, so a small change in the arithmetic shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/models/color_value.hpp"

namespace vm = vexo::models;
using vm::Color;
using RGBA = Color::RGBA;

namespace {

TEST(Color, DefaultsFieldsAndBounds) {
    const Color black(Color::Init{});
    // With no components given the colour is opaque black, not transparent black.
    EXPECT_EQ(black.getRGBAValues(), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(black.description("r"), "Red component (0-255)");
    EXPECT_EQ(black.description("a"), "Alpha component (0-255)");
    EXPECT_EQ(Color({.g = 7}).getRGBAValues(), (RGBA{0, 7, 0, 255}));
    EXPECT_EQ(Color(1, 2, 3).getRGBAValues(), (RGBA{1, 2, 3, 255}));
    // Both ends of the range are accepted; the next lines step one past each end.
    EXPECT_NO_THROW(Color(0, 255, 0, 0));
    EXPECT_THROW(Color({.r = 256}), vexo::ValidationError);
    EXPECT_THROW(Color({.a = -1}), vexo::ValidationError);
    EXPECT_THROW(Color(0, 0, 0, 256), vexo::ValidationError);
}

TEST(Color, TextForms) {
    struct Case {
        Color colour;
        const char* hex;
        const char* rgb;
        const char* rgba;
    };
    // The alpha in the rgba text is the byte divided by 255: 128 gives 0.5019607843137255 and 51
    // gives 0.2. Whole results keep their decimal, as in 1.0. The hex and rgb forms drop alpha
    // altogether.
    const Case cases[] = {
        {Color::black(), "#000000", "rgb(0,0,0)", "rgba(0,0,0,1.0)"},
        {Color(255, 128, 0, 128), "#FF8000", "rgb(255,128,0)", "rgba(255,128,0,0.5019607843137255)"},
        {Color(10, 171, 255, 255), "#0AABFF", "rgb(10,171,255)", "rgba(10,171,255,1.0)"},
        {Color(1, 2, 3, 0), "#010203", "rgb(1,2,3)", "rgba(1,2,3,0.0)"},
        {Color(1, 2, 3, 1), "#010203", "rgb(1,2,3)", "rgba(1,2,3,0.00392156862745098)"},
        {Color(1, 2, 3, 51), "#010203", "rgb(1,2,3)", "rgba(1,2,3,0.2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.colour.getHexValue(), c.hex);
        EXPECT_EQ(c.colour.to_rgb_string(), c.rgb);
        EXPECT_EQ(c.colour.to_rgba_string(), c.rgba);
        // Without an argument to_rgba falls back on the stored alpha and matches to_rgba_string.
        EXPECT_EQ(c.colour.to_rgba(), c.rgba);
    }
}

TEST(Color, ToRgbaWritesTheGivenAlphaUnchecked) {
    const Color c(255, 128, 0, 128);
    // The argument replaces the stored alpha of 128 and is written as a fraction, with no division
    // by 255 and no range check.
    EXPECT_EQ(c.to_rgba(0.0), "rgba(255,128,0,0.0)");
    EXPECT_EQ(c.to_rgba(0.25), "rgba(255,128,0,0.25)");
    EXPECT_EQ(c.to_rgba(2.0), "rgba(255,128,0,2.0)");
    EXPECT_EQ(c.to_rgba(-1e-05), "rgba(255,128,0,-1e-05)");
}

TEST(Color, FromHex) {
    struct Case {
        const char* text;
        RGBA expected;
    };
    // Leading '#' characters are stripped first, then two characters are read for each of red,
    // green and blue. Alpha is read only when at least eight characters remain. For example,
    // "FF80F" splits into FF, 80 and F, so blue is 15.
    const Case cases[] = {
        {"#ff8000", {255, 128, 0, 255}},
        {"FF8000", {255, 128, 0, 255}},
        {"##FF8000", {255, 128, 0, 255}},
        {"###0aabFF", {10, 171, 255, 255}},
        {"FF800080", {255, 128, 0, 128}},
        {"FF80008", {255, 128, 0, 255}},       // a seventh character alone is ignored
        {"FF8000801234", {255, 128, 0, 128}},  // after the eighth, ignored
        {"FF800", {255, 128, 0, 255}},         // short last pair: one digit
        {"FF80F", {255, 128, 15, 255}},        // one-digit blue
        {"FF8000#", {255, 128, 0, 255}},       // seven characters: '#' ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Color::from_hex(c.text).getRGBAValues(), c.expected) << c.text;
    }

    // "FF8000zz": eight characters, so the alpha pair is read and fails.
    const char* rejected[] = {"#F80",   "GG0000", "",       "#",      "FF80",           "FF8000zz",
                              "FF80G0", "-10000", " F0000", "FF#000", "FF8000\xc3\xa9X"};
    // "#F80" fails because its pairs are F8, 0 and nothing: there is no three-digit shorthand. A
    // sign or a blank is not a digit either, which rules out "-10000" and " F0000" even though a
    // lenient number parser would take them.
    for (const char* text : rejected) {
        EXPECT_THROW((void)Color::from_hex(text), vexo::ValueError) << text;
    }
    // A non-ASCII character counts as one character: seven characters, alpha not read.
    EXPECT_EQ(Color::from_hex("FF8000\xc3\xa9").getRGBAValues(), (RGBA{255, 128, 0, 255}));
    // The exception is caught by hand because its message is checked too: it quotes the failing
    // pair, not the whole text.
    try {
        (void)Color::from_hex("GG0000");
        FAIL() << "GG0000 accepted";
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "not a pair of hexadecimal colour digits: 'GG'");
    }
}

TEST(Color, LightenAndDarkenRoundHalfToEven) {
    struct Case {
        RGBA input;
        double factor;
        bool lighten;
        RGBA expected;
    };
    // Lightening moves each component towards 255 by the factor, c + (255 - c) * f, and darkening
    // scales it by 1 - f. Alpha is carried over unchanged. Exact halves go to the even neighbour.
    const Case cases[] = {
        // 100 + 155 * 0.5 = 177.5 -> 178; 0 + 127.5 -> 128
        {{0, 100, 255, 7}, 0.5, true, {128, 178, 255, 7}},
        // 253 * 0.5 = 126.5 -> 126; 255 * 0.5 = 127.5 -> 128; 1 * 0.5 = 0.5 -> 0
        {{255, 253, 1, 7}, 0.5, false, {128, 126, 0, 7}},
        {{3, 5, 7, 9}, 0.0, true, {3, 5, 7, 9}},
        {{3, 5, 7, 9}, 0.0, false, {3, 5, 7, 9}},
        {{3, 5, 7, 9}, 1.0, true, {255, 255, 255, 9}},
        {{3, 5, 7, 9}, 1.0, false, {0, 0, 0, 9}},
        // 254 + 1 * 0.5 = 254.5 -> 254 (even); 1 + 254 * 0.5 = 128 exactly
        {{254, 1, 0, 255}, 0.5, true, {254, 128, 128, 255}},
        // 3 * 0.5 = 1.5 -> 2; 5 * 0.5 = 2.5 -> 2
        {{3, 5, 0, 255}, 0.5, false, {2, 2, 0, 255}},
    };
    for (const auto& c : cases) {
        const Color in(c.input[0], c.input[1], c.input[2], c.input[3]);
        const Color out = c.lighten ? in.lighten(c.factor) : in.darken(c.factor);
        EXPECT_EQ(out.getRGBAValues(), c.expected) << (c.lighten ? "lighten " : "darken ") << c.factor;
        // The source colour must stay as it was, since the result is a new colour.
        EXPECT_EQ(in.getRGBAValues(), c.input);
    }
}

TEST(Color, LightenAndDarkenDoNotClamp) {
    const Color grey(100, 100, 100, 50);
    // Out-of-range results are refused, not cut to the range: darkening gives 100 * -0.5 = -50,
    // lightening by 1.5 gives 100 + 155 * 1.5 = 332.5, and lightening by -1 gives 100 - 155 = -55.
    EXPECT_THROW((void)grey.darken(1.5), vexo::ValidationError);
    EXPECT_THROW((void)grey.lighten(1.5), vexo::ValidationError);
    EXPECT_THROW((void)grey.lighten(-1.0), vexo::ValidationError);
    EXPECT_EQ(grey.getRGBAValues(), (RGBA{100, 100, 100, 50}));
    // Black darkened by any factor stays black; white lightened stays white.
    EXPECT_EQ(Color(0, 0, 0).darken(1.5).getRGBAValues(), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(Color(255, 255, 255).lighten(7.0).getRGBAValues(), (RGBA{255, 255, 255, 255}));
    EXPECT_THROW((void)grey.lighten(std::numeric_limits<double>::quiet_NaN()), vexo::ValueError);
}

TEST(Color, ContrastTextAtTheYiqBoundary) {
    struct Case {
        RGBA input;
        std::int64_t level;
    };
    // The choice compares 299 r + 587 g + 114 b with 140000. At or above it the text is dark (26),
    // below it light (245), so grey 140 and grey 139 fall on different sides.
    const Case cases[] = {
        {{255, 255, 255, 255}, 26},  {{0, 0, 0, 255}, 245},
        {{140, 140, 140, 255}, 26},                             // brightness exactly 140
        {{139, 139, 139, 255}, 245}, {{140, 140, 140, 0}, 26},  // alpha plays no part
        {{0, 239, 0, 255}, 26},                                 // 587 * 239 = 140293
        {{0, 238, 0, 255}, 245},                                // 587 * 238 = 139706
        {{255, 0, 255, 255}, 245},                              // 299 * 255 + 114 * 255 = 105315
    };
    for (const auto& c : cases) {
        const Color in(c.input[0], c.input[1], c.input[2], c.input[3]);
        EXPECT_EQ(in.contrast_text().getRGBAValues(), (RGBA{c.level, c.level, c.level, 255}))
            << in.to_rgba_string();
    }
}

TEST(Color, ComponentAccess) {
    Color c(1, 2, 3, 4);
    EXPECT_EQ(c.getComponent(vm::RGBAComponent::R), 1);
    EXPECT_EQ(c.getComponent(vm::RGBAComponent::G), 2);
    EXPECT_EQ(c.getComponent(vm::RGBAComponent::B), 3);
    EXPECT_EQ(c.getComponent(vm::RGBAComponent::A), 4);

    c.setComponent("G", 10);
    c.setComponent(vm::RGBAComponent::A, 200);
    EXPECT_EQ(c.getRGBAValues(), (RGBA{1, 10, 3, 200}));
    // An unknown key is ignored without an error, while a known key with a bad value throws.
    c.setComponent("X", 99);
    c.setComponent("g", 99);  // keys are case-sensitive
    EXPECT_EQ(c.getRGBAValues(), (RGBA{1, 10, 3, 200}));
    EXPECT_THROW(c.setComponent("B", 256), vexo::ValidationError);
    EXPECT_EQ(c.b, 3);
}

TEST(Color, SetRGBAValuesIsAllOrNothing) {
    Color c(1, 2, 3, 4);
    c.setRGBAValues({9, 8, 7, 6});
    EXPECT_EQ(c.getRGBAValues(), (RGBA{9, 8, 7, 6}));

    EXPECT_THROW(c.setRGBAValues({1, 2, 3}), vexo::ValueError);
    EXPECT_THROW(c.setRGBAValues({1, 2, 3, 4, 5}), vexo::ValueError);
    // The bad value comes last on purpose: writing component by component would already have
    // changed r, g and b before failing. A wrong number of values is a ValueError, a value out of
    // range a ValidationError.
    EXPECT_THROW(c.setRGBAValues({1, 2, 3, 300}), vexo::ValidationError);
    EXPECT_EQ(c.getRGBAValues(), (RGBA{9, 8, 7, 6}));

    const std::vector<std::int64_t> values{0, 0, 0, 0};
    c.setRGBAValues(values);
    EXPECT_EQ(c.getRGBAValues(), (RGBA{0, 0, 0, 0}));
}

TEST(Color, ByNameAccessAndEquality) {
    Color c(5, 6, 7);
    EXPECT_EQ(c.get("g"), 6);
    EXPECT_TRUE(c.get("g").is_number_integer());
    c.set("a", 9);
    EXPECT_EQ(c.a, 9);
    // A fraction is rejected and not rounded to a whole component.
    EXPECT_THROW(c.set("r", 2.5), vexo::ValidationError);
    EXPECT_EQ(c.to_json().dump(), R"({"r":5,"g":6,"b":7,"a":9})");
    EXPECT_TRUE(Color(5, 6, 7, 9) == c);
    // Alpha takes part in equality, so colours that differ only there are unequal.
    EXPECT_FALSE(Color(5, 6, 7, 8) == c);
}

}  // namespace
