// Seeded random numbers that give the same stream on every platform.
//
// The engine is std::mt19937_64, whose output the C++ standard fixes bit for
// bit. The standard distributions are not fixed (they differ between
// library versions), so every bounded draw, the shuffle and the normal
// draws are written here on top of the raw 64-bit outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "vexo/export/core.h"

namespace vexo {

class VEXO_CORE_EXPORT Random {
public:
    explicit Random(std::uint64_t seed);

    // The next raw 64-bit output of the engine.
    std::uint64_t next();

    // Uniform integer in [0, n) without modulo bias: raw outputs below
    // 2^64 mod n are rejected and redrawn. Throws ValueError when n is 0.
    std::uint64_t below(std::uint64_t n);

    // Uniform double in [0, 1) from the top 53 bits of one output: a
    // multiple of 2^-53, never 1.0.
    double uniform();

    // Normal draw (Box–Muller). Draws come in pairs: the second value of a
    // pair is kept for the next call.
    double normal(double mean = 0.0, double stddev = 1.0);

    // Fisher–Yates shuffle, front to back: position i swaps with
    // i + below(size - i).
    template <class T>
    void shuffle(std::span<T> items) {
        const std::size_t n = items.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const auto j = i + static_cast<std::size_t>(below(n - i));
            using std::swap;
            swap(items[i], items[j]);
        }
    }
    template <class T>
    void shuffle(std::vector<T>& items) {
        shuffle(std::span<T>(items));
    }

    // 0..n-1 in shuffled order.
    std::vector<std::size_t> permutation(std::size_t n);

    // k distinct indices of 0..n-1 in the order drawn: the first k
    // positions of the shuffle of 0..n-1, so sample(n, k) is a prefix of
    // sample(n, k + m) for the same seed, and sample(n, n) equals
    // permutation(n). Memory is O(k) when k is small next to n. Throws
    // ValueError when k > n.
    std::vector<std::size_t> sample(std::size_t n, std::size_t k);

    // k distinct indices of 0..n-1 in increasing order, every k-subset
    // equally likely (selection sampling: index t is kept when a draw
    // below the n - t indices left falls under the number still wanted).
    // One pass over 0..n-1, one draw per index until the rest is needed
    // whole: half a raw output while n < 2^32 (a draw is rejected and
    // redrawn with chance below n / 2^32), a whole one above. No other
    // memory than the result. Not the sorted form of sample(n, k): the
    // draws differ. Throws ValueError when k > n.
    std::vector<std::size_t> ordered_sample(std::size_t n, std::size_t k);

private:
    // below(n) by multiply-and-shift: the high half of a raw output times
    // n, with the rare biased low halves rejected. n must be positive.
    std::uint64_t below_by_product(std::uint64_t n);

    std::mt19937_64 engine_;
    double spare_normal_ = 0.0;
    bool has_spare_normal_ = false;
};

}  // namespace vexo
