// The host's per-build state object.
//
// A State holds one insertion-ordered key space of Json values: the user's
// settings ("point.pointSize", "space.clipping.mode"), the theme name under
// "PlotTheme", the build journal under "scenejournal"... A key names one
// setting whatever route a caller reads it by. Beside the values, a State
// keeps typed host objects by key, for the few caches that are not data
// (they live in a key space of their own and never show among the values).
//
// Thread safety: every member may be called from any thread. Readers share
// a lock and get copies, so the loader's prefetch worker can read settings
// while the host's thread writes them. update() runs its callable under the
// exclusive lock: the callable must not call back into the same State.
//
// Callbacks that outlive the build (click handlers, camera observers,
// render hooks) keep a Watched<State> made with life_token(), never a bare
// pointer: a State the host destroyed is then seen as gone.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/lifetime.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/core.h"

namespace vexo {

class VEXO_CORE_EXPORT State {
public:
    State();
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // ---- Json values

    // Whether a value is stored under the key (a stored null counts).
    [[nodiscard]] bool contains(std::string_view key) const;

    // A copy of the value under the key; nullopt when the key is absent. A
    // stored null comes back as null.
    [[nodiscard]] std::optional<Json> find(std::string_view key) const;

    // A copy of the value under the key, or `fallback` when the key is
    // absent (a stored null is returned as null, not replaced).
    [[nodiscard]] Json get(std::string_view key, Json fallback = nullptr) const;

    // Stores the value as given. A new key goes last; an existing key keeps
    // its position.
    void set(std::string_view key, Json value);

    // Removes the key; whether it was there.
    bool erase(std::string_view key);

    // Runs fn on the stored value in place, under the exclusive lock. When
    // the key is absent, null is inserted first (last in key order); if fn
    // then throws, that inserted key is removed again and the exception
    // passes on. A value that was already there stays as fn left it.
    void update(std::string_view key, const std::function<void(Json&)>& fn);

    // The keys in order.
    [[nodiscard]] std::vector<std::string> keys() const;
    [[nodiscard]] std::size_t size() const;
    // Every key and value as one Json object, in key order.
    [[nodiscard]] Json snapshot() const;

    // ---- Typed host objects

    // Stores an object under the key, replacing whatever object was there.
    template <class T>
    void set_object(std::string_view key, std::shared_ptr<T> object) {
        store_object(key, typeid(T),
                     std::static_pointer_cast<void>(
                         std::const_pointer_cast<std::remove_const_t<T>>(std::move(object))));
    }

    // The object under the key when it was stored as a T; nullptr when the
    // key holds no object or one of another type.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> object(std::string_view key) const {
        return std::static_pointer_cast<T>(load_object(key, typeid(T)));
    }

    // The T under the key, made by make() (returning std::shared_ptr<T>) and
    // stored when the key holds no T. make() runs under the exclusive lock,
    // at most once for concurrent callers; it must not call into this State.
    template <class T, class Make>
    std::shared_ptr<T> object_or_create(std::string_view key, Make&& make) {
        return std::static_pointer_cast<T>(load_or_store_object(
            key, typeid(T), [&]() -> std::shared_ptr<void> { return std::shared_ptr<T>(make()); }));
    }

    [[nodiscard]] bool has_object(std::string_view key) const;
    bool erase_object(std::string_view key);

    // ---- Lifetime

    // Expires when this State is destroyed (see vexo/core/lifetime.hpp).
    [[nodiscard]] const LifeToken& life_token() const { return life_; }

private:
    struct HostObject {
        const std::type_info* type = nullptr;
        std::shared_ptr<void> pointer;
    };

    void store_object(std::string_view key, const std::type_info& type, std::shared_ptr<void> object);
    [[nodiscard]] std::shared_ptr<void> load_object(std::string_view key, const std::type_info& type) const;
    std::shared_ptr<void> load_or_store_object(std::string_view key, const std::type_info& type,
                                               const std::function<std::shared_ptr<void>()>& make);

    mutable std::shared_mutex mutex_;
    OrderedMap<std::string, Json> values_;
    OrderedMap<std::string, HostObject> objects_;
    // Last member: the first to go, so watchers see the State as gone
    // before any of its contents are destroyed.
    LifeToken life_;
};

}  // namespace vexo
