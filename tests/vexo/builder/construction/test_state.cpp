/*
 * Checks how chart settings are read, written and limited in a State. Reading gives the stored
 * value unchanged and falls back to the default when the key is absent or holds null, while the
 * containment check tells those two apart. The limiting call writes its result back into the same
 * State, so its tests read the key again afterwards. Each table row gets a State of its own, so
 * that no value carries over to the next row.
 */
#include "vexo/builder/construction/_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vexo/core/errors.hpp"

namespace {

using vexo::Json;
using vexo::State;
using vexo::builder::construction::state_contains;
using vexo::builder::construction::state_get;
using vexo::builder::construction::state_keep_within;
using vexo::builder::construction::state_set;

// A value stored (or not) under a key, and what a call gives for it.
struct Case {
    const char* name;
    Json stored;  // "absent" marks a key that is not stored
    bool absent;
    Json expected;
};

TEST(StateAccess, GetReturnsStoredValuesUnchangedAndDefaultsOnlyForAbsentOrNull) {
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
        // Json compares 1 and 1.0 as equal, so the type is compared as well; an integer turned
        // into a float on the way would pass the check above.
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
    // Storing null replaces the value but keeps the key, so it is not a way to remove a setting.
    EXPECT_EQ(state.keys(), std::vector<std::string>{"space.clipping.mode"});
}

TEST(StateAccess, KeysAreTakenAsTheyAre) {
    State state;
    state_set(state, "Point.PointSize", 1);
    EXPECT_FALSE(state_contains(state, "point.pointSize"));
    EXPECT_EQ(state_get(state, "Point.PointSize"), 1);
}

TEST(StateAccess, KeepWithinKeepsNumbersInRangeAsStoredAndElseTheFallback) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"integer inside", 1, false, 1},
        {"low bound", -1, false, -1},
        {"high bound", 2.0, false, 2.0},
        {"below", -1.5, false, 0.5},
        {"above", 7, false, 0.5},
        {"NaN", nan, false, 0.5},
        {"null", nullptr, false, 0.5},
        {"absent", nullptr, true, 0.5},
        {"true is 1", true, false, true},
        {"false is 0", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        if (!c.absent) state.set("voxel.windowWidth", c.stored);
        // The range -1 to 2 includes both ends. A number outside it is replaced by the fallback,
        // not moved to the nearest bound: 7 becomes 0.5, not 2. An absent key is written too, and
        // a boolean whose number lies in the range stays a boolean.
        state_keep_within(state, "voxel.windowWidth", -1, 2, 0.5);
        const Json got = state.get("voxel.windowWidth");
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.type(), c.expected.type());
    }
}

TEST(StateAccess, KeepWithinNamesTheSettingThatIsNoNumberAndLeavesIt) {
    for (const Json& stored : {Json("0.5"), Json::array({1}), Json::object({{"a", 1}})}) {
        SCOPED_TRACE(stored.dump());
        State state;
        state.set("voxel.windowLevel", stored);
        try {
            state_keep_within(state, "voxel.windowLevel", 0, 1, 0.5);
            ADD_FAILURE() << "no TypeError";
        } catch (const vexo::TypeError& error) {
            EXPECT_NE(std::string(error.what()).find("the setting 'voxel.windowLevel' must be a number"),
                      std::string::npos)
                << error.what();
        }
        // The error must come before any write: the unusable value is still stored, not the
        // fallback 0.5.
        EXPECT_EQ(state.get("voxel.windowLevel"), stored);
    }
}

}  // namespace
