// The render summary of a workspace: the example workspaces, and the
// inputs it refuses with a WorkspaceError.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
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
    EXPECT_EQ(scatter["warnings"], Json::array());

    const Json readings = render_summary(kExamples / "readings");
    EXPECT_EQ(readings["timesteps"]["count"], 3);
    EXPECT_EQ(readings["timesteps"]["labels"].size(), 3u);
    // The specification file may be given apart from the workspace.
    EXPECT_EQ(render_summary(kExamples / "readings", kExamples / "readings" / "specifications.xml"), readings);
}

// Replaces the first `from` in a text file by `to`.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text;
    {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(file) << text;
}

TEST_F(RenderSummary, WarnsOfPalettesAndColumnsOfEveryDataSetThatAreMissing) {
    fs::copy(kExamples / "scatter", workspace_, fs::copy_options::recursive);
    std::ofstream(workspace_ / "data" / "sizes.csv") << "w\n1\n";
    edit(workspace_ / "loomwright.xml", "</loomwright>",
         "<input id=\"2\" name=\"sizes\" label=\"sizes\" format=\"CSV\" location=\"data/sizes.csv\"/>\n"
         "</loomwright>");
    const fs::path spec = workspace_ / "specifications.xml";
    edit(spec, "</datas>",
         "<rawData id=\"2\" name=\"sizes\" rows=\"1\"><fields><field id=\"1\" name=\"weight\" "
         "dataType=\"FLOAT\"/></fields><file format=\"CSV\" location=\"data/sizes.csv\"/></rawData></datas>");
    edit(spec, "</numericChannels>", "<numericChannel id=\"4\" label=\"weight\" dataId=\"2\" fieldId=\"1\"/></numericChannels>");
    edit(spec, "<shapeChannels/>",
         "<shapeChannels><shapeChannel id=\"5\" label=\"kind\" dataId=\"1\" fieldId=\"3\" "
         "shapePaletteId=\"3\"/></shapeChannels>");
    edit(spec, "shape=\"UNDEFINED\" size=\"UNDEFINED\"", "shape=\"5\" size=\"4\"");

    const Json summary = render_summary(workspace_);
    EXPECT_EQ(summary["warnings"],
              (Json{"PointMark 'flowers' (id 1): shape channel 5 names shape palette 3, which the specification "
                    "does not define",
                    "PointMark 'flowers' (id 1): channel 4 of its size slot reads the column 'weight', which data "
                    "set 'sizes' does not have"}));
    EXPECT_EQ(summary["frames"].size(), 1u);  // the render goes on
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

TEST(FigureSettings, ValuesReadAsJsonOnlyWhenTheyAreNotPlainText) {
    using vexo::Json;
    const std::pair<const char*, Json> cases[] = {
        {"4", Json(4)},           {"2.5", Json(2.5)},          {"true", Json(true)},
        {"null", Json(nullptr)},  {"[1, 2]", Json::array({1, 2})}, {"{\"a\": 1}", Json{{"a", 1}}},
        {"dark", Json("dark")},   {"\"quoted\"", Json("\"quoted\"")}, {"", Json("")},
        {"1e999x", Json("1e999x")},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(vexo::builder::setting_value(text), value) << text;
}

}  // namespace
