// The partition-mark entry and option, its description, panel note and
// insights, and the module's C entry.
#include <gtest/gtest.h>

#include "../../node_script.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../echarts_only.hpp"
#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

// Runs a partition mark on small hand-built frames and compares the ECharts option, the insights,
// the description and the journal that come back with values worked out by hand. Most tests build
// a frame from ids, parents and values, pass it to process_nestglyph with a State, and read the
// tree under series[0].data. The State also collects the warnings and messages, so each test that
// compares those starts with a State of its own. The last build tests go the longer way, from an
// example's XML and CSV through the loader to the figure. The entry declared here has C linkage
// and is checked at the end for its kind, its one back end and its four functions.
extern "C" const vexo::builder::construction::MarkModule* vexo_nestglyph_mark_module();

namespace {

namespace ng = vexo::builder::construction::nestglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;

// An empty list is allowed and gives a palette object without colours, which is a different case
// from a frame whose cp is null; the theme test below uses both.
std::shared_ptr<vexo::models::ColorPalette> palette(std::vector<std::string> colors) {
    return std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = colors}));
}

// Rows of ids (x as texts), parents and values (y).
VizFrame frame_of(const std::vector<std::string>& ids, const std::vector<Json>& parents,
                  const std::vector<double>& values = {}) {
    // Only the fields these tests depend on are set; a test that needs another coordinate system,
    // title or palette changes the frame afterwards.
    VizFrame frame;
    frame.markType = "Partition";
    frame.x = Column::string(ids);
    // The parents are an object column, so that one list can mix texts, null and NaN, as
    // ParentTextsRootsAndPathLabels does.
    frame.extraData["parent"] = Column::object(parents);
    // Without values the column still has one zero for each id, so its length matches the rows. It
    // is yExtent, 0 in that case, that tells process_nestglyph to leave sizes out of the tree.
    frame.y = Column::float64(values.empty() ? std::vector<double>(ids.size(), 0.0) : values);
    frame.yExtent = values.empty() ? 0.0 : 1.0;
    frame.cp = palette({"#5470c6", "#91cc75", "#fac858"});
    frame.coordinateSystem = "CARTESIAN";
    frame.colorTitle = "EMPTY";
    return frame;
}

// The reference points into the result, which is a temporary in the calls below. Callers therefore
// copy the option, or the part they index, into a Json of their own within the same statement;
// binding a reference to it would leave it dangling. std::get throws if the result holds something
// other than Json.
const Json& option_of(const vexo::builder::construction::ConstructionResult& result) {
    return std::get<Json>(result.object);
}

// The keys come out in the object's own order. The lists they are compared with are not
// alphabetical, so these checks also fix the order in which the option is written.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

TEST(PartitionEntry, DrawsEChartsOnlyAndRefusesOtherBackEnds) {
    VizFrame frame = frame_of({"a"}, {""});
    construction_checks::expect_echarts_only(ng::process_nestglyph, frame, "Partition mark does not support backend ");
}

TEST(PartitionEntry, PolarGivesASunburstAndEverythingElseATreemap) {
    // series_keys tells the two series shapes apart by size: 8 keys for a sunburst and 14 for a
    // treemap. The next test spells out both lists, so a key added to a series has to be counted
    // here and named there.
    struct Case {
        const char* system;
        const char* kind;
        std::size_t series_keys;
    };
    // The match on the coordinate system is exact: lower-case "polar", an empty text and a system
    // without a drawing of its own all fall to the treemap.
    const Case cases[] = {{"POLAR", "Sunburst", 8}, {"CARTESIAN", "Treemap", 14}, {"GEO", "Treemap", 14},
                          {"polar", "Treemap", 14}, {"", "Treemap", 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        VizFrame frame = frame_of({"R", "a", "b"}, {"", "R", "R"}, {3, 1, 2});
        frame.coordinateSystem = c.system;
        State state;
        const Json option = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"));
        EXPECT_EQ(keys(option), (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title",
                                                          "tooltip", "color", "series"}));
        EXPECT_EQ(option["renderer"], "svg");
        // The frame has no figureTitle, so the title falls back to the kind of figure.
        EXPECT_EQ(option["title"]["text"], c.kind);
        ASSERT_EQ(option["series"].size(), 1u);
        const Json& series = option["series"][0];
        EXPECT_EQ(series.size(), c.series_keys);
        EXPECT_EQ(series["data"][0]["name"], "R");
        // The description works out the kind from the frame by itself, so it has to agree with the
        // title of the drawn option.
        EXPECT_EQ(ng::describe_mark(frame, "echarts").display_name, c.kind);
    }
}

