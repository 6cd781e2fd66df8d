// The validated record base of the specification model.
//
// A record declares its fields once, in an X-macro list
//
//   #define VEXO_FIELDS_Field(F)
//       F(std::int64_t, id, 0, "Field identifier (positive integer)", .required = true, .ge = 1)
//       F(std::string, name, "", "Field name")
//
// each entry being F(type, name, default, description, options...) with
// options from FieldOptions: requiredness, bounds, and how the field is
// written as an XML attribute (`.xml = {"dataType"}`) and as a solver fact
// (`.fact = {FactForm::Quoted}`), which the XML writer and reader and the
// fact encoder read from the field table. The lists of a derived record name only its
// own fields; VEXO_ALL_FIELDS_<Class> chains the base's list first.
// From the lists the record macros make the members, the flattened `Init`
// aggregate for keyword construction (`Field({.id = 1, .name = "x"})`),
// validation (required fields, ge/le bounds), the field table with the
// description texts, by-name get/set through Json and validated setters
// (`set_name(value)`).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexo/core/enum.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/platform.h"
#include "vexo/models/types.hpp"

namespace vexo::models {

class VexoBaseModel;

// How a field is written in the XML form of its record.
enum class XmlForm : std::uint8_t {
    Text,       // its text form ("3", "1.0", "LINEAR", "UNDEFINED")
    Number,     // a number, whole values without a decimal point ("3")
    FlagUpper,  // TRUE / FALSE, an unset flag as its text
    FlagLower,  // true / false, no value counting as false
    FlagDigit,  // 1 / 0, an unset flag as its text
    List,       // a container element holding one element per record of the list
};

// The XML attribute of a field; a field without a name is no attribute.
struct XmlAttr {
    const char* name = nullptr;  // the attribute; for a List, the container element
    XmlForm form = XmlForm::Text;
    // Texts written as no attribute; a field without value is never written
    // (except as a FlagLower).
    std::array<const char*, 2> omit = {};
    bool required = false;         // a reader refuses an element without it
    const char* absent = nullptr;  // the text a reader takes for an absent attribute
    const char* item = nullptr;    // List: the element of each record
};

// How a field is written as an attribute fact for the answer-set rules.
enum class FactForm : std::uint8_t {
    None,      // no fact
    Quoted,    // its text form as a string term
    Integer,   // an integer term; no fact while unset
    Flag,      // 1 / 0; no fact while unset
    DataRef,   // the term of the data set with that id; no fact while unset
    FieldRef,  // the term of the field of the record's data set; no fact while either is unset
    ColorPaletteRef,
    ShapePaletteRef,
};

// The attribute fact of a field.
struct FactAttr {
    FactForm form = FactForm::None;
    const char* name = nullptr;  // the attribute name; default the XML attribute's
    const char* omit = nullptr;  // Quoted: a text written as no fact
};

// Per-field declaration options.
struct FieldOptions {
    bool required = false;
    std::optional<double> ge = std::nullopt;  // inclusive lower bound
    std::optional<double> le = std::nullopt;  // inclusive upper bound
    XmlAttr xml = {};
    FactAttr fact = {};
};

// What the field table knows of one field.
struct FieldInfo {
    std::string name;
    std::string description;
    bool required = false;
    std::optional<double> ge;
    std::optional<double> le;
    // Metadata of the field's declared type: channel slots carry their ChannelRefInfo.
    std::optional<ChannelRefInfo> channel_ref;
    XmlAttr xml;
    FactAttr fact;
    std::function<Json(const VexoBaseModel&)> get;
    std::function<void(VexoBaseModel&, const Json&)> set;
    // For a list of records held by value: calls `visit` with each record
    // of the list (none while the list is absent), and makes a record of
    // the item class from its Json form.
    std::function<void(const VexoBaseModel&, const std::function<void(const VexoBaseModel&)>&)> each_item;
    std::function<std::unique_ptr<VexoBaseModel>(const Json&)> make_item;
};

// The ordered field table of a record class; inherited fields come first.
struct RecordInfo {
    std::string class_name;
    OrderedMap<std::string, FieldInfo> fields;
};

// Holds a keyword argument of a record's Init: given or omitted.
template <class T>
class Arg {
public:
    Arg() = default;
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Arg>) Arg(U&& value)
        : value_(std::in_place, std::forward<U>(value)) {}  // NOLINT(google-explicit-constructor)
    Arg(T value) : value_(std::move(value)) {}              // NOLINT(google-explicit-constructor)
    // Lists given in braces: `.tags = {1, 2}`.
    template <class U = T>
    requires requires {
        typename U::value_type;
    } && std::is_constructible_v<U, std::initializer_list<typename U::value_type>> Arg(
        std::initializer_list<typename U::value_type> items)  // NOLINT(google-explicit-constructor)
        : value_(std::in_place, items) {
    }

