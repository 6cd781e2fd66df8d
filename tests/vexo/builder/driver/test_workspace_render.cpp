// The render summary of a workspace: the example workspaces, and the
// inputs it refuses with a WorkspaceError.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/driver/workspace_render.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using vexo::builder::render_summary;
using vexo::builder::WorkspaceError;

const fs::path kData = fs::path(VEXO_TEST_DATA_DIR) / "vexo-render";
const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

using RenderSummary = WorkspaceTest;

TEST_F(RenderSummary, SummarisesTheFirstTimestepOfTheExamples) {
    const Json scatter = render_summary(kExamples / "scatter");
    std::vector<std::string> keys;
    for (const auto& [key, value] : scatter.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"workspace", "timesteps", "frames", "warnings"}));
    EXPECT_EQ(scatter["workspace"], (kExamples / "scatter").string());
    ASSERT_EQ(scatter["frames"].size(), 1u);
    EXPECT_EQ(scatter["frames"][0]["mark_type"], "PointMark");

    const Json readings = render_summary(kExamples / "readings");
    EXPECT_EQ(readings["timesteps"]["count"], 3);
    EXPECT_EQ(readings["timesteps"]["labels"].size(), 3u);
    // The specification file may be given apart from the workspace.
    EXPECT_EQ(render_summary(kExamples / "readings", kExamples / "readings" / "specifications.xml"), readings);
}

TEST_F(RenderSummary, RefusesWorkspacesItCannotRender) {
    // A workspace whose pipeline serves its data but whose specification
    // has no marks.
    const fs::path no_marks = workspace_;
    fs::copy(kExamples / "scatter", no_marks, fs::copy_options::recursive);
    vexo::xml::save_to_file(vexo::models::ChartDoc::defaults(), no_marks / "specifications.xml");

    const struct {
        fs::path workspace;
        std::string message;
    } cases[] = {
        {kData / "no-such-workspace", "workspace not found: " + (kData / "no-such-workspace").string()},
        {kData, "no file " + (kData / "specifications.xml").string()},
        {kData / "missing-data", "the pipeline does not serve the data set points"},
        {no_marks, "the specification defines no marks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workspace.string());
        try {
            render_summary(c.workspace);
            ADD_FAILURE() << "no error";
        } catch (const WorkspaceError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
