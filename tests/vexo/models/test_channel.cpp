/*
 * Checks the channel records through their constructors, their by-name setter and the values they
 * derive. Bounds, extent and discreteness are read straight after construction. Where a linked
 * field matters, the tests plant one in _field_ref by hand, so no document and no resolution pass
 * is involved. The last test reads the static record information that the channel kinds expose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexo/models/channel.hpp"

using namespace vexo::models;
using vexo::Json;

namespace {

TEST(Channel, DefaultsFromIdAlone) {
    const Channel c({.id = 1});
    EXPECT_FALSE(c.isDiscrete());
    EXPECT_FALSE(c.getBoundMin());
    EXPECT_FALSE(c.getBoundMax());
    EXPECT_FALSE(c.getExtent());
    EXPECT_FALSE(c.bounds());
    EXPECT_EQ(c.field(), nullptr);
    EXPECT_EQ(c.label, "UNDEFINED");
    EXPECT_EQ(c.scaleType, ScaleType::UNDEFINED);
    EXPECT_EQ(c.ordering, Ordering::UNDEFINED);
    EXPECT_THROW(Channel({.id = 0}), vexo::ValidationError);
    EXPECT_NO_THROW(NumericChannel({.id = 1}));
}

TEST(Channel, Discreteness) {
    EXPECT_FALSE(Channel({.id = 1, .discrete = "UNDEFINED"}).isDiscrete());
    EXPECT_FALSE(Channel({.id = 1, .discrete = false}).isDiscrete());
    EXPECT_TRUE(Channel({.id = 1, .discrete = true}).isDiscrete());
}

// An empty extent or bounds means the channel is expected to return no value, not zero.
struct BoundsCase {
    const char* name;
    UndefinableDouble lo, hi;
    bool linked;
    std::optional<double> extent;
    std::optional<std::array<double, 2>> bounds;
};

TEST(Channel, BoundsExtentAndBoundsList) {
    const BoundsCase cases[] = {
        {"integer bounds, linked", 0, 10, true, 10.0, std::array<double, 2>{0.0, 10.0}},
        {"reversed, linked", 5, 1, true, -4.0, std::array<double, 2>{5.0, 1.0}},
        {"equal, linked", 2, 2, true, 0.0, std::nullopt},
        {"no linked field", 0, 10, false, 10.0, std::nullopt},
        {"only max", "UNDEFINED", 3.5, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The extent is max minus min with its sign kept, so 5 and 1 give -4, and it needs no
        // link. The bounds list asks for more: a linked field and two different ends, so 2 and 2
        // give extent 0 but no list.
        Channel ch({.id = 1, .boundMin = c.lo, .boundMax = c.hi});
        if (c.linked) ch._field_ref = std::make_shared<Field>(Field::Init{.id = 1});
        EXPECT_EQ(ch.getExtent(), c.extent) << c.name;
        EXPECT_EQ(ch.bounds(), c.bounds) << c.name;
    }
    const Channel ints({.id = 1, .boundMin = 3});
    EXPECT_EQ(ints.getBoundMin(), 3.0);
    EXPECT_EQ(ints.getBoundMax(), std::nullopt);
}

TEST(Channel, NanBoundsCountAsNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Channel ch({.id = 1, .boundMin = nan, .boundMax = nan});
    ch._field_ref = std::make_shared<Field>(Field::Init{.id = 2});
    ASSERT_TRUE(ch.getExtent().has_value());
    EXPECT_TRUE(std::isnan(*ch.getExtent()));
    // NaN compares unequal to itself, so two NaN ends do not count as equal ends and the list is
    // present.
    ASSERT_TRUE(ch.bounds().has_value());
    EXPECT_TRUE(std::isnan((*ch.bounds())[0]));
}

TEST(Channel, AssignmentIsValidated) {
    ColorChannel c({.id = 4, .colorPaletteId = 2});
    EXPECT_THROW(c.set("boundMin", "low"), vexo::ValidationError);
    // A rejected assignment leaves the old state behind: boundMin stays unset here and id stays 4
    // below.
    EXPECT_FALSE(c.boundMin.is_set());
    EXPECT_THROW(c.set("id", 0), vexo::ValidationError);
    EXPECT_EQ(c.id, 4);
    EXPECT_THROW(c.set("scaleType", "linear"), vexo::ValidationError);
    c.set("scaleType", "LINEAR");
    EXPECT_EQ(c.scaleType, ScaleType::LINEAR);
    c.set("boundMax", 12);
    EXPECT_TRUE(c.boundMax.is_integer());
    EXPECT_EQ(c.getPalette(), nullptr);
    EXPECT_EQ(ShapeChannel({.id = 1}).getPalette(), nullptr);
}

TEST(Channel, KindsListBaseFieldsFirst) {
    const auto& fields = ColorChannel::static_record_info().fields;
    EXPECT_EQ(fields.begin()->first, "id");
    // The order of the fields is part of the contract: a kind's own field follows the inherited
    // ones.
    EXPECT_EQ(std::prev(fields.end())->first, "colorPaletteId");
    EXPECT_EQ(fields.size(), 11u);
    EXPECT_EQ(NumericChannel::static_record_info().fields.size(), 10u);
    EXPECT_EQ(ColorChannel({.id = 1}).description("ordering"),
              "Category ordering for discrete channels: DECREASING (default), INCREASING, or NATURAL");
    EXPECT_EQ(ShapeChannel({.id = 1}).class_name(), "ShapeChannel");
}

}  // namespace
