// The one-call render: one result from a specification, by the kinds of
// its figures; and the deck pieces it uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "burning_engine.hpp"
#include "testmarks/testmarks.hpp"
#include "vexo/builder/driver/build_render.hpp"
#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::builder;
using construction::BackendObject;
using construction::ConstructionResult;
using construction::MarkModule;
using vexo::Json;
using vexo::State;

const fs::path kScatter =
    fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "scatter" / "specifications.xml";

// A PointMark module whose result is fixed, of the given kind.
MarkModule fixed_module(Json object, std::string kind, std::string backend) {
    MarkModule m;
    m.kind = "PointMark";
    m.backends = {backend};
    m.construct = [object, kind](VizFrame&, State&, construction::ViewContext*, const std::string&) {
        return ConstructionResult{object, kind, {}, {}};
    };
    return m;
}

bool any_holds(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(Render, OneEchartsFigureIsMergedAndLaidOutWithTheStatesTheme) {
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    State state;
    state.set("PlotTheme", "dark");
    const BackendObject result = render(kScatter, nullptr, &state, "white", &table);
    const Json* option = std::get_if<Json>(&result);
    ASSERT_NE(option, nullptr);
    // The state keeps its theme, and the build's journal is there.
    EXPECT_EQ(state.get("PlotTheme"), "dark");
    EXPECT_EQ(SceneJournal(state, "scenejournal").entry("frames").size(), 1u);

    // Laid out with the "dark" tokens, not the "white" ones.
    const Json& dark = vexo::builder::themes::get_echarts_theme_tokens(state);
    ASSERT_TRUE(option->contains("grid")) << option->dump();
    EXPECT_EQ((*option)["grid"]["borderColor"], dark["grid_border"]);
    EXPECT_EQ((*option)["grid"]["borderWidth"], 1);
    EXPECT_TRUE(option->contains("series"));
}

TEST(Render, ANewStateTakesTheThemeArgumentAndAPresentEmptyThemeIsKept) {
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    State empty_theme;
    empty_theme.set("PlotTheme", "");
    render(kScatter, nullptr, &empty_theme, "dark", &table);
    EXPECT_EQ(empty_theme.get("PlotTheme"), "");

    State fresh;
    render(kScatter, nullptr, &fresh, "dark", &table);
    EXPECT_EQ(fresh.get("PlotTheme"), "dark");
}

TEST(Render, MapFiguresBecomeADeckFittedToTheirPositions) {
    const Json layer = {{"@@type", "ScatterplotLayer"},
                        {"data", Json::array({Json{{"position", {10.0, 40.0}}}, Json::object(), Json{{"other", 1}},
                                              Json{{"position", {12.0, 42.0}}}})}};
    const MarkModule module = fixed_module(layer, "map", "deckgl");
    const MarkTable table = testmarks::table({&module});
    const BackendObject result = render(kScatter, nullptr, nullptr, "deep_blue", &table);
    const Json* deck = std::get_if<Json>(&result);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ((*deck)["layers"], Json::array({layer}));
    EXPECT_EQ((*deck)["initialViewState"], deck::fit_view({Json{10.0, 40.0}, Json{12.0, 42.0}}));
    EXPECT_EQ(deck->size(), 2u) << "a deck carries its layers and view and nothing else";
}

// Of two figures over one category axis, a smoothed line that the bars'
// order puts in another order is drawn straight, and the journal says so.
TEST(Render, ASmoothedLineInTheBarsOrderIsDrawnStraightAndTheJournalSaysSo) {
    const fs::path dir = fs::temp_directory_path() / ("vexo-render-two-marks-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::copy(kScatter.parent_path(), dir, fs::copy_options::recursive);
    std::ifstream in(dir / "specifications.xml");
    std::string spec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::size_t mark = spec.find("<point id=\"1\"");
    ASSERT_NE(mark, std::string::npos);
    std::string second = spec.substr(mark, spec.find("/>", mark) + 2 - mark);
    second.replace(second.find("id=\"1\""), 6, "id=\"2\"");
    spec.insert(spec.find("/>", mark) + 2, second);
    std::ofstream(dir / "specifications.xml", std::ios::trunc) << spec;

    const Json bars = Json::parse(R"({"xAxis": {"type": "category", "name": "Month", "data": ["Nov", "Apr", "Aug"]},
                                      "series": [{"type": "bar", "data": [98, 85, 40]}]})");
    const Json line = Json::parse(R"({"xAxis": {"type": "category", "name": "Month"},
        "series": [{"type": "line", "name": "Temperature", "smooth": true, "data": [["Apr", 9.9], ["Aug", 19.1], ["Nov", 5.6]]}]})");
    MarkModule module = fixed_module(bars, "echarts", "echarts");
    auto calls = std::make_shared<int>(0);
    module.construct = [=](VizFrame&, State&, construction::ViewContext*, const std::string&) {
        return ConstructionResult{(*calls)++ % 2 == 0 ? bars : line, "echarts", {}, {}};
    };
    const MarkTable table = testmarks::table({&module});
    State state;
    const BackendObject result = render(dir / "specifications.xml", nullptr, &state, "white", &table);
    fs::remove_all(dir);
    const Json* option = std::get_if<Json>(&result);
    ASSERT_NE(option, nullptr);
    ASSERT_EQ((*option)["series"].size(), 2u);
    EXPECT_EQ((*option)["series"][1]["smooth"], false);
    std::vector<std::string> messages;
    for (const Json& m : SceneJournal(state, "scenejournal").entry("messages")) messages.push_back(m.dump());
    EXPECT_TRUE(any_holds(messages, unsmoothed_line_note("The line 'Temperature'"))) << Json(messages).dump(2);
}

