// The deck.gl scatterplot layer of a point mark.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "point_frames.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"

namespace {

using namespace point_frames;

const Json kOrange = Json::array({255, 140, 0, 180});

Json layer_of(const VizFrame& frame, const State& state = State{}) {
    const auto result = dg::process_dotglyph_deckgl(frame, state, nullptr);
    EXPECT_EQ(result.kind, "map");
    return std::get<Json>(result.object);
}

TEST(MapScatter, ColoursComeFromThePaletteOnlyForVaryingNumbers) {
    VizFrame frame = frame_of({10, 11, 12}, {50, 51, 52});
    struct Case {
        Column color;
        bool has_color_column;
        bool palette_colours;
    };
    const Case cases[] = {
        {Column::float64({}), false, false},             // no colour values
        {Column::float64({1, 2}), false, false},         // other length
        {Column::string({"a", "b", "c"}), true, false},  // no numbers
        {Column::float64({5, 5, 5}), true, false},       // one value
        {Column::float64({0, 1, 2}), true, true},
        {Column::object({Json(0), Json("3.5"), Json(true)}), true, true},  // a text that reads 3.5
    };
    for (const Case& c : cases) {
        frame.color = c.color;
        const std::shared_ptr<const vexo::Table> table = dg::get_deckgl_point_dataframe(frame);
        EXPECT_EQ(table->has_column("color"), c.has_color_column);
        EXPECT_EQ(table->cell(0, "position"), Json::array({10.0, 50.0}));
        if (!c.palette_colours) {
            for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(table->cell(row, "rgba"), kOrange);
            continue;
        }
        // The frame's palette runs from #112233 to #445566.
        EXPECT_EQ(table->cell(0, "rgba"), Json::array({0x11, 0x22, 0x33, 180}));
        EXPECT_EQ(table->cell(1, "rgba")[3], 180);
        if (c.color.type() == vexo::ColumnType::Float64) {
            EXPECT_EQ(table->cell(2, "rgba"), Json::array({0x44, 0x55, 0x66, 180}));
        } else {
            EXPECT_EQ(table->cell(1, "color"), 3.5);
            EXPECT_EQ(table->cell(2, "color"), Json(nullptr));  // a boolean is no colour value
        }
    }
    frame.color = Column::float64({0, 1, 2});
    frame.cp.reset();
    EXPECT_EQ(dg::get_deckgl_point_dataframe(frame)->cell(2, "rgba"), kOrange);
}

// Category codes take the colours of their categories: a qualitative
// palette's own colours in order, then colours made to differ from them.
TEST(MapScatter, CategoriesTakeTheirPaletteColoursInOrder) {
    VizFrame frame = frame_of({10, 11, 12, 13}, {50, 51, 52, 53});
    frame.useDiscreteColor = true;
    frame.color = Column::float64({2, 0, 1, std::nan("")});
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette(
        {.id = 1, .type = vexo::models::ColorPaletteCategory::QUALITATIVE, .colors = {"#FF0000", "#00FF00"}}));
    const std::shared_ptr<const vexo::Table> table = dg::get_deckgl_point_dataframe(frame);
    EXPECT_EQ(table->cell(1, "rgba"), Json::array({255, 0, 0, 180}));
    EXPECT_EQ(table->cell(2, "rgba"), Json::array({0, 255, 0, 180}));
    // The third category takes a colour of its own, at the points' opacity.
    const Json third = table->cell(0, "rgba");
    EXPECT_NE(third, table->cell(1, "rgba"));
    EXPECT_NE(third, table->cell(2, "rgba"));
    EXPECT_EQ(third[3], 180);
    EXPECT_EQ(table->cell(3, "rgba"), kOrange);  // no category
}

