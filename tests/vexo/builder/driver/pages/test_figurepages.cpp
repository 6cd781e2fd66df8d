// The page and payload writers without a browser: what the pages embed, the
// libraries they copy, the deck.gl layer form, card escaping and whole-file
// writes.
#include "vexo/builder/driver/pages/figurepages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../node_script.hpp"
#include "page_folder.hpp"
#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/random.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vexo::Json;
using namespace vexo::builder;

const std::string kHostile = "</script><script>alert(1)</script>";
const std::string kLineSeparator = "a\u2028b\u2029c";

TEST(ScriptJson, NoTextCanEndOrBreakTheScriptElement) {
    const std::vector<std::string> texts = {kHostile, kLineSeparator, "<!-- <script>", "&amp; \"quoted\" \\",
                                            "\u200B__JSFN__x", "caf\u00e9 \U0001F600"};
    for (const std::string& text : texts) {
        const Json value = {{"title", {{"text", text}}}, {"data", {text, 1, 2.5}}};
        const std::string out = script_json(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(out.find_first_of("<>&"), std::string::npos) << out;
        for (const char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << out;
        EXPECT_EQ(Json::parse(out), value);
    }
    // Key order stays; invalid UTF-8 and non-finite numbers still give JSON.
    EXPECT_EQ(script_json(Json{{"b", 1}, {"a", 2}}), R"({"b":1,"a":2})");
    EXPECT_EQ(Json::parse(script_json(Json{{"t", "x\xff"}}))["t"], "x\uFFFD");
    EXPECT_EQ(script_json(Json::array({std::nan(""), 1.0})), "[null,1.0]");
}

// The labels a page writes by the number rule: value axes of every kind
// and continuous colour keys whose labels are the engine's number labels
// or none; time, category and log axes, and labels of their own, stay.
TEST(NumberLabelPlan, ValueAxesAndColourKeysWithTheEnginesLabels) {
    const std::string axis_formatter(themes::ECHARTS_AXIS_NUMBER_FORMATTER_JS);
    Json key = {{"type", "continuous"}, {"min", 0}, {"max", 5578868}, {"precision", 0}};
    key["formatter"] = themes::echarts_key_formatter_of(key);
    const Json option = {
        {"xAxis", Json::array({{{"type", "value"}, {"axisLabel", {{"formatter", axis_formatter}}}},
                               {{"type", "time"}},
                               {{"type", "category"}, {"data", {"a", "b"}}},
                               {{"type", "log"}},
                               {{"type", "value"}, {"axisLabel", {{"formatter", "{value} %"}}}}})},
        {"yAxis", {{"axisLabel", {{"color", "#fff"}}}}},  // no type, no data: a value axis
        {"radiusAxis", {{"name", "Count"}}},
        {"angleAxis", {{"type", "category"}, {"data", {"N", "E"}}}},
        {"parallelAxis", Json::array({{{"dim", 0}}, {{"dim", 1}, {"type", "category"}, {"data", {"x"}}}})},
        {"zAxis3D", {{"type", "value"}}},
        {"visualMap", Json::array({key,
                                   {{"type", "continuous"}, {"min", 0}, {"max", 1}, {"formatter", "__JSFN__return 'x';"}},
                                   {{"type", "piecewise"}, {"pieces", Json::array({{{"min", 0}}})}},
                                   {{"min", -2}, {"max", 2}}})},
    };
    const Json plan = number_label_plan(option);
    EXPECT_EQ(plan["axes"], Json::parse(R"([["xAxis",0,null],["yAxis",0,null],["radiusAxis",0,null],
                                            ["parallelAxis",0,null],["zAxis3D",0,2]])"));
    EXPECT_EQ(plan["keys"], Json::parse(R"([[0,1394717.0,5578868.0],[3,1.0,2.0]])"));
    EXPECT_EQ(number_label_plan(Json::array()), Json::parse(R"({"axes":[],"keys":[]})"));
}

// The texts ECharts draws (in Node.js, to SVG) for `option` once the page's
// number labels are set, and last the text the axis pointer of the first y
// axis (the heading of an axis's tooltip) gives 12345.678; nullopt without
// Node.js or the page libraries.
std::optional<std::vector<std::string>> drawn_texts(const Json& option) {
    const auto modules = vexo::testing::echarts_modules(VEXO_JS_MODULES_DIR);
    if (!modules) return std::nullopt;
    const std::string output = *vexo::testing::node_output(
        "const echarts = require(" + Json((*modules / "echarts").string()).dump() + ");\n" + number_labels_js() +
        "\nconst option = " + option.dump() + ";\n"
        "const chart = echarts.init(null, null, {renderer: 'svg', ssr: true, width: 800, height: 600});\n"
        "labelNumbers(chart, option, " + number_label_plan(option).dump() + ");\n"
        "chart.setOption(option);\n"
        "const texts = [];\n"
        "chart.renderToSVGString().replace(/<text[^>]*>([^<]*)<\\/text>/g, function (m, t) { texts.push(t); });\n"
        "const pointer = chart.getModel().getComponent('yAxis', 0).getModel('axisPointer');\n"
        "texts.push(pointer.get(['label', 'formatter'])({value: 12345.678}));\n"
        "console.log(JSON.stringify(texts));\n"
        // The chart's timers would keep Node.js running.
        "chart.dispose();\nprocess.exit(0);\n");
    const Json texts = Json::parse(output, nullptr, false);
    if (!texts.is_array()) {
        ADD_FAILURE() << "ECharts in Node.js said: " << output;
        return std::vector<std::string>{};
    }
    return texts.get<std::vector<std::string>>();
}

// Axes and keys drawn by ECharts read as the map keys do: thousands and
// millions short, a year as written, ticks of a small span with the
// decimals they need; a time axis and an axis with labels of its own keep
// them.
TEST(NumberLabels, AxesAndKeysReadByTheOneRule) {
    const std::string axis_formatter(themes::ECHARTS_AXIS_NUMBER_FORMATTER_JS);
    Json key = {{"type", "continuous"}, {"min", 0}, {"max", 22315472}, {"precision", 0}, {"calculable", true}};
    key["formatter"] = themes::echarts_key_formatter_of(key);
    const Json option = {
        {"animation", false},
        {"grid", Json::array({{{"left", 80}, {"right", 120}, {"top", 40}, {"height", 200}},
                              {{"left", 80}, {"right", 120}, {"top", 340}, {"height", 200}}})},
        {"xAxis", Json::array({{{"type", "value"}, {"min", 1000.1}, {"max", 1000.5}, {"interval", 0.1},
                                {"axisLabel", {{"formatter", axis_formatter}}}},
                               {{"type", "value"}, {"gridIndex", 1}, {"min", 1990}, {"max", 2020}}})},
        {"yAxis", Json::array({{{"type", "value"}, {"min", 0}, {"max", 12500}, {"interval", 2500},
                                {"axisLabel", {{"formatter", axis_formatter}}}},
                               {{"type", "value"}, {"gridIndex", 1}, {"min", -3e6}, {"max", 6e6},
                                {"axisLabel", {{"formatter", "{value} m"}}}}})},
        {"visualMap", Json::array({key})},
        {"series", Json::array({{{"type", "scatter"}, {"data", Json::parse("[[1000.2, 500, 0], [1000.4, 12000, 22315472]]")}},
                                {{"type", "scatter"}, {"xAxisIndex", 1}, {"yAxisIndex", 1},
                                 {"data", Json::parse("[[2000, 0]]")}}})},
    };
    const auto texts = drawn_texts(option);
    if (!texts) GTEST_SKIP() << "Node.js or ECharts is not available";
    const auto has = [&](const std::string& text) { return std::find(texts->begin(), texts->end(), text) != texts->end(); };
    for (const char* text : {"1000.1", "1000.2", "1000.3", "1000.4", "1000.5", "0", "2.5k", "5k", "7.5k", "10k",
                             "12.5k", "1990", "2000", "2020", "22.3M"}) {
        EXPECT_TRUE(has(text)) << text << " is not among " << Json(*texts).dump();
    }
    for (const char* text : {"1,000.1", "12,500", "10,000", "2500", "1,990", "22,315,472", "1k"}) {
        EXPECT_FALSE(has(text)) << text << " is among " << Json(*texts).dump();
    }
    // ECharts' own text in the axis's own template.
    EXPECT_TRUE(has("6,000,000 m")) << Json(*texts).dump();
    // The axis pointer reads as its axis: among ticks 2500 apart.
    EXPECT_EQ(texts->back(), "12.3k");
    // An axis with labels of its own (a unit) is not in the plan.
    EXPECT_EQ(number_label_plan(option)["axes"].size(), 3u);
}

// A stand-in node_modules folder: each bundle is a file with known text.
class PageWriting : public PageFolder {
protected:
    void SetUp() override {
        PageFolder::SetUp();
        assets_.js_modules = dir_ / "node_modules";
        for (const char* bundle : {"echarts/dist/echarts.min.js", "echarts-gl/dist/echarts-gl.min.js",
                                   "deck.gl/dist.min.js", "@deck.gl/json/dist.min.js"}) {
            fs::create_directories((assets_.js_modules / bundle).parent_path());
            std::ofstream(assets_.js_modules / bundle) << "/* " << bundle << " */\n";
        }
    }
    PageAssets assets_;
};

TEST_F(PageWriting, EchartsPageEmbedsTheOptionAndLoadsLocalCopies) {
    const Json option = {{"title", {{"text", kHostile}}}, {"series", {{{"type", "scatter"}}}}};
    const fs::path page = write_echarts_page(dir_ / "fig", option, "Sales <2024> & \"more\"", assets_);
    EXPECT_EQ(page, dir_ / "fig" / "figure.html");
    const std::string html = read(page);
    EXPECT_THAT(html, HasSubstr("<title>Sales &lt;2024&gt; &amp; &quot;more&quot;</title>"));
    EXPECT_THAT(html, HasSubstr(">" + script_json(option) + "</script>"));
    EXPECT_THAT(html, Not(HasSubstr(kHostile)));
    EXPECT_THAT(html, HasSubstr("<script src=\"vendor/echarts.min.js\"></script>\n"
                                "<script src=\"vendor/echarts-gl.min.js\"></script>"));
    EXPECT_THAT(html, HasSubstr("<div id=\"vexo-status\">pending</div>"));
    EXPECT_EQ(read(dir_ / "fig" / "vendor" / "echarts.min.js"), "/* echarts/dist/echarts.min.js */\n");
    EXPECT_EQ(read(dir_ / "fig" / "vendor" / "echarts-gl.min.js"), "/* echarts-gl/dist/echarts-gl.min.js */\n");
    // Writing again replaces the page and leaves no temporary file behind.
    write_echarts_page(dir_ / "fig", Json::object(), "again", assets_);
    EXPECT_THAT(read(page), HasSubstr(">{}</script>"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "fig")) names.push_back(entry.path().filename());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("figure.html", "vendor"));
}

TEST_F(PageWriting, DeckPageCarriesConverterLayersAndAViewState) {
    const Json layer = {{"type", "ScatterplotLayer"},
                        {"id", "points"},
                        {"data", {{{"position", {2.0, 48.0}}}, {{"position", {4.0, 50.0}}}}}};
    const fs::path page = write_deck_page(dir_, layer, "map", nullptr, assets_);
    EXPECT_EQ(page, dir_ / "map.html");
    const std::string html = read(page);
    // The page also carries the places' box, to fit to its own size.
    Json expected = {{"layers", deck_layers_json(layer)},
                     {"viewState", deck_view_state(layer)},
                     {"viewBox", {{"west", 2.0}, {"south", 48.0}, {"east", 4.0}, {"north", 50.0}}}};
    EXPECT_THAT(html, HasSubstr(">" + script_json(expected) + "</script>"));
    EXPECT_THAT(html, HasSubstr("<script src=\"vendor/deck.gl.min.js\"></script>\n"
                                "<script src=\"vendor/deck.gl-json.min.js\"></script>"));
    EXPECT_EQ(read(dir_ / "vendor" / "deck.gl.min.js"), "/* deck.gl/dist.min.js */\n");
    EXPECT_EQ(read(dir_ / "vendor" / "deck.gl-json.min.js"), "/* @deck.gl/json/dist.min.js */\n");
    const Json view = {{"longitude", 1.0}, {"latitude", 2.0}, {"zoom", 3}};
    // A view of the caller's is kept as it is: no box to refit.
    expected["viewState"] = view;
    expected.erase("viewBox");
    EXPECT_THAT(read(write_deck_page(dir_, layer, "map", view, assets_)),
                HasSubstr(">" + script_json(expected) + "</script>"));
}

// A page library that is missing, or stands there as something other than
// a file (a folder, a pipe, which is never waited on), is named with the
// install step, and the page is not written.
TEST_F(PageWriting, MissingLibraryNamesTheFileAndTheInstallStep) {
    const fs::path library = assets_.js_modules / "echarts-gl/dist/echarts-gl.min.js";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"missing", [] {}},
        {"folder", [&] { fs::create_directory(library); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(library.c_str(), 0600), 0); }},
    };
    for (const auto& [name, put] : cases) {
        fs::remove(library);
        put();
        try {
            write_echarts_page(dir_ / name, Json::object(), "t", assets_);
            ADD_FAILURE() << name << ": no error";
        } catch (const vexo::RuntimeError& error) {
            EXPECT_THAT(error.what(), HasSubstr(library.string())) << name;
            EXPECT_THAT(error.what(), HasSubstr("scripts/install-js")) << name;
        }
        EXPECT_FALSE(fs::exists(dir_ / name / "figure.html")) << name;
    }
}

