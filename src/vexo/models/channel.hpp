// Channels bind a field of a data source to a visual variable of a mark.
// Every assignment to a channel's fields is validated (set_<field>, set()).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vexo/export/channel.h"
#include "vexo/models/base.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/field.hpp"

namespace vexo::models {

class ColorPalette;
class ShapePalette;

// clang-format off
#define VEXO_FIELDS_Channel(F)                                                                   \
    F(std::int64_t, id, 0, "Channel identifier (positive integer)", .required = true, .ge = 1,   \
      .xml = {.name = "id", .required = true}, .fact = {FactForm::Quoted})                       \
    F(std::string, label, "UNDEFINED", "Display label", .xml = {"label"},                        \
      .fact = {.form = FactForm::Quoted, .omit = "UNDEFINED"})                                   \
    F(UndefinableInteger, dataId, "UNDEFINED", "Referenced data ID (0 = empty)",                 \
      .xml = {"dataId"}, .fact = {FactForm::DataRef})                                            \
    F(UndefinableInteger, fieldId, "UNDEFINED", "Referenced field ID (0 = empty)",               \
      .xml = {"fieldId"}, .fact = {FactForm::FieldRef})                                          \
    F(UndefinableDouble, boundMin, "UNDEFINED", "Minimum bound", .xml = {"boundMin"},            \
      .fact = {FactForm::Quoted})                                                                \
    F(UndefinableDouble, boundMax, "UNDEFINED", "Maximum bound", .xml = {"boundMax"},            \
      .fact = {FactForm::Quoted})                                                                \
    F(ScaleType, scaleType, ScaleType::UNDEFINED, "Scale type", .xml = {"scaleType"},            \
      .fact = {.form = FactForm::Quoted, .omit = "UNDEFINED"})                                   \
    F(UndefinableInteger, categories, "UNDEFINED", "Number of categories",               \
      .xml = {.name = "categories", .omit = {"UNDEFINED"}})                                      \
    F(UndefinableBoolean, discrete, "UNDEFINED", "Whether channel is discrete",                  \
      .xml = {"discrete", XmlForm::FlagDigit}, .fact = {FactForm::Flag})                         \
    F(Ordering, ordering, Ordering::UNDEFINED,                                                   \
      "Category ordering for discrete channels: DECREASING (default), INCREASING, or NATURAL",   \
      .xml = {"ordering"})
#define VEXO_ALL_FIELDS_Channel(F) VEXO_FIELDS_Channel(F)
#define VEXO_FIELDS_NumericChannel(F)
#define VEXO_ALL_FIELDS_NumericChannel(F) VEXO_ALL_FIELDS_Channel(F)
#define VEXO_FIELDS_ColorChannel(F)                                                   \
    F(UndefinableInteger, colorPaletteId, "UNDEFINED", "Referenced color palette ID", \
      .xml = {"colorPaletteId"}, .fact = {FactForm::ColorPaletteRef})
#define VEXO_ALL_FIELDS_ColorChannel(F) VEXO_ALL_FIELDS_Channel(F) VEXO_FIELDS_ColorChannel(F)
#define VEXO_FIELDS_ShapeChannel(F)                                                   \
    F(UndefinableInteger, shapePaletteId, "UNDEFINED", "Referenced shape palette ID", \
      .xml = {"shapePaletteId"}, .fact = {FactForm::ShapePaletteRef})
#define VEXO_ALL_FIELDS_ShapeChannel(F) VEXO_ALL_FIELDS_Channel(F) VEXO_FIELDS_ShapeChannel(F)
// clang-format on

// A channel whose kind is not decided yet; the base of the three kinds.
class VEXO_CHANNEL_EXPORT Channel : public VexoBaseModel {
    VEXO_RECORD(Channel, VEXO_FIELDS_Channel, VEXO_ALL_FIELDS_Channel, VEXO_CHANNEL_EXPORT)
public:
    static constexpr bool validate_assignment = true;

    // The field that (dataId, fieldId) names; set by reference resolution.
    std::shared_ptr<Field> _field_ref;

    [[nodiscard]] const std::shared_ptr<Field>& field() const { return _field_ref; }
    // The `discrete` flag; false while it is unset.
    [[nodiscard]] bool isDiscrete() const;
    // A bound as a double when it holds a number (an integer bound 3 gives 3.0).
    [[nodiscard]] std::optional<double> getBoundMin() const;
    [[nodiscard]] std::optional<double> getBoundMax() const;
    // Upper minus lower bound, unsorted: reversed bounds give a negative extent.
    [[nodiscard]] std::optional<double> getExtent() const;
    // [lower, upper] when the channel has a linked field and two different
    // bounds; not sorted.
    [[nodiscard]] std::optional<std::array<double, 2>> bounds() const;
};

class VEXO_CHANNEL_EXPORT NumericChannel : public Channel {
    VEXO_RECORD(NumericChannel, VEXO_FIELDS_NumericChannel, VEXO_ALL_FIELDS_NumericChannel,
                VEXO_CHANNEL_EXPORT)
};

class VEXO_CHANNEL_EXPORT ColorChannel : public Channel {
    VEXO_RECORD(ColorChannel, VEXO_FIELDS_ColorChannel, VEXO_ALL_FIELDS_ColorChannel, VEXO_CHANNEL_EXPORT)
public:
    // The palette that colorPaletteId names; set by reference resolution.
    std::shared_ptr<ColorPalette> _palette_ref;
    [[nodiscard]] const std::shared_ptr<ColorPalette>& getPalette() const { return _palette_ref; }
};

class VEXO_CHANNEL_EXPORT ShapeChannel : public Channel {
    VEXO_RECORD(ShapeChannel, VEXO_FIELDS_ShapeChannel, VEXO_ALL_FIELDS_ShapeChannel, VEXO_CHANNEL_EXPORT)
public:
    // The shape palette that shapePaletteId names; set by reference resolution.
    std::shared_ptr<ShapePalette> _shape_palette_ref;
    [[nodiscard]] const std::shared_ptr<ShapePalette>& getPalette() const { return _shape_palette_ref; }
};

}  // namespace vexo::models
