/*
 * Writes text and JSON values as literals for HTML, JavaScript, JSON and messages, and splits text
 * into keys for natural ordering. The JSON writer decodes UTF-8 and escapes whatever is not
 * printable ASCII, while the other escapers work byte by byte and let non-ASCII text through,
 * apart from two line separators in js_string. The JSON and JavaScript writers share one table of
 * short escapes, so a change there alters both.
 */
#include "vexo/core/escape.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at text[pos], advancing pos. Malformed input
// (bad lead or continuation bytes, overlong forms, surrogates, values above
// U+10FFFF) yields U+FFFD for one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    // `pos` must be below text.size(). Every path advances it by at least one, which is what ends
    // the caller's loop.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // The smallest value that needs this length. The bytes C0 80 decode to 0, below 0x80, so they
    // are refused as overlong.
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // Must come before the loop, which reads up to len - 1 bytes past the lead.
    if (pos + len > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

void append_u_escape(std::string& out, char32_t unit) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(unit));
}

// The two-character escape that JSON and JavaScript string literals share
// for `c` (quote, backslash, \n \r \t \b \f), or nullptr.
const char* short_escape(char32_t c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        default:
            return nullptr;
    }
}

// A JSON string literal with every character outside printable ASCII escaped.
void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        // Tried before the printable range, which also contains the quote and the backslash.
        if (const char* escape = short_escape(cp)) {
            out += escape;
        } else if (cp >= 0x20 && cp < 0x7F) {
            out.push_back(static_cast<char>(cp));
        } else if (cp > 0xFFFF) {
            const char32_t v = cp - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_u_escape(out, cp);
        }
    }
    out.push_back('"');
}

// Appends to `out` and calls itself for nested values, so stack use grows with the nesting depth.
void append_json(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            break;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += format_int(value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            // Kept apart from signed integers because values above the int64 maximum would not fit
            // there.
            out += fmt::format("{}", value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            // These words are not in the JSON grammar, so a strict parser rejects a text that
            // contains them.
            if (std::isnan(d))
                out += "NaN";
            else if (std::isinf(d))
                out += d < 0 ? "-Infinity" : "Infinity";
            else
                out += format_float(d);
            break;
        }
        case Json::value_t::string:
            append_json_string(out, value.get_ref<const std::string&>());
            break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                append_json(out, item);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ", ";
                first = false;
                append_json_string(out, key);
                out += ": ";
                append_json(out, item);
            }
            out.push_back('}');
            break;
        }
        // Reached by the library's binary and discarded values.
        default:
            throw TypeError(fmt::format("Object of type {} is not JSON serializable", value.type_name()));
    }
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// One pass over the input, so the entities it writes are not escaped again, while an "&amp;"
// already in the text becomes "&amp;amp;". Escaping both quote characters lets the result stand in
// an attribute value quoted either way.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// Copies other bytes as they are, so malformed UTF-8 passes through instead of becoming U+FFFD as
// in append_json_string.
std::string js_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (const char* escape = short_escape(byte)) {
            out += escape;
        } else if (c == '<' || c == '>' || c == '&' || byte < 0x20 || byte == 0x7f) {
            // Writing the angle brackets as escapes keeps an end tag inside the text from closing
            // a surrounding script element.
            append_u_escape(out, byte);
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            // U+2028 and U+2029 end a line in older JavaScript engines.
            append_u_escape(out, text[i + 2] == '\xa8' ? 0x2028 : 0x2029);
            // Together with the loop's own step this passes all three bytes of the separator.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string quoted_text(std::string_view text) {
    // Double quotes are used only when they save escaping: text with an apostrophe and no double
    // quote. With both kinds present, single quotes are used and the apostrophes get a backslash.
    const bool use_double =
        text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    const char quote = use_double ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        // char may be signed, and bytes from 0x80 up would then compare as less than 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

// "a10b" gives "a", 10, "b", and "10" gives "", 10, "". Leading zeros are lost, so "007" and "7"
// have equal number parts.
NaturalKey natural_key(std::string_view text) {
    // Alternating text and number parts, always starting and ending with a text
    // part (possibly empty), so parts at the same index have the same kind.
    NaturalKey key;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = pos;
        while (end < text.size() && !is_ascii_digit(text[end])) ++end;
        key.parts.emplace_back(std::string(text.substr(pos, end - pos)));
        // The only way out, placed right after a text part so that the key ends with one.
        if (end == text.size()) break;
        pos = end;
        while (end < text.size() && is_ascii_digit(text[end])) ++end;
        double number = 0.0;  // correctly rounded, even for long digit runs
        // from_chars leaves `number` unchanged when the value is out of range, so without this a
        // huge run of digits would count as 0.
        if (std::from_chars(text.data() + pos, text.data() + end, number).ec ==
            std::errc::result_out_of_range)
            number = HUGE_VAL;
        key.parts.emplace_back(number);
        pos = end;
    }
    return key;
}

// If a nested value is refused, the exception discards the partly written text.
std::string json_dumps(const Json& value) {
    std::string out;
    append_json(out, value);
    return out;
}

}  // namespace vexo
