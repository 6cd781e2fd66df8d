/*
 * Checks how numbers are turned into text and read back, how they are rounded, and how Json values
 * are rendered, classified and compared. Many tests walk a local table of inputs and expected
 * results and stream the input or the expected text into the failure message, so that a failing
 * row can be told from its neighbours. The tests share only the two constants below and change no
 * common state, so they can run in any order. The parsers report bad input as an empty optional,
 * whereas the rounding, whole-number and modulo functions throw vexo exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace {

using vexo::Json;

// NaN is unequal to itself, so a NaN result has to be checked by its text or with std::isnan;
// EXPECT_EQ on two NaNs would fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct DoubleText {
    double value;
    const char* text;
};

// The rows fix where exponent notation starts: 0.0001 and 1e15 stay positional, 0.00001 and 1e16
// do not, and 9999999999999998.0, just below 1e16, still has no exponent. A positional whole
// number keeps its ".0", so the text still reads as a float. The exponent has a sign when positive
// and at least two digits.
TEST(FormatFloat, ShortestRoundTripWithPythonLayout) {
    // Zero and infinity keep their sign, NaN loses it. The sum 0.1 + 0.2 needs 17 digits because
    // fewer would read back as a different double, while 0.1 needs one.
    const DoubleText cases[] = {
        {3.0, "3.0"},
        {100.0, "100.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {kNaN, "nan"},
        {-kNaN, "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {1.5e20, "1.5e+20"},
        {1e22, "1e+22"},
        {-1.5e-7, "-1.5e-07"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1 / 3.0, "0.3333333333333333"},
        {123456789.125, "123456789.125"},
        {-2.5, "-2.5"},
        {0.00012, "0.00012"},
        {9223372036854775808.0, "9.223372036854776e+18"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e100, "1e+100"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::format_float(c.value), c.text) << c.text;
}

// The shortest text must still single out one double, so the comparison is exact and has no
// tolerance. 1e-310 is subnormal, where a double has fewer significant bits than usual.
TEST(FormatFloat, ReadsBackToTheSameDouble) {
    for (double v : {0.1, 1 / 3.0, 2.0 / 3e-7, 123456.789e200, 4.35, 1e-310, 6.02214076e23}) {
        const auto back = vexo::parse_float(vexo::format_float(v));
        // Stops the test on an empty optional, which must not be dereferenced on the next line.
        ASSERT_TRUE(back.has_value()) << vexo::format_float(v);
        EXPECT_EQ(*back, v);
    }
}

TEST(TextOf, KeepsIntegersApartFromDoubles) {
    EXPECT_EQ(vexo::format_int(42), "42");
    EXPECT_EQ(vexo::format_int(-7), "-7");
    // The minimum has no positive counterpart in 64 bits, so code that negated it before writing
    // the digits would overflow.
    EXPECT_EQ(vexo::format_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");

    struct Case {
        Json value;
        const char* text;
    };
    // A string at the top level is written bare, but inside a list or object it is quoted. The
    // kind of number survives at any depth shown here: 1 stays "1" next to 2.5, and 1.0 under a
    // key stays "1.0". 18446744073709551615 is above the signed 64-bit range and would turn into
    // -1 if it passed through a signed integer.
    const Case cases[] = {
        {Json(2), "2"},
        {Json(2.0), "2.0"},
        {Json(-3), "-3"},
        {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {Json(1e16), "1e+16"},
        {Json("plain text"), "plain text"},
        {Json(true), "True"},
        {Json(false), "False"},
        {Json(nullptr), "None"},
        {Json::array({1, 2.5, "x"}), "[1, 2.5, \"x\"]"},
        {Json::object({{"k", 1.0}}), "{\"k\": 1.0}"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::text_of(c.value), c.text) << c.text;
}

// Precision counts significant digits, not decimals. At precision 6, 100000 has exponent 5 and
// stays positional, while 1000000 has exponent 6 and switches to exponent form. Trailing zeros are
// dropped, so 3.0 gives "3".
TEST(FormatG, MatchesPrintfWithNormalisedSpecials) {
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    // The notation is chosen after rounding: 999.5 to three digits becomes 1000, whose exponent 3
    // reaches the precision, hence "1e+03". printf may write a NaN with its sign bit set as
    // "-nan", so the rows with a negated NaN require the plain form.
    const Case cases[] = {
        {999.5, 3, "1e+03"},  // exact tie rounds to even 1000
        {999.5, 6, "999.5"},   {1234567, 6, "1.23457e+06"},
        {-0.0, 6, "-0"},       {kNaN, 6, "nan"},
        {-kNaN, 6, "nan"},     {std::copysign(kNaN, -1.0), 3, "nan"},
        {kInf, 6, "inf"},      {-kInf, 6, "-inf"},
        {0.0001, 6, "0.0001"}, {0.00001, 6, "1e-05"},
        {100000, 6, "100000"}, {1000000, 6, "1e+06"},
        {2.5, 0, "2"},  // precision 0 counts as 1
        {0.125, 2, "0.12"},    {1 / 3.0, 10, "0.3333333333"},
        {3.0, 6, "3"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::format_g(c.value, c.precision), c.text) << c.text;
    EXPECT_EQ(vexo::format_g(1234567), "1.23457e+06");  // default precision 6
}

// 0.125 and 0.375 are exact in binary and therefore true ties, which go to the even last digit:
// 0.12 and 0.38. A negative value that rounds to zero keeps its minus sign.
TEST(FormatFixed, RoundsTiesToEvenOnTheBinaryValue) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // 1e20 is larger than a 64-bit integer can hold, so its digits cannot be produced by scaling
    // through one.
    const Case cases[] = {
        {2.675, 2, "2.67"},  // 2.67499999...
        {0.125, 2, "0.12"}, {0.375, 2, "0.38"},   {0.5, 0, "0"},
        {1.5, 0, "2"},      {-0.001, 2, "-0.00"}, {3.0, 3, "3.000"},
        {kNaN, 2, "nan"},   {-kInf, 2, "-inf"},   {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::format_fixed(c.value, c.decimals), c.text) << c.text;
}

// As JavaScript writes them (Number.prototype.toFixed, toExponential):
// the exact binary value decides, a half rounds away from zero.
TEST(FormatJs, FixedAndExponentialAsTheBrowserWritesThem) {
    struct Case {
        double value;
        int decimals;
        const char* fixed;
        const char* exponential;
    };
    // The same decimals serve both forms; in the exponential one they count the digits after the
    // point of the mantissa. Rounding can lengthen the number: 999.96 to one decimal is 1000.0,
    // and its mantissa 9.9996 becomes 10.0, which is written 1.0e+3. Negative zero loses its sign,
    // but -0.001 keeps it in "-0.00". 5e-324 gives 4.9e-324 because the digits come from the exact
    // value and not from the shortest text.
    const Case cases[] = {
        {2.675, 2, "2.67", "2.67e+0"},  // 2.67499999...
        {0.125, 2, "0.13", "1.25e-1"},
        {2.5, 0, "3", "3e+0"},
        {-2.5, 0, "-3", "-3e+0"},
        {1.005, 2, "1.00", "1.00e+0"},  // 1.00499999...
        {-0.001, 2, "-0.00", "-1.00e-3"},
        {0.0, 3, "0.000", "0.000e+0"},
        {-0.0, 1, "0.0", "0.0e+0"},
        {999.96, 1, "1000.0", "1.0e+3"},
        {1125000000000000.0, 2, "1125000000000000.00", "1.13e+15"},
        {1e20, 1, "100000000000000000000.0", "1.0e+20"},
        {1.23456e-7, 2, "0.00", "1.23e-7"},
        {5e-324, 1, "0.0", "4.9e-324"},
        {1.7976931348623157e308, 3, "", "1.798e+308"},
    };
    for (const auto& c : cases) {
        // A row whose fixed text is empty checks the exponential form alone.
        if (*c.fixed != '\0') {
            EXPECT_EQ(vexo::format_fixed_js(c.value, c.decimals), c.fixed) << c.value;
        }
        EXPECT_EQ(vexo::format_exponential_js(c.value, c.decimals), c.exponential) << c.value;
    }
}

TEST(FormatGrouped, GroupsTheIntegerPartWithAnySeparator) {
    // U+202F takes three bytes in UTF-8, so the separator has to be inserted as a string and not
    // as one char.
    const std::string nnbsp = "\u202f";
    struct Case {
        double value;
        int decimals;
        std::string separator;
        std::string text;
    };
    // Groups of three are counted leftwards from the decimal point and leave out the sign, so
    // -123456 gives "-123,456" with nothing between the minus and the first digit. Rounding must
    // come before grouping, or 999.995 would end up without its separator. NaN and infinity ignore
    // both decimals and separator.
    const Case cases[] = {
        {1234567.891, 2, ",", "1,234,567.89"},
        {-1234567.891, 2, ",", "-1,234,567.89"},
        {999.995, 2, ",", "1,000.00"},  // rounding carries into a new group
        {123, 0, ",", "123"},
        {-123456, 0, ",", "-123,456"},
        {0.5, 1, ",", "0.5"},
        {1234567.0, 0, nnbsp, "1" + nnbsp + "234" + nnbsp + "567"},
        {-98765.4321, 1, nnbsp, "-98" + nnbsp + "765.4"},
        {kNaN, 2, ",", "nan"},
        {-kInf, 2, ",", "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexo::format_grouped(c.value, c.decimals, c.separator), c.text) << c.text;
}

TEST(RoundTo, HalfToEvenOnTheExactBinaryValue) {
    struct Case {
        double value;
        int digits;
        double expected;
    };
    // Negative digits round to tens, hundreds and so on. 25.0 at -1 lies halfway between 20 and 30
    // and goes to 20, the even multiple, while 25.0001 is past the half and goes to 30. At 400
    // digits the scale 10^400 does not fit in a double, yet 5e-324 must come back unchanged.
    // Results are compared exactly, so a small error from multiplying and dividing would show.
    const Case cases[] = {
        {2.675, 2, 2.67},       {0.125, 2, 0.12},      {0.375, 2, 0.38},     {0.03125, 4, 0.0312},
        {2.5, 0, 2.0},          {3.5, 0, 4.0},         {1.23456, 3, 1.235},  {-1.25, 1, -1.2},
        {25.0, -1, 20.0},       {35.0, -1, 40.0},      {25.0001, -1, 30.0},  {-15.0, -1, -20.0},
        {1234.5, -2, 1200.0},   {1250.0, -2, 1200.0},  {1350.0, -2, 1400.0}, {99999.0, -2, 100000.0},
        {1.5e300, -300, 2e300}, {5e-324, 400, 5e-324}, {0.1, 1, 0.1},        {123.456, 10, 123.456},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexo::round_to(c.value, c.digits), c.expected) << c.value << " to " << c.digits;
}

TEST(RoundTo, KeepsTheSignOfZeroAndPassesSpecialsThrough) {
    // The digits sit in the array as doubles and are cast back to int for the call. At -400 digits
    // the rounding unit is beyond the range of a double, and -3.0 must still become a negative
    // zero.
    const double cases[][3] = {
        // value, digits, result whose sign bit must match
        {-0.00004, 4, -0.0}, {0.00004, 4, 0.0},  {-4.0, -1, -0.0},
        {4.0, -1, 0.0},      {-3.0, -400, -0.0}, {-0.0, 2, -0.0},
    };
    for (const auto& c : cases) {
        const double r = vexo::round_to(c[0], static_cast<int>(c[1]));
        EXPECT_EQ(r, 0.0) << c[0];
        // 0.0 and -0.0 compare equal, so the check above cannot see the sign, and the sign bit is
        // compared separately.
        EXPECT_EQ(std::signbit(r), std::signbit(c[2])) << c[0] << " to " << c[1];
    }
    EXPECT_TRUE(std::isnan(vexo::round_to(kNaN, 2)));
    EXPECT_EQ(vexo::round_to(-kInf, 2), -kInf);
    EXPECT_EQ(vexo::round_to(kInf, -3), kInf);
}

TEST(RoundTo, OverflowingResultThrows) {
    try {
        // To the nearest 10^308 this value is 2e308, which is beyond the largest double; the call
        // must throw and not return infinity.
        vexo::round_to(1.7976931348623157e308, -308);
        FAIL() << "expected OverflowError";
    } catch (const vexo::OverflowError& e) {
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare
        // addresses.
        EXPECT_STREQ(e.what(), "rounded value too large to represent");
    }
}

TEST(RoundHalfEven, WholeNumbers) {
    // 2.4999999999999996 is the double just below 2.5, so it is no tie and goes down.
    // 4503599627370497 is 2^52 + 1, where doubles have no fractional bits left: adding 0.5 and
    // taking the floor would give 4503599627370498.
    const double cases[][2] = {
        {2.5, 2.0},     {3.5, 4.0},
        {-2.5, -2.0},   {-3.5, -4.0},
        {127.5, 128.0}, {0.5, 0.0},
        {1.5, 2.0},     {2.4999999999999996, 2.0},
        {-0.4, -0.0},   {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::round_half_even(c[0]), c[1]) << c[0];
    // -0.5 is a tie that goes to the even neighbour zero and keeps its sign, which only the sign
    // bit shows.
    EXPECT_TRUE(std::signbit(vexo::round_half_even(-0.5)));
    EXPECT_TRUE(std::isnan(vexo::round_half_even(kNaN)));
    EXPECT_EQ(vexo::round_half_even(-kInf), -kInf);
}

TEST(RoundToInt, RoundsHalfEvenOrTruncates) {
    EXPECT_EQ(vexo::round_to_int(2.5), 2);
    EXPECT_EQ(vexo::round_to_int(3.5), 4);
    EXPECT_EQ(vexo::round_to_int(-2.5), -2);
    EXPECT_EQ(vexo::round_to_int(-2.6), -3);
    EXPECT_EQ(vexo::trunc_to_int(2.9), 2);
    EXPECT_EQ(vexo::trunc_to_int(-2.9), -2);
    // -2^63 is exactly a double and still accepted. On the upper side the largest double that fits
    // is 2^63 - 1024, the value in the next line.
    EXPECT_EQ(vexo::round_to_int(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(vexo::trunc_to_int(9223372036854774784.0), 9223372036854774784);
}

TEST(RoundToInt, ErrorsForNaNInfinityAndRange) {
    using Fn = std::int64_t (*)(double);
    // Both functions must raise the same errors with the same texts, so they go through one set of
    // checks.
    for (Fn fn : {Fn{vexo::round_to_int}, Fn{vexo::trunc_to_int}}) {
        try {
            fn(kNaN);
            // Records the failure without leaving the test, so the remaining inputs and the other
            // function are still tried.
            ADD_FAILURE() << "NaN accepted";
        } catch (const vexo::ValueError& e) {
            EXPECT_STREQ(e.what(), "a missing value (NaN) is not a whole number");
        }
        for (double inf : {kInf, -kInf}) {
            try {
                fn(inf);
                ADD_FAILURE() << "infinity accepted";
            } catch (const vexo::OverflowError& e) {
                EXPECT_STREQ(e.what(), "an infinite value is not a whole number");
            }
        }
        // This is 2^63, one above the largest int64, and casting it would be undefined. A range
        // check written against the int64 maximum converted to double needs care, as that
        // conversion rounds up to this very value.
        EXPECT_THROW(fn(9223372036854775808.0), vexo::OverflowError);
        EXPECT_THROW(fn(-1e19), vexo::OverflowError);
    }
}

TEST(FloorMod, TakesTheSignOfTheDivisor) {
    // The C++ remainder takes the sign of the dividend: -1 % 3 is -1, and adding the divisor gives
    // 2. A zero remainder must not be corrected, so 6 and 3 give 0 and not 3.
    EXPECT_EQ(vexo::floor_mod(std::int64_t{-1}, std::int64_t{3}), 2);
    EXPECT_EQ(vexo::floor_mod(std::int64_t{-7}, std::int64_t{3}), 2);
    EXPECT_EQ(vexo::floor_mod(std::int64_t{7}, std::int64_t{-3}), -2);
    EXPECT_EQ(vexo::floor_mod(std::int64_t{6}, std::int64_t{3}), 0);
    // The quotient of this division overflows, which makes the built-in % undefined for the pair,
    // although the mathematical remainder is simply 0.
    EXPECT_EQ(vexo::floor_mod(std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}), 0);
    EXPECT_THROW(vexo::floor_mod(std::int64_t{1}, std::int64_t{0}), vexo::ValueError);

    EXPECT_EQ(vexo::floor_mod(-7.5, 2.0), 0.5);
    EXPECT_EQ(vexo::floor_mod(7.5, -2.0), -0.5);
    EXPECT_EQ(vexo::floor_mod(-1.0, 360.0), 359.0);
    // A zero result takes the divisor's sign too, whatever the sign of the dividend.
    EXPECT_TRUE(std::signbit(vexo::floor_mod(0.0, -3.0)));
    EXPECT_FALSE(std::signbit(vexo::floor_mod(-0.0, 3.0)));
    // std::fmod leaves -5.0 as it is for an infinite divisor; moving it to the divisor's sign by
    // adding infinity gives infinity.
    EXPECT_EQ(vexo::floor_mod(-5.0, kInf), kInf);
    EXPECT_THROW(vexo::floor_mod(1.0, 0.0), vexo::ValueError);
}

// An underscore must stand between two digits, so "1_000" passes while "1__0", "_1", "1_" and
// "+_1" fail. White space is trimmed at both ends, including the non-ASCII U+00A0 and U+3000, but
// not accepted inside.
TEST(ParseInt, AcceptsPythonIntSyntaxOnly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Unlike Python's unbounded int, a value outside int64 gives no result and does not wrap. The
    // minimum must parse although its digits alone exceed the maximum, so they cannot be gathered
    // as a positive int64 and negated at the end.
    const Case cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"-0", 0},
        {"1_000", 1000},
        {"007", 7},
        {"\t-15\n", -15},
        {"\u00a012\u3000", 12},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2.5", std::nullopt},
        {"1e3", std::nullopt},
        {"nan", std::nullopt},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"+_1", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"+", std::nullopt},
        {"1 2", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::parse_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseFloat, AcceptsPythonFloatSyntaxOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // A number too large becomes infinity and one too small becomes zero; neither counts as a
    // syntax error. This holds even where the exponent itself overflows 64 bits, as in
    // "1e99999999999999999999". 2.4703282292062328e-324 lies just above half of the smallest
    // subnormal and so rounds up to it. An underscore needs a digit on both sides, so one next to
    // the point, the sign or the "e" is refused.
    const Case cases[] = {
        {"2.5", 2.5},
        {" -1e3 ", -1000.0},
        {"-inf", -kInf},
        {"Infinity", kInf},
        {"+iNF", kInf},
        {"-infinity", -kInf},
        {"1_0.5", 10.5},
        {"1e1_0", 1e10},
        {".5", 0.5},
        {"1.", 1.0},
        {"1E+2", 100.0},
        {"007.50", 7.5},
        {"0.1", 0.1},
        {"2.4703282292062328e-324", 5e-324},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e99999999999999999999", kInf},
        {"123456789e-400", 0.0},
        {"\u00a01.5\u3000", 1.5},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x1p3", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1_.5", std::nullopt},
        {"1._5", std::nullopt},
        {"_1.5", std::nullopt},
        {"1.5_", std::nullopt},
        {"1e_5", std::nullopt},
        {"in_f", std::nullopt},
        {"nanx", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5 x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::parse_float(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseFloat, NaNAndNegativeZero) {
    for (const char* text : {"nan", " NaN ", "-nan", "+NAN"}) {
        const auto v = vexo::parse_float(text);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_TRUE(std::isnan(*v)) << text;
    }
    const auto z = vexo::parse_float("-0.0");
    ASSERT_TRUE(z.has_value());
    EXPECT_TRUE(std::signbit(*z));
    // Underflow to zero must not lose the minus sign.
    const auto tiny = vexo::parse_float("-1e-400");
    ASSERT_TRUE(tiny.has_value());
    EXPECT_EQ(*tiny, 0.0);
    EXPECT_TRUE(std::signbit(*tiny));
}

TEST(Truthy, FollowsPythonBool) {
    struct Case {
        Json value;
        bool truth;
        // The label keeps rows apart in failure messages, since dump() writes both NaN and null as
        // "null".
        const char* label;
    };
    // Strings count by length and not by meaning, so "0" and "False" are true, and containers
    // count by size, so [0] and {a: null} are true. NaN is true because it is not equal to zero.
    const Case cases[] = {
        {Json(nullptr), false, "null"},
        {Json(false), false, "false"},
        {Json(true), true, "true"},
        {Json(0), false, "0"},
        {Json(-1), true, "-1"},
        {Json(std::uint64_t{0}), false, "unsigned 0"},
        {Json(0.0), false, "0.0"},
        {Json(-0.0), false, "-0.0"},
        {Json(kNaN), true, "NaN"},
        {Json(0.001), true, "0.001"},
        {Json(""), false, "empty string"},
        {Json("0"), true, "\"0\""},
        {Json("False"), true, "\"False\""},
        {Json::array(), false, "[]"},
        {Json::array({0}), true, "[0]"},
        {Json::object(), false, "{}"},
        {Json::object({{"a", nullptr}}), true, "{a: null}"},
    };
    for (const auto& c : cases) EXPECT_EQ(vexo::truthy(c.value), c.truth) << c.label;
}

TEST(TypeNameOf, NamesEachKindAsErrorMessagesDo) {
    // Signed and unsigned integers share one name while a double has its own, even when its value
    // is whole, as with 2.0. Binary data has no name of its own and is reported as "object".
    const std::pair<Json, const char*> cases[] = {
        {Json(nullptr), "null"},
        {Json::object(), "object"},
        {Json::array({1}), "list"},
        {Json("x"), "text"},
        {Json(true), "true/false"},
        {Json(-3), "whole number"},
        {Json(std::uint64_t{3}), "whole number"},
        {Json(2.0), "number"},
        {Json::binary({1, 2}), "object"},
    };
    for (const auto& [value, name] : cases) EXPECT_EQ(vexo::type_name_of(value), name) << value.type_name();
}

// Only the first argument is folded, so the two cannot be swapped. Folding by setting the 0x20 bit
// on any byte would make "[" equal to "{" and "@" equal to "`"; the range from A to Z has to be
// checked first.
TEST(EqualsIgnoreCase, FoldsOnlyAsciiCapitalsOfTheText) {
    EXPECT_TRUE(vexo::equals_ignore_case("TrUe", "true"));
    EXPECT_TRUE(vexo::equals_ignore_case("", ""));
    EXPECT_FALSE(vexo::equals_ignore_case("true ", "true"));
    EXPECT_FALSE(vexo::equals_ignore_case("tru", "true"));
    EXPECT_FALSE(vexo::equals_ignore_case("nan", "NAN"));            // `lower` is compared as given
    EXPECT_FALSE(vexo::equals_ignore_case("\xC3\x89", "\xC3\xA9"));  // no folding beyond ASCII
    EXPECT_FALSE(vexo::equals_ignore_case("[", "{"));                // just past 'Z': not folded
    EXPECT_FALSE(vexo::equals_ignore_case("@", "`"));                // just before 'A': not folded
}

TEST(JsonEqual, ComparesByValueInAnyKeyOrder) {
    const Json a = Json::parse(R"({"type": "value", "min": 0, "axisLabel": {"show": true, "fontSize": 12}})");
    const Json b =
        Json::parse(R"({"axisLabel": {"fontSize": 12.0, "show": true}, "min": 0.0, "type": "value"})");
    EXPECT_NE(a, b);  // ordered_json's own == sees the key order
    EXPECT_TRUE(vexo::json_equal(a, b));
    EXPECT_TRUE(vexo::json_equal(b, a));

    struct Case {
        Json a;
        Json b;
        bool equal;
    };
    // 9007199254740993 is 2^53 + 1 and becomes 9007199254740992 when converted to double, so
    // comparing through doubles would wrongly call that pair equal. -1 and 18446744073709551615
    // share the same 64 bits, so a plain cast between signed and unsigned would do likewise.
    // Objects of equal size can still differ in their keys, as {a, b} and {a, c} do.
    const Case cases[] = {
        {Json(1), Json(1.0), true},
        {Json(std::uint64_t{7}), Json(std::int64_t{7}), true},
        {Json(std::int64_t{-1}), Json(std::uint64_t{18446744073709551615ULL}), false},
        {Json(std::int64_t{9007199254740993}), Json(9007199254740992.0), false},  // exact, not as double
        {Json(std::uint64_t{18446744073709551615ULL}), Json(18446744073709551616.0), false},
        {Json(1), Json(1.5), false},
        {Json(true), Json(1), false},  // a boolean is no number
        {Json(std::nan("")), Json(std::nan("")), false},
        {Json(nullptr), Json::object(), false},
        {Json::array({1, 2}), Json::array({2, 1}), false},  // arrays keep their order
        {Json::array({1, Json::object({{"a", 2}})}), Json::array({1.0, Json::object({{"a", 2.0}})}), true},
        {Json::object({{"a", 1}}), Json::object({{"a", 1}, {"b", 2}}), false},
        {Json::object({{"a", 1}, {"b", 2}}), Json::object({{"a", 1}, {"c", 2}}), false},
        {Json("1"), Json(1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vexo::json_equal(c.a, c.b), c.equal) << c.a.dump() << " vs " << c.b.dump();
        // The swapped order catches a comparison that walks only the keys of its first argument
        // and misses extra ones in the second.
        EXPECT_EQ(vexo::json_equal(c.b, c.a), c.equal) << c.b.dump() << " vs " << c.a.dump();
    }
}

// The start tag with too many attributes is found in one pass, with its
// line; what only looks like attributes (in comments, CDATA sections,
// processing instructions, declarations, quoted values, text) is not
// counted.
TEST(ElementWithMoreAttributes, CountsOnlyTheAttributesOfStartTags) {
    // Gives a0="0" a1="1" and so on, with a space before each, so the result can directly follow a
    // tag name.
    const auto many = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return out;
    };
    const std::string lookalikes = "<!-- <x" + many(10) + "/> -->\n<![CDATA[<x" + many(10) + "/>]]>\n<?pi" +
                                   many(10) + "?>\n<!DOCTYPE x>\ntext a=1 b=2 c=3 d=4 e=5\n";
    struct Case {
        std::string text;
        std::optional<std::size_t> line;  // of the element found, none when none is
        std::string name;
        std::size_t attributes = 0;
    };
    const Case cases[] = {
        {"<r" + many(4) + "/>", std::nullopt, "", 0},
        {"<r" + many(5) + "/>", 1, "r", 5},
        {"<r>" + lookalikes + "<y q='a=b=c=d=e' z=\"=>=>=\"/></r>", std::nullopt, "", 0},
        {"<r>" + lookalikes + "<y\n" + many(3) + "\n" + many(3) + ">text</y></r>", 6, "y", 6},
        {"<r a=\"\n\n\"/>\n<s" + many(9) + "/>", 4, "s", 9},
        {"<r" + many(100000) + "/>", 1, "r", 100000},
    };
    for (const Case& c : cases) {
        const auto found = vexo::element_with_more_attributes(c.text, 4);
        ASSERT_EQ(found.has_value(), c.line.has_value()) << c.text.substr(0, 200);
        // The assertion above made both optionals agree, so from here on c.line holds a value too.
        if (!found) continue;
        EXPECT_EQ(found->line, *c.line);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->attributes, c.attributes);
    }
}

}  // namespace