// Raised columns (an extruded layer, alone or in a list) tilt the fitted
// view so that their heights show; flat layers are seen from above.
TEST(Render, RaisedColumnsTiltTheView) {
    const Json data = Json::array({Json{{"position", {10.0, 40.0}}}, Json{{"position", {12.0, 42.0}}}});
    const Json flat = {{"@@type", "ScatterplotLayer"}, {"data", data}};
    Json raised = {{"@@type", "HexagonLayer"}, {"data", data}, {"extruded", true}};
    Json fitted = deck::fit_view({Json{10.0, 40.0}, Json{12.0, 42.0}});
    EXPECT_EQ(deck::fit_layers_view(flat), fitted);
    fitted["pitch"] = 40;
    EXPECT_EQ(deck::fit_layers_view(raised), fitted);
    EXPECT_EQ(deck::fit_layers_view(Json::array({flat, Json::array({raised})})), fitted);
    raised["extruded"] = false;
    EXPECT_FALSE(deck::fit_layers_view(raised).contains("pitch"));

    const MarkModule module = fixed_module(Json{{"@@type", "HexagonLayer"}, {"data", data}, {"extruded", true}},
                                           "map", "deckgl");
    const MarkTable table = testmarks::table({&module});
    const BackendObject result = render(kScatter, nullptr, nullptr, "deep_blue", &table);
    const Json* deck = std::get_if<Json>(&result);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ((*deck)["initialViewState"]["pitch"], 40);
}

