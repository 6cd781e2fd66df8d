#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "colliding_keys.hpp"
#include "vexo/core/keyed_hash.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"

namespace {

constexpr std::size_t kKeys = 4000;

// The longest bucket of a table holding `keys`.
template <class Container>
std::size_t longest_bucket(const Container& c) {
    std::size_t most = 0;
    for (std::size_t b = 0; b < c.bucket_count(); ++b) most = std::max(most, c.bucket_size(b));
    return most;
}

TEST(KeyedHash, KeysThatShareTheStandardHashSpreadOut) {
    const std::vector<std::string> keys = vexo::testing::colliding_keys(kKeys);
    if (keys.empty()) GTEST_SKIP() << "this standard library hashes strings another way";
    // The set the standard hash puts in one bucket...
    std::unordered_set<std::string> standard(keys.begin(), keys.end());
    ASSERT_EQ(standard.size(), kKeys);
    EXPECT_EQ(longest_bucket(standard), kKeys);
    // ...is spread by the keyed hash, and a look-up of each compares a
    // key or two.
    const std::uint64_t before = vexo::keyed_comparisons();
    vexo::KeyedSet<std::string> keyed;
    for (const std::string& key : keys) keyed.insert(key);
    for (const std::string& key : keys) EXPECT_TRUE(keyed.contains(key));
    EXPECT_LT(longest_bucket(keyed), 16u);
    EXPECT_LT(vexo::keyed_comparisons() - before, 4 * kKeys);
}

TEST(KeyedHash, NumbersAndTextsHashByValue) {
    const vexo::KeyedHash hash;
    EXPECT_EQ(hash(0.0), hash(-0.0));
    EXPECT_EQ(hash(std::string("abc")), hash(std::string_view("abc")));
    EXPECT_NE(hash(std::string("abc")), hash(std::string("abd")));
    EXPECT_EQ(vexo::keyed_hash(std::string_view("")), vexo::keyed_hash(std::string_view("")));
    EXPECT_NE(vexo::keyed_hash(std::string_view("")), vexo::keyed_hash(std::string_view("\0", 1)));
    // Integers that share their residue modulo a bucket count (what the
    // identity hash of the standard library puts in one bucket).
    vexo::KeyedSet<std::int64_t> ints;
    for (std::int64_t i = 0; i < 4000; ++i) ints.insert(i * 8191);
    EXPECT_LT(longest_bucket(ints), 16u);
}

// Every index over names from outside: a table's columns and an ordered
// map keep their look-ups to a few comparisons a key.
TEST(KeyedHash, IndicesOverNamesFromDataStayLinear) {
    const std::vector<std::string> keys = vexo::testing::colliding_keys(kKeys);
    if (keys.empty()) GTEST_SKIP() << "this standard library hashes strings another way";
    std::uint64_t before = vexo::keyed_comparisons();
    vexo::TableBuilder builder;
    for (const std::string& key : keys) builder.add(key, vexo::Column::float64({1.0}));
    const auto table = builder.build();
    for (const std::string& key : keys) EXPECT_TRUE(table->has_column(key));
    EXPECT_LT(vexo::keyed_comparisons() - before, 8 * kKeys);

    before = vexo::keyed_comparisons();
    vexo::OrderedMap<std::string, int> ordered;
    for (const std::string& key : keys) ordered.insert_or_assign(key, 1);
    EXPECT_EQ(ordered.size(), kKeys);
    EXPECT_EQ(ordered.begin()->first, keys.front());
    EXPECT_LT(vexo::keyed_comparisons() - before, 8 * kKeys);
}

}  // namespace
