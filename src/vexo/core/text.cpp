/*
 * Formats numbers and JSON values as text, parses numbers back, rounds and compares them, and does
 * a few text jobs for XML input and name suggestions. Decimal rounding works on digits rather than
 * by scaling with powers of ten: printf_string writes out the digits, and the callers cut, carry
 * or parse back what they keep. text_of and json_equal branch on the JSON type and hand numbers to
 * narrower helpers. Parsers answer bad input with an empty optional, conversions to int64 throw,
 * and xml_text_as_utf8 puts a refusal into its result. Nothing is remembered between calls, so the
 * functions can be called in any order.
 */
#include "vexo/core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"

namespace vexo {

namespace {

// Text of a non-finite double, or nullptr for finite values.
const char* special_text(double value) {
    // NaN is tested first and loses its sign here, so a NaN with the sign bit set still reads
    // "nan".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return nullptr;
}

// printf into a std::string of the exact needed size.
template <typename... Args>
std::string printf_string(const char* format, Args... args) {
    std::array<char, 128> small{};
    const int n = std::snprintf(small.data(), small.size(), format, args...);
    if (n < 0) throw RuntimeError("number formatting failed");
    // snprintf reports the length without the terminator, so a result of exactly 128 characters
    // was cut short and needs the second pass.
    if (static_cast<std::size_t>(n) < small.size())
        return std::string(small.data(), static_cast<std::size_t>(n));
    // The extra character gives snprintf room for its terminator; the resize below takes it off
    // again.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Whitespace that str.strip() removes, as UTF-8: ASCII \t..\r, \x1c..\x1f and
// space, plus the Unicode space characters.
constexpr std::array<std::string_view, 17> kWideSpaces = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
    "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
};
constexpr std::array<std::string_view, 2> kMoreWideSpaces = {"\xe2\x81\x9f", "\xe3\x80\x80"};

bool is_ascii_space(char c) {
    return (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f') || c == ' ';
}

// Length of the whitespace character at the front (or back) of text, 0 if none.
std::size_t space_at_front(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.front())) return 1;
    // substr clamps at the end of a shorter text, so the comparison is simply false there and
    // needs no length test.
    for (auto s : kWideSpaces)
        if (text.substr(0, s.size()) == s) return s.size();
    for (auto s : kMoreWideSpaces)
        if (text.substr(0, s.size()) == s) return s.size();
    return 0;
}

std::size_t space_at_back(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.back())) return 1;
    auto ends_with = [&](std::string_view s) {
        // The length is compared first because the subtraction would wrap around for a text
        // shorter than the space.
        return text.size() >= s.size() && text.substr(text.size() - s.size()) == s;
    };
    for (auto s : kWideSpaces)
        if (ends_with(s)) return s.size();
    for (auto s : kMoreWideSpaces)
        if (ends_with(s)) return s.size();
    return 0;
}

