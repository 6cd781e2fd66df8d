// Field types of the specification model: values that are either set or
// hold the text "UNDEFINED", numbers that keep integer versus floating
// point, and the channel-slot references of marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vexo/core/enum.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/platform.h"

namespace vexo::models {
// State of an unbound channel slot.
#define VEXO_ENUM_ChannelState(V) V(UNDEFINED) V(UNDESIRED) V(HANDLED_BY_MODE)
VEXO_DECLARE_ENUM(ChannelState, VEXO_PLATFORM_EXPORT)
}  // namespace vexo::models

namespace vexo {
VEXO_ENUM_INFO(vexo::models::ChannelState, ChannelState, VEXO_PLATFORM_EXPORT)
}  // namespace vexo

namespace vexo::models {

// The text that unset values hold.
inline constexpr std::string_view UNDEFINED_TEXT = "UNDEFINED";

template <class T>
concept Integral = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

// Throws ValidationError unless `text` is "UNDEFINED".
VEXO_PLATFORM_EXPORT void require_undefined_text(std::string_view text, std::string_view type_name);

// Which words text_values reads as flags.
enum class FlagWords : std::uint8_t {
    Xml,    // TRUE, True, true and FALSE, False, false; the integers 1 and 0
    Loose,  // 1, on, t, true, y, yes and 0, off, f, false, n, no, in any case
};

struct TextValueOptions {
    FlagWords flags = FlagWords::Xml;
    // The text itself as the last value.
    bool with_text = true;
};

// The values that a text (an XML attribute, a solver value) may stand for,
// most specific first, for a record to take the first that fits its field:
// "UNDEFINED" stands only for itself; an integer text gives the integer,
// then the same value as a floating-point number; another number text the
// floating-point number (parse_int, parse_float); then the flag it is, by
// `flags`; then the text.
VEXO_PLATFORM_EXPORT std::vector<Json> text_values(std::string_view text,
                                                   const TextValueOptions& options = {});

// A number that remembers whether it is an integer or a floating-point value.
class VEXO_PLATFORM_EXPORT Number {
public:
    Number() : value_(std::int64_t{0}) {}
    Number(double v) : value_(v) {}  // NOLINT(google-explicit-constructor)
    template <Integral I>
    Number(I v) : value_(static_cast<std::int64_t>(v)) {}  // NOLINT(google-explicit-constructor)
    Number(bool) = delete;

    [[nodiscard]] bool is_integer() const { return std::holds_alternative<std::int64_t>(value_); }
    [[nodiscard]] double as_double() const {
        return is_integer() ? static_cast<double>(std::get<std::int64_t>(value_)) : std::get<double>(value_);
    }
    // The integer value; for a floating-point number its whole part.
    [[nodiscard]] std::int64_t as_integer() const;
    [[nodiscard]] Json to_json() const;
    // Accepts a JSON integer or floating-point number; throws ValidationError otherwise.
    static Number from_json(const Json& value);
    // Shortest text: "3" for an integer, "3.0" for a double.
    [[nodiscard]] std::string text() const;

    friend bool operator==(const Number& a, const Number& b) { return a.value_ == b.value_; }

private:
    std::variant<std::int64_t, double> value_;
};

// A number (integer or floating point, kept apart) or "UNDEFINED".
class VEXO_PLATFORM_EXPORT UndefinableDouble {
public:
    UndefinableDouble() = default;
    UndefinableDouble(double v) : value_(Number(v)) {}  // NOLINT(google-explicit-constructor)
    template <Integral I>
    UndefinableDouble(I v) : value_(Number(v)) {}  // NOLINT(google-explicit-constructor)
    UndefinableDouble(Number v) : value_(v) {}     // NOLINT(google-explicit-constructor)
    UndefinableDouble(const char* text) { require_undefined_text(text, "UndefinableDouble"); }
    UndefinableDouble(std::string_view text) { require_undefined_text(text, "UndefinableDouble"); }
    UndefinableDouble(const std::string& text) { require_undefined_text(text, "UndefinableDouble"); }
    UndefinableDouble(bool) = delete;
    UndefinableDouble(std::nullptr_t) = delete;

    [[nodiscard]] bool is_set() const { return value_.has_value(); }
    [[nodiscard]] bool is_integer() const { return value_ && value_->is_integer(); }
    // The value as a double; throws ValueError when unset.
    [[nodiscard]] double value() const;
    [[nodiscard]] std::optional<double> get() const {
        return value_ ? std::optional<double>(value_->as_double()) : std::nullopt;
    }
    [[nodiscard]] const std::optional<Number>& number() const { return value_; }
    [[nodiscard]] Json to_json() const { return value_ ? value_->to_json() : Json(UNDEFINED_TEXT); }
    static UndefinableDouble from_json(const Json& value);
    // "UNDEFINED" or the number's shortest text.
    [[nodiscard]] std::string text() const { return value_ ? value_->text() : std::string(UNDEFINED_TEXT); }

