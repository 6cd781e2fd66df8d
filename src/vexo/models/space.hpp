// Space: axis and size scalings of a scene and its optional clipping planes.
#pragma once

#include <optional>
#include <string>

#include "vexo/export/space.h"
#include "vexo/models/base.hpp"

namespace vexo::models {

// clang-format off
#define VEXO_FIELDS_ClippingPlanes(F)                                                         \
    F(std::string, mode, "axis", "Clipping mode (axis / camera / etc.)", .xml = {"mode"})     \
    F(UndefinableDouble, xPlane, "UNDEFINED", "X clipping plane position", .xml = {"xPlane"}) \
    F(UndefinableDouble, yPlane, "UNDEFINED", "Y clipping plane position", .xml = {"yPlane"}) \
    F(UndefinableDouble, zPlane, "UNDEFINED", "Z clipping plane position", .xml = {"zPlane"}) \
    F(UndefinableDouble, cameraDepth, "UNDEFINED", "Camera-relative clip depth",               \
      .xml = {"cameraDepth"})
#define VEXO_ALL_FIELDS_ClippingPlanes(F) VEXO_FIELDS_ClippingPlanes(F)

// The scalings are required attributes and always facts ("UNDEFINED" too).
#define VEXO_FIELDS_Space(F)                                                           \
    F(UndefinableDouble, xSpatialScaling, "UNDEFINED", "X-axis spatial scaling",       \
      .xml = {.name = "xSpatialScaling", .required = true}, .fact = {FactForm::Quoted}) \
    F(UndefinableDouble, ySpatialScaling, "UNDEFINED", "Y-axis spatial scaling",       \
      .xml = {.name = "ySpatialScaling", .required = true}, .fact = {FactForm::Quoted}) \
    F(UndefinableDouble, zSpatialScaling, "UNDEFINED", "Z-axis spatial scaling",       \
      .xml = {.name = "zSpatialScaling", .required = true}, .fact = {FactForm::Quoted}) \
    F(UndefinableDouble, sizeSpatialScaling, "UNDEFINED", "Size/marker spatial scaling", \
      .xml = {.name = "sizeSpatialScaling", .required = true}, .fact = {FactForm::Quoted}) \
    F(std::optional<ClippingPlanes>, clippingPlanes, std::nullopt, "Optional world-space clipping")
// The clippingPlanes entry holds a nested record instead of a scalar, which is why it has neither
// the .xml nor the .fact settings of the scalings.
#define VEXO_ALL_FIELDS_Space(F) VEXO_FIELDS_Space(F)
// clang-format on

class VEXO_SPACE_EXPORT ClippingPlanes : public VexoBaseModel {
    VEXO_RECORD(ClippingPlanes, VEXO_FIELDS_ClippingPlanes, VEXO_ALL_FIELDS_ClippingPlanes, VEXO_SPACE_EXPORT)
public:
    // The mode starts as "axis" while the plane positions and cameraDepth start as "UNDEFINED", so
    // the default names a mode but no position.
    static ClippingPlanes defaults() { return ClippingPlanes(Init{}); }
};

// Must follow ClippingPlanes, because the field list names std::optional<ClippingPlanes> and
// std::optional needs a complete type. The list macro can stand earlier, since its text is
// compiled only where it is expanded.
class VEXO_SPACE_EXPORT Space : public VexoBaseModel {
    VEXO_RECORD(Space, VEXO_FIELDS_Space, VEXO_ALL_FIELDS_Space, VEXO_SPACE_EXPORT)
public:
    // The default has clippingPlanes as std::nullopt, which differs from holding
    // ClippingPlanes::defaults(): the first has no clipping record, the second has one with mode
    // "axis" and unset positions.
    static Space defaults() { return Space(Init{}); }
};

}  // namespace vexo::models
