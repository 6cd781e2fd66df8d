/*
 * Turns the ids that channels and marks hold into shared pointers to the records they name.
 * resolve_references first indexes the document's lists by id, then links fields to data sets,
 * channels to fields and palettes, and lastly mark slots to channels. The links are a snapshot:
 * after a list or an id changes, it has to run again. Where ids repeat, these indexes keep the
 * last record, while the find methods of ChannelGroup return the first.
 */
#include "vexo/models/chartdoc.hpp"
#include "vexo/core/keyed_hash.hpp"

#include <map>
#include <unordered_map>
#include <utility>

namespace vexo::models {

VEXO_RECORD_IMPL(ChannelGroup, VEXO_ALL_FIELDS_ChannelGroup)
VEXO_RECORD_IMPL(ChartDocAI, VEXO_ALL_FIELDS_ChartDocAI)
VEXO_RECORD_IMPL(ChartDoc, VEXO_ALL_FIELDS_ChartDoc)

namespace {

template <class T>
std::shared_ptr<T> first_with_id(const std::vector<std::shared_ptr<T>>& list, std::int64_t id) {
    // A plain walk that passes over null entries, so its cost grows with the list and the earliest
    // of several equal ids wins.
    for (const auto& item : list) {
        if (item && item->id == id) return item;
    }
    return nullptr;
}

// A positive integer id held by an undefinable integer, or nullopt.
std::optional<std::int64_t> positive_id(const UndefinableInteger& value) {
    // Zero and negative ids count as no reference, the same as an unset value.
    const auto id = value.get();
    return id && *id > 0 ? id : std::nullopt;
}

using ChannelMap = vexo::KeyedMap<std::int64_t, std::shared_ptr<Channel>>;

// Stores channels of one kind under the common base pointer, so that the three kinds can be
// searched through one map type.
template <class T>
ChannelMap channel_map(const std::vector<std::shared_ptr<T>>& list) {
    ChannelMap out;
    for (const auto& channel : list) {
        if (channel) out[channel->id] = channel;  // the last one in list order wins
    }
    return out;
}

}  // namespace

ChannelList ChannelGroup::all_channels() const {
    ChannelList out;
    out.reserve(undefined_channels.size() + numeric_channels.size() + color_channels.size() +
                shape_channels.size());
    out.insert(out.end(), undefined_channels.begin(), undefined_channels.end());
    out.insert(out.end(), numeric_channels.begin(), numeric_channels.end());
    out.insert(out.end(), color_channels.begin(), color_channels.end());
    out.insert(out.end(), shape_channels.begin(), shape_channels.end());
    return out;
}

std::shared_ptr<NumericChannel> ChannelGroup::find_numeric(std::int64_t channel_id) const {
    return first_with_id(numeric_channels, channel_id);
}

std::shared_ptr<ColorChannel> ChannelGroup::find_color(std::int64_t channel_id) const {
    return first_with_id(color_channels, channel_id);
}

std::shared_ptr<ShapeChannel> ChannelGroup::find_shape(std::int64_t channel_id) const {
    return first_with_id(shape_channels, channel_id);
}

// Follows the order of all_channels: if a numeric and a colour channel both have id 3, the numeric
// one is returned.
std::shared_ptr<Channel> ChannelGroup::find_any(std::int64_t channel_id) const {
    return first_with_id(all_channels(), channel_id);
}

void _resolve_mark_channels(Mark& mark, const ChannelMap& nc_map, const ChannelMap& cc_map,
                            const ChannelMap& sc_map) {
    const std::pair<std::string_view, const ChannelMap*> type_map[] = {
        {"numeric", &nc_map}, {"color", &cc_map}, {"shape", &sc_map}};
    // Collected apart and moved into the mark at the end, so an exception on the way leaves the
    // mark's earlier links as they were.
    ResolvedChannels resolved;
    for (const auto& [slot, info] : mark.channel_slots()) {
        const Json value = mark.get(slot);
        // A slot that holds no integer, or one below 1, names no channel and gets no entry.
        if (!value.is_number_integer() || value.get<std::int64_t>() <= 0) continue;
        const ChannelMap* map = nullptr;
        for (const auto& [kind, candidate] : type_map) {
            if (kind == info.channel_type) map = candidate;
        }
        // Reached only by a slot with a positive id, so a slot of an unlisted kind does no harm
        // while it is empty.
        if (map == nullptr) throw LookupError("'" + info.channel_type + "'");
        auto it = map->find(value.get<std::int64_t>());
        // An id without a channel leaves the slot out of the result instead of storing a null
        // pointer.
        if (it != map->end()) resolved.insert_or_assign(slot, it->second);
    }
    mark._resolved_channels = std::move(resolved);
}

void ChartDoc::resolve_references() {
    // 1-3: lookup maps from the current lists; the last record with a key wins.
    std::map<std::pair<std::int64_t, std::int64_t>, std::shared_ptr<Field>> field_map;
    for (const auto& data : datas) {
        if (!data) continue;
        for (const auto& field : data->fields) {
            // The data set's id is part of the key because field ids may repeat between data sets:
            // field 3 of data 1 and field 3 of data 2 are separate entries.
            if (field) field_map[{data->id, field->id}] = field;
        }
    }
    vexo::KeyedMap<std::int64_t, std::shared_ptr<ColorPalette>> palette_map;
    for (const auto& palette : color_palettes) {
        if (palette) palette_map[palette->id] = palette;
    }
    vexo::KeyedMap<std::int64_t, std::shared_ptr<ShapePalette>> shape_palette_map;
    for (const auto& palette : shape_palettes) {
        if (palette) shape_palette_map[palette->id] = palette;
    }
    const ChannelMap nc_map = channel_map(channels.numeric_channels);
    const ChannelMap cc_map = channel_map(channels.color_channels);
    const ChannelMap sc_map = channel_map(channels.shape_channels);

    // 4: fields to their data sets.
    for (const auto& data : datas) {
        if (!data) continue;
        for (const auto& field : data->fields) {
            if (field) field->_data_ref = data;
        }
    }

    // 5: channels to fields, and unset bounds from the field.
    for (const auto& channel : channels.all_channels()) {
        if (!channel) continue;
        const auto data_id = positive_id(channel->dataId);
        const auto field_id = positive_id(channel->fieldId);
        // Without both ids the channel keeps the link it had; with both ids but no such field, the
        // link is cleared below.
        if (!data_id || !field_id) continue;
        auto it = field_map.find({*data_id, *field_id});
        channel->_field_ref = it == field_map.end() ? nullptr : it->second;
        if (!channel->_field_ref) continue;
        // Each bound is filled on its own. With boundMin set to 0, boundMax unset and a field
        // running from 5 to 50, the channel ends with 0 and 50.
        if (!channel->boundMin.is_set()) {
            if (const auto& min = channel->_field_ref->getMin()) channel->set_boundMin(*min);
        }
        if (!channel->boundMax.is_set()) {
            if (const auto& max = channel->_field_ref->getMax()) channel->set_boundMax(*max);
        }
    }

    // 6-7: colour and shape channels to their palettes.
    for (const auto& channel : channels.color_channels) {
        if (!channel) continue;
        // As with fields, an unknown palette id clears the link, while a missing id leaves it
        // alone.
        if (const auto id = positive_id(channel->colorPaletteId)) {
            auto it = palette_map.find(*id);
            channel->_palette_ref = it == palette_map.end() ? nullptr : it->second;
        }
    }
    for (const auto& channel : channels.shape_channels) {
        if (!channel) continue;
        if (const auto id = positive_id(channel->shapePaletteId)) {
            auto it = shape_palette_map.find(*id);
            channel->_shape_palette_ref = it == shape_palette_map.end() ? nullptr : it->second;
        }
    }

    // 8: mark slots to channels.
    for (const auto& mark : marks) {
        // An exception from one mark ends the loop, with the channels and the earlier marks
        // already linked.
        if (mark) _resolve_mark_channels(*mark, nc_map, cc_map, sc_map);
    }
}

}  // namespace vexo::models
