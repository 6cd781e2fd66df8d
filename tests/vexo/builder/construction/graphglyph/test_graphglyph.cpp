// The network payload, its description and panel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "network_frames.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/builder/construction/graphglyph/graphglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"

extern "C" const vexo::builder::construction::MarkModule* vexo_graphglyph_mark_module();

namespace {

using namespace network_frames;
namespace gg = vexo::builder::construction::graphglyph;
using vexo::State;

Json payload_of(VizFrame& frame, State& state, const std::string& backend = "graph") {
    const auto result = gg::process_graphglyph(frame, state, nullptr, backend);
    EXPECT_EQ(result.kind, "graph");
    EXPECT_FALSE(result.on_click);
    EXPECT_FALSE(result.on_hover);
    return std::get<Json>(result.object);
}

// A label that looks like a function text is kept as text (U+200B in front).
TEST(NetworkPayload, NodesLinksAndPropertiesInOrder) {
    VizFrame frame = network_frame(
        {3, "4"}, {1, 2, 99},  // the third target has no source: ignored
        {R"({"label": "Hub", "name": "ignored", "color": "#FF0000", "size": 4})", R"({"name": "Leaf"})", "{}",
         R"({"label": null, "name": "x", "color": null})", R"j({"label": "__JSFN__alert(1)"})j"});
    State state;
    const Json payload = payload_of(frame, state);
    const Json expected = Json::parse(R"j({
      "graph_object": {
        "nodes": [
          {"id": 0, "name": "Hub", "color": "#FF0000"},
          {"id": 1, "name": "Leaf", "color": "white"},
          {"id": 2, "name": "Node 2", "color": "white"},
          {"id": 3, "name": null, "color": null},
          {"id": 4, "name": "\u200b__JSFN__alert(1)", "color": "white"}
        ],
        "links": [
          {"source": 3, "target": 1, "color": "white", "name": "Link 0"},
          {"source": "4", "target": 2, "color": "white", "name": "Link 1"}
        ]
      },
      "is_3d": false
    })j");
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(payload.dump(), expected.dump());  // key order too
}

TEST(NetworkPayload, LinksWhoseEndsNameNoNodeAreLeftOutWithAWarning) {
    struct Case {
        Json source, target;
        bool kept;
    };
    // Three nodes: ids 0, 1 and 2.
    const Case cases[] = {
        {0, 2, true},         {2.0, "1", true},       {" 1 ", 0, true},  {3, 0, false},
        {0, -1, false},       {"a", 1, false},        {1.5, 0, false},   {nullptr, 1, false},
        {0, NAN, false},      {1e300, 0, false},      {true, 0, false},
    };
    for (const Case& c : cases) {
        VizFrame frame = network_frame({0, c.source}, {1, c.target}, {"{}", "{}", "{}"});
        State state;
        const Json links = payload_of(frame, state)["graph_object"]["links"];
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        const std::string where = c.source.dump() + " -> " + c.target.dump();
        if (c.kept) {
            ASSERT_EQ(links.size(), 2u) << where;
            EXPECT_EQ(links[1]["source"], c.source) << where;  // passed on as the data holds it
            EXPECT_EQ(links[1]["name"], "Link 1");
            EXPECT_EQ(warnings, Json::array()) << where;
        } else {
            ASSERT_EQ(links.size(), 1u) << where;
            EXPECT_EQ(links[0]["name"], "Link 0");
            ASSERT_EQ(warnings.size(), 1u) << where;
            EXPECT_EQ(warnings[0].get<std::string>().rfind(
                          "Network mark: 1 of 2 links left out, an end names no node (node ids are 0 to 2): Link 1 (",
                          0),
                      0u)
                << warnings.dump();
        }
    }
    // Many bad links: one warning that lists the first five.
    VizFrame frame = network_frame({5, 6, 7, 8, 9, 10, 11}, {0, 0, 0, 0, 0, 0, 0}, {});
    State state;
    EXPECT_EQ(payload_of(frame, state)["graph_object"]["links"], Json::array());
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
              Json::array({"Network mark: 7 of 7 links left out, an end names no node (the mark has no nodes): "
                           "Link 0 (5 -> 0), Link 1 (6 -> 0), Link 2 (7 -> 0), Link 3 (8 -> 0), Link 4 (9 -> 0), "
                           "…"}));
}

