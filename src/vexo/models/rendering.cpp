/*
 * Expands the record implementation macro for Rendering over its full field list.
 */
#include "vexo/models/rendering.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(Rendering, VEXO_ALL_FIELDS_Rendering)

}  // namespace vexo::models
