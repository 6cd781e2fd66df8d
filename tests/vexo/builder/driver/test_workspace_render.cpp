// The render summary of a workspace: the example workspaces, and the
// inputs it refuses with a WorkspaceError.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "example_copy.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/driver/workspace_render.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::Json;
using vexo::builder::render_summary;
using vexo::builder::WorkspaceError;

const fs::path kData = fs::path(VEXO_TEST_DATA_DIR) / "vexo-render";
// Goes up two levels from the data folder. The macro must carry no trailing slash, since the first
// parent_path() would then strip only the slash and the path would end one level too low.
const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

using RenderSummary = WorkspaceTest;

TEST_F(RenderSummary, SummarisesTheFirstTimestepOfTheExamples) {
    const Json scatter = render_summary(kExamples / "scatter");
    std::vector<std::string> keys;
    // The keys are gathered in iteration order and compared as a list, so the test fixes their
    // order as well as their names. The order is not alphabetical, so a Json type that sorted its
    // keys would fail here.
    for (const auto& [key, value] : scatter.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"workspace", "timesteps", "frames", "warnings", "errors"}));
    EXPECT_EQ(scatter["workspace"], (kExamples / "scatter").string());
    // ASSERT rather than EXPECT, because the next lines index frame 0 and must not run on an empty
    // list.
    ASSERT_EQ(scatter["frames"].size(), 1u);
    EXPECT_EQ(scatter["frames"][0]["mark_type"], "PointMark");
    // Its data has one empty cell, whose row is left out.
    EXPECT_EQ(scatter["warnings"], (Json{"PointMark 'flowers' (id 1): 1 row is left out for empty cells: column "
                                         "'y' on row 17 (data rows, the header not counted)"}));
    EXPECT_EQ(scatter["errors"], Json::array());

    const Json readings = render_summary(kExamples / "readings");
    EXPECT_EQ(readings["timesteps"]["count"], 3);
    EXPECT_EQ(readings["timesteps"]["labels"].size(), 3u);
    // The specification file may be given apart from the workspace.
    EXPECT_EQ(render_summary(kExamples / "readings", kExamples / "readings" / "specifications.xml"), readings);
}

