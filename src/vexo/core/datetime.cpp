/*
 * Converts calendar dates to day counts and parses ISO 8601 texts into nanoseconds. The parser
 * moves a Scanner once from left to right, checks each field's range before using it, and then
 * combines the day count, time of day and zone offset into one instant. Text that does not fit
 * gives nullopt instead of an exception.
 */
#include "vexo/core/datetime.hpp"

#include "vexo/core/table.hpp"

namespace vexo {

bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` indexes the table unchecked, so callers must keep it within 1 to 12.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
// 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years counted from March, so that the leap day ends a year; eras of
    // 400 years (146097 days) make the arithmetic the same for every era.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so 399 is subtracted first for negative years: year -1 falls
    // in era -1 with yoe 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

// A cursor over text that must outlive it. A failed take or digits leaves the position where it
// was; a failed fraction may have moved it.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    [[nodiscard]] bool done() const { return pos_ == text_.size(); }
    [[nodiscard]] char peek() const { return done() ? '\0' : text_[pos_]; }

    // The next character when it is `c` or `alternative` (when not '\0').
    bool take(char c, char alternative = '\0') {
        // An alternative of '\0' means there is none, so a NUL in the text does not match an
        // option that is off.
        if (done() || (peek() != c && (alternative == '\0' || peek() != alternative))) return false;
        ++pos_;
        return true;
    }

    // Exactly n digits.
    bool digits(std::size_t n, std::int64_t& out) {
        if (text_.size() - pos_ < n) return false;
        out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        pos_ += n;
        return true;
    }

    // One to nine digits of a fraction, as nanoseconds.
    bool fraction(std::int64_t& nanos) {
        std::size_t n = 0;
        nanos = 0;
        while (peek() >= '0' && peek() <= '9') {
            if (n == 9) return false;
            nanos = nanos * 10 + (peek() - '0');
            ++pos_;
            ++n;
        }
        if (n == 0) return false;
        // Scales to nine digits: "25" is read as 25 and multiplied by ten seven times, giving
        // 250000000.
        for (; n < 9; ++n) nanos *= 10;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view without_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::int64_t> parse_iso8601(std::string_view text, const IsoDateTimeOptions& options) {
    Scanner in(options.trim_blanks ? without_blanks(text) : text);
    const char lower_t = options.lowercase_designators ? 't' : '\0';
    const char lower_z = options.lowercase_designators ? 'z' : '\0';
    const char comma = options.decimal_comma ? ',' : '\0';

    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
    if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day)) {
        return std::nullopt;
    }
    // The month is tested first, because days_in_month would otherwise read outside its table.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month))) {
        return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    if (!in.done()) {
        if (!in.take('T', lower_t) && !in.take(' ')) return std::nullopt;
        if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute)) return std::nullopt;
        if (in.take(':')) {
            if (!in.digits(2, second)) return std::nullopt;
            if (in.take('.', comma) && !in.fraction(nanos)) return std::nullopt;
        }
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (in.take('Z', lower_z)) {
            // UTC
        } else if (in.peek() == '+' || in.peek() == '-') {
            const int sign = in.peek() == '-' ? -1 : 1;
            in.take(in.peek());
            std::int64_t oh = 0, om = 0;
            if (!in.digits(2, oh)) return std::nullopt;
            // After a colon the minutes are required; without one the text may end at the hours,
            // so "+05" passes and "+05:" does not.
            if (in.take(':')) {
                if (!in.digits(2, om)) return std::nullopt;
            } else if (!in.done()) {
                if (!in.digits(2, om)) return std::nullopt;
            }
            if (oh > 23 || om > 59) return std::nullopt;
            offset_minutes = sign * (oh * 60 + om);
        }
        if (!in.done()) return std::nullopt;
    }
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to reach UTC: 1970-01-01T01:00+01:00 gives 3600 - 60 * 60 = 0
    // seconds.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    std::int64_t ns = 0;
    // Four-digit years keep `seconds` small, but the product with 10^9 can leave the int64 range,
    // so both steps are checked.
    if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &ns) ||
        __builtin_add_overflow(ns, nanos, &ns) || ns == NaT) {
        return std::nullopt;
    }
    return ns;
}

}  // namespace vexo
