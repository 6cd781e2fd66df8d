// The flow-mark entry and Sankey option, its drawable-diagram repairs with
// their journal warnings, the description, panel note and insights.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vexo/builder/construction/ribbonglyph/ribbonglyph.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "../echarts_only.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

// Declared by hand with C linkage, so the name has to match the exported symbol exactly; the
// description test reads the module's kind and back ends through it.
extern "C" const vexo::builder::construction::MarkModule* vexo_ribbonglyph_mark_module();

namespace {

namespace rg = vexo::builder::construction::ribbonglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using Strings = std::vector<std::string>;

// Flows from sources to targets, weighted by `values` when given.
VizFrame frame_of(const std::vector<Json>& sources, const std::vector<Json>& targets,
                  const std::vector<double>& values = {}, std::vector<std::string> palette = {}) {
    VizFrame frame;
    frame.markType = "Flow";
    // Object columns let a cell be null or a number as well as text, which the tests of missing
    // ends need.
    frame.extraData["source"] = Column::object(sources);
    frame.extraData["target"] = Column::object(targets);
    frame.z = Column::float64(values);
    // An extent of 0 goes with an empty `z`: the flows then have no amounts and count 1 each, as
    // the link value 1.0 in the theme colour test shows.
    frame.zExtent = values.empty() ? 0.0 : 1.0;
    // Without colours the frame still holds a palette object, only an empty one, so such tests
    // cover the palette that gives no colour and not a null pointer.
    frame.cp = std::make_shared<vexo::models::ColorPalette>(vexo::models::ColorPalette({.id = 1, .colors = palette}));
    frame.colorTitle = "EMPTY";
    return frame;
}

Json option_of(VizFrame& frame, State& state) {
    // `std::get` throws if the result holds something other than Json, so a wrong kind of figure
    // fails the test here. The journal entries are left in `state` for the caller to read.
    return std::get<Json>(rg::process_ribbonglyph(frame, state, nullptr, "echarts").object);
}

// Keeps the order of the nodes, so that tests can check the sorting as well as the names.
Strings names_of(const Json& nodes) {
    Strings out;
    for (const Json& node : nodes) out.push_back(node["name"]);
    return out;
}

TEST(FlowEntry, DrawsEChartsOnlyAndRefusesOtherBackEnds) {
    VizFrame frame = frame_of({"a"}, {"b"});
    construction_checks::expect_echarts_only(rg::process_ribbonglyph, frame, "Flow mark does not support backend ");
}

TEST(FlowEntry, WithoutFlowsTheNoDataFigure) {
    // Each of the three sources is a missing label in its own way, null, "nan" and blank, so no
    // flow has both ends although all targets are good.
    VizFrame frame = frame_of({nullptr, "nan", " "}, {"x", "y", "z"});
    frame.figureTitle = "Trade";
    State state;
    EXPECT_EQ(option_of(frame, state), Json::parse(R"({"backgroundColor":"transparent",
        "title":{"text":"Trade"},"series":[]})"));
    // This frame has neither source nor target column and no title, which must end in the same
    // figure under its default title.
    VizFrame bare;
    bare.cp = frame.cp;
    EXPECT_EQ(option_of(bare, state)["title"]["text"], "Sankey (no data)");
}

// A diagram with no flow left to draw is not drawn, whether its flows lack
// an end, an amount of 0 or more, or only close cycles: the journal's
// errors say so (and its warnings which flows went).
TEST(FlowEntry, NoFlowLeftToDrawIsAnError) {
    // The text counts the flows as given, before anything is left out, so each case below has to
    // list exactly two.
    const std::string error = "Flow mark is not drawn: none of its 2 flows can be drawn (a flow needs a source and a "
                              "target, an amount of 0 or more, and no cycle; the warnings name the flows left out)";
    struct Case {
        const char* what;
        VizFrame frame;
    };
    // The three cases lose their flows at different steps: missing ends, negative amounts, and the
    // removal of loops. All must arrive at the same error.
    const Case cases[] = {
        {"no ends", frame_of({nullptr, " "}, {"x", "y"})},
        {"negative amounts", frame_of({"a", "b"}, {"c", "c"}, {-1, -2})},
        {"loops only", frame_of({"a", "b"}, {"a", "b"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the cases are const and `option_of` takes a frame it may change.
        VizFrame frame = c.frame;
        State state;
        (void)option_of(frame, state);
        // Comparing the whole array also shows that the error is recorded once.
        EXPECT_EQ(state.get("scenejournal")["errors"], Json::array({error}));
    }
    VizFrame drawn = frame_of({"a", "b"}, {"b", "c"});
    State state;
    (void)option_of(drawn, state);
    const Json journal = state.get("scenejournal");
    // Passes when there is no journal, when it has no errors entry, or when that entry is empty; a
    // drawn diagram may leave any of these.
    EXPECT_FALSE(journal.is_object() && journal.contains("errors") && !journal["errors"].empty()) << journal.dump();
}

TEST(FlowEntry, ColumnsWithoutPaletteColoursShadeTheThemesAndTargetsLabelLeft) {
    // B sorts before a; the column of A alone takes t = 0.5. The palette
    // gives no colour, so each column shades its own pair of the theme's
    // qualitative colours instead of every column one fallback pair.
    VizFrame frame = frame_of({"A", "A", "A", "x"}, {"a", "B", "c", " "});
    // The target of x is blank, so that flow goes and x is no node. What remains is column 0 with
    // A and column 1 with B, a and c.
    State state;
    const Json option = option_of(frame, state);
    const Json& series = option["series"][0];
    // Rebuilds the expected colours from the theme itself, so the test holds whatever colours the
    // theme has. Four are asked for because two columns take two each.
    std::vector<rg::Rgb> theme;
    for (const auto& color : vexo::builder::themes::resolve_theme_palette(
             state, vexo::models::ColorPaletteCategory::QUALITATIVE)->category_colors(4)) {
        const auto c = rg::_hex_to_rgb(color.getHexValue());
        theme.push_back({double(c[0]), double(c[1]), double(c[2])});
    }
    // Column k shades between colours 2k and 2k + 1. Within a column t runs evenly from 0 to 1 by
    // position, so B, a and c take 0, 0.5 and 1.
    const auto shade = [&](std::size_t column, double t) {
        return rg::_rgb_to_hex(rg::_lerp_ls_fixed_hue(theme[2 * column], theme[2 * column + 1], t));
    };
    EXPECT_EQ(series["data"], Json::array({{{"name", "A"}, {"itemStyle", {{"color", shade(0, 0.5)}}}},
                                           {{"name", "B"}, {"itemStyle", {{"color", shade(1, 0.0)}}},
                                            {"label", {{"position", "left"}}}},
                                           {{"name", "a"}, {"itemStyle", {{"color", shade(1, 0.5)}}},
                                            {"label", {{"position", "left"}}}},
                                           {{"name", "c"}, {"itemStyle", {{"color", shade(1, 1.0)}}},
                                            {"label", {{"position", "left"}}}}}));
    // Guards the comparison above: if the theme's two pairs gave the same shade, it could not tell
    // one shared pair from a pair for each column.
    EXPECT_NE(shade(0, 0.5), shade(1, 0.5));
    // Links keep the order of the rows while nodes are sorted, so the first link goes to a
    // although B is the first node of its column.
    EXPECT_EQ(series["links"][0], Json::parse(R"({"source":"A","target":"a","value":1.0})"));
    // The equality above would also accept the integer 1, since JSON numbers compare by value, so
    // the type is checked on its own.
    EXPECT_TRUE(series["links"][0]["value"].is_number_float());
    EXPECT_EQ(series["right"], series["left"]);
    EXPECT_EQ(option["title"]["text"], "Sankey diagram");
    EXPECT_EQ(series["lineStyle"], Json::parse(R"({"curveness":0.5,"color":"gradient"})"));
    // The flow with a blank end is dropped silently: while others are drawn, a missing end gives
    // no warning and no journal is started.
    EXPECT_FALSE(state.contains("scenejournal"));
}

// Reads the keys in the order the object holds them, which the order checks in the next test
// depend on.
Strings keys_of(const Json& object) {
    Strings out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

TEST(FlowEntry, KeysOfTheOptionItsSeriesNodesAndLinksInTheirOrder) {
    VizFrame frame = frame_of({"A", "A"}, {"b", "c"}, {2, 3}, {"#112233", "#445566"});
    State state;
    const Json option = option_of(frame, state);
    EXPECT_EQ(keys_of(option),
              (Strings{"renderer", "backgroundColor", "textStyle", "title", "tooltip", "series"}));
    const Strings tooltip = keys_of(option["tooltip"]);
    // Asserted before the next line steps two past the beginning, which would be invalid for a
    // shorter list.
    ASSERT_GE(tooltip.size(), 2u);
    // Only the first two tooltip keys are pinned; keys added behind them do not break this test.
    EXPECT_EQ(Strings(tooltip.begin(), tooltip.begin() + 2), (Strings{"trigger", "triggerOn"}));
    ASSERT_EQ(option["series"].size(), 1u);
    const Json& series = option["series"][0];
    EXPECT_EQ(keys_of(series),
              (Strings{"type", "data", "links", "emphasis", "nodeAlign", "center", "nodeGap", "nodeWidth",
                       "left", "right", "top", "bottom", "label", "lineStyle"}));
    EXPECT_EQ(keys_of(series["label"]), (Strings{"color", "fontFamily", "fontSize"}));
    EXPECT_EQ(keys_of(series["lineStyle"]), (Strings{"curveness", "color"}));
    EXPECT_EQ(keys_of(series["data"][0]), (Strings{"name", "itemStyle"}));           // a source
    EXPECT_EQ(keys_of(series["data"][1]), (Strings{"name", "itemStyle", "label"}));  // a target only
    EXPECT_EQ(keys_of(series["links"][0]), (Strings{"source", "target", "value"}));
}

TEST(FlowEntry, PaletteColumnsTakeTwoColoursEach) {
    // Depths 0, 1, 2: six colours sampled; each column shades its own pair.
    VizFrame frame = frame_of({"a", "b"}, {"b", "c"}, {2, 3},
                              {"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF"});
    State state;
    const Json nodes = option_of(frame, state)["series"][0]["data"];
    const auto shade = [](const rg::Rgb& a, const rg::Rgb& b) { return rg::_rgb_to_hex(rg::_lerp_ls_fixed_hue(a, b, 0.5)); };
    EXPECT_EQ(nodes[0]["itemStyle"]["color"], shade({255, 0, 0}, {0, 255, 0}));
    EXPECT_EQ(nodes[1]["itemStyle"]["color"], shade({0, 0, 255}, {255, 255, 0}));
    EXPECT_EQ(nodes[2]["itemStyle"]["color"], shade({0, 255, 255}, {255, 0, 255}));
}

TEST(FlowEntry, CyclesAndSelfLoopsAreDroppedSoTheDiagramDraws) {
    // "s" has no flow but to itself: it is not drawn as a label alone.
    VizFrame frame = frame_of({"a", "b", "c", "b", "s"}, {"b", "c", "a", "b", "s"}, {1, 2, 3, 4, 5});
    State state;
    // Held by value, because the option is a temporary and a reference into it would dangle after
    // this line.
    const Json series = option_of(frame, state)["series"][0];
    EXPECT_EQ(names_of(series["data"]), (Strings{"a", "b", "c"}));
    ASSERT_EQ(series["links"].size(), 2u);
    EXPECT_EQ(series["links"][1], Json::parse(R"({"source":"b","target":"c","value":2.0})"));
    // Depths follow the drawn flows: a, b, c in three columns.
    EXPECT_EQ(series["data"][2]["label"], Json::parse(R"({"position":"left"})"));
    const Json warnings = state.get("scenejournal")["warnings"];
    // The warnings follow the order of the rows, one for each flow dropped here, which the indices
    // below rely on.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "Flow mark: the flow from 'c' to 'a' closes a cycle and is left out \u2014 a Sankey "
                           "diagram cannot draw it");
    EXPECT_EQ(warnings[1], "Flow mark: the flow from 'b' to itself is left out \u2014 a Sankey diagram cannot draw it");
    EXPECT_EQ(warnings[2], "Flow mark: the flow from 's' to itself is left out \u2014 a Sankey diagram cannot draw it");
}

// A negative amount has no band width: the flow is left out with a
// warning naming it, whatever the other flows are.
TEST(FlowEntry, NegativeAmountsAreLeftOutWithAWarning) {
    // The amounts 30 and 0 stay and the four negative ones go. Zero is the edge of the rule: coal
    // is still drawn, with its node and its link.
    VizFrame frame = frame_of({"gas", "nuclear", "coal", "wind", "oil", "sun"},
                              {"grid", "grid", "grid", "grid", "grid", "grid"}, {30, -5, 0, -0.5, -1, -2});
    State state;
    const Json series = option_of(frame, state)["series"][0];
    EXPECT_EQ(names_of(series["data"]), (Strings{"coal", "gas", "grid"}));
    EXPECT_EQ(series["links"].size(), 2u);
    // The warning counts all four dropped flows against the six given but names the first three
    // only, in row order; the ellipsis stands for 'sun'.
    EXPECT_EQ(state.get("scenejournal")["warnings"],
              Json::array({"Flow mark: 4 of 6 flows have a negative amount and are left out \u2014 a Sankey diagram "
                           "draws amounts of 0 and more: 'nuclear' to 'grid' (-5.0), 'wind' to 'grid' (-0.5), "
                           "'oil' to 'grid' (-1.0), \u2026"}));
}

TEST(FlowEntry, PathHierarchiesMergeNodesOfOneNameAndKeepLabelsText) {
    // A/x and B/x are one node x at depth 1: the flow between them is a
    // self-loop; x at depths 0 and 1 is suffixed, and the leaf "x (L1)" of
    // its own then shares a name with the depth-1 x.
    VizFrame frame = frame_of({"r", "r", "A", "B", "A/x", "x", "x (L1)", "A"},
                              {"r/x", "A", "A/x", "B/x", "B/x", "r/q", "r/q", "A/__JSFN__f"});
    State state;
    const Json series = option_of(frame, state)["series"][0];
    const Strings names = names_of(series["data"]);
    // Counting to exactly one catches both mistakes: two nodes left under one name, and the name
    // lost altogether.
    EXPECT_EQ(std::count(names.begin(), names.end(), "x (L1)"), 1);
    // A label that starts with __JSFN__ gets a zero-width space in front, so the drawn text looks
    // the same but no longer begins with that marker.
    EXPECT_NE(std::find(names.begin(), names.end(), "\u200B__JSFN__f"), names.end());
    // Loops have to be looked for after the merging, since A/x to B/x has different ends as paths
    // and equal ones as names.
    for (const Json& link : series["links"]) EXPECT_NE(link["source"], link["target"]);
    const Json warnings = state.get("scenejournal")["warnings"];
    // The order matters: nodes of one name are merged and reported before the loops are, so this
    // warning comes first.
    EXPECT_EQ(warnings[0], "Flow mark: several nodes are named 'x (L1)' \u2014 they are drawn as one");
    EXPECT_EQ(warnings[1],
              "Flow mark: the flow from 'x (L1)' to itself is left out \u2014 a Sankey diagram cannot draw it");
}

TEST(FlowBuild, TheExamplesBecomeFlatAndLevelledSankeys) {
    State state;
    Json series = construction_checks::example_option("energy-sankey", state)["series"][0];
    EXPECT_EQ(series["links"].size(), 12u);
    EXPECT_EQ(series["data"].size(), 12u);
    // A state of its own keeps the first example out of the journal, so `frames[0]` below is the
    // entry of this one.
    State paths_state;
    series = construction_checks::example_option("exports-paths", paths_state)["series"][0];
    // The root "World" loses its three flows; Cars and Machines of two
    // countries are one node each at their depth.
    EXPECT_EQ(series["links"].size(), 10u);
    EXPECT_EQ(series["data"].size(), 11u);  // 3 regions, 6 countries, 2 goods
    EXPECT_EQ(paths_state.get("scenejournal")["frames"][0]["display_name"], "Sankey diagram");
}

TEST(FlowDescription, NamesBothChannelsAndTheNote) {
    // No titles are set, so both extras fall back to the channel names. Describing a frame also
    // works for a back end that drawing it would refuse.
    VizFrame frame = frame_of({}, {});
    EXPECT_EQ(rg::describe_mark(frame, "vtk").extras, (Strings{"source: \"source\"", "target: \"target\""}));
    // An empty title is still a title: it is shown as "" and does not fall back to the channel
    // name.
    frame.extraData["source_title"] = std::string("");
    // The quotes inside the title are written as they are, without escaping, so the extra is text
    // to read and not to parse.
    frame.extraData["target_title"] = std::string("to \"x\"");
    const auto description = rg::describe_mark(frame, "echarts");
    EXPECT_EQ(description.display_name, "Sankey diagram");
    EXPECT_EQ(description.extras, (Strings{"source: \"\"", "target: \"to \"x\"\""}));
    State state;
    // The descriptors do not depend on a frame; a null one gives the same note.
    EXPECT_EQ(rg::flow_widget_descriptors(state, nullptr),
              Json::parse(R"([{"type":"info","title":"SankeyNoteTitle","text":"SankeyNote"}])"));
    const auto* module = vexo_ribbonglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Flow");
    EXPECT_EQ(module->backends, (Strings{"echarts"}));
}

TEST(FlowInsights, DominantFlowConnectivityAndConcentration) {
    struct Case {
        const char* what;
        VizFrame frame;
        const char* expected;
    };
    // In the first case the flows out of "all" go, leaving a to x 4, a to y 1 and b to z 3: a
    // sends 5 of 8, which is 62.5 percent, and 3 flows over 2 sources give a fan-out of 1.5. When
    // pruning would leave nothing, the root stays. Cycles are kept here, unlike in the drawing, so
    // b holds 3 of 4. A NaN amount leaves only the connectivity, and 2.675, a little less than
    // that as a double, rounds to 2.67 or 2.68 by method.
    const Case cases[] = {
        {"a path hierarchy under one root",
         frame_of({"all", "all", "all/a", "all/a", "all/b"}, {"all/a", "all/b", "all/a/x", "all/a/y", "all/b/z"},
                  {5, 3, 4, 1, 3}),
         R"([{"type":"dominant_flow","source":"a","target":"x","value":4.0},
             {"type":"connectivity","unique_sources":2,"unique_targets":3,"avg_fan_out":1.5,"avg_fan_in":1.0},
             {"type":"source_concentration","top_source":"a","flow_value":5.0,"pct":62.5}])"},
        {"the same listed child to parent",
         frame_of({"all/a", "all/b", "all/a/x", "all/a/y", "all/b/z"}, {"all", "all", "all/a", "all/a", "all/b"},
                  {5, 3, 4, 1, 3}),
         R"([{"type":"dominant_flow","source":"a","target":"x","value":4.0},
             {"type":"connectivity","unique_sources":2,"unique_targets":3,"avg_fan_out":1.5,"avg_fan_in":1.0},
             {"type":"source_concentration","top_source":"a","flow_value":5.0,"pct":62.5}])"},
        {"a root that every flow leaves keeps them", frame_of({"all", "all"}, {"all/a", "all/b"}),
         R"([{"type":"dominant_flow","source":"all","target":"a","value":1.0},
             {"type":"connectivity","unique_sources":1,"unique_targets":2,"avg_fan_out":2.0,"avg_fan_in":1.0},
             {"type":"source_concentration","top_source":"all","flow_value":2.0,"pct":100.0}])"},
        {"a cycle counts every source as first level", frame_of({"a", "b"}, {"b", "a"}, {1, 3}),
         R"([{"type":"dominant_flow","source":"b","target":"a","value":3.0},
             {"type":"connectivity","unique_sources":2,"unique_targets":2,"avg_fan_out":1.0,"avg_fan_in":1.0},
             {"type":"source_concentration","top_source":"b","flow_value":3.0,"pct":75.0}])"},
        {"no finite value", frame_of({"a"}, {"b"}, {NAN}),
         R"([{"type":"connectivity","unique_sources":1,"unique_targets":1,"avg_fan_out":1.0,"avg_fan_in":1.0}])"},
        {"no flow", frame_of({"nan"}, {"b"}), "[]"},
        {"the value rounds on the exact double, the total as arrays do", frame_of({"a"}, {"b"}, {2.675}),
         R"([{"type":"dominant_flow","source":"a","target":"b","value":2.67},
             {"type":"connectivity","unique_sources":1,"unique_targets":1,"avg_fan_out":1.0,"avg_fan_in":1.0},
             {"type":"source_concentration","top_source":"a","flow_value":2.68,"pct":100.0}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rg::compute_insights(c.frame, nullptr, nullptr), Json::parse(c.expected));
    }
    VizFrame bad = frame_of({"a"}, {"b"});
    // Text in the amounts is an error and not a missing value: it raises, where the NaN case above
    // merely loses two insights.
    bad.z = Column::string({"many"});
    EXPECT_THROW(rg::compute_insights(bad, nullptr, nullptr), vexo::ValueError);
}

}  // namespace
