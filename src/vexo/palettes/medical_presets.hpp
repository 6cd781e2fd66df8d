// Control-point presets for volume rendering of CT data.
#pragma once

#include "vexo/core/ordered_map.hpp"
#include "vexo/export/medical_presets.h"
#include "vexo/models/color_value.hpp"
#include "vexo/models/enums.hpp"

namespace vexo::palettes {

// MEDICAL_PRESET_REGISTRY: the sixteen CT_ presets, each with increasing
// values and at least one colour point.
VEXO_MEDICAL_PRESETS_EXPORT const OrderedMap<models::ColorPaletteName, models::ControlPointPreset>&
medical_preset_registry();

// Checks one control-point preset as the registry is built: at least one
// colour point, and strictly increasing values along the colour, opacity
// and gradient-opacity points. Throws ValueError naming the preset.
VEXO_MEDICAL_PRESETS_EXPORT void validate_control_point_preset(models::ColorPaletteName name,
                                                               const models::ControlPointPreset& preset);

}  // namespace vexo::palettes
