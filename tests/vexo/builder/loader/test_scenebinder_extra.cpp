// Extra columns per mark kind, network node lists and choropleth geometries.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <map>
#include <string_view>

#include "scenebinder_support.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;

// Data set 1 plays the frame's own data and df its rows. Data set 2 is a foreign one, whose
// columns have to be fetched from the engine.
struct ExtraFixture : ::testing::Test {
    DocBuilder b;
    VizLoader loader;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    void SetUp() override {
        b.data(1, "main");
        b.data(2, "elsewhere");
        for (const char* name : {"hi", "lo", "a", "b", "t"}) b.field(1, name);
        b.field(2, "parent");
        // Both data sets have a "t" field. The node test takes its time channel from data set 1
        // and filters rows of data set 2 by the column of that name.
        b.field(2, "t");
        loader.set_engine(engine);
    }
    // Call this after the last field and mark have been added, so that the channels are resolved
    // before the loader gets the document.
    void use() {
        b.resolve();
        loader.set_document(b.doc);
    }
    // Three rows, and no "parent" column, so a "parent" column in a frame cannot have come from
    // here.
    const TablePtr df = table({{"hi", Column::float64({1, 2, 3})},
                               {"lo", Column::float64({0, 1, 2})},
                               {"a", Column::string({"x", "y", "z"})},
                               {"b", Column::string({"p", "q", "r"})}});
};

// The frame contract: which kinds get which extra columns follows from the
// kinds' own slots.
TEST(FrameKeys, EveryKindGetsTheColumnsOfItsOwnSlots) {
    namespace framekeys = vexo::builder::framekeys;
    std::map<std::string, std::vector<std::string_view>> columns;  // kind -> keys, in slot order
    for (const auto& [tag, kind] : models::MARK_TAG_MAP()) {
        for (const auto& [slot, info] : kind->channel_slots) {
            // The map entry is created only when a slot has an extra column, so kinds without one
            // do not appear and the comparison below is exact.
            if (const auto* extra = framekeys::extra_channel(slot)) columns[kind->name].push_back(extra->column);
        }
    }
    const std::map<std::string, std::vector<std::string_view>> expected = {
        {"Candle", {framekeys::HIGH, framekeys::LOW}},
        {"LineMark", {framekeys::UPPER_Y, framekeys::LOWER_Y}},
        {"Flow", {framekeys::SOURCE, framekeys::TARGET}},
        {"Parallel", {framekeys::DIM4, framekeys::DIM5, framekeys::DIM6}},
        {"Partition", {framekeys::PARENT}},
        {"VectorField", {framekeys::U, framekeys::V, framekeys::W}},
    };
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(framekeys::extra_channel("size"), nullptr);
    // The node lists and the geometry are slots of their kinds.
    const auto& node = models::Node::mark_class().channel_slots;
    for (const std::string_view slot : framekeys::NODE_LIST_SLOTS) EXPECT_TRUE(node.contains(std::string(slot)));
    EXPECT_TRUE(models::Choropleth::mark_class().channel_slots.contains(std::string(framekeys::GEOMETRY)));
}

TEST_F(ExtraFixture, DispatchByExactClassNameWithOneMessage) {
    // Only the high slot is filled, so one call shows both a written column and a slot without a
    // channel.
    auto candle = b.mark<models::Candle>({.high = b.numeric(1, "hi")});
    auto point = b.mark<models::PointMark>({.x = b.numeric(1, "hi")});
    auto line = b.mark<models::LineMark>({});
    use();
    ScopedCapture log("vexo.builder", logging::INFO);
    VizFrame vf;
    loader.computeAdditionnalVectors(vf, *candle, df);
    EXPECT_EQ(numbers(std::get<Column>(vf.extraData.at("high"))), (std::vector<double>{1, 2, 3}));
    EXPECT_FALSE(vf.extraData.contains("low"));
    // An empty slot costs one line and adds no key. The other slot of the mark is still loaded.
    EXPECT_EQ(log->messages(), (std::vector<std::string>{"Processing additional vectors for Candle",
                                                         "[low] No channel defined"}));

    log->clear();
    VizFrame p;
    loader.computeAdditionnalVectors(p, *point, df);
    // A point mark has no extra columns, so it does not even log the "Processing" line.
    EXPECT_TRUE(p.extraData.empty());
    EXPECT_TRUE(log->empty());

    // A loader called with another kind changes nothing.
    loader._load_candle_vectors(p, *line, df);
    EXPECT_TRUE(p.extraData.empty());

    log->clear();
    VizFrame l;
    loader.computeAdditionnalVectors(l, *line, df);
    EXPECT_EQ(log->messages(),
              (std::vector<std::string>{"Processing additional vectors for LineMark",
                                        "[upper_y] No channel defined", "[lower_y] No channel defined"}));
    EXPECT_TRUE(l.extraData.empty());
}