TEST(PartitionEntry, SeriesFollowTheThemeAndTheFigureTitle) {
    VizFrame frame = frame_of({"R", "a"}, {"", "R"});
    frame.figureTitle = "Budget";
    State state;
    const Json option = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"));
    const Json& series = option["series"][0];
    EXPECT_EQ(option["title"]["text"], "Budget");
    EXPECT_EQ(series["right"], series["left"]);  // the left padding on both sides
    EXPECT_EQ(keys(series), (std::vector<std::string>{"name", "type", "data", "visibleMin", "roam", "left", "right",
                                                      "top", "bottom", "breadcrumb", "label", "upperLabel",
                                                      "itemStyle", "levels"}));
    EXPECT_EQ(series["levels"].size(), 3u);
    // Each pair is a JavaScript object given to the tooltip formatter and the HTML expected back.
    // The name is escaped, so & becomes &amp;. The sum 0.1 + 0.2 is 0.30000000000000004 in
    // floating point and has to be shown as 0.3, and of a value given as a list the first item is
    // shown.
    for (const auto& [params, text] : std::vector<std::pair<std::string, std::string>>{
             {"{name: 'R&D', value: 0.1 + 0.2}", "<b>R&amp;D</b><br/>value: 0.3"},
             {"{name: 'a', value: [2e-6, 1]}", "<b>a</b><br/>value: 0.000002"}}) {
        const auto shown = vexo::testing::formatted(option["tooltip"]["formatter"], params);
        // GTEST_SKIP returns from the whole test, not only from the loop, so the sunburst checks
        // below run where Node.js is present.
        if (!shown) GTEST_SKIP() << "Node.js is not available";
        EXPECT_EQ(*shown, text);
    }

    frame.coordinateSystem = "POLAR";
    const Json sunburst = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0];
    EXPECT_EQ(keys(sunburst), (std::vector<std::string>{"type", "data", "radius", "center", "sort", "emphasis",
                                                        "label", "levels"}));
    // ECharts sorts sunburst sectors by size unless sort is null. The key has to be there with a
    // null value, so that the sectors keep the order of the rows.
    EXPECT_TRUE(sunburst["sort"].is_null());
    // levels[1] is the ring of the tree's roots; levels[0] is a blank entry, as the next test
    // checks.
    EXPECT_EQ(sunburst["levels"][1], Json::parse(R"j({"r0":"15%","r":"45%",
        "itemStyle":{"borderWidth":2,"borderColor":"rgba(0,0,0,0.25)"}})j"));
}

// Each level of a sunburst has a ring of its own, inside the outer 90%:
// three levels keep the fixed rings; a deeper tree shares the span out
// evenly, instead of drawing its fourth level over its third.
TEST(PartitionEntry, EverySunburstLevelHasARingOfItsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> ids;
        std::vector<Json> parents;
        std::vector<std::pair<std::string, std::string>> rings;  // r0, r of levels 1, 2, ...
    };
    // The rings span 15% to 90%, that is 75 points. Up to three levels use fixed edges at 45%, 70%
    // and 90%. Four levels take 75 / 4 = 18.75 points each, giving 33.75, 52.5, 71.25 and 90; five
    // take 15 each. The file tree has five rows but four levels, since d hangs directly under R:
    // the longest path counts, not the number of rows.
    const Case cases[] = {
        {"three levels", {"R", "a", "b"}, {"", "R", "a"}, {{"15%", "45%"}, {"45%", "70%"}, {"70%", "90%"}}},
        {"four levels (a file tree)",
         {"R", "a", "b", "c", "d"},
         {"", "R", "a", "b", "R"},
         {{"15%", "33.75%"}, {"33.75%", "52.5%"}, {"52.5%", "71.25%"}, {"71.25%", "90%"}}},
        {"five levels",
         {"R", "a", "b", "c", "d"},
         {"", "R", "a", "b", "c"},
         {{"15%", "30%"}, {"30%", "45%"}, {"45%", "60%"}, {"60%", "75%"}, {"75%", "90%"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VizFrame frame = frame_of(c.ids, c.parents);
        frame.coordinateSystem = "POLAR";
        State state;
        const Json sunburst = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0];
        const Json& levels = sunburst["levels"];
        // There is one entry more than there are rings, because of the blank one in front.
        ASSERT_EQ(levels.size(), c.rings.size() + 1);
        // ECharts keeps the first entry for the centre node that leads back up after a drill-down,
        // so the ring of tree level k stands at index k, counted from 1.
        EXPECT_EQ(levels[0], Json::object());
        for (std::size_t k = 0; k < c.rings.size(); ++k) {
            EXPECT_EQ(levels[k + 1]["r0"], c.rings[k].first) << "level " << k + 1;
            EXPECT_EQ(levels[k + 1]["r"], c.rings[k].second) << "level " << k + 1;
        }
    }
}

// A budget with a made parent whose one child has no value: the root
// "Total" over it and over Health is sized by Health, so that the figure
// has area, instead of a root of 0 that draws nothing.
TEST(PartitionEntry, ATopLevelRowWithoutASizeLeavesTheOthersDrawn) {
    for (const char* coordinates : {"CARTESIAN", "POLAR"}) {
        SCOPED_TRACE(coordinates);
        // Health is blank and takes 120.5 + 30 = 150.5 from its children. Parks is blank too, so
        // Nowhere, made from the parent text, has no size to give, and the root over both has to
        // come to 150.5 instead of turning into NaN or 0.
        VizFrame frame = frame_of({"Health", "Hospitals", "Clinics", "Parks"}, {"", "Health", "Health", "Nowhere"},
                                  {NAN, 120.5, 30, NAN});
        frame.coordinateSystem = coordinates;
        State state;
        const Json tree = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0]["data"];
        ASSERT_EQ(tree.size(), 1u);
        EXPECT_EQ(tree[0]["name"], "Total");
        EXPECT_EQ(tree[0]["value"], 150.5);
    }
}

