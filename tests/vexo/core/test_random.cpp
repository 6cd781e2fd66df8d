#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"

namespace {

// Pearson's statistic of observed counts against equal expected counts.
double chi_square(const std::vector<int>& counts) {
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double expected = total / static_cast<double>(counts.size());
    double stat = 0.0;
    for (const int c : counts) stat += (c - expected) * (c - expected) / expected;
    return stat;
}

TEST(Random, EngineIsTheStandardMersenneTwister) {
    // The standard fixes the 10000th output of mt19937_64 with the default
    // seed, so the raw stream is the same with every library.
    vexo::Random rng(5489);
    std::uint64_t value = 0;
    for (int i = 0; i < 10000; ++i) value = rng.next();
    EXPECT_EQ(value, 9981545732273789042ULL);
}

TEST(Random, SameSeedSameStream) {
    vexo::Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        const auto n = a.below(1000);
        EXPECT_EQ(n, b.below(1000));
        EXPECT_EQ(a.uniform(), b.uniform());
        EXPECT_EQ(a.normal(), b.normal());
        differs = differs || n != c.below(1000);
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(vexo::Random(7).sample(100, 10), vexo::Random(7).sample(100, 10));
    EXPECT_EQ(vexo::Random(7).permutation(50), vexo::Random(7).permutation(50));
}

TEST(Random, BelowStaysInRange) {
    vexo::Random rng(1);
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{7},
                                  std::uint64_t{1000}, (std::uint64_t{1} << 63) + 1, max}) {
        for (int i = 0; i < 2000; ++i) ASSERT_LT(rng.below(n), n) << n;
    }
    EXPECT_THROW(rng.below(0), vexo::ValueError);
}

TEST(Random, BelowHasNoModuloBias) {
    // With n about 2/3 of 2^64, taking raw outputs mod n would put two
    // thirds of the draws into the lower half of [0, n).
    vexo::Random rng(2024);
    const std::uint64_t n = 0xAAAAAAAAAAAAAAAAULL;
    int lower = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) lower += rng.below(n) < n / 2 ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(lower) / draws, 0.5, 0.02);
}

TEST(Random, UniformIsInHalfOpenUnitIntervalOn53BitGrid) {
    vexo::Random rng(3);
    double lo = 1.0, hi = 0.0;
    for (int i = 0; i < 1'000'000; ++i) {
        const double u = rng.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        const double scaled = std::ldexp(u, 53);
        ASSERT_EQ(scaled, std::floor(scaled)) << u;
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    EXPECT_LT(lo, 1e-5);
    EXPECT_GT(hi, 1.0 - 1e-5);
}

TEST(Random, DrawsAreCoarselyUniform) {
    // Fixed seeds: the statistics are the same on every run. The bounds are
    // far in the tail (p < 0.001 for 9 and 19 degrees of freedom).
    vexo::Random rng(11);
    std::vector<int> digits(10, 0), bins(20, 0);
    for (int i = 0; i < 100'000; ++i) {
        ++digits[rng.below(10)];
        ++bins[static_cast<std::size_t>(rng.uniform() * 20)];
    }
    EXPECT_LT(chi_square(digits), 27.9);
    EXPECT_LT(chi_square(bins), 43.8);
}

TEST(Random, ShuffleGivesEveryOrderEqually) {
    // An off-by-one in Fisher–Yates (e.g. drawing from the whole range at
    // every step) makes some of the six orders of three items more likely.
    vexo::Random rng(5);
    std::vector<int> counts(6, 0);
    const std::array<std::array<int, 3>, 6> orders{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (int i = 0; i < 60'000; ++i) {
        std::vector<int> items{0, 1, 2};
        rng.shuffle(items);
        const std::array<int, 3> got{items[0], items[1], items[2]};
        const auto it = std::find(orders.begin(), orders.end(), got);
        ASSERT_NE(it, orders.end());
        ++counts[static_cast<std::size_t>(it - orders.begin())];
    }
    EXPECT_LT(chi_square(counts), 20.5);  // p < 0.001 for 5 degrees of freedom
}

TEST(Random, SampleIsWithoutReplacementAndAPrefixOfTheShuffle) {
    for (const auto& [n, k] : std::vector<std::pair<std::size_t, std::size_t>>{
             {10, 10}, {1000, 5}, {1000, 250}, {1000, 251}, {100000, 300}, {5, 0}, {0, 0}}) {
        const auto s = vexo::Random(9).sample(n, k);
        ASSERT_EQ(s.size(), k);
        EXPECT_EQ(std::set<std::size_t>(s.begin(), s.end()).size(), k) << n << " " << k;
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [&](std::size_t i) { return i < n; }));
    }
    // Small samples record only moved positions; large ones shuffle an
    // array. Both follow the same draws, so each sample is a prefix of the
    // next larger one and of the full permutation.
    const auto perm = vexo::Random(9).permutation(1000);
    EXPECT_EQ(std::set<std::size_t>(perm.begin(), perm.end()).size(), 1000u);
    for (const std::size_t k : {1, 10, 249, 250, 251, 999, 1000}) {
        const auto s = vexo::Random(9).sample(1000, k);
        EXPECT_TRUE(std::equal(s.begin(), s.end(), perm.begin())) << k;
    }
    EXPECT_THROW(vexo::Random(9).sample(3, 4), vexo::ValueError);
}

