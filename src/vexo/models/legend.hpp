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
// Label, style and colour of a drawn line; a reader takes the style DOTTED
// and a grey for absent attributes.
#define VEXO_LINE_LOOK_FIELDS_(F)                                                 \
    F(std::string, label, "", "Label", .xml = {"label"})                          \
    F(ReferenceLineStyle, style, ReferenceLineStyle::DASHED, "Line style",        \
      .xml = {.name = "style", .absent = "DOTTED"})                               \
    F(std::string, color, "", "Line colour", .xml = {.name = "color", .absent = "#888888"})

// The axis and the value work together: axis Y with value 2.5 marks the position 2.5 on the y
// axis. Both are required in the XML, while the look fields may be absent there. The style has two
// defaults: a line built in code starts DASHED, but one read from XML without a style attribute
// counts as DOTTED, so a dashed line has to be written out with its style.
#define VEXO_FIELDS_ReferenceLine(F)                                              \
    F(ReferenceLineAxis, axis, ReferenceLineAxis::Y, "Axis of the line",          \
      .xml = {.name = "axis", .required = true})                                  \
    F(double, value, 0.0, "Position on the axis",                                 \
      .xml = {.name = "value", .form = XmlForm::Number, .required = true})        \
    VEXO_LINE_LOOK_FIELDS_(F)
// Equal to the record's own list because there is no base record to put in front, unlike RawData,
// whose full list starts with that of Data. data.cpp passes this full list to VEXO_RECORD_IMPL, so
// a field added above reaches the implementation too.
#define VEXO_ALL_FIELDS_ReferenceLine(F) VEXO_FIELDS_ReferenceLine(F)