// A unit of the data named "Total" beside another top-level unit: the root
// made over them is a node of its own, shown as "Total", and the data's
// Total keeps its value and its children, instead of being taken for a
// repeat of the root and left out.
TEST(PartitionEntry, AUnitNamedTotalStaysBesideTheMadeRoot) {
    // The data's Total is 200 + 100 = 300 and has a row of its own. Parks names a parent without a
    // row, so Nowhere becomes a second top-level unit of size 5, which is what calls for a made
    // root, of 300 + 5 = 305.
    VizFrame frame = frame_of({"Total", "Health", "Defense", "Parks"}, {"", "Total", "Total", "Nowhere"},
                              {300, 200, 100, 5});
    State state;
    const Json tree = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0]["data"];
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0]["name"], "Total");
    EXPECT_EQ(tree[0]["value"], 305.0);
    ASSERT_EQ(tree[0]["children"].size(), 2u);
    const Json& own = tree[0]["children"][0];
    EXPECT_EQ(own["name"], "Total");
    EXPECT_EQ(own["value"], 300.0);
    ASSERT_EQ(own["children"].size(), 2u);
    EXPECT_EQ(own["children"][0]["name"], "Health");
    EXPECT_EQ(tree[0]["children"][1]["name"], "Nowhere");
}

TEST(PartitionEntry, ParentTextsRootsAndPathLabels) {
    // None, NaN, "nan", " None ", blanks: roots (under Total); " A " names A;
    // "NaN" is an ordinary id without a row: made as an inner node.
    VizFrame frame = frame_of({"A", "b", "c", "d", "e", "f", "g", "h"},
                              {"", nullptr, NAN, "nan", " None ", "   ", " A ", "NaN"});
    State state;
    const Json tree = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0]["data"];
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0]["name"], "Total");
    std::vector<std::string> under_total;
    for (const Json& child : tree[0]["children"]) under_total.push_back(child["name"]);
    // g is missing from this list because its parent text is trimmed to A, so it hangs one level
    // lower. The made node NaN comes last, as the row that names it is the last one.
    EXPECT_EQ(under_total, (std::vector<std::string>{"A", "b", "c", "d", "e", "f", "NaN"}));
    EXPECT_EQ(tree[0]["children"][0]["children"][0]["name"], "g");
    EXPECT_EQ(tree[0]["children"][6]["children"][0]["name"], "h");

    // Path ids show their last segment and link by the whole id.
    VizFrame paths = frame_of({"a", "a/b", "a/c", "a/"}, {"", "a", "a", "a"});
    const Json path_tree = option_of(ng::process_nestglyph(paths, state, nullptr, "echarts"))["series"][0]["data"];
    EXPECT_EQ(path_tree[0]["name"], "a");
    std::vector<std::string> names;
    for (const Json& child : path_tree[0]["children"]) names.push_back(child["name"]);
    // The id "a/" ends in a slash, so its last segment is empty. It stays a node of its own with
    // an empty name, instead of being dropped or joined with "a".
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c", ""}));
}