// Returns a view into the caller's text, so it lives no longer than that text. Text of nothing but
// spaces is emptied by the first loop, and the second then stops at once.
std::string_view strip_spaces(std::string_view text) {
    while (std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Removes underscores that sit between two digits; nullopt if any other
// underscore is present.
std::optional<std::string> drop_digit_underscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Not a digit, so an underscore at the very start is refused. "1_000" gives "1000", while
    // "1__0" fails at the second underscore, whose predecessor is an underscore.
    char prev = '\0';
    for (char c : text) {
        if (c == '_') {
            if (!is_digit(prev)) return std::nullopt;
        } else {
            // The other half of the rule: the character after an underscore must be a digit too,
            // which refuses "1_.5" and "1_e5".
            if (prev == '_' && !is_digit(c)) return std::nullopt;
            out.push_back(c);
        }
        prev = c;
    }
    if (prev == '_') return std::nullopt;
    return out;
}

// The first double past the int64 range. The largest int64 itself has no exact double, so the
// upper bound is tested as exclusive against this value.
constexpr double kTwo63 = 9223372036854775808.0;

// Every test comes before the cast, since casting a double outside the range is undefined
// behaviour. NaN needs its own test because it compares false with both bounds and would pass the
// range check.
std::int64_t checked_int64(double whole) {
    if (std::isnan(whole)) throw ValueError("a missing value (NaN) is not a whole number");
    if (std::isinf(whole)) throw OverflowError("an infinite value is not a whole number");
    if (whole < -kTwo63 || whole >= kTwo63) throw OverflowError("int too large to convert to int64");
    return static_cast<std::int64_t>(whole);
}

// Rounds a finite value to a multiple of 10^places (places >= 1), half-to-even
// on the exact binary value.
double round_to_tens(double value, int places) {
    // Works on the digits of the whole part. For 1250 and places 2, "12" is kept and "50" dropped:
    // a tie with an even last digit, so the result is 1200. 1350 keeps the odd "13" and goes up to
    // 1400, and 1250.5 goes up to 1300 because its fraction breaks the tie.
    const double whole = std::trunc(value);
    const bool inexact = whole != value;  // a fraction below the dropped digits
    const std::string digits = printf_string("%.0f", std::fabs(whole));  // exact for integers
    const auto n = static_cast<int>(digits.size());
    if (places > n) return std::copysign(0.0, value);  // |value| < 10^n <= half of 10^places
    std::string kept = digits.substr(0, static_cast<std::size_t>(n - places));
    const char first_dropped = digits[static_cast<std::size_t>(n - places)];
    bool rest_nonzero = inexact;
    for (std::size_t i = static_cast<std::size_t>(n - places) + 1; i < digits.size(); ++i)
        rest_nonzero = rest_nonzero || digits[i] != '0';
    // When places equals the digit count nothing is kept, which counts as an even zero: 50 rounded
    // to hundreds gives 0, while 60 gives 100.
    const bool kept_odd = !kept.empty() && ((kept.back() - '0') % 2 == 1);
    const bool up = first_dropped > '5' || (first_dropped == '5' && (rest_nonzero || kept_odd));
    if (kept.empty()) kept = "0";
    if (up) {
        // Adds one to the kept digits, turning trailing nines to zeros on the way left: "199"
        // becomes "200". If every digit was a nine, i reaches 0 and a leading 1 is inserted, so
        // "99" becomes "100".
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    // Putting the places into the exponent leaves strtod to round once, to the nearest double;
    // multiplying by a power of ten could add an error of its own.
    const std::string text = (value < 0 ? "-" : "") + kept + "e" + std::to_string(places);
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // be mistaken for an overflow.
    errno = 0;
    const double rounded = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::fabs(rounded) >= 1.0)
        throw OverflowError("rounded value too large to represent");
    return rounded;
}

}  // namespace

