/*
 * Supplies the record implementation of Field from its field list.
 */
#include "vexo/models/field.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(Field, VEXO_ALL_FIELDS_Field)

}  // namespace vexo::models