// Links planted in the page folder: a linked folder is refused by name and
// nothing reaches its target; a link at a file's name is replaced by the
// file, and the file it pointed to (here a workspace's specification) stays.
TEST_F(PageWriting, LinksInThePageFolderAreNeverFollowed) {
    const fs::path elsewhere = dir_ / "elsewhere";
    const fs::path spec = dir_ / "ws" / "specifications.xml";
    struct Case {
        const char* name;
        fs::path link;    // made as a link to `target`
        fs::path target;  // what must stay as it was
        bool refused;     // the page writer fails, naming the link
    };
    const Case cases[] = {
        {"the page folder", dir_ / "out", elsewhere, true},
        {"vendor/", dir_ / "out" / "vendor", elsewhere, true},
        {"a bundle", dir_ / "out" / "vendor" / "echarts.min.js", spec, false},
        {"the page", dir_ / "out" / "figure.html", spec, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "out");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        fs::create_directories(spec.parent_path());
        std::ofstream(spec) << "<chartDoc/>";
        fs::create_directories(c.link.parent_path());
        if (c.target == elsewhere) {
            fs::create_directory_symlink(c.target, c.link);
        } else {
            fs::create_symlink(c.target, c.link);
        }
        try {
            write_echarts_page(dir_ / "out", Json::object(), "t", assets_);
            EXPECT_FALSE(c.refused) << "written through the link";
            EXPECT_FALSE(fs::is_symlink(c.link));
            EXPECT_THAT(read(dir_ / "out" / "vendor" / "echarts.min.js"), HasSubstr("echarts/dist/echarts.min.js"));
        } catch (const vexo::RuntimeError& error) {
            EXPECT_TRUE(c.refused) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(c.link.string() + ": it is a symbolic link"));
        }
        EXPECT_EQ(read(spec), "<chartDoc/>");
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST(DeckLayersJson, EngineLayersBecomeConverterLayers) {
    const Json engine = {{"type", "ScatterplotLayer"},
                         {"id", "scatter"},
                         {"data", {{{"position", {1, 2}}, {"get_color", "not an accessor"}}}},
                         {"get_position", "position"},
                         {"get_fill_color", {255, 0, 0}},
                         {"radius_min_pixels", 3},
                         {"pickable", true}};
    const Json expected = {{"@@type", "ScatterplotLayer"},
                           {"id", "scatter"},
                           {"data", engine["data"]},
                           {"getPosition", "@@=position"},
                           {"getFillColor", {255, 0, 0}},
                           {"radiusMinPixels", 3},
                           {"pickable", true}};
    EXPECT_EQ(deck_layers_json(engine).dump(), Json::array({expected}).dump());

    // Lists of layers, nested lists of one mark's layers, layers already in
    // converter form.
    const Json converter = {{"@@type", "PathLayer"}, {"get_path", "kept"}};
    const Json out = deck_layers_json(Json::array({engine, Json::array({converter, engine})}));
    EXPECT_EQ(out, Json::array({expected, converter, expected}));
    EXPECT_EQ(deck_layers_json(nullptr), Json::array());

    EXPECT_THROW(deck_layers_json(Json::array({42})), vexo::ValueError);
    EXPECT_THROW(deck_layers_json(Json{{"id", "no type"}}), vexo::ValueError);
}

TEST(DeckViewState, FramesThePositionsOfTheData) {
    const auto layer = [](std::vector<std::pair<double, double>> points) {
        Json data = Json::array({Json::object(), {{"position", "bad"}}, {{"other", 1}}});
        for (const auto& [lon, lat] : points) data.push_back({{"position", {lon, lat, 10.0}}});
        return Json{{"type", "ScatterplotLayer"}, {"data", data}};
    };
    const Json nowhere = {{"latitude", 0}, {"longitude", 0}, {"zoom", 1}};
    EXPECT_EQ(deck_view_state(layer({})), nowhere);
    EXPECT_EQ(deck_view_state(Json::array({{{"data", "url.json"}}})), nowhere);
    EXPECT_EQ(deck_view_state(layer({{5.0, 45.0}}))["zoom"], 12);

    const Json city = deck_view_state(Json::array({layer({{2.0, 48.0}}), Json::array({layer({{3.0, 49.0}})})}));
    EXPECT_EQ(city["longitude"], 2.5);
    EXPECT_NEAR(city["latitude"].get<double>(), 48.5, 0.01);
    // Across the date line the arc is 20 degrees rather than 340: centred on it.
    const Json world = deck_view_state(layer({{-170.0, -60.0}, {170.0, 70.0}}));
    EXPECT_EQ(world["longitude"], -180.0);
    EXPECT_GE(world["zoom"].get<double>(), 0.0);
    EXPECT_GT(city["zoom"].get<double>(), world["zoom"].get<double>() + 5.0);
    EXPECT_LE(city["zoom"].get<double>(), 16.0);
}

// A layer's records left to a page's store as PlaceColumns make the page
// its records make, byte for byte: a heat layer's binary arrays (weights
// read from the records or one constant), a layer that can be picked and
// so keeps its records as text, a layer of no record, and the view and box
// fitted to the places (across the date line, with whole, tiny and huge
// numbers among them).
TEST_F(PageWriting, PlaceColumnsMakeThePageTheirRecordsMake) {
    const std::vector<double> lon = {179.5, -179.25, 2.0, -0.0, 1e-7, 12.345678901234};
    const std::vector<double> lat = {10.0, -12.5, 48.85, 60.0, -1e-300, 85.2};
    const std::vector<double> weight = {1.0, 0.05, 0.3333333333333333, 1e20, 2.0, 0.5};
    struct Case {
        const char* name;
        std::size_t places;
        Json getWeight;
        bool pickable;
    };
    const Case cases[] = {{"weighed", lon.size(), "@@=color", false},
                          {"constant", lon.size(), 1, false},
                          {"picked", lon.size(), "@@=color", true},
                          {"empty", 0, "@@=color", false}};
    for (const Case& c : cases) {
        const auto columns = std::make_shared<const deck::PlaceColumns>(
            std::vector<double>(lon.begin(), lon.begin() + static_cast<std::ptrdiff_t>(c.places)),
            std::vector<double>(lat.begin(), lat.begin() + static_cast<std::ptrdiff_t>(c.places)), "color",
            std::vector<double>(weight.begin(), weight.begin() + static_cast<std::ptrdiff_t>(c.places)));
        const Json records = columns->records();
        ASSERT_EQ(records.size(), c.places);
        if (c.places > 0) {
            EXPECT_EQ(records[2], Json::parse(R"({"position": [2.0, 48.85], "color": 0.3333333333333333})"));
        }
        vexo::DeferredArrays store;
        Json layer = {{"@@type", "HeatmapLayer"}, {"id", "heat"},          {"data", store.hold(columns)},
                      {"getPosition", "@@=position"}, {"getWeight", c.getWeight}, {"pickable", c.pickable}};
        const Json deferred_layers = Json::array({layer});
        layer["data"] = records;
        const Json record_layers = Json::array({layer});
        EXPECT_EQ(vexo::json_text(deferred_layers, {.deferred = &store}), vexo::json_text(record_layers)) << c.name;
        EXPECT_EQ(deck::fit_layers_view(deferred_layers, &store), deck::fit_layers_view(record_layers)) << c.name;
        EXPECT_EQ(deck::fit_layers_box(deferred_layers, &store), deck::fit_layers_box(record_layers)) << c.name;
        const auto page = [&](const std::string& folder, const Json& layers, const vexo::DeferredArrays* deferred) {
            return read(write_deck_page(vexo::WriteFolder(dir_ / folder, vexo::WriteFolder::Missing::Create), layers,
                                        "heat", nullptr, assets_, {}, nullptr, deferred));
        };
        const std::string from_records = page(std::string(c.name) + "-records", record_layers, nullptr);
        EXPECT_EQ(page(std::string(c.name) + "-columns", deferred_layers, &store), from_records) << c.name;
        EXPECT_EQ(from_records.find(R"("vexoFloat32":")") != std::string::npos, c.places > 0 && !c.pickable) << c.name;
    }
    EXPECT_THROW(deck::PlaceColumns({1.0}, {2.0, 3.0}, "color", {1.0}), vexo::ValueError);
}

// A network's connected part fills a view fitted to all its places: each
// part joined by links is laid out on its own and the nodes of no link
// stand beside the largest part, spaced as its links are long, rather than
// flung far out. Networks with nodes of no link, with several parts, and
// of nodes without links only.
TEST(GraphPlaces, TheConnectedPartFillsTheBoxOfAllPlaces) {
    struct Case {
        const char* name;
        std::vector<int> parts;  // nodes of each part joined by links (a ring with chords)
        int alone;               // nodes of no link
    };
    const Case cases[] = {
        {"1,500 nodes of which 27 have no link", {1473}, 27},
        {"a ring and 20 nodes of no link", {300}, 20},
        {"three parts and 10 nodes of no link", {200, 40, 2}, 10},
        {"nodes of no link only", {}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json nodes = Json::array(), links = Json::array();
        int first = 0;
        std::vector<int> part_of;
        for (std::size_t p = 0; p < c.parts.size(); ++p) {
            const int size = c.parts[p];
            for (int i = 0; i < size; ++i) {
                links.push_back({{"source", first + i}, {"target", first + (i + 1) % size}});
                if (i % 5 == 0) links.push_back({{"source", first + i}, {"target", first + (i * 7 + 3) % size}});
                part_of.push_back(static_cast<int>(p));
            }
            first += size;
        }
        for (int i = 0; i < c.alone; ++i) part_of.push_back(-1);
        for (std::size_t i = 0; i < part_of.size(); ++i) nodes.push_back({{"id", i}});
        const GraphPlaces places = graph_places({{"graph_object", {{"nodes", nodes}, {"links", links}}}});
        ASSERT_EQ(places.size(), part_of.size());
        std::array<double, 2> lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
        std::array<double, 2> main_lo = lo, main_hi = hi, linked_lo = lo, linked_hi = hi;
        for (std::size_t i = 0; i < places.size(); ++i) {
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], places[i][k]);
                hi[k] = std::max(hi[k], places[i][k]);
                if (part_of[i] == 0) {
                    main_lo[k] = std::min(main_lo[k], places[i][k]);
                    main_hi[k] = std::max(main_hi[k], places[i][k]);
                }
                if (part_of[i] >= 0 || c.parts.empty()) {
                    linked_lo[k] = std::min(linked_lo[k], places[i][k]);
                    linked_hi[k] = std::max(linked_hi[k], places[i][k]);
                }
            }
        }
        // The linked nodes (or the nodes of no link, when there is no link)
        // span most of the box of all places, along both axes.
        for (int k = 0; k < 2; ++k) EXPECT_GE(linked_hi[k] - linked_lo[k], 0.6 * (hi[k] - lo[k])) << "axis " << k;
        // Nothing else lies inside the largest part's box, and no two nodes share a place.
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (c.parts.empty() || part_of[i] == 0) continue;
            const bool inside = places[i][0] > main_lo[0] && places[i][0] < main_hi[0] && places[i][1] > main_lo[1] &&
                                places[i][1] < main_hi[1];
            EXPECT_FALSE(inside) << "node " << i;
        }
        std::set<std::array<double, 2>> distinct(places.begin(), places.end());
        EXPECT_EQ(distinct.size(), places.size());
    }
}