TEST_F(ExtraFixture, FlowTitlesParallelDimensionsAndPlaceholders) {
    // Fields named "UNDEFINED" and "EMPTY" are placeholders. They exist in the data set, so the
    // channel resolves, but no column is read for them.
    b.field(1, "UNDEFINED");
    auto flow = b.mark<models::Flow>({.source = b.numeric(1, "UNDEFINED"), .target = b.numeric(1, "b")});
    b.field(1, "EMPTY");
    auto parallel = b.mark<models::Parallel>({.dim4 = b.numeric(1, "a"), .dim6 = b.numeric(1, "EMPTY")});
    use();
    ScopedCapture log("vexo.builder", logging::INFO);
    VizFrame f;
    loader.computeAdditionnalVectors(f, *flow, df);
    EXPECT_FALSE(f.extraData.contains("source"));
    // The title is written even for the placeholder, although the column itself is left out.
    EXPECT_EQ(*f.extra_text("source_title"), "UNDEFINED");
    EXPECT_EQ(texts(*f.extra_column("target")), (std::vector<std::string>{"p", "q", "r"}));
    EXPECT_EQ(*f.extra_text("target_title"), "b");
    EXPECT_TRUE(log->contains(logging::WARNING, "[source] Field is EMPTY/UNDEFINED"));

    log->clear();
    VizFrame p;
    loader.computeAdditionnalVectors(p, *parallel, df);
    std::vector<std::string> keys;
    for (const auto& [k, v] : p.extraData) keys.push_back(k);
    // Neither the empty slot dim5 nor the placeholder in dim6 leaves a key, not even a title. They
    // are also passed over without a line, unlike the empty slots of a candle.
    EXPECT_EQ(keys, (std::vector<std::string>{"dim4", "dim4_title"}));
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Processing additional vectors for Parallel"});
}

TEST_F(ExtraFixture, AColumnOfAnotherDataSetComesWholeFromTheEngineByName) {
    auto partition = b.mark<models::Partition>({.parent = b.numeric(2, "parent")});
    auto vector_field = b.mark<models::VectorField>({.u = b.numeric(2, "parent")});
    use();
    // 500 rows against the three of df show that the column is taken whole and not cut to the
    // frame's rows.
    std::vector<double> parents(500, 7.0);
    engine->answers["elsewhere"] = table({{"parent", Column::float64(parents)}});
    VizFrame vf;
    loader.computeAdditionnalVectors(vf, *partition, df);
    EXPECT_EQ(vf.extra_column("parent")->size(), 500u);  // not the frame's 3 rows
    EXPECT_EQ(engine->calls().back().identifier, "elsewhere");
    // The request carries no time, so the engine is asked for the whole data set and not for one
    // timestep.
    EXPECT_FALSE(engine->calls().back().time);

    // JSON answers are ignored; an engine failure is one warning.
    engine->answers["elsewhere"] = Json::array({{{"parent", 1}}});
    VizFrame j;
    loader._load_partition_vectors(j, *partition, df);
    EXPECT_FALSE(j.extraData.contains("parent"));
    engine->fail["elsewhere"] = "engine down";
    ScopedCapture log("vexo.builder");
    VizFrame v;
    // The frame has no table here at all. The u column is still requested from the engine, and its
    // failure does not stop v and w from being handled.
    loader.computeAdditionnalVectors(v, *vector_field, nullptr);
    EXPECT_TRUE(log->contains(logging::WARNING, "[u] Failed to load dataset: engine down"));
    EXPECT_TRUE(log->contains(logging::WARNING, "[w] No channel defined"));
    EXPECT_TRUE(v.extraData.empty());

    // Without an engine: nothing written, nothing logged for the column.
    loader.set_engine(nullptr);
    log->clear();
    VizFrame none;
    loader._load_partition_vectors(none, *partition, df);
    EXPECT_TRUE(none.extraData.empty());
    EXPECT_TRUE(log->empty());
}

