/*
 * Checks the journal kept as a JSON object inside State, and the frame summary that can be logged
 * into it. The log functions create or repair the journal under "scenejournal" before appending,
 * and a SceneJournal handle reads the State anew, so it sees later changes. build_frame_summary
 * turns a VizFrame into a JSON object that leaves out parts that are unset. Key order is part of
 * what is checked, so many tests compare key lists or dumped text.
 */
#include "vexo/builder/frame/scenejournal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

using vexo::Column;
using vexo::Json;
using vexo::State;
using namespace vexo::builder;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives the keys in stored order. The expected lists are not alphabetical, so a Json type that
// sorted its keys would fail these tests.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

using Keys = std::vector<std::string>;
const Keys kJournalKeys = {"errors", "warnings", "messages", "frames"};

// ---------------------------------------------------------------- journal

TEST(SceneJournal, NewJournalHasFourEmptyListsInOrder) {
    const Json journal = new_scenejournal();
    EXPECT_EQ(keys_of(journal), kJournalKeys);
    for (const auto& item : journal.items()) {
        EXPECT_TRUE(item.value().is_array());
        EXPECT_TRUE(item.value().empty());
    }
}

// The `absent` flag tells a missing key from one that holds null; both end with a new journal.
// PlotTheme is stored first to show that other keys and their order are left alone.
TEST(SceneJournal, EnsureCreatesOrReplacesAnythingButAnObject) {
    const struct {
        const char* name;
        Json stored;
        bool absent;
    } cases[] = {
        {"absent", nullptr, true},
        {"null", nullptr, false},
        {"text", "journal", false},
        {"list", Json::array({1}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        state.set("PlotTheme", "dark");
        if (!c.absent) state.set("scenejournal", c.stored);
        const SceneJournal journal = ensure_scenejournal(state);
        EXPECT_EQ(journal.key(), "scenejournal");
        EXPECT_EQ(state.get("scenejournal"), new_scenejournal());
        EXPECT_EQ(journal.value(), new_scenejournal());
        EXPECT_EQ(state.keys(), (Keys{"PlotTheme", "scenejournal"}));
        // A second call finds the same journal and leaves it as it is.
        log_message(state, "kept");
        (void)ensure_scenejournal(state);
        // The handle was taken before the message was logged, so it reads the stored journal and
        // not a copy.
        EXPECT_EQ(journal.entry("messages"), Json::array({"kept"}));
    }
}

// Repair adds only the lists that are missing and puts them after the existing keys: {messages,
// host, errors} gains warnings and frames at the end.
TEST(SceneJournal, EnsureRepairsAnObjectInPlace) {
    State state;
    state.set("scenejournal", Json::object());
    (void)ensure_scenejournal(state);
    EXPECT_EQ(keys_of(state.get("scenejournal")), kJournalKeys);

    State partial;
    partial.set("scenejournal", Json{{"messages", {"one", "two"}}, {"host", 5}, {"errors", nullptr}});
    const SceneJournal journal = ensure_scenejournal(partial);
    // A copy, not a view, so it can be compared with the state after the failed call below.
    const Json repaired = partial.get("scenejournal");
    EXPECT_EQ(keys_of(repaired), (Keys{"messages", "host", "errors", "warnings", "frames"}));
    EXPECT_EQ(repaired["messages"], Json::array({"one", "two"}));
    EXPECT_EQ(repaired["host"], 5);
    EXPECT_TRUE(repaired["errors"].is_null());  // an existing entry stays whatever it holds

    // A list that cannot take entries: the call fails and nothing is appended anywhere.
    EXPECT_THROW(log_error(partial, "boom"), vexo::TypeError);
    // The null under "errors" makes the append throw, and the journal stays exactly as it was.
    EXPECT_EQ(partial.get("scenejournal"), repaired);

    // A key of the host's own survives log calls and is visible through every handle.
    log_warning(partial, "careful");
    SceneJournal other(partial, "scenejournal");
    // Written through a second handle and read back through the first, since both work on the same
    // entry of the State.
    other.set("build_id", 7);
    EXPECT_EQ(journal.entry("build_id"), 7);
    EXPECT_EQ(journal.entry("host"), 5);
    EXPECT_EQ(journal.entry("warnings"), Json::array({"careful"}));
}

// The State starts without a journal; the first log call creates it. Each list keeps the order of
// its own calls, however the calls to different lists are mixed.
TEST(SceneJournal, LogCallsAppendUnchangedInCallOrder) {
    State state;
    log_message(state, "first build");
    log_warning(state, "mark 2 skipped");
    log_message(state, 42);
    log_error(state, "failed");
    const Json summary = {{"mark_type", "PointMark"}, {"backend", "echarts"}};
    log_frame(state, summary);
    log_message(state, "second build");

    const Json journal = state.get("scenejournal");
    EXPECT_EQ(keys_of(journal), kJournalKeys);
    EXPECT_EQ(journal["messages"], Json::array({"first build", 42, "second build"}));
    // The entry stays an integer and is not turned into text.
    EXPECT_TRUE(journal["messages"][1].is_number_integer());
    EXPECT_EQ(journal["warnings"], Json::array({"mark 2 skipped"}));
    EXPECT_EQ(journal["errors"], Json::array({"failed"}));
    EXPECT_EQ(journal["frames"], Json::array({summary}));
}

// The log functions take no key and write to "scenejournal", so a journal under another key is not
// touched by them.
TEST(SceneJournal, OtherKeysAreReachedOnlyThroughEnsure) {
    State state;
    const SceneJournal custom = ensure_scenejournal(state, "journal.preview");
    EXPECT_EQ(custom.value(), new_scenejournal());
    // Making a journal under another key does not create the default one; the log call below does.
    EXPECT_FALSE(state.contains("scenejournal"));

    log_warning(state, "to the default journal");
    EXPECT_EQ(custom.value(), new_scenejournal());
    EXPECT_EQ(state.get("scenejournal")["warnings"], Json::array({"to the default journal"}));
}

TEST(SceneJournal, JournalRemovedByTheHostComesBackEmpty) {
    State state;
    log_message(state, "one");
    state.set("scenejournal", "replaced by the host");
    log_message(state, "two");
    // Text in place of the journal is replaced by a new journal, so "one" is lost and only "two"
    // remains.
    EXPECT_EQ(state.get("scenejournal")["messages"], Json::array({"two"}));

    state.update("scenejournal", [](Json& journal) { journal.erase("frames"); });
    log_frame(state, Json{{"mark_type", "LineMark"}});
    // The original order returns only because "frames" was last anyway; a missing list is added at
    // the end.
    EXPECT_EQ(keys_of(state.get("scenejournal")), (Keys{"errors", "warnings", "messages", "frames"}));
    EXPECT_EQ(state.get("scenejournal")["frames"].size(), 1U);
}

// ---------------------------------------------------------------- frame summary

TEST(FrameSummary, FreshFrameHasExactlyThreeKeys) {
    // A default frame yields just the three fixed keys, with an empty mark type and no rows.
    const Json summary = build_frame_summary(VizFrame());
    EXPECT_EQ(summary.dump(), R"({"mark_type":"","coordinate_system":"CARTESIAN","point_count":0})");
    EXPECT_TRUE(summary["point_count"].is_number_integer());

    VizFrame geo;
    geo.coordinateSystem = "GEO";
    geo.markType = "Choropleth";
    // point_count is the length of x: 100 values give 100.
    geo.x = Column::float64(std::vector<double>(100, 1.0));
    EXPECT_EQ(build_frame_summary(geo).dump(),
              R"({"mark_type":"Choropleth","coordinate_system":"GEO","point_count":100})");
}

// The order comes from the summary, not from the order of assignment: zTitle is set before xTitle,
// yet "x" precedes "z". There is no "y", because its title is never set.
TEST(FrameSummary, FullFrameKeepsTheKeyOrder) {
    VizFrame vf;
    vf.markType = "PointMark";
    vf.coordinateSystem = "POLAR";
    vf.x = Column::float64({1.0, 2.0, 3.0});
    vf.zTitle = "Depth";
    vf.xTitle = "Width";
    vf.xBounds = {0.0, 5.0};
    vf.xDataType = "FLOAT";
    vf.colorTitle = "Kind";
    vf.colorBounds = {0, 2};
    vf.useDiscreteColor = true;
    vf.colorToLabel.insert_or_assign("b", 0);
    vf.colorDataType = "STRING";
    vf.sizeTitle = "Mass";
    vf.figureTitle = "Title";
    vf.figureDescription = "About";
    vf.samplingInfo = "Sampled 1,000,000 of 2,000,000 rows";
    vf.warnings = {"w1"};
    const Json insights = {{"mark_type", "PointMark"}, {"point_count", 3}, {"insights", Json::array()}};
    const Json summary = build_frame_summary(vf, insights);
    EXPECT_EQ(keys_of(summary),
              (Keys{"mark_type", "coordinate_system", "point_count", "axes", "color", "size", "title",
                    "description", "sampling", "warnings", "data_insights"}));
    EXPECT_EQ(keys_of(summary["axes"]), (Keys{"x", "z"}));
    EXPECT_EQ(summary["axes"]["x"].dump(), R"({"title":"Width","bounds":[0.0,5.0],"data_type":"FLOAT"})");
    // Only the title was set for z, so bounds and data type are left out.
    EXPECT_EQ(summary["axes"]["z"].dump(), R"({"title":"Depth"})");
    EXPECT_EQ(summary["color"].dump(),
              R"({"title":"Kind","bounds":[0,2],"discrete":true,"categories":["b"],"data_type":"STRING"})");
    EXPECT_EQ(summary["size"].dump(), R"({"title":"Mass"})");
    EXPECT_EQ(summary["data_insights"], insights);
    EXPECT_EQ(summary["point_count"], 3);

    // The summary shares nothing with the frame.
    vf.warnings.push_back("w2");
    vf.xBounds[1] = 9.0;
    EXPECT_EQ(summary["warnings"], Json::array({"w1"}));
    EXPECT_EQ(summary["axes"]["x"]["bounds"][1], 5.0);
}

// "EMPTY" and "" both mean no title, and the match is exact, so "empty" is a real title. Bounds,
// labels and data type are filled in to show that they cannot bring in an axis without a title.
TEST(FrameSummary, AxisTitlesDecideWhichAxesAppear) {
    const struct {
        const char* title;
        bool present;
    } cases[] = {{"EMPTY", false}, {"", false}, {"empty", true}, {"Height", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        VizFrame vf;
        vf.yTitle = c.title;
        vf.yBounds = {1.0, 2.0};
        vf.isYDiscrete = true;
        vf.yDiscreteLabels = {"a"};
        vf.yDataType = "FLOAT";
        vf.colorTitle = c.title;
        vf.sizeTitle = c.title;
        const Json summary = build_frame_summary(vf);
        EXPECT_EQ(summary.contains("axes"), c.present);
        EXPECT_EQ(summary.contains("color"), c.present);
        EXPECT_EQ(summary.contains("size"), c.present);
        if (c.present) {
            EXPECT_EQ(keys_of(summary["axes"]), Keys{"y"});
        }
    }
}

TEST(FrameSummary, BoundsRoundHalfToEvenAndZeroPairsCountAsUnset) {
    const struct {
        const char* name;
        Bounds bounds;
        const char* expected;  // nullptr: no "bounds" key
    } cases[] = {
        {"zeros", {0.0, 0.0}, nullptr},
        {"integer zeros", {0, 0}, nullptr},
        {"negative zero", {0.0, -0.0}, nullptr},
        {"false and zero", {false, 0}, nullptr},
        {"zero and five", {0.0, 5.0}, "[0.0,5.0]"},
        {"integer untouched", {1.23456789, 2}, "[1.2346,2]"},
        {"exact ties to even", {0.03125, 0.21875}, "[0.0312,0.2188]"},
        {"decided on the binary value", {0.00015, 2.00005}, "[0.0001,2.0]"},
        {"null end", {nullptr, 3.0}, "[null,3.0]"},
        {"text end", {"low", 0}, "[\"low\",0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VizFrame vf;
        vf.xTitle = "x";
        vf.xBounds = c.bounds;
        const Json axis = build_frame_summary(vf)["axes"]["x"];
        if (c.expected == nullptr) {
            EXPECT_FALSE(axis.contains("bounds"));
        } else {
            EXPECT_EQ(axis["bounds"].dump(), c.expected);
        }
    }

    VizFrame vf;
    vf.colorTitle = "c";
    vf.colorBounds = {-0.00004, kNaN};
    Json bounds = build_frame_summary(vf)["color"]["bounds"];
    EXPECT_EQ(bounds[0].get<double>(), 0.0);
    // -0.00004 rounds to negative zero, which compares equal to 0.0, so the sign needs its own
    // check.
    EXPECT_TRUE(std::signbit(bounds[0].get<double>()));
    // NaN is unequal even to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(bounds[1].get<double>()));
    vf.colorBounds = {-kInf, 7};
    bounds = build_frame_summary(vf)["color"]["bounds"];
    EXPECT_EQ(bounds[0].get<double>(), -kInf);
    EXPECT_TRUE(bounds[1].is_number_integer());
}

std::vector<std::string> labels(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("c" + std::to_string(i));
    return out;
}

// The cases stand on both sides of the limit: 15 labels are listed in full without a count, while
// 16 give the first 15 and a category_count of 16. With no labels, "discrete" stays but
// "categories" is left out.
TEST(FrameSummary, CategoriesAreCappedAtFifteen) {
    const struct {
        bool discrete;
        int count;
        const char* keys;
    } cases[] = {
        {true, 15, "title discrete categories"},
        {true, 16, "title discrete categories category_count"},
        {true, 0, "title discrete"},
        {false, 3, "title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        VizFrame vf;
        vf.zTitle = "z";
        vf.isZDiscrete = c.discrete;
        vf.zDiscreteLabels = labels(c.count);
        const Json axis = build_frame_summary(vf)["axes"]["z"];
        std::string keys;
        for (const auto& k : keys_of(axis)) keys += (keys.empty() ? "" : " ") + k;
        EXPECT_EQ(keys, c.keys);
        if (axis.contains("categories")) {
            // Holds for both cases that get here, with 15 and with 16 labels.
            ASSERT_EQ(axis["categories"].size(), 15U);
            EXPECT_EQ(axis["categories"][0], "c0");
            EXPECT_EQ(axis["categories"][14], "c14");
        }
        if (axis.contains("category_count")) {
            EXPECT_TRUE(axis["category_count"].is_number_integer());
            EXPECT_EQ(axis["category_count"], 16);
        }
    }
}

TEST(FrameSummary, ColorCategoriesComeFromTheCategoryValues) {
    VizFrame vf;
    vf.colorTitle = "Colour";
    vf.useDiscreteColor = true;
    // Unlike an axis without labels, a colour without categories loses "discrete" too.
    EXPECT_EQ(build_frame_summary(vf)["color"].dump(), R"({"title":"Colour"})");  // empty map

    for (int i = 0; i < 20; ++i) vf.colorToLabel.insert_or_assign("v" + std::to_string(i), i);
    Json color = build_frame_summary(vf)["color"];
    ASSERT_EQ(color["categories"].size(), 15U);
    // The first fifteen of v0 to v19 are kept, so the last one listed is v14, while the count
    // covers all 20.
    EXPECT_EQ(color["categories"][14], "v14");
    EXPECT_EQ(color["category_count"], 20);

    VizFrame numeric;
    numeric.colorTitle = "Colour";
    numeric.useDiscreteColor = true;
    numeric.colorToLabel.insert_or_assign(3, 0);
    numeric.colorToLabel.insert_or_assign(7, 1);
    numeric.colorToLabel.insert_or_assign(9.5, 2);
    color = build_frame_summary(numeric)["color"];
    // The keys of the map are listed as text, in insertion order; the numbers they map to (0, 1,
    // 2) do not appear.
    EXPECT_EQ(color["categories"], Json::array({"3", "7", "9.5"}));

    // The map is still filled, so the flag alone decides.
    numeric.useDiscreteColor = false;  // continuous: no categories
    EXPECT_FALSE(build_frame_summary(numeric)["color"].contains("discrete"));
}

// Labels, scaling and the column are all set, yet none of them reaches the summary.
TEST(FrameSummary, SizeCarriesItsTitleOnly) {
    VizFrame vf;
    vf.sizeTitle = "Mass";
    vf.sizeDiscreteLabels = {"light", "heavy"};
    vf.sizeScaling = 3.0;
    vf.size = Column::float64({1.0, 2.0});
    EXPECT_EQ(build_frame_summary(vf)["size"].dump(), R"({"title":"Mass"})");
}

// Null, an empty object, an empty list and empty text all count as no insights; a list with one
// entry is enough to be kept.
TEST(FrameSummary, EmptyInsightsAreLeftOut) {
    const VizFrame vf;
    for (const Json& empty : {Json(), Json::object(), Json::array(), Json("")})
        EXPECT_FALSE(build_frame_summary(vf, empty).contains("data_insights")) << empty.dump();
    EXPECT_EQ(build_frame_summary(vf, Json::array({1}))["data_insights"], Json::array({1}));
}

}  // namespace
