// The map output of a vector-field frame: the geographic arrow scale, the
// layers each switch gives, sampling and colours, and the example's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

namespace {

VizFrame geo_frame(std::vector<double> lon, std::vector<double> lat, std::vector<double> u, std::vector<double> v) {
    VizFrame frame;
    frame.coordinateSystem = "GEO";
    frame.x = Column::float64(std::move(lon));
    frame.y = Column::float64(std::move(lat));
    frame.extraData["u"] = Column::float64(std::move(u));
    frame.extraData["v"] = Column::float64(std::move(v));
    vexo::models::VectorField::Init init;
    init.id = 1;
    init.name = "wind";
    frame.mark = std::make_shared<vexo::models::VectorField>(init);
    return frame;
}

// A black-to-white palette: the weakest arrow black, the strongest white.
void grey_palette(VizFrame& frame) {
    frame.cp = std::make_shared<vexo::models::ColorPalette>(
        vexo::models::ColorPalette({.id = 1, .colors = {"#000000", "#FFFFFF"}}));
}

Json layers_of(const VizFrame& frame, State& state) {
    const vexo::builder::construction::ConstructionResult result = qg::process_quiverglyph_deckgl(frame, state);
    EXPECT_EQ(result.kind, std::optional<std::string>("map"));
    EXPECT_FALSE(result.on_click);
    EXPECT_FALSE(result.on_hover);
    return std::get<Json>(result.object);
}

std::vector<std::string> ids_of(const Json& layers) {
    std::vector<std::string> ids;
    for (const Json& layer : layers) ids.push_back(layer["id"].get<std::string>());
    return ids;
}

Json warnings_of(State& state) { return vexo::builder::SceneJournal(state, "scenejournal").entry("warnings"); }

}  // namespace

TEST(GeoScale, StrongestArrowIsFivePercentOfTheDiagonal) {
    struct Case {
        const char* name;
        std::vector<double> lon, lat, u, v;
        double setting, expected;
    };
    const std::vector<Case> cases = {
        // Box 3 x 4 (diagonal 5), strongest magnitude 2.
        {"diagonal 5", {0, 3}, {0, 4}, {2, 1}, {0, 1}, 1.0, 0.125},
        {"setting 2", {0, 3}, {0, 4}, {2, 1}, {0, 1}, 2.0, 0.25},
        // One position: the diagonal counts as 1.
        {"one position", {7, 7}, {45, 45}, {3, 1}, {4, 0}, 1.0, 0.01},
        // No speed: the largest magnitude counts as 1.
        {"all still", {0, 3}, {0, 4}, {0, 0}, {0, 0}, 2.0, 0.5},
        {"no points", {}, {}, {}, {}, 3.0, 0.15},
        {"setting 0", {0, 3}, {0, 4}, {2, 1}, {0, 1}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(qg::compute_geo_scale(c.lon, c.lat, c.u, c.v, c.setting), c.expected) << c.name;
    }
}

TEST(GeoOutput, SwitchesChooseTheLayers) {
    struct Case {
        bool arrows, lines;
        std::vector<std::string> ids;
    };
    const VizFrame frame = geo_frame({0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {0, 0.5, 0, 0.5});
    for (const Case& c : {Case{true, false, {"vf-shafts", "vf-heads"}}, Case{false, true, {"vf-streamlines"}},
                          Case{true, true, {"vf-shafts", "vf-heads", "vf-streamlines"}}, Case{false, false, {}}}) {
        State state;
        state.set("vector.use_arrows", c.arrows);
        state.set("vector.use_streamlines", c.lines);
        const Json layers = layers_of(frame, state);
        EXPECT_EQ(ids_of(layers), c.ids) << c.arrows << c.lines;
        if (c.arrows) {
            EXPECT_EQ(layers[0]["type"], "LineLayer");
            EXPECT_EQ(layers[1]["type"], "PolygonLayer");
        }
    }
    // Unset: the mark's own switches (arrows on, streamlines off).
    State state;
    EXPECT_EQ(ids_of(layers_of(frame, state)), (std::vector<std::string>{"vf-shafts", "vf-heads"}));
}

TEST(GeoOutput, SmallFieldByHand) {
    // Box 3 x 4 (diagonal 5), magnitudes 2, 1 and 1: geo scale 0.125 per
    // unit at setting 1, 0.25 at setting 2.
    VizFrame frame = geo_frame({0, 3, 2}, {0, 4, 3}, {2, 0, 0}, {0, 1, 1});
    grey_palette(frame);
    State state;
    state.set("vector.scale", 2.0);
    state.set("vector.use_streamlines", true);
    state.set("vector.streamlineDensity", 1);
    const Json layers = layers_of(frame, state);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0]["data"], Json::parse(R"([
        {"source": [0.0, 0.0, 0], "target": [0.5, 0.0, 0], "color": [255, 255, 255, 200]},
        {"source": [3.0, 4.0, 0], "target": [3.0, 4.25, 0], "color": [0, 0, 0, 200]},
        {"source": [2.0, 3.0, 0], "target": [2.0, 3.25, 0], "color": [0, 0, 0, 200]}])"));
    ASSERT_EQ(layers[1]["data"].size(), 3u);
    EXPECT_EQ(layers[1]["data"][1]["polygon"][0], Json::array({3.0, 4.25}));
    EXPECT_EQ(layers[1]["data"][1]["color"], Json::array({0, 0, 0, 200}));
    // One seed at the box centre (1.5, 2); its nearest point all the way is
    // (2, 3), of half the largest speed, pointing north: steps of 0.125 (a
    // fortieth of the diagonal) until past latitude 4. Latitude 4 itself is
    // on the edge and still inside, so the path ends at 4.125.
    const Json& streamlines = layers[2]["data"];
    ASSERT_EQ(streamlines.size(), 1u);
    EXPECT_EQ(streamlines[0]["color"], Json::array({110, 60, 110, 200}));
    const Json& path = streamlines[0]["path"];
    ASSERT_EQ(path.size(), 18u);
    for (std::size_t k = 0; k < path.size(); ++k) {
        EXPECT_EQ(path[k][0].get<double>(), 1.5);
        EXPECT_DOUBLE_EQ(path[k][1].get<double>(), 2.0 + 0.125 * static_cast<double>(k));
    }
}

