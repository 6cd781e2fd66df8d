// The choropleth entry and its GeoJSON layer: features, fill colours and
// the legend as the layer's description.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <string>
#include <vector>

#include "region_frames.hpp"
#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/core/logging.hpp"

extern "C" const vexo::builder::construction::MarkModule* vexo_regionglyph_mark_module();

namespace {

using namespace region_frames;
namespace rg = vexo::builder::construction::regionglyph;
namespace logging = vexo::logging;
using vexo::State;

constexpr const char* kChannel = "vexo.builder.construction";

Json layer_of(const VizFrame& frame) {
    State state;
    const auto result = rg::process_choropleth_deckgl(frame, state);
    EXPECT_EQ(result.kind, "map");
    EXPECT_FALSE(result.on_click);
    return std::get<Json>(result.object);
}

std::vector<Json> property_of(const Json& layer, const char* key) {
    std::vector<Json> out;
    for (const Json& feature : layer["data"]["features"]) out.push_back(feature["properties"][key]);
    return out;
}

TEST(ChoroplethLayer, OneFeaturePerReadableRegionWithItsRowIndex) {
    VizFrame frame = region_frame({square(0), nullptr, "", "None", "nan", square(5).dump(), "null", " None",
                                   "{broken", square(9), std::string(20000, '[') + std::string(20000, ']')},
                                  {1, 2, 3, 4, 5, 6, 7, 8, 9});  // one value short of the regions
    logging::ScopedCapture capture(kChannel, logging::DEBUG);
    const Json layer = layer_of(frame);
    EXPECT_EQ(property_of(layer, "index"), (std::vector<Json>{0, 5, 9}));
    EXPECT_EQ(property_of(layer, "value"), (std::vector<Json>{1.0, 6.0, 0}));  // past the values: 0
    const Json& features = layer["data"]["features"];
    EXPECT_EQ(features[1]["geometry"], square(5));  // JSON text read as the mapping
    std::vector<std::string> warnings;
    for (const auto& record : capture->records()) {
        if (record.level == logging::WARNING) warnings.push_back(record.message);
    }
    // The text null is JSON of no shape; " None" is not one of the skipped
    // texts: it goes to the reader, which also refuses a text nested deeper
    // than a JSON text may be.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Geometry at index 6 left out: its geometry is not a GeoJSON mapping",
                            "Geometry at index 7 left out: its geometry is not GeoJSON",
                            "Geometry at index 8 left out: its geometry is not GeoJSON",
                            "Geometry at index 10 left out: its geometry is not GeoJSON"}));
    EXPECT_TRUE(capture->contains(logging::INFO, "Created GeoJSON with 3 features for choropleth"));
}

// A region the map cannot place (a latitude past a pole, a longitude that
// is no number, a position that is not two numbers) would make the map
// fail and draw no region: it is left out, as mapping or as text, and the
// journal names its row and why; the other regions are drawn and counted.
TEST(ChoroplethLayer, ARegionTheMapCannotPlaceIsLeftOutAndNamed) {
    const auto polygon = [](Json corner) {
        return Json{{"type", "Polygon"},
                    {"coordinates", Json::array({Json::array({Json::array({0.0, 0.0}), Json::array({1.0, 0.0}),
                                                              std::move(corner), Json::array({0.0, 0.0})})})}};
    };
    Json multi = {{"type", "MultiPolygon"},
                  {"coordinates", Json::array({square(0)["coordinates"], polygon({1.0, -90.5})["coordinates"]})}};
    Json collection = {{"type", "GeometryCollection"}, {"geometries", Json::array({square(0), polygon({1.0, 1e308})})}};
    VizFrame frame = region_frame({square(0), polygon({1.0, 95.0}), polygon({1.0, 1e308}).dump(), std::move(multi),
                                   polygon({std::nan(""), 1.0}), polygon({"a", 1.0}), std::move(collection),
                                   polygon({1.0, 90.0}), polygon({1e308, -90.0})},
                                  {1, 2, 3, 4, 5, 6, 7, 8, 9});
    State state;
    const auto result = rg::process_choropleth_deckgl(frame, state);
    const Json layer = std::get<Json>(result.object);
    EXPECT_EQ(property_of(layer, "index"), (std::vector<Json>{0, 7, 8}));  // the poles themselves are on the map
    const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
    ASSERT_TRUE(warnings.is_array());
    ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
    EXPECT_EQ(warnings[0].get<std::string>(),
              "Choropleth map: 6 regions left out, which the map cannot place (rows of the mark's data, counted "
              "from 1): row 2: its latitude 95 is outside -90 to 90; row 3: its latitude 1e+308 is outside -90 to 90; "
              "row 4: its latitude -90.5 is outside -90 to 90; row 5: its longitude nan is not a finite number; "
              "row 6: a position is not two numbers; and 1 more");
    // The insights count only the regions drawn.
    const Json insights = rg::compute_insights(frame, nullptr, nullptr);
    ASSERT_FALSE(insights.empty());
    EXPECT_EQ(insights[0]["regions_with_data"], 3);
}

