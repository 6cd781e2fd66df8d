/*
 * Checks a keyed store that holds JSON values in insertion order and, in a separate space, typed
 * shared objects. The tests go through replacing and removing values, in-place updates whose
 * callable throws, and objects fetched by type. Others cover watchers that turn null when the
 * watched object dies, and a reader thread running against a writer. Each test builds its own
 * State, so none depends on another having run.
 */
#include "vexo/core/state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vexo::Json;
using vexo::State;

TEST(State, ValuesKeepInsertionOrderAndTheirPositionWhenReplaced) {
    State state;
    state.set("point.pointSize", 2);
    state.set("PlotTheme", "dark");
    state.set("histogram.bins", 20);
    state.set("point.pointSize", 3.5);
    // The second write to "point.pointSize" changed its value but left it first in the list.
    EXPECT_EQ(state.keys(), (std::vector<std::string>{"point.pointSize", "PlotTheme", "histogram.bins"}));
    EXPECT_EQ(state.snapshot().dump(), R"({"point.pointSize":3.5,"PlotTheme":"dark","histogram.bins":20})");
    // A number keeps its JSON kind: 20 stays an integer and 3.5 a float, which an equality check
    // alone would not tell apart.
    EXPECT_TRUE(state.get("histogram.bins").is_number_integer());
    EXPECT_TRUE(state.get("point.pointSize").is_number_float());

    EXPECT_TRUE(state.erase("PlotTheme"));
    // The result tells whether something was removed, so a second erase of the same key gives
    // false.
    EXPECT_FALSE(state.erase("PlotTheme"));
    state.set("PlotTheme", "light");  // a removed key comes back last
    EXPECT_EQ(state.keys().back(), "PlotTheme");
    EXPECT_EQ(state.size(), 3U);
}

TEST(State, StoredNullIsPresentAndDistinctFromAbsent) {
    State state;
    state.set("node.is3D", nullptr);
    EXPECT_TRUE(state.contains("node.is3D"));
    ASSERT_TRUE(state.find("node.is3D").has_value());
    EXPECT_TRUE(state.find("node.is3D")->is_null());
    // The fallback depends on whether the key is present, not on whether the value is null, so 7
    // is not returned here.
    EXPECT_TRUE(state.get("node.is3D", 7).is_null());  // present: no fallback

    EXPECT_FALSE(state.contains("missing"));
    EXPECT_FALSE(state.find("missing").has_value());
    EXPECT_EQ(state.get("missing", 7), 7);
    EXPECT_TRUE(state.get("missing").is_null());
}

TEST(State, UpdateWorksInPlaceAndRollsBackAnInsertedKeyOnFailure) {
    State state;
    state.set("journal", Json::object());
    state.update("journal", [](Json& value) { value["errors"] = Json::array(); });
    // The callable works on the stored value itself, so the array made by the previous call is
    // still there to be appended to.
    state.update("journal", [](Json& value) { value["errors"].push_back("boom"); });
    EXPECT_EQ(state.get("journal").dump(), R"({"errors":["boom"]})");

    state.update("fresh", [](Json& value) {
        // An absent key is inserted as null before the callable runs. That is why a callable that
        // throws on a new key needs the insertion undone, as checked below for "never".
        EXPECT_TRUE(value.is_null());
        value = 1;
    });
    EXPECT_EQ(state.keys(), (std::vector<std::string>{"journal", "fresh"}));

    EXPECT_THROW(state.update("never", [](Json&) { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(state.contains("never"));

    // An existing value stays as the failing callable left it.
    EXPECT_THROW(state.update("fresh",
                              [](Json& value) {
                                  // This write comes before the throw, so it shows that only an
                                  // insertion is rolled back, not a change to a value that already
                                  // existed.
                                  value = 2;
                                  throw std::runtime_error("x");
                              }),
                 std::runtime_error);
    EXPECT_EQ(state.get("fresh"), 2);
}

struct Cache {
    int hits = 0;
};

TEST(State, HostObjectsAreTypedAndLiveApartFromValues) {
    State state;
    // The test keeps its own pointer so that it can check that the store hands back the same
    // object, not an equal copy.
    auto cache = std::make_shared<Cache>();
    state.set_object("quiver.cache", cache);
    EXPECT_EQ(state.object<Cache>("quiver.cache"), cache);
    EXPECT_EQ(state.object<std::string>("quiver.cache"), nullptr);  // another type
    EXPECT_EQ(state.object<Cache>("other"), nullptr);
    EXPECT_TRUE(state.has_object("quiver.cache"));
    EXPECT_FALSE(state.contains("quiver.cache"));  // not among the values
    EXPECT_EQ(state.size(), 0U);

    int made = 0;
    auto make = [&] {
        // Counts the factory's runs: the second object_or_create for "lut" must find the first
        // object and leave the count at 1.
        ++made;
        return std::make_shared<Cache>();
    };
    auto first = state.object_or_create<Cache>("lut", make);
    auto second = state.object_or_create<Cache>("lut", make);
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);

    EXPECT_TRUE(state.erase_object("lut"));
    EXPECT_FALSE(state.has_object("lut"));
}

TEST(State, AWatchedStateTurnsNullWhenDestroyed) {
    vexo::Watched<State> watched;
    EXPECT_EQ(watched.get(), nullptr);  // given nothing: nothing
    {
        State state;
        watched = vexo::Watched<State>(&state, state.life_token());
        EXPECT_EQ(watched.get(), &state);
    }
    // The State died with the inner block, so the watcher must give null instead of the old
    // address.
    EXPECT_EQ(watched.get(), nullptr);

    // A copy of an object that holds a token is another object: watchers of
    // the original see the original's life only.
    struct View {
        // The token is a plain member, so View's implicit copy and assignment also go through the
        // token's own. The rule under test therefore rests on the token, not on code in View.
        int id = 0;
        vexo::LifeToken life;
    };
    vexo::Watched<View> on_original;
    std::optional<View> copy;
    {
        View original{1, {}};
        on_original = vexo::Watched<View>(&original, original.life);
        copy.emplace(original);
        // Clears the copied id so that the 1 read at the end can only come from the assignment
        // that follows.
        copy->id = 0;
        *copy = original;  // assignment keeps the copy's own token
    }
    const vexo::Watched<View> on_copy(&*copy, copy->life);
    // The original is gone while its copy lives on, so the two watchers must now disagree.
    EXPECT_EQ(on_original.get(), nullptr);
    ASSERT_NE(on_copy.get(), nullptr);
    EXPECT_EQ(on_copy.get()->id, 1);
}

TEST(State, ReadersOnAnotherThreadSeeWholeValues) {
    State state;
    state.set("setting", Json::array({0, 0, 0}));
    std::atomic<bool> done{false};
    // The reader counts torn values and the main thread checks the total after the join, which
    // keeps the assertions out of the reader.
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const Json value = state.get("setting");
            // The writer stores three equal numbers each time, so two that differ would mean a
            // value seen halfway through a write.
            if (value[0] != value[1] || value[1] != value[2]) ++torn;
            (void)state.keys();
        }
    });
    for (int i = 1; i <= 2000; ++i) {
        state.set("setting", Json::array({i, i, i}));
        // Adds up to 50 further keys and then replaces them, so the key list changes while the
        // reader is copying it.
        state.set("k" + std::to_string(i % 50), i);
    }
    // Must come before the join: the reader loops until it sees the flag, and join would otherwise
    // wait forever.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(state.get("setting"), Json::array({2000, 2000, 2000}));
}

}  // namespace
