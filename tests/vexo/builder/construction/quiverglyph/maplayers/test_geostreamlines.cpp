// The streamline layer on a map: seeds on a grid over the bounding box,
// fixed steps along the nearest point's vector, colours by seed speed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;
using vexo::State;

namespace {

struct Field {
    std::vector<double> lon, lat, u, v;
    void add(double x, double y, double a, double b) {
        lon.push_back(x);
        lat.push_back(y);
        u.push_back(a);
        v.push_back(b);
    }
};

Json trace(const Field& f, std::int64_t density, State* state = nullptr) {
    return qg::build_streamlines_geo(f.lon, f.lat, f.u, f.v, density, 123.0, state);
}

// A 3 x 3 grid over 0..2 degrees with one vector everywhere.
Field uniform(double u, double v) {
    Field f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f.add(i, j, u, v);
    return f;
}

const Json kRed = Json::array({220, 60, 0, 200});

}  // namespace

TEST(GeoStreamlines, LayerCarriesItsTypeIdAndAccessors) {
    Json layer = trace(uniform(1, 0), 2);
    layer.erase("data");
    EXPECT_EQ(layer, Json::parse(R"({"type": "PathLayer", "id": "vf-streamlines", "get_path": "path",
        "get_color": "color", "get_width": 2, "width_min_pixels": 1, "pickable": false})"));
}

TEST(GeoStreamlines, UniformEastwardFieldByHand) {
    // Box 0..2 x 0..2, diagonal sqrt(8), step 0.025 * sqrt(8) = 0.0707...
    // Seeds at 0.5 and 1.5 on each axis, longitude-major. From 0.5 the path
    // takes 22 steps (the 21st ends at 1.985, inside), from 1.5 it takes 8;
    // the last position lies just beyond the east edge.
    const Json data = trace(uniform(1, 0), 2)["data"];
    ASSERT_EQ(data.size(), 4u);
    const double step = 0.025 * std::sqrt(8.0);
    const std::vector<std::pair<double, double>> seeds = {{0.5, 0.5}, {0.5, 1.5}, {1.5, 0.5}, {1.5, 1.5}};
    const std::vector<std::size_t> sizes = {23, 23, 9, 9};
    for (std::size_t k = 0; k < 4; ++k) {
        const Json& record = data[k];
        EXPECT_EQ(record.begin().key(), "path");
        EXPECT_EQ(record["color"], kRed);  // every speed is the largest
        const Json& path = record["path"];
        ASSERT_EQ(path.size(), sizes[k]) << k;
        for (std::size_t p = 0; p < path.size(); ++p) {
            EXPECT_NEAR(path[p][0].get<double>(), seeds[k].first + static_cast<double>(p) * step, 1e-9);
            EXPECT_EQ(path[p][1].get<double>(), seeds[k].second);
        }
        EXPECT_GT(path.back()[0].get<double>(), 2.0);
        EXPECT_LE(path[path.size() - 2][0].get<double>(), 2.0);
    }
}

TEST(GeoStreamlines, ColourFollowsTheSpeedAtTheSeed) {
    // Two points on the equator: (0, 0) with speed 2, (1, 0) with speed 1.
    // Density 2 puts two seeds at each of lon 0.25 and 0.75 (lat 0, on the
    // box's edge, which counts as inside).
    Field f;
    f.add(0, 0, 2, 0);
    f.add(1, 0, 1, 0);
    const Json data = trace(f, 2)["data"];
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0]["color"], kRed);
    EXPECT_EQ(data[1]["color"], kRed);
    EXPECT_EQ(data[2]["color"], Json::array({110, 60, 110, 200}));
    EXPECT_EQ(data[3]["color"], Json::array({110, 60, 110, 200}));
    EXPECT_EQ(data[2]["path"][0], Json::array({0.75, 0.0}));
    EXPECT_GT(data[2]["path"].size(), 2u);
}