// A network of communities: `communities` of `size` nodes each, every node
// but a community's first linked to an earlier one of its own and to
// `extra` more of its own at random, and one link in 50 between two
// communities; node i in community i / size.
Json community_network(std::size_t communities, std::size_t size, std::size_t extra, std::uint64_t seed) {
    vexo::Random rng(seed);
    Json nodes = Json::array(), links = Json::array();
    const std::size_t n = communities * size;
    for (std::size_t i = 0; i < n; ++i) nodes.push_back({{"id", i}, {"name", "n" + std::to_string(i)}});
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = i / size * size;
        if (i == first) continue;
        links.push_back({{"source", first + rng.below(i - first)}, {"target", i}});
        for (std::size_t k = 0; k < extra; ++k) links.push_back({{"source", first + rng.below(size)}, {"target", i}});
        if (rng.below(50) == 0) links.push_back({{"source", rng.below(n)}, {"target", i}});
    }
    return {{"graph_object", {{"nodes", nodes}, {"links", links}}}};
}

// A large part is laid out level by level, its forces summed on every
// thread: the places of one network are the same on every run and with
// one thread or many, and its communities stand apart, each node nearer
// its own community's centre than another's; igraph's clustering finds
// the communities as the parts a page colours, numbered by size.
TEST(GraphPlaces, ALargePartTellsItsCommunitiesApartWithAnyNumberOfThreads) {
    struct Case {
        const char* name;
        std::size_t communities, size, extra;
    };
    const Case cases[] = {{"8 communities of 400, trees with a link more a node", 8, 400, 1},
                          {"3 communities of 1,000, trees with two links more a node", 3, 1000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json payload = community_network(c.communities, c.size, c.extra, 20261220);
        const GraphPlaces places = graph_places(payload);
        const std::size_t n = c.communities * c.size;
        ASSERT_EQ(places.size(), n);
        vexo::set_parallel_width(1);
        const GraphPlaces alone = graph_places(payload);
        vexo::set_parallel_width(0);
        EXPECT_EQ(alone, places) << "one thread lays the network out as many do";
        EXPECT_EQ(graph_places(payload), places) << "the same network gets the same places";
        std::vector<std::array<double, 3>> centre(c.communities, {0.0, 0.0, 0.0});
        for (std::size_t i = 0; i < n; ++i) {
            auto& at = centre[i / c.size];
            at = {at[0] + places[i][0], at[1] + places[i][1], at[2] + 1.0};
        }
        for (auto& at : centre) at = {at[0] / at[2], at[1] / at[2], at[2]};
        std::size_t own = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t nearest = 0;
            for (std::size_t k = 1; k < c.communities; ++k) {
                if (std::hypot(places[i][0] - centre[k][0], places[i][1] - centre[k][1]) <
                    std::hypot(places[i][0] - centre[nearest][0], places[i][1] - centre[nearest][1])) {
                    nearest = k;
                }
            }
            if (nearest == i / c.size) ++own;
        }
        EXPECT_GE(static_cast<double>(own), 0.95 * static_cast<double>(n)) << own << " of " << n;

        const std::vector<std::int64_t> parts = graph_parts(payload);
        ASSERT_EQ(parts.size(), n);
        // Most of each community in one part of its own.
        std::set<std::int64_t> majors;
        for (std::size_t k = 0; k < c.communities; ++k) {
            std::map<std::int64_t, std::size_t> count;
            for (std::size_t i = k * c.size; i < (k + 1) * c.size; ++i) ++count[parts[i]];
            const auto major = std::max_element(count.begin(), count.end(),
                                                [](const auto& a, const auto& b) { return a.second < b.second; });
            EXPECT_GE(major->second, c.size * 9 / 10) << "community " << k;
            majors.insert(major->first);
        }
        EXPECT_EQ(majors.size(), c.communities) << "each community a part of its own";
        std::map<std::int64_t, std::size_t> sizes;
        for (const std::int64_t part : parts) ++sizes[part];
        for (auto it = sizes.begin(); std::next(it) != sizes.end(); ++it) {
            EXPECT_GE(it->second, std::next(it)->second) << "parts numbered by size";
        }
    }
}