std::string format_float(double value) {
    if (const char* s = special_text(value)) return s;
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    // sci is "[-]d[.ddd]e[+-]XX" with the shortest round-trip digits.
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e_pos; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so a plus is stepped over and a minus is left in.
    std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    // Plain notation covers magnitudes from 0.0001 up to, but not including, 1e16; 1e16 reads
    // "1e+16" and 0.00001 reads "1e-05".
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            // All digits lie before the point, so zeros fill up to its place: 100 has the single
            // digit "1" and int_len 3, giving "100.0". The ".0" keeps a whole float distinct from
            // an integer's text.
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out += fmt::format("e{}{:02d}", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out;
}

std::string format_int(std::int64_t value) {
    return fmt::format("{}", value);
}

// A string comes back bare, without quotes; lists and objects go through json_dumps. Unsigned
// integers have their own case because values above the int64 range would not survive format_int.
std::string text_of(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return format_int(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("{}", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return format_float(value.get<double>());
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        default:
            return json_dumps(value);
    }
}

// A negative precision becomes 0 because fmt throws for a negative one.
std::string format_g(double value, int precision) {
    if (const char* s = special_text(value)) return s;
    return fmt::format("{:.{}g}", value, precision < 0 ? 0 : precision);
}

// A negative count of decimals becomes 0; printf would treat it as no precision given and print
// six decimals.
std::string format_fixed(double value, int decimals) {
    if (const char* s = special_text(value)) return s;
    // glibc's printf is exact and rounds ties half-to-even on the binary value.
    return printf_string("%.*f", decimals < 0 ? 0 : decimals, value);
}

std::string format_fixed_trimmed(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    // Without a point the trailing zeros belong to the number: trimming "100" would leave "1".
    // This also returns "nan" and "inf" unchanged.
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    // The zeros may have been the whole fraction: "2.00" is now "2." and loses its point, while
    // "1.50" stopped at "1.5".
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

namespace {

// Adds one to the last of the decimal digits in `digits`, carrying leftwards;
// true when the carry runs out of digits (999 becomes 000).
bool carry_one(std::string& digits) {
    // A digit below nine ends the carry: "199" turns its nines to zeros, raises the 1 and returns
    // false with "200".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    return true;
}

}  // namespace

// Expects a finite value, since the digits are found by the decimal point. Rounding looks at the
// exact expansion: 2.5 with no decimals gives "3", but 1.005 with two gives "1.00", because the
// nearest double lies just below 1.005 and its third decimal is a 4.
std::string format_fixed_js(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 100);
    // glibc prints a double's exact expansion (at most 1074 decimals), so
    // the digit after the kept ones decides: 5 or more rounds up, a half
    // included, as JavaScript rounds.
    const std::string exact = printf_string("%.1100f", std::fabs(value));
    const std::size_t point = exact.find('.');
    // The kept digits are joined without the point so that a carry can run from the decimals into
    // the whole part.
    std::string kept = exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
    // If the carry runs out, a digit is added in front. 9.96 with one decimal keeps "99", sees a
    // 6, becomes "00" and then "100", which reads "10.0".
    if (exact[point + 1 + static_cast<std::size_t>(decimals)] >= '5' && carry_one(kept)) kept.insert(0, "1");
    // Counted from the right, after the carry, because the carry may have made the whole part one
    // digit longer.
    const std::size_t whole = kept.size() - static_cast<std::size_t>(decimals);
    std::string out = value < 0 ? "-" : "";
    out += kept.substr(0, whole);
    if (decimals > 0) out += "." + kept.substr(whole);
    return out;
}

std::string format_exponential_js(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 100);
    // Zero has no leading nonzero digit to scale by, so its text is put together directly, as in
    // "0.00e+0" for two decimals.
    if (value == 0.0) return format_fixed_js(0.0, decimals) + "e+0";
    // A double has at most 767 significant digits: 800 after the first are
    // its exact expansion.
    const std::string exact = printf_string("%.800e", std::fabs(value));
    const std::size_t e = exact.find('e');
    int exponent = std::stoi(exact.substr(e + 1));
    // The digits without the point: the first one, then everything between the point and the 'e'.
    std::string digits = exact.substr(0, 1) + exact.substr(2, e - 2);
    std::string kept = digits.substr(0, static_cast<std::size_t>(decimals) + 1);
    if (digits[static_cast<std::size_t>(decimals) + 1] >= '5' && carry_one(kept)) {
        // The digit count must stay at decimals + 1, so the new leading 1 pushes out the last zero
        // and the exponent takes up the shift. 9.96 with one decimal goes from "99" through "100"
        // to "10" and reads "1.0e+1".
        kept.insert(0, "1");
        kept.pop_back();
        ++exponent;
    }
    std::string out = value < 0 ? "-" : "";
    out += kept.substr(0, 1);
    if (decimals > 0) out += "." + kept.substr(1);
    // The exponent is not padded, unlike in format_float: "e+5" here, "e+05" there.
    return out + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
}

std::string format_grouped(double value, int decimals, std::string_view separator) {
    std::string fixed = format_fixed(value, decimals);
    if (!std::isfinite(value)) return fixed;
    // The sign stays outside the grouping, so the positions below count digits only.
    const std::size_t start = fixed[0] == '-' ? 1 : 0;
    std::size_t int_end = fixed.find('.');
    if (int_end == std::string::npos) int_end = fixed.size();
    std::string out = fixed.substr(0, start);
    for (std::size_t i = start; i < int_end; ++i) {
        // A separator goes wherever the number of whole digits still to come is a multiple of
        // three: "1234567.89" becomes "1,234,567.89" with a comma. The first digit is exempt, or
        // "123456" would begin with a separator.
        if (i > start && (int_end - i) % 3 == 0) out += separator;
        out.push_back(fixed[i]);
    }
    out += fixed.substr(int_end);
    return out;
}

// Rounds by printing and reading back, so the exact binary value decides: 2.675 to two digits
// gives 2.67, as the double lies just below the tie. A true tie goes to even, so 0.125 gives 0.12.
double round_to(double value, int digits) {
    if (!std::isfinite(value)) return value;
    // Beyond these bounds every double is already exact, or rounds to zero.
    constexpr int kMaxDigits = 323;
    // At this limit large values can still round out of range: 1.7e308 would become 2e308, for
    // which round_to_tens raises OverflowError. One place further, half a unit is 5e308, more than
    // any finite double, so the result is zero.
    constexpr int kMinDigits = -308;
    if (digits > kMaxDigits) return value;
    if (digits < kMinDigits) return std::copysign(0.0, value);
    if (digits < 0) return round_to_tens(value, -digits);
    const std::string text = printf_string("%.*f", digits, value);
    return std::strtod(text.c_str(), nullptr);
}

double round_half_even(double value) {
    if (!std::isfinite(value)) return value;
    return std::nearbyint(value);  // the default rounding mode is to-nearest-even
}

// Ties go to even, so 2.5 gives 2 and 3.5 gives 4. Non-finite values are passed on for
// checked_int64 to refuse with its own messages.
std::int64_t round_to_int(double value) {
    return checked_int64(std::isfinite(value) ? std::nearbyint(value) : value);
}

std::int64_t trunc_to_int(double value) {
    return checked_int64(std::isfinite(value) ? std::trunc(value) : value);
}

// The result takes the sign of b, where fmod follows a. For -7 and 3 fmod gives -1 and adding b
// makes it 2; for 7 and -3 it gives 1 and becomes -2.
double floor_mod(double a, double b) {
    if (b == 0.0) throw ValueError("float modulo");
    double mod = std::fmod(a, b);
    if (mod != 0.0) {
        if ((b < 0) != (mod < 0)) mod += b;
    } else {
        // A zero result also carries the sign of b, not that of a as fmod leaves it.
        mod = std::copysign(0.0, b);
    }
    return mod;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ValueError("integer modulo by zero");
    if (b == -1) return 0;  // avoids INT64_MIN % -1
    std::int64_t mod = a % b;
    // The remainder and b have opposite signs here, so the addition cannot overflow: -7 and 3 give
    // -1, then 2.
    if (mod != 0 && ((mod < 0) != (b < 0))) mod += b;
    return mod;
}

// Takes optional surrounding spaces, one sign and digits with single underscores between them.
// Numbers outside the int64 range give nullopt instead of being clamped.
std::optional<std::int64_t> parse_int(std::string_view text) {
    text = strip_spaces(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // A digit must follow the sign directly, which refuses "+-1", "- 1" and "-_1" as well as a
    // lone sign.
    if (text.empty() || !is_digit(text[0])) return std::nullopt;
    const auto digits = drop_digit_underscores(text);
    if (!digits) return std::nullopt;
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
    for (char c : *digits) {
        if (!is_digit(c)) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so magnitude never passes kLimit. With magnitude
        // 922337203685477580 a next digit of 8 still fits and gives exactly 2^63, while for a 9
        // the bound drops by one and the text is refused.
        if (magnitude > (kLimit - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    // 2^63 is handled apart because it has no positive int64 to negate; any smaller magnitude can
    // be cast and then negated.
    if (negative)
        return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
    if (magnitude == kLimit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Checks the grammar itself before from_chars sees the text, so forms that from_chars would take
// on its own, such as "nan(1)", are refused. The sign is removed first and applied at the end,
// since from_chars does not accept a plus.
std::optional<double> parse_float(std::string_view text) {
    text = strip_spaces(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    // copysign sets the sign bit of the NaN directly; the sign of a NaN coming out of a
    // multiplication is not guaranteed.
    if (equals_ignore_case(text, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
    if (equals_ignore_case(text, "inf") || equals_ignore_case(text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();

    const auto cleaned = drop_digit_underscores(text);
    if (!cleaned) return std::nullopt;
    const std::string& s = *cleaned;

    // digits [. digits] [(e|E) [sign] digits], with at least one mantissa digit.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    const std::size_t int_end = i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    // Digits on one side of the point are enough, so "5." and ".5" pass and "." does not.
    if (int_digits + frac_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    long long exponent = 0;  // saturated; only used to tell overflow from underflow
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
        // An exponent needs digits: "1e" and "1e+" end here, while "1ex" fails the end-of-text
        // test below.
        if (i == s.size()) return std::nullopt;
        for (; i < s.size() && is_digit(s[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
        if (exp_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    double value = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (res.ptr != s.data() + s.size()) return std::nullopt;
    // from_chars leaves value untouched for both overflow and underflow, so the direction has to
    // be worked out from the text.
    if (res.ec == std::errc::result_out_of_range) {
        // Decimal position of the first significant digit decides between
        // overflow and underflow.
        long long position = 0;
        std::size_t first = 0;
        while (first < int_end && s[first] == '0') ++first;
        if (first < int_end) {
            // Power of ten of the first nonzero whole digit: 2 for "123", so "123e400" sums to 402
            // and becomes infinity.
            position = static_cast<long long>(int_end - first) - 1;
        } else {
            std::size_t j = int_end + 1;
            while (j < mantissa_end && s[j] == '0') ++j;
            // Without a nonzero whole digit the first nonzero decimal counts: in "0.001e-400"
            // int_end is 1 and j stops at 4, giving -3. The sum is -403, so the value becomes
            // zero.
            position = -static_cast<long long>(j - int_end);
        }
        value = position + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    // Multiplying by the sign also keeps a negative zero: "-0" gives -0.0.
    return sign * value;
}

// Strings, lists and objects count by whether they are empty, so the texts "0" and "False" are
// true.
bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;  // NaN is true
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::binary:
            return !value.get_binary().empty();
        default:  // array, object
            return !value.empty();
    }
}

namespace {

// Exact comparison of an integer with a double: equal only when the double
// is a whole number that the integer type holds.
template <class Int>
bool integer_equals_double(Int i, double d) {
    if (!std::isfinite(d) || std::trunc(d) != d) return false;
    // 2^63 and 2^64 are exact doubles; anything at or past them is out of range.
    if constexpr (std::is_signed_v<Int>) {
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
        return static_cast<std::int64_t>(d) == i;
    } else {
        if (d < 0.0 || d >= 18446744073709551616.0) return false;
        return static_cast<std::uint64_t>(d) == i;
    }
}

bool numbers_equal(const Json& a, const Json& b) {
    using V = Json::value_t;
    const V ta = a.type();
    const V tb = b.type();
    if (ta == V::number_float && tb == V::number_float) return a.get<double>() == b.get<double>();
    // Swaps the arguments so that from here on a lone float is always b; the recursion goes one
    // level deep.
    if (ta == V::number_float) return numbers_equal(b, a);
    if (tb == V::number_float) {
        return ta == V::number_unsigned ? integer_equals_double(a.get<std::uint64_t>(), b.get<double>())
                                        : integer_equals_double(a.get<std::int64_t>(), b.get<double>());
    }
    // Two integers, either signedness.
    if (ta == V::number_unsigned && tb == V::number_unsigned)
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (ta == V::number_integer && tb == V::number_integer)
        return a.get<std::int64_t>() == b.get<std::int64_t>();
    // One side is signed and the other unsigned; pick each out whichever way round they came.
    const std::int64_t s = ta == V::number_integer ? a.get<std::int64_t>() : b.get<std::int64_t>();
    const std::uint64_t u = ta == V::number_unsigned ? a.get<std::uint64_t>() : b.get<std::uint64_t>();
    // A negative s is ruled out before the cast, which would turn -1 into 2^64 - 1.
    return s >= 0 && static_cast<std::uint64_t>(s) == u;
}

}  // namespace

bool json_equal(const Json& a, const Json& b) {
    // Numbers are compared before the types, since 1 and 1.0 have different JSON types and must
    // still be equal.
    if (a.is_number() && b.is_number()) return numbers_equal(a, b);
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // With equal sizes and unique keys, finding each key of a in b is enough; b cannot hold an
        // extra one.
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            const auto it = b.find(key);
            if (it == b.end() || !json_equal(value, *it)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_equal(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

// `lower` must already be lowercase, as only `text` is folded. Folding covers A to Z alone and
// does not depend on the locale.
bool equals_ignore_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::string type_name_of(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::object:
            return "object";
        case Json::value_t::array:
            return "list";
        case Json::value_t::string:
            return "text";
        case Json::value_t::boolean:
            return "true/false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "whole number";
        case Json::value_t::number_float:
            return "number";
        default:
            return "object";
    }
}

// ---- White space of Unicode text

std::string strip_white_space(std::string_view text) {
    return std::string(strip_spaces(text));
}

// Scans the markup without a parser and stops at the first start tag with more than `most`
// attributes, giving its line, name and full attribute count. Constructs that are never closed run
// to the end of the text, so the scan always finishes.
std::optional<CrowdedElement> element_with_more_attributes(std::string_view xml, std::size_t most) {
    std::size_t line = 1;
    std::size_t at = 0;
    // Moves `at` past the next `end`, counting the line breaks it crosses. All movement must count
    // them, or later line numbers would be too low.
    const auto skip_past = [&](std::string_view end) {
        const std::size_t found = xml.find(end, at);
        const std::size_t stop = found == std::string_view::npos ? xml.size() : found + end.size();
        for (std::size_t k = at; k < stop; ++k) line += xml[k] == '\n' ? 1 : 0;
        at = stop;
    };
    const auto is_name = [](char c) {
        return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '>' && c != '/' && c != '=' && c != '<';
    };
    while (at < xml.size()) {
        const std::size_t open = xml.find('<', at);
        if (open == std::string_view::npos) break;
        for (std::size_t k = at; k < open; ++k) line += xml[k] == '\n' ? 1 : 0;
        at = open;
        const std::string_view rest = xml.substr(at);
        // Comments and CDATA are tested before the general "<!" case, which stops at the first '>'
        // and would take the rest of their content for markup.
        if (rest.starts_with("<!--")) {
            // Steps over the opening first so that its dashes cannot also serve as the closing
            // ones, as they would in "<!-->".
            at += 4;
            skip_past("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skip_past("]]>");
        } else if (rest.starts_with("<?")) {
            skip_past("?>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            skip_past(">");
        } else {
            // A start tag: its name, then the attributes, each with one '='
            // outside a quoted value.
            const std::size_t tag_line = line;
            std::size_t k = at + 1;
            while (k < xml.size() && is_name(xml[k])) ++k;
            const std::string_view name = xml.substr(at + 1, k - at - 1);
            std::size_t attributes = 0;
            // A '<' also ends the tag, so an unclosed tag does not swallow the one after it.
            while (k < xml.size() && xml[k] != '>' && xml[k] != '<') {
                const char c = xml[k];
                // Quoted values are jumped over whole, so the '>' and '=' in a="x>y=z" neither end
                // the tag nor count as attributes.
                if (c == '"' || c == '\'') {
                    const std::size_t close = xml.find(c, k + 1);
                    const std::size_t stop = close == std::string_view::npos ? xml.size() : close + 1;
                    for (std::size_t q = k; q < stop; ++q) line += xml[q] == '\n' ? 1 : 0;
                    k = stop;
                    continue;
                }
                if (c == '=' && ++attributes > most) {
                    // The whole tag is counted for the message.
                    for (++k; k < xml.size() && xml[k] != '>' && xml[k] != '<'; ++k) {
                        if (xml[k] == '"' || xml[k] == '\'') {
                            const std::size_t close = xml.find(xml[k], k + 1);
                            // Stops on the closing quote, or on the last character when there is
                            // none, because the loop's own step moves one further.
                            k = close == std::string_view::npos ? xml.size() - 1 : close;
                        } else if (xml[k] == '=') {
                            ++attributes;
                        }
                    }
                    return CrowdedElement{tag_line, std::string(name), attributes};
                }
                line += c == '\n' ? 1 : 0;
                ++k;
            }
            at = k;
        }
    }
    return std::nullopt;
}

namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be, hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The value of the pseudo-attribute `encoding` of the XML declaration that
// starts `text` (UTF-8), or nothing when there is no declaration or it
// names no encoding.
std::optional<std::string> declared_encoding(std::string_view text) {
    // A space must follow "<?xml", so that "<?xml-stylesheet" is not taken for a declaration. The
    // length test guards the read of text[5].
    if (!text.starts_with("<?xml") || text.size() < 6 || !is_xml_space(text[5])) return std::nullopt;
    std::size_t at = 5;
    for (;;) {
        while (at < text.size() && is_xml_space(text[at])) ++at;
        if (at >= text.size() || text[at] == '?') return std::nullopt;
        const std::size_t name_start = at;
        while (at < text.size() && !is_xml_space(text[at]) && text[at] != '=' && text[at] != '?') ++at;
        const std::string_view name = text.substr(name_start, at - name_start);
        while (at < text.size() && is_xml_space(text[at])) ++at;
        if (at >= text.size() || text[at] != '=') return std::nullopt;
        ++at;
        while (at < text.size() && is_xml_space(text[at])) ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
        // The value ends at the same kind of quote that opened it.
        const char quote = text[at++];
        const std::size_t end = text.find(quote, at);
        if (end == std::string_view::npos) return std::nullopt;
        if (name == "encoding") return std::string(text.substr(at, end - at));
        // Some other pseudo-attribute, such as version; go on after its closing quote.
        at = end + 1;
    }
}

// UTF-16 text (after its byte-order mark) as UTF-8; nullopt at an odd byte
// count or a surrogate without its pair, with `where` the byte it stops at.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian, std::size_t& where) {
    std::string out;
    // Enough for any input: a two-byte unit becomes at most three UTF-8 bytes, and a four-byte
    // surrogate pair becomes four.
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](std::size_t k) {
        const auto a = static_cast<unsigned char>(bytes[k]);
        const auto b = static_cast<unsigned char>(bytes[k + 1]);
        return static_cast<std::uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t k = 0;
    // An odd last byte fails this test and leaves k pointing at it; the breaks below leave k at
    // the offending unit in the same way.
    for (; k + 1 < bytes.size(); k += 2) {
        std::uint32_t code = unit(k);
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (k + 3 >= bytes.size()) break;
            const std::uint32_t low = unit(k + 2);
            if (low < 0xDC00 || low > 0xDFFF) break;
            // Each half carries ten bits above the first 0x10000 codes: D83D and DE00 give 0x10000
            // + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            k += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            break;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // k reaches the full size only when every unit was converted, so this one test covers the odd
    // byte and all the breaks. Empty input passes and gives empty text.
    if (k != bytes.size()) {
        where = k;
        return std::nullopt;
    }
    return out;
}

bool starts_with_bytes(std::string_view bytes, std::initializer_list<unsigned char> start) {
    if (bytes.size() < start.size()) return false;
    std::size_t k = 0;
    for (const unsigned char b : start) {
        // char may be signed, in which case 0xFE would compare as a negative number without the
        // cast.
        if (static_cast<unsigned char>(bytes[k++]) != b) return false;
    }
    return true;
}

}  // namespace

// Returns either the text or the reason it is refused. UTF-32 must be tested before UTF-16,
// because the bytes FF FE 00 00 also begin with the UTF-16 mark FF FE.
XmlText xml_text_as_utf8(std::string_view bytes) {
    XmlText out;
    const auto refuse = [&](std::string why) {
        out.refusal = std::move(why);
        return out;
    };
    // The encodings a file's first bytes give away (as an XML parser tells
    // them), of which only UTF-8 and UTF-16 are read.
    if (starts_with_bytes(bytes, {0x00, 0x00, 0xFE, 0xFF}) || starts_with_bytes(bytes, {0xFF, 0xFE, 0x00, 0x00}) ||
        starts_with_bytes(bytes, {0x00, 0x00, 0x00, 0x3C}) || starts_with_bytes(bytes, {0x3C, 0x00, 0x00, 0x00}) ||
        starts_with_bytes(bytes, {0x00, 0x00, 0x3C, 0x00}) || starts_with_bytes(bytes, {0x00, 0x3C, 0x00, 0x00})) {
        return refuse("it is written in UTF-32 (UCS-4)");
    }
    if (starts_with_bytes(bytes, {0x4C, 0x6F, 0xA7, 0x94})) return refuse("it is written in EBCDIC");
    std::string_view utf8 = bytes;
    std::string decoded;
    const char* written = "UTF-8";
    // Without a mark, the byte order is told from "<?" written in two-byte units; other unmarked
    // text is taken as UTF-8.
    const bool big = starts_with_bytes(bytes, {0xFE, 0xFF}) || starts_with_bytes(bytes, {0x00, 0x3C, 0x00, 0x3F});
    const bool little = !big && (starts_with_bytes(bytes, {0xFF, 0xFE}) || starts_with_bytes(bytes, {0x3C, 0x00, 0x3F, 0x00}));
    if (big || little) {
        const std::size_t mark = starts_with_bytes(bytes, {0xFE, 0xFF}) || starts_with_bytes(bytes, {0xFF, 0xFE}) ? 2 : 0;
        std::size_t where = 0;
        auto text = utf16_to_utf8(bytes.substr(mark), big, where);
        if (!text) {
            // `where` counts from after the mark, so the mark's length is added to give a position
            // in the whole input.
            return refuse(fmt::format("it is written in UTF-16 but is not valid UTF-16 at byte {}", mark + where));
        }
        decoded = std::move(*text);
        // Views `decoded`, which therefore has to stay in place until the declaration has been
        // read.
        utf8 = decoded;
        written = "UTF-16";
    } else if (starts_with_bytes(bytes, {0xEF, 0xBB, 0xBF})) {
        // The mark is dropped both from the result and so that the declaration, if there is one,
        // stands at the very start, where declared_encoding looks.
        utf8 = bytes.substr(3);
    }
    if (const auto declared = declared_encoding(utf8)) {
        const std::string name = upper_ascii(*declared);
        const bool names_utf8 = name == "UTF-8" || name == "UTF8";
        const bool names_utf16 = name == "UTF-16" || name == "UTF16";
        if (!names_utf8 && !names_utf16) return refuse(fmt::format("it declares the encoding '{}'", *declared));
        // The name is one of the two by now, so one comparison catches a mismatch either way. The
        // string_view makes it compare the characters and not the pointers.
        if (names_utf8 != (std::string_view(written) == "UTF-8")) {
            return refuse(fmt::format("it declares the encoding '{}' but is written in {}", *declared, written));
        }
    }
    // The declaration is passed on as written, so text that came as UTF-16 may still name UTF-16
    // although it is now UTF-8.
    out.text = big || little ? std::move(decoded) : std::string(utf8);
    return out;
}

namespace {

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Levenshtein distance.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the distance table, overwritten for each letter of `a`: before step i, row[j] is
    // the distance from the first i - 1 bytes of `a` to the first j of `b`.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs this old value as its
            // diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// Compares without regard to ASCII case, so "Price" is offered for "price" at distance 0. An empty
// name gets no suggestion, because any distance is at least its length of zero.
std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& names) {
    const std::string wanted = lower_ascii(name);
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const std::string& candidate : names) {
        // The name exists as written, so nothing is suggested, even if an earlier candidate was
        // already close.
        if (candidate == name) return std::nullopt;
        const std::size_t longer = std::max(wanted.size(), candidate.size());
        // A third of the longer length, but at least one edit: "quantiy" against "quantity" may
        // differ by 8 / 3 = 2 and differs by 1, so it is accepted.
        const std::size_t allowed = std::max<std::size_t>(1, longer / 3);
        // Lengths this far apart are too far apart in letters too; a header
        // of megabytes is not compared letter by letter.
        if (longer - std::min(wanted.size(), candidate.size()) > allowed) continue;
        const std::size_t distance = edit_distance(wanted, lower_ascii(candidate));
        // A name all of whose letters differ is no misspelling ("x" is not "y").
        if (distance > allowed || distance >= wanted.size()) continue;
        // The strict comparison keeps the earliest of equally close candidates.
        if (!best || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace vexo
