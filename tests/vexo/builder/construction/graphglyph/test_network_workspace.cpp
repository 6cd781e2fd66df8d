// The network example through the driver's mark table and the host layer:
// graph.json holds the payload and the journal the network insights.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vexo/builder/driver/workspace_figures.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;

// Copies the example into a temporary directory of its own, so a test can rewrite the data without
// touching the source tree. The path joins `name` and the process id, so tests within one process
// need different names. The copy goes in "ws", which leaves room beside it for the output, and the
// caller removes the directory.
fs::path copy_of_example(const std::string& name) {
    const fs::path example = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "network";
    const fs::path dir = fs::temp_directory_path() / ("vexo-" + name + "-" + std::to_string(::getpid()));
    // A directory left under the same name has to go first: a recursive copy without an overwrite
    // option fails on files that already exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(example, dir / "ws", fs::copy_options::recursive);
    return dir;
}

// The nodes graph.html draws (the payload its page carries).
Json page_nodes(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string open = R"(id="vexo-payload">)";
    // The search for the closing tag starts at the payload, so script elements earlier in the page
    // don't end it too soon.
    const std::size_t begin = text.find(open) + open.size();
    return Json::parse(text.substr(begin, text.find("</script>", begin) - begin))["graph_object"]["nodes"];
}

TEST(NetworkWorkspace, GraphPayloadAndInsightsOfTheExample) {
    const fs::path dir = copy_of_example("network");
    const auto result = vexo::builder::write_workspace_figures(dir / "ws", dir / "out");
    EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);

    std::ifstream in(dir / "out" / "graph.json");
    const Json payload = Json::parse(in);
    const Json& nodes = payload["graph_object"]["nodes"];
    ASSERT_EQ(nodes.size(), 6u);
    // A node's record holds no size; the page draws the size channel's, the
    // nodes' rank (4, 3, 4, 3, 2, 1).
    EXPECT_EQ(nodes[2].dump(), R"({"id":2,"name":"Market <main>","color":"#2CA02C"})");
    EXPECT_EQ(nodes[4].dump(), R"({"id":4,"name":"Node 4","color":"white"})");
    const Json drawn = page_nodes(dir / "out" / "graph.html");
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[2].dump(), R"({"id":2,"name":"Market <main>","color":"#2CA02C","symbolSize":28.0})");
    // Rank 2 on the scale from 1 to 4 lies a third of the way up in area: 36 + (784 - 36) / 3 =
    // 285.33, whose square root is 16.89.
    EXPECT_EQ(drawn[4]["symbolSize"], 16.89);
    EXPECT_EQ(drawn[5]["symbolSize"], 6.0);
    // Both nodes have rank 3.
    EXPECT_EQ(drawn[1]["symbolSize"], drawn[3]["symbolSize"]);
    EXPECT_TRUE(result.journal["warnings"].empty()) << result.journal["warnings"].dump();
    const Json& links = payload["graph_object"]["links"];
    ASSERT_EQ(links.size(), 8u);
    // The self-loop stays in the payload as an ordinary link.
    EXPECT_EQ(links[5].dump(), R"({"source":4,"target":4,"color":"white","name":"Link 5"})");
    EXPECT_EQ(payload["is_3d"], false);

    // Links 0-1 0-2 1-2 2-3 3-4 4-4 1-3 5-0: six nodes, 8 / 30 = 0.2667,
    // degrees 0:3 1:3 2:3 3:3 4:3 5:1, mean 16 / 6 = 2.67 -> 2.7.
    const Json& frame = result.journal["frames"][0];
    EXPECT_EQ(frame["display_name"], "Network graph");
    // Comparing the dumped text also pins key order and number form. Five nodes tie at degree 3,
    // and the three hubs are those that appear first in the links; node 4 reaches 3 because its
    // loop counts twice.
    EXPECT_EQ(frame["data_insights"]["insights"].dump(),
              R"([{"type":"topology","nodes":6,"edges":8,"density":0.2667},)"
              R"({"type":"degree_distribution","mean":2.7,"max":3,"hubs":[{"node":"0","degree":3},)"
              R"({"node":"1","degree":3},{"node":"2","degree":3}]},)"
              R"({"type":"connectivity","connected":true,"components_hint":1}])");
    fs::remove_all(dir);
}

// Nodes without a size are drawn (at the default size) and said once: no
// word of rows left out, which the network does not leave out.
TEST(NetworkWorkspace, NodesWithoutASizeAreDrawnAndSaidOnce) {
    const fs::path dir = copy_of_example("network-blank-sizes");
    {
        // The inner scope closes the stream, so the rows are on disk before the workspace is read.
        std::ofstream out(dir / "ws" / "data" / "nodes.csv", std::ios::trunc);
        // Rows 1 and 3 have a blank rank; the others still span 1 to 4, so rank 4 keeps the full
        // 28 px.
        out << "node_id,rank,properties\n0,4,{}\n1,,{}\n2,4,{}\n3,,{}\n4,2,{}\n5,1,{}\n";
    }
    const auto result = vexo::builder::write_workspace_figures(dir / "ws", dir / "out");
    EXPECT_TRUE(result.journal["errors"].empty()) << result.journal.dump(2);
    std::ifstream in(dir / "out" / "graph.json");
    const Json nodes = Json::parse(in)["graph_object"]["nodes"];
    ASSERT_EQ(nodes.size(), 6u);
    // Even a node with a rank has no size in graph.json; only the page's payload carries it.
    EXPECT_FALSE(nodes[0].contains("symbolSize"));
    const Json drawn = page_nodes(dir / "out" / "graph.html");
    EXPECT_FALSE(drawn[1].contains("symbolSize"));
    EXPECT_EQ(drawn[0]["symbolSize"], 28.0);
    // Equality with the whole array also rules out a second warning about the same rows.
    EXPECT_EQ(result.journal["warnings"],
              Json::array({"Network mark: 2 of 6 nodes have no number in the size field 'rank' and are drawn at "
                           "the default size"}))
        << result.journal["warnings"].dump(2);
    fs::remove_all(dir);
}

}  // namespace
