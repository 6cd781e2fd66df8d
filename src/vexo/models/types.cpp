#include "vexo/models/types.hpp"

#include "vexo/models/base.hpp"

#include <cmath>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

VEXO_DEFINE_ENUM(vexo::models::ChannelState, ChannelState)

namespace vexo::models {

void require_undefined_text(std::string_view text, std::string_view type_name) {
    if (text != UNDEFINED_TEXT) {
        throw ValidationError(std::string(type_name) + ": input should be a value or 'UNDEFINED', got '" +
                              std::string(text) + "'");
    }
}

std::int64_t Number::as_integer() const {
    return is_integer() ? std::get<std::int64_t>(value_) : trunc_to_int(std::get<double>(value_));
}

Json Number::to_json() const {
    return is_integer() ? Json(std::get<std::int64_t>(value_)) : Json(std::get<double>(value_));
}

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
    if (value.is_number_integer()) return UndefinableInteger(value.get<std::int64_t>());
    throw ValidationError("UndefinableInteger: input should be an integer or 'UNDEFINED', got " +
                          detail::json_kind(value));
}

std::string UndefinableInteger::text() const {
    return value_ ? format_int(*value_) : std::string(UNDEFINED_TEXT);
}

bool UndefinableBoolean::value() const {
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
    return *value_ ? "True" : "False";
}

std::variant<ChannelState, std::int64_t> channel_ref_value(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_string()) {
        ChannelState state{};
        if (try_from_text(value.get<std::string>(), state)) return state;
    }
    throw ValidationError(
        "channel slot: input should be a channel id or one of 'UNDEFINED', 'UNDESIRED', "
        "'HANDLED_BY_MODE', got " +
        detail::json_kind(value));
}

}  // namespace vexo::models