// Points coloured by category carry a key: each category's name (escaped)
// beside a disc in the colour its points take, in the categories' order; a
// long list of categories names the first ones and counts the rest.
TEST(MapScatter, CategoriesCarryAKeyInTheirPointsColours) {
    for (const std::size_t categories : {3u, 30u}) {
        std::vector<double> xs, codes;
        for (std::size_t i = 0; i < categories; ++i) {
            xs.push_back(double(i));
            codes.push_back(double(categories - 1 - i));
        }
        VizFrame frame = frame_of(xs, xs);
        frame.useDiscreteColor = true;
        frame.color = Column::float64(codes);
        frame.colorTitle = "Kind";
        frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette(
            {.id = 1, .type = vexo::models::ColorPaletteCategory::QUALITATIVE, .colors = {"#FF0000", "#00FF00"}}));
        for (std::size_t k = 0; k < categories; ++k) {
            frame.labelToColor[Json(k)] = Json(k == 0 ? std::string("<b>&") : "kind " + std::to_string(k));
        }
        const Json layer = layer_of(frame);
        ASSERT_TRUE(layer.contains("description")) << categories;
        const std::string key = layer["description"];
        EXPECT_NE(key.find(">Kind</div>"), std::string::npos) << key;
        EXPECT_EQ(key.find("<b>&"), std::string::npos) << key;
        EXPECT_NE(key.find("&lt;b&gt;&amp;"), std::string::npos) << key;
        std::size_t named = 0;
        for (std::size_t at = key.find("vexo-category"); at != std::string::npos;
             at = key.find("vexo-category", at + 1)) {
            ++named;
        }
        EXPECT_EQ(named, std::min<std::size_t>(categories, 24)) << key;
        EXPECT_EQ(key.find("and 6 more") != std::string::npos, categories == 30) << key;
        // The swatch of each named category is its points' colour.
        std::size_t previous = 0;
        for (std::size_t row = 0; row < std::min<std::size_t>(categories, 24); ++row) {
            const std::size_t code = categories - 1 - row;
            if (code >= 24) continue;
            const Json rgba = layer["data"][row]["rgba"];
            const std::string swatch = "background:rgb(" + std::to_string(rgba[0].get<int>()) + "," +
                                       std::to_string(rgba[1].get<int>()) + "," + std::to_string(rgba[2].get<int>()) +
                                       ");\"></span><span>" + (code == 0 ? "&lt;b&gt;&amp;" : "kind " + std::to_string(code));
            EXPECT_NE(key.find(swatch), std::string::npos) << swatch << "\n" << key;
        }
        // In the categories' order.
        for (std::size_t k = 1; k < std::min<std::size_t>(categories, 24); ++k) {
            const std::size_t at = key.find(">kind " + std::to_string(k) + "<");
            ASSERT_NE(at, std::string::npos) << k;
            EXPECT_GT(at, previous);
            previous = at;
        }
    }
}

TEST(MapScatter, TheRowCapIsSeededAndKeepsPointOrder) {
    for (const std::size_t n : {10000u, 10001u}) {
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = double(i);
        VizFrame frame = frame_of(x, x);
        frame.color = Column::float64(x);
        const Json first = layer_of(frame);
        ASSERT_EQ(first["data"].size(), 10000u);
        double previous = -1;
        for (const Json& record : first["data"]) {
            const double position = record["position"][0];
            EXPECT_GT(position, previous);
            previous = position;
        }
        EXPECT_EQ(first, layer_of(frame));  // two builds, one figure
        if (n == 10001) {
            // The colour range follows the kept rows.
            const auto table = dg::get_deckgl_point_dataframe(frame);
            EXPECT_EQ(table->cell(9999, "rgba"), Json::array({0x44, 0x55, 0x66, 180}));
        }
    }
}

TEST(MapScatter, LayerPropertiesAndSettings) {
    struct Case {
        Json size, opacity;
        double max_pixels, layer_opacity;
    };
    const Case cases[] = {{0, 0, 50.0, 1.0},
                          {nullptr, nullptr, 50.0, 1.0},
                          {2.0, 0.5, 100.0, 0.5},
                          {0.1, 1.0, 5.0, 1.0},
                          {0.333, 1.0, 50 * 0.333, 1.0}};
    for (const Case& c : cases) {
        State state;
        state.set("point.pointSize", c.size);
        state.set("point.pointOpacity", c.opacity);
        const Json layer = layer_of(frame_of({1}, {2}), state);
        EXPECT_EQ(layer["@@type"], "ScatterplotLayer");
        EXPECT_EQ(layer["id"], "scatterlayer");
        EXPECT_EQ(layer["getPosition"], "@@=position");
        EXPECT_EQ(layer["getFillColor"], "@@=rgba");
        EXPECT_EQ(layer["getRadius"], 1000);
        EXPECT_EQ(layer["radiusMinPixels"], 10);
        EXPECT_DOUBLE_EQ(layer["radiusMaxPixels"].get<double>(), c.max_pixels);
        EXPECT_EQ(layer["opacity"], c.layer_opacity);
        EXPECT_EQ(layer["pickable"], false);
        EXPECT_EQ(layer["data"][0], Json({{"color", nullptr}, {"position", {1.0, 2.0}}, {"rgba", kOrange}}));
    }
    EXPECT_TRUE(layer_of(frame_of({}, {}))["data"].empty());
}

