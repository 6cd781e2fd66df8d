/*
 * Checks the index that maps time step positions to values, labels, files and places in a file
 * collection, and the parser that turns duration texts into nanoseconds. An index is built either
 * from explicit lists, whose lengths must agree, or from a collection, where steps are numbered or
 * spaced by a time delta. Lookups go from value to position and from there to the file; unknown
 * values and positions outside the index throw.
 */
#include "vexo/builder/loader/timestep_index.hpp"

#include <gtest/gtest.h>

#include "vexo/core/errors.hpp"

namespace {

using vexo::Json;
using namespace vexo::builder;
using namespace std::chrono_literals;

TEST(TimestepIndex, PositionsFilesAndCollectionPositions) {
    TimestepIndexInit init{.values = {10, "a", 2.5}, .labels = {"10", "a", "2.5"}, .source_type = "file"};
    // The map is keyed by the step's value, not its position: position 1 finds the file through
    // its value "a", and position 0 has no entry and gives nullopt.
    init.file_map.insert_or_assign(Json("a"), "/ws/a.csv");
    const TimestepIndex index(init);
    EXPECT_EQ(index.count(), 3u);
    EXPECT_EQ(index.index_of(10.0), 0u);  // 10 and 10.0 are one value
    EXPECT_EQ(index.index_of("a"), 1u);
    EXPECT_EQ(index.file_for(1), "/ws/a.csv");
    EXPECT_EQ(index.file_for(0), std::nullopt);
    // Without explicit collection positions, a step's position in the index is also its position
    // in the collection.
    EXPECT_EQ(index.collection_position(2), 2);
    EXPECT_THROW((void)index.file_for(3), vexo::IndexError);
    try {
        (void)index.index_of("b");
        FAIL();
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "timestep b is not in the index");
    }

    // One step of a collection keeps the position of its file.
    const TimestepIndex last(
        {.values = {2}, .labels = {"day2"}, .source_type = "file", .collection_positions = {2}});
    // The value 2 stands at position 0 here, yet its collection position is 2.
    EXPECT_EQ(last.collection_position(last.index_of(2)), 2);

    EXPECT_THROW(TimestepIndex({.values = {}, .labels = {}}), vexo::ValueError);
    EXPECT_THROW(TimestepIndex({.values = {1, 2}, .labels = {"1"}}), vexo::ValueError);
    EXPECT_THROW(TimestepIndex({.values = {1}, .labels = {"1"}, .collection_positions = {0, 1}}),
                 vexo::ValueError);
}

TEST(TimestepIndex, FromCollectionByPositionOrTime) {
    TemporalCollectionInfo info{.ordered_paths = {"/a.csv", "/b.csv"}, .labels = {"a", "b"}};
    const auto by_position = TimestepIndex::from_collection(info);
    EXPECT_EQ(by_position.values(), (std::vector<Json>{0, 1}));
    EXPECT_EQ(by_position.source_type(), "file");
    EXPECT_EQ(by_position.file_for(1), "/b.csv");

    info.time_mode = "time_based";
    info.time_delta = 90min;
    const auto by_time = TimestepIndex::from_collection(info);
    // Values are seconds from the first file: 0 * 5400 and 1 * 5400 for a delta of 90 minutes.
    EXPECT_EQ(by_time.values(), (std::vector<Json>{0.0, 5400.0}));
    EXPECT_EQ(by_time.labels(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(by_time.file_for(by_time.index_of(5400.0)), "/b.csv");
    EXPECT_EQ(by_time.collection_position(1), 1);

    // Time-based steps cannot be computed without a delta, so this throws instead of falling back
    // to positions.
    info.time_delta = std::nullopt;
    EXPECT_THROW(TimestepIndex::from_collection(info), vexo::ValueError);
    info.labels = {"a"};
    EXPECT_THROW(TimestepIndex::from_collection(info), vexo::ValueError);
}

TEST(Durations, NotationsAndRejections) {
    // A bare number is seconds, and a clock with two parts is hours and minutes, so "01:30" is 90
    // minutes and not 90 seconds.
    const std::pair<const char*, std::chrono::nanoseconds> good[] = {
        {"1h", 1h},
        {"90 min", 90min},
        {"1h 30m", 90min},
        {"1.5 hours", 90min},
        {"250ms", 250ms},
        {"2d", 48h},
        {"1w", 168h},
        {"45", 45s},
        {"01:30", 90min},
        {"01:30:00.5", 90min + 500ms},
        {"PT1H30M", 90min},
        {"P1DT12H", 36h},
        {"  10 Seconds ", 10s},
    };
    for (const auto& [text, want] : good) EXPECT_EQ(parse_duration(text), want) << text;
    // A bare number cannot follow a unit ("1h 30"), and clock minutes need two digits below 60. In
    // ISO 8601 an M before the T means months, which have no fixed length.
    for (const char* bad : {"", "soon", "-1h", "1 parsec", "1h 30", "PT", "P1M", "1:3", "12:61", "1 2"}) {
        EXPECT_THROW((void)parse_duration(bad), vexo::ValueError) << bad;
    }
    try {
        (void)parse_duration("soon");
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "invalid duration: 'soon'");
    }
}

}  // namespace
