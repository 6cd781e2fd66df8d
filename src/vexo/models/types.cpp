/*
 * Converts text and JSON into typed field values and back, keeping integers apart from
 * floating-point numbers and unset values apart from set ones. Text goes through text_values,
 * which lists candidate values in order of preference; JSON goes through the from_json functions,
 * which choose by JSON kind. An unset value is an empty optional, written as "UNDEFINED" and read
 * back through the text constructors, which call require_undefined_text. Unfit input raises
 * ValidationError, while asking an unset value for its content raises ValueError.
 */
#include "vexo/models/types.hpp"

#include "vexo/models/base.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

VEXO_DEFINE_ENUM(vexo::models::ChannelState, ChannelState)

namespace vexo::models {

// The comparison is exact, so "undefined" and "" throw as well. Callers are constructors that
// leave their optional empty once this returns.
void require_undefined_text(std::string_view text, std::string_view type_name) {
    if (text != UNDEFINED_TEXT) {
        throw ValidationError(std::string(type_name) + ": input should be a value or 'UNDEFINED', got '" +
                              std::string(text) + "'");
    }
}

namespace {

std::optional<bool> flag_word(std::string_view text, FlagWords flags, std::optional<std::int64_t> integer) {
    if (flags == FlagWords::Xml) {
        if (text == "TRUE" || text == "true" || text == "True") return true;
        if (text == "FALSE" || text == "false" || text == "False") return false;
        // Tests the parsed integer, not the spelling; 2 is a number but gives no flag.
        if (integer && (*integer == 0 || *integer == 1)) return *integer == 1;
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 6> truths = {"1", "on", "t", "true", "y", "yes"};
    static constexpr std::array<std::string_view, 6> falsehoods = {"0", "off", "f", "false", "n", "no"};
    std::string folded(text);
    for (char& c : folded) {
        // Folds only A to Z, independent of the locale: "Yes" becomes "yes" and matches truths.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (std::find(truths.begin(), truths.end(), folded) != truths.end()) return true;
    if (std::find(falsehoods.begin(), falsehoods.end(), folded) != falsehoods.end()) return false;
    return std::nullopt;
}

}  // namespace

// With the default options "1" gives 1, 1.0, true and "1", in that order. "UNDEFINED" skips number
// and flag reading, so without with_text its list is empty.
std::vector<Json> text_values(std::string_view text, const TextValueOptions& options) {
    std::vector<Json> out;
    if (text != UNDEFINED_TEXT) {
        const auto integer = parse_int(text);
        if (integer) {
            out.emplace_back(*integer);
            // The double comes second because it can round integers beyond 2^53, while the first
            // entry stays exact.
            out.emplace_back(static_cast<double>(*integer));
        } else if (const auto number = parse_float(text)) {
            out.emplace_back(*number);
        }
        if (const auto flag = flag_word(text, options.flags, integer)) out.emplace_back(*flag);
    }
    if (options.with_text) out.emplace_back(std::string(text));
    return out;
}

std::int64_t Number::as_integer() const {
    return is_integer() ? std::get<std::int64_t>(value_) : trunc_to_int(std::get<double>(value_));
}

Json Number::to_json() const {
    return is_integer() ? Json(std::get<std::int64_t>(value_)) : Json(std::get<double>(value_));
}

// The JSON kind picks the stored alternative, so 3 and 3.0 stay apart and also compare unequal, as
// operator== compares the variants.
Number Number::from_json(const Json& value) {
    if (value.is_number_integer()) return Number(value.get<std::int64_t>());
    if (value.is_number_float()) return Number(value.get<double>());
    throw ValidationError("input should be a number, got " + detail::json_kind(value));
}

std::string Number::text() const {
    return is_integer() ? format_int(std::get<std::int64_t>(value_)) : format_float(std::get<double>(value_));
}

double UndefinableDouble::value() const {
    if (!value_) throw ValueError("UndefinableDouble is UNDEFINED");
    return value_->as_double();
}

UndefinableDouble UndefinableDouble::from_json(const Json& value) {
    // A string is not parsed as a number: "2.5" in quotes throws, and only "UNDEFINED" passes.
    if (value.is_string()) return UndefinableDouble(value.get<std::string>());
    if (value.is_number()) return UndefinableDouble(Number::from_json(value));
    throw ValidationError("UndefinableDouble: input should be a number or 'UNDEFINED', got " +
                          detail::json_kind(value));
}

std::int64_t UndefinableInteger::value() const {
    if (!value_) throw ValueError("UndefinableInteger is UNDEFINED");
    return *value_;
}

UndefinableInteger UndefinableInteger::from_json(const Json& value) {
    if (value.is_string()) return UndefinableInteger(value.get<std::string>());
    // A floating-point 3.0 is rejected although it is whole, since the JSON kind decides.
    if (value.is_number_integer()) return UndefinableInteger(value.get<std::int64_t>());
    throw ValidationError("UndefinableInteger: input should be an integer or 'UNDEFINED', got " +
                          detail::json_kind(value));
}

std::string UndefinableInteger::text() const {
    return value_ ? format_int(*value_) : std::string(UNDEFINED_TEXT);
}

bool UndefinableBoolean::value() const {
    // Tests whether a value is present, not the flag itself, so a stored false is returned
    // normally.
    if (!value_) throw ValueError("UndefinableBoolean is UNDEFINED");
    return *value_;
}

UndefinableBoolean UndefinableBoolean::from_json(const Json& value) {
    if (value.is_string()) return UndefinableBoolean(value.get<std::string>());
    if (value.is_boolean()) return UndefinableBoolean(value.get<bool>());
    throw ValidationError("UndefinableBoolean: input should be a boolean or 'UNDEFINED', got " +
                          detail::json_kind(value));
}

std::string UndefinableBoolean::text() const {
    if (!value_) return std::string(UNDEFINED_TEXT);
    // flag_word accepts both spellings in either mode, so this text can be read back as the same
    // flag.
    return *value_ ? "True" : "False";
}

std::variant<ChannelState, std::int64_t> channel_ref_value(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_string()) {
        // Only a target for try_from_text: it is returned on success, and an unknown text falls
        // through to the same error as a wrong JSON kind.
        ChannelState state{};
        if (try_from_text(value.get<std::string>(), state)) return state;
    }
    throw ValidationError(
        "channel slot: input should be a channel id or one of 'UNDEFINED', 'UNDESIRED', "
        "'HANDLED_BY_MODE', got " +
        detail::json_kind(value));
}

}  // namespace vexo::models