TEST(PartitionEntry, ValuesOnlyWithAYExtentAndBucketsSampleThePalette) {
    VizFrame frame = frame_of({"R", "a", "b"}, {"", "R", "R"}, {3, 1, 2});
    // The y column still holds 3, 1 and 2; an extent of 0 alone has to keep the values out of the
    // tree.
    frame.yExtent = 0.0;
    State state;
    Json option = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"));
    EXPECT_FALSE(option["series"][0]["data"][0].contains("value"));
    // The buckets are a and b, the children of the single root. Spread over three colours, they
    // take the first and the third, not the first two. The hex texts come back in upper case,
    // though the palette was given them in lower case.
    EXPECT_EQ(option["color"], Json({"#5470C6", "#FAC858"}));  // two buckets: the palette's ends

    frame.yExtent = 2.0;
    option = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"));
    // The extent only switches the values on and does not scale them: with an extent of 2, the
    // root is still 3.
    EXPECT_EQ(option["series"][0]["data"][0]["value"], 3.0);

    // No rows: empty data and one colour.
    VizFrame empty = frame_of({}, {});
    option = option_of(ng::process_nestglyph(empty, state, nullptr, "echarts"));
    EXPECT_EQ(option["series"][0]["data"], Json::array());
    EXPECT_EQ(option["color"].size(), 1u);
}

TEST(PartitionEntry, BucketsWithoutPaletteColoursTakeTheThemesOneEach) {
    // A palette that gives no colour, and no palette at all, in the default
    // and a named theme: bucket i takes the theme's qualitative colour i,
    // shaded by depth, in treemaps and sunbursts alike.
    for (const char* theme_name : {"", "white"}) {
        // Each call builds a new State, so that no run of the mark can see what an earlier one
        // left in it. For the empty name PlotTheme is not set at all, which is how the default
        // theme is reached.
        const auto state_of = [&] {
            auto state = std::make_unique<State>();
            if (*theme_name != '\0') state->set("PlotTheme", theme_name);
            return state;
        };
        std::vector<std::string> theme;
        for (const auto& color : vexo::builder::themes::resolve_theme_palette(
                                     *state_of(), vexo::models::ColorPaletteCategory::QUALITATIVE)
                                     ->category_colors(3)) {
            theme.push_back(color.getHexValue());
        }
        // The three colours have to differ, otherwise the checks below could not tell whether
        // bucket i really took colour i.
        ASSERT_EQ(std::set<std::string>(theme.begin(), theme.end()).size(), 3u);
        for (const bool with_palette : {true, false}) {
            for (const char* system : {"CARTESIAN", "POLAR"}) {
                SCOPED_TRACE(std::string(system) + (with_palette ? " empty palette" : " no palette"));
                // a, b and c are the three buckets under R, and a1 adds a level below the first
                // one, so that the shading can be checked at two depths.
                VizFrame frame =
                    frame_of({"R", "a", "b", "c", "a1"}, {"", "R", "R", "R", "a"}, {6, 1, 2, 3, 1});
                // An empty palette and a null one are different paths into the same fallback to
                // the theme, so both are tried.
                frame.cp = with_palette ? palette({}) : nullptr;
                frame.coordinateSystem = system;
                const auto local = state_of();
                const Json option = option_of(ng::process_nestglyph(frame, *local, nullptr, "echarts"));
                EXPECT_EQ(option["color"], Json(theme));
                const Json& buckets = option["series"][0]["data"][0]["children"];
                ASSERT_EQ(buckets.size(), 3u);
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(buckets[i]["itemStyle"]["color"], ng::_color_for_depth(theme[i], 1));
                }
                // At depth 2 the fill is the bucket's own colour unchanged, while the buckets at
                // depth 1 get the shade _color_for_depth gives.
                EXPECT_EQ(buckets[0]["children"][0]["itemStyle"]["color"], theme[0]);
            }
        }
    }
}

TEST(PartitionEntry, LabelsStayText) {
    VizFrame frame = frame_of({"R", "x", "__JSFN__alert(1)", "<i>y"}, {"", "R", "R", "R"});
    State state;
    const Json tree = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0]["data"];
    ASSERT_EQ(tree[0]["children"].size(), 3u);
    // A zero-width space is put in front of the label, so that the text no longer starts with the
    // function marker, while it looks the same on the screen.
    EXPECT_EQ(tree[0]["children"][1]["name"], "\u200B__JSFN__alert(1)");  // no function text
    EXPECT_EQ(tree[0]["children"][2]["name"], "<i>y");  // shown as text by ECharts
    const Json journal = state.get("scenejournal");
    // Both a journal without the key and one with an empty list mean that nothing was warned
    // about. The key is tested first because a const Json cannot be indexed by a key it lacks.
    EXPECT_TRUE(!journal.contains("warnings") || journal["warnings"].empty()) << journal.dump();
}