// With a node_id column beside the properties, link ends name nodes by
// that id, not by row: rows out of id order, ids held as texts (airport
// codes) or numbers in either form, a repeated id (its first row takes the
// links, with a warning) and an end naming no id (left out, with a warning).
TEST(NetworkPayload, LinkEndsNameNodesByTheirNodeId) {
    VizFrame frame = network_frame({20, "JFK", "10", 10.0, "JFK"}, {"JFK", 10, 20, "XXX", "JFK"},
                                   {R"({"label": "Twenty"})", "{}", R"({"label": "Ten"})", R"({"label": "Again"})"});
    frame.extraData.insert_or_assign("nodeIds", vexo::Column::object({20, " JFK", 10, "JFK"}));
    State state;
    const Json graph = payload_of(frame, state)["graph_object"];
    EXPECT_EQ(graph["nodes"][1], Json::parse(R"({"id": 1, "name": "Node JFK", "color": "white"})"));
    const Json expected = Json::parse(R"([
      {"source": 0, "target": 1, "color": "white", "name": "Link 0"},
      {"source": 1, "target": 2, "color": "white", "name": "Link 1"},
      {"source": 2, "target": 0, "color": "white", "name": "Link 2"},
      {"source": 1, "target": 1, "color": "white", "name": "Link 4"}
    ])");
    EXPECT_EQ(graph["links"], expected);
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
              Json::array({"Network mark: 1 node ids are on more than one row; links name the first row of each, "
                           "the others are drawn without links: JFK",
                           "Network mark: 1 of 5 links left out, an end names no node (node ids are the node_id "
                           "column: 20, JFK, 10, JFK): Link 3 (10.0 -> XXX)"}));
}

TEST(NetworkPayload, EmptyListsGiveAnEmptyGraph) {
    VizFrame frame = network_frame({}, {}, {});
    State state;
    EXPECT_EQ(payload_of(frame, state).dump(),
              R"({"graph_object":{"nodes":[],"links":[]},"is_3d":false})");
}

TEST(NetworkPayload, Is3dIsTheStateValueUnchanged) {
    struct Case {
        std::optional<Json> stored;
        Json expected;
    };
    const Case cases[] = {{std::nullopt, false}, {Json(nullptr), false}, {Json(true), true}, {Json("yes"), "yes"}};
    for (const Case& c : cases) {
        State state;
        if (c.stored) state.set("node.is3D", *c.stored);
        VizFrame frame = network_frame({0}, {1}, {"{}", "{}"});
        EXPECT_EQ(payload_of(frame, state)["is_3d"], c.expected);
        // Every back end gives the same payload.
        EXPECT_EQ(payload_of(frame, state, "echarts"), payload_of(frame, state));
    }
}

TEST(NetworkPayload, FailsOnMissingListsBadPropertiesAndShortTargets) {
    State state;
    VizFrame missing = network_frame({0}, {1}, {});
    missing.extraData.erase("nodeProperties");
    // A network of links alone says what its nodes need.
    try {
        gg::process_graphglyph(missing, state, nullptr, "graph");
        ADD_FAILURE() << "no error without node properties";
    } catch (const vexo::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("bind its nodeProperties to a column of JSON objects, one a node"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("node_id"), std::string::npos) << e.what();
    }

    // The error names the node by its node_id, and what to write instead.
    for (const Json& bad : {Json(3), Json("[1, 2]"), Json("{not json"), Json(R"({"label": "x")")}) {
        VizFrame frame = network_frame({}, {}, {"{}", bad});
        frame.extraData.insert_or_assign("nodeIds", vexo::Column::object({"ATL", "LAX"}));
        try {
            gg::process_graphglyph(frame, state, nullptr, "graph");
            ADD_FAILURE() << "no error for " << bad.dump();
        } catch (const vexo::ValueError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("the properties of node LAX are not"), std::string::npos) << message;
            EXPECT_NE(message.find("write a JSON object such as"), std::string::npos) << message;
        }
    }
    VizFrame short_targets = network_frame({0, 1}, {1}, {});
    EXPECT_ANY_THROW(gg::process_graphglyph(short_targets, state, nullptr, "graph"));
}