    friend bool operator==(const UndefinableDouble& a, const UndefinableDouble& b) {
        return a.value_ == b.value_;
    }

private:
    std::optional<Number> value_;
};

// An integer or "UNDEFINED".
class VEXO_PLATFORM_EXPORT UndefinableInteger {
public:
    UndefinableInteger() = default;
    template <Integral I>
    UndefinableInteger(I v) : value_(static_cast<std::int64_t>(v)) {}  // NOLINT(google-explicit-constructor)
    UndefinableInteger(const char* text) { require_undefined_text(text, "UndefinableInteger"); }
    UndefinableInteger(std::string_view text) { require_undefined_text(text, "UndefinableInteger"); }
    UndefinableInteger(const std::string& text) { require_undefined_text(text, "UndefinableInteger"); }
    UndefinableInteger(bool) = delete;
    UndefinableInteger(double) = delete;
    UndefinableInteger(std::nullptr_t) = delete;

    [[nodiscard]] bool is_set() const { return value_.has_value(); }
    // The value; throws ValueError when unset.
    [[nodiscard]] std::int64_t value() const;
    [[nodiscard]] std::optional<std::int64_t> get() const { return value_; }
    [[nodiscard]] Json to_json() const { return value_ ? Json(*value_) : Json(UNDEFINED_TEXT); }
    static UndefinableInteger from_json(const Json& value);
    [[nodiscard]] std::string text() const;

    friend bool operator==(const UndefinableInteger& a, const UndefinableInteger& b) = default;

private:
    std::optional<std::int64_t> value_;
};

// A boolean or "UNDEFINED". Only a real boolean sets it: numbers and
// pointers do not convert.
class VEXO_PLATFORM_EXPORT UndefinableBoolean {
public:
    UndefinableBoolean() = default;
    template <class B>
    requires std::is_same_v<B, bool> UndefinableBoolean(B v)
        : value_(v) {}  // NOLINT(google-explicit-constructor)
    UndefinableBoolean(const char* text) { require_undefined_text(text, "UndefinableBoolean"); }
    UndefinableBoolean(std::string_view text) { require_undefined_text(text, "UndefinableBoolean"); }
    UndefinableBoolean(const std::string& text) { require_undefined_text(text, "UndefinableBoolean"); }
    template <class T>
    requires(!std::is_same_v<T, bool> &&
             (std::is_arithmetic_v<T> ||
              std::is_pointer_v<T>)&&!std::is_same_v<std::decay_t<T>, const char*> &&
             !std::is_same_v<std::decay_t<T>, char*>) UndefinableBoolean(T)
    = delete;

    [[nodiscard]] bool is_set() const { return value_.has_value(); }
    // The value; throws ValueError when unset.
    [[nodiscard]] bool value() const;
    [[nodiscard]] std::optional<bool> get() const { return value_; }
    [[nodiscard]] Json to_json() const { return value_ ? Json(*value_) : Json(UNDEFINED_TEXT); }
    static UndefinableBoolean from_json(const Json& value);
    // "UNDEFINED", "True" or "False".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const UndefinableBoolean& a, const UndefinableBoolean& b) = default;

private:
    std::optional<bool> value_;
};

// Metadata carried by the field information of a channel slot.
struct ChannelRefInfo {
    std::string channel_type;  // "numeric", "color" or "shape"
    friend bool operator==(const ChannelRefInfo&, const ChannelRefInfo&) = default;
};

enum class ChannelKind { Numeric, Color, Shape };

// A channel slot of a mark: a channel id or a ChannelState.
template <ChannelKind K>
class ChannelRef {
public:
    ChannelRef() = default;
    ChannelRef(ChannelState s) : value_(s) {}  // NOLINT(google-explicit-constructor)
    template <Integral I>
    ChannelRef(I id) : value_(static_cast<std::int64_t>(id)) {}  // NOLINT(google-explicit-constructor)
    ChannelRef(bool) = delete;
    ChannelRef(double) = delete;

    [[nodiscard]] bool is_id() const { return std::holds_alternative<std::int64_t>(value_); }
    [[nodiscard]] std::optional<std::int64_t> id() const {
        return is_id() ? std::optional<std::int64_t>(std::get<std::int64_t>(value_)) : std::nullopt;
    }
    [[nodiscard]] std::optional<ChannelState> state() const {
        return is_id() ? std::nullopt : std::optional<ChannelState>(std::get<ChannelState>(value_));
    }
    [[nodiscard]] Json to_json() const {
        return is_id() ? Json(std::get<std::int64_t>(value_)) : Json(to_text(std::get<ChannelState>(value_)));
    }
    static ChannelRef from_json(const Json& value);
    static ChannelRefInfo info() {
        if constexpr (K == ChannelKind::Numeric) return {"numeric"};
        if constexpr (K == ChannelKind::Color) return {"color"};
        return {"shape"};
    }

    friend bool operator==(const ChannelRef&, const ChannelRef&) = default;

private:
    std::variant<ChannelState, std::int64_t> value_{ChannelState::UNDEFINED};
};

using NumericRef = ChannelRef<ChannelKind::Numeric>;
using ColorRef = ChannelRef<ChannelKind::Color>;
using ShapeRef = ChannelRef<ChannelKind::Shape>;

// Reads a channel id or a ChannelState text; throws ValidationError otherwise.
VEXO_PLATFORM_EXPORT std::variant<ChannelState, std::int64_t> channel_ref_value(const Json& value);

template <ChannelKind K>
ChannelRef<K> ChannelRef<K>::from_json(const Json& value) {
    ChannelRef out;
    out.value_ = channel_ref_value(value);
    return out;
}

}  // namespace vexo::models