// The tilted view of raised columns holds every place: projected by
// deck.gl's own Web Mercator view (under node) at the view's pitch, each
// lies inside the 800 x 600 picture the view is fitted to, for places
// spread far north and south, over a box that fills the picture's width,
// across the date line and close together (fitted as if looking straight
// down, the near corners of a box filling the width fell past its sides).
TEST(Render, TheTiltedViewOfRaisedColumnsHoldsEveryPlace) {
#ifndef VEXO_TEST_JS_MODULES
    GTEST_SKIP() << "built without the page libraries";
#else
    const fs::path mercator = fs::path(VEXO_TEST_JS_MODULES) / "@math.gl" / "web-mercator";
    if (!fs::exists(mercator) || std::system("node --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "node or " << mercator << " is missing (scripts/install-js)";
    }
    struct Spread {
        double west, east, south, north;
    };
    Json cases = Json::array();
    // (A span of 126.4 degrees fills the 720 pixels at zoom 2 all but whole.)
    for (const Spread& s : {Spread{5, 30, 36, 70}, Spread{-63.2, 63.2, -40, 40}, Spread{170, 200, -45, -10},
                            Spread{10, 12, 40, 42}}) {
        Json data = Json::array();
        for (int i = 0; i < 400; ++i) {
            const double lon = s.west + (s.east - s.west) * ((i * 7919) % 400) / 399.0;
            const double lat = s.south + (s.north - s.south) * ((i * 104729) % 400) / 399.0;
            data.push_back(Json{{"position", {lon > 180 ? lon - 360 : lon, lat}}});
        }
        const Json layer = {{"@@type", "HexagonLayer"}, {"data", data}, {"extruded", true}};
        const Json view = deck::fit_layers_view(layer);
        EXPECT_EQ(view["pitch"], 40);
        EXPECT_LE(view["zoom"].get<double>(), deck::fit_layers_view(Json{{"@@type", "HexagonLayer"}, {"data", data}})["zoom"].get<double>());
        cases.push_back({{"view", view}, {"places", data}});
    }
    const fs::path dir = fs::temp_directory_path() / ("vexo-tilted-view-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "cases.json") << cases.dump();
    std::ofstream(dir / "project.js")
        << "const {WebMercatorViewport} = require(" << Json(mercator.string()).dump() << ");\n"
        << "const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));\n"
        << "for (const c of cases) {\n"
        << "  const v = new WebMercatorViewport(Object.assign({width: 800, height: 600}, c.view));\n"
        << "  const centre = c.view.longitude;\n"
        << "  const outside = c.places.filter((p) => {\n"
        << "    let x = p.position[0];\n"
        << "    while (x < centre - 180) x += 360;\n"
        << "    while (x >= centre + 180) x -= 360;\n"
        << "    const [px, py] = v.project([x, p.position[1]]);\n"
        << "    return !(px >= 0 && px <= 800 && py >= 0 && py <= 600);\n"
        << "  }).length;\n"
        << "  console.log(outside + ' of ' + c.places.length + ' outside');\n"
        << "}\n";
    std::string out;
    const std::string command = "node '" + (dir / "project.js").string() + "' '" + (dir / "cases.json").string() + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    }
    fs::remove_all(dir);
    EXPECT_EQ(out, "0 of 400 outside\n0 of 400 outside\n0 of 400 outside\n0 of 400 outside\n");
#endif
}

TEST(Render, MapLayersWithoutPositionsGetTheWholeWorldView) {
    const MarkModule module =
        fixed_module(Json{{"@@type", "GeoJsonLayer"}, {"data", {{"type", "FeatureCollection"}}}}, "map", "deckgl");
    const MarkTable table = testmarks::table({&module});
    const BackendObject result = render(kScatter, nullptr, nullptr, "deep_blue", &table);
    ASSERT_TRUE(std::holds_alternative<Json>(result));
    EXPECT_EQ(std::get<Json>(result)["initialViewState"], (Json{{"latitude", 0}, {"longitude", 0}, {"zoom", 1}}));
}

TEST(Render, OtherKindsGiveTheFirstFigureAsBuiltAndNoFigureGivesNothing) {
    const Json cards = {{"cards", Json::array({"a"})}};
    const MarkModule html = fixed_module(cards, "html", "html");
    const MarkTable html_table = testmarks::table({&html});
    const BackendObject first = render(kScatter, nullptr, nullptr, "deep_blue", &html_table);
    ASSERT_TRUE(std::holds_alternative<Json>(first));
    EXPECT_EQ(std::get<Json>(first), cards);

    // No module draws PointMark: every mark is skipped.
    const MarkTable none = testmarks::table({});
    State state;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(render(kScatter, nullptr, &state, "deep_blue", &none)));
}

TEST(Render, AnUnreadableSpecificationFailsBeforeAnyFigure) {
    testmarks::calls().clear();
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    EXPECT_THROW(render(fs::path("/no/such/specifications.xml"), nullptr, nullptr, "deep_blue", &table),
                 vexo::RuntimeError);
    EXPECT_TRUE(testmarks::calls().empty());
}