TEST(GeoOutput, WithoutPaletteEveryArrowIsOrange) {
    const VizFrame frame = geo_frame({0, 1, 2}, {0, 1, 2}, {1, 2, 3}, {0, 0, 0});
    State state;
    const Json layers = layers_of(frame, state);
    for (const Json& shaft : layers[0]["data"]) EXPECT_EQ(shaft["color"], Json::array({255, 165, 0, 200}));
}

TEST(GeoOutput, APaletteWithoutColoursTakesTheThemesSequentialPalette) {
    // The loader's palette for a mark without a colour channel holds no
    // colours: the arrows take the theme's, weakest to strongest, and stay
    // visible.
    VizFrame frame = geo_frame({0, 1, 2}, {0, 1, 2}, {1, 2, 3}, {0, 0, 0});
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1}));
    ASSERT_TRUE(frame.cp->sample(2).empty());
    State state;
    const Json layers = layers_of(frame, state);
    const auto theme =
        vexo::builder::themes::resolve_theme_palette(state, vexo::models::ColorPaletteCategory::SEQUENTIAL);
    const std::vector<double> magnitudes{1.0, 2.0, 3.0};
    const auto expected = theme->map_values(magnitudes, {.alpha = 200.0});
    ASSERT_EQ(layers[0]["data"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& colour = layers[0]["data"][i]["color"];
        const Json wanted = {expected[i][0], expected[i][1], expected[i][2], expected[i][3]};
        EXPECT_EQ(colour, wanted) << i;
        EXPECT_EQ(colour[3], 200);
        EXPECT_EQ(layers[1]["data"][i]["color"], colour) << i;  // the heads alike
    }
    EXPECT_NE(layers[0]["data"][0]["color"], layers[0]["data"][2]["color"]);
}

