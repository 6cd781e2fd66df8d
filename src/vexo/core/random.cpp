#include "vexo/core/random.hpp"

#include <cmath>
#include <numbers>
#include <numeric>
#include <unordered_map>

#include "vexo/core/errors.hpp"

namespace vexo {

namespace {
// 64 x 64 -> 128-bit products (a GCC and Clang extension).
__extension__ using Wide = unsigned __int128;
}  // namespace

Random::Random(std::uint64_t seed) : engine_(seed) {}

std::uint64_t Random::next() {
    return engine_();
}

std::uint64_t Random::below(std::uint64_t n) {
    if (n == 0) throw ValueError("upper bound must be positive");
    // 2^64 mod n, computed in 64 bits: (2^64 - n) mod n. Accepting only
    // outputs at or above it leaves a whole number of copies of [0, n).
    const std::uint64_t threshold = (std::uint64_t{0} - n) % n;
    for (;;) {
        const std::uint64_t r = engine_();
        if (r >= threshold) return r % n;
    }
}

double Random::uniform() {
    return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

double Random::normal(double mean, double stddev) {
    if (has_spare_normal_) {
        has_spare_normal_ = false;
        return mean + stddev * spare_normal_;
    }
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_normal_ = radius * std::sin(angle);
    has_spare_normal_ = true;
    return mean + stddev * radius * std::cos(angle);
}

std::vector<std::size_t> Random::permutation(std::size_t n) {
    std::vector<std::size_t> out(n);
    std::iota(out.begin(), out.end(), std::size_t{0});
    shuffle(out);
    return out;
}

std::vector<std::size_t> Random::sample(std::size_t n, std::size_t k) {
    if (k > n) throw ValueError("sample larger than population");
    std::vector<std::size_t> out;
    out.reserve(k);
    if (k > n / 4) {
        // Dense partial Fisher–Yates.
        std::vector<std::size_t> pool(n);
        std::iota(pool.begin(), pool.end(), std::size_t{0});
        for (std::size_t i = 0; i < k; ++i) {
            const auto j = i + static_cast<std::size_t>(below(n - i));
            std::swap(pool[i], pool[j]);
            out.push_back(pool[i]);
        }
        return out;
    }
    // The same swaps on a virtual 0..n-1 array that records only the
    // positions that were moved, so the draws and results match the dense
    // path exactly.
    std::unordered_map<std::size_t, std::size_t> moved;
    moved.reserve(2 * k);
    auto at = [&](std::size_t pos) {
        auto it = moved.find(pos);
        return it == moved.end() ? pos : it->second;
    };
    for (std::size_t i = 0; i < k; ++i) {
        const auto j = i + static_cast<std::size_t>(below(n - i));
        const std::size_t vi = at(i);
        const std::size_t vj = at(j);
        moved[j] = vi;
        moved[i] = vj;
        out.push_back(vj);
    }
    return out;
}

std::uint64_t Random::below_by_product(std::uint64_t n) {
    // Of the 2^64 products r * n, those whose low half falls under
    // 2^64 mod n are dropped: every high half then occurs equally often.
    Wide product = static_cast<Wide>(engine_()) * n;
    auto low = static_cast<std::uint64_t>(product);
    if (low < n) {
        const std::uint64_t threshold = (std::uint64_t{0} - n) % n;
        while (low < threshold) {
            product = static_cast<Wide>(engine_()) * n;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

std::vector<std::size_t> Random::ordered_sample(std::size_t n, std::size_t k) {
    if (k > n) throw ValueError("sample larger than population");
    std::vector<std::size_t> out(k);
    std::size_t kept = 0;
    std::size_t t = 0;
    // Index t is kept when a draw below the n - t indices left falls under
    // the k - kept still wanted. The loop stores t before it knows, so it
    // does not branch on the draw; it stops when every index left is
    // wanted, and those are kept without draws.
    if (n <= 0xFFFFFFFFu) {
        // 32-bit draws by multiply-and-shift, two from each raw output
        // (low half first); a draw whose low product half falls under
        // 2^32 mod (n - t) is rejected and redrawn.
        std::uint64_t bits = 0;
        bool high_half = false;
        const auto next32 = [&] {
            if (high_half) {
                high_half = false;
                return static_cast<std::uint32_t>(bits >> 32);
            }
            bits = engine_();
            high_half = true;
            return static_cast<std::uint32_t>(bits);
        };
        for (; kept < k; ++t) {
            const auto left = static_cast<std::uint32_t>(n - t);
            const std::size_t wanted = k - kept;
            if (left == wanted) break;
            std::uint64_t product = std::uint64_t{next32()} * left;
            if (static_cast<std::uint32_t>(product) < left) {
                const std::uint32_t threshold = (std::uint32_t{0} - left) % left;
                while (static_cast<std::uint32_t>(product) < threshold)
                    product = std::uint64_t{next32()} * left;
            }
            out[kept] = t;
            kept += (product >> 32) < wanted ? 1 : 0;
        }
    } else {
        for (; kept < k; ++t) {
            const std::size_t left = n - t;
            const std::size_t wanted = k - kept;
            if (left == wanted) break;
            out[kept] = t;
            kept += below_by_product(left) < wanted ? 1 : 0;
        }
    }
    for (; kept < k; ++kept, ++t) out[kept] = t;
    return out;
}

}  // namespace vexo
