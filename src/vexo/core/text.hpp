// Text forms of numbers, rounding, number parsing and truthiness.
//
// vexo's outputs print numbers the way its file formats and peers expect:
// shortest round-trip digits with ".0" on whole values, "%g" forms, and
// rounding half-to-even on the exact binary value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/core.h"

namespace vexo {

// Shortest text that reads back to the same double. Whole values keep ".0"
// ("3.0", "100.0"); positional for 1e-4 <= |x| < 1e16, exponent form
// otherwise ("1e-05", "1e+16", "1.5e+20"); "nan", "inf", "-inf"; "-0.0".
VEXO_CORE_EXPORT std::string format_float(double value);

// Decimal digits of an integer ("42", "-7").
VEXO_CORE_EXPORT std::string format_int(std::int64_t value);

// Text form of a JSON scalar: integers as format_int, doubles as
// format_float, strings unquoted, booleans "True"/"False", null "None".
// Arrays and objects use the JSON writer of escape.hpp.
VEXO_CORE_EXPORT std::string text_of(const Json& value);

// printf-style "%.<precision>g" with normalised specials: "nan" (never
// "-nan"), "inf", "-inf". format_g(999.5, 3) -> "1e+03" (the tie rounds to
// even), -0.0 -> "-0". A negative precision counts as 0 (which %g treats as 1).
VEXO_CORE_EXPORT std::string format_g(double value, int precision = 6);

// Fixed notation with the given decimals ("%.2f"), ties half-to-even on the
// exact binary value, specials normalised. Negative decimals count as 0.
VEXO_CORE_EXPORT std::string format_fixed(double value, int decimals);

// format_fixed without the trailing zeros of its decimals, nor a point
// left bare: format_fixed_trimmed(2.50, 2) is "2.5", (3.0, 1) "3".
VEXO_CORE_EXPORT std::string format_fixed_trimmed(double value, int decimals);

// The texts JavaScript's Number.prototype.toFixed(decimals) and
// toExponential(decimals) give, character for character: rounded on the
// exact binary value with halves away from zero (0.125 to 2 decimals is
// "0.13", 2.5 to none "3", 1.005 to 2 "1.00"), "-" for every value below 0
// ("-0.00"), exponents as "e+15" and "e-7". For finite values; toFixed's
// below 1e21 in magnitude. Decimals are clamped to 0..100.
VEXO_CORE_EXPORT std::string format_fixed_js(double value, int decimals);
VEXO_CORE_EXPORT std::string format_exponential_js(double value, int decimals);

// Fixed notation with thousands grouping: format_grouped(1234567.891, 2, ",")
// is "1,234,567.89". The separator may be any UTF-8 text.
VEXO_CORE_EXPORT std::string format_grouped(double value, int decimals, std::string_view separator = ",");

// Rounds to `digits` decimals, half-to-even on the exact binary value
// (2.675 -> 2.67, 0.125 -> 0.12, 0.375 -> 0.38). Negative digits round to
// tens, hundreds... NaN and infinities pass through; -0.00004 to 4 -> -0.0.
// Throws OverflowError ("rounded value too large to represent") when the
// result leaves the double range (1.7e308 to -308 digits).
VEXO_CORE_EXPORT double round_to(double value, int digits);

// Rounds to a whole number, half-to-even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// NaN and infinities pass through.
VEXO_CORE_EXPORT double round_half_even(double value);

// Rounds to the nearest integer, half-to-even; throws ValueError for NaN
// ("a missing value (NaN) is not a whole number") and OverflowError for
// infinities ("an infinite value is not a whole number") or values out
// of the int64 range.
VEXO_CORE_EXPORT std::int64_t round_to_int(double value);

// Whole part (truncation toward zero) with the same errors as round_to_int.
VEXO_CORE_EXPORT std::int64_t trunc_to_int(double value);

// Floor modulo: the result has the sign of the divisor (-1 mod 3 == 2).
// A zero divisor throws ValueError ("float modulo", "integer modulo by zero").
VEXO_CORE_EXPORT double floor_mod(double a, double b);
VEXO_CORE_EXPORT std::int64_t floor_mod(std::int64_t a, std::int64_t b);

// Integer parsing of a text: surrounding whitespace allowed, an optional
// sign, decimal digits with single underscores between digits. Anything
// else (empty, "2.5", "1e3", "nan", "0x10") is rejected with nullopt.
// Values outside int64 are rejected too.
VEXO_CORE_EXPORT std::optional<std::int64_t> parse_int(std::string_view text);

// Floating-point parsing of a text: surrounding whitespace allowed, an
// optional sign, decimal or exponent form, underscores between digits,
// "nan", "inf", "infinity" in any case. Rejects empty text, hex forms and
// trailing garbage with nullopt. Exact (correctly rounded).
VEXO_CORE_EXPORT std::optional<double> parse_float(std::string_view text);

// Truthiness of a JSON value: null, false, 0, 0.0, "" and empty
// arrays/objects are false; everything else (NaN included) is true.
VEXO_CORE_EXPORT bool truthy(const Json& value);

// Equality of two JSON values by value, as the document formats mean it:
// objects are equal when they hold the same keys with equal values, in any
// key order (ordered_json's own == compares key order too); arrays compare
// element by element in order; numbers compare by their exact value, so an
// integer equals a floating-point number of the same value (1 == 1.0) and
// NaN equals nothing; booleans are no numbers (true != 1).
VEXO_CORE_EXPORT bool json_equal(const Json& a, const Json& b);

// The kind of a JSON value as error messages name it: "null", "object",
// "list", "text", "true/false", "whole number" (signed or unsigned),
// "number"; "object" for anything else.
VEXO_CORE_EXPORT std::string type_name_of(const Json& value);

// Whether `text` equals `lower` (written in lower case) once the ASCII
// capitals of `text` are read as small letters: ("NaN", "nan") is true.
VEXO_CORE_EXPORT bool equals_ignore_case(std::string_view text, std::string_view lower);

// Whether a JSON value is a number (integer or floating point, not a boolean).
inline bool is_number(const Json& value) {
    return value.is_number();
}

// One UTF-8 sequence at `p` (n > 0 bytes left) under the strict rules: no
// overlong form, no surrogate, nothing above U+10FFFF. `expected` is the
// length its lead byte announces (0 for a byte that starts none), `length`
// how many bytes belong to it: all of them when it is well formed, else
// the longest start of one that could still have been well formed (at
// least the lead byte). Inline: the text readers call it per character.
struct Utf8Sequence {
    std::size_t expected = 0;
    std::size_t length = 0;
    [[nodiscard]] bool well_formed() const { return expected > 0 && length == expected; }
};

inline Utf8Sequence utf8_sequence(const unsigned char* p, std::size_t n) {
    const unsigned lead = p[0];
    if (lead < 0x80) return {1, 1};
    Utf8Sequence out;
    unsigned low = 0x80;  // the range of the byte after the lead
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        out.expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        out.expected = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        out.expected = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    std::size_t k = 1;
    while (k < out.expected && k < n && p[k] >= low && p[k] <= high) {
        low = 0x80;
        high = 0xBF;
        ++k;
    }
    out.length = k;
    return out;
}

// ---- White space of Unicode text

// The text without the white space at its ends: ASCII blanks and controls
// 0x09-0x0D and 0x1C-0x1F, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000 (UTF-8). Inner white space stays.
VEXO_CORE_EXPORT std::string strip_white_space(std::string_view text);

// ---- XML read before its parser

// An element of an XML text with more attributes than its format has.
struct CrowdedElement {
    std::size_t line = 0;       // 1 for the first line
    std::string name;           // the element's name
    std::size_t attributes = 0;  // its attributes
};

// The first start tag of `xml` with more than `most` attributes, found in
// one pass over the text (comments, CDATA sections, processing
// instructions, declarations and quoted values are skipped), or nothing.
// libxml2 compares each attribute of an element with all the ones before
// it, so a reader looks for such an element before the parser sees it.
VEXO_CORE_EXPORT std::optional<CrowdedElement> element_with_more_attributes(std::string_view xml,
                                                                            std::size_t most);

// The text of an XML file as its parser is given it: UTF-8 without a
// byte-order mark. A file in UTF-8 (with or without the mark) is taken as
// it is; one in UTF-16 (either byte order, told by its mark or by its
// first characters "<?") is decoded. Any other encoding (EBCDIC, UTF-32,
// or one the XML declaration names, such as IBM037, UTF-7 or ISO-8859-1)
// and a declaration that names another encoding than the file's own are
// refused: `refusal` says why ("it declares the encoding 'IBM037'"), and
// `text` is empty. The parser is then told to read the text as UTF-8 and
// to ignore the declaration, so what a bound counts on `text` is what the
// parser reads.
struct XmlText {
    std::string text;
    std::string refusal;
};
VEXO_CORE_EXPORT XmlText xml_text_as_utf8(std::string_view bytes);

// The name of `names` closest to `name` by edit distance, ignoring case,
// when it is close enough to be a likely misspelling (at most a third of
// the longer name's letters differ, or one, and not all of `name`'s);
// nullopt otherwise or when `name` itself is among them.
VEXO_CORE_EXPORT std::optional<std::string> closest_name(std::string_view name, const std::vector<std::string>& names);

}  // namespace vexo