TEST_F(ExtraFixture, NodeListsAreFetchedByNameAndRestrictedToTheTimestep) {
    b.field(2, "src");
    b.field(2, "props");
    auto node = b.mark<models::Node>({.time = b.numeric(1, "t"),
                                      .sources = b.numeric(2, "src"),
                                      .targets = b.numeric(2, "parent"),
                                      .nodeProperties = b.numeric(2, "props")});
    use();
    // The node lists accept a JSON answer, unlike the single columns above.
    engine->answers["elsewhere"] =
        Json::array({{{"src", "a"}, {"parent", "b"}, {"t", 0}, {"props", "{}"}, {"node_id", "a"}},
                     {{"src", "b"}, {"parent", "c"}, {"t", 1}, {"props", "{}"}, {"node_id", "b"}},
                     {{"src", "__JSFN__c"}, {"parent", "a"}, {"t", 1}, {"node_id", "__JSFN__c"}}});
    ScopedCapture log("vexo.builder", logging::INFO);
    VizFrame vf;
    // The timestep keeps the rows whose "t" is 1, which are the second and the third.
    vf.timestep = 1;
    loader.computeAdditionnalVectors(vf, *node, df);
    EXPECT_EQ(log->messages().front(), "Processing Additional Vectors for Node");
    // A text that begins with __JSFN__ gets a zero-width space (the three bytes E2 80 8B in UTF-8)
    // in front, so it no longer begins with that marker. Other texts are unchanged.
    EXPECT_EQ(texts(*vf.extra_column("sources")), (std::vector<std::string>{"b", "\xE2\x80\x8B__JSFN__c"}));
    EXPECT_EQ(texts(*vf.extra_column("targets")), (std::vector<std::string>{"c", "a"}));
    // The third row has no "props" key, and its missing value is written as the text "None" so
    // that the lists keep the same length.
    EXPECT_EQ(texts(*vf.extra_column("nodeProperties")), (std::vector<std::string>{"{}", "None"}));
    // The node_id column beside the properties, the same rows, guarded alike.
    EXPECT_EQ(texts(*vf.extra_column("nodeIds")), (std::vector<std::string>{"b", "\xE2\x80\x8B__JSFN__c"}));
    // Sources, targets and properties make three requests. The node ids add none, as they come
    // from the rows fetched for the properties.
    EXPECT_EQ(engine->calls().size(), 3u);  // one fetch per channel

    engine->fail["elsewhere"] = "gone";
    VizFrame failed;
    loader._load_node_vectors(failed, *node);
    // A failed fetch leaves the frame without any list, so the lists cannot end up with different
    // lengths.
    EXPECT_TRUE(failed.extraData.empty());
    EXPECT_TRUE(log->contains(logging::WARNING, "[_load_node_vectors] Failed to load dataset: gone"));
}

// ------------------------------------------------------------ geometries