// The rows of one id are one unit, under its first row's parent, sized by
// the sum of its rows' values, as the insights read it too; a unit whose
// rows name different parents is said.
TEST(PartitionEntry, TheRowsOfOneIdAreOneUnitSizedByTheirSum) {
    // By id the values add up to a = 1 + 3 + 4 = 8, b = 2 + 5 = 7 and c = 0.5 + 0.25 = 0.75. The
    // rows of c name R first and a second, so c is drawn under R. The fractions are exact in
    // binary, which lets the sums be compared with plain equality.
    VizFrame frame = frame_of({"R", "a", "b", "a", "a", "b", "c", "c"}, {"", "R", "R", "R", "R", "R", "R", "a"},
                              {NAN, 1, 2, 3, 4, 5, 0.5, 0.25});
    State state;
    Json tree = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"))["series"][0]["data"];
    const Json& units = tree[0]["children"];
    ASSERT_EQ(units.size(), 3u);
    const double want[] = {8.0, 7.0, 0.75};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(units[k]["name"], std::string(1, static_cast<char>('a' + k)));
        EXPECT_EQ(units[k]["value"], want[k]);
    }
    EXPECT_EQ(tree[0]["value"], 15.75);  // R, blank, is the sum of its units
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["warnings"],
              Json::array({"Partition mark: the rows of 'c' name different parents \u2014 each is drawn under "
                           "its first row's parent",
                           "Partition mark: blank values filled with the sum of their children's: 'R'"}));
    // Repeated ids are a message and not a warning, as adding the rows up is ordinary. The text is
    // searched for among the messages, so that others may stand beside it.
    const Json said = "Partition mark: ids on several rows, each drawn once and sized by the sum of its rows' "
                      "values: 'a' on 3 rows, 'b' on 2 rows, 'c' on 2 rows";
    EXPECT_NE(std::find(journal["messages"].begin(), journal["messages"].end(), said), journal["messages"].end())
        << journal["messages"].dump();
    // a is the largest unit at 8 but is no leaf here, because the second row of c names it as a
    // parent. The leaves are b and c, 7.75 together: 7 / 7.75 gives 90.3% and 0.75 / 7.75 gives
    // 9.7%. The depth of 2 is the path R, a, c, counted in steps below the root.
    EXPECT_EQ(ng::compute_insights(frame, nullptr, nullptr),
              Json::parse(R"([{"type":"largest_leaf","label":"b","value":7.0,"pct":90.3},
                             {"type":"smallest_leaf","label":"c","value":0.75,"pct":9.7},
                             {"type":"tree_depth","max_depth":2}])"));
}

// Past the units a figure draws, the first levels that hold no more are
// drawn, their last level sized by all below it.
TEST(PartitionEntry, PastTheUnitBoundTheFirstLevelsAreDrawn) {
    const std::size_t leaves = ng::MAX_DRAWN_UNITS;  // with their root, one unit past the bound
    std::vector<std::string> ids{"R"};
    std::vector<Json> parents{""};
    std::vector<double> values{NAN};
    for (std::size_t i = 0; i < leaves; ++i) {
        ids.push_back("u" + std::to_string(i));
        parents.push_back("R");
        values.push_back(2.0);
    }
    VizFrame frame = frame_of(ids, parents, values);
    State state;
    const Json option = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"));
    const Json& tree = option["series"][0]["data"];
    ASSERT_EQ(tree.size(), 1u);
    // The second level alone would bring the count to 250001, so it is left out as a whole and the
    // root is drawn as a single tile. Levels are not cut partway.
    EXPECT_FALSE(tree[0].contains("children"));
    // Every leaf is 2, so the root has to come to 500000 even though none of its children are
    // drawn.
    EXPECT_EQ(tree[0]["value"], 2.0 * static_cast<double>(leaves));
    // Only the last warning is compared, so others may come before it. The numbers are written out
    // in the text, so a change to MAX_DRAWN_UNITS has to be followed here.
    EXPECT_EQ(state.get("scenejournal")["warnings"].back(),
              "Partition mark: the hierarchy has 250001 units, more than the 250000 a figure draws \u2014 only its "
              "first 1 level (1 units) are drawn, each unit of the last one sized by all below it; the 250000 units "
              "below are left out (give the mark fewer units, or parents to group them)");
}

