// The arrow layers on a map: shafts and triangular heads, in degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/core/errors.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;

namespace {

const Json kRed = Json::array({255, 0, 0, 200});
const Json kBlue = Json::array({0, 0, 255, 200});

void expect_point(const Json& point, double lon, double lat) {
    ASSERT_EQ(point.size(), 2u) << point.dump();
    EXPECT_NEAR(point[0].get<double>(), lon, 1e-12) << point.dump();
    EXPECT_NEAR(point[1].get<double>(), lat, 1e-12) << point.dump();
}

Json without_data(Json layer) {
    layer.erase("data");
    return layer;
}

}  // namespace

TEST(GeoArrowLayers, LayersCarryTheirTypesIdsAndAccessors) {
    const auto [shafts, heads] = qg::build_arrow_layers_geo({}, {}, {}, {}, {}, 1.0);
    EXPECT_EQ(without_data(shafts), Json::parse(R"({"type": "LineLayer", "id": "vf-shafts",
        "get_source_position": "source", "get_target_position": "target", "get_color": "color",
        "get_width": 2, "width_min_pixels": 1, "pickable": false})"));
    EXPECT_EQ(without_data(heads), Json::parse(R"({"type": "PolygonLayer", "id": "vf-heads",
        "get_polygon": "polygon", "get_fill_color": "color", "get_line_color": "color",
        "stroked": false, "filled": true, "pickable": false})"));
    // No arrows: both layers, each with an empty list.
    EXPECT_EQ(shafts["data"], Json::array());
    EXPECT_EQ(heads["data"], Json::array());
}

TEST(GeoArrowLayers, EastwardArrowByHand) {
    // Foot (10, 20), components (1, 0), scale 0.5: a shaft of 0.5 degree, a
    // head 0.15 long and 0.12 wide whose base centre is (10.35, 20).
    const auto [shafts, heads] = qg::build_arrow_layers_geo({10.0}, {20.0}, {1.0}, {0.0}, {kRed}, 0.5);
    ASSERT_EQ(shafts["data"].size(), 1u);
    const Json& shaft = shafts["data"][0];
    EXPECT_EQ(shaft.dump(), R"({"source":[10.0,20.0,0],"target":[10.5,20.0,0],"color":[255,0,0,200]})");
    ASSERT_EQ(heads["data"].size(), 1u);
    const Json& head = heads["data"][0];
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head.begin().key(), "polygon");
    EXPECT_EQ(head["color"], kRed);
    const Json& ring = head["polygon"];
    ASSERT_EQ(ring.size(), 4u);
    expect_point(ring[0], 10.5, 20.0);
    expect_point(ring[1], 10.35, 20.06);
    expect_point(ring[2], 10.35, 19.94);
    EXPECT_EQ(ring[3], ring[0]);  // closed explicitly
}

TEST(GeoArrowLayers, NorthwardHeadHasItsLeftCornerToTheWest) {
    const auto [shafts, heads] = qg::build_arrow_layers_geo({0.0}, {0.0}, {0.0}, {1.0}, {kBlue}, 1.0);
    const Json& ring = heads["data"][0]["polygon"];
    expect_point(ring[0], 0.0, 1.0);
    expect_point(ring[1], -0.12, 0.7);
    expect_point(ring[2], 0.12, 0.7);
}

TEST(GeoArrowLayers, HeadsScaleWithTheArrow) {
    const std::vector<double> lon{1.0}, lat{2.0}, u{0.6}, v{-0.8};
    const Json once = qg::build_arrow_layers_geo(lon, lat, u, v, {kRed}, 1.0).second["data"][0]["polygon"];
    const Json twice = qg::build_arrow_layers_geo(lon, lat, u, v, {kRed}, 2.0).second["data"][0]["polygon"];
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const double foot = axis == 0 ? 1.0 : 2.0;
            EXPECT_NEAR(twice[k][axis].get<double>() - foot, 2.0 * (once[k][axis].get<double>() - foot), 1e-12);
        }
    }
}