// Built for a page, the layer's features are written from the frame's
// regions instead of copies of them: the page's text and the view that
// frames the map are those of the layer a host receives, and the layer
// holds no position of its own.
TEST(ChoroplethLayer, APagesFeaturesAreWrittenFromTheFrameAsTheHostsLayerHoldsThem) {
    Json far = square(40.5);
    far["coordinates"][0][2] = Json::array({41.5, 12.25, 7.0});
    VizFrame frame = region_frame({square(0), nullptr, far, square(3).dump(), "{broken", far.dump()}, {1, 2, 3, 4, 5, 6});
    State plain;
    const Json hosts = std::get<Json>(rg::process_choropleth_deckgl(frame, plain).object);
    State page;
    const auto store = std::make_shared<vexo::DeferredArrays>();
    page.set_object(vexo::DEFERRED_ARRAYS_KEY, store);
    const Json pages = std::get<Json>(rg::process_choropleth_deckgl(frame, page).object);
    ASSERT_TRUE(pages["data"]["features"].is_binary()) << "the page's layer holds its own copy of the regions";
    ASSERT_EQ(hosts["data"]["features"].size(), 4u);
    EXPECT_EQ(vexo::json_text(pages, {.script_safe = true, .deferred = store.get()}),
              vexo::json_text(hosts, {.script_safe = true}));
    EXPECT_EQ(hosts["data"]["features"][1]["geometry"], far);
    EXPECT_EQ(vexo::builder::deck::fit_layers_view(pages, store.get()), vexo::builder::deck::fit_layers_view(hosts));
    EXPECT_NE(vexo::builder::deck::fit_layers_view(pages), vexo::builder::deck::fit_layers_view(hosts));
}

TEST(ChoroplethLayer, FillColoursFromThePaletteOrTheRampTheLegendShows) {
    VizFrame frame = region_frame({square(0), square(1), square(2), square(3), square(4)}, {0, 10, 5, -5, 20});
    // No palette, or one that gives no colour: the regions take the default
    // ramp the legend draws, its ends at the bounds (0 and 10) and beyond,
    // the middle between its third and fourth colour.
    for (const bool with_palette : {false, true}) {
        SCOPED_TRACE(with_palette ? "palette without colours" : "no palette");
        frame.cp = with_palette ? palette({}) : nullptr;
        const Json layer = layer_of(frame);
        const std::vector<Json> fills = property_of(layer, "fill_color");
        EXPECT_EQ(fills[0], Json::array({65, 105, 225, 180}));
        EXPECT_EQ(fills[1], Json::array({220, 20, 60, 180}));
        EXPECT_EQ(fills[3], fills[0]);
        EXPECT_EQ(fills[4], fills[1]);
        const std::vector<int> lo = {255, 255, 224};
        const std::vector<int> hi = {255, 165, 0};
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_GE(fills[2][c].get<int>(), std::min(lo[c], hi[c]));
            EXPECT_LE(fills[2][c].get<int>(), std::max(lo[c], hi[c]));
        }
        EXPECT_NE(layer["description"].get<std::string>().find("rgb(65,105,225), rgb(100,149,237)"),
                  std::string::npos);
    }

    frame.cp = palette({"#000000", "#FFFFFF"});
    EXPECT_EQ(property_of(layer_of(frame), "fill_color"),
              (std::vector<Json>{{0, 0, 0, 180}, {255, 255, 255, 180}, {127, 127, 127, 180}, {0, 0, 0, 180},
                                 {255, 255, 255, 180}}));
}