TEST(PartitionEntry, ADeepChainIsDrawnToTheLevelLimitWithAWarning) {
    // 200,000 rows, each the parent of the next; only the last has a value.
    constexpr std::size_t kLevels = 200000;
    std::vector<std::string> ids;
    std::vector<Json> parents;
    std::vector<double> values(kLevels, NAN);
    values.back() = 7.0;
    for (std::size_t i = 0; i < kLevels; ++i) {
        ids.push_back("n" + std::to_string(i));
        parents.push_back(i == 0 ? Json(nullptr) : Json("n" + std::to_string(i - 1)));
    }
    VizFrame frame = frame_of(ids, parents, values);
    for (const char* system : {"CARTESIAN", "POLAR"}) {
        SCOPED_TRACE(system);
        frame.coordinateSystem = system;
        State state;
        const Json option = option_of(ng::process_nestglyph(frame, state, nullptr, "echarts"));
        // A pointer walks down the first children, so no subtree is copied on the way. The count
        // starts at 1 because the root is itself a level.
        const Json* node = &option["series"][0]["data"][0];
        std::size_t levels = 1;
        while (node->contains("children")) {
            node = &(*node)["children"][0];
            ++levels;
        }
        EXPECT_EQ(levels, ng::MAX_DRAWN_LEVELS);
        // The last node drawn stands for the chain below it.
        EXPECT_EQ((*node)["name"], "n" + std::to_string(ng::MAX_DRAWN_LEVELS - 1));
        // The 7 belongs to n199999, far below the cut, so the sums have to be taken over the whole
        // chain before it is cut.
        EXPECT_EQ((*node)["value"], 7.0);
        // This node is at depth 499, yet its fill is the one _color_for_depth gives for depth 6.
        EXPECT_EQ((*node)["itemStyle"]["color"], ng::_color_for_depth(option["color"][0], 6));
        // All rows but the last are blank, 199999 of them: five are named and 199994 counted. The
        // rows left out are 200000 - 500 = 199500.
        EXPECT_EQ(state.get("scenejournal")["warnings"],
                  Json::array(
                      {"Partition mark: blank values filled with the sum of their children's: 'n0', "
                       "'n1', 'n2', 'n3', 'n4' and 199994 more",
                       "Partition mark: the hierarchy is 200000 levels deep \u2014 only its first 500 levels "
                       "are drawn (ECharts cannot lay out deeper trees); the 199500 rows below them are "
                       "left out"}));
    }
    // The insights read the full table and not the cut tree, so the depth is 199999 steps. A chain
    // has one leaf, which is reported as the largest with no smallest beside it.
    EXPECT_EQ(ng::compute_insights(frame, nullptr, nullptr),
              Json::parse(R"([{"type":"largest_leaf","label":"n199999","value":7.0,"pct":100.0},
                             {"type":"tree_depth","max_depth":199999}])"));
}

TEST(PartitionDescription, NamesTheFigureAndTheParentChannel) {
    VizFrame frame = frame_of({"a"}, {""});
    // Without a title for the parent channel the column's key is shown. Describing a frame works
    // for a back end that process_nestglyph refuses, here "vtk".
    EXPECT_EQ(ng::describe_mark(frame, "vtk").extras, (std::vector<std::string>{"parent: \"parent\""}));
    frame.extraData["parent_title"] = std::string("Re\"gion");
    // The quote inside the title is kept as it is, without a backslash.
    EXPECT_EQ(ng::describe_mark(frame, "echarts").extras, (std::vector<std::string>{"parent: \"Re\"gion\""}));
    VizFrame bare;
    // A title alone is not enough: without a parent column the description has no extras.
    bare.extraData["parent_title"] = std::string("Region");
    const auto description = ng::describe_mark(bare, "echarts");
    EXPECT_EQ(description.display_name, "Treemap");
    EXPECT_TRUE(description.extras.empty());
    State state;
    EXPECT_EQ(ng::partition_widget_descriptors(state, nullptr),
              Json::parse(R"([{"type":"info","title":"PartitionNoteTitle","text":"PartitionNote"}])"));
}