void put_u32(std::string& out, std::uint32_t v) {
    // Writes the low byte first by shifting, so the result does not depend on the byte order of
    // the machine.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_double(std::string& out, double v) {
    // The bits are copied, as a cast to an integer would convert the value and lose the fraction.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}
// Little-endian WKB of a polygon with one ring.
std::string wkb_polygon(const std::vector<std::pair<double, double>>& ring) {
    // The layout is the byte order mark 1, type 3 for a polygon, the number of rings, the number
    // of points and then the coordinate pairs. A ring of four points takes 13 + 4 * 16 = 77 bytes.
    std::string out(1, '\x01');
    put_u32(out, 3);
    put_u32(out, 1);
    put_u32(out, static_cast<std::uint32_t>(ring.size()));
    for (const auto& [x, y] : ring) {
        put_double(out, x);
        put_double(out, y);
    }
    return out;
}
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned, because a negative char would give a negative index into the
    // digits.
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// WKB of `levels` geometry collections, one inside the other, around the
// point (1 2); a GeoJSON text of the same shape.
std::string nested_wkb(std::size_t levels) {
    std::string out;
    // WKB has no closing marks, so nesting is just one header of 9 bytes after another: byte
    // order, type 7 and a count of 1. The point, type 1, ends the chain.
    for (std::size_t i = 0; i < levels; ++i) {
        out.push_back('\x01');
        put_u32(out, 7);
        put_u32(out, 1);
    }
    out.push_back('\x01');
    put_u32(out, 1);
    put_double(out, 1.0);
    put_double(out, 2.0);
    return out;
}
std::string nested_geojson(std::size_t levels) {
    std::string out;
    // Each pass opens an object and its array, which the second loop closes again, so the depth
    // costs text but no recursion here.
    for (std::size_t i = 0; i < levels; ++i) out += R"({"type": "GeometryCollection", "geometries": [)";
    out += R"({"type": "Point", "coordinates": [1.0, 2.0]})";
    for (std::size_t i = 0; i < levels; ++i) out += "]}";
    return out;
}

TEST(Geometry, WkbAsBytesAndHexBecomesGeoJsonMappings) {
    const std::string square = wkb_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    // A polygon's coordinates are a list of rings, so the single ring sits one level deeper than
    // the points of a line would.
    const Json expected = {{"type", "Polygon"},
                           {"coordinates", {{{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}}}}};
    EXPECT_EQ(scenebinder::wkb_to_mapping(square), expected);
    EXPECT_EQ(scenebinder::hex_wkb_to_mapping(hex(square)), expected);
    // Checked on its own because Json treats 0 and 0.0 as equal, so the comparison above would
    // also accept integers.
    EXPECT_TRUE(scenebinder::wkb_to_mapping(square)["coordinates"][0][0][0].is_number_float());
    EXPECT_THROW(scenebinder::hex_wkb_to_mapping("zz"), vexo::ValueError);

    // MULTIPOINT (EMPTY, (1 2)): GeoJSON has no empty position, the empty
    // point is left out of the set.
    std::string multipoint(1, '\x01');
    put_u32(multipoint, 4);
    put_u32(multipoint, 2);
    // WKB has no mark for an empty point; it is written with NaN for both coordinates. The second
    // pass writes the point (1 2).
    for (const double v : {std::nan(""), 1.0}) {
        multipoint.push_back('\x01');
        put_u32(multipoint, 1);
        put_double(multipoint, v);
        put_double(multipoint, v == 1.0 ? 2.0 : v);
    }
    EXPECT_EQ(scenebinder::wkb_to_mapping(multipoint), Json({{"type", "MultiPoint"}, {"coordinates", {{1.0, 2.0}}}}));
}

// The header variants a WKB reader meets: each byte order per geometry,
// ISO and EWKB dimension flags (the Z kept, the M dropped) and an EWKB SRID.
TEST(Geometry, WkbHeaderVariantsReadAlike) {
    const auto u32 = [](std::string& out, std::uint32_t v, bool big) {
        // The position of each byte is mirrored for big-endian output: byte 0 is shifted by 24
        // bits instead of 0.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * (big ? 3 - i : i))) & 0xff));
    };
    const auto f64 = [](std::string& out, double v, bool big) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * (big ? 7 - i : i))) & 0xff));
    };
    // GEOMETRYCOLLECTION (POINT Z (1 2 3), LINESTRING M (4 5 6, 7 8 9), POINT (10 11))
    // with the collection in `outer` order and type, the members in the other order.
    const auto collection = [&](bool big, std::uint32_t type, std::optional<std::uint32_t> srid) {
        // Each geometry begins with its own byte order mark, 0 for big-endian and 1 for
        // little-endian, so a member need not follow the order of its collection.
        std::string out(1, big ? '\x00' : '\x01');
        u32(out, type, big);
        // In EWKB the SRID stands between the type and the count. Reading it as the count would
        // shift everything after it.
        if (srid) u32(out, *srid, big);
        u32(out, 3, big);
        out.push_back(big ? '\x01' : '\x00');
        u32(out, 0x80000001u, !big);  // EWKB Z
        for (double v : {1.0, 2.0, 3.0}) f64(out, v, !big);
        out.push_back(big ? '\x01' : '\x00');
        // ISO WKB adds 2000 to the type for a measured geometry, so 2002 is a line string (2) with
        // M values.
        u32(out, 2002, !big);  // ISO M
        u32(out, 2, !big);
        // The six numbers are two points of x, y and M. The M values 6 and 9 are dropped, which
        // leaves (4 5) and (7 8).
        for (double v : {4.0, 5.0, 6.0, 7.0, 8.0, 9.0}) f64(out, v, !big);
        out.push_back(big ? '\x01' : '\x00');
        u32(out, 1, !big);
        for (double v : {10.0, 11.0}) f64(out, v, !big);
        return out;
    };
    const Json expected = {{"type", "GeometryCollection"},
                           {"geometries",
                            {{{"type", "Point"}, {"coordinates", {1.0, 2.0, 3.0}}},
                             {{"type", "LineString"}, {"coordinates", {{4.0, 5.0}, {7.0, 8.0}}}},
                             {{"type", "Point"}, {"coordinates", {10.0, 11.0}}}}}};
    // The type 0x20000007 is a collection (7) with the EWKB flag for an SRID. The SRID 4326 is
    // read past and does not appear in the mapping.
    for (const std::string& wkb : {collection(false, 7, std::nullopt), collection(true, 7, std::nullopt),
                                   collection(false, 0x20000007u, 4326), collection(true, 0x20000007u, 4326)}) {
        EXPECT_EQ(scenebinder::wkb_to_mapping(wkb), expected) << hex(wkb);
        EXPECT_EQ(scenebinder::hex_wkb_to_mapping(hex(wkb)), expected) << hex(wkb);
        // Cut short anywhere, it is refused.
        for (std::size_t cut : {std::size_t{1}, std::size_t{9}, wkb.size() - 1}) {
            // One byte is the byte order mark alone. Nine bytes end the header before the first
            // member, or before the count if there is an SRID. The last cut takes one byte off the
            // final coordinate.
            EXPECT_THROW(scenebinder::wkb_to_mapping(wkb.substr(0, cut)), vexo::ValueError) << cut;
        }
    }
    // The extra "0" makes the number of hex digits odd, so the last byte is only half there.
    EXPECT_THROW(scenebinder::hex_wkb_to_mapping(hex(collection(false, 7, std::nullopt)) + "0"), vexo::ValueError);
}

