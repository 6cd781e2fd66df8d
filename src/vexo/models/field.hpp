// Field: one column of a data set.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vexo/export/field.h"
#include "vexo/models/base.hpp"
#include "vexo/models/enums.hpp"

namespace vexo::models {

class Data;  // a data set; owns its fields

// clang-format off
#define VEXO_FIELDS_Field(F)                                                                  \
    F(std::int64_t, id, 0, "Field identifier (positive integer)", .required = true, .ge = 1,  \
      .xml = {.name = "id", .required = true}, .fact = {FactForm::Quoted})                    \
    F(std::string, name, "", "Field name", .xml = {"name"}, .fact = {FactForm::Quoted})       \
    F(std::string, unit, "", "Unit of measurement", .xml = {.name = "unit", .omit = {""}},    \
      .fact = {FactForm::Quoted})                                                             \
    F(DataType, data_type, DataType::FLOAT, "Data type of this field", .xml = {"dataType"},   \
      .fact = {FactForm::Quoted})                                                             \
    F(std::optional<Number>, field_min, std::nullopt, "Minimum value in this field",          \
      .xml = {"fieldMin", XmlForm::Number}, .fact = {FactForm::Quoted})                       \
    F(std::optional<Number>, field_max, std::nullopt, "Maximum value in this field",          \
      .xml = {"fieldMax", XmlForm::Number}, .fact = {FactForm::Quoted})                       \
    F(std::int64_t, distinct_count, 0, "Number of distinct values in this field",     \
      .fact = {FactForm::Integer, "distinctCount"})
#define VEXO_ALL_FIELDS_Field(F) VEXO_FIELDS_Field(F)
// clang-format on

class VEXO_FIELD_EXPORT Field : public VexoBaseModel {
    VEXO_RECORD(Field, VEXO_FIELDS_Field, VEXO_ALL_FIELDS_Field, VEXO_FIELD_EXPORT)
public:
    // The data set holding this field in its `fields` list; set by reference
    // resolution of the document. A back link: it owns nothing.
    std::weak_ptr<Data> _data_ref;

    // The owning data set, or null.
    [[nodiscard]] std::shared_ptr<Data> data() const { return _data_ref.lock(); }
    [[nodiscard]] DataType dataType() const { return data_type; }
    [[nodiscard]] bool is_datetime() const { return data_type == DataType::DATETIME; }
    // The minimum as stored: an integer stays an integer; nullopt while unset.
    [[nodiscard]] const std::optional<Number>& getMin() const { return field_min; }
    [[nodiscard]] const std::optional<Number>& getMax() const { return field_max; }
};

}  // namespace vexo::models