TEST(PartitionInsights, LeavesAndDepthOnHandCheckedTables) {
    struct Case {
        const char* what;
        VizFrame frame;
        const char* expected;
    };
    // These rows are numeric codes into xDiscreteLabels. Rounding half to even sends both 1.5 and
    // 2.5 to 2, which is C, so C is 1 + 2 = 3; 0 is A, and 9 lies past the labels and is shown as
    // "9.0". The leaves are C and 9.0, 7 together, hence 42.9% and 57.1%. The frame keeps a
    // yExtent of 0, and the insights read y all the same.
    VizFrame codes = frame_of({}, {});
    codes.x = Column::float64({1.5, 2.5, 0.0, 9.0});
    codes.xDiscreteLabels = {"A", "B", "C"};
    codes.y = Column::float64({1, 2, 3, 4});
    codes.extraData["parent"] = Column::object({"A", "A", "", "A"});
    // Shares are taken of the signed sum of the leaves: 10 and -5 sum to 5, which gives 200% and
    // -100%. A single leaf gets no smallest_leaf record, and a table of roots alone gets no
    // tree_depth. In the circle A and B are each the other's parent, so neither is a leaf, and the
    // walk up the parents has to end by itself.
    const Case cases[] = {
        {"a root with two leaves", frame_of({"A", "B", "C"}, {nullptr, "A", "A"}, {10, 3, 7}),
         R"([{"type":"largest_leaf","label":"C","value":7.0,"pct":70.0},
             {"type":"smallest_leaf","label":"B","value":3.0,"pct":30.0},
             {"type":"tree_depth","max_depth":1}])"},
        {"one row", frame_of({"A"}, {""}, {5}), R"([{"type":"largest_leaf","label":"A","value":5.0,"pct":100.0}])"},
        {"a negative leaf", frame_of({"a", "b"}, {"", ""}, {10, -5}),
         R"([{"type":"largest_leaf","label":"a","value":10.0,"pct":200.0},
             {"type":"smallest_leaf","label":"b","value":-5.0,"pct":-100.0}])"},
        {"ties name the first", frame_of({"a", "b"}, {"", ""}, {4, 4}),
         R"([{"type":"largest_leaf","label":"a","value":4.0,"pct":50.0},
             {"type":"smallest_leaf","label":"a","value":4.0,"pct":50.0}])"},
        {"leaves summing to zero, and a circle", frame_of({"A", "B"}, {"B", "A"}, {1, -1}),
         R"([{"type":"tree_depth","max_depth":2}])"},
        {"codes round half to even, and the rows of C are one unit; 9 keeps its text", codes,
         R"([{"type":"largest_leaf","label":"9.0","value":4.0,"pct":57.1},
             {"type":"smallest_leaf","label":"C","value":3.0,"pct":42.9},
             {"type":"tree_depth","max_depth":1}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ng::compute_insights(c.frame, nullptr, nullptr), Json::parse(c.expected));
    }
    // A parent list shorter than the rows: no depth record.
    VizFrame short_parents = frame_of({"A", "B", "C"}, {"", "A"}, {1, 2, 3});
    // The list ends with smallest_leaf, where tree_depth would otherwise follow: the leaf records
    // are kept when the parents cannot be matched to the rows.
    EXPECT_EQ(ng::compute_insights(short_parents, nullptr, nullptr).back()["type"], "smallest_leaf");
    EXPECT_EQ(ng::compute_insights(VizFrame(), nullptr, nullptr), Json::array());
    VizFrame wordy = frame_of({"A"}, {""});
    wordy.y = Column::string({"many"});
    // Text in the value column is an error for the caller, in contrast to a blank, which is filled
    // or passed over.
    EXPECT_THROW(ng::compute_insights(wordy, nullptr, nullptr), vexo::ValueError);
}

TEST(PartitionBuild, TheBudgetExampleBecomesATreemapAndASunburst) {
    for (const char* name : {"budget-treemap", "budget-sunburst"}) {
        SCOPED_TRACE(name);
        State state;
        const Json option = construction_checks::example_option(name, state);
        ASSERT_TRUE(option.is_object());
        const Json& root = option["series"][0]["data"][0];
        EXPECT_EQ(root["name"], "Total");  // three top-level units
        EXPECT_EQ(root["value"], 130.0);
        EXPECT_EQ(root["children"].size(), 3u);
        EXPECT_EQ(option["title"]["text"], "Spend by unit");
        // The journal's record of the frame has to name the same figure as was drawn. The name is
        // made a std::string first, so that texts are compared and not pointers.
        EXPECT_EQ(state.get("scenejournal")["frames"][0]["display_name"],
                  std::string(name) == "budget-treemap" ? "Treemap" : "Sunburst");
    }
}