// The failures a host must tell apart carry codes of their own: no
// document, a file that cannot be read, a data file the pipeline does not
// serve, a mark naming what is not there, and marks that all fail to build.
TEST(Render, FailuresAreToldApartByTheirCode) {
    const fs::path fixtures = fs::path(VEXO_TEST_DATA_DIR) / "vexo-render";
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    const MarkTable failing =
        testmarks::table({&testmarks::stand_in("PointMark", {"echarts"}, testmarks::Behaviour::Throw)});
    struct Case {
        const char* name;
        SpecInput spec;
        const MarkTable* table;
        BuildFailure failure;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"null document", std::shared_ptr<vexo::models::ChartDoc>(), &table, BuildFailure::no_document,
         "null document"},
        {"no file", fs::path("/no/such/specifications.xml"), &table, BuildFailure::unreadable_specification,
         "Error reading spec"},
        {"data set not served", fixtures / "missing-data" / "specifications.xml", &table,
         BuildFailure::missing_data, "Missing sources: points"},
        {"dangling data set id", fixtures / "warn-missing-data-set" / "specifications.xml", &table,
         BuildFailure::dangling_reference, "names data set 7"},
        {"every construction fails", kScatter, &failing, BuildFailure::construction, "cannot be drawn"},
    };
    for (const Case& c : cases) {
        try {
            State state;
            render(c.spec, nullptr, &state, "deep_blue", c.table);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BuildError& error) {
            EXPECT_EQ(error.failure(), c.failure) << c.name << ": " << error.what();
            // The message, or one of the marks' reasons beside it.
            EXPECT_TRUE(any_holds(build_error_texts(error), c.says)) << c.name << ": " << error.what();
        }
    }
    // A null pointer as the document, as a host writes it.
    try {
        render(nullptr, nullptr, nullptr, "deep_blue", &table);
        ADD_FAILURE() << "render(nullptr): no error";
    } catch (const BuildError& error) {
        EXPECT_EQ(error.failure(), BuildFailure::no_document) << error.what();
    }
}

// The pinned text stands as it is; what the loader could not do is an
// error of its own in the journal beside it.
TEST(Render, TheLoadersErrorIsJournalledBesideThePinnedText) {
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    State state;
    try {
        render(fs::path(VEXO_TEST_DATA_DIR) / "vexo-render" / "diag-doctype-pipeline" / "specifications.xml", nullptr,
               &state, "deep_blue", &table);
        ADD_FAILURE() << "no error";
    } catch (const BuildError& error) {
        EXPECT_STREQ(error.what(), "No visualization frames generated. Missing sources: points");
        EXPECT_EQ(error.failure(), BuildFailure::missing_data);
    }
    const Json errors = SceneJournal(state, "scenejournal").entry("errors");
    ASSERT_EQ(errors.size(), 2u) << errors.dump();
    EXPECT_EQ(errors[0], "No visualization frames generated. Missing sources: points");
    EXPECT_NE(errors[1].get<std::string>().find("Failed to initialize Loomwright: pipeline file"), std::string::npos);
}

using driver_tests::BurningEngine;

// The messages of an error and of every error nested in it, outermost first.
std::vector<std::string> nested_messages(const std::exception& error) {
    std::vector<std::string> out{error.what()};
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        for (std::string& text : nested_messages(cause)) out.push_back(std::move(text));
    }
    return out;
}