    [[nodiscard]] bool given() const { return value_.has_value(); }
    [[nodiscard]] const T& value() const { return *value_; }

private:
    std::optional<T> value_;
};

// Conversion of field values to and from Json, one specialisation per kind.
template <class T, class Enable = void>
struct FieldTraits;

template <class T>
concept JsonFieldType = requires(const T& t, const Json& j) {
    { t.to_json() } -> std::convertible_to<Json>;
    { T::from_json(j) } -> std::convertible_to<T>;
};

namespace detail {
[[noreturn]] VEXO_PLATFORM_EXPORT void type_error(std::string_view expected, const Json& got);
// "Input should be a member of <enumeration>, got ...", with the member the
// text most likely meant ("did you mean VIRIDIS_STD?"), or the members when
// they are few.
[[noreturn]] VEXO_PLATFORM_EXPORT void member_error(std::string_view enumeration,
                                                    std::span<const std::string_view> members, const Json& got);
std::string json_kind(const Json& value);
}  // namespace detail

template <>
struct FieldTraits<std::int64_t> {
    static Json to_json(std::int64_t v) { return v; }
    static std::int64_t from_json(const Json& j) {
        if (!j.is_number_integer()) detail::type_error("a valid integer", j);
        return j.get<std::int64_t>();
    }
    static std::optional<double> number(std::int64_t v) { return static_cast<double>(v); }
};

template <>
struct FieldTraits<double> {
    static Json to_json(double v) { return v; }
    static double from_json(const Json& j) {
        if (!j.is_number()) detail::type_error("a valid number", j);
        return j.get<double>();
    }
    static std::optional<double> number(double v) { return v; }
};

template <>
struct FieldTraits<bool> {
    static Json to_json(bool v) { return v; }
    static bool from_json(const Json& j) {
        if (!j.is_boolean()) detail::type_error("a valid boolean", j);
        return j.get<bool>();
    }
    static std::optional<double> number(bool) { return std::nullopt; }
};

template <>
struct FieldTraits<std::string> {
    static Json to_json(const std::string& v) { return v; }
    static std::string from_json(const Json& j) {
        if (!j.is_string()) detail::type_error("a valid string", j);
        return j.get<std::string>();
    }
    static std::optional<double> number(const std::string&) { return std::nullopt; }
};

template <>
struct FieldTraits<Json> {
    static Json to_json(const Json& v) { return v; }
    static Json from_json(const Json& j) { return j; }
    static std::optional<double> number(const Json&) { return std::nullopt; }
};

template <TextEnum E>
struct FieldTraits<E> {
    static Json to_json(E v) { return std::string(to_text(v)); }
    static E from_json(const Json& j) {
        E out{};
        if (!j.is_string() || !try_from_text(j.get<std::string>(), out)) {
            detail::member_error(EnumInfo<E>::name, EnumInfo<E>::texts(), j);
        }
        return out;
    }
    static std::optional<double> number(E) { return std::nullopt; }
};

template <JsonFieldType T>
requires(!std::is_base_of_v<VexoBaseModel, T>) struct FieldTraits<T> {
    static Json to_json(const T& v) { return v.to_json(); }
    static T from_json(const Json& j) { return T::from_json(j); }
    static std::optional<double> number(const T& v) {
        if constexpr (std::is_same_v<T, UndefinableDouble>) return v.get();
        if constexpr (std::is_same_v<T, UndefinableInteger>) {
            return v.get() ? std::optional<double>(static_cast<double>(*v.get())) : std::nullopt;
        }
        if constexpr (std::is_same_v<T, Number>) return v.as_double();
        return std::nullopt;
    }
};

template <class T>
struct FieldTraits<std::optional<T>> {
    static Json to_json(const std::optional<T>& v) { return v ? FieldTraits<T>::to_json(*v) : Json(nullptr); }
    static std::optional<T> from_json(const Json& j) {
        if (j.is_null()) return std::nullopt;
        return FieldTraits<T>::from_json(j);
    }
    static std::optional<double> number(const std::optional<T>& v) {
        return v ? FieldTraits<T>::number(*v) : std::nullopt;
    }
};

template <class T>
struct FieldTraits<std::vector<T>> {
    static Json to_json(const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& item : v) out.push_back(FieldTraits<T>::to_json(item));
        return out;
    }
    static std::vector<T> from_json(const Json& j) {
        if (!j.is_array()) detail::type_error("a valid list", j);
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& item : j) out.push_back(FieldTraits<T>::from_json(item));
        return out;
    }
    static std::optional<double> number(const std::vector<T>&) { return std::nullopt; }
};

// Records nested by value or held through shared_ptr.
template <class T>
requires std::is_base_of_v<VexoBaseModel, T>
struct FieldTraits<T> {
    static Json to_json(const T& v) { return v.to_json(); }
    static T from_json(const Json& j) { return T::from_json(j); }
    static std::optional<double> number(const T&) { return std::nullopt; }
};