using PayloadFiles = PageFolder;

TEST_F(PayloadFiles, CardsEscapeEveryTextAndKeepOnlyColours) {
    const Json groups = Json::array(
        {{{"group_label", kHostile},
          {"z_title", "Revenue"},
          {"cards",
           {{{"color", "#4C72B0"},
             {"text_color", "#FFFFFF"},
             {"label", "<b>north</b>"},
             {"sub_label", "Q1 & Q2"},
             {"sub_label_color", "rgba(1, 2, 3, 0.5)"},
             {"value", 12.5},
             {"formatted_value", "12.50"},
             {"z_title", "Revenue"}},
            {{"color", "red;\" onclick=\"alert(1)"}, {"text_color", "#FFFFFF"}, {"label", "it's"}}}}}});
    const fs::path path = write_html_cards(dir_ / "cards", groups, "Cards <1>");
    EXPECT_EQ(path, dir_ / "cards" / "cards.html");
    const std::string html = read(path);
    EXPECT_THAT(html, HasSubstr("<title>Cards &lt;1&gt;</title>"));
    EXPECT_THAT(html, HasSubstr("<h2>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h2>"));
    EXPECT_THAT(html, HasSubstr("<div class=\"card\" style=\"background: #4C72B0; color: #FFFFFF;\">"
                                "<div class=\"label\">&lt;b&gt;north&lt;/b&gt;</div>"
                                "<span class=\"chip\" style=\"background: rgba(1, 2, 3, 0.5); color: #000000;\">Q1 &amp; Q2</span>"
                                "<div class=\"value\">12.50</div><div class=\"title\">Revenue</div></div>"));
    EXPECT_THAT(html, HasSubstr("<div class=\"card\" style=\" color: #FFFFFF;\">"
                                "<div class=\"label\">it&#x27;s</div></div>"));
    EXPECT_THAT(html, Not(HasSubstr("<script")));
    EXPECT_THAT(html, Not(HasSubstr("onclick")));

    // The keys to the card colours come beside the groups, escaped alike,
    // each badge in the ink that reads on its colour.
    const Json keys = Json::array({{{"legend_title", kHostile},
                                    {"legend", {{{"label", "<i>a</i>"}, {"color", "#FFFF00"}},
                                                {{"label", "b"}, {"color", "url(javascript:alert(1))"}}}}}});
    const std::string keyed = read(write_html_cards(dir_ / "keyed", groups, "Cards", Json::array(), Json::object(), keys));
    EXPECT_THAT(keyed, HasSubstr("<span class=\"legend-title\">&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</span>"
                                 "<span class=\"badge\" style=\"background: #FFFF00; color: #000000;\">&lt;i&gt;a&lt;/i&gt;</span>"
                                 "<span class=\"badge\" style=\"\">b</span>"));
    EXPECT_LT(keyed.find("class=\"legend\""), keyed.find("<section class=\"group\">"));
    EXPECT_THAT(keyed, Not(HasSubstr("javascript")));
}

