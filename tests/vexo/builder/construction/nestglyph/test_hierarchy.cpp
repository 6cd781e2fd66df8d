// Hierarchy assembly and colouring of partition marks: category codes,
// the synthetic root, the node tree with its drops of repeated ids and
// parent cycles, and the depth shading of a bucket colour.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vexo/builder/construction/nestglyph/nestglyph.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"

namespace {

namespace ng = vexo::builder::construction::nestglyph;
using vexo::Column;
using vexo::Json;
using Strings = std::vector<std::string>;

TEST(PartitionLabels, CodesPickTheirLabelRoundedHalfToEven) {
    const Strings labels = {"a", "b", "c"};
    const Column codes = Column::object({1.0, 2.4, 0.5, 1.5, 3, -1, "x", true});
    EXPECT_EQ(ng::_resolve_discrete_labels(codes, labels), (Strings{"b", "c", "a", "c", "3", "-1", "a", "b"}));
    // Without labels every value gives its text form.
    EXPECT_EQ(ng::_resolve_discrete_labels(Column::float64({7.0, 2.5}), {}), (Strings{"7.0", "2.5"}));
    EXPECT_THROW(ng::_resolve_discrete_labels(Column::float64({INFINITY}), labels), vexo::OverflowError);
}

TEST(PartitionCompletion, InnerNodesAreMadeOrSizedByTheirChildren) {
    struct Case {
        const char* what;
        Strings ids, parents;
        ng::NodeValues values;
        Strings want_ids, want_parents;
        ng::NodeValues want_values;
        Strings inferred, filled;
    };
    const Json nan = std::nan("");
    // clang-format off
    const Case cases[] = {
        {"leaf rows only: their parents are made, in the order first named",
         {"a1", "b1", "a2"}, {"A", "B", "A"}, std::vector<Json>{1, 2, 3},
         {"a1", "b1", "a2", "A", "B"}, {"A", "B", "A", "", ""}, std::vector<Json>{1, 2, 3, 4.0, 2.0},
         {"A", "B"}, {}},
        {"blank inner values, two levels deep, filled from the bottom",
         {"R", "P", "l1", "l2", "b"}, {"", "R", "P", "P", "R"}, std::vector<Json>{nullptr, nan, 12, 10, 20},
         {"R", "P", "l1", "l2", "b"}, {"", "R", "P", "P", "R"}, std::vector<Json>{42.0, 22.0, 12, 10, 20},
         {}, {"R", "P"}},
        {"a given inner value stays; a negative child counts 0; a blank leaf stays blank",
         {"R", "S", "x", "y", "z"}, {"", "R", "S", "S", "R"}, std::vector<Json>{nullptr, 100, 5, -3, nullptr},
         {"R", "S", "x", "y", "z"}, {"", "R", "S", "S", "R"}, std::vector<Json>{100.0, 100, 5, -3, nullptr},
         {}, {"R"}},
        {"no values: only the structure is made",
         {"x", "y"}, {"P", "Q"}, std::nullopt, {"x", "y", "P", "Q"}, {"P", "Q", "", ""}, std::nullopt,
         {"P", "Q"}, {}},
        {"path ids: a made parent hangs under its prefix, made too",
         {"a/b/c"}, {"a/b"}, std::vector<Json>{7},
         {"a/b/c", "a/b", "a"}, {"a/b", "a", ""}, std::vector<Json>{7, 7.0, 7.0}, {"a/b", "a"}, {}},
        {"a circle sums nothing across itself; a shorter value list is padded",
         {"A", "B", "c"}, {"B", "A", "A"}, std::vector<Json>{nullptr},
         {"A", "B", "c"}, {"B", "A", "A"}, std::vector<Json>{nullptr, nullptr, nullptr}, {}, {}},
        {"values past the ids go to no made parent",
         {"x"}, {"P"}, std::vector<Json>{3, 99},
         {"x", "P"}, {"P", ""}, std::vector<Json>{3, 3.0}, {"P"}, {}},
        {"a repeated id counts by its first row",
         {"P", "P", "k"}, {"", "", "P"}, std::vector<Json>{nullptr, 9, 4},
         {"P", "P", "k"}, {"", "", "P"}, std::vector<Json>{4.0, 9, 4}, {}, {"P"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strings ids = c.ids;
        Strings parents = c.parents;
        ng::NodeValues values = c.values;
        const ng::CompletedHierarchy done = ng::_complete_hierarchy(ids, parents, values);
        EXPECT_EQ(ids, c.want_ids);
        EXPECT_EQ(parents, c.want_parents);
        ASSERT_EQ(values.has_value(), c.want_values.has_value());
        if (values) {
            EXPECT_EQ(Json(*values).dump(), Json(*c.want_values).dump());
        }
        EXPECT_EQ(done.inferred, c.inferred);
        EXPECT_EQ(done.filled, c.filled);
    }

    // The journal lines name the parents made, the values filled, the
    // negative values, which have no area, and the units left without a
    // size (a blank leaf, and the parent made for it alone), which have
    // none either.
    Strings ids = {"a1", "P", "p1", "debt", "zero", "parks"};
    Strings parents = {"A", "", "P", "", "", "Nowhere"};
    ng::NodeValues values = std::vector<Json>{1, nullptr, 2, -40, 0, nullptr};
    Strings warnings;
    ng::_complete_hierarchy(ids, parents, values, &warnings);
    EXPECT_EQ(warnings,
              (Strings{"Partition mark: parents without a row of their own: 'A', 'Nowhere' \u2014 made as inner "
                       "nodes from the rows that name them, sized by their children",
                       "Partition mark: blank values filled with the sum of their children's: 'P'",
                       "Partition mark: negative values have no area and are not drawn: 'debt'",
                       "Partition mark: units without a value, and without children with values to size them, "
                       "have no area and are not drawn: 'parks', 'Nowhere'"}));
}

TEST(PartitionRoot, SeveralTopLevelRowsGoUnderTotalWithTheirSum) {
    Strings ids = {"A", "B", "a1", "C"};
    Strings parents = {"", "", "A", ""};
    ng::NodeValues values = std::vector<Json>{10, 5, 1, 2.5};
    const std::vector<Json> caller_values = *values;
    EXPECT_TRUE(ng::_ensure_single_root(ids, parents, values));
    EXPECT_EQ(ids, (Strings{"Total", "A", "B", "a1", "C"}));
    EXPECT_EQ(parents, (Strings{"", "Total", "Total", "A", "Total"}));
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::vector<Json>{17.5, 10, 5, 1, 2.5}));

    // A top-level row without a size (blank, a text, infinite) adds nothing
    // to the total, instead of making it 0 and leaving the figure without
    // area; with no size at all the total is the integer 0.
    struct Case {
        const char* what;
        std::vector<Json> values;
        Json total;
    };
    const Case cases[] = {
        {"one blank", {4, nullptr}, 4.0},
        {"a text and an infinity", {"x", 1.5, INFINITY, 2}, 3.5},
        {"none with a size", {nullptr, "x"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strings ids2(c.values.size(), "");
        for (std::size_t i = 0; i < ids2.size(); ++i) ids2[i] = "r" + std::to_string(i);
        Strings parents2(c.values.size(), "");
        ng::NodeValues values2 = c.values;
        EXPECT_TRUE(ng::_ensure_single_root(ids2, parents2, values2));
        EXPECT_EQ((*values2)[0], c.total);
        EXPECT_EQ((*values2)[0].is_number_integer(), c.total.is_number_integer());
    }

    // A row that holds the id "Total" already: the root takes one no row
    // holds, and the rows keep theirs.
    Strings ids5 = {"Total", "Total ", "B"};
    Strings parents5 = {"", "", ""};
    ng::NodeValues values5 = std::vector<Json>{1, 2, 3};
    EXPECT_TRUE(ng::_ensure_single_root(ids5, parents5, values5));
    EXPECT_EQ(ids5, (Strings{"Total  ", "Total", "Total ", "B"}));
    EXPECT_EQ(parents5, (Strings{"", "Total  ", "Total  ", "Total  "}));

    // One top-level row (or none): nothing changes.
    Strings ids3 = {"A", "B"};
    Strings parents3 = {"", "A"};
    ng::NodeValues none;
    EXPECT_FALSE(ng::_ensure_single_root(ids3, parents3, none));
    EXPECT_EQ(ids3, (Strings{"A", "B"}));
    EXPECT_FALSE(none);

    // A top-level row past the end of the values.
    Strings ids4 = {"A", "B"};
    Strings parents4 = {"", ""};
    ng::NodeValues short_values = std::vector<Json>{1};
    EXPECT_THROW(ng::_ensure_single_root(ids4, parents4, short_values), vexo::IndexError);
}

TEST(PartitionTree, LinksRowsInRowOrderWithValuesAndLeaves) {
    const Strings ids = {"R", "a", "b", "a1", "orphan"};
    const Strings parents = {"", "R", "R", "a", "missing"};
    const ng::NodeValues values = std::vector<Json>{nullptr, "2.5", "x", 7};
    const Json tree = ng::_build_tree(ids, parents, values, Strings{"Root", "A", "B", "A1", "O"});
    const Json expected = Json::parse(R"([
        {"name": "Root", "children": [
            {"name": "A", "children": [{"name": "A1", "value": 7.0}], "value": 2.5},
            {"name": "B"}]},
        {"name": "O"}])");
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(tree[0]["children"][0].begin().key(), "name");
    // Without labels the ids name the nodes.
    EXPECT_EQ(ng::_build_tree({"x"}, {""}, std::nullopt)[0], Json({{"name", "x"}}));
    EXPECT_EQ(ng::_build_tree({}, {}, std::nullopt), Json::array());
    EXPECT_THROW(ng::_build_tree({"a", "b"}, {""}, std::nullopt), vexo::IndexError);
}

TEST(PartitionTree, RepeatsAndCyclesAreDroppedWithAWarningAndTheRestDraws) {
    struct Case {
        const char* what;
        Strings ids;
        Strings parents;
        const char* tree;
        Strings warnings;
    };
    const Case cases[] = {
        {"a repeated id keeps its first row",
         {"R", "a", "b", "a"},
         {"", "R", "R", "b"},
         R"([{"name": "R", "children": [{"name": "a"}, {"name": "b"}]}])",
         {"Partition mark: id 'a' repeats on 2 rows \u2014 only its first row is drawn"}},
        {"an id that is its own parent",
         {"R", "s", "t"},
         {"", "s", "s"},
         R"([{"name": "R"}])",
         {"Partition mark: 's', 't' reach no top-level row (their parents run in a circle) \u2014 left out"}},
        {"a circle of two below nothing",
         {"R", "x", "y", "z"},
         {"", "y", "x", "R"},
         R"([{"name": "R", "children": [{"name": "z"}]}])",
         {"Partition mark: 'x', 'y' reach no top-level row (their parents run in a circle) \u2014 left out"}},
        {"a data row named like the synthetic root, beside several top-level rows",
         {"Total", "A", "B", "Total", "c"},
         {"", "Total", "Total", "Total", "Total"},
         R"([{"name": "Total", "children": [{"name": "A"}, {"name": "B"}, {"name": "c"}]}])",
         {"Partition mark: id 'Total' repeats on 2 rows \u2014 only its first row is drawn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strings warnings;
        EXPECT_EQ(ng::_build_tree(c.ids, c.parents, std::nullopt, std::nullopt, &warnings), Json::parse(c.tree));
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Ids n0 .. n(levels - 1), each the parent of the next.
void deep_chain(int levels, Strings& ids, Strings& parents) {
    for (int i = 0; i < levels; ++i) {
        ids.push_back("n" + std::to_string(i));
        parents.push_back(i == 0 ? "" : "n" + std::to_string(i - 1));
    }
}

TEST(PartitionTree, ADeepChainWithValuesBuildsAndColoursWithoutRecursion) {
    constexpr int kLevels = 200000;
    Strings ids;
    Strings parents;
    deep_chain(kLevels, ids, parents);
    Json tree = ng::_build_tree(ids, parents, std::vector<Json>(kLevels, Json(1.0)));
    ng::_assign_hierarchical_colors(tree, {"#5470c6"});
    const Json* node = &tree[0];
    int depth = 0;
    while (node->contains("children")) {
        ASSERT_EQ((*node)["children"].size(), 1u);
        node = &(*node)["children"][0];
        ++depth;
    }
    EXPECT_EQ(depth, kLevels - 1);
    EXPECT_EQ(*node, Json::parse(R"({"name": "n199999", "value": 1.0,
        "itemStyle": {"color": "#b2bfe5", "borderRadius": 4}, "label": {"color": "#1a1a1a"},
        "upperLabel": {"color": "#1a1a1a", "backgroundColor": "#b2bfe5", "padding": [0, 8, 0, 8]}})"));
}

TEST(PartitionTree, RowsBelowTheLevelLimitAreLeftOutAndTheLastLevelKeepsTheirValue) {
    // R > a > b > c > d, and e beside c under b; the limit keeps R, a, b.
    const Strings ids = {"R", "a", "b", "c", "d", "e"};
    const Strings parents = {"", "R", "a", "b", "c", "b"};
    const std::string warning =
        "Partition mark: the hierarchy is 5 levels deep \u2014 only its first 3 levels are drawn "
        "(ECharts cannot lay out deeper trees); the 3 rows below them are left out";
    struct Case {
        const char* what;
        ng::NodeValues values;
        const char* b;  // the node of b, the last level kept
    };
    const Case cases[] = {
        {"b without a value takes c's own and e's", std::vector<Json>{nullptr, 1, nullptr, 4, 3, 2.5},
         R"({"name": "b", "value": 6.5})"},
        {"b keeps its own value", std::vector<Json>{nullptr, 1, 9, 4, 3, 2.5}, R"({"name": "b", "value": 9.0})"},
        {"c without a value sums d; a negative e counts 0", std::vector<Json>{nullptr, 1, "x", NAN, 3, -2},
         R"({"name": "b", "value": 3.0})"},
        {"no values: nothing to keep", std::nullopt, R"({"name": "b"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strings warnings;
        const Json tree = ng::_build_tree(ids, parents, c.values, std::nullopt, &warnings, 3);
        EXPECT_EQ(tree[0]["children"][0]["children"][0], Json::parse(c.b));
        EXPECT_EQ(warnings, Strings{warning});
    }
    // A hierarchy within the limit is built as without one, and says nothing.
    Strings warnings;
    const ng::NodeValues values = std::vector<Json>{nullptr, 1, nullptr, 4, 3, 2.5};
    EXPECT_EQ(ng::_build_tree(ids, parents, values, std::nullopt, &warnings, 5),
              ng::_build_tree(ids, parents, values));
    EXPECT_TRUE(warnings.empty());
}

// Past the units a figure draws, only the first levels that hold that many
// together are drawn, the last one sized by all below it; the first level
// is drawn whatever its size.
TEST(PartitionTree, PastTheUnitBoundOnlyTheLevelsThatFitAreDrawn) {
    // R over a, b, c; each of them over three leaves of values 1, 2, 3.
    Strings ids = {"R", "a", "b", "c"};
    Strings parents = {"", "R", "R", "R"};
    std::vector<Json> cells = {nullptr, nullptr, nullptr, nullptr};
    for (const char* inner : {"a", "b", "c"}) {
        for (int k = 1; k <= 3; ++k) {
            ids.push_back(std::string(inner) + std::to_string(k));
            parents.push_back(inner);
            cells.push_back(k);
        }
    }
    const ng::NodeValues values = cells;
    struct Case {
        std::size_t max_units;
        const char* tree;
        const char* warning;
    };
    const Case cases[] = {
        {5, R"([{"name": "R", "children": [{"name": "a", "value": 6.0}, {"name": "b", "value": 6.0},
                                          {"name": "c", "value": 6.0}]}])",
         "Partition mark: the hierarchy has 13 units, more than the 5 a figure draws \u2014 only its first 2 levels "
         "(4 units) are drawn, each unit of the last one sized by all below it; the 9 units below are left out "
         "(give the mark fewer units, or parents to group them)"},
        {2, R"([{"name": "R", "value": 18.0}])",
         "Partition mark: the hierarchy has 13 units, more than the 2 a figure draws \u2014 only its first 1 level "
         "(1 units) are drawn, each unit of the last one sized by all below it; the 12 units below are left out "
         "(give the mark fewer units, or parents to group them)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_units);
        Strings warnings;
        const Json tree = ng::_build_tree(ids, parents, values, std::nullopt, &warnings, 500, c.max_units);
        EXPECT_EQ(tree, Json::parse(c.tree));
        EXPECT_EQ(warnings, Strings{Json::parse('"' + std::string(c.warning) + '"').get<std::string>()});
    }
    // At the bound every unit is drawn, and nothing is said.
    Strings warnings;
    EXPECT_EQ(ng::_build_tree(ids, parents, values, std::nullopt, &warnings, 500, 13), ng::_build_tree(ids, parents, values));
    EXPECT_TRUE(warnings.empty());
}

// A chain of `levels` nodes below one root, each with one child.
Json chain(int levels) {
    Json node = {{"name", "leaf"}};
    for (int i = 0; i < levels; ++i) node = {{"name", "n"}, {"children", Json::array({node})}};
    return Json::array({node});
}

TEST(PartitionColours, DepthShadesTheBucketColour) {
    // Depth 1 to 7 under one root; the last node is a leaf.
    Json tree = chain(7);
    ng::_assign_hierarchical_colors(tree, {"#5470c6"});
    EXPECT_EQ(tree[0]["itemStyle"], Json::parse(R"({"color":"transparent","borderColor":"transparent","borderWidth":0})"));
    const char* fills[] = {"#3b4e8b", "#5470c6", "#6f87cf", "#8b9ed8", "#a6b5e1", "#b2bfe5", "#b2bfe5"};
    const char* labels[] = {"#f5f5f5", "#f5f5f5", "#f5f5f5", "#1a1a1a", "#1a1a1a", "#1a1a1a", "#1a1a1a"};
    const int widths[] = {8, 6, 4, 2, 2, 2};
    const int radii[] = {10, 8, 6, 4, 4, 4};
    const Json* node = &tree[0]["children"][0];
    for (int depth = 1; depth <= 7; ++depth) {
        SCOPED_TRACE(depth);
        const Json& style = (*node)["itemStyle"];
        EXPECT_EQ(style["color"], fills[depth - 1]);
        EXPECT_EQ((*node)["label"], Json({{"color", labels[depth - 1]}}));
        EXPECT_EQ((*node)["upperLabel"], Json::parse(std::string(R"({"color":")") + labels[depth - 1] +
                                                     R"(","backgroundColor":")" + fills[depth - 1] +
                                                     R"(","padding":[0,8,0,8]})"));
        if (depth < 7) {
            EXPECT_EQ(style, Json({{"color", fills[depth - 1]},
                                   {"borderColor", fills[depth - 1]},
                                   {"borderWidth", widths[depth - 1]},
                                   {"borderRadius", radii[depth - 1]},
                                   {"gapWidth", 1}}));
            node = &(*node)["children"][0];
        } else {
            EXPECT_EQ(style, Json({{"color", fills[6]}, {"borderRadius", 4}}));
        }
    }
}

TEST(PartitionColours, ShadesKeepCaseAtDepthTwoAndRoundHalvesToEven) {
    EXPECT_EQ(ng::_color_for_depth("#5470C6", 2), "#5470C6");
    EXPECT_EQ(ng::_color_for_depth("#5470C6", 1), "#3b4e8b");
    EXPECT_EQ(ng::_color_for_depth("#FFFFFF", 1), "#b2b2b2");  // 178.5 -> 178
    EXPECT_EQ(ng::_color_for_depth("#0F0F0F", 1), "#0a0a0a");  // 10.5 -> 10
    EXPECT_EQ(ng::_color_for_depth("#5470c6ff", 3), "#6f87cf");
    // Brightness exactly 140 takes the dark label.
    Json tree = chain(6);
    ng::_assign_hierarchical_colors(tree, {"#000000"});
    const Json* node = &tree[0];
    for (int depth = 0; depth < 6; ++depth) node = &(*node)["children"][0];
    EXPECT_EQ((*node)["itemStyle"]["color"], "#8c8c8c");
    EXPECT_EQ((*node)["label"]["color"], "#1a1a1a");
    EXPECT_THROW(ng::_color_for_depth("#zz0000", 1), vexo::ValueError);
}

// Buckets stay apart: where the darker shade of buckets would draw two of
// the palette's distinct colours alike, every node is drawn one shade
// lighter (buckets in the palette's own colours, their children lighter);
// else buckets take the darker shade.
TEST(PartitionColours, BucketsThatDarkeningWouldMergeKeepThePalettesColours) {
    struct Case {
        std::vector<std::string> palette;
        bool darkened;
    };
    const Case cases[] = {
        {{"#6E7074", "#787464", "#D87C7C"}, false},  // two greys 12.1 apart, 9.0 once darkened
        {{"#5470C6", "#91CC75", "#FAC858"}, true},
        {{"#5470C6", "#5470C6", "#91CC75"}, true},  // a repeated colour is no pair the shade merges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.palette[0] + " " + c.palette[1]);
        Json tree = Json::parse(R"([{"name": "r", "children": [{"name": "a", "children": [{"name": "a1"}]}, {"name": "b"}, {"name": "c"}]}])");
        ng::_assign_hierarchical_colors(tree, c.palette);
        const Json& buckets = tree[0]["children"];
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(buckets[i]["itemStyle"]["color"], c.darkened ? ng::_color_for_depth(c.palette[i], 1) : c.palette[i]);
        }
        EXPECT_EQ(buckets[0]["children"][0]["itemStyle"]["color"], ng::_color_for_depth(c.palette[0], c.darkened ? 2 : 3));
    }
}

TEST(PartitionColours, BucketsCycleThePaletteAndRestartPerRoot) {
    Json tree = Json::parse(R"([
        {"name": "r1", "children": [{"name": "a"}, {"name": "b"}, {"name": "c"}, {"name": "d"}, {"name": "e"}]},
        {"name": "r2", "children": [{"name": "f", "children": []}]}])");
    ng::_assign_hierarchical_colors(tree, {"#FF0000", "#00FF00", "#0000FF"});
    const char* expected[] = {"#b20000", "#00b200", "#0000b2", "#b20000", "#00b200"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tree[0]["children"][i]["itemStyle"]["color"], expected[i]);
    // An empty children list counts as a leaf.
    EXPECT_EQ(tree[1]["children"][0]["itemStyle"], Json({{"color", "#b20000"}, {"borderRadius", 4}}));
    // Colouring twice writes the same.
    Json again = tree;
    ng::_assign_hierarchical_colors(again, {"#FF0000", "#00FF00", "#0000FF"});
    EXPECT_EQ(again, tree);
    EXPECT_EQ(again.dump(), tree.dump());
    // A root without buckets (a lone unit) is drawn as a bucket, not see-through;
    // a root whose children list is empty too.
    for (const char* lone : {R"([{"name": "only", "value": 3}])", R"([{"name": "only", "children": []}])"}) {
        SCOPED_TRACE(lone);
        Json single = Json::parse(lone);
        ng::_assign_hierarchical_colors(single, {"#FF0000", "#00FF00"});
        EXPECT_EQ(single[0]["itemStyle"], Json({{"color", "#b20000"}, {"borderRadius", 4}}));
        EXPECT_EQ(single[0]["label"]["color"], "#f5f5f5");
    }
    // No palette: the tree stays as it was.
    Json untouched = Json::parse(R"([{"name": "r", "children": [{"name": "a"}]}])");
    const Json before = untouched;
    ng::_assign_hierarchical_colors(untouched, {});
    EXPECT_EQ(untouched, before);
}

// Generated hierarchies (ids repeated, parents named before or after their
// rows or by no row, a few hundred to tens of thousands of rows): the
// made parents are those no row holds, in the order first named; every
// kept row hangs under the first row of its parent's id, in row order;
// and the tree and its colours are the same on one thread as on many.
TEST(PartitionTree, GeneratedHierarchiesLinkAsTheirRowsSayOnAnyNumberOfThreads) {
    std::mt19937 rng(20261229);
    for (const std::size_t rows : {1u, 7u, 300u, 5000u, 40000u}) {
        SCOPED_TRACE(rows);
        Strings ids, parents;
        ng::NodeValues values = std::vector<Json>{};
        for (std::size_t i = 0; i < rows; ++i) {
            // One id in twenty a repeat; a parent among the ids so far, a
            // later row's id, one no row holds, or none.
            ids.push_back(i > 0 && rng() % 20 == 0 ? ids[rng() % i] : "u" + std::to_string(i));
            const unsigned pick = rng() % 10;
            parents.push_back(pick == 0 || i == 0 ? std::string()
                              : pick == 1        ? "made" + std::to_string(rng() % 5)
                              : pick == 2        ? "u" + std::to_string(rng() % rows)
                                                 : ids[rng() % i]);
            values->push_back(Json(1.0 + static_cast<double>(rng() % 100)));
        }
        // The made parents, as a reader of the rows finds them.
        std::set<std::string> held(ids.begin(), ids.end());
        Strings want_made;
        for (const std::string& parent : parents) {
            if (!parent.empty() && !held.contains(parent)) {
                held.insert(parent);
                want_made.push_back(parent);
            }
        }
        Strings all_ids = ids, all_parents = parents;
        const ng::CompletedHierarchy done = ng::_complete_hierarchy(all_ids, all_parents, values, nullptr);
        EXPECT_EQ(done.inferred, want_made);
        ASSERT_EQ(all_ids.size(), rows + want_made.size());
        // Each kept row's children, as the rows name them.
        std::map<std::string, std::size_t> first_row;
        for (std::size_t i = 0; i < all_ids.size(); ++i) first_row.emplace(all_ids[i], i);
        std::map<std::string, Strings> want_children;
        for (std::size_t i = 0; i < all_ids.size(); ++i) {
            if (first_row.at(all_ids[i]) != i || all_parents[i].empty()) continue;
            if (first_row.contains(all_parents[i])) want_children[all_parents[i]].push_back(all_ids[i]);
        }
        // Built on the pool's threads (its subtrees side by side) and on one.
        const Json tree = ng::_build_tree(all_ids, all_parents, values, std::nullopt, nullptr, 1000, 1000000);
        vexo::set_parallel_width(1);
        EXPECT_EQ(ng::_build_tree(all_ids, all_parents, values, std::nullopt, nullptr, 1000, 1000000), tree);
        vexo::set_parallel_width(0);
        std::vector<const Json*> pending;
        for (const Json& top : tree) pending.push_back(&top);
        std::size_t seen = 0;
        while (!pending.empty()) {
            const Json& node = *pending.back();
            pending.pop_back();
            ++seen;
            Strings children;
            if (node.contains("children")) {
                for (const Json& child : node["children"]) {
                    children.push_back(child["name"].get<std::string>());
                    pending.push_back(&child);
                }
            }
            const auto want = want_children.find(node["name"].get<std::string>());
            EXPECT_EQ(children, want == want_children.end() ? Strings{} : want->second) << node["name"];
        }
        // Rows on a circle reach no top row and are left out.
        EXPECT_LE(seen, first_row.size());
        // The colours, on one thread and on the pool's.
        Json one = tree, many = tree;
        vexo::set_parallel_width(1);
        ng::_assign_hierarchical_colors(one, {"#1f77b4", "#ff7f0e", "#2ca02c"});
        vexo::set_parallel_width(0);
        ng::_assign_hierarchical_colors(many, {"#1f77b4", "#ff7f0e", "#2ca02c"});
        EXPECT_EQ(one, many);
    }
}

}  // namespace
