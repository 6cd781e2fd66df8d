#include "vexo/builder/construction/_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vexo::Json;
using vexo::State;
using vexo::builder::construction::state_contains;
using vexo::builder::construction::state_get;
using vexo::builder::construction::state_set;

TEST(StateAccess, GetReturnsStoredValuesUnchangedAndDefaultsOnlyForAbsentOrNull) {
    struct Case {
        const char* name;
        Json stored;  // "absent" marks a key that is not stored
        bool absent;
        Json expected;
    };
    const Json fallback = "fallback";
    const Case cases[] = {
        {"value", 12, false, 12},
        {"null", nullptr, false, fallback},
        {"absent", nullptr, true, fallback},
        {"zero", 0, false, 0},
        {"false", false, false, false},
        {"empty text", "", false, ""},
        {"empty list", Json::array(), false, Json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        if (!c.absent) state.set("point.pointSize", c.stored);
        const Json got = state_get(state, "point.pointSize", fallback);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.type(), c.expected.type());
        EXPECT_EQ(state_contains(state, "point.pointSize"), !c.absent);
    }
}

TEST(StateAccess, DefaultIsNullWhenOmittedAndNumbersKeepTheirKind) {
    State state;
    EXPECT_TRUE(state_get(state, "histogram.bins").is_null());
    state_set(state, "histogram.bins", 20);
    state_set(state, "point.pointSize", 2.0);
    EXPECT_TRUE(state_get(state, "histogram.bins", 1.5).is_number_integer());
    EXPECT_TRUE(state_get(state, "point.pointSize", 1).is_number_float());
}

TEST(StateAccess, SetStoresNullWhichGetThenReadsAsAbsent) {
    State state;
    state_set(state, "space.clipping.mode", "plane");
    state_set(state, "space.clipping.mode", nullptr);
    EXPECT_TRUE(state_contains(state, "space.clipping.mode"));
    EXPECT_EQ(state_get(state, "space.clipping.mode", "none"), "none");
    EXPECT_EQ(state.keys(), std::vector<std::string>{"space.clipping.mode"});
}

TEST(StateAccess, KeysAreTakenAsTheyAre) {
    State state;
    state_set(state, "Point.PointSize", 1);
    EXPECT_FALSE(state_contains(state, "point.pointSize"));
    EXPECT_EQ(state_get(state, "Point.PointSize"), 1);
}

}  // namespace