// A text mark whose cards failed: its errors are listed, escaped, and the
// status names the first, so the page never passes for an empty success.
TEST_F(PayloadFiles, CardsPageListsTheBuildErrorsAndReportsThem) {
    const fs::path ok = write_html_cards(dir_ / "ok", Json::array(), "Cards");
    EXPECT_THAT(read(ok), HasSubstr("<div id=\"vexo-status\">ok</div>"));
    EXPECT_THAT(read(ok), Not(HasSubstr("class=\"errors\"")));

    const Json errors = {"The text cards could not be built: <b>bad</b>", "second & last"};
    const std::string html = read(write_html_cards(dir_ / "failed", Json::array(), "Cards", errors));
    EXPECT_THAT(html, HasSubstr("<li>The text cards could not be built: &lt;b&gt;bad&lt;/b&gt;</li>\n"
                                "<li>second &amp; last</li>"));
    EXPECT_THAT(html, HasSubstr("<div id=\"vexo-status\">error: The text cards could not be built: "
                                "&lt;b&gt;bad&lt;/b&gt;</div>"));
    EXPECT_THAT(html, Not(HasSubstr("<b>")));

    // Cards drawn beside marks that are not: the page is incomplete, as a
    // figure page is, and counts them.
    const Json groups = Json::parse(R"([{"group_label": "g", "cards": [{"label": "a", "formatted_value": "1"}]}])");
    for (const auto& [listed, status] : {std::pair{Json::array({"BarMark 'b' (id 2) is not drawn"}), "incomplete: 1 mark is not drawn"},
                                         std::pair{errors, "incomplete: 2 marks are not drawn"}}) {
        EXPECT_THAT(read(write_html_cards(dir_ / "incomplete", groups, "Cards", listed)),
                    HasSubstr(std::string("<div id=\"vexo-status\">") + status + "</div>"));
    }
}

