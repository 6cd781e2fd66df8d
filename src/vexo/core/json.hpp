// The one dynamic value type of vexo: an insertion-ordered JSON value.
// Integers and floating-point numbers are distinct values (2 versus 2.0).
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace vexo {

using Json = nlohmann::ordered_json;

// An empty object with room for `n` keys. An ordered object keeps its
// entries in one vector of (const key, value) pairs, and growing that
// vector copies every value: an object that will hold a large value
// (a series' data, an option's series) reserves its keys first, so that
// later keys do not copy the large value.
inline Json json_object_with_room(std::size_t n) {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(n);
    return out;
}

// An empty array with room for `n` items.
inline Json json_array_with_room(std::size_t n) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(n);
    return out;
}

}  // namespace vexo
