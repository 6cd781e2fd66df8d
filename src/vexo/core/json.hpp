// The one dynamic value type of vexo: an insertion-ordered JSON value.
// Integers and floating-point numbers are distinct values (2 versus 2.0).
#pragma once

#include <cstddef>
#include <utility>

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

// Room for `n` keys in the object `object`. Where the storage has to grow,
// its values are moved to the larger storage (growing it by an insertion
// would copy them, nested values and all).
inline void json_object_reserve(Json& object, std::size_t n) {
    auto& items = object.get_ref<Json::object_t&>();
    if (items.capacity() >= n) return;
    Json::object_t grown;
    grown.reserve(n);
    for (auto& [key, value] : items) grown.emplace_back(key, std::move(value));
    items = std::move(grown);
}

// An empty array with room for `n` items.
inline Json json_array_with_room(std::size_t n) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(n);
    return out;
}

}  // namespace vexo