TEST(Random, OrderedSampleIsSortedDistinctAndReproducible) {
    for (const auto& [n, k] : std::vector<std::pair<std::size_t, std::size_t>>{
             {10, 10}, {1000, 5}, {1000, 999}, {100000, 300}, {100000, 60000}, {5, 0}, {0, 0}}) {
        const auto s = vexo::Random(9).ordered_sample(n, k);
        ASSERT_EQ(s.size(), k) << n;
        EXPECT_TRUE(std::adjacent_find(s.begin(), s.end(), std::greater_equal<>()) == s.end())
            << n << " " << k;
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [&](std::size_t i) { return i < n; }));
        EXPECT_EQ(s, vexo::Random(9).ordered_sample(n, k));
    }
    EXPECT_NE(vexo::Random(9).ordered_sample(1000, 10), vexo::Random(10).ordered_sample(1000, 10));
    EXPECT_THROW(vexo::Random(9).ordered_sample(3, 4), vexo::ValueError);
}

TEST(Random, OrderedSampleGivesEverySubsetEqually) {
    // A wrong count of the indices left or still wanted (off by one), or a
    // biased tail, makes some subsets likelier: count each k-subset of
    // 0..n-1 over many seeds. Thresholds are chi-square at p < 0.001.
    struct Case {
        std::size_t n, k;
        double limit;  // for C(n, k) - 1 degrees of freedom
    };
    for (const Case c : {Case{5, 2, 27.9}, Case{6, 5, 20.5}, Case{7, 1, 22.5}, Case{6, 3, 43.8}}) {
        std::vector<std::vector<std::size_t>> subsets;
        std::vector<int> counts;
        for (std::uint64_t seed = 0; seed < 40'000; ++seed) {
            const auto s = vexo::Random(seed).ordered_sample(c.n, c.k);
            const auto it = std::find(subsets.begin(), subsets.end(), s);
            if (it == subsets.end()) {
                subsets.push_back(s);
                counts.push_back(1);
            } else {
                ++counts[static_cast<std::size_t>(it - subsets.begin())];
            }
        }
        std::size_t choose = 1;
        for (std::size_t i = 0; i < c.k; ++i) choose = choose * (c.n - i) / (i + 1);
        ASSERT_EQ(subsets.size(), choose) << c.n << " " << c.k;
        EXPECT_LT(chi_square(counts), c.limit) << c.n << " " << c.k;
    }
    // Over a long range every index is kept about k/n of the time: a
    // first or last stretch that is favoured shows here.
    std::vector<int> kept(1000, 0);
    vexo::Random rng(3);
    for (int i = 0; i < 400; ++i) {
        for (const auto r : rng.ordered_sample(1000, 100)) ++kept[r];
    }
    std::vector<int> deciles(10, 0);
    for (std::size_t i = 0; i < kept.size(); ++i) deciles[i / 100] += kept[i];
    EXPECT_LT(chi_square(deciles), 27.9);
}

TEST(Random, NormalHasTheRequestedMomentsAndScale) {
    vexo::Random rng(17);
    const int n = 200'000;
    double sum = 0.0, sum_sq = 0.0, sum_lag = 0.0, previous = 0.0;
    int beyond_two = 0;
    for (int i = 0; i < n; ++i) {
        const double z = rng.normal();
        ASSERT_TRUE(std::isfinite(z));
        sum += z;
        sum_sq += z * z;
        sum_lag += z * previous;
        previous = z;
        beyond_two += std::abs(z) > 2.0 ? 1 : 0;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(sum_sq / n - mean * mean, 1.0, 0.02);
    EXPECT_NEAR(static_cast<double>(beyond_two) / n, 0.0455, 0.003);
    // Successive draws (the two halves of each pair among them) are
    // uncorrelated.
    EXPECT_NEAR(sum_lag / n, 0.0, 0.01);

    vexo::Random a(4), b(4);
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(b.normal(5.0, 2.0), 5.0 + 2.0 * a.normal());
}

}  // namespace