// A required position of a legend item.
#define VEXO_LEGEND_POSITION_(F, pos, desc) \
    F(double, pos, 0.0, desc, .xml = {.name = #pos, .form = XmlForm::Number, .required = true})

// The positions are two corners of a bounding box, for a CIRCLE as well as a RECT: (x0, y0) is
// bottom left and (x1, y1) top right. With x0=1, y0=2, x1=4, y1=6 the box is 3 wide and 4 high.
// Label and colour are spelled out instead of coming from VEXO_LINE_LOOK_FIELDS_, because a filled
// area has an opacity and no line style.
#define VEXO_FIELDS_ReferenceShape(F)                                             \
    F(ReferenceShapeType, type, ReferenceShapeType::RECT, "Shape type",           \
      .xml = {.name = "type", .required = true})                                  \
    VEXO_LEGEND_POSITION_(F, x0, "Left of the bounding box")                      \
    VEXO_LEGEND_POSITION_(F, y0, "Bottom of the bounding box")                    \
    VEXO_LEGEND_POSITION_(F, x1, "Right of the bounding box")                     \
    VEXO_LEGEND_POSITION_(F, y1, "Top of the bounding box")                       \
    F(std::string, label, "", "Label", .xml = {"label"})                          \
    F(std::string, color, "", "Fill colour", .xml = {.name = "color", .absent = "#888888"}) \
    F(double, opacity, 0.2, "Fill opacity", .xml = {"opacity", XmlForm::Number})
#define VEXO_ALL_FIELDS_ReferenceShape(F) VEXO_FIELDS_ReferenceShape(F)

// The same four names as in ReferenceShape, but here they are a start and an end point, so their
// order carries a direction and no corner has to be the lower one: a line from (4, 1) to (1, 3) is
// as valid as its reverse.
#define VEXO_FIELDS_RelativeLine(F)                                               \
    VEXO_LEGEND_POSITION_(F, x0, "Start x")                                       \
    VEXO_LEGEND_POSITION_(F, y0, "Start y")                                       \
    VEXO_LEGEND_POSITION_(F, x1, "End x")                                         \
    VEXO_LEGEND_POSITION_(F, y1, "End y")                                         \
    VEXO_LINE_LOOK_FIELDS_(F)
#define VEXO_ALL_FIELDS_RelativeLine(F) VEXO_FIELDS_RelativeLine(F)

// Only x and y are required. z and showarrow are optional so that "not given" stays distinct from
// a position of 0 and from a flag set to false; code reading them must test for a value first.
#define VEXO_FIELDS_TextAnnotation(F)                                             \
    F(std::string, text, "", "Annotation text", .xml = {"text"})                  \
    VEXO_LEGEND_POSITION_(F, x, "X position")                                     \
    VEXO_LEGEND_POSITION_(F, y, "Y position")                                     \
    F(std::optional<double>, z, std::nullopt, "Z position (3D only)",             \
      .xml = {"z", XmlForm::Number})                                              \
    F(std::optional<bool>, showarrow, std::nullopt, "Whether an arrow points at the position", \
      .xml = {"showarrow", XmlForm::FlagLower})
#define VEXO_ALL_FIELDS_TextAnnotation(F) VEXO_FIELDS_TextAnnotation(F)
// clang-format on

VEXO_PLAIN_RECORD(ReferenceLine, VEXO_PLATFORM_MODELS_EXPORT)
VEXO_PLAIN_RECORD(ReferenceShape, VEXO_PLATFORM_MODELS_EXPORT)
VEXO_PLAIN_RECORD(RelativeLine, VEXO_PLATFORM_MODELS_EXPORT)
VEXO_PLAIN_RECORD(TextAnnotation, VEXO_PLATFORM_MODELS_EXPORT)

// The lists are containers of the XML form, written only when not empty.
// clang-format off
#define VEXO_LEGEND_LIST_(F, Item, field, desc, container, element)                               \
    F(std::optional<std::vector<Item>>, field, std::nullopt, desc,                                 \
      .xml = {.name = container, .form = XmlForm::List, .item = element})
#define VEXO_FIELDS_Legend(F)                                                                      \
    F(std::string, title, "", "Legend title", .xml = {"title"})                                    \
    F(std::string, description, "", "Legend description", .xml = {"description"})                 \
    VEXO_LEGEND_LIST_(F, ReferenceLine, reference_lines, "Reference lines", "referenceLines",       \
                        "referenceLine")                                                          \
    VEXO_LEGEND_LIST_(F, ReferenceShape, reference_shapes, "Reference areas", "referenceShapes",    \
                        "referenceShape")                                                         \
    VEXO_LEGEND_LIST_(F, RelativeLine, relative_lines, "Relative lines", "relativeLines",           \
                        "relativeLine")                                                           \
    VEXO_LEGEND_LIST_(F, TextAnnotation, annotations, "Text annotations", "annotations",            \
                        "textAnnotation")
#define VEXO_ALL_FIELDS_Legend(F) VEXO_FIELDS_Legend(F)
// clang-format on

class VEXO_PLATFORM_MODELS_EXPORT Legend : public VexoBaseModel {
    // Each of the four lists is optional and starts as nullopt. An unset list and an empty one
    // differ in memory, yet both leave the container out of the XML, so that difference does not
    // survive in the written form.
    VEXO_RECORD(Legend, VEXO_FIELDS_Legend, VEXO_ALL_FIELDS_Legend, VEXO_PLATFORM_MODELS_EXPORT)
public:
    // Gives a legend with empty title and description and with all four lists unset.
    static Legend defaults() { return Legend(Init{}); }
    // The same lists under the names the scene loader reads.
    [[nodiscard]] const std::optional<std::vector<ReferenceLine>>& referenceLines() const {
        // Hands out the member itself, not a copy. The reference lives only as long as the Legend,
        // so it must not be kept from a temporary such as the result of defaults().
        return reference_lines;
    }
    [[nodiscard]] const std::optional<std::vector<ReferenceShape>>& referenceShapes() const {
        // A caller must check that the optional holds a list before going through it.
        return reference_shapes;
    }
    [[nodiscard]] const std::optional<std::vector<RelativeLine>>& relativeLines() const {
        return relative_lines;
    }
};

}  // namespace vexo::models