TEST(GeoArrowLayers, ShortArrowsKeepTheirShaftButGetNoHead) {
    // Lengths 0, 0.5e-12 (no head), 2e-12 and 1 (heads); both records of an
    // arrow carry its colour.
    const std::vector<Json> colors{kRed, kBlue, kRed, kBlue};
    const auto [shafts, heads] =
        qg::build_arrow_layers_geo({0, 1, 2, 3}, {0, 0, 0, 0}, {0.0, 0.5e-12, 2e-12, 1.0}, {0, 0, 0, 0}, colors, 1.0);
    ASSERT_EQ(shafts["data"].size(), 4u);
    EXPECT_EQ(shafts["data"][0]["source"], shafts["data"][0]["target"]);
    ASSERT_EQ(heads["data"].size(), 2u);
    EXPECT_NEAR(heads["data"][0]["polygon"][0][0].get<double>(), 2.0 + 2e-12, 1e-15);
    EXPECT_EQ(heads["data"][0]["color"], kRed);
    EXPECT_EQ(heads["data"][1]["color"], kBlue);
    // A zero scale leaves only shafts of no length.
    const auto [flat, none] = qg::build_arrow_layers_geo({0, 1}, {0, 0}, {1, 2}, {1, 2}, {kRed, kBlue}, 0.0);
    EXPECT_EQ(flat["data"].size(), 2u);
    EXPECT_TRUE(none["data"].empty());
}

TEST(GeoArrowLayers, ArrowsThatCannotBePlacedAreLeftOut) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<Json> colors{kRed, kBlue, kRed, kBlue};
    const auto [shafts, heads] =
        qg::build_arrow_layers_geo({0, nan, 2, 3}, {0, 0, 0, 0}, {1, 1, nan, inf}, {0, 0, 0, 0}, colors, 1.0);
    ASSERT_EQ(shafts["data"].size(), 1u);
    ASSERT_EQ(heads["data"].size(), 1u);
    EXPECT_EQ(shafts["data"][0]["target"], Json::array({1.0, 0.0, 0}));
    // Everything written is a number deck.gl can draw.
    EXPECT_EQ(shafts.dump().find("null"), std::string::npos);
}

TEST(GeoArrowLayers, InputsOfDifferentLengthsAreRefused) {
    EXPECT_THROW((void)qg::build_arrow_layers_geo({0, 1}, {0}, {1, 1}, {0, 0}, {kRed, kRed}, 1.0), vexo::ValueError);
    EXPECT_THROW((void)qg::build_arrow_layers_geo({0, 1}, {0, 1}, {1, 1}, {0, 0}, {kRed}, 1.0), vexo::ValueError);
}

namespace {

// An arrow that would reach past a pole (its tip, or a corner of its head,
// at a latitude outside -90 to 90) makes the map fail on the whole layer:
// it is left out and counted, and an arrow that stays on the map is drawn.
TEST(GeoArrowLayers, ArrowsReachingPastAPoleAreLeftOutAndCounted) {
    std::size_t off_map = 99;
    // Up from 89 by 2; down from -89 by 2; eastward at 89.95 with a head
    // whose corners spread 0.12 (past 90); northward to 89 exactly.
    const auto [shafts, heads] = qg::build_arrow_layers_geo({0.0, 0.0, 0.0, 5.0}, {89.0, -89.0, 89.95, 88.0},
                                                            {0.0, 0.0, 1.0, 0.0}, {2.0, -2.0, 0.0, 1.0},
                                                            {kRed, kRed, kRed, kBlue}, 1.0, &off_map);
    EXPECT_EQ(off_map, 3u);
    ASSERT_EQ(shafts["data"].size(), 1u);
    EXPECT_EQ(shafts["data"][0]["target"], Json::array({5.0, 89.0, 0}));
    ASSERT_EQ(heads["data"].size(), 1u);
    for (const Json& corner : heads["data"][0]["polygon"]) {
        EXPECT_LE(corner[1].get<double>(), 90.0);
        EXPECT_GE(corner[1].get<double>(), -90.0);
    }
}

}  // namespace