// A geometry whose GeoJSON nests as deep as a JSON text may (1000 levels)
// is read; one level deeper, or 20,000 collections deep, is refused with the
// same bound whichever form it has, before anything recurses over it.
TEST(Geometry, NestingIsBoundedInEveryForm) {
    struct Case {
        std::size_t levels;
        bool read;
    };
    // Each collection is two levels (the object and its "geometries"), the
    // point two more: 499 collections make 1000 levels.
    for (const Case& c : {Case{499, true}, Case{500, false}, Case{20000, false}}) {
        const std::string wkb = nested_wkb(c.levels);
        const std::string geojson = nested_geojson(c.levels);
        // 499 collections give 2 * 499 + 2 = 1000 levels, which is just allowed, and all forms
        // must then give the same mapping. 500 give 1002.
        if (c.read) {
            const Json mapping = scenebinder::wkb_to_mapping(wkb);
            EXPECT_EQ(scenebinder::hex_wkb_to_mapping(hex(wkb)), mapping);
            EXPECT_EQ(scenebinder::geometry_text_to_mapping(hex(wkb)), mapping);
            EXPECT_EQ(scenebinder::geometry_text_to_mapping(geojson), mapping);
            continue;
        }
        // The three ways to pass WKB must fail with the same message, so they run through one
        // check.
        for (const auto& read : std::vector<std::function<Json()>>{
                 [&] { return scenebinder::wkb_to_mapping(wkb); },
                 [&] { return scenebinder::hex_wkb_to_mapping(hex(wkb)); },
                 [&] { return scenebinder::geometry_text_to_mapping(hex(wkb)); }}) {
            try {
                read();
                ADD_FAILURE() << c.levels << " levels of WKB were read";
            } catch (const vexo::ValueError& e) {
                EXPECT_STREQ(e.what(), "the WKB geometry nests deeper than 1000 levels as GeoJSON");
            }
        }
        try {
            // GeoJSON is refused while it is still text, with the JSON reader's own message, which
            // is why the wording differs from that for WKB.
            scenebinder::geometry_text_to_mapping(geojson);
            ADD_FAILURE() << c.levels << " levels of GeoJSON were read";
        } catch (const vexo::Error& e) {
            EXPECT_STREQ(e.what(), "the JSON text nests deeper than 1000 levels");
        }
    }
}

// A WKT text is drawn in two dimensions, as its WKB of two dimensions
// reads: Z and M values are left out, a linear ring is a line string, an
// empty point of a multi-point adds nothing, an empty part stays empty.
TEST(Geometry, WktShapesAreMappedInTwoDimensions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"POINT Z (1 2 3)", R"({"type":"Point","coordinates":[1.0,2.0]})"},
        {"POINT ZM (1 2 3 4)", R"({"type":"Point","coordinates":[1.0,2.0]})"},
        {"POINT EMPTY", R"({"type":"Point","coordinates":[]})"},
        {"LINESTRING Z (1 2 3, 4 5 6)", R"({"type":"LineString","coordinates":[[1.0,2.0],[4.0,5.0]]})"},
        {"LINEARRING (0 0, 1 0, 1 1, 0 0)",
         R"({"type":"LineString","coordinates":[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]})"},
        {"MULTIPOINT ((1 2), EMPTY)", R"({"type":"MultiPoint","coordinates":[[1.0,2.0]]})"},
        {"POLYGON EMPTY", R"({"type":"Polygon","coordinates":[]})"},
        {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), EMPTY)",
         R"({"type":"MultiPolygon","coordinates":[[[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]],[]]})"},
        {"GEOMETRYCOLLECTION (POINT Z (1 2 3), LINEARRING (0 0, 1 0, 1 1, 0 0))",
         R"({"type":"GeometryCollection","geometries":[{"type":"Point","coordinates":[1.0,2.0]},)"
         R"({"type":"LineString","coordinates":[[0.0,0.0],[1.0,0.0],[1.0,1.0],[0.0,0.0]]}]})"},
    };
    for (const auto& [wkt, geojson] : cases) {
        // The texts are compared and not the values, so the order of the keys and the form 1.0
        // instead of 1 count too.
        EXPECT_EQ(scenebinder::geometry_text_to_mapping(wkt).dump(), geojson) << wkt;
    }
}