TEST(ChoroplethLayer, LayerPropertiesAndLegendBands) {
    VizFrame frame = region_frame({square(0)}, {4});
    Json layer = layer_of(frame);
    const std::string description = layer["description"].get<std::string>();
    // Without a palette the legend shows the six default bands.
    EXPECT_NE(description.find("linear-gradient(to right,rgb(65,105,225), rgb(100,149,237), rgb(255,255,224), "
                               "rgb(255,165,0), rgb(255,69,0), rgb(220,20,60));"),
              std::string::npos);
    layer.erase("data");
    layer.erase("description");
    EXPECT_EQ(layer.dump(),
              R"({"type":"GeoJsonLayer","id":"choropleth-layer","pickable":true,"stroked":true,"filled":true,)"
              R"("extruded":false,"wireframe":false,"get_fill_color":"properties.fill_color",)"
              R"("auto_highlight":true,"highlight_color":[255,255,0,128]})");

    // With a palette: 256 bands from its first to its last colour.
    frame.cp = palette({"#000000", "#FFFFFF"});
    const std::string bands = layer_of(frame)["description"].get<std::string>();
    std::size_t stops = 0;
    for (std::size_t at = bands.find("rgb("); at != std::string::npos; at = bands.find("rgb(", at + 1)) ++stops;
    EXPECT_EQ(stops, 256u);
    EXPECT_NE(bands.find("to right,rgb(0,0,0), rgb(1,1,1), "), std::string::npos);
    EXPECT_NE(bands.find("rgb(255,255,255));"), std::string::npos);

    // An empty list still makes the layer, with its legend.
    const Json empty = layer_of(region_frame({}, {}));
    EXPECT_EQ(empty["id"], "choropleth-layer");
    EXPECT_TRUE(empty["data"]["features"].empty());
    EXPECT_TRUE(empty["description"].is_string());
}

TEST(ChoroplethLayer, NoGeometryGivesTheEmptyLayer) {
    VizFrame frame = region_frame({}, {});
    frame.extraData.erase("geometry");
    logging::ScopedCapture capture(kChannel, logging::DEBUG);
    EXPECT_EQ(layer_of(frame).dump(), R"({"type":"GeoJsonLayer","data":[],"id":"choropleth-empty"})");
    EXPECT_TRUE(capture->contains(logging::WARNING,
                                  "No geometry data found in frame. Choropleth requires geometry column."));
}

// A map without a region to draw is no figure: without a geometry column,
// or with none of its regions drawable, the journal's errors say the mark
// is not drawn; one region drawn is a figure.
TEST(ChoroplethLayer, AMapWithoutARegionIsNotDrawn) {
    VizFrame without = region_frame({}, {});
    without.extraData.erase("geometry");
    const auto errors_of = [](const VizFrame& frame) {
        State state;
        (void)rg::process_choropleth_deckgl(frame, state);
        const Json journal = state.get("scenejournal");
        return journal.is_object() && journal.contains("errors") ? journal["errors"] : Json::array();
    };
    EXPECT_EQ(errors_of(without),
              Json::array({"Choropleth 'areas' (id 1) is not drawn: it has no geometry to draw \u2014 bind its geometry slot to "
                           "a channel of a column of GeoJSON, WKT or hex WKB"}));
    EXPECT_EQ(errors_of(region_frame({nullptr, "{}"}, {1, 2})),
              Json::array({"Choropleth 'areas' (id 1) is not drawn: none of its 2 regions has a geometry the map can draw (the "
                           "warnings say why)"}));
    EXPECT_EQ(errors_of(region_frame({nullptr, square(0)}, {1, 2})), Json::array());
}

TEST(ChoroplethEntry, AnyBackEndGivesTheLayerAndOthersAreWarnedAbout) {
    VizFrame frame = region_frame({square(0)}, {4});
    const Json expected = layer_of(frame);
    for (const char* backend : {"deckgl", "echarts", "DECKGL", ""}) {
        State state;
        logging::ScopedCapture capture(kChannel, logging::DEBUG);
        const auto result = rg::process_choropleth(frame, state, nullptr, backend);
        EXPECT_EQ(result.kind, "map");
        EXPECT_EQ(std::get<Json>(result.object), expected);
        EXPECT_TRUE(capture->contains(logging::INFO,
                                      std::string("Processing Choropleth mark with backend: ") + backend));
        const std::string warning =
            std::string("Backend '") + backend + "' not supported for Choropleth. Falling back to deckgl.";
        EXPECT_EQ(capture->contains(logging::WARNING, warning), std::string(backend) != "deckgl") << backend;
    }
    const auto description = rg::describe_mark(frame, "deckgl");
    EXPECT_EQ(description.display_name, "Choropleth map");
    EXPECT_TRUE(description.extras.empty());
    EXPECT_EQ(rg::choropleth_widget_descriptors(State{}, frame).dump(),
              R"([{"type":"info","title":"ChoroplethNoteTitle","text":"ChoroplethNote"}])");
    const auto* module = vexo_regionglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Choropleth");
    EXPECT_EQ(module->backends, std::vector<std::string>{"deckgl"});
}

}  // namespace
