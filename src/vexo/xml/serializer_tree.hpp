// The element tree behind the specification XML writer (serializer.hpp):
// the libxml2 tree of a document and the writers of its elements, for the
// writer's own sources and tests. A host writes XML through serializer.hpp,
// which names no libxml2 type.
#pragma once

#include <memory>
#include <string_view>

#include <libxml/tree.h>

#include "vexo/core/json.hpp"
#include "vexo/export/serializer.h"
#include "vexo/models/chartdoc.hpp"
#include "vexo/models/data.hpp"
#include "vexo/models/legend.hpp"
#include "vexo/xml/serializer.hpp"

namespace vexo::xml {

// Frees the whole tree that an element belongs to.
struct VEXO_SERIALIZER_EXPORT FreeTree {
    void operator()(xmlNode* root) const noexcept;
};

// The root element of a tree that the holder owns; destroying it frees the
// tree (the document and every element).
using RootPtr = std::unique_ptr<xmlNode, FreeTree>;

// A new tree holding the whole document; returns its root element.
VEXO_SERIALIZER_TESTED RootPtr _build_tree(const models::ChartDoc& spec);
VEXO_SERIALIZER_TESTED RootPtr _build_tree(const models::ChartDocAI& spec);

// Sets attribute `name` of `el`: a boolean as "TRUE" or "FALSE", anything
// else in its text form. An existing attribute keeps its place.
VEXO_SERIALIZER_TESTED void _set_attr(xmlNode* el, std::string_view name, const Json& value);

// Sets attribute `name` of `el` from a channel-slot value: a ChannelState
// text as it is, an integer above 0 as its digits, 0 or less as
// "UNDESIRED", anything else in its text form.
VEXO_SERIALIZER_TESTED void _set_channel_attr(xmlNode* el, std::string_view name, const Json& value);

// ---- element writers ----------------------------------------------------------

// <fields> (always, also for no fields) with one <field> per record.
VEXO_SERIALIZER_TESTED void _serialize_fields(xmlNode* parent, const models::FieldList& fields);
// <rawData id name [rows]> holding <fields> and <file>.
VEXO_SERIALIZER_TESTED void _serialize_raw_data(xmlNode* parent, const models::RawData& data);
// <transformedData id name [rows]> holding <fields>, <originalDataId>,
// <transform> and <parameter>.
VEXO_SERIALIZER_TESTED void _serialize_transformed_data(xmlNode* parent, const models::TransformedData& data);
// <colorPalette id name type size flipped> with one <color> per custom colour.
VEXO_SERIALIZER_TESTED void _serialize_color_palette(xmlNode* parent, const models::ColorPalette& palette);
// <shapePalette id> with one <shape> per shape.
VEXO_SERIALIZER_TESTED void _serialize_shape_palette(xmlNode* parent, const models::ShapePalette& palette);
// The four channel groups, always all four, in the order undefined,
// numeric, colour, shape.
VEXO_SERIALIZER_TESTED void _serialize_channels(xmlNode* parent, const models::ChannelGroup& channels);
// One channel element named `tag` with the ten common attributes; returns it.
xmlNode* _serialize_channel(xmlNode* parent, std::string_view tag,
                            const models::Channel& ch);
// One element named by the mark's tag: id, name, the slots, the settings.
VEXO_SERIALIZER_TESTED void _serialize_mark(xmlNode* parent, const models::Mark& mark);
// <space> with its four scalings and an optional <clippingPlanes>.
VEXO_SERIALIZER_TESTED void _serialize_space(xmlNode* parent, const models::Space& space);
// <rendering> with its four settings.
VEXO_SERIALIZER_TESTED void _serialize_rendering(xmlNode* parent, const models::Rendering& rendering);
// <legend title description> with the non-empty containers of reference
// lines, reference shapes, relative lines and annotations.
VEXO_SERIALIZER_TESTED void _serialize_legend(xmlNode* parent, const models::Legend& legend);

}  // namespace vexo::xml
