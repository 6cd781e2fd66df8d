/*
 * Expands the record implementation macro for ClippingPlanes and Space over their full field
 * lists.
 */
#include "vexo/models/space.hpp"

namespace vexo::models {

VEXO_RECORD_IMPL(ClippingPlanes, VEXO_ALL_FIELDS_ClippingPlanes)
VEXO_RECORD_IMPL(Space, VEXO_ALL_FIELDS_Space)

}  // namespace vexo::models
