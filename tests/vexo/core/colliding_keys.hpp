// Keys that all share one value of the standard library's string hash
// (libstdc++'s 64-bit _Hash_bytes, seed 0xc70f6907), made by inverting its
// mixing of the second 8-byte block: the set an attacker who knows the
// fixed seed would write into a file. Tests of an index over keys from
// outside count the work such a set costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::testing {

inline std::uint64_t shift_mix(std::uint64_t v) {
    return v ^ (v >> 47);
}

// `count` distinct 16-byte keys of printable ASCII without '"', '\\' or
// ',' (fit for a JSON key, a CSV header cell, an XML attribute), all of
// one std::hash<std::string> value; empty where std::hash is another
// function (the caller then skips).
inline std::vector<std::string> colliding_keys(std::size_t count) {
    constexpr std::uint64_t mul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
    std::uint64_t inverse = mul;  // Newton's iteration for the inverse modulo 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - mul * inverse;
    constexpr std::uint64_t seed = 0xc70f6907;
    const auto fine = [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '"' && c != '\\' && c != ','; };
    const std::uint64_t h0 = seed ^ (16 * mul);
    const auto mix = [&](std::uint64_t block) { return shift_mix(block * mul) * mul; };
    const auto unmix = [&](std::uint64_t data) { return shift_mix(data * inverse) * inverse; };
    std::vector<std::string> keys;
    std::uint64_t target = 0;
    bool have_target = false;
    std::uint64_t state = 0x243F6A8885A308D3ULL;
    while (keys.size() < count) {
        // A printable first block, from a counter.
        std::uint64_t first = 0;
        for (int b = 0; b < 8; ++b) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            unsigned char c = 0;
            do {
                c = static_cast<unsigned char>(0x21 + (state >> 33) % 94);
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            } while (!fine(c));
            first |= std::uint64_t{c} << (8 * b);
        }
        const std::uint64_t h1 = (h0 ^ mix(first)) * mul;
        if (!have_target) {
            target = h1;  // the second block then only needs to cancel: any first key fixes it
            have_target = true;
        }
        const std::uint64_t second = unmix(target ^ h1 ^ mix(0x4141414141414141ULL));
        bool printable = true;
        for (int b = 0; b < 8 && printable; ++b) printable = fine(static_cast<unsigned char>(second >> (8 * b)));
        if (!printable) continue;
        std::string key(16, '\0');
        std::memcpy(key.data(), &first, 8);
        std::memcpy(key.data() + 8, &second, 8);
        keys.push_back(std::move(key));
    }
    const std::size_t shared = std::hash<std::string>{}(keys.front());
    for (const std::string& key : keys) {
        if (std::hash<std::string>{}(key) != shared) return {};
    }
    return keys;
}

}  // namespace vexo::testing