// Replaces the first `from` in a text file by `to`.
void edit(const fs::path& file, const std::string& from, const std::string& to) {
    // Reads the whole file, swaps one occurrence and writes everything back. The ASSERT below ends
    // only this helper, not the calling test: when the text is absent the file stays as it was,
    // the test is marked failed, and the caller carries on.
    std::string text;
    {
        // The inner scope closes the reader before the same path is opened again for writing,
        // which truncates it.
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The temporary stream is flushed and closed at the end of this statement, so a later edit()
    // or render_summary() sees the complete file.
    std::ofstream(file) << text;
}

TEST_F(RenderSummary, WarnsOfMissingPalettesAndLeavesOutMarksReadingMissingColumnsOfAnyDataSet) {
    // Works on a copy, since the edits below rewrite both XML files and the shared example must
    // stay as it is.
    copy_example_workspace(kExamples / "scatter", workspace_, fs::copy_options::recursive);
    // The file's only column is 'w', while the specification edited in below declares the field
    // 'weight'. That mismatch is what makes the second mark unreadable.
    std::ofstream(workspace_ / "data" / "sizes.csv") << "w\n1\n";
    edit(workspace_ / "loomwright.xml", "</loomwright>",
         "<input id=\"2\" name=\"sizes\" label=\"sizes\" format=\"CSV\" location=\"data/sizes.csv\"/>\n"
         "</loomwright>");
    const fs::path spec = workspace_ / "specifications.xml";
    // The data id 2 and the name 'sizes' match the input just added to loomwright.xml, so the data
    // set itself is served and only its field is missing.
    edit(spec, "</datas>",
         "<rawData id=\"2\" name=\"sizes\" rows=\"1\"><fields><field id=\"1\" name=\"weight\" "
         "dataType=\"FLOAT\"/></fields><file format=\"CSV\" location=\"data/sizes.csv\"/></rawData></datas>");
    // Channel 4 links the second mark to the missing column: size="4" leads to this channel, which
    // leads to data set 2, field 1, 'weight'.
    edit(spec, "</numericChannels>", "<numericChannel id=\"4\" label=\"weight\" dataId=\"2\" fieldId=\"1\"/></numericChannels>");
    // Shape channel 5 reads a field of the first data set but names palette 3, which the
    // specification does not define. This gives the first expected warning.
    edit(spec, "<shapeChannels/>",
         "<shapeChannels><shapeChannel id=\"5\" label=\"kind\" dataId=\"1\" fieldId=\"3\" "
         "shapePaletteId=\"3\"/></shapeChannels>");
    // Points the existing mark at shape channel 5. Without this the channel would be declared but
    // not used by a mark.
    edit(spec, "shape=\"UNDEFINED\" size=\"UNDEFINED\"", "shape=\"5\" size=\"UNDEFINED\"");

    // A second mark reads the missing column; the first is drawn.
    edit(spec, "</marks>",
         "<point id=\"2\" name=\"weighed\" x=\"1\" y=\"2\" size=\"4\"/></marks>");

    const Json summary = render_summary(workspace_);
    EXPECT_EQ(summary["warnings"],
              (Json{"PointMark 'flowers' (id 1): shape channel 5 names shape palette 3, which the specification "
                    "does not define",
                    "PointMark 'flowers' (id 1): shape=\"5\" has no effect: every point takes one symbol; the "
                    "shape channel is not drawn",
                    "PointMark 'flowers' (id 1): 1 row is left out for empty cells: column 'y' on row 17 (data "
                    "rows, the header not counted)"}));
    // Only the mark that reads the missing column is dropped, and it is reported under errors. The
    // shape problems of the first mark stay warnings, and that mark still gives the single frame
    // checked below.
    EXPECT_EQ(summary["errors"],
              (Json{"PointMark 'weighed' (id 2) is not drawn: channel 4 of its size slot reads the field 'weight', "
                    "which data set 'sizes' does not have (its columns: w)"}));
    ASSERT_EQ(summary["frames"].size(), 1u);
    EXPECT_EQ(summary["frames"][0]["mark_type"], "PointMark");
}

// Every row a missing value leaves out is counted, whatever the cell
// holds: the reader's missing cells, and in a column read as numbers any
// other text that is no number. A text column keeps such cells as values.
TEST_F(RenderSummary, CountsEveryRowLeftOutForAMissingValue) {
    // One copy serves all cases, because each turn of the loop overwrites only points.csv.
    copy_example_workspace(kExamples / "scatter", workspace_, fs::copy_options::recursive);
    const struct {
        const char* y;        // the cells of y on data rows 2 to 5
        const char* species;  // the colour's cell on data row 2
        // Points left of the six data rows. With "NA,n/a,-,?" rows 2 to 5 all drop out, leaving 6
        // - 4 = 2. Of those four cells NA counts as empty, and the other three are the ones "not
        // numbers".
        std::size_t points;
        std::string left_out;  // the warning, after the mark's name; empty for none
    } cases[] = {
        {"NA,1,2,3", "b", 5, "1 row is left out for empty cells: column 'y' on row 2"},
        {",1,2,3", "b", 5, "1 row is left out for empty cells: column 'y' on row 2"},
        {"\"N/A\",1,2,3", "b", 5, "1 row is left out for empty cells: column 'y' on row 2"},
        {"-,1,2,3", "b", 5,
         "1 row is left out for empty cells or cells that are not numbers: column 'y' on row 2, of which 1 is "
         "not a number"},
        {"1,n/a,2,3", "b", 5,
         "1 row is left out for empty cells or cells that are not numbers: column 'y' on row 3, of which 1 is "
         "not a number"},
        {"NA,n/a,-,?", "b", 2,
         "4 rows are left out for empty cells or cells that are not numbers: column 'y' on rows 2, 3, 4, 5, of "
         "which 3 are not numbers"},
        {"1,2,3,4", "-", 6, ""},
        {"1,2,3,4", "n/a", 6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.y) + " / " + c.species);
        std::string y = c.y;
        std::vector<std::string> ys;
        // Splits y at its commas. The loop has no condition because the last piece, after the
        // final comma, must be pushed before leaving: three commas give the four cells indexed
        // below. A leading comma, as in ",1,2,3", gives an empty first cell. Quotes are not
        // interpreted, so a cell here cannot itself contain a comma.
        for (std::size_t at = 0;;) {
            const std::size_t comma = y.find(',', at);
            ys.push_back(y.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        // x equals the data row number, so a row named in a warning can be found by its x. Rows 1
        // and 6 are the same in every case and always have a number in y.
        std::ofstream(workspace_ / "data" / "points.csv")
            << "x,y,species\n1,0.5,a\n2," << ys[0] << "," << c.species << "\n3," << ys[1] << ",a\n4," << ys[2]
            << ",a\n5," << ys[3] << ",a\n6,1.5,a\n";
        const Json summary = render_summary(workspace_);
        ASSERT_EQ(summary["frames"].size(), 1u) << summary.dump();
        EXPECT_EQ(summary["frames"][0]["point_count"], c.points);
        std::vector<std::string> left_out;
        // Keeps only the warnings about left-out rows, so an unrelated warning would not disturb
        // the comparison.
        for (const Json& w : summary["warnings"]) {
            const std::string text = w.get<std::string>();
            if (text.find(" left out ") != std::string::npos) left_out.push_back(text);
        }
        if (c.left_out.empty()) {
            EXPECT_EQ(left_out, std::vector<std::string>{});
        } else {
            // A list of exactly one is expected: rows left out of the same column are gathered
            // into one warning, not given one each.
            EXPECT_EQ(left_out, std::vector<std::string>{"PointMark 'flowers' (id 1): " + c.left_out +
                                                         " (data rows, the header not counted)"});
        }
    }
}

TEST_F(RenderSummary, RefusesWorkspacesItCannotRender) {
    // A workspace whose pipeline serves its data but whose specification
    // has no marks.
    const fs::path no_marks = workspace_;
    copy_example_workspace(kExamples / "scatter", no_marks, fs::copy_options::recursive);
    // Replaces only the specification. The data files and loomwright.xml stay, so the refusal
    // comes from the absent marks and not from absent data.
    vexo::xml::save_to_file(vexo::models::ChartDoc::defaults(), no_marks / "specifications.xml");

    // Specifications that are a folder and a FIFO: named as such, and the
    // FIFO is not opened (which would wait for a writer).
    const fs::path folder_spec = workspace_.string() + "-folder";
    const fs::path fifo_spec = workspace_.string() + "-fifo";
    for (const fs::path& at : {folder_spec, fifo_spec}) {
        // Clears what an earlier run may have left, for instance when the mkfifo assertion ended
        // the test before its cleanup.
        fs::remove_all(at);
        copy_example_workspace(kExamples / "scatter", at, fs::copy_options::recursive);
        // The name must be free, as mkfifo fails on a path that already exists.
        fs::remove(at / "specifications.xml");
    }
    fs::create_directory(folder_spec / "specifications.xml");
    ASSERT_EQ(::mkfifo((fifo_spec / "specifications.xml").c_str(), 0600), 0);

    const struct {
        fs::path workspace;
        std::string message;
    } cases[] = {
        {kData / "no-such-workspace", "workspace not found: " + (kData / "no-such-workspace").string()},
        {kData, "no file " + (kData / "specifications.xml").string()},
        {folder_spec, (folder_spec / "specifications.xml").string() + " is a folder, not a file: make it the file it names"},
        {fifo_spec, (fifo_spec / "specifications.xml").string() + " is a FIFO, not a file: make it the file it names"},
        {kData / "missing-data", "the pipeline does not serve the data set points"},
        {no_marks, "the specification defines no marks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workspace.string());
        try {
            render_summary(c.workspace);
            // Reached only when render_summary returned normally. Without it a workspace that was
            // wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const WorkspaceError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    fs::remove_all(folder_spec);
    fs::remove_all(fifo_spec);
}

TEST(FigureSettings, ValuesReadAsJsonOnlyWhenTheyAreNotPlainText) {
    using vexo::Json;
    // Valid JSON is not always read as JSON: "\"quoted\"" would parse to a string, yet it is
    // expected back as text with its quotes kept. Empty text and text that merely begins like a
    // number, such as 1e999x, also stay strings.
    const std::pair<const char*, Json> cases[] = {
        {"4", Json(4)},           {"2.5", Json(2.5)},          {"true", Json(true)},
        {"null", Json(nullptr)},  {"[1, 2]", Json::array({1, 2})}, {"{\"a\": 1}", Json{{"a", 1}}},
        {"dark", Json("dark")},   {"\"quoted\"", Json("\"quoted\"")}, {"", Json("")},
        {"1e999x", Json("1e999x")},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(vexo::builder::setting_value(text), value) << text;
    // Nested as deep as data may be, and deeper: refused, never taken for text.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // 1000 levels is the deepest nesting accepted, and 1001 below is the first refused, so the two
    // checks pin the limit from both sides. 100000 checks that far deeper text also ends in a
    // ValueError.
    EXPECT_TRUE(vexo::builder::setting_value(nested(1000)).is_array());
    for (const std::size_t levels : {1001, 100000}) {
        EXPECT_THROW((void)vexo::builder::setting_value(nested(levels)), vexo::ValueError) << levels;
    }
}

// A data set the engine fails to read: the error names the data set, the
// file, the place in it and what is wrong, where "the pipeline does not
// serve the data set" would hide it.
TEST_F(RenderSummary, DataThatCannotBeReadIsReportedWithItsCause) {
    copy_example_workspace(kExamples / "scatter", workspace_, fs::copy_options::recursive);
    const std::string prefix = "the data set points cannot be read: input '1': location 'data/points.csv': ";
    const struct {
        std::string text;
        std::string column;  // a declared column, "x" taken as FLOAT
        std::string format;
        std::string message;
    } cases[] = {
        {"x,y,species\n1,2,a\n3,4,b,c\n", "", "CSV", prefix + "line 3: 4 fields, but the header has 3"},
        {"x,y,species\n1,2,\"a\n3,4,b\n", "", "CSV", prefix + "line 2: a quoted field is not closed"},
        {"x,y,x\n1,2,3\n", "", "CSV", prefix + "line 1: the header repeats the column name 'x'"},
        {"x,y,species\n1,2,a\nabc,3,b\n", "x", "CSV",
         prefix + "line 3, column 'x': 'abc' is not a number (declared FLOAT)"},
        {"x\ty\tspecies\n1\t2\t3\t4\n", "", "TSV", prefix + "line 2: 4 fields, but the header has 3"},
        {"[1, 2]", "", "JSON", prefix + "record 0 is a number, not an object"},
        {"[{\"x\": " + std::string(5000, '[') + std::string(5000, ']') + "}]", "", "JSON",
         prefix + "the JSON text nests deeper than 1000 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::ofstream(workspace_ / "data" / "points.csv", std::ios::binary) << c.text;
        // Most cases declare no column. The 'abc' case needs the declaration, as its message cites
        // the declared type.
        const std::string column =
            c.column.empty() ? "" : "<column name=\"" + c.column + "\" type=\"FLOAT\"/>";
        // Rewrites the whole pipeline file so that format and column can change per case. The
        // location stays points.csv even for TSV and JSON, so the format attribute has to decide
        // how the file is read.
        std::ofstream(workspace_ / "loomwright.xml")
            << "<loomwright version=\"1\"><input id=\"1\" name=\"points\" label=\"points\" format=\""
            << c.format << "\" location=\"data/points.csv\">" << column << "</input></loomwright>";
        try {
            render_summary(workspace_);
            ADD_FAILURE() << "no error";
        } catch (const WorkspaceError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Text that is not UTF-8 is shown with U+FFFD, and the journal's warnings
// say where it was first repaired.
TEST_F(RenderSummary, TextThatIsNotUtf8IsRepairedWithAWarning) {
    copy_example_workspace(kExamples / "scatter", workspace_, fs::copy_options::recursive);
    // \xF6 and \xE9 are single Latin-1 bytes, not valid UTF-8 where they stand. The c of
    // "versicolor" is written \x63 because a hex escape takes in every hex digit that follows, and
    // a plain c would be read as part of \xE9.
    std::ofstream(workspace_ / "data" / "points.csv", std::ios::binary)
        << "x,y,species\n1.4,0.3,set\xF6sa\n4.2,1.3,vers\xE9\x63olor\n";
    const Json out = render_summary(workspace_);
    ASSERT_EQ(out["frames"].size(), 1u);
    EXPECT_EQ(out["frames"][0]["point_count"], 2);
    EXPECT_EQ(
        out["warnings"],
        Json::array({"the data set points: input '1': location 'data/points.csv': line 2: text that is not "
                     "valid UTF-8 is read with U+FFFD in place of each bad sequence; a file saved in another "
                     "encoding (such as Windows-1252 or Latin-1) reads as written once saved as UTF-8, for "
                     "example with: iconv -f WINDOWS-1252 -t UTF-8 FILE > FILE.utf8"}));
    EXPECT_NO_THROW((void)out.dump());
}

}  // namespace
