// Hash tables over keys that come from outside (data, specifications,
// files): a key chosen to collide must not cost more than another.
//
// The standard library's string hash has a fixed seed (and its integer
// hash is the integer itself), so a file can hold a set of keys that all
// land in one bucket and turn every look-up into a walk along all of them.
// `KeyedHash` is SipHash-1-3 under a 128-bit key drawn from the system's
// random source once per process: nobody who has not seen the key can
// choose colliding keys. `KeyedMap` and `KeyedSet` are the containers
// every index over such keys uses.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vexo/export/core.h"

namespace vexo {

// SipHash-1-3 of `bytes` under this process's key.
VEXO_CORE_EXPORT std::uint64_t keyed_hash(std::string_view bytes) noexcept;

// The same for one 64-bit word (its eight bytes, little end first).
VEXO_CORE_EXPORT std::uint64_t keyed_hash(std::uint64_t word) noexcept;

// Key comparisons made by KeyedEqual on this thread so far: the work of
// the look-ups, for whoever wants to see it bounded.
VEXO_CORE_EXPORT std::uint64_t keyed_comparisons() noexcept;

namespace detail {
VEXO_CORE_EXPORT void count_keyed_comparison() noexcept;
}

// Transparent: a map keyed by std::string is searched with a string_view.
struct KeyedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return keyed_hash(text); }
    std::size_t operator()(const std::string& text) const noexcept { return keyed_hash(std::string_view(text)); }
    std::size_t operator()(const char* text) const noexcept { return keyed_hash(std::string_view(text)); }
    template <std::integral I>
    std::size_t operator()(I value) const noexcept {
        return keyed_hash(static_cast<std::uint64_t>(value));
    }
    template <class E>
        requires std::is_enum_v<E>
    std::size_t operator()(E value) const noexcept {
        return keyed_hash(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<E>>(value)));
    }
    // Equal numbers hash alike: 0.0 and -0.0 are one key.
    std::size_t operator()(double value) const noexcept {
        return keyed_hash(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
    }
    template <class A, class B>
    std::size_t operator()(const std::pair<A, B>& pair) const noexcept {
        return keyed_hash(static_cast<std::uint64_t>((*this)(pair.first)) * 0x9E3779B97F4A7C15ULL ^
                          static_cast<std::uint64_t>((*this)(pair.second)));
    }
};

struct KeyedEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept(noexcept(a == b)) {
        detail::count_keyed_comparison();
        return a == b;
    }
};

template <class Key, class Value>
using KeyedMap = std::unordered_map<Key, Value, KeyedHash, KeyedEqual>;
template <class Key>
using KeyedSet = std::unordered_set<Key, KeyedHash, KeyedEqual>;

}  // namespace vexo