// One error kind per failure, whatever form the specification came in, with
// the cause's own message nested and in the journal beside the failure.
TEST(Render, OneErrorKindPerFailureWithTheCausesOwnMessage) {
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    const std::string malformed = "<chartDoc schemaVersion=\"1.0.0\"><datas>";
    const fs::path file = fs::temp_directory_path() / ("vexo-malformed-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << malformed;
    const std::string scatter_xml = [] {
        std::ifstream in(kScatter);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Case {
        const char* name;
        SpecInput spec;
        std::shared_ptr<DataEngine> engine;
        BuildFailure failure;
        std::string message_start;
        std::string cause;  // held by a nested error and by a journal entry
    };
    const std::vector<Case> cases = {
        {"malformed XML text", malformed, nullptr, BuildFailure::unreadable_specification, "Error reading spec: ",
         "line 1"},
        {"malformed XML file", file, nullptr, BuildFailure::unreadable_specification, "Error reading spec: ",
         "line 1"},
        {"host engine fails", scatter_xml, std::make_shared<BurningEngine>(), BuildFailure::missing_data,
         "No visualization frames generated. Missing sources: points", "disk on fire"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        try {
            render(c.spec, c.engine, &state, "deep_blue", &table);
            ADD_FAILURE() << "no error";
        } catch (const BuildError& error) {
            EXPECT_EQ(error.failure(), c.failure) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind(c.message_start, 0), 0u) << error.what();
            const std::vector<std::string> chain = nested_messages(error);
            ASSERT_GE(chain.size(), 2u) << "no nested cause: " << error.what();
            EXPECT_TRUE(any_holds({chain.begin() + 1, chain.end()}, c.cause)) << chain.back();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a BuildError: " << error.what();
        }
        const Json errors = SceneJournal(state, "scenejournal").entry("errors");
        std::vector<std::string> journalled;
        for (const Json& e : errors) journalled.push_back(e.get<std::string>());
        ASSERT_FALSE(journalled.empty());
        EXPECT_EQ(journalled.front().rfind(c.message_start, 0), 0u) << journalled.front();
        EXPECT_TRUE(any_holds(journalled, c.cause)) << errors.dump();
    }
    fs::remove(file);
}

// A path written as a string literal names the file, and a theme that does
// not exist is journalled (the default theme is used).
TEST(Render, AStringLiteralPathAndAnUnknownTheme) {
    const MarkTable table = testmarks::table({&testmarks::point_module()});
    State state;
    const BackendObject result = render(kScatter.c_str(), nullptr, &state, "no-such-theme", &table);
    ASSERT_TRUE(std::holds_alternative<Json>(result));
    const Json warnings = SceneJournal(state, "scenejournal").entry("warnings");
    bool told = false;
    for (const Json& warning : warnings)
        told |= warning.dump().find("Theme 'no-such-theme': there is no such theme") != std::string::npos;
    EXPECT_TRUE(told) << warnings.dump();

    State known;
    render(kScatter.c_str(), nullptr, &known, "dark", &table);
    for (const Json& warning : SceneJournal(known, "scenejournal").entry("warnings"))
        EXPECT_EQ(warning.dump().find("no such theme"), std::string::npos) << warning.dump();
}

TEST(Deck, PositionsOfGeoJsonLayersAreTheirCoordinatePairs) {
    const Json square = {{"type", "Polygon"}, {"coordinates", {{{1.0, 2.0}, {3.0, 2.0}, {3.0, 4.0}, {1.0, 2.0}}}}};
    const Json layer = {{"type", "GeoJsonLayer"},
                        {"data",
                         {{"type", "FeatureCollection"},
                          {"features",
                           {{{"type", "Feature"}, {"geometry", square}, {"properties", {{"fill_color", {9, 9}}}}},
                            {{"type", "Feature"}, {"geometry", nullptr}}}}}}};
    EXPECT_EQ(deck::positions_of(Json::array({layer, {{"data", {{{"position", {5.0, 6.0}}}}}}})),
              (std::vector<Json>{{1.0, 2.0}, {3.0, 2.0}, {3.0, 4.0}, {1.0, 2.0}, {5.0, 6.0}}));
    EXPECT_TRUE(deck::positions_of(Json{{"data", {{"type", "Point"}}}}).empty());
}

TEST(Deck, PositionsFollowTheLayersPositionAccessors) {
    // Line ends, polygon corners and path points, under the record keys the
    // layers' accessors name; other keys of a record are not places.
    const Json lines = {{"type", "LineLayer"},
                        {"get_source_position", "from"},
                        {"get_target_position", "to"},
                        {"data", {{{"from", {1.0, 2.0}}, {"to", {3.0, 4.0}}, {"color", {9, 9, 9}}}}}};
    const Json heads = {{"type", "PolygonLayer"},
                        {"get_polygon", "polygon"},
                        {"data", {{{"polygon", {{5.0, 6.0}, {7.0, 8.0}}}}}}};
    const Json paths = {{"type", "PathLayer"}, {"get_path", "path"}, {"data", {{{"path", {{-1.0, -2.0}}}}}}};
    EXPECT_EQ(deck::positions_of(Json::array({lines, heads, paths})),
              (std::vector<Json>{{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}, {7.0, 8.0}, {-1.0, -2.0}}));
}

TEST(Deck, FitViewCentresTheBoxOnTheMapAndZoomsToItsSpan) {
    const Json nowhere = {{"latitude", 0}, {"longitude", 0}, {"zoom", 1}};
    EXPECT_EQ(deck::fit_view({}), nowhere);
    EXPECT_EQ(deck::fit_view({Json{"x", 1}, Json::object(), Json{1.0}}), nowhere);
    EXPECT_EQ(deck::fit_view({Json{2.0, 48.0}}), (Json{{"latitude", 48.0}, {"longitude", 2.0}, {"zoom", 12}}));
    // Along the equator: 240 degrees at zoom 1 (683 of the 720 pixels), 45
    // degrees at zoom 3 (720 pixels hold 45 degrees up to 512 * 2^3.49 / 360
    // per degree); -180 and 180 are one meridian.
    EXPECT_EQ(deck::fit_view({Json{-180.0, 0.0}, Json{-60.0, 0.0}, Json{60.0, 0.0}})["zoom"], 1);
    EXPECT_EQ(deck::fit_view({Json{-180.0, 0.0}, Json{180.0, 0.0}})["zoom"], 12);
    EXPECT_EQ(deck::fit_view({Json{0.0, 0.0}, Json{45.0, 0.0}})["zoom"], 3);
    // North-south extents count stretched as the map draws them: 10 degrees
    // of latitude near 60N take the room of about 20 at the equator.
    const Json north = deck::fit_view({Json{10.0, 55.0}, Json{10.0, 65.0}});
    const Json equator = deck::fit_view({Json{10.0, -5.0}, Json{10.0, 5.0}});
    EXPECT_LT(north["zoom"].get<int>(), equator["zoom"].get<int>());
    EXPECT_GT(north["latitude"].get<double>(), 60.0);  // the centre of the drawn box lies north of 60
    EXPECT_EQ(north["longitude"], 10.0);
}

// The first view holds every place as the page draws it (each longitude
// within 180 degrees of the view's centre), on the shortest arc of
// longitudes that holds them: across the date line where that is shorter,
// and with places near the poles, which deck.gl draws up to 89.9 degrees.
TEST(Deck, FitViewHoldsThePlacesOnTheirShortestArc) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> places;
        double longitude;  // the view's centre
        int zoom;
    };
    const Case cases[] = {
        {"either side of the date line", {{179.0, 10.0}, {-179.0, 12.0}}, -180.0, 7},
        {"east of the date line and past it", {{170.0, 0.0}, {175.0, 1.0}, {-175.0, 2.0}}, 177.5, 5},
        {"either side of Greenwich", {{-10.0, 50.0}, {10.0, 52.0}}, 0.0, 4},
        {"half the world either way", {{-90.0, 0.0}, {90.0, 0.0}}, 0.0, 1},
        {"longitudes past 180", {{181.0, 0.0}, {178.0, 0.0}}, 179.5, 7},
        {"round the world", {{-150.0, 0.0}, {-90.0, 0.0}, {-30.0, 0.0}, {30.0, 0.0}, {90.0, 0.0}, {150.0, 0.0}}, 0.0, 0},
        {"near the north pole", {{20.0, 85.0}, {40.0, 60.0}}, 30.0, 1},
        {"past the map's edge", {{20.0, 87.0}, {22.0, 84.0}}, 21.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> positions;
        for (const auto& [lon, lat] : c.places) positions.push_back(Json{lon, lat});
        const Json view = deck::fit_view(positions);
        EXPECT_NEAR(view["longitude"].get<double>(), c.longitude, 1e-9);
        EXPECT_EQ(view["zoom"], c.zoom);
        // Pixels of the 800 x 600 view, as deck.gl projects a place.
        const double world = 512.0 * std::exp2(view["zoom"].get<double>());
        const auto y_of = [&](double lat) {
            const double phi = std::clamp(lat, -89.9, 89.9) * M_PI / 180.0;
            return (0.5 - std::log(std::tan(M_PI / 4 + phi / 2)) / (2 * M_PI)) * world;
        };
        const double centre = view["longitude"].get<double>();
        for (const auto& [lon, lat] : c.places) {
            const double dx = (deck::longitude_near(lon, centre) - centre) / 360.0 * world;
            const double dy = y_of(lat) - y_of(view["latitude"].get<double>());
            EXPECT_LE(std::fabs(dx), 360.0) << lon << " " << lat;
            EXPECT_LE(std::fabs(dy), 270.0) << lon << " " << lat;
        }
    }
    EXPECT_DOUBLE_EQ(deck::longitude_arc({179.0, -179.0, std::nan("")}), 2.0);
    EXPECT_DOUBLE_EQ(deck::longitude_arc({-10.0, 10.0}), 20.0);
    EXPECT_EQ(deck::longitude_arc({5.0}), 0.0);
    EXPECT_EQ(deck::longitude_arc({}), 0.0);
    EXPECT_EQ(deck::wrapped_longitude(180.0), -180.0);
    EXPECT_EQ(deck::wrapped_longitude(-540.0), -180.0);
    EXPECT_EQ(deck::longitude_near(-179.0, 179.0), 181.0);
    EXPECT_EQ(deck::longitude_near(179.0, -180.0), -181.0);
    EXPECT_EQ(deck::longitude_near(10.0, 0.0), 10.0);
}

}  // namespace