TEST(GeoOutput, ArrowsShowTheSampleStreamlinesEveryPoint) {
    // 40 x 30 points in a ring-shaped field; 100 arrows asked for.
    std::vector<double> lon, lat, u, v;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 30; ++j) {
            lon.push_back(-5.0 + 0.25 * i);
            lat.push_back(45.0 + 0.25 * j);
            u.push_back(-(lat.back() - 48.75));
            v.push_back(lon.back());
        }
    }
    VizFrame frame = geo_frame(lon, lat, u, v);
    grey_palette(frame);
    State state;
    state.set("vector.VectorSampleCount", 100);
    state.set("vector.use_streamlines", true);
    const Json layers = layers_of(frame, state);
    EXPECT_EQ(layers[0]["data"].size(), 100u);
    // The streamline seeds span the whole box, not the sample's.
    const Json& first = layers[2]["data"][0]["path"][0];
    EXPECT_DOUBLE_EQ(first[0].get<double>(), -5.0 + 9.75 / 20.0);
    EXPECT_DOUBLE_EQ(first[1].get<double>(), 45.0 + 7.25 / 20.0);
    // The same call again gives the same layers.
    EXPECT_EQ(layers_of(frame, state), layers);
}

TEST(GeoOutput, StoredDensityIsClampedWithAWarning) {
    const VizFrame frame = geo_frame({5, 5, 5}, {0, 1, 2}, {1, 1, 1}, {0, 0, 0});
    State state;
    state.set("vector.use_arrows", false);
    state.set("vector.use_streamlines", true);
    state.set("vector.streamlineDensity", 100000);
    const Json layers = layers_of(frame, state);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]["data"].size(),
              static_cast<std::size_t>(qg::STREAMLINE_DENSITY_MAX * qg::STREAMLINE_DENSITY_MAX));
    const Json warnings = warnings_of(state);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].get<std::string>().find("vector.streamlineDensity 100000 is outside 1 to 50"),
              std::string::npos)
        << warnings.dump();
}

TEST(GeoOutput, PointsThatAreNotNumbersAreLeftOutWithAWarning) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const VizFrame dirty = geo_frame({0, 3, nan, 1}, {0, 4, 1, 1}, {2, 0, 1, nan}, {0, 1, 1, 1});
    const VizFrame clean = geo_frame({0, 3}, {0, 4}, {2, 0}, {0, 1});
    State state, quiet;
    state.set("vector.use_streamlines", true);
    quiet.set("vector.use_streamlines", true);
    EXPECT_EQ(layers_of(dirty, state), layers_of(clean, quiet));
    EXPECT_EQ(warnings_of(state),
              Json::array({"VectorField DeckGL: 2 points without finite coordinates and components were left out"}));
    EXPECT_TRUE(warnings_of(quiet).empty());
}

TEST(GeoOutput, MissingComponentsAndBadShapes) {
    // No "v": an empty list, and no setting is read (a bad one would throw).
    VizFrame no_v = geo_frame({0, 1}, {0, 1}, {1, 1}, {0, 0});
    no_v.extraData.erase("v");
    State state;
    state.set("vector.scale", "not a number");
    EXPECT_EQ(layers_of(no_v, state), Json::array());
    // Columns of different lengths are an error, not a misread.
    State plain;
    EXPECT_THROW((void)qg::process_quiverglyph_deckgl(geo_frame({0, 1}, {0, 1}, {1}, {0, 0}), plain), vexo::ValueError);
    // No points with streamlines on: a clear error; arrows alone are empty.
    plain.set("vector.use_streamlines", true);
    EXPECT_THROW((void)qg::process_quiverglyph_deckgl(geo_frame({}, {}, {}, {}), plain), vexo::ValueError);
    plain.set("vector.use_streamlines", false);
    const Json empty = layers_of(geo_frame({}, {}, {}, {}), plain);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_TRUE(empty[0]["data"].empty());
}

TEST(GeoOutput, VectorMapExampleGivesArrowsAndStreamlines) {
    const std::filesystem::path example =
        std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "vector-map";
    vexo::builder::VizLoader loader;
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, example / "specifications.xml").ok);
    const auto& frames = *loader.current_frame();
    ASSERT_EQ(frames.size(), 1u);
    const VizFrame& frame = *frames[0];
    EXPECT_EQ(frame.coordinateSystem, "GEO");
    ASSERT_EQ(frame.x.size(), 425u);
    State state;
    const Json layers = layers_of(frame, state);
    ASSERT_EQ(ids_of(layers), (std::vector<std::string>{"vf-shafts", "vf-heads", "vf-streamlines"}));
    EXPECT_EQ(layers[0]["data"].size(), 425u);
    EXPECT_EQ(layers[1]["data"].size(), 425u);
    EXPECT_GT(layers[2]["data"].size(), 50u);  // of 100 seeds, most in moving air
    EXPECT_TRUE(warnings_of(state).empty());
}
