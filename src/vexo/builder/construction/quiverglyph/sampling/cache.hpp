// The module caches of the vector-field marks: small process-wide maps that
// keep their keys in the order of first insertion and never hold more than
// VF_CACHE_MAX entries.
//
// The host may build figures and answer probes from several threads, so
// every cache carries its own mutex; values are shared, immutable objects,
// handed out as shared pointers that stay valid after eviction.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "vexo/builder/construction/quiverglyph/module.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/text.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

template <class V>
class ModuleCache {
public:
    using Value = std::shared_ptr<const V>;

    // Stores `value` under `key`. A present key keeps its place in the
    // order (storing again does not refresh its age); then the oldest
    // entries go until at most VF_CACHE_MAX remain. Keys compare by value
    // (1 and 1.0 are one key).
    void put(const Json& key, Value value) {
        std::lock_guard lock(mutex_);
        bool stored = false;
        for (auto& entry : entries_) {
            if (json_equal(entry.first, key)) {
                entry.second = std::move(value);
                stored = true;
                break;
            }
        }
        if (!stored) entries_.emplace_back(key, std::move(value));
        while (entries_.size() > VF_CACHE_MAX) entries_.erase(entries_.begin());
    }

    // The value under `key`; nullptr when absent.
    [[nodiscard]] Value get(const Json& key) const {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (json_equal(entry.first, key)) return entry.second;
        return nullptr;
    }

    // The keys, oldest first.
    [[nodiscard]] std::vector<Json> keys() const {
        std::lock_guard lock(mutex_);
        std::vector<Json> out;
        out.reserve(entries_.size());
        for (const auto& entry : entries_) out.push_back(entry.first);
        return out;
    }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Json, Value>> entries_;
};

// Stores `value` under `key` in `cache` and keeps it within VF_CACHE_MAX.
template <class V>
void cache_put(ModuleCache<V>& cache, const Json& key, typename ModuleCache<V>::Value value) {
    cache.put(key, std::move(value));
}

}  // namespace vexo::builder::construction::quiverglyph