TEST(GeoStreamlines, WeakOrStillFlowGivesNoPath) {
    // All speeds zero: no path at all.
    EXPECT_TRUE(trace(uniform(0, 0), 3)["data"].empty());
    // A seed whose nearest point is below 1 % of the largest speed is
    // dropped; a speed of exactly 1 % still moves.
    Field f;
    f.add(0, 0, 0.009, 0);  // west half: too weak
    f.add(1, 0, 1.0, 0);    // east half
    f.add(0, 1, 0.01, 0);   // just strong enough
    f.add(1, 1, 1.0, 0);
    const Json data = trace(f, 2)["data"];
    // Seeds (0.25, 0.25) -> weak point: dropped; (0.25, 0.75) -> 1 %: kept.
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0]["path"][0], Json::array({0.25, 0.75}));
    EXPECT_EQ(data[0]["color"], Json::array({2, 60, 217, 200}));
}

TEST(GeoStreamlines, OnePositionTracesSixtyStepsInPlace) {
    // A single point: no box to leave and no step length, so every seed
    // stops after 60 steps with 61 identical positions.
    Field f;
    f.add(7.0, 45.0, 3.0, 4.0);
    const Json data = trace(f, 2)["data"];
    ASSERT_EQ(data.size(), 4u);
    for (const Json& record : data) {
        ASSERT_EQ(record["path"].size(), 61u);
        EXPECT_EQ(record["path"].front(), record["path"].back());
        EXPECT_EQ(record["color"], kRed);
    }
    // The same point with no speed: nothing.
    f.u[0] = f.v[0] = 0.0;
    EXPECT_TRUE(trace(f, 2)["data"].empty());
}

TEST(GeoStreamlines, PointsOnOneMeridianStepOutAtOnce) {
    Field f;
    for (int j = 0; j < 5; ++j) f.add(5.0, j, 1.0, 0.0);
    const Json data = trace(f, 3)["data"];
    ASSERT_EQ(data.size(), 9u);
    for (const Json& record : data) {
        EXPECT_EQ(record["path"].size(), 2u);
        EXPECT_EQ(record["path"][0][0].get<double>(), 5.0);
    }
    // Density 1: one seed, at the centre of the box.
    const Json one = trace(f, 1)["data"];
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["path"][0], Json::array({5.0, 2.0}));
}

TEST(GeoStreamlines, DensityIsBoundedWithAJournalWarning) {
    Field f;
    for (int j = 0; j < 5; ++j) f.add(5.0, j, 1.0, 0.0);  // every seed gives a path
    struct Case {
        std::int64_t asked;
        std::int64_t used;
    };
    for (const Case c : {Case{0, 1}, Case{-4, 1}, Case{1000, qg::STREAMLINE_DENSITY_MAX}}) {
        State state;
        const Json data = trace(f, c.asked, &state)["data"];
        EXPECT_EQ(data.size(), static_cast<std::size_t>(c.used * c.used)) << c.asked;
        const Json warnings = vexo::builder::SceneJournal(state, "scenejournal").entry("warnings");
        ASSERT_EQ(warnings.size(), 1u) << c.asked;
        EXPECT_EQ(warnings[0], "VectorField DeckGL: streamline density " + std::to_string(c.asked) + " is outside 1 to " +
                                   std::to_string(qg::STREAMLINE_DENSITY_MAX) + "; " + std::to_string(c.used) +
                                   " is used");
    }
    // Within range: no warning.
    State state;
    EXPECT_EQ(trace(f, qg::STREAMLINE_DENSITY_MAX, &state)["data"].size(), 2500u);
    EXPECT_TRUE(vexo::builder::SceneJournal(state, "scenejournal").entry("warnings").empty());
}

TEST(GeoStreamlines, PointsThatAreNotNumbersTakeNoPart) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Field clean = uniform(1, 0);
    Field dirty = clean;
    dirty.add(nan, 1.0, 1.0, 0.0);
    dirty.add(50.0, 1.0, nan, 0.0);  // would widen the box if it counted
    dirty.add(1.0, 1.0, std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_EQ(trace(dirty, 2), trace(clean, 2));
}

TEST(GeoStreamlines, NoPointsOrMismatchedInputsAreErrors) {
    EXPECT_THROW((void)trace(Field{}, 2), vexo::ValueError);
    Field nan_only;
    nan_only.add(std::nan(""), 0, 1, 0);
    EXPECT_THROW((void)trace(nan_only, 2), vexo::ValueError);
    Field f = uniform(1, 0);
    f.v.pop_back();
    EXPECT_THROW((void)trace(f, 2), vexo::ValueError);
}