// The names of a node's children with their values, "name=value".
std::vector<std::string> children_of(const Json& node) {
    std::vector<std::string> out;
    // A leaf has no children key, so the default empty array stands in and the result is an empty
    // list.
    for (const Json& child : node.value("children", Json::array())) {
        // The value is dumped as JSON text, so 42 held as a double reads "42.0", and a node
        // without a value reads "name=null" instead of failing.
        out.push_back(child["name"].get<std::string>() + "=" + child.value("value", Json()).dump());
    }
    return out;
}

// Every node below the roots has a fill of its own.
void expect_filled_tiles(const Json& nodes, bool root) {
    for (const Json& node : nodes) {
        // The roots are exempt because they may be transparent. Only the outermost call passes
        // root as true; the recursion passes false, so the check holds for each level below.
        if (!root) {
            EXPECT_NE(node["itemStyle"]["color"], "transparent") << node["name"];
        }
        if (node.contains("children")) expect_filled_tiles(node["children"], false);
    }
}

TEST(PartitionBuild, HierarchiesAsPeopleWriteThemKeepTheirInnerNodes) {
    struct Case {
        const char* what;
        const char* csv;
        // top lists the units under the made Total, and research the children of the first of
        // them, which is Research in both cases.
        std::vector<std::string> top, research;
        const char* warning;
    };
    // In the first case Physics is 12 + 10 = 22, which has to be known before Research can be 22 +
    // 20 = 42. In the second no row says that Physics belongs to Research, so it becomes a
    // top-level unit of 22 and Research keeps only the 20 of Biology. The made units stand in the
    // order in which the rows first name them.
    const Case cases[] = {
        {"inner rows with blank values",
         "id,parent,value\nResearch,,\nOperations,,\nPhysics,Research,\nBiology,Research,20\n"
         "Labs,Physics,12\nComputing,Physics,10\nStaff,Operations,15\n",
         {"Research=42.0", "Operations=15.0"},
         {"Physics=22.0", "Biology=20.0"},
         "Partition mark: blank values filled with the sum of their children's: 'Research', 'Operations', "
         "'Physics'"},
        {"leaf rows only",
         "id,parent,value\nBiology,Research,20\nLabs,Physics,12\nComputing,Physics,10\nStaff,Operations,15\n",
         {"Research=20.0", "Physics=22.0", "Operations=15.0"},
         {"Biology=20.0"},
         "Partition mark: parents without a row of their own: 'Research', 'Physics', 'Operations' \u2014 "
         "made as "
         "inner nodes from the rows that name them, sized by their children"},
    };
    const std::filesystem::path examples =
        std::filesystem::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path workspace =
        std::filesystem::temp_directory_path() / ("vexo-partition-build-" + std::to_string(::getpid()));
    for (const char* example : {"budget-treemap", "budget-sunburst"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(example) + ": " + c.what);
            // The folder is emptied before each case, since copy_file fails when its target
            // already exists, and the data of the case before must not be read again.
            std::filesystem::remove_all(workspace);
            std::filesystem::create_directories(workspace / "data");
            for (const char* file : {"specifications.xml", "loomwright.xml"}) {
                std::filesystem::copy_file(examples / example / file, workspace / file);
            }
            // The stream is a temporary, closed at the end of this statement, so the whole table
            // is on disk before the loader opens it.
            std::ofstream(workspace / "data" / "budget.csv") << c.csv;

            vexo::builder::VizLoader loader;
            ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, workspace / "specifications.xml").ok);
            State state;
            auto lists = vexo::builder::frames_to_figures(*loader.current_frame(), state, nullptr);
            ASSERT_EQ(lists.vizObjects.size(), 1u);
            // The reference points into lists, which lives to the end of the case, so nothing is
            // copied here.
            const Json& tree = std::get<Json>(lists.vizObjects[0])["series"][0]["data"];
            ASSERT_EQ(tree.size(), 1u);
            EXPECT_EQ(tree[0]["name"], "Total");
            EXPECT_EQ(children_of(tree[0]), c.top);
            EXPECT_EQ(children_of(tree[0]["children"][0]), c.research);
            expect_filled_tiles(tree, true);
            // The whole list is compared, so a second warning would fail the case as much as a
            // missing one.
            EXPECT_EQ(state.get("scenejournal")["warnings"], Json::array({c.warning}));
        }
    }
    std::filesystem::remove_all(workspace);
}

TEST(PartitionModule, TheCEntryGivesThePartitionModule) {
    const auto* module = vexo_nestglyph_mark_module();
    // An assertion that stops the test, because the lines below read through the pointer.
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Partition");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts"}));
    // All four functions have to be set in the module, the widgets one included.
    EXPECT_TRUE(module->construct && module->describe && module->insights && module->widgets);
}

}  // namespace