// Points coloured on a scale run it over the colour bounds and carry the
// legend of those bounds, so that a colour means the value the legend gives
// it: readings of 2 and 4 on a scale of 0 to 10 are not its two ends.
TEST(MapScatter, ColoursFollowTheLegendsBoundsAndTheLayerCarriesTheLegend) {
    VizFrame frame = frame_of({1, 2}, {1, 2});
    frame.color = Column::float64({2, 4});
    frame.colorBounds = {Json(0), Json(10)};
    frame.colorTitle = "Reading";
    const Json layer = layer_of(frame);
    EXPECT_NE(layer["data"][0]["rgba"], Json::array({0x11, 0x22, 0x33, 180}));
    EXPECT_NE(layer["data"][1]["rgba"], Json::array({0x44, 0x55, 0x66, 180}));
    ASSERT_TRUE(layer.contains("description"));
    const std::string legend = layer["description"];
    EXPECT_NE(legend.find(">Reading</div>"), std::string::npos) << legend;
    EXPECT_NE(legend.find("<span>0</span><span>2.5</span><span>5</span><span>7.5</span><span>10</span>"),
              std::string::npos)
        << legend;
    // At the bounds' ends: the palette's ends.
    frame.color = Column::float64({0, 10});
    const Json ends = layer_of(frame);
    EXPECT_EQ(ends["data"][0]["rgba"], Json::array({0x11, 0x22, 0x33, 180}));
    EXPECT_EQ(ends["data"][1]["rgba"], Json::array({0x44, 0x55, 0x66, 180}));
    // No colour values: no legend.
    EXPECT_FALSE(layer_of(frame_of({1}, {2})).contains("description"));
    // City populations read as every map key reads them, short enough for
    // the key's box, not one run of digits.
    frame.colorBounds = {Json(0), Json(22315475)};
    const std::string populations = layer_of(frame)["description"];
    EXPECT_NE(populations.find("<span>0</span><span>5.58M</span><span>11.2M</span><span>16.7M</span>"
                               "<span>22.3M</span>"),
              std::string::npos)
        << populations;
}

TEST(MapScatter, TheRadiusNamesASizeColumnOnlyWhenTheRecordsHaveOne) {
    VizFrame frame = frame_of({1, 2, 3}, {1, 2, 3});
    frame.sizeExtent = 10;
    Json layer = layer_of(frame);  // a size channel without per-point sizes
    EXPECT_EQ(layer["getRadius"], 1000);
    EXPECT_FALSE(layer["data"][0].contains("size"));
    frame.size = Column::float64({10, 15, 20});
    // Sized points are drawn in screen pixels, so that their sizes differ at
    // any zoom: the radii run by area over 12..50 px times the point size,
    // and no lower clamp makes the small ones alike.
    struct Case {
        Json point_size;
        double scale;
    };
    for (const Case& c : {Case{nullptr, 1.0}, Case{0.333, 0.333}, Case{2.0, 2.0}}) {
        SCOPED_TRACE(c.point_size.dump());
        State state;
        if (!c.point_size.is_null()) state.set("point.pointSize", c.point_size);
        layer = layer_of(frame, state);
        EXPECT_EQ(layer["getRadius"], "@@=size");
        EXPECT_EQ(layer["radiusUnits"], "pixels");
        // Facing the viewer: a disc of pixels laid flat on the map is drawn
        // as an ellipse away from the equator.
        EXPECT_EQ(layer["billboard"], true);
        EXPECT_EQ(layer["data"][0]["size"], 12.0);
        EXPECT_DOUBLE_EQ(layer["data"][1]["size"].get<double>(), std::sqrt((12.0 * 12 + 50.0 * 50) / 2));
        EXPECT_EQ(layer["data"][2]["size"], 50.0);
        const double scale = layer["radiusScale"];
        const double low = layer["radiusMinPixels"];
        const double high = layer["radiusMaxPixels"];
        EXPECT_DOUBLE_EQ(scale, c.scale);
        // Every drawn radius stays within the clamps: sizes are not flattened.
        for (const Json& record : layer["data"]) {
            const double drawn = record["size"].get<double>() * scale;
            EXPECT_GE(drawn, low);
            EXPECT_LE(drawn, high + 1e-9);
        }
    }
    frame.sizeExtent = 0;  // no size channel: constant radius in metres, as before
    layer = layer_of(frame);
    EXPECT_EQ(layer["getRadius"], 1000);
    EXPECT_FALSE(layer.contains("radiusUnits"));
    EXPECT_FALSE(layer.contains("billboard"));
    EXPECT_EQ(layer["radiusScale"], 1.0);
    EXPECT_EQ(layer["radiusMinPixels"], 10);
}

}  // namespace