// A node whose properties cell is empty (missing, blank) is drawn as one
// without properties, and the warning names it by its node_id, instead of
// the whole network failing.
TEST(NetworkPayload, NodesWithAnEmptyPropertiesCellAreDrawnWithAWarning) {
    VizFrame frame = network_frame({"ATL", "ORD"}, {"ORD", "LAX"}, {R"({"label": "Atlanta"})", nullptr, "  "});
    frame.extraData.insert_or_assign("nodeIds", vexo::Column::object({"ATL", "ORD", "LAX"}));
    State state;
    const Json graph = payload_of(frame, state)["graph_object"];
    ASSERT_EQ(graph["nodes"].size(), 3u);
    EXPECT_EQ(graph["nodes"][0]["name"], "Atlanta");
    EXPECT_EQ(graph["nodes"][1].dump(), R"({"id":1,"name":"Node ORD","color":"white"})");
    EXPECT_EQ(graph["nodes"][2].dump(), R"({"id":2,"name":"Node LAX","color":"white"})");
    EXPECT_EQ(graph["links"].size(), 2u);
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
              Json::array({"Network mark: 2 of 3 nodes have an empty properties cell and are drawn without a label "
                           "or colour of their own: ORD, LAX"}));
}

// The property text {"label": [[...]]} with `arrays` nested arrays: the
// object itself is the first level.
std::string nested_label(std::size_t arrays) {
    return R"({"color": "red", "label": )" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// A property text nested deeper than the data readers take is left out (its
// label would be copied level by level); the node stays, drawn as one
// without properties, and the warning names it. Up to the bound the label
// is kept whole.
TEST(NetworkPayload, PropertiesNestedTooDeepAreLeftOutWithAWarning) {
    struct Case {
        std::size_t arrays;
        bool kept;
    };
    const Case cases[] = {{999, true}, {1000, false}, {100000, false}};
    for (const Case& c : cases) {
        VizFrame frame = network_frame({0}, {1}, {R"({"label": "Hub"})", nested_label(c.arrays)});
        State state;
        const Json nodes = payload_of(frame, state)["graph_object"]["nodes"];
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        ASSERT_EQ(nodes.size(), 2u) << c.arrays;
        EXPECT_EQ(nodes[0].dump(), R"({"id":0,"name":"Hub","color":"white"})");
        if (c.kept) {
            EXPECT_EQ(nodes[1]["color"], "red");
            std::size_t depth = 0;
            for (const Json* v = &nodes[1]["name"]; v->is_array() && !v->empty(); v = &(*v)[0]) ++depth;
            EXPECT_EQ(depth, c.arrays - 1);  // the innermost array is empty
            EXPECT_EQ(warnings, Json::array());
        } else {
            EXPECT_EQ(nodes[1].dump(), R"({"id":1,"name":"Node 1","color":"white"})") << c.arrays;
            EXPECT_EQ(warnings, Json::array({"Network mark: 1 of 2 node properties nest deeper than 1000 levels and "
                                             "are left out, the nodes drawn without them: node 1"}))
                << c.arrays;
        }
    }
    // Many: one warning that lists the first five.
    std::vector<Json> properties(7, nested_label(5000));
    properties[2] = "{}";
    VizFrame frame = network_frame({}, {}, properties);
    State state;
    EXPECT_EQ(payload_of(frame, state)["graph_object"]["nodes"].size(), 7u);
    EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
              Json::array({"Network mark: 6 of 7 node properties nest deeper than 1000 levels and are left out, "
                           "the nodes drawn without them: node 0, node 1, node 3, node 4, node 5, …"}));
}

TEST(NetworkPanel, SwitchDefaultFollowsTheMarkAndDescriptionIsFixed) {
    struct Case {
        vexo::models::UndefinableBoolean is3d;
        bool expected;
    };
    const Case cases[] = {{true, true}, {false, false}, {vexo::models::UndefinableBoolean("UNDEFINED"), false}};
    for (const Case& c : cases) {
        VizFrame frame = network_frame({}, {});
        std::static_pointer_cast<vexo::models::Node>(frame.mark)->is3D = c.is3d;
        const Json widgets = gg::node_widget_descriptors(State{}, frame);
        const Json expected = Json::parse(
            R"([{"type": "info", "title": "NodeNoteTitle", "text": "NodeNote"},
                {"type": "switch", "key": "node.is3D", "label": "Node3DMode", "default": false, "icon": "3d"}])");
        Json want = expected;
        want[1]["default"] = c.expected;
        EXPECT_EQ(widgets.dump(), want.dump());
    }
    const auto description = gg::describe_mark(network_frame({}, {}), "graph");
    EXPECT_EQ(description.display_name, "Network graph");
    EXPECT_TRUE(description.extras.empty());

    const auto* module = vexo_graphglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "Node");
    EXPECT_EQ(module->backends, std::vector<std::string>{"graph"});
}

}  // namespace

