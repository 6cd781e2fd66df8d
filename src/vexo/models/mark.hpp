// Marks: the record of one visual mark and its nineteen kinds.
//
// A mark's channel slots are the fields whose type is a channel reference
// (NumericRef, ColorRef, ShapeRef); its settings are the other fields that a
// kind adds. Reference resolution of the document fills `_resolved_channels`,
// which the slot accessors (`channel("x_channel")`, `x_channel()`) read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/ordered_map.hpp"
#include "vexo/export/mark.h"
#include "vexo/models/base.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/enums.hpp"

namespace vexo::models {

class Mark;

using SlotTable = OrderedMap<std::string, ChannelRefInfo>;
using ResolvedChannels = OrderedMap<std::string, std::shared_ptr<Channel>>;

// What is known of a mark class: its name, tag, tables and a factory.
struct MarkClass {
    std::string name;  // "PointMark"
    std::string tag;   // "point"
    const RecordInfo* record = nullptr;
    // Slot name to its ChannelRefInfo, in field order (base slots first).
    SlotTable channel_slots;
    // Accessor base name (slot name or its snake_case form) to slot name.
    OrderedMap<std::string, std::string> accessor_to_field;
    // The settings the kind adds (fields after Mark's that are no slots).
    std::vector<std::string> settings;
    // Builds a mark of this class from a Json object of field values.
    std::function<std::shared_ptr<Mark>(const Json&)> create;
};

namespace detail {
MarkClass build_mark_class(const RecordInfo& record, std::string tag,
                           std::function<std::shared_ptr<Mark>(const Json&)> create);
// snake_case of a slot name: "_" before a capital that follows a lower-case
// letter or a digit, then lower case.
VEXO_MARK_TESTED std::string snake_case(std::string_view name);
}  // namespace detail

// clang-format off
#define VEXO_FIELDS_Mark(F)                                                                    \
    F(std::int64_t, id, 0, "Mark identifier (positive integer)", .required = true, .ge = 1)    \
    F(std::string, name, "", "Mark name", .required = true)                                    \
    F(NumericRef, x, {}, "X NumericChannel ID")                                                \
    F(NumericRef, y, {}, "Y NumericChannel ID")                                                \
    F(NumericRef, z, {}, "Z NumericChannel ID")                                                \
    F(ColorRef, color, {}, "ColorChannel ID")                                                  \
    F(NumericRef, time, {}, "Time NumericChannel ID")
#define VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Mark(F)
// clang-format on

// Inside the class body of a mark kind.
#define VEXO_MARK_KIND(Class, Tag)                                         \
public:                                                                    \
    static constexpr std::string_view TAG = Tag;                           \
    VEXO_MARK_EXPORT static const ::vexo::models::MarkClass& mark_class(); \
    [[nodiscard]] const ::vexo::models::MarkClass& kind() const override { \
        return mark_class();                                               \
    }                                                                      \
                                                                           \
protected:                                                                 \
    void init_private() {                                                  \
        _tag = std::string(TAG);                                           \
    }                                                                      \
                                                                           \
public:

class VEXO_MARK_EXPORT Mark : public VexoBaseModel {
    VEXO_RECORD(Mark, VEXO_FIELDS_Mark, VEXO_ALL_FIELDS_Mark, VEXO_MARK_EXPORT)
public:
    static constexpr bool validate_assignment = true;
    static constexpr std::string_view TAG = "mark";
    static const MarkClass& mark_class();
    // The class of this mark (its most derived kind).
    [[nodiscard]] virtual const MarkClass& kind() const { return mark_class(); }

    // The kind's tag; assignable, every kind starts with its own.
    std::string _tag = "mark";
    // Slot name to the channel the slot resolved to; set by reference resolution.
    ResolvedChannels _resolved_channels;

    // Builds a mark of the class named under "_class" (default "Mark").
    static std::shared_ptr<Mark> from_json_any(const Json& object);

    [[nodiscard]] const SlotTable& channel_slots() const { return kind().channel_slots; }
    [[nodiscard]] const OrderedMap<std::string, std::string>& _accessor_to_field() const {
        return kind().accessor_to_field;
    }

    // The resolved channel of an accessor name ("x_channel",
    // "node_properties_channel"); null for a slot that did not resolve or a
    // name that is no slot. AttributeError when the name does not end with
    // "_channel" or begins with "_".
    [[nodiscard]] std::shared_ptr<Channel> channel(std::string_view accessor) const;

