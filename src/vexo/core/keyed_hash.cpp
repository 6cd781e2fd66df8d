/*
 * Hashes byte strings and 64-bit words under one key shared by the whole process. start() seeds
 * four state words from that key, absorb() mixes in each message block and finish() folds the
 * state into the result, so a state serves one message and the calls must run in that order.
 * Separately, a per-thread counter of key comparisons is raised and read without locking.
 */
#include "vexo/core/keyed_hash.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace vexo {

namespace {

struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Drawn once, from getrandom(2); where that fails, from random_device
// mixed with the clock.
SipKey draw_key() noexcept {
    std::array<std::uint64_t, 2> words{};
    auto* bytes = reinterpret_cast<unsigned char*>(words.data());
    // getrandom may deliver fewer bytes than asked, so the loop resumes at this offset. A call
    // interrupted by a signal is retried; another failure leaves got below 16 and leads to the
    // fallback.
    std::size_t got = 0;
    while (got < sizeof(words)) {
        const ssize_t n = ::getrandom(bytes + got, sizeof(words) - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (got < sizeof(words)) {
        try {
            std::random_device device;
            const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            words[0] = (std::uint64_t{device()} << 32 | device()) ^ now;
            words[1] = (std::uint64_t{device()} << 32 | device()) ^ (now * 0x9E3779B97F4A7C15ULL);
        } catch (...) {
            words[0] ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            words[1] ^= reinterpret_cast<std::uintptr_t>(&got);
        }
    }
    return SipKey{words[0], words[1]};
}

const SipKey& process_key() noexcept {
    // The first caller draws the key while concurrent callers wait. It must stay fixed afterwards,
    // or entries already stored in a table could not be found again.
    static const SipKey key = draw_key();
    return key;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() noexcept {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m) noexcept {
        v3 ^= m;
        round();  // SipHash-1-3: one compression round
        v0 ^= m;
    }
    std::uint64_t finish() noexcept {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

SipState start() noexcept {
    const SipKey& key = process_key();
    return SipState{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                    key.k1 ^ 0x7465646279746573ULL};
}

thread_local std::uint64_t comparisons = 0;

}  // namespace

std::uint64_t keyed_hash(std::string_view bytes) noexcept {
    SipState s = start();
    // Rounds down to a multiple of 8: for 11 bytes whole is 8, and three bytes go into the last
    // block.
    const std::size_t whole = bytes.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        std::memcpy(&m, bytes.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) m = __builtin_bswap64(m);
        s.absorb(m);
    }
    // The top byte carries the size modulo 256, so a text and the same text plus one zero byte
    // give different blocks. For 11 bytes it is 11, with bytes 8 to 10 at shifts 0, 8 and 16.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i) {
        last |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i - whole));
    }
    s.absorb(last);
    return s.finish();
}

std::uint64_t keyed_hash(std::uint64_t word) noexcept {
    SipState s = start();
    // These are the blocks an eight-byte string would produce, so both overloads agree.
    s.absorb(word);
    s.absorb(std::uint64_t{8} << 56);
    return s.finish();
}

std::uint64_t keyed_comparisons() noexcept {
    return comparisons;
}

namespace detail {
void count_keyed_comparison() noexcept {
    ++comparisons;
}
}  // namespace detail

}  // namespace vexo
