// The domain test: the data bounds without an entry, else the
// triangulation of the record's points, built once for the scene's own
// entry.
#include <gtest/gtest.h>

#include "probe_fixture.hpp"
#include "vexo/builder/construction/quiverglyph/probes/domain.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace probe_fixture;

class DomainTest : public CacheTest {};

// Four corners of the unit tetrahedron.
Json tetrahedron() {
    return Json{{"x", {0.0, 1.0, 0.0, 0.0}},
                {"y", {0.0, 0.0, 1.0, 0.0}},
                {"z", {0.0, 0.0, 0.0, 1.0}},
                {"u", {1.0, 1.0, 1.0, 1.0}},
                {"v", {0.0, 0.0, 0.0, 0.0}},
                {"w", {0.0, 0.0, 0.0, 0.0}},
                {"data_bounds", {0.0, 1.0, 0.0, 1.0, 0.0, 1.0}}};
}

TEST_F(DomainTest, WithoutAnEntryTheBoundsDecideBoundsIncluded) {
    const Json record{{"data_bounds", {0, 1, 0, 2, 0, 3}}};
    struct Case {
        Vec3 point;
        bool inside;
    };
    const Case cases[] = {{{1, 2, 3}, true},      {{0, 0, 0}, true},       {{0.5, 1, 1.5}, true},
                          {{0, 2.5, 0}, false},   {{-0.001, 1, 1}, false}, {{0.5, 1, 3.01}, false},
                          {{1.0001, 1, 1}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(qg::is_point_in_domain(record, nullptr, c.point[0], c.point[1], c.point[2]), c.inside)
            << c.point[0] << ", " << c.point[1] << ", " << c.point[2];
    }
}

TEST_F(DomainTest, WithoutAnEntryMissingOrMalformedBounds) {
    EXPECT_FALSE(qg::is_point_in_domain(Json::object(), nullptr, 0, 0, 0));
    EXPECT_FALSE(qg::is_point_in_domain(Json{{"data_bounds", nullptr}}, nullptr, 0, 0, 0));
    EXPECT_FALSE(qg::is_point_in_domain(Json{{"data_bounds", Json::array()}}, nullptr, 0, 0, 0));
    EXPECT_THROW(qg::is_point_in_domain(Json{{"data_bounds", {0, 1, 0, 1, 0}}}, nullptr, 0, 0, 0),
                 vexo::ValueError);
    EXPECT_THROW(qg::is_point_in_domain(Json{{"data_bounds", {0, 1, 0, 1, 0, 1, 2}}}, nullptr, 0, 0, 0),
                 vexo::ValueError);
}

TEST_F(DomainTest, TheHullOfTheEntryDecidesAndIsKept) {
    const qg::InterpEntry entry = put_entry(Json(1), tetrahedron());
    EXPECT_FALSE(qg::stored_hull(entry).has_value());
    EXPECT_TRUE(qg::is_point_in_domain(tetrahedron(), entry, 0.1, 0.1, 0.1));
    const qg::HullSlot hull = qg::stored_hull(entry);
    ASSERT_TRUE(hull.has_value());
    ASSERT_NE(*hull, nullptr);
    // Inside the bounds but outside the hull.
    EXPECT_FALSE(qg::is_point_in_domain(tetrahedron(), entry, 1, 1, 1));
    EXPECT_FALSE(qg::is_point_in_domain(tetrahedron(), entry, 0.5, 0.5, 0.5));
    // Later tests use the kept triangulation and read no point of the record.
    Json emptied = tetrahedron();
    for (const char* key : {"x", "y", "z"}) emptied[key] = Json::array();
    EXPECT_TRUE(qg::is_point_in_domain(emptied, entry, 0.1, 0.1, 0.1));
    EXPECT_FALSE(qg::is_point_in_domain(emptied, entry, 0.5, 0.5, 0.5));
    EXPECT_EQ(*qg::stored_hull(entry), *hull);
}

TEST_F(DomainTest, TooFewOrFlatPointsMakeTheEntryAnswerFalse) {
    Json three = tetrahedron();
    for (const char* key : {"x", "y", "z"}) three[key].erase(3);
    Json flat = tetrahedron();
    flat["x"] = Json::array({0.0, 1.0, 0.0, 1.0, 0.5});
    flat["y"] = Json::array({0.0, 0.0, 1.0, 1.0, 0.5});
    flat["z"] = Json::array({0.0, 0.0, 0.0, 0.0, 0.0});
    for (const Json& record : {three, flat}) {
        qg::detail::VF_3D_INTERP_CACHE().clear();
        const qg::InterpEntry entry = put_entry(Json(1), tetrahedron());
        EXPECT_FALSE(qg::is_point_in_domain(record, entry, 0.2, 0.2, 0.0));
        const qg::HullSlot hull = qg::stored_hull(entry);
        ASSERT_TRUE(hull.has_value());
        EXPECT_EQ(*hull, nullptr);
        // From now on false everywhere, without reading the record, and the
        // bounds are not consulted.
        EXPECT_FALSE(qg::is_point_in_domain(Json::object(), entry, 0.1, 0.1, 0.1));
        EXPECT_FALSE(qg::is_point_in_domain(Json{{"data_bounds", {0, 1, 0, 1, 0, 1}}}, entry, 0.5, 0.5, 0.5));
    }
}

TEST_F(DomainTest, OnlyTheGivenEntryIsReadOrWritten) {
    // An older entry of another view whose hull holds the point only in
    // its own data: the given entry answers from its own.
    Json far = tetrahedron();
    for (auto& x : far["x"]) x = x.get<double>() + 10.0;
    const qg::InterpEntry other = put_entry(Json("a"), far);
    EXPECT_TRUE(qg::is_point_in_domain(far, other, 10.1, 0.1, 0.1));
    const qg::InterpEntry entry = put_entry(Json("b"), tetrahedron());
    EXPECT_TRUE(qg::is_point_in_domain(tetrahedron(), entry, 0.1, 0.1, 0.1));
    EXPECT_FALSE(qg::is_point_in_domain(tetrahedron(), entry, 10.1, 0.1, 0.1));
    ASSERT_TRUE(qg::stored_hull(entry).has_value());
    EXPECT_NE(*qg::stored_hull(entry), *qg::stored_hull(other));
    // A fresh entry gets its own hull, not the one another entry holds.
    const qg::InterpEntry third = put_entry(Json("c"), tetrahedron());
    EXPECT_FALSE(qg::stored_hull(third).has_value());
}

TEST_F(DomainTest, RecordErrorsLeaveTheEntryUntouched) {
    const qg::InterpEntry entry = put_entry(Json(1), tetrahedron());
    Json no_z = tetrahedron();
    no_z.erase("z");
    EXPECT_THROW(qg::is_point_in_domain(no_z, entry, 0.1, 0.1, 0.1), vexo::KeyError);
    Json uneven = tetrahedron();
    uneven["y"].erase(0);
    EXPECT_THROW(qg::is_point_in_domain(uneven, entry, 0.1, 0.1, 0.1), vexo::ValueError);
    EXPECT_FALSE(qg::stored_hull(entry).has_value());
    EXPECT_TRUE(qg::is_point_in_domain(tetrahedron(), entry, 0.1, 0.1, 0.1));
}

}  // namespace
