// Network insights on hand-checked graphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_frames.hpp"
#include "vexo/builder/construction/graphglyph/graphglyph.hpp"

namespace {

using namespace network_frames;
namespace gg = vexo::builder::construction::graphglyph;

Json insights_of(const std::vector<Json>& sources, const std::vector<Json>& targets) {
    const VizFrame frame = network_frame(sources, targets);
    return gg::compute_insights(frame, nullptr, frame.mark.get());
}

// Links 5-a, a-b twice, the self-loop b-b, "5"-c and d-e. The integer 5 and
// the text "5" are one node, so the nodes are 5, a, b, c, d, e (6) over 6
// links: density 6 / (6 x 5) = 0.2. Degrees: 5 two (one link each as
// integer and as text), a three, b four (two repeated links and the loop's
// two ends), c, d, e one; the sum 12 over 6 nodes is 2.0. d-e is apart.
TEST(NetworkInsights, HandCheckedGraphWithLoopRepeatAndMixedNames) {
    const Json insights = insights_of({5, "a", "a", "b", "5", "d"}, {"a", "b", "b", "b", "c", "e"});
    const Json expected = Json::parse(R"([
      {"type": "topology", "nodes": 6, "edges": 6, "density": 0.2},
      {"type": "degree_distribution", "mean": 2.0, "max": 4,
       "hubs": [{"node": "b", "degree": 4}, {"node": "a", "degree": 3}, {"node": "5", "degree": 2}]},
      {"type": "connectivity", "connected": false, "components_hint": "multiple"}
    ])");
    EXPECT_EQ(insights.dump(), expected.dump());
    EXPECT_TRUE(insights[1]["mean"].is_number_float());
    EXPECT_TRUE(insights[0]["density"].is_number_float());

    // Without d-e: nodes 5, a, b, c; 5 / (4 x 3) = 0.41666... gives 0.4167; connected.
    const Json joined = insights_of({5, "a", "a", "b", "5"}, {"a", "b", "b", "b", "c"});
    EXPECT_EQ(joined[0].dump(), R"({"type":"topology","nodes":4,"edges":5,"density":0.4167})");
    EXPECT_EQ(joined[2].dump(), R"({"type":"connectivity","connected":true,"components_hint":1})");
}

TEST(NetworkInsights, EdgeCasesOfTheRecords) {
    struct Case {
        const char* name;
        std::vector<Json> sources, targets;
        const char* topology;
        Json mean;
        std::vector<std::pair<std::string, int>> hubs;
        bool connected;
    };
    std::vector<Json> ring_s, ring_t;
    for (int i = 0; i < 33; ++i) {
        ring_s.push_back(i);
        ring_t.push_back((i + 1) % 33);
    }
    const Case cases[] = {
        {"self-loop", {"a"}, {"a"}, R"({"type":"topology","nodes":1,"edges":1,"density":0})", 2.0, {{"a", 2}}, true},
        {"repeated", {"a", "a", "a"}, {"b", "b", "b"}, R"({"type":"topology","nodes":2,"edges":3,"density":1.5})",
         3.0, {{"a", 3}, {"b", 3}}, true},
        {"two pairs", {"a", "c"}, {"b", "d"}, R"({"type":"topology","nodes":4,"edges":2,"density":0.1667})", 1.0,
         {{"a", 1}, {"b", 1}, {"c", 1}}, false},
        {"ties keep first appearance", {"x", "z"}, {"y", "y"},
         R"({"type":"topology","nodes":3,"edges":2,"density":0.3333})", 1.3, {{"y", 2}, {"x", 1}, {"z", 1}}, true},
        {"directions do not matter", {"a", "c"}, {"b", "b"},
         R"({"type":"topology","nodes":3,"edges":2,"density":0.3333})", 1.3, {{"b", 2}, {"a", 1}, {"c", 1}}, true},
        // 33 / 1056 = 0.03125 exactly: half to even gives 0.0312.
        {"ring of 33", ring_s, ring_t, R"({"type":"topology","nodes":33,"edges":33,"density":0.0312})", 2.0,
         {{"0", 2}, {"1", 2}, {"2", 2}}, true},
        // Degree sum 10 over 8 nodes: 1.25 goes to 1.2.
        {"eight nodes, five links", {"a", "c", "e", "g", "a"}, {"b", "d", "f", "h", "c"},
         R"({"type":"topology","nodes":8,"edges":5,"density":0.0893})", 1.2, {{"a", 2}, {"c", 2}, {"b", 1}}, false},
        // Extra sources beyond the targets make neither links nor nodes.
        {"longer sources", {"a", "b", "c"}, {"x", "y"}, R"({"type":"topology","nodes":4,"edges":2,"density":0.1667})",
         1.0, {{"a", 1}, {"x", 1}, {"b", 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json insights = insights_of(c.sources, c.targets);
        ASSERT_EQ(insights.size(), 3u);
        EXPECT_EQ(insights[0].dump(), c.topology);
        EXPECT_EQ(insights[1]["mean"], c.mean);
        Json hubs = Json::array();
        for (const auto& [node, degree] : c.hubs) hubs.push_back({{"node", node}, {"degree", degree}});
        EXPECT_EQ(insights[1]["hubs"], hubs);
        EXPECT_EQ(insights[2]["connected"], c.connected);
    }
}

TEST(NetworkInsights, StarHubsAndMissingLists) {
    const Json star = insights_of({"c", "c", "c", "c", "c"}, {"l1", "l2", "l3", "l4", "l5"});
    EXPECT_EQ(star[1]["max"], 5);
    EXPECT_EQ(star[1]["hubs"].dump(),
              R"([{"node":"c","degree":5},{"node":"l1","degree":1},{"node":"l2","degree":1}])");

    EXPECT_EQ(insights_of({}, {"a"}), Json::array());
    EXPECT_EQ(insights_of({"a"}, {}), Json::array());
    VizFrame frame = network_frame({"a"}, {"b"});
    frame.extraData.erase("targets");
    EXPECT_EQ(gg::compute_insights(frame, nullptr, nullptr), Json::array());
}

}  // namespace