namespace {

// The nodes' symbol sizes of a payload; NaN for a node without one.
// The nodes' sizes a network's payload leaves to a page (NaN: the default
// size); the node records themselves hold none.
std::vector<double> symbol_sizes(VizFrame& frame, State& state) {
    const auto page = std::make_shared<vexo::PageFigures>();
    state.set_object(vexo::PAGE_FIGURES_KEY, page);
    page->begin("net", "Node");
    const Json payload = payload_of(frame, state);
    std::vector<double> sizes;
    const Json across = page->building().extras.value("node_sizes", Json::array());
    for (std::size_t i = 0; i < payload["graph_object"]["nodes"].size(); ++i) {
        EXPECT_FALSE(payload["graph_object"]["nodes"][i].contains("symbolSize"));
        sizes.push_back(i < across.size() && across[i].is_number() ? across[i].get<double>() : NAN);
    }
    return sizes;
}

}  // namespace

// Node sizes follow the size column: the smallest value 6 px across, the
// largest 28 px, the area in step with the value in between; one value
// throughout gives one size; a node without a number keeps the default
// size (no symbolSize), counted in a warning.
TEST(NetworkPayload, NodeSizesFollowTheSizeColumnByArea) {
    struct Case {
        std::vector<Json> sizes;
        std::vector<double> expected;  // across, NaN: no size of its own
        std::string warning;           // empty: none
    };
    const double mid = std::sqrt((36.0 + 784.0) / 2.0);
    const Case cases[] = {
        {{4, 3, 4, 3, 2, 1}, {28, std::sqrt(36 + 748.0 * 2 / 3), 28, std::sqrt(36 + 748.0 * 2 / 3),
                              std::sqrt(36 + 748.0 / 3), 6}, ""},
        {{0.5, -10, "2.5"}, {std::sqrt(36 + 748.0 * 10.5 / 12.5), 6, 28}, ""},
        {{5, 5, 5}, {mid, mid, mid}, ""},
        {{7}, {mid}, ""},
        {{1, NAN, nullptr, " ", "nan", 3}, {6, NAN, NAN, NAN, NAN, 28},
         "Network mark: 4 of 6 nodes have no number in the size field 'rank' and are drawn at the default size"},
    };
    for (const Case& c : cases) {
        VizFrame frame = sized_network_frame(c.sizes);
        State state;
        const std::vector<double> sizes = symbol_sizes(frame, state);
        const std::string where = Json(c.sizes).dump();
        ASSERT_EQ(sizes.size(), c.expected.size()) << where;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(sizes[i])) << where << " node " << i;
            } else {
                EXPECT_NEAR(sizes[i], c.expected[i], 0.01) << where << " node " << i;
            }
        }
        const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
        EXPECT_EQ(warnings, c.warning.empty() ? Json::array() : Json::array({c.warning})) << where;
    }
}

// A size that cannot be used draws every node at the default size and the
// journal says why.
TEST(NetworkPayload, ASizeThatCannotBeUsedIsNamedInAWarning) {
    struct Case {
        VizFrame frame;
        std::string warning;
    };
    VizFrame short_column = sized_network_frame({1, 2, 3});
    short_column.extraData.insert_or_assign("nodeSizes", vexo::Column::object({1, 2}));
    VizFrame unread = sized_network_frame({1, 2});
    unread.extraData.erase("nodeSizes");
    Case cases[] = {
        {sized_network_frame({"big", "small", nullptr}),
         "Network mark: the size field 'rank' holds no numbers \u2014 bind size to a numeric field; every node is "
         "drawn at one size"},
        {sized_network_frame({1, 2, 3}, "links"),
         "Network mark: the size field 'rank' is in the data set 'links', not in the nodes' data set 'nodes' \u2014 "
         "bind size to a numeric field of 'nodes'; every node is drawn at one size"},
        {std::move(short_column),
         "Network mark: the size field 'rank' has 2 values for 3 nodes; every node is drawn at one size"},
        {std::move(unread), "Network mark: the size field 'rank' could not be read; every node is drawn at one size"},
    };
    for (Case& c : cases) {
        State state;
        for (const double size : symbol_sizes(c.frame, state)) EXPECT_TRUE(std::isnan(size)) << c.warning;
        EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"), Json::array({c.warning}));
    }
}