    [[nodiscard]] std::shared_ptr<Channel> x_channel() const { return slot_channel("x"); }
    [[nodiscard]] std::shared_ptr<Channel> y_channel() const { return slot_channel("y"); }
    [[nodiscard]] std::shared_ptr<Channel> z_channel() const { return slot_channel("z"); }
    [[nodiscard]] std::shared_ptr<Channel> color_channel() const { return slot_channel("color"); }
    [[nodiscard]] std::shared_ptr<Channel> time_channel() const { return slot_channel("time"); }
    [[nodiscard]] std::shared_ptr<Channel> size_channel() const { return slot_channel("size"); }
    [[nodiscard]] std::shared_ptr<Channel> shape_channel() const { return slot_channel("shape"); }
    [[nodiscard]] std::shared_ptr<Channel> high_channel() const { return slot_channel("high"); }
    [[nodiscard]] std::shared_ptr<Channel> low_channel() const { return slot_channel("low"); }
    [[nodiscard]] std::shared_ptr<Channel> upper_y_channel() const { return slot_channel("upper_y"); }
    [[nodiscard]] std::shared_ptr<Channel> lower_y_channel() const { return slot_channel("lower_y"); }
    [[nodiscard]] std::shared_ptr<Channel> source_channel() const { return slot_channel("source"); }
    [[nodiscard]] std::shared_ptr<Channel> target_channel() const { return slot_channel("target"); }
    [[nodiscard]] std::shared_ptr<Channel> sources_channel() const { return slot_channel("sources"); }
    [[nodiscard]] std::shared_ptr<Channel> targets_channel() const { return slot_channel("targets"); }
    [[nodiscard]] std::shared_ptr<Channel> node_properties_channel() const {
        return slot_channel("nodeProperties");
    }
    [[nodiscard]] std::shared_ptr<Channel> dim4_channel() const { return slot_channel("dim4"); }
    [[nodiscard]] std::shared_ptr<Channel> dim5_channel() const { return slot_channel("dim5"); }
    [[nodiscard]] std::shared_ptr<Channel> dim6_channel() const { return slot_channel("dim6"); }
    [[nodiscard]] std::shared_ptr<Channel> parent_channel() const { return slot_channel("parent"); }
    [[nodiscard]] std::shared_ptr<Channel> u_channel() const { return slot_channel("u"); }
    [[nodiscard]] std::shared_ptr<Channel> v_channel() const { return slot_channel("v"); }
    [[nodiscard]] std::shared_ptr<Channel> w_channel() const { return slot_channel("w"); }
    [[nodiscard]] std::shared_ptr<Channel> cells_channel() const { return slot_channel("cells"); }
    [[nodiscard]] std::shared_ptr<Channel> geometry_channel() const { return slot_channel("geometry"); }

