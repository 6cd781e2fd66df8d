// The fast regular grid of the probe streamlines: built once per
// interpolator entry from the scene record, inverse-distance blended onto
// 25 x 25 x 25 nodes, trilinear inside the closed data box and NaN outside.
#include <gtest/gtest.h>

#include <cmath>

#include "probe_fixture.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace probe_fixture;

class FastGridTest : public CacheTest {};

const std::array<double, 6> UNIT{0, 1, 0, 1, 0, 1};

TEST_F(FastGridTest, BuiltOnceAndKeptForTheEntry) {
    const Json record = scene_record(UNIT, 3, uniform(1, 0, 0));
    const qg::InterpEntry entry = make_entry(record);
    EXPECT_EQ(qg::stored_fast_grid(entry), nullptr);
    const auto first = qg::get_3d_fast_grid(entry, record);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qg::stored_fast_grid(entry), first);
    // Once stored, the record passed along is not read at all.
    EXPECT_EQ(qg::get_3d_fast_grid(entry, Json::object()), first);
    EXPECT_EQ(qg::get_3d_fast_grid(entry, Json(5)), first);
    // Another entry of the same data gets its own grid.
    const qg::InterpEntry other = make_entry(record);
    const auto second = qg::get_3d_fast_grid(other, record);
    EXPECT_NE(second, first);
}

TEST_F(FastGridTest, NoBoundsGiveNoGridAndStoreNothing) {
    const qg::InterpEntry entry = make_entry(scene_record(UNIT, 3, uniform(1, 0, 0)));
    for (const Json& bounds : {Json(nullptr), Json::array()}) {
        Json record = scene_record(UNIT, 3, uniform(1, 0, 0));
        record["data_bounds"] = bounds;
        EXPECT_EQ(qg::get_3d_fast_grid(entry, record), nullptr);
    }
    Json record = scene_record(UNIT, 3, uniform(1, 0, 0));
    record.erase("data_bounds");
    EXPECT_EQ(qg::get_3d_fast_grid(entry, record), nullptr);
    EXPECT_EQ(qg::stored_fast_grid(entry), nullptr);
    // A later call with usable bounds builds it.
    EXPECT_NE(qg::get_3d_fast_grid(entry, scene_record(UNIT, 3, uniform(1, 0, 0))), nullptr);
    EXPECT_NE(qg::stored_fast_grid(entry), nullptr);
}

TEST_F(FastGridTest, UniformFieldInsideTheClosedBoxNaNOutside) {
    const std::array<double, 6> box{-1, 3, 0, 2, 10, 11};
    const Json record = scene_record(box, 4, uniform(0.3, -0.4, 1.2));
    const auto grid = qg::get_3d_fast_grid(make_entry(record), record);
    ASSERT_NE(grid, nullptr);
    EXPECT_DOUBLE_EQ(grid->max_speed, std::sqrt(0.09 + 0.16 + 1.44));
    EXPECT_EQ(grid->bounds, (qg::Box6{-1, 3, 0, 2, 10, 11}));
    const qg::Point3 inside[] = {{0.37, 1.1, 10.5}, {-1, 0, 10}, {3, 2, 11}, {3, 1, 10.2}, {1, 2, 10.7}};
    for (const auto& p : inside) {
        const qg::Point3 value = grid->velocity.at(p);
        EXPECT_NEAR(value[0], 0.3, 1e-12);
        EXPECT_NEAR(value[1], -0.4, 1e-12);
        EXPECT_NEAR(value[2], 1.2, 1e-12);
    }
    const qg::Point3 outside[] = {{3.0001, 1, 10.5}, {-1.0001, 1, 10.5}, {1, -1e-9, 10.5}, {1, 1, 11.01}};
    for (const auto& p : outside) {
        const qg::Point3 value = grid->velocity.at(p);
        EXPECT_TRUE(std::isnan(value[0]) && std::isnan(value[1]) && std::isnan(value[2]));
    }
}