// A geometry is read from GeoJSON, WKT (as people write outlines by hand
// or export them) or hex WKB alike; text that is none of them names the
// three forms it may take.
TEST(Geometry, WktIsReadLikeGeoJsonAndOtherTextNamesTheForms) {
    // The numbers here are integers while WKT gives floating point values. The mappings are still
    // equal, because Json compares numbers by value.
    const Json square = scenebinder::geometry_text_to_mapping(
        R"({"type": "Polygon", "coordinates": [[[10, 50], [11, 50], [11, 51], [10, 50]]]})");
    // The second text checks that leading spaces, lower case and missing spaces after the commas
    // make no difference.
    for (const char* wkt : {"POLYGON((10 50, 11 50, 11 51, 10 50))", "  polygon ((10 50,11 50,11 51,10 50))"}) {
        EXPECT_EQ(scenebinder::geometry_text_to_mapping(wkt), square) << wkt;
    }
    struct Case {
        std::string text;
        const char* says;
    };
    // Text that starts with a word is reported as bad WKT even if the word names no shape, while
    // "12 zz" fits none of the forms. The 600 open brackets meet the nesting bound first, although
    // the text would not parse either.
    for (const Case& c : {Case{"not a shape", "the WKT geometry cannot be read"},
                         Case{"POLYGON((10 50, 11", "the WKT geometry cannot be read"},
                         Case{"12 zz", "a geometry is GeoJSON, WKT or hex WKB text"},
                         Case{"GEOMETRYCOLLECTION(" + std::string(600, '('), "nests deeper than 1000 levels"}}) {
        try {
            (void)scenebinder::geometry_text_to_mapping(c.text);
            ADD_FAILURE() << c.text << " was read";
        } catch (const vexo::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(ExtraFixture, ChoroplethGeometryNestedTooDeepLeavesOutItsRowOnly) {
    b.field(1, "geom");
    auto choropleth = b.mark<models::Choropleth>({.geometry = b.numeric(1, "geom")});
    use();
    const std::string square = hex(wkb_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 0}}));
    const std::string deep = nested_wkb(20000);
    const std::vector<std::uint8_t> deep_bytes(deep.begin(), deep.end());
    // The three cells that are too deep, as hex, bytes and GeoJSON, stand between good ones, so
    // the last two rows show that loading goes on after a failure.
    const auto cells = Column::object(
        {square, hex(deep), Json::binary(deep_bytes), nested_geojson(20000), nested_geojson(3), square});
    VizFrame vf;
    loader.computeAdditionnalVectors(vf, *choropleth, table({{"geom", cells}}));
    const Column* geometry = vf.extra_column("geometry");
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->size(), 6u);
    for (const std::size_t drawn : {0u, 5u}) EXPECT_EQ(geometry->cell(drawn)["type"], "Polygon") << drawn;
    // Three nested collections are far below the bound, so this cell is kept and the point is
    // found at its innermost level.
    EXPECT_EQ(geometry->cell(4)["geometries"][0]["geometries"][0]["geometries"][0]["type"], "Point");
    ASSERT_EQ(vf.warnings.size(), 3u);
    // Cells count from 0 and data rows from 1. Cell 1 is therefore data row 2 and has the first
    // warning, at index 0.
    for (std::size_t row = 1; row <= 3; ++row) {
        EXPECT_TRUE(geometry->cell(row).is_null()) << row;
        const std::string& warning = vf.warnings[row - 1];
        EXPECT_TRUE(warning.starts_with(fmt::format("{}: the geometry on data row {} could not be read (the ",
                                                    scenebinder::mark_label(*choropleth), row + 1)))
            << warning;
        EXPECT_NE(warning.find("nests deeper than 1000 levels"), std::string::npos) << warning;
    }
}

