// The legend of a figure: title, description, reference lines and areas,
// relative lines and text annotations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexo/export/platform_models.h"
#include "vexo/models/base.hpp"
#include "vexo/models/enums.hpp"

namespace vexo::models {

// clang-format off
#define VEXO_FIELDS_ReferenceLine(F)                                              \
    F(ReferenceLineAxis, axis, ReferenceLineAxis::Y, "Axis of the line")          \
    F(double, value, 0.0, "Position on the axis")                                 \
    F(std::string, label, "", "Label")                                            \
    F(ReferenceLineStyle, style, ReferenceLineStyle::DASHED, "Line style")        \
    F(std::string, color, "", "Line colour")
#define VEXO_ALL_FIELDS_ReferenceLine(F) VEXO_FIELDS_ReferenceLine(F)

#define VEXO_FIELDS_ReferenceShape(F)                                             \
    F(ReferenceShapeType, type, ReferenceShapeType::RECT, "Shape type")           \
    F(double, x0, 0.0, "Left of the bounding box")                                \
    F(double, y0, 0.0, "Bottom of the bounding box")                              \
    F(double, x1, 0.0, "Right of the bounding box")                               \
    F(double, y1, 0.0, "Top of the bounding box")                                 \
    F(std::string, label, "", "Label")                                            \
    F(std::string, color, "", "Fill colour")                                      \
    F(double, opacity, 0.2, "Fill opacity")
#define VEXO_ALL_FIELDS_ReferenceShape(F) VEXO_FIELDS_ReferenceShape(F)

#define VEXO_FIELDS_RelativeLine(F)                                               \
    F(double, x0, 0.0, "Start x")                                                 \
    F(double, y0, 0.0, "Start y")                                                 \
    F(double, x1, 0.0, "End x")                                                   \
    F(double, y1, 0.0, "End y")                                                   \
    F(std::string, label, "", "Label")                                            \
    F(ReferenceLineStyle, style, ReferenceLineStyle::DASHED, "Line style")        \
    F(std::string, color, "", "Line colour")
#define VEXO_ALL_FIELDS_RelativeLine(F) VEXO_FIELDS_RelativeLine(F)

#define VEXO_FIELDS_TextAnnotation(F)                                             \
    F(std::string, text, "", "Annotation text")                                   \
    F(double, x, 0.0, "X position")                                               \
    F(double, y, 0.0, "Y position")                                               \
    F(std::optional<double>, z, std::nullopt, "Z position (3D only)")             \
    F(std::optional<bool>, showarrow, std::nullopt, "Whether an arrow points at the position")
#define VEXO_ALL_FIELDS_TextAnnotation(F) VEXO_FIELDS_TextAnnotation(F)
// clang-format on

class VEXO_PLATFORM_MODELS_EXPORT ReferenceLine : public VexoBaseModel {
    VEXO_RECORD(ReferenceLine, VEXO_FIELDS_ReferenceLine, VEXO_ALL_FIELDS_ReferenceLine,
                VEXO_PLATFORM_MODELS_EXPORT)
};
class VEXO_PLATFORM_MODELS_EXPORT ReferenceShape : public VexoBaseModel {
    VEXO_RECORD(ReferenceShape, VEXO_FIELDS_ReferenceShape, VEXO_ALL_FIELDS_ReferenceShape,
                VEXO_PLATFORM_MODELS_EXPORT)
};
class VEXO_PLATFORM_MODELS_EXPORT RelativeLine : public VexoBaseModel {
    VEXO_RECORD(RelativeLine, VEXO_FIELDS_RelativeLine, VEXO_ALL_FIELDS_RelativeLine,
                VEXO_PLATFORM_MODELS_EXPORT)
};
class VEXO_PLATFORM_MODELS_EXPORT TextAnnotation : public VexoBaseModel {
    VEXO_RECORD(TextAnnotation, VEXO_FIELDS_TextAnnotation, VEXO_ALL_FIELDS_TextAnnotation,
                VEXO_PLATFORM_MODELS_EXPORT)
};

// clang-format off
#define VEXO_FIELDS_Legend(F)                                                                          \
    F(std::string, title, "", "Legend title")                                                          \
    F(std::string, description, "", "Legend description")                                             \
    F(std::optional<std::vector<ReferenceLine>>, reference_lines, std::nullopt, "Reference lines")     \
    F(std::optional<std::vector<ReferenceShape>>, reference_shapes, std::nullopt, "Reference areas")   \
    F(std::optional<std::vector<RelativeLine>>, relative_lines, std::nullopt, "Relative lines")        \
    F(std::optional<std::vector<TextAnnotation>>, annotations, std::nullopt, "Text annotations")
#define VEXO_ALL_FIELDS_Legend(F) VEXO_FIELDS_Legend(F)
// clang-format on

class VEXO_PLATFORM_MODELS_EXPORT Legend : public VexoBaseModel {
    VEXO_RECORD(Legend, VEXO_FIELDS_Legend, VEXO_ALL_FIELDS_Legend, VEXO_PLATFORM_MODELS_EXPORT)
public:
    static Legend defaults() { return Legend(Init{}); }
    // The same lists under the names the scene loader reads.
    [[nodiscard]] const std::optional<std::vector<ReferenceLine>>& referenceLines() const {
        return reference_lines;
    }
    [[nodiscard]] const std::optional<std::vector<ReferenceShape>>& referenceShapes() const {
        return reference_shapes;
    }
    [[nodiscard]] const std::optional<std::vector<RelativeLine>>& relativeLines() const {
        return relative_lines;
    }
};

}  // namespace vexo::models
