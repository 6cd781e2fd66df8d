/*
 * Guards two separate key spaces, plain Json values and typed host objects, with one shared_mutex.
 * Reading members lock it shared and hand back copies or shared pointers, so nothing they return
 * refers into the maps; changing members lock it exclusively. The mutex is not recursive: the
 * callables run by update() and load_or_store_object() execute while it is held, and a call back
 * into the same State would block on itself.
 */
#include "vexo/core/state.hpp"

#include <mutex>

namespace vexo {

State::State() = default;
State::~State() = default;

bool State::contains(std::string_view key) const {
    std::shared_lock lock(mutex_);
    return values_.contains(std::string(key));
}

std::optional<Json> State::find(std::string_view key) const {
    std::shared_lock lock(mutex_);
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

Json State::get(std::string_view key, Json fallback) const {
    {
        std::shared_lock lock(mutex_);
        auto it = values_.find(std::string(key));
        if (it != values_.end()) return it->second;
    }
    return fallback;
}

void State::set(std::string_view key, Json value) {
    std::unique_lock lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

bool State::erase(std::string_view key) {
    std::unique_lock lock(mutex_);
    return values_.erase(std::string(key));
}

void State::update(std::string_view key, const std::function<void(Json&)>& fn) {
    std::unique_lock lock(mutex_);
    const std::string name(key);
    auto it = values_.find(name);
    const bool inserted = it == values_.end();
    // The reference points into the map, so it stays usable while no other call inserts or erases;
    // the exclusive lock, held until the function returns, ensures that.
    Json& value = inserted ? values_.insert_or_assign(name, Json()) : it->second;
    try {
        fn(value);
    } catch (...) {
        if (inserted) values_.erase(name);
        throw;
    }
}

std::vector<std::string> State::keys() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> out;
    out.reserve(values_.size());
    for (const auto& entry : values_) out.push_back(entry.first);
    return out;
}

std::size_t State::size() const {
    std::shared_lock lock(mutex_);
    return values_.size();
}

Json State::snapshot() const {
    std::shared_lock lock(mutex_);
    Json out = Json::object();
    for (const auto& [key, value] : values_) out[key] = value;
    return out;
}

bool State::has_object(std::string_view key) const {
    std::shared_lock lock(mutex_);
    return objects_.contains(std::string(key));
}

bool State::erase_object(std::string_view key) {
    std::unique_lock lock(mutex_);
    return objects_.erase(std::string(key));
}

void State::store_object(std::string_view key, const std::type_info& type, std::shared_ptr<void> object) {
    std::unique_lock lock(mutex_);
    objects_.insert_or_assign(std::string(key), HostObject{&type, std::move(object)});
}

std::shared_ptr<void> State::load_object(std::string_view key, const std::type_info& type) const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::string(key));
    // Types are compared before the pointer leaves, because the caller casts it from void back to
    // T. typeid ignores a top-level const, so an object stored as a const T is found as a T too.
    if (it == objects_.end() || *it->second.type != type) return nullptr;
    return it->second.pointer;
}

std::shared_ptr<void> State::load_or_store_object(std::string_view key, const std::type_info& type,
                                                  const std::function<std::shared_ptr<void>()>& make) {
    std::unique_lock lock(mutex_);
    const std::string name(key);
    auto it = objects_.find(name);
    if (it != objects_.end() && *it->second.type == type) return it->second.pointer;
    // An exception from make() leaves the map as it was. A null result is stored like any other,
    // and later calls with the same type return that null without calling make() again.
    auto made = make();
    objects_.insert_or_assign(name, HostObject{&type, made});
    return made;
}

}  // namespace vexo
