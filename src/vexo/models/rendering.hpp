// Scene-level volume rendering settings.
#pragma once

#include "vexo/export/rendering.h"
#include "vexo/models/base.hpp"

namespace vexo::models {

// clang-format off
#define VEXO_FIELDS_Rendering(F)                                                                   \
    F(UndefinableDouble, opacityDensity, "UNDEFINED", "Volume opacity density multiplier",         \
      .xml = {"opacityDensity"})                                                                   \
    F(UndefinableDouble, scatteringBlending, "UNDEFINED", "Scattering vs absorption blend",        \
      .xml = {"scatteringBlending"})                                                               \
    F(UndefinableDouble, scatteringAnisotropy, "UNDEFINED", "Henyey-Greenstein anisotropy g (-1..1)", \
      .xml = {"scatteringAnisotropy"})                                                             \
    F(UndefinableInteger, graphicalQuality, "UNDEFINED", "Render quality tier (1=low, 3=high)",    \
      .xml = {"graphicalQuality"})
// The full list is just the own list, so a field added to VEXO_FIELDS_Rendering reaches both the
// declaration below and the implementation in rendering.cpp.
#define VEXO_ALL_FIELDS_Rendering(F) VEXO_FIELDS_Rendering(F)
// clang-format on

class VEXO_RENDERING_EXPORT Rendering : public VexoBaseModel {
    // Both lists are passed by bare macro name, which the preprocessor leaves unexpanded until a
    // field macro is applied to them.
    VEXO_RECORD(Rendering, VEXO_FIELDS_Rendering, VEXO_ALL_FIELDS_Rendering, VEXO_RENDERING_EXPORT)
public:
    // Uses an empty Init, so the four fields take the listed "UNDEFINED", the one text their types
    // accept.
    static Rendering defaults() { return Rendering(Init{}); }
};

}  // namespace vexo::models
