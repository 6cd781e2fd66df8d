#include "vexo/builder/helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexo/core/errors.hpp"

namespace {

using vexo::Column;
using vexo::ColumnType;
using vexo::Json;
using namespace vexo::builder;

const std::string kGuard = "\xE2\x80\x8B";

TEST(Neutralize, OnlyTextsThatBeginWithThePrefixChange) {
    EXPECT_EQ(neutralize_text("__JSFN__function(){}"), kGuard + "__JSFN__function(){}");
    EXPECT_EQ(neutralize_text("x __JSFN__"), "x __JSFN__");
    EXPECT_EQ(neutralize_text("__JSFN_"), "__JSFN_");
    EXPECT_FALSE(is_jsfn_text(neutralize_text("__JSFN__a")));

    const Json nested = {{"__JSFN__key", {"a", "__JSFN__b", 3}}, {"n", nullptr}};
    const Json out = neutralize_json(nested);
    EXPECT_EQ(out.begin().key(), kGuard + "__JSFN__key");
    EXPECT_EQ(out.begin().value()[1], kGuard + "__JSFN__b");
    EXPECT_EQ(out.begin().value()[2], 3);
    EXPECT_EQ(neutralize_json(Json{{"a", 1}}), (Json{{"a", 1}}));

    const Column clean = Column::string({"a", "b"});
    EXPECT_EQ(neutralize_column(clean).string_values().data(), clean.string_values().data());  // shared
    const Column dirty = neutralize_column(Column::string({"__JSFN__x", "y", "z"}, {true, true, false}));
    EXPECT_EQ(dirty.string_values()[0], kGuard + "__JSFN__x");
    EXPECT_TRUE(dirty.is_missing(2));
    const Column objects = neutralize_column(Column::object({"__JSFN__o", 1}));
    EXPECT_EQ(objects.cell(0), kGuard + "__JSFN__o");
}

TEST(Datetimes, TextsParseToNanosecondsOrAreRejected) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> ns;
    };
    const Case cases[] = {
        {"1970-01-01", 0},
        {"2021-03-04 05:06:07", 1614834367'000000000},
        {"2021-03-04T05:06:07.5Z", 1614834367'500000000},
        {"2021-03-04T05:06:07.123456789", 1614834367'123456789},
        {"2021-03-04T06:06:07+01:00", 1614834367'000000000},
        {"2021-03-04T04:06+0000", 1614830760'000000000},
        {" 2020-02-29 ", 1582934400'000000000},
        {"2021-02-29", std::nullopt},
        {"2021-13-01", std::nullopt},
        {"2021-03-04T24:00", std::nullopt},
        {"2021-03-04T05:06:07.1234567891", std::nullopt},
        {"yesterday", std::nullopt},
        {"2021-03-04x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_datetime(c.text), c.ns) << c.text;
}

TEST(Datetimes, ColumnsBecomeInt64NanosecondsWithMissingKept) {
    const Column from_text = to_nanoseconds(Column::string({"1970-01-02", "x"}, {true, false}));
    EXPECT_EQ(from_text.type(), ColumnType::Int64);
    EXPECT_EQ(from_text.cell(0), 86400'000000000LL);
    EXPECT_TRUE(from_text.is_missing(1));

    const Column dt = to_nanoseconds(Column::datetime({5, vexo::NaT}));
    EXPECT_EQ(dt.cell(0), 5);
    EXPECT_TRUE(dt.is_missing(1));
    const Column floats = to_nanoseconds(Column::float64({2.9, std::nan("")}));
    EXPECT_EQ(floats.cell(0), 2);
    EXPECT_TRUE(floats.is_missing(1));
    const Column objects = to_nanoseconds(Column::object({"1970-01-01T00:00:01", 7, nullptr}));
    EXPECT_EQ(objects.cell(0), 1'000000000);
    EXPECT_EQ(objects.cell(1), 7);
    EXPECT_TRUE(objects.is_missing(2));

    try {
        (void)to_nanoseconds(Column::string({"not a date"}));
        FAIL();
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown datetime string format, unable to parse: not a date");
    }
    EXPECT_THROW((void)to_nanoseconds(Column::boolean({true})), vexo::TypeError);
    EXPECT_THROW((void)to_nanoseconds(Column::float64({1e300})), vexo::OverflowError);
    EXPECT_EQ(to_nanoseconds(Json(nullptr)), std::nullopt);
}

}  // namespace
