/*
 * Checks Field as a validated record: required id, default values, and limits that remember
 * whether they were given as an integer or a real. The same values are reached through typed
 * members, getters and text names, and each test builds its own objects.
 */
#include <gtest/gtest.h>

#include "vexo/models/field.hpp"

using namespace vexo::models;
using vexo::Json;

namespace {

TEST(Field, DefaultsFromIdAlone) {
    const Field f({.id = 1});
    EXPECT_EQ(f.name, "");
    EXPECT_EQ(f.unit, "");
    EXPECT_EQ(f.data_type, DataType::FLOAT);
    EXPECT_FALSE(f.getMin().has_value());
    EXPECT_FALSE(f.getMax().has_value());
    EXPECT_EQ(f.distinct_count, 0);
    EXPECT_EQ(f.data(), nullptr);
    EXPECT_FALSE(f.is_datetime());
    EXPECT_EQ(f.get("field_min"), nullptr);
    EXPECT_EQ(f.description("distinct_count"), "Number of distinct values in this field");
}

TEST(Field, IdBoundAndRequired) {
    EXPECT_THROW(Field({.id = 0}), vexo::ValidationError);
    // Giving a name does not make up for the absent id; with id set, name may stay unset.
    EXPECT_THROW(Field({.name = "x"}), vexo::ValidationError);
    EXPECT_NO_THROW(Field({.id = 1}));
    // The id is valid here, so the refusal comes from "DATE": unknown type text throws instead of
    // falling back to FLOAT.
    EXPECT_THROW(Field::from_json(Json{{"id", 1}, {"data_type", "DATE"}}), vexo::ValidationError);
}

TEST(Field, MinimumKeepsItsNumberKind) {
    const Field whole({.id = 1, .field_min = Number(5)});
    ASSERT_TRUE(whole.getMin().has_value());
    EXPECT_TRUE(whole.getMin()->is_integer());
    EXPECT_TRUE(whole.get("field_min").is_number_integer());
    const Field real({.id = 1, .field_min = Number(2.5)});
    EXPECT_FALSE(real.getMin()->is_integer());
    EXPECT_DOUBLE_EQ(real.getMin()->as_double(), 2.5);
    Field byname({.id = 1});
    byname.set("field_max", 7);
    EXPECT_TRUE(byname.getMax()->is_integer());
    // Null clears an optional limit; it is not stored as zero.
    byname.set("field_max", nullptr);
    EXPECT_FALSE(byname.getMax().has_value());
}

TEST(Field, IsDatetimeOnlyForDatetime) {
    for (DataType t : vexo::members<DataType>()) {
        const Field f({.id = 1, .data_type = t});
        EXPECT_EQ(f.is_datetime(), t == DataType::DATETIME) << vexo::to_text(t);
        EXPECT_EQ(f.dataType(), t);
    }
}

}  // namespace
