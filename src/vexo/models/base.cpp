/*
 * Carries the untemplated half of the records: access to fields by name, conversion to and from
 * Json, and the error texts for refused values. Access by name looks the field up in the table
 * from record_info() and calls its stored get or set function. A set converts the Json value,
 * checks its bounds and then assigns, while apply_json drives the same path for a whole object.
 */
#include "vexo/models/base.hpp"

#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "vexo/core/text.hpp"

namespace vexo::models {

namespace detail {

std::string json_kind(const Json& value) {
    // Tested before the float case so that 3 reads "integer 3"; lists and objects fall through to
    // their bare type name, which keeps messages short.
    if (value.is_number_integer()) return "integer " + value.dump();
    if (value.is_number_float()) return "float " + format_float(value.get<double>());
    if (value.is_string()) return "text " + value.dump();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    if (value.is_null()) return "None";
    return std::string(value.type_name());
}

// The text names no field; FieldInfo::set catches the error and puts the class and field name in
// front.
void type_error(std::string_view expected, const Json& got) {
    throw ValidationError(fmt::format("Input should be {}, got {}", expected, json_kind(got)));
}

void member_error(std::string_view enumeration, std::span<const std::string_view> members, const Json& got) {
    std::string hint;
    if (got.is_string()) {
        const std::string text = got.get<std::string>();
        std::vector<std::string> names(members.begin(), members.end());
        const auto upper = [](std::string t) {
            // The cast to unsigned char matters because toupper is undefined for negative char
            // values.
            for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return t;
        };
        std::vector<std::string> longer;  // members this text begins, as VIRIDIS begins VIRIDIS_STD
        const std::string wanted = upper(text);
        for (const std::string& name : names) {
            // Only the input is uppercased, so "viridis" finds VIRIDIS_STD. Under three characters
            // a prefix says too little, and an equal length is no longer name.
            if (wanted.size() >= 3 && name.size() > wanted.size() && name.rfind(wanted, 0) == 0) longer.push_back(name);
        }
        if (const auto near = closest_name(text, names)) {
            hint = "; did you mean " + *near + "?";
        } else if (!longer.empty() && longer.size() <= 4) {
            // Two candidates read "A or B", three "A, B or C".
            hint = "; did you mean " + longer.front();
            for (std::size_t i = 1; i < longer.size(); ++i)
                hint += (i + 1 == longer.size() ? " or " : ", ") + longer[i];
            hint += "?";
        } else if (names.size() <= 12) {
            hint = "; its members: ";
            for (std::size_t i = 0; i < names.size(); ++i) hint += (i == 0 ? "" : ", ") + names[i];
        }
    }
    throw ValidationError(
        fmt::format("Input should be a member of {}, got {}{}", enumeration, json_kind(got), hint));
}

void check_bounds(const std::string& class_name, const char* field, const FieldOptions& options,
                  std::optional<double> number) {
    if (!number) return;
    // The negated comparison also refuses NaN, which compares false with every bound; a value
    // equal to the bound passes.
    if (options.ge && !(*number >= *options.ge)) {
        throw ValidationError(fmt::format("{}.{}: Input should be greater than or equal to {}, got {}",
                                          class_name, field, format_float(*options.ge),
                                          format_float(*number)));
    }
    if (options.le && !(*number <= *options.le)) {
        throw ValidationError(fmt::format("{}.{}: Input should be less than or equal to {}, got {}",
                                          class_name, field, format_float(*options.le),
                                          format_float(*number)));
    }
}

void missing_field(const std::string& class_name, const char* field) {
    throw ValidationError(fmt::format("{}.{}: Field required", class_name, field));
}

}  // namespace detail

std::pair<Json, std::string> split_class_key(const Json& object, std::string_view fallback) {
    if (!object.is_object())
        throw ValidationError("Input should be an object, got " + detail::json_kind(object));
    Json rest = Json::object();
    std::string class_name(fallback);
    for (const auto& [key, value] : object.items()) {
        // The key is taken out because apply_json refuses any key that is not a field.
        if (key == "_class") {
            if (!value.is_string()) throw ValidationError("_class: Input should be a class name");
            class_name = value.get<std::string>();
        } else {
            rest[key] = value;
        }
    }
    return {std::move(rest), std::move(class_name)};
}

VexoBaseModel::~VexoBaseModel() = default;

const FieldInfo& VexoBaseModel::field_info(std::string_view name) const {
    const auto& fields = record_info().fields;
    auto it = fields.find(std::string(name));
    if (it == fields.end()) {
        throw AttributeError(fmt::format("a {} has no attribute '{}'", class_name(), name));
    }
    return it->second;
}

bool VexoBaseModel::has_field(std::string_view name) const {
    return record_info().fields.contains(std::string(name));
}

Json VexoBaseModel::get(std::string_view name) const {
    return field_info(name).get(*this);
}

void VexoBaseModel::set(std::string_view name, const Json& value) {
    // Conversion and bounds check both come before the assignment, so a throw leaves the old value
    // in place.
    field_info(name).set(*this, value);
}

Json VexoBaseModel::to_json() const {
    Json out = Json::object();
    // Unset optional fields are written too, as null.
    for (const auto& [name, info] : record_info().fields) out[name] = info.get(*this);
    return out;
}

const std::string& VexoBaseModel::description(std::string_view name) const {
    return field_info(name).description;
}

void VexoBaseModel::apply_json(const Json& object) {
    if (!object.is_object()) {
        throw ValidationError(
            fmt::format("{}: Input should be an object, got {}", class_name(), detail::json_kind(object)));
    }
    const auto& fields = record_info().fields;
    // Unknown keys are refused before the first assignment, so a misspelt name changes nothing in
    // the record.
    for (const auto& [key, value] : object.items()) {
        if (!fields.contains(key)) {
            throw ValidationError(fmt::format("{}.{}: Extra inputs are not permitted", class_name(), key));
        }
    }
    // Fields are set in table order, whatever the order in the object. A later failure leaves
    // earlier fields assigned; from_json fills a local record, which is then dropped.
    for (const auto& [name, info] : fields) {
        auto it = object.find(name);
        // An explicit null counts as present, so it goes to the field's conversion and not to the
        // required check.
        if (it != object.end()) {
            info.set(*this, *it);
        } else if (info.required) {
            detail::missing_field(class_name(), name.c_str());
        }
    }
}

}  // namespace vexo::models