// One geometry cell of more points than a region may have is refused
// before GEOS reads it, in WKT and WKB alike; the journal names its row,
// and the other rows are drawn.
TEST_F(ExtraFixture, ChoroplethGeometryOfTooManyPointsLeavesOutItsRowOnly) {
    b.field(1, "geom");
    auto choropleth = b.mark<models::Choropleth>({.geometry = b.numeric(1, "geom")});
    use();
    // One point more than allowed, so the test fails if the bound is off by one.
    const std::uint64_t points = scenebinder::kMaxGeometryPoints + 1;
    std::string wkt = "POLYGON ((0 0";
    // The loop adds points - 2 pairs. With the first and the closing 0 0, the ring has exactly
    // 1000001 points.
    for (std::uint64_t i = 1; i + 1 < points; ++i) wkt += fmt::format(", {} {}", i % 1000, i / 1000);
    wkt += ", 0 0))";
    // A line of as many points, little-endian WKB.
    std::vector<std::uint8_t> line(9 + 16 * points, 0);
    // Byte 0 is the little-endian mark, byte 1 the low byte of type 2, a line string. The count
    // fills bytes 5 to 8, and the coordinates stay 0.
    line[0] = 1;
    line[1] = 2;
    for (int i = 0; i < 4; ++i) line[5 + i] = static_cast<std::uint8_t>(points >> (8 * i));
    const std::string square = hex(wkb_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 0}}));
    // Both oversized cells stand between good ones, and the last row shows that a small WKT
    // polygon is still read after them.
    const auto cells = Column::object({square, wkt, Json::binary(line), "POLYGON ((0 0, 2 0, 2 2, 0 0))"});
    VizFrame vf;
    loader.computeAdditionnalVectors(vf, *choropleth, table({{"geom", cells}}));
    const Column* geometry = vf.extra_column("geometry");
    ASSERT_NE(geometry, nullptr);
    for (const std::size_t drawn : {0u, 3u}) EXPECT_EQ(geometry->cell(drawn)["type"], "Polygon") << drawn;
    ASSERT_EQ(vf.warnings.size(), 2u);
    for (const std::size_t row : {1u, 2u}) {
        EXPECT_TRUE(geometry->cell(row).is_null()) << row;
        // The two messages differ only in the row and in the name of the format, so the count is
        // made for each form.
        EXPECT_EQ(vf.warnings[row - 1],
                  fmt::format("{}: the geometry on data row {} could not be read (the {} geometry has 1000001 "
                              "points, more than the 1000000 one geometry may have; simplify the geometry, or "
                              "cut it into several rows) \u2014 that region is left out.",
                              scenebinder::mark_label(*choropleth), row + 1, row == 1 ? "WKT" : "WKB"));
    }
}

// Past the first ten, the rows without a region are counted in one line,
// so a column of bad cells cannot flood the journal.
TEST_F(ExtraFixture, ChoroplethRowsLeftOutPastTheFirstTenAreCounted) {
    b.field(1, "geom");
    auto choropleth = b.mark<models::Choropleth>({.geometry = b.numeric(1, "geom")});
    use();
    // 24 of the 25 cells are missing. Ten get a line of their own, and the last line counts the
    // other 14.
    std::vector<Json> missing(25, Json(nullptr));
    missing[3] = R"({"type": "Point", "coordinates": [1.0, 2.0]})";
    VizFrame vf;
    loader.computeAdditionnalVectors(vf, *choropleth, table({{"geom", Column::object(std::move(missing))}}));
    ASSERT_EQ(vf.warnings.size(), 11u);
    const std::string label = scenebinder::mark_label(*choropleth);
    // Data row 4 holds a point and is drawn, so the ten rows named are 1 to 3 and 5 to 11.
    EXPECT_EQ(vf.warnings[9], label + ": the geometry on data row 11 is missing \u2014 that region is left out.");
    EXPECT_EQ(vf.warnings[10],
              label + ": the geometry of 14 more rows cannot be drawn \u2014 those regions are left out too.");

    // A geometry column the data do not hold is said too.
    VizFrame without;
    loader.computeAdditionnalVectors(without, *choropleth, table({{"other", Column::object({Json(nullptr)})}}));
    EXPECT_EQ(without.warnings,
              std::vector<std::string>{
                  "Choropleth: the geometry column 'geom' is not in the data \u2014 no region can be drawn."});
}