TEST_F(FastGridTest, NodesBlendTheirFourNearestSamples) {
    // Samples on the x axis 0..24 of a box 0..24 in x: grid nodes at whole
    // x. A sample exactly on a node gives that node its own vector; halfway
    // between the nodes the grid interpolates linearly.
    Json record = scene_record({0, 24, 0, 1, 0, 1}, 2, uniform(0, 0, 0));
    record["x"] = Json::array({0.0, 24.0, 0.0, 24.0, 12.0});
    record["y"] = Json::array({0.0, 0.0, 1.0, 1.0, 0.0});
    record["z"] = Json::array({0.0, 0.0, 1.0, 1.0, 0.0});
    record["u"] = Json::array({1.0, 1.0, 1.0, 1.0, 7.0});
    record["v"] = Json::array({0.0, 0.0, 0.0, 0.0, 0.0});
    record["w"] = Json::array({0.0, 0.0, 0.0, 0.0, 50.0});
    const auto grid = qg::get_3d_fast_grid(make_entry(scene_record(UNIT, 3, uniform(1, 0, 0))), record);
    ASSERT_NE(grid, nullptr);
    EXPECT_NEAR(grid->velocity.at({12, 0, 0})[0], 7.0, 1e-9);
    EXPECT_NEAR(grid->velocity.at({0, 0, 0})[0], 1.0, 1e-9);
    const double left = grid->velocity.at({11, 0, 0})[0];
    EXPECT_NEAR(grid->velocity.at({11.5, 0, 0})[0], (left + 7.0) / 2, 1e-9);
    // Every node lies between the smallest and largest sample value.
    EXPECT_GT(left, 1.0);
    EXPECT_LT(left, 7.0);
    // The top speed is the samples', not the nodes'.
    EXPECT_DOUBLE_EQ(grid->max_speed, std::sqrt(49.0 + 2500.0));
}

TEST_F(FastGridTest, AllVectorsZeroStillBuild) {
    const Json record = scene_record(UNIT, 3, uniform(0, 0, 0));
    const auto grid = qg::get_3d_fast_grid(make_entry(record), record);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->max_speed, 0.0);
}

TEST_F(FastGridTest, BadRecordsFailAndStoreNothing) {
    const qg::InterpEntry entry = make_entry(scene_record(UNIT, 3, uniform(1, 0, 0)));
    const Json good = scene_record(UNIT, 3, uniform(1, 0, 0));

    Json five = good;
    five["data_bounds"] = Json::array({0, 1, 0, 1, 0});
    EXPECT_THROW(qg::get_3d_fast_grid(entry, five), vexo::ValueError);
    Json seven = good;
    seven["data_bounds"].push_back(2);
    EXPECT_THROW(qg::get_3d_fast_grid(entry, seven), vexo::ValueError);

    Json no_u = good;
    no_u.erase("u");
    EXPECT_THROW(qg::get_3d_fast_grid(entry, no_u), vexo::KeyError);

    Json uneven = good;
    uneven["w"].erase(0);
    EXPECT_THROW(qg::get_3d_fast_grid(entry, uneven), vexo::ValueError);

    Json three = good;
    for (const char* key : {"x", "y", "z", "u", "v", "w"}) three[key] = Json::array({0.0, 1.0, 0.5});
    EXPECT_THROW(qg::get_3d_fast_grid(entry, three), vexo::IndexError);

    Json flat = good;
    flat["data_bounds"] = Json::array({0, 1, 0, 1, 0.5, 0.5});
    EXPECT_THROW(qg::get_3d_fast_grid(entry, flat), vexo::ValueError);

    EXPECT_EQ(qg::stored_fast_grid(entry), nullptr);
    EXPECT_THROW(qg::get_3d_fast_grid(nullptr, good), vexo::ValueError);
}

TEST_F(FastGridTest, AReplacedEntryTakesItsGridAlong) {
    const Json record = scene_record(UNIT, 3, uniform(1, 0, 0));
    qg::InterpEntry old_entry = put_entry(Json("renderer-1"), record);
    const std::weak_ptr<const qg::FastGrid> old_grid = qg::get_3d_fast_grid(old_entry, record);
    EXPECT_FALSE(old_grid.expired());
    old_entry.reset();
    // The scene replaces the renderer's entry when its data change.
    const qg::InterpEntry fresh = put_entry(Json("renderer-1"), record);
    EXPECT_EQ(qg::stored_fast_grid(fresh), nullptr);
    EXPECT_TRUE(old_grid.expired());
}

}  // namespace