// A record base whose lists hold records of several classes (marks, data
// sets). Its Json form carries the class name under "_class".
template <class T>
concept PolymorphicRecord = requires(const Json& j) {
    { T::from_json_any(j) } -> std::same_as<std::shared_ptr<T>>;
};

// Returns a copy of `object` without the key "_class", and the class name it
// held (`fallback` when absent). ValidationError for a non-object.
VEXO_PLATFORM_EXPORT std::pair<Json, std::string> split_class_key(const Json& object, std::string_view fallback);

template <class T>
requires std::is_base_of_v<VexoBaseModel, T>
struct FieldTraits<std::shared_ptr<T>> {
    static Json to_json(const std::shared_ptr<T>& v) {
        if (!v) return Json(nullptr);
        if constexpr (PolymorphicRecord<T>) {
            Json out = Json::object();
            out["_class"] = v->class_name();
            out.update(v->to_json());
            return out;
        } else {
            return v->to_json();
        }
    }
    static std::shared_ptr<T> from_json(const Json& j) {
        if (j.is_null()) return nullptr;
        if constexpr (PolymorphicRecord<T>) {
            return T::from_json_any(j);
        } else {
            return std::make_shared<T>(T::from_json(j));
        }
    }
    static std::optional<double> number(const std::shared_ptr<T>&) { return std::nullopt; }
};

// Lists of records held by value, plain or optional.
template <class T>
struct RecordListOf {
    static constexpr bool value = false;
};
template <class R>
requires std::is_base_of_v<VexoBaseModel, R>
struct RecordListOf<std::vector<R>> {
    static constexpr bool value = true;
    using Item = R;
    static const std::vector<R>* items(const std::vector<R>& v) { return &v; }
};
template <class R>
requires std::is_base_of_v<VexoBaseModel, R>
struct RecordListOf<std::optional<std::vector<R>>> {
    static constexpr bool value = true;
    using Item = R;
    static const std::vector<R>* items(const std::optional<std::vector<R>>& v) { return v ? &*v : nullptr; }
};

template <class T>
struct ChannelRefOf {
    static std::optional<ChannelRefInfo> info() { return std::nullopt; }
};
template <ChannelKind K>
struct ChannelRefOf<ChannelRef<K>> {
    static std::optional<ChannelRefInfo> info() { return ChannelRef<K>::info(); }
};

// Base of every validated record.
class VEXO_PLATFORM_EXPORT VexoBaseModel {
public:
    virtual ~VexoBaseModel();

    // The field table of the record's class.
    [[nodiscard]] virtual const RecordInfo& record_info() const = 0;
    [[nodiscard]] const std::string& class_name() const { return record_info().class_name; }

    [[nodiscard]] bool has_field(std::string_view name) const;
    // The value of a field; AttributeError for a name that is no field.
    [[nodiscard]] Json get(std::string_view name) const;
    // Validated assignment by name; ValidationError for a value that does not
    // fit (the field keeps its value), AttributeError for an unknown name.
    void set(std::string_view name, const Json& value);
    // Every field in declaration order.
    [[nodiscard]] Json to_json() const;
    // The description text of a field ("" when it has none).
    [[nodiscard]] const std::string& description(std::string_view name) const;

protected:
    VexoBaseModel() = default;
    VexoBaseModel(const VexoBaseModel&) = default;
    VexoBaseModel& operator=(const VexoBaseModel&) = default;

    // Sets the private attributes that depend on the concrete class; a class
    // hides it with its own. Called once by every constructor of a record.
    void init_private() {}

    // Applies a Json object of field values, then checks required fields.
    void apply_json(const Json& object);

    [[nodiscard]] const FieldInfo& field_info(std::string_view name) const;
};

