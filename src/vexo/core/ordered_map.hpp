// An insertion-ordered map: iteration yields entries in the order their keys
// were first inserted. Assigning to an existing key keeps its position.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexo/core/enum.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo {

// Keeps the entries in a vector in insertion order and, beside it, a hash index from key to
// position in that vector, so a lookup is one hash probe and iteration walks the vector. Both hold
// the same keys, and inserting, erasing and clearing change the two together. Appending may
// reallocate the vector and erasing shifts it, so references and iterators must not be kept across
// either. A key must not be changed through an iterator, as the index would keep the old one.
template <class Key, class Value, class Hash = KeyedHash>
class OrderedMap {
public:
    using value_type = std::pair<Key, Value>;
    using storage = std::vector<value_type>;
    using iterator = typename storage::iterator;
    using const_iterator = typename storage::const_iterator;

    OrderedMap() = default;
    // For a repeated key the last value wins at the first position: {a:1, b:2, a:3} gives a:3,
    // b:2.
    OrderedMap(std::initializer_list<value_type> items) {
        for (const auto& item : items) insert_or_assign(item.first, item.second);
    }

    [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
    [[nodiscard]] bool empty() const noexcept { return items_.empty(); }
    [[nodiscard]] bool contains(const Key& key) const { return index_.count(key) != 0; }

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }

    iterator find(const Key& key) {
        auto it = index_.find(key);
        return it == index_.end() ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(it->second);
    }
    const_iterator find(const Key& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(it->second);
    }

    // Inserts or replaces; an existing key keeps its position.
    Value& insert_or_assign(const Key& key, Value value) {
        // The size before the append is the position the new entry will get.
        const auto [it, fresh] = index_.try_emplace(key, items_.size());
        if (!fresh) {
            items_[it->second].second = std::move(value);
            return items_[it->second].second;
        }
        try {
            items_.emplace_back(key, std::move(value));
        } catch (...) {
            // Otherwise the index would name a position past the end of items_.
            index_.erase(it);
            throw;
        }
        return items_.back().second;
    }

    // A missing key is appended with a value-initialised Value, so even a read can grow the map.
    Value& operator[](const Key& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return items_[it->second].second;
        return insert_or_assign(key, Value{});
    }

    Value& at(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) throw KeyError(key_text(key));
        return items_[it->second].second;
    }
    const Value& at(const Key& key) const {
        auto it = index_.find(key);
        if (it == index_.end()) throw KeyError(key_text(key));
        return items_[it->second].second;
    }

    // Removes a key; later entries keep their relative order.
    bool erase(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        // Copied out first, since erasing the index entry invalidates the iterator.
        const std::size_t pos = it->second;
        index_.erase(it);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
        // Entries behind the gap moved down by one: after erasing position 1 of four, 2 and 3
        // become 1 and 2. This walk visits the whole index, so erase takes linear time.
        for (auto& entry : index_) {
            if (entry.second > pos) --entry.second;
        }
        return true;
    }

    void reserve(std::size_t n) {
        items_.reserve(n);
        index_.reserve(n);
    }

    void clear() {
        items_.clear();
        index_.clear();
    }

    // Moves an existing key to the end (least-recently-used bookkeeping).
    void move_to_end(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) throw KeyError(key_text(key));
        // The entry is taken out before erase destroys it, then appended as new: moving a in a, b,
        // c gives b, c, a.
        value_type entry = std::move(items_[it->second]);
        erase(key);
        insert_or_assign(entry.first, std::move(entry.second));
    }

    // Order counts: a:1, b:2 differs from b:2, a:1.
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.items_ == b.items_; }

private:
    static std::string key_text(const Key& key) {
        if constexpr (std::is_convertible_v<Key, std::string>) {
            return "'" + std::string(key) + "'";
        } else if constexpr (TextEnum<Key>) {
            return "'" + std::string(to_text(key)) + "'";
        } else if constexpr (std::is_arithmetic_v<Key>) {
            return std::to_string(key);
        } else {
            return "key not found";
        }
    }

    storage items_;
    std::unordered_map<Key, std::size_t, Hash, KeyedEqual> index_;
};

}  // namespace vexo
