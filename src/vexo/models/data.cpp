/*
 * Supplies the record implementations for the data set, shape palette and legend classes from
 * their field lists, and builds a data set from JSON. The class name in the object decides which
 * type is created, and the caller receives it as a pointer to the common base.
 */
#include "vexo/models/data.hpp"

#include "vexo/models/legend.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(FileDescription, VEXO_ALL_FIELDS_FileDescription)
VEXO_RECORD_IMPL(Data, VEXO_ALL_FIELDS_Data)
VEXO_RECORD_IMPL(RawData, VEXO_ALL_FIELDS_RawData)
VEXO_RECORD_IMPL(TransformedData, VEXO_ALL_FIELDS_TransformedData)
VEXO_RECORD_IMPL(ShapePalette, VEXO_ALL_FIELDS_ShapePalette)
VEXO_RECORD_IMPL(ReferenceLine, VEXO_ALL_FIELDS_ReferenceLine)
VEXO_RECORD_IMPL(ReferenceShape, VEXO_ALL_FIELDS_ReferenceShape)
VEXO_RECORD_IMPL(RelativeLine, VEXO_ALL_FIELDS_RelativeLine)
VEXO_RECORD_IMPL(TextAnnotation, VEXO_ALL_FIELDS_TextAnnotation)
VEXO_RECORD_IMPL(Legend, VEXO_ALL_FIELDS_Legend)

std::shared_ptr<Data> Data::from_json_any(const Json& object) {
    // Names are compared exactly, so "rawdata" ends in the ValidationError below.
    auto [rest, class_name] = split_class_key(object, "Data");
    if (class_name == "RawData") return std::make_shared<RawData>(RawData::from_json(rest));
    if (class_name == "TransformedData")
        return std::make_shared<TransformedData>(TransformedData::from_json(rest));
    if (class_name == "Data") return std::make_shared<Data>(Data::from_json(rest));
    throw ValidationError("'" + class_name + "' is not a data set class");
}

}  // namespace vexo::models
