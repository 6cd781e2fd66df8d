// Civil-calendar arithmetic and the ISO 8601 date and date-time texts that
// data files and specifications carry.
//
// Dates are proleptic Gregorian; instants are int64 nanoseconds since
// 1970-01-01T00:00:00 UTC, the unit of Datetime columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vexo/export/core.h"

namespace vexo {

// Whether a year has a 29th of February.
VEXO_CORE_EXPORT bool is_leap_year(std::int64_t year);

// The number of days of a month (1 to 12) in a year.
VEXO_CORE_EXPORT unsigned days_in_month(std::int64_t year, unsigned month);

// Days from 1970-01-01 to a valid civil date; negative before it.
VEXO_CORE_EXPORT std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// What parse_iso8601 accepts beyond its strict form.
struct IsoDateTimeOptions {
    // Spaces and tabs around the text are ignored.
    bool trim_blanks = false;
    // "t" and "z" stand for the designators "T" and "Z".
    bool lowercase_designators = false;
    // "," may stand for "." before the fraction of a second.
    bool decimal_comma = false;
};

// An ISO 8601 date or date-time text to nanoseconds since the epoch (UTC).
// The strict form is "YYYY-MM-DD", optionally followed by "T" or one blank
// and "HH:MM", then optionally ":SS" and, after the seconds only, "." and
// one to nine fraction digits, then optionally a zone: "Z", or "+" or "-"
// with "HH", "HH:MM" or "HHMM" (hours up to 23, minutes up to 59). A time
// without a zone is UTC. nullopt for any other text, an impossible date or
// time (month 13, February 29 of a common year, hour 24, second 60), and an
// instant outside the range of int64 nanoseconds or equal to NaT.
VEXO_CORE_EXPORT std::optional<std::int64_t> parse_iso8601(std::string_view text,
                                                           const IsoDateTimeOptions& options = {});

}  // namespace vexo
