// The rounded corners of ECharts bars at each bar's tip (header only): a
// series rounds the top corners, and a bar below zero has its tip at the
// bottom, so it takes the corners turned upside down.
#pragma once

#include <cstddef>

#include "vexo/core/json.hpp"

namespace vexo::builder::construction {

// The height of one bar's data item: a number, the item at `height_index`
// of an array, or either of those under "value"; none for a gap.
inline const Json* bar_height_of(const Json& item, std::size_t height_index) {
    const Json& value = item.is_object() && item.contains("value") ? item.at("value") : item;
    if (value.is_number()) return &value;
    if (value.is_array() && value.size() > height_index && value[height_index].is_number())
        return &value[height_index];
    return nullptr;
}

// Every bar of the series' "data" that lies below zero takes `radius`
// ([top-left, top-right, bottom-right, bottom-left], the upright bar's
// corners) mirrored top to bottom in its own item style; the other bars
// keep the series' corners.
inline void round_bar_tips(Json& series, const Json& radius, std::size_t height_index = 0) {
    if (!series.contains("data") || !series["data"].is_array()) return;
    const Json flipped = Json::array({radius.at(3), radius.at(2), radius.at(1), radius.at(0)});
    for (Json& item : series["data"]) {
        const Json* height = bar_height_of(item, height_index);
        if (!height || !(height->get<double>() < 0)) continue;
        if (!item.is_object()) item = Json{{"value", item}};
        item["itemStyle"]["borderRadius"] = flipped;
    }
}

}  // namespace vexo::builder::construction