namespace detail {

// Throws ValidationError when a number violates a field's bounds.
VEXO_PLATFORM_EXPORT void check_bounds(const std::string& class_name, const char* field,
                                       const FieldOptions& options, std::optional<double> number);
[[noreturn]] VEXO_PLATFORM_EXPORT void missing_field(const std::string& class_name, const char* field);

template <class Self, class T>
FieldInfo make_field_info(const char* name, const char* description, const FieldOptions& options,
                          T Self::*member, void (Self::*setter)(T)) {
    FieldInfo info;
    info.name = name;
    info.description = description;
    info.required = options.required;
    info.ge = options.ge;
    info.le = options.le;
    info.channel_ref = ChannelRefOf<T>::info();
    info.xml = options.xml;
    info.fact = options.fact;
    if constexpr (RecordListOf<T>::value) {
        using Item = typename RecordListOf<T>::Item;
        info.each_item = [member](const VexoBaseModel& record,
                                  const std::function<void(const VexoBaseModel&)>& visit) {
            if (const auto* items = RecordListOf<T>::items(static_cast<const Self&>(record).*member)) {
                for (const auto& item : *items) visit(item);
            }
        };
        info.make_item = [](const Json& object) -> std::unique_ptr<VexoBaseModel> {
            return std::make_unique<Item>(Item::from_json(object));
        };
    }
    info.get = [member](const VexoBaseModel& record) {
        return FieldTraits<T>::to_json(static_cast<const Self&>(record).*member);
    };
    info.set = [setter, name](VexoBaseModel& record, const Json& value) {
        std::optional<T> converted;
        try {
            converted.emplace(FieldTraits<T>::from_json(value));
        } catch (const ValidationError& e) {
            throw ValidationError(record.class_name() + "." + name + ": " + e.what());
        }
        (static_cast<Self&>(record).*setter)(std::move(*converted));
    };
    return info;
}

}  // namespace detail

}  // namespace vexo::models

// ---- record macros --------------------------------------------------------

#define VEXO_RECORD_MEMBER_(T, name, def, desc, ...) T name = def;
#define VEXO_RECORD_ARG_(T, name, def, desc, ...) ::vexo::models::Arg<T> name = {};
#define VEXO_RECORD_SETTER_(T, name, def, desc, ...)                                         \
    /* Validated assignment of the field. */                                                 \
    void set_##name(T value) {                                                               \
        ::vexo::models::detail::check_bounds(static_record_info().class_name, #name,         \
                                             ::vexo::models::FieldOptions{__VA_ARGS__},      \
                                             ::vexo::models::FieldTraits<T>::number(value)); \
        this->name = std::move(value);                                                       \
    }

// Inside the class body of record `Class`. `OWN` and `ALL` are the X-macro
// lists of its own fields and of all its fields (inherited first).
#define VEXO_RECORD(Class, OWN, ALL, EXPORT)                                       \
public:                                                                            \
    struct Init {                                                                  \
        ALL(VEXO_RECORD_ARG_)                                                      \
    };                                                                             \
    EXPORT explicit Class(const Init& init);                                       \
    EXPORT static const ::vexo::models::RecordInfo& static_record_info();          \
    [[nodiscard]] const ::vexo::models::RecordInfo& record_info() const override { \
        return static_record_info();                                               \
    }                                                                              \
    /* Builds a record from a Json object of field values. */                      \
    EXPORT static Class from_json(const ::vexo::Json& object);                     \
    OWN(VEXO_RECORD_MEMBER_)                                                       \
    OWN(VEXO_RECORD_SETTER_)                                                       \
                                                                                   \
protected:                                                                         \
    Class() = default;                                                             \
                                                                                   \
public:

// A record class that has nothing but its fields, declared at namespace scope.
#define VEXO_PLAIN_RECORD(Class, EXPORT)                                         \
    class EXPORT Class : public ::vexo::models::VexoBaseModel {                  \
        VEXO_RECORD(Class, VEXO_FIELDS_##Class, VEXO_ALL_FIELDS_##Class, EXPORT) \
    };

#define VEXO_RECORD_INFO_ENTRY_(T, name, def, desc, ...)                                           \
    out.fields.insert_or_assign(#name, ::vexo::models::detail::make_field_info<Self_, T>(          \
                                           #name, desc, ::vexo::models::FieldOptions{__VA_ARGS__}, \
                                           &Self_::name, &Self_::set_##name));
#define VEXO_RECORD_INIT_ENTRY_(T, name, def, desc, ...)                               \
    if (init.name.given()) {                                                           \
        this->set_##name(init.name.value());                                           \
    } else if (::vexo::models::FieldOptions{__VA_ARGS__}.required) {                   \
        ::vexo::models::detail::missing_field(static_record_info().class_name, #name); \
    }

// In one .cpp, at the namespace scope of the record.
// clang-format off
#define VEXO_RECORD_IMPL(Class, ALL)                                          \
    const ::vexo::models::RecordInfo& Class::static_record_info() {           \
        using Self_ = Class;                                                  \
        static const ::vexo::models::RecordInfo info = [] {                   \
            ::vexo::models::RecordInfo out;                                   \
            out.class_name = #Class;                                          \
            ALL(VEXO_RECORD_INFO_ENTRY_)                                      \
            return out;                                                       \
        }();                                                                  \
        return info;                                                          \
    }                                                                         \
    Class::Class(const Init& init) : Class() {                                \
        this->init_private();                                                 \
        ALL(VEXO_RECORD_INIT_ENTRY_)                                          \
    }                                                                         \
    Class Class::from_json(const ::vexo::Json& object) {                      \
        Class out;                                                            \
        out.init_private();                                                   \
        out.apply_json(object);                                               \
        return out;                                                           \
    }
// clang-format on