TEST_F(ExtraFixture, ChoroplethGeometryFromEveryKindOfCell) {
    b.field(1, "geom");
    auto choropleth = b.mark<models::Choropleth>({.geometry = b.numeric(1, "geom")});
    auto point = b.mark<models::PointMark>({});
    use();
    const std::string square = wkb_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 0}});
    const std::vector<std::uint8_t> bytes(square.begin(), square.end());
    // One cell for each kind of content: missing, GeoJSON, hex WKB, bytes, a number, two texts
    // that cannot be read and an empty mapping. The column keeps all eight rows, so a region stays
    // in line with its data row.
    const auto cells = Column::object({nullptr, R"({"type": "Point", "coordinates": [1.0, 2.0]})",
                                       hex(square), Json::binary(bytes), 3.5, " {}", "{bad", Json::object()});
    // Captured from DEBUG up, because the line about the column being found has that level.
    ScopedCapture log("vexo.builder", logging::DEBUG);
    VizFrame vf;
    loader.computeAdditionnalVectors(vf, *choropleth, table({{"geom", cells}}));
    const Column* geometry = vf.extra_column("geometry");
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->size(), 8u);
    EXPECT_TRUE(geometry->cell(0).is_null());
    EXPECT_EQ(geometry->cell(1)["type"], "Point");
    EXPECT_EQ(geometry->cell(2)["type"], "Polygon");
    // The bytes are the same WKB as the hex text in cell 2, so the two mappings must be equal.
    EXPECT_EQ(geometry->cell(3), geometry->cell(2));
    for (const std::size_t absent : {4u, 5u, 6u}) EXPECT_TRUE(geometry->cell(absent).is_null()) << absent;
    EXPECT_TRUE(log->contains(logging::WARNING, "[Choropleth] Unknown geometry type at index 4: number"));
    EXPECT_TRUE(log->contains(logging::WARNING, "[Choropleth] Failed to parse geometry at index 5: "));
    EXPECT_TRUE(log->contains(logging::WARNING, "[Choropleth] Failed to parse geometry at index 6: "));
    // Each row without a region to draw also becomes a frame warning
    // naming it, whatever the reason.
    ASSERT_EQ(vf.warnings.size(), 5u);
    const std::string label = scenebinder::mark_label(*choropleth) + ": the geometry on data row ";
    EXPECT_EQ(vf.warnings[0], label + "1 is missing \u2014 that region is left out.");
    EXPECT_EQ(vf.warnings[1], label + "5 is a number, not a geometry \u2014 that region is left out.");
    // The text " {}" counts as unreadable, while the real empty mapping in row 8 is reported as
    // empty. Both draw nothing, but the user is told different reasons.
    EXPECT_TRUE(vf.warnings[2].starts_with(label + "6 could not be read (")) << vf.warnings[2];
    EXPECT_TRUE(vf.warnings[3].starts_with(label + "7 could not be read (")) << vf.warnings[3];
    EXPECT_TRUE(vf.warnings[3].ends_with(") \u2014 that region is left out.")) << vf.warnings[3];
    EXPECT_EQ(vf.warnings[4], label + "8 is empty \u2014 that region is left out.");
    EXPECT_TRUE(geometry->cell(7).is_null());  // an empty mapping draws nothing
    EXPECT_TRUE(
        log->contains(logging::INFO, "[Choropleth] Loaded 3 valid geometries"));  // the empty mapping is not
    EXPECT_TRUE(
        log->contains(logging::DEBUG, "[Choropleth] Found geometry column 'geom' in filtered dataframe"));

    log->clear();
    VizFrame other;
    // A point mark has no geometry slot, so the direct call ends with one line and does not look
    // for a column.
    loader._load_choropleth_geometry(other, *point, df);
    EXPECT_EQ(log->messages(), std::vector<std::string>{"[Choropleth] No geometry channel defined"});

    // Not in the frame's rows and no table from the engine: nothing stored.
    log->clear();
    VizFrame missing;
    loader._load_choropleth_geometry(missing, *choropleth, df);
    EXPECT_FALSE(missing.extraData.contains("geometry"));
    EXPECT_TRUE(log->contains(logging::WARNING, "[Choropleth] Could not find geometry column 'geom'"));

    // From the owning data set by name, whole.
    engine->answers["main"] =
        table({{"geom", Column::string({hex(square), hex(square), hex(square), hex(square)})}});
    VizFrame whole;
    // Without a frame table the column is taken from data set "main", which the engine is asked
    // for by name. All four rows come back, as nothing restricts them to a timestep.
    loader._load_choropleth_geometry(whole, *choropleth, nullptr);
    EXPECT_EQ(whole.extra_column("geometry")->size(), 4u);
}

}  // namespace
