// Data sets of a specification: raw data read from a file and data derived
// from another data set. Each owns its fields.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexo/export/platform_models.h"
#include "vexo/models/base.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/field.hpp"

namespace vexo::models {

using FieldList = std::vector<std::shared_ptr<Field>>;

// clang-format off
#define VEXO_FIELDS_Data(F)                                                                  \
    F(std::int64_t, id, 0, "Data identifier (positive integer)", .required = true, .ge = 1,  \
      .xml = {.name = "id", .required = true})                                               \
    F(std::string, name, "", "Data name", .xml = {"name"})                                   \
    F(std::optional<std::int64_t>, rows, std::nullopt, "Number of rows",            \
      .xml = {.name = "rows", .omit = {"0"}})                                                \
    F(FieldList, fields, {}, "Fields of this data set")
#define VEXO_ALL_FIELDS_Data(F) VEXO_FIELDS_Data(F)

// The XML form leaves out what a reader assumes: a header ("false" is written
// for no value too), the separators "," and line feed, no lines to skip.
#define VEXO_FIELDS_FileDescription(F)                                                       \
    F(FileFormat, format, FileFormat::CSV, "File format", .xml = {"format"})                 \
    F(std::string, location, "", "File location, relative to the workspace",                 \
      .xml = {"location"})                                                                   \
    F(std::optional<bool>, header, true, "Whether the first record is a header",             \
      .xml = {.name = "header", .form = XmlForm::FlagLower, .omit = {"true"}})               \
    F(std::optional<std::string>, field_separator, ",", "Field separator",                   \
      .xml = {.name = "fieldSeparator", .omit = {"", ","}})                                  \
    F(std::optional<std::string>, record_separator, "\n", "Record separator",                \
      .xml = {.name = "recordSeparator", .omit = {"", "\n"}})                                \
    F(std::optional<std::int64_t>, skip_lines, 0, "Lines to skip before the data",   \
      .xml = {.name = "skipLines", .omit = {"0"}})                                           \
    F(std::optional<std::string>, root_key, std::nullopt, "Key of the records in a JSON file", \
      .xml = {.name = "rootKey", .omit = {""}})                                              \
    F(Flavor, flavor, Flavor::DEFAULT, "Flavor of a JSON file",                              \
      .xml = {.name = "flavor", .omit = {"DEFAULT"}})
#define VEXO_ALL_FIELDS_FileDescription(F) VEXO_FIELDS_FileDescription(F)

#define VEXO_FIELDS_RawData(F)                                                               \
    F(FileDescription, file, FileDescription::defaults(), "File description")
#define VEXO_ALL_FIELDS_RawData(F) VEXO_ALL_FIELDS_Data(F) VEXO_FIELDS_RawData(F)

#define VEXO_FIELDS_TransformedData(F)                                                       \
    F(std::int64_t, original_data_id, 0, "Id of the data set this one derives from")         \
    F(TransformType, transform, TransformType::UNDEFINED, "Transform")                       \
    F(std::optional<std::string>, parameter, std::nullopt, "Transform parameter")
#define VEXO_ALL_FIELDS_TransformedData(F) VEXO_ALL_FIELDS_Data(F) VEXO_FIELDS_TransformedData(F)
// clang-format on

// How a raw data set's file is read.
class VEXO_PLATFORM_MODELS_EXPORT FileDescription : public VexoBaseModel {
    VEXO_RECORD(FileDescription, VEXO_FIELDS_FileDescription, VEXO_ALL_FIELDS_FileDescription,
                VEXO_PLATFORM_MODELS_EXPORT)
public:
    static FileDescription defaults() { return FileDescription(Init{}); }
};

// A data set; the base of RawData and TransformedData.
class VEXO_PLATFORM_MODELS_EXPORT Data : public VexoBaseModel {
    VEXO_RECORD(Data, VEXO_FIELDS_Data, VEXO_ALL_FIELDS_Data, VEXO_PLATFORM_MODELS_EXPORT)
public:
    // Builds a data set of the class named under "_class" ("RawData",
    // "TransformedData"; "Data" when absent).
    static std::shared_ptr<Data> from_json_any(const Json& object);
};

class VEXO_PLATFORM_MODELS_EXPORT RawData : public Data {
    VEXO_RECORD(RawData, VEXO_FIELDS_RawData, VEXO_ALL_FIELDS_RawData, VEXO_PLATFORM_MODELS_EXPORT)
};

class VEXO_PLATFORM_MODELS_EXPORT TransformedData : public Data {
    VEXO_RECORD(TransformedData, VEXO_FIELDS_TransformedData, VEXO_ALL_FIELDS_TransformedData,
                VEXO_PLATFORM_MODELS_EXPORT)
};

// clang-format off
#define VEXO_FIELDS_ShapePalette(F)                                                              \
    F(std::int64_t, id, 0, "Shape palette identifier (positive integer)", .required = true, .ge = 1, \
      .xml = {.name = "id", .required = true})                                                   \
    F(std::vector<Shape>, shapes, {}, "Shapes of the palette")
#define VEXO_ALL_FIELDS_ShapePalette(F) VEXO_FIELDS_ShapePalette(F)
// clang-format on

// A palette of glyph shapes.
class VEXO_PLATFORM_MODELS_EXPORT ShapePalette : public VexoBaseModel {
    VEXO_RECORD(ShapePalette, VEXO_FIELDS_ShapePalette, VEXO_ALL_FIELDS_ShapePalette,
                VEXO_PLATFORM_MODELS_EXPORT)
};


}  // namespace vexo::models
