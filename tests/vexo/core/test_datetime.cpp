/*
 * Checks the calendar helpers and the ISO 8601 parser built on the same day count, where a text
 * becomes nanoseconds since 1970-01-01 UTC, or an empty optional when it is refused. The calendar
 * tests pin known dates and then walk every day of a long span. The parser tests run from two
 * tables: one whose results must not depend on the options, and one whose texts are refused by
 * default and pass only with the right option.
 */
#include "vexo/core/datetime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using vexo::IsoDateTimeOptions;
using vexo::parse_iso8601;

// Nanoseconds in a second. The 64-bit type makes products such as 1614834367 * s (about 1.6e18)
// 64-bit too; they would overflow a 32-bit int.
constexpr std::int64_t s = 1'000'000'000;

TEST(Calendar, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(vexo::is_leap_year(2000));
    EXPECT_TRUE(vexo::is_leap_year(2024));
    // Year 0 is divisible by 400 and -4 by 4 but not by 100, so the leap rule has to hold at zero
    // and below, as the walk from year -800 needs.
    EXPECT_TRUE(vexo::is_leap_year(0));
    EXPECT_TRUE(vexo::is_leap_year(-4));
    EXPECT_FALSE(vexo::is_leap_year(1900));
    EXPECT_FALSE(vexo::is_leap_year(2023));
    const unsigned common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (unsigned m = 1; m <= 12; ++m) {
        EXPECT_EQ(vexo::days_in_month(2021, m), common[m - 1]) << m;
        // 2020 is a leap year, so only February departs from the common table.
        EXPECT_EQ(vexo::days_in_month(2020, m), m == 2 ? 29u : common[m - 1]) << m;
    }
    EXPECT_EQ(vexo::days_in_month(1900, 2), 28u);
    EXPECT_EQ(vexo::days_in_month(2000, 2), 29u);
}

TEST(Calendar, DaysFromCivilCountsFromTheEpoch) {
    EXPECT_EQ(vexo::days_from_civil(1970, 1, 1), 0);
    // Days before the epoch count down from -1, with no second zero.
    EXPECT_EQ(vexo::days_from_civil(1969, 12, 31), -1);
    // 10957 days lead to 2000-01-01; January's 31 and a leap February's 29 bring it to 11017.
    EXPECT_EQ(vexo::days_from_civil(2000, 3, 1), 11017);
    // 18690 * 86400 + 18367 seconds (05:06:07) gives 1614834367, the value most rows of the parser
    // table expect.
    EXPECT_EQ(vexo::days_from_civil(2021, 3, 4), 18690);
    EXPECT_EQ(vexo::days_from_civil(1600, 2, 29), -135081);
    EXPECT_EQ(vexo::days_from_civil(1, 1, 1), -719162);
    EXPECT_EQ(vexo::days_from_civil(9999, 12, 31), 2932896);
    // Every valid date is one day after the one before it, across eras and
    // negative years.
    std::int64_t previous = vexo::days_from_civil(-801, 12, 31);
    // The years cover nine full 400-year cycles and one year more. Since days_in_month bounds the
    // inner loop, a wrong month length breaks the chain just as a wrong day count does.
    for (std::int64_t y = -800; y <= 2800; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned d = 1; d <= vexo::days_in_month(y, m); ++d) {
                const std::int64_t day = vexo::days_from_civil(y, m, d);
                // The assertion stops at the first break, which would otherwise be followed by
                // reports from a walk of over a million days.
                ASSERT_EQ(day, previous + 1) << y << "-" << m << "-" << d;
                previous = day;
            }
        }
    }
}

// An empty ns means the text must be refused. An offset is subtracted to reach UTC, so
// 06:06:07+01:00 equals 05:06:07Z, and a text without a zone is read as UTC.
struct Case {
    const char* text;
    std::optional<std::int64_t> ns;
};