    // True when any slot holds an integer (whatever its value).
    [[nodiscard]] bool isDefined() const;
    // A copy of the resolved channels (the channels themselves are shared).
    [[nodiscard]] ResolvedChannels get_all_resolved_channels() const { return _resolved_channels; }
    // The kind's settings, by name, with their values as stored.
    [[nodiscard]] virtual Json extra_xml_attrs() const;
    // The kind's setting `name` when it holds a number (an integer stays an
    // integer), else `fallback` (an unset "UNDEFINED", a flag, a setting
    // the kind does not have).
    [[nodiscard]] Json number_setting(std::string_view name, Json fallback) const;
    // The kind's settings that hold a value, in order, with the values that
    // solver facts carry: a flag as the integer 1 or 0, a number as it is,
    // an enumeration member as its text.
    [[nodiscard]] std::vector<std::pair<std::string, Json>> fact_settings() const;
    // One solver fact per set setting: attribute(<target_id>,<name>,<value>),
    // a text value in double quotes.
    [[nodiscard]] virtual std::vector<std::string> extra_asp_facts(std::string_view target_id) const;

protected:
    void init_private() { _tag = std::string(TAG); }

private:
    [[nodiscard]] std::shared_ptr<Channel> slot_channel(const std::string& slot) const;
};

// clang-format off
#define VEXO_FIELDS_PointMark(F)                                                   \
    F(ShapeRef, shape, {}, "ShapeChannel ID")                                      \
    F(NumericRef, size, {}, "Size NumericChannel ID")                              \
    F(UndefinableDouble, pointSize, "UNDEFINED", "Glyph size scaling factor")      \
    F(UndefinableDouble, pointOpacity, "UNDEFINED", "Glyph opacity")
#define VEXO_FIELDS_Node(F)                                                        \
    F(NumericRef, sources, {}, "Source nodes NumericChannel ID")                   \
    F(NumericRef, targets, {}, "Target nodes NumericChannel ID")                   \
    F(NumericRef, nodeProperties, {}, "Node properties NumericChannel ID")         \
    F(UndefinableBoolean, is3D, "UNDEFINED", "Force-directed layout in 3D")
#define VEXO_FIELDS_LineMark(F)                                                    \
    F(NumericRef, size, {}, "Size NumericChannel ID")                              \
    F(NumericRef, upper_y, {}, "Upper Y band NumericChannel ID")                   \
    F(NumericRef, lower_y, {}, "Lower Y band NumericChannel ID")                   \
    F(UndefinableBoolean, smooth, "UNDEFINED", "Catmull-Rom smoothing")
#define VEXO_GRID_SETTINGS_(F)                                                     \
    F(UndefinableInteger, resolution, "UNDEFINED", "Grid resolution")              \
    F(InterpolationType, interpolation, InterpolationType::UNDEFINED, "Interpolation method") \
    F(UndefinableDouble, radius, "UNDEFINED", "Influence radius")                  \
    F(UndefinableDouble, influence, "UNDEFINED", "Influence factor")
#define VEXO_FIELDS_UniGridMark(F) VEXO_GRID_SETTINGS_(F)
#define VEXO_FIELDS_Contour(F)                                                     \
    VEXO_GRID_SETTINGS_(F)                                                         \
    F(ContourFillMode, fill, ContourFillMode::UNDEFINED, "Contour fill mode (LINES, HYBRID, FILLED)") \
    F(UndefinableDouble, delta, "UNDEFINED", "Contour delta")
#define VEXO_FIELDS_Surface(F) VEXO_GRID_SETTINGS_(F)
#define VEXO_FIELDS_Voxel(F)                                                       \
    F(UndefinableBoolean, volumetric, "UNDEFINED", "3D volume vs 2D image")        \
    F(UndefinableBoolean, showMPR, "UNDEFINED", "Show multiplanar reconstruction view") \
    F(UndefinableDouble, windowWidth, "UNDEFINED", "Display window width (CT/MRI)") \
    F(UndefinableDouble, windowLevel, "UNDEFINED", "Display window level (CT/MRI)")
#define VEXO_FIELDS_BarMark(F)
#define VEXO_FIELDS_Histogram(F)                                                   \
    F(UndefinableDouble, bins, "UNDEFINED", "Number of bins")
#define VEXO_FIELDS_MeshCellMark(F)                                                \
    F(NumericRef, cells, {}, "Cells NumericChannel ID")
#define VEXO_FIELDS_BoxViolin(F)                                                   \
    F(UndefinableBoolean, violin, "UNDEFINED", "Show violin plot")                 \
    F(UndefinableBoolean, horizontal, "UNDEFINED", "Horizontal orientation")
#define VEXO_FIELDS_Sector(F)                                                      \
    F(UndefinableBoolean, donut, "UNDEFINED", "Donut style")
#define VEXO_FIELDS_Text(F)
#define VEXO_FIELDS_Choropleth(F)                                                  \
    F(NumericRef, geometry, {}, "Geometry NumericChannel ID")
#define VEXO_FIELDS_Candle(F)                                                      \
    F(NumericRef, high, {}, "High NumericChannel ID")                              \
    F(NumericRef, low, {}, "Low NumericChannel ID")
#define VEXO_FIELDS_Flow(F)                                                        \
    F(NumericRef, source, {}, "Source NumericChannel ID")                          \
    F(NumericRef, target, {}, "Target NumericChannel ID")
#define VEXO_FIELDS_Parallel(F)                                                    \
    F(NumericRef, dim4, {}, "4th dimension NumericChannel ID")                       \
    F(NumericRef, dim5, {}, "5th dimension NumericChannel ID")                       \
    F(NumericRef, dim6, {}, "6th dimension NumericChannel ID")
#define VEXO_FIELDS_Partition(F)                                                   \
    F(NumericRef, parent, {}, "Parent NumericChannel ID")
#define VEXO_FIELDS_VectorField(F)                                                 \
    F(NumericRef, u, {}, "U component NumericChannel ID")                          \
    F(NumericRef, v, {}, "V component NumericChannel ID")                          \
    F(NumericRef, w, {}, "W component NumericChannel ID")                          \
    F(UndefinableDouble, scale, "UNDEFINED", "Vector glyph scale factor")          \
    F(UndefinableBoolean, use_arrows, true, "Show arrow glyphs (default True)")    \
    F(UndefinableBoolean, use_streamlines, false, "Show streamlines (default False)") \
    F(UndefinableBoolean, useCones, "UNDEFINED", "Cone glyphs in 3D")              \
    F(UndefinableBoolean, animateFlow, "UNDEFINED", "Animate streamline flow")     \
    F(UndefinableDouble, animationSpeed, "UNDEFINED", "Streamline animation speed") \
    F(UndefinableInteger, streamlineDensity, "UNDEFINED", "Streamline density")    \
    F(UndefinableDouble, tubeDiameter, "UNDEFINED", "Streamline tube diameter")

// The kinds: class, base, tag.
#define VEXO_MARK_KINDS(K)                                                         \
    K(PointMark, Mark, "point")                                                    \
    K(Node, PointMark, "node")                                                     \
    K(LineMark, Mark, "line")                                                      \
    K(UniGridMark, Mark, "unigrid")                                                \
    K(Contour, Mark, "contour")                                                    \
    K(Surface, Mark, "surface")                                                    \
    K(Voxel, Mark, "voxel")                                                        \
    K(BarMark, Mark, "bar")                                                        \
    K(Histogram, Mark, "histogram")                                                \
    K(MeshCellMark, Mark, "meshcell")                                              \
    K(BoxViolin, Mark, "box")                                                      \
    K(Sector, Mark, "sector")                                                      \
    K(Text, Mark, "text")                                                          \
    K(Choropleth, Mark, "choropleth")                                              \
    K(Candle, Mark, "candle")                                                      \
    K(Flow, Mark, "flow")                                                          \
    K(Parallel, Mark, "parallel")                                                  \
    K(Partition, Mark, "partition")                                                \
    K(VectorField, Mark, "vector")

#define VEXO_ALL_FIELDS_PointMark(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_PointMark(F)
#define VEXO_ALL_FIELDS_Node(F) VEXO_ALL_FIELDS_PointMark(F) VEXO_FIELDS_Node(F)
#define VEXO_ALL_FIELDS_LineMark(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_LineMark(F)
#define VEXO_ALL_FIELDS_UniGridMark(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_UniGridMark(F)
#define VEXO_ALL_FIELDS_Contour(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Contour(F)
#define VEXO_ALL_FIELDS_Surface(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Surface(F)
#define VEXO_ALL_FIELDS_Voxel(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Voxel(F)
#define VEXO_ALL_FIELDS_BarMark(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_BarMark(F)
#define VEXO_ALL_FIELDS_Histogram(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Histogram(F)
#define VEXO_ALL_FIELDS_MeshCellMark(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_MeshCellMark(F)
#define VEXO_ALL_FIELDS_BoxViolin(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_BoxViolin(F)
#define VEXO_ALL_FIELDS_Sector(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Sector(F)
#define VEXO_ALL_FIELDS_Text(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Text(F)
#define VEXO_ALL_FIELDS_Choropleth(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Choropleth(F)
#define VEXO_ALL_FIELDS_Candle(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Candle(F)
#define VEXO_ALL_FIELDS_Flow(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Flow(F)
#define VEXO_ALL_FIELDS_Parallel(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Parallel(F)
#define VEXO_ALL_FIELDS_Partition(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_Partition(F)
#define VEXO_ALL_FIELDS_VectorField(F) VEXO_ALL_FIELDS_Mark(F) VEXO_FIELDS_VectorField(F)

#define VEXO_DECLARE_MARK_KIND_(Class, Base, Tag)                                  \
    class VEXO_MARK_EXPORT Class : public Base {                                   \
        VEXO_RECORD(Class, VEXO_FIELDS_##Class, VEXO_ALL_FIELDS_##Class, VEXO_MARK_EXPORT) \
        VEXO_MARK_KIND(Class, Tag)                                                 \
    };
// clang-format on

VEXO_MARK_KINDS(VEXO_DECLARE_MARK_KIND_)

// Tag to mark class, in the order: the nineteen kinds, then
// "not_implemented_yet" and "mark" for the plain Mark.
VEXO_MARK_EXPORT const OrderedMap<std::string, const MarkClass*>& MARK_TAG_MAP();

// The class of a tag; the plain Mark for a tag the map lacks.
VEXO_MARK_EXPORT const MarkClass& mark_class_for_tag(std::string_view tag);

}  // namespace vexo::models
