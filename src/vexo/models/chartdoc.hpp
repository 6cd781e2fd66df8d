// The root document of a specification, its reduced form without data sets,
// the channel group, and the resolution of id references into links.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexo/export/chartdoc.h"
#include "vexo/models/base.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/data.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/legend.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/models/rendering.hpp"
#include "vexo/models/space.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::models {

using ChannelList = std::vector<std::shared_ptr<Channel>>;
using NumericChannelList = std::vector<std::shared_ptr<NumericChannel>>;
using ColorChannelList = std::vector<std::shared_ptr<ColorChannel>>;
using ShapeChannelList = std::vector<std::shared_ptr<ShapeChannel>>;
using DataList = std::vector<std::shared_ptr<Data>>;
using ColorPaletteList = std::vector<std::shared_ptr<ColorPalette>>;
using ShapePaletteList = std::vector<std::shared_ptr<ShapePalette>>;
using MarkList = std::vector<std::shared_ptr<Mark>>;

// clang-format off
#define VEXO_FIELDS_ChannelGroup(F)                              \
    F(ChannelList, undefined_channels, {}, "")                   \
    F(NumericChannelList, numeric_channels, {}, "")              \
    F(ColorChannelList, color_channels, {}, "")                  \
    F(ShapeChannelList, shape_channels, {}, "")
#define VEXO_ALL_FIELDS_ChannelGroup(F) VEXO_FIELDS_ChannelGroup(F)
// clang-format on

// The channels of a document, one list per kind. Searches walk the lists.
class VEXO_CHARTDOC_EXPORT ChannelGroup : public VexoBaseModel {
    VEXO_RECORD(ChannelGroup, VEXO_FIELDS_ChannelGroup, VEXO_ALL_FIELDS_ChannelGroup, VEXO_CHARTDOC_EXPORT)
public:
    static ChannelGroup defaults() { return ChannelGroup(Init{}); }

    // Undefined, numeric, colour, then shape channels; a new list of the shared channels.
    [[nodiscard]] ChannelList all_channels() const;
    // The first channel of the list with this id, or null.
    [[nodiscard]] std::shared_ptr<NumericChannel> find_numeric(std::int64_t channel_id) const;
    [[nodiscard]] std::shared_ptr<ColorChannel> find_color(std::int64_t channel_id) const;
    [[nodiscard]] std::shared_ptr<ShapeChannel> find_shape(std::int64_t channel_id) const;
    [[nodiscard]] std::shared_ptr<Channel> find_any(std::int64_t channel_id) const;
};

// clang-format off
#define VEXO_DOC_FIELDS_HEAD_(F)                                                       \
    F(std::string, name, "UserFile", "Visualization name")                             \
    F(Coordinates, coordinates, Coordinates::UNDEFINED, "Coordinate system")
#define VEXO_DOC_FIELDS_TAIL_(F)                                                       \
    F(ColorPaletteList, color_palettes, {}, "")                                        \
    F(ShapePaletteList, shape_palettes, {}, "")                                        \
    F(ChannelGroup, channels, ChannelGroup::defaults(), "")                            \
    F(MarkList, marks, {}, "")                                                         \
    F(Space, space, Space::defaults(), "")                                             \
    F(std::optional<Rendering>, rendering, std::nullopt, "")                           \
    F(std::optional<Legend>, legend, std::nullopt, "")
#define VEXO_FIELDS_ChartDocAI(F) VEXO_DOC_FIELDS_HEAD_(F) VEXO_DOC_FIELDS_TAIL_(F)
#define VEXO_ALL_FIELDS_ChartDocAI(F) VEXO_FIELDS_ChartDocAI(F)
#define VEXO_FIELDS_ChartDoc(F) \
    VEXO_DOC_FIELDS_HEAD_(F) F(DataList, datas, {}, "") VEXO_DOC_FIELDS_TAIL_(F)
#define VEXO_ALL_FIELDS_ChartDoc(F) VEXO_FIELDS_ChartDoc(F)
// clang-format on

// A specification without data sets.
class VEXO_CHARTDOC_EXPORT ChartDocAI : public VexoBaseModel {
    VEXO_RECORD(ChartDocAI, VEXO_FIELDS_ChartDocAI, VEXO_ALL_FIELDS_ChartDocAI, VEXO_CHARTDOC_EXPORT)
public:
    static ChartDocAI defaults() { return ChartDocAI(Init{}); }
};

// The root record of a specification.
class VEXO_CHARTDOC_EXPORT ChartDoc : public VexoBaseModel {
    VEXO_RECORD(ChartDoc, VEXO_FIELDS_ChartDoc, VEXO_ALL_FIELDS_ChartDoc, VEXO_CHARTDOC_EXPORT)
public:
    static ChartDoc defaults() { return ChartDoc(Init{}); }

    [[nodiscard]] const std::string& getName() const { return name; }
    // The document's own list of data sets.
    [[nodiscard]] DataList& getDatas() { return datas; }
    [[nodiscard]] const DataList& getDatas() const { return datas; }

    // Links the ids held by fields, channels and marks to the records they
    // name, and fills unset channel bounds from the linked field. A
    // reference that leads nowhere is no error.
    void resolve_references();
};

// Replaces a mark's resolved channels with those its slots name; only the
// map of the slot's own channel kind is searched.
void _resolve_mark_channels(
    Mark& mark, const vexo::KeyedMap<std::int64_t, std::shared_ptr<Channel>>& nc_map,
    const vexo::KeyedMap<std::int64_t, std::shared_ptr<Channel>>& cc_map,
    const vexo::KeyedMap<std::int64_t, std::shared_ptr<Channel>>& sc_map);

}  // namespace vexo::models
