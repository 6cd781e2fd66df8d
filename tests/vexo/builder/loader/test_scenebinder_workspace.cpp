// The loader over the real data-pipeline engine and workspace folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scenebinder_support.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;
namespace fs = std::filesystem;

struct WorkspaceFixture : ::testing::Test {
    fs::path root =
        fs::temp_directory_path() / ("vexo-workspace-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path ws = root / "ws";
    DocBuilder b;
    VizLoader loader;

    void SetUp() override {
        fs::create_directories(ws / "data");
        write(ws / "specifications.xml", "<chartDoc/>");
        b.data(1, "points");
        b.field(1, "x");
        b.field(1, "kind", models::DataType::STRING);
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    void pipeline(const std::string& inputs) {
        write(ws / "loomwright.xml",
              "<?xml version=\"1.0\"?>\n<loomwright version=\"1\">\n" + inputs + "</loomwright>\n");
    }
    std::vector<FrameListPtr> parse() {
        b.resolve();
        loader.set_document(b.doc);
        return loader.parseChartDocToFrames((ws / "specifications.xml").string());
    }
};

TEST_F(WorkspaceFixture, AScatterOverACsvFile) {
    write(ws / "data/points.csv", "x,kind\n1.5,b\n2.5,a\n,c\n4.0,a\n");
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/points.csv"/>)");
    b.mark<models::PointMark>({.x = b.numeric(1, "x"), .color = b.color(1, "kind", {.discrete = true})});
    const auto frames = parse();
    ASSERT_NE(loader.engine(), nullptr);
    EXPECT_TRUE(loader.user_errors().empty());
    ASSERT_EQ(frames.at(0)->size(), 1u);
    const VizFrame& vf = *frames[0]->front();
    EXPECT_EQ(numbers(vf.x), (std::vector<double>{1.5, 2.5, 4.0}));
    EXPECT_EQ(vf.samplingInfo, "Your dataset contains empty cells. Removed 1 rows containing NaN values");
    EXPECT_EQ(numbers(vf.color), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(vf.labelToColor.at(0), "a");
    EXPECT_EQ(vf.colorDataType, "STRING");
    EXPECT_TRUE(vf.isDefinedColorField);
}

TEST_F(WorkspaceFixture, WithoutAPipelineFileTheJournalErrorIsClearAndNoDataIsRead) {
    b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto frames = parse();
    EXPECT_EQ(loader.engine(), nullptr);
    ASSERT_EQ(loader.user_errors().size(), 1u);
    EXPECT_NE(loader.user_errors()[0].find("has no pipeline file \"loomwright.xml\""), std::string::npos);
    EXPECT_TRUE(frames.at(0)->empty());
    EXPECT_FALSE(log->contains("Loading Loomwright spec from"));
}

TEST_F(WorkspaceFixture, ALocationOutsideTheWorkspaceIsRefused) {
    write(root / "secret.csv", "x\n1\n");
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="../secret.csv"/>)");
    b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto frames = parse();
    // The run refuses the declaration; the engine stays, but serves nothing.
    ASSERT_EQ(loader.user_errors().size(), 1u);
    EXPECT_NE(loader.user_errors()[0].find("Failed to initialize Loomwright: "), std::string::npos);
    EXPECT_TRUE(frames.at(0)->empty());
    EXPECT_EQ(loader.missing_sources(), std::vector<std::string>{"points"});
    EXPECT_TRUE(log->contains(logging::ERROR, "Failed to load dataset ID '1': "));
}

TEST_F(WorkspaceFixture, ATemporalCollectionWithoutTimeChannelShowsItsLastFile) {
    for (int day = 0; day < 3; ++day) {
        write(ws / "data" / ("day" + std::to_string(day) + ".csv"),
              "x,kind\n" + std::to_string(day * 10) + ",a\n");
    }
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/day0.csv">
  <option key="temporalFiles">day0.csv|day1.csv|day2.csv</option>
</input>
)");
    b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    const auto frames = parse();
    ASSERT_EQ(loader.user_warnings().size(), 1u);
    EXPECT_NE(loader.user_warnings()[0].find("Only the last file (day2) was loaded."), std::string::npos);
    ASSERT_EQ(frames.at(0)->size(), 1u);
    EXPECT_EQ(numbers(frames[0]->front()->x), std::vector<double>{20});
    EXPECT_EQ(loader.timestep_index()->file_for(0), (ws / "data/day2.csv").string());
}

TEST_F(WorkspaceFixture, ATemporalCollectionWithATimeChannelStepsThroughItsFiles) {
    for (int day = 0; day < 3; ++day) {
        write(ws / "data" / ("day" + std::to_string(day) + ".csv"),
              "x,kind\n" + std::to_string(day * 10) + ",a\n");
    }
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/day0.csv">
  <option key="temporalFiles">day0.csv|day1.csv|day2.csv</option>
</input>
)");
    b.field(1, "__partition__");
    b.mark<models::PointMark>({.x = b.numeric(1, "x"), .time = b.numeric(1, "__partition__")});
    parse();
    EXPECT_EQ(loader.timestep_index()->labels(), (std::vector<std::string>{"day0", "day1", "day2"}));
    for (int step : {1, 2, 1, 0}) {
        const auto frames = loader.materialize_timestep(step);
        EXPECT_EQ(numbers(frames->front()->x), std::vector<double>{step * 10.0}) << step;
    }
    loader.close(true);
}

}  // namespace