// Texts that read the same whatever the options.
const Case kTexts[] = {
    {"1970-01-01", 0},
    {"2020-02-29", 1582934400 * s},
    {"2021-03-04T05:06:07Z", 1614834367 * s},
    {"2021-03-04 05:06:07", 1614834367 * s},
    {"2021-03-04T05:06", 1614834360 * s},
    {"2021-03-04T05:06:07.5Z", 1614834367 * s + s / 2},
    {"2021-03-04T05:06:07.123456789", 1614834367 * s + 123456789},
    {"2021-03-04T06:06:07+01:00", 1614834367 * s},
    {"2021-03-04T04:36:07-0030", 1614834367 * s},
    {"2021-03-04T07:06:07+02", 1614834367 * s},
    {"2021-03-04T04:06+0000", 1614830760 * s},
    {"1969-12-31T23:59:59.5", -s / 2},
    {"1970-01-01T00:00:00.000000001Z", 1},
    {"2262-04-11T23:47:16.854775807", std::numeric_limits<std::int64_t>::max()},
    {"2262-04-11T23:47:17", std::nullopt},            // past int64 nanoseconds
    {"1677-09-21T00:12:43.145224192", std::nullopt},  // would be NaT
    {"2021-02-29", std::nullopt},
    {"2021-13-01", std::nullopt},
    {"2021-00-10", std::nullopt},
    {"2021-04-31", std::nullopt},
    {"2021-01-01T24:00:00", std::nullopt},
    {"2021-03-04T24:00", std::nullopt},
    {"2021-01-01T10:60", std::nullopt},
    {"2021-01-01T10:00:60", std::nullopt},
    {"2021-01-01T10:00:00.", std::nullopt},
    {"2021-01-01T10:00:00.1234567891", std::nullopt},
    {"2021-03-04T05:06:07.1234567891", std::nullopt},
    {"2021-01-01T10:00.5", std::nullopt},  // a fraction needs seconds
    {"2021-01-01T10", std::nullopt},
    {"2021-01-01T10:00+24:00", std::nullopt},
    {"2021-01-01T10:00+01:60", std::nullopt},
    {"2021-01-01T10:00+1", std::nullopt},
    {"2021-01-01T10:00+01:", std::nullopt},
    {"2021-1-01", std::nullopt},
    {"21-01-01", std::nullopt},
    {"2021-01-01X", std::nullopt},
    {"2021-03-04x", std::nullopt},
    {"2021-01-01T", std::nullopt},
    {"2021-01-01T10:00Zjunk", std::nullopt},
    {"yesterday", std::nullopt},
    {"", std::nullopt},
};

TEST(Iso8601, TextsParseToNanosecondsOrAreRejectedUnderEveryOptionSet) {
    // None of the table's texts has outer blanks, a lowercase t or z, or a comma, so no option may
    // change a result: a stray "x" or "junk" stays refused even with all three on.
    const IsoDateTimeOptions option_sets[] = {
        {},
        {.trim_blanks = true},
        {.lowercase_designators = true, .decimal_comma = true},
        {.trim_blanks = true, .lowercase_designators = true, .decimal_comma = true},
    };
    for (const IsoDateTimeOptions& options : option_sets) {
        for (const Case& c : kTexts) {
            EXPECT_EQ(parse_iso8601(c.text, options), c.ns)
                << c.text << " trim " << options.trim_blanks << " lower " << options.lowercase_designators
                << " comma " << options.decimal_comma;
        }
    }
}

TEST(Iso8601, EachOptionWidensTheStrictFormByItsOwnCase) {
    struct OptionCase {
        const char* text;
        IsoDateTimeOptions options;
        // Empty here marks a row whose enabled options are not the ones its text needs, or, for
        // "05:06,5", a comma fraction that still lacks seconds.
        std::optional<std::int64_t> with_options;  // strictly, every text is refused
    };
    const OptionCase cases[] = {
        {" 2020-02-29 ", {.trim_blanks = true}, 1582934400 * s},
        {"\t2021-03-04T05:06:07Z\t", {.trim_blanks = true}, 1614834367 * s},
        {" 2020-02-29", {.lowercase_designators = true, .decimal_comma = true}, std::nullopt},
        {"2021-03-04t05:06:07z", {.lowercase_designators = true}, 1614834367 * s},
        {"2021-03-04t05:06:07z", {.trim_blanks = true, .decimal_comma = true}, std::nullopt},
        {"2021-03-04T05:06:07,5Z", {.decimal_comma = true}, 1614834367 * s + s / 2},
        {"2021-03-04T05:06:07,5Z", {.trim_blanks = true, .lowercase_designators = true}, std::nullopt},
        {"2021-03-04T05:06,5", {.decimal_comma = true}, std::nullopt},
    };
    for (const OptionCase& c : cases) {
        // Parsing with the defaults first proves that the options alone account for a text
        // accepted below.
        EXPECT_EQ(parse_iso8601(c.text), std::nullopt) << c.text;
        EXPECT_EQ(parse_iso8601(c.text, c.options), c.with_options) << c.text;
    }
}

}  // namespace
