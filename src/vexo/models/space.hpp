// Space: axis and size scalings of a scene and its optional clipping planes.
#pragma once

#include <optional>
#include <string>

#include "vexo/export/space.h"
#include "vexo/models/base.hpp"

namespace vexo::models {

// clang-format off
#define VEXO_FIELDS_ClippingPlanes(F)                                                  \
    F(std::string, mode, "axis", "Clipping mode (axis / camera / etc.)")               \
    F(UndefinableDouble, xPlane, "UNDEFINED", "X clipping plane position")             \
    F(UndefinableDouble, yPlane, "UNDEFINED", "Y clipping plane position")             \
    F(UndefinableDouble, zPlane, "UNDEFINED", "Z clipping plane position")             \
    F(UndefinableDouble, cameraDepth, "UNDEFINED", "Camera-relative clip depth")
#define VEXO_ALL_FIELDS_ClippingPlanes(F) VEXO_FIELDS_ClippingPlanes(F)

#define VEXO_FIELDS_Space(F)                                                           \
    F(UndefinableDouble, xSpatialScaling, "UNDEFINED", "X-axis spatial scaling")       \
    F(UndefinableDouble, ySpatialScaling, "UNDEFINED", "Y-axis spatial scaling")       \
    F(UndefinableDouble, zSpatialScaling, "UNDEFINED", "Z-axis spatial scaling")       \
    F(UndefinableDouble, sizeSpatialScaling, "UNDEFINED", "Size/marker spatial scaling") \
    F(std::optional<ClippingPlanes>, clippingPlanes, std::nullopt, "Optional world-space clipping")
#define VEXO_ALL_FIELDS_Space(F) VEXO_FIELDS_Space(F)
// clang-format on

class VEXO_SPACE_EXPORT ClippingPlanes : public VexoBaseModel {
    VEXO_RECORD(ClippingPlanes, VEXO_FIELDS_ClippingPlanes, VEXO_ALL_FIELDS_ClippingPlanes, VEXO_SPACE_EXPORT)
public:
    static ClippingPlanes defaults() { return ClippingPlanes(Init{}); }
};

class VEXO_SPACE_EXPORT Space : public VexoBaseModel {
    VEXO_RECORD(Space, VEXO_FIELDS_Space, VEXO_ALL_FIELDS_Space, VEXO_SPACE_EXPORT)
public:
    static Space defaults() { return Space(Init{}); }
};

}  // namespace vexo::models