TEST_F(PayloadFiles, JsonFilesAreWrittenWholeOrNotAtAll) {
    const Json journal = {{"errors", Json::array()}, {"warnings", {"w\u00e9"}}, {"messages", {"m"}},
                          {"frames", Json::array()}};
    write_json_file(dir_ / "journal.json", {{"old", true}});
    write_json_file(dir_ / "journal.json", journal);
    EXPECT_EQ(read(dir_ / "journal.json"), journal.dump(2) + "\n");
    EXPECT_EQ(Json::parse(read(write_graph_payload(dir_ / "net", journal))), journal);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 2u);  // journal.json and net/, no temporary file

    try {
        write_json_file(dir_ / "missing" / "timeline.json", journal);
        FAIL() << "no error";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write " + (dir_ / "missing" / "timeline.json").string() + ": No such file or directory");
    }
    // A folder in the way of the file: nothing replaces it.
    fs::create_directories(dir_ / "taken.json");
    EXPECT_THROW(write_json_file(dir_ / "taken.json", journal), vexo::RuntimeError);
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.json"));
}

// What the page cannot draw of an option is named: a null box or candle
// (ECharts stops at it), a value axis whose values span past the largest
// double without stated ends; "-" items and stated ends are drawn.
TEST(UndrawableParts, NamesWhatThePageCannotDraw) {
    using vexo::builder::undrawable_parts;
    struct Case {
        const char* option;
        std::size_t parts;
    };
    const Case cases[] = {
        {R"({"series": [{"type": "boxplot", "name": "b", "data": [[1, 2, 3, 4, 5], null]}]})", 1},
        {R"({"series": [{"type": "candlestick", "data": [null, [1, 2, 0, 3]]}]})", 1},
        {R"({"series": [{"type": "boxplot", "data": [[1, 2, 3, 4, 5], "-"]}, {"type": "bar", "data": [null, 2]}]})", 0},
        {R"({"yAxis": {"type": "value"}, "series": [{"type": "line", "data": [[0, -1e308], [1, 1e308]]}]})", 1},
        {R"({"yAxis": {"type": "value", "min": -1e308, "max": 1e308}, "series": [{"type": "line", "data": [[0, -1e308], [1, 1e308]]}]})", 0},
    };
    for (const Case& c : cases) {
        const auto parts = undrawable_parts(Json::parse(c.option));
        EXPECT_EQ(parts.size(), c.parts) << c.option;
        for (const std::string& part : parts) EXPECT_NE(part.find("cannot be drawn"), std::string::npos) << part;
    }
}

}  // namespace
