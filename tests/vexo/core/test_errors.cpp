/*
 * Checks that errors can be caught through their broader types with the message intact, and that
 * the ordered map iterates by insertion, whatever the keys' sort order.
 */
#include <gtest/gtest.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"

namespace {

TEST(Errors, HierarchyAndMessages) {
    try {
        throw vexo::ValidationError("bad value");
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "bad value");
    }
    EXPECT_THROW(throw vexo::ModuleNotFoundError("x"), vexo::ImportError);
    EXPECT_THROW(throw vexo::KeyError("x"), vexo::Error);
    EXPECT_THROW(throw vexo::AttributeError("x"), std::exception);
}

TEST(OrderedMap, KeepsInsertionOrderAndPositionOnReassign) {
    vexo::OrderedMap<std::string, int> m{{"b", 1}, {"a", 2}};
    m["c"] = 3;
    // Reassigning "b" changes its value from 1 to 10 but leaves it first.
    m.insert_or_assign("b", 10);
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(m.at("b"), 10);
    EXPECT_TRUE(m.erase("a"));
    EXPECT_FALSE(m.erase("a"));
    EXPECT_EQ(m.at("c"), 3);
    // With "a" erased the order is b, c, so moving "b" leaves "c" in front.
    m.move_to_end("b");
    EXPECT_EQ(m.begin()->first, "c");
    EXPECT_THROW(m.at("zz"), vexo::KeyError);
}

}  // namespace
