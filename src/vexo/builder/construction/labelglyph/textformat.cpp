// The number and colour texts of the text cards.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "vexo/builder/construction/labelglyph/labelglyph.hpp"
#include "vexo/builder/construction/labelglyph/labelglyph_internal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::labelglyph {

// Turns the values of a card into the text it shows, and colour notations into rgba text. A number
// passes first through card_number, which decides whether the value counts as one, then is written
// either as grouped whole digits or in fixed notation; what doesn't count comes back as its own
// text. The colour conversion stands apart and works on text alone, answering with a grey when it
// can't read its input. The two palettes are constant and are indexed modulo their size by the
// card builder.
const std::array<std::string_view, 6> DEFAULT_CARD_COLORS = {
    "rgba(99, 102, 241, 0.9)",  "rgba(139, 92, 246, 0.9)", "rgba(236, 72, 153, 0.9)",
    "rgba(59, 130, 246, 0.9)",  "rgba(16, 185, 129, 0.9)", "rgba(245, 158, 11, 0.9)",
};
// Handed out by distinct sub-label, not by row: a seventh distinct label gets the first colour
// again.
const std::array<std::string_view, 6> CHIP_PALETTE = {"#6366F1", "#EC4899", "#10B981",
                                                      "#F59E0B", "#8B5CF6", "#3B82F6"};

namespace internal {

std::optional<double> card_number(const Json& value) {
    // A flag counts as 1 or 0 here, so the card builder screens flags out first to show them as
    // written.
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_float(value.get<std::string>());
    return std::nullopt;
}

}  // namespace internal

namespace {

// The digits of a whole number, grouped by threes with "," when asked.
std::string integer_digits(double whole, bool grouped) {
    const std::string digits = format_fixed(std::fabs(whole), 0);
    std::string out = whole < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 the commas fall before indexes 1 and 4, where 6 and 3 digits remain; i > 0
        // keeps 123456 from starting with one.
        if (grouped && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string _format_number(const Json& value, std::int64_t decimals, bool use_thousands_separator) {
    const std::optional<double> number = internal::card_number(value);
    if (!number || std::isnan(*number)) return text_of(value);
    const double x = *number;
    if (std::isinf(x)) throw OverflowError("an infinite value is not a whole number");
    const double whole = std::trunc(x);
    if (x == whole && std::fabs(x) < 1e15) return integer_digits(whole == 0.0 ? 0.0 : whole, use_thousands_separator);
    // Whole values below 1e15 have already returned, so a negative count affects only fractional
    // or larger ones.
    if (decimals < 0) return text_of(value);
    // Capped before the cast, so a huge count can't wrap when narrowed to int.
    const int places = static_cast<int>(std::min<std::int64_t>(decimals, 340));
    return use_thousands_separator ? format_grouped(x, places, ",") : format_fixed(x, places);
}

std::string _get_rgba_from_color(const Json& color_str, const Json& opacity) {
    const std::string alpha = text_of(opacity);
    const std::string fallback = "rgba(100, 100, 100, " + alpha + ")";
    std::string text = color_str.is_string() ? color_str.get<std::string>() : text_of(color_str);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);

    if (text.starts_with("rgb")) {
        static const std::regex number(R"(\d+(?:\.\d+)?)");
        std::vector<std::string> parts;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
            parts.push_back(it->str());
        }
        if (parts.size() < 3) return fallback;
        // Only the first three numbers are used: "rgba(99, 102, 241, 0.9)" with opacity 0.5 gives
        // "rgba(99, 102, 241, 0.5)".
        return "rgba(" + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + alpha + ")";
    }
    if (text.starts_with("#")) {
        std::string hex = text.substr(text.find_first_not_of('#') == std::string::npos
                                          ? text.size()
                                          : text.find_first_not_of('#'));
        // Each digit is doubled: "0af" becomes "00aaff", hence 0, 170, 255.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        if (hex.size() != 6) return fallback;
        // Checked before std::stoi, which would throw on a pair without a leading hex digit.
        for (const char c : hex) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return fallback;
        }
        const auto channel = [&](std::size_t at) { return std::to_string(std::stoi(hex.substr(at, 2), nullptr, 16)); };
        return "rgba(" + channel(0) + ", " + channel(2) + ", " + channel(4) + ", " + alpha + ")";
    }
    return fallback;
}

}  // namespace vexo::builder::construction::labelglyph
