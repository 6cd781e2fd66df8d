// Number and colour texts of the text cards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vexo/builder/construction/labelglyph/labelglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace lg = vexo::builder::construction::labelglyph;
using vexo::Json;

TEST(TextNumbers, DefaultFormsGroupRoundToEvenAndKeepWholeValuesPlain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Whole values drop their decimals only below 1e15; from there on they are written with ".00".
    // Texts that read as finite numbers are formatted like numbers, spaces around them included,
    // while "abc" and "nan" come back unchanged. Negative zero is whole and loses its sign, but
    // -0.001 keeps the minus after rounding.
    const std::pair<Json, const char*> cases[] = {
        {1234.5678, "1,234.57"},
        {1234567, "1,234,567"},
        {42.0, "42"},
        {-1234.5, "-1,234.50"},
        {0.125, "0.12"},  // a tie: to the even digit
        {0.375, "0.38"},
        {2.675, "2.67"},  // the double lies below the midpoint
        {0.005, "0.01"},  // ... and this one above it
        {-0.001, "-0.00"},
        {-0.0, "0"},
        {1e15 - 1, "999,999,999,999,999"},
        {1e15, "1,000,000,000,000,000.00"},
        {1e15 + 0.5, "1,000,000,000,000,000.50"},
        {1e20, "100,000,000,000,000,000,000.00"},
        {"12.5", "12.50"},
        {" 42 ", "42"},
        {"abc", "abc"},
        {"nan", "nan"},
        {nan, "nan"},
        {true, "1"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(lg::_format_number(value), expected) << value.dump();
}

TEST(TextNumbers, DecimalsAndSeparatorArguments) {
    struct Case {
        double value;
        std::int64_t decimals;
        bool grouped;
        const char* expected;
    };
    // Ties go to the even digit at zero decimals too: 2.5 gives 2, 3.5 gives 4 and 1234.5 gives
    // 1,234. Turning grouping off removes only the commas; rounding and the rule for whole values
    // stay the same.
    const Case cases[] = {
        {2.5, 0, true, "2"},          {3.5, 0, true, "4"},          {1234.5, 0, true, "1,234"},
        {3.14159, 3, true, "3.142"},  {42.0, 3, true, "42"},        {1234567.0, 2, false, "1234567"},
        {1234.5678, 2, false, "1234.57"}, {-1234.5, 2, false, "-1234.50"},
        {1.5, -1, true, "1.5"},  // no valid precision: the value's own text
        {42.0, -1, true, "42"},  // whole values never use the decimals
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lg::_format_number(c.value, c.decimals, c.grouped), c.expected) << c.value;
    }
}

TEST(TextNumbers, InfinitiesFail) {
    // Infinity fails as a number and as a text, with either sign, whereas NaN is merely written
    // out. The card tests expect the same error type for a whole mark.
    EXPECT_THROW(lg::_format_number(std::numeric_limits<double>::infinity()), vexo::OverflowError);
    EXPECT_THROW(lg::_format_number("inf"), vexo::OverflowError);
    EXPECT_THROW(lg::_format_number(-std::numeric_limits<double>::infinity()), vexo::OverflowError);
}

TEST(TextColours, RgbaFormsAndTheGreyFallback) {
    // The opacity is JSON and not a double because its spelling reaches the result: 1 gives "1",
    // 1.0 gives "1.0", and the text "0.25" is taken over as it stands.
    struct Case {
        Json color;
        Json opacity;
        const char* expected;
    };
    // Three digits are doubled, so "#abc" is aa, bb, cc, or 170, 187, 204, and extra leading
    // hashes are dropped. The opacity argument replaces an alpha the colour already has: 0.9
    // becomes 0.15. Hex forms with four or eight digits, "RGB" in capitals, fewer than three
    // numbers and colour names all end in the grey of 100.
    const Case cases[] = {
        {"#3B82F6", 0.9, "rgba(59, 130, 246, 0.9)"},
        {"#abc", 0.5, "rgba(170, 187, 204, 0.5)"},
        {"  #10B981 ", 1, "rgba(16, 185, 129, 1)"},
        {"##abc", 0.2, "rgba(170, 187, 204, 0.2)"},
        {"#fff", "0.25", "rgba(255, 255, 255, 0.25)"},
        {"rgb(1, 2, 3)", 0.3, "rgba(1, 2, 3, 0.3)"},
        {"rgba(59, 130, 246, 0.9)", 0.15, "rgba(59, 130, 246, 0.15)"},
        {"rgb(10.5, 20, 30)", 1.0, "rgba(10.5, 20, 30, 1.0)"},
        {"rgb(-5, 20, 30)", 0.5, "rgba(5, 20, 30, 0.5)"},
        {"rgb(1, 2)", 0.5, "rgba(100, 100, 100, 0.5)"},
        {"RGB(1,2,3)", 0.5, "rgba(100, 100, 100, 0.5)"},
        {"#3B82F6CC", 0.9, "rgba(100, 100, 100, 0.9)"},
        {"#abcd", 0.9, "rgba(100, 100, 100, 0.9)"},
        {"#GGGGGG", 0.9, "rgba(100, 100, 100, 0.9)"},
        {"red", 0.9, "rgba(100, 100, 100, 0.9)"},
        {"#", 0.9, "rgba(100, 100, 100, 0.9)"},
    };
    for (const Case& c : cases) EXPECT_EQ(lg::_get_rgba_from_color(c.color, c.opacity), c.expected) << c.color;
}

TEST(TextColours, TheTwoListsInOrder) {
    EXPECT_EQ(lg::DEFAULT_CARD_COLORS[0], "rgba(99, 102, 241, 0.9)");
    EXPECT_EQ(lg::DEFAULT_CARD_COLORS[5], "rgba(245, 158, 11, 0.9)");
    EXPECT_EQ(lg::CHIP_PALETTE[1], "#EC4899");
    EXPECT_EQ(lg::CHIP_PALETTE[5], "#3B82F6");
    // Same six hues: every chip colour's rgba form is a default card colour.
    for (std::string_view chip : lg::CHIP_PALETTE) {
        const std::string rgba = lg::_get_rgba_from_color(std::string(chip), 0.9);
        // Searches the whole list instead of comparing by index, because the two lists hold the
        // hues in different orders: "#3B82F6" is the last chip, while the last card colour is
        // rgba(245, 158, 11, 0.9).
        EXPECT_NE(std::find(lg::DEFAULT_CARD_COLORS.begin(), lg::DEFAULT_CARD_COLORS.end(), rgba),
                  lg::DEFAULT_CARD_COLORS.end())
            << chip;
    }
}

}  // namespace
