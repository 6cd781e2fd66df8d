// The loader over the real data-pipeline engine and workspace folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "scenebinder_support.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;
namespace fs = std::filesystem;

// Gives each test its own folder, with the workspace inside it, plus a document builder and a
// loader that parse() ties together. Members initialise in declaration order, and `ws` is built
// from `root`, so `root` has to stay first.
struct WorkspaceFixture : ::testing::Test {
    // The process id keeps test runs that share the temp folder apart, and the test name keeps
    // tests within one process apart. GoogleTest constructs the fixture while its test is current,
    // so current_test_info() is not null here.
    fs::path root =
        fs::temp_directory_path() / ("vexo-workspace-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The workspace sits one level below `root`, so a test can put a file outside the workspace
    // that TearDown still removes.
    fs::path ws = root / "ws";
    DocBuilder b;
    VizLoader loader;

    // The specification file is only an empty element. What gets drawn comes from the builder's
    // document, which parse() passes to the loader, while the path of this file is what the parse
    // call receives.
    void SetUp() override {
        fs::create_directories(ws / "data");
        write(ws / "specifications.xml", "<chartDoc/>");
        // Every test starts with data set 1, "points", whose name the pipeline inputs below
        // repeat. `kind` is declared STRING so that it can serve as a category. Marks are left to
        // each test.
        b.data(1, "points");
        b.field(1, "x");
        b.field(1, "kind", models::DataType::STRING);
    }
    // GoogleTest also runs this after a failed ASSERT, so a test that stops early leaves no folder
    // behind.
    void TearDown() override { fs::remove_all(root); }

    // Creates missing parent folders and replaces a file that exists. The stream is a temporary,
    // so it is flushed and closed when the statement ends, before a loader opens the file.
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // `inputs` goes into the XML unescaped, so it must hold complete, well-formed input elements.
    // A test that never calls this has a workspace without a pipeline file, a case checked below.
    void pipeline(const std::string& inputs) {
        write(ws / "loomwright.xml",
              "<?xml version=\"1.0\"?>\n<loomwright version=\"1\">\n" + inputs + "</loomwright>\n");
    }
    // Call this last, once the files are written and the fields, channels and marks are added: it
    // resolves the builder's document and hands it to the loader before parsing. The outer
    // vector's entry 0 is the frame list the tests look at.
    std::vector<FrameListPtr> parse() {
        b.resolve();
        loader.set_document(b.doc);
        return loader.parseChartDocToFrames((ws / "specifications.xml").string());
    }
};

TEST_F(WorkspaceFixture, AScatterOverACsvFile) {
    // The third row has a category but no x. It must go from both columns: x keeps 1.5, 2.5 and
    // 4.0, and the colours left are b, a, a.
    write(ws / "data/points.csv", "x,kind\n1.5,b\n2.5,a\n,c\n4.0,a\n");
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/points.csv"/>)");
    b.mark<models::PointMark>({.x = b.numeric(1, "x"), .color = b.color(1, "kind", {.discrete = true})});
    const auto frames = parse();
    ASSERT_NE(loader.engine(), nullptr);
    EXPECT_TRUE(loader.user_errors().empty());
    // ASSERT rather than EXPECT, since the next line dereferences the first frame and must not run
    // on an empty list.
    ASSERT_EQ(frames.at(0)->size(), 1u);
    const VizFrame& vf = *frames[0]->front();
    EXPECT_EQ(numbers(vf.x), (std::vector<double>{1.5, 2.5, 4.0}));
    EXPECT_EQ(vf.samplingInfo, "Your dataset contains empty cells. Removed 1 rows containing NaN values");
    // The codes do not follow first appearance: b comes first in the file but gets 1, because a is
    // label 0. The rows b, a, a therefore read 1, 0, 0.
    EXPECT_EQ(numbers(vf.color), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(vf.labelToColor.at(0), "a");
    EXPECT_EQ(vf.colorDataType, "STRING");
    EXPECT_TRUE(vf.isDefinedColorField);
}

TEST_F(WorkspaceFixture, WithoutAPipelineFileTheJournalErrorIsClearAndNoDataIsRead) {
    b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    // The capture has to exist before parse() runs, or the messages logged during the parse would
    // be missed.
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto frames = parse();
    EXPECT_EQ(loader.engine(), nullptr);
    ASSERT_EQ(loader.user_errors().size(), 1u);
    EXPECT_NE(loader.user_errors()[0].find("has no pipeline file \"loomwright.xml\""), std::string::npos);
    // The frame list itself is still returned, with no frame in it, so callers can index entry 0
    // even after the error.
    EXPECT_TRUE(frames.at(0)->empty());
    EXPECT_FALSE(log->contains("Loading Loomwright spec from"));
}

TEST_F(WorkspaceFixture, ALocationOutsideTheWorkspaceIsRefused) {
    // The file really exists and is readable, so the failure below comes from where it lies and
    // not from a missing file.
    write(root / "secret.csv", "x\n1\n");
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="../secret.csv"/>)");
    b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto frames = parse();
    // The run refuses the declaration; the engine stays, but serves nothing.
    ASSERT_EQ(loader.user_errors().size(), 1u);
    EXPECT_NE(loader.user_errors()[0].find("Failed to initialize Loomwright: "), std::string::npos);
    EXPECT_TRUE(frames.at(0)->empty());
    // The two reports identify the source differently: missing_sources() gives the data set's
    // name, while the log line gives its id.
    EXPECT_EQ(loader.missing_sources(), std::vector<std::string>{"points"});
    EXPECT_TRUE(log->contains(logging::ERROR, "Failed to load dataset ID '1': "));
}

TEST_F(WorkspaceFixture, ATemporalCollectionWithoutTimeChannelShowsItsLastFile) {
    // Each file has a single row whose x is ten times its day (0, 10, 20), so the plotted value
    // tells which file was read.
    for (int day = 0; day < 3; ++day) {
        write(ws / "data" / ("day" + std::to_string(day) + ".csv"),
              "x,kind\n" + std::to_string(day * 10) + ",a\n");
    }
    // `location` names the first file alone, and the option lists the whole collection, separated
    // by bars. Reading just the location would give 0 instead of the expected 20.
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/day0.csv">
  <option key="temporalFiles">day0.csv|day1.csv|day2.csv</option>
</input>
)");
    b.mark<models::PointMark>({.x = b.numeric(1, "x")});
    const auto frames = parse();
    // The missing time channel is a warning and not an error, so the mark is still drawn, from
    // day2.
    ASSERT_EQ(loader.user_warnings().size(), 1u);
    EXPECT_NE(loader.user_warnings()[0].find("Only the last file (day2) was loaded."), std::string::npos);
    ASSERT_EQ(frames.at(0)->size(), 1u);
    EXPECT_EQ(numbers(frames[0]->front()->x), std::vector<double>{20});
    // Position 0 of the index leads to day2.csv, not to the first file of the collection: the step
    // that remains keeps the file it was loaded from.
    EXPECT_EQ(loader.timestep_index()->file_for(0), (ws / "data/day2.csv").string());
}

TEST_F(WorkspaceFixture, ATemporalCollectionWithATimeChannelStepsThroughItsFiles) {
    // The values again identify the file: step n must show n * 10.
    for (int day = 0; day < 3; ++day) {
        write(ws / "data" / ("day" + std::to_string(day) + ".csv"),
              "x,kind\n" + std::to_string(day * 10) + ",a\n");
    }
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/day0.csv">
  <option key="temporalFiles">day0.csv|day1.csv|day2.csv</option>
</input>
)");
    // No CSV file has this column; it is declared in the document alone. Using it as the time
    // channel is what turns the files into steps, in contrast to the test above.
    b.field(1, "__partition__");
    b.mark<models::PointMark>({.x = b.numeric(1, "x"), .time = b.numeric(1, "__partition__")});
    // The returned frames are not needed, but the parse has to come first: the index and the steps
    // below are read from the loader after it.
    parse();
    EXPECT_EQ(loader.timestep_index()->labels(), (std::vector<std::string>{"day0", "day1", "day2"}));
    // The order goes forward, back to a step already shown, and then to the first one. A step that
    // kept rows of the one before it, or could only move forward, would give a wrong x.
    for (int step : {1, 2, 1, 0}) {
        const auto frames = loader.materialize_timestep(step);
        EXPECT_EQ(numbers(frames->front()->x), std::vector<double>{step * 10.0}) << step;
    }
    loader.close(true);
}

// A mark that names a field, channel or data set that is not there is not
// drawn (it would draw its values at zero, or another figure), and the
// loader says why: the mark, the slot, the field and the data set, the
// columns there are and the closest one. The mark beside it is drawn.
TEST_F(WorkspaceFixture, AMarkNamingWhatIsNotThereIsNotDrawnAndTheLoaderSaysWhy) {
    // The file has two columns, while the documents below declare four fields. The two extra ones
    // pass as fields of the specification and fail only against the file's columns.
    write(ws / "data/points.csv", "Petal.Length,kind\n1.5,b\n2.5,a\n");
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/points.csv"/>)");
    // The broken mark is added second in each case, hence 'm2' and id 2 in the shared start of the
    // messages.
    const std::string not_drawn = "PointMark 'm2' (id 2) is not drawn: ";
    const struct {
        const char* name;
        // Returns the channel id to put into the slot. It may add a channel to the builder, which
        // then gets id 2 because the good mark took 1. The case that returns a bare 9 adds none,
        // so its message lists channel 1 alone.
        std::function<std::int64_t(DocBuilder&)> x;  // the x slot of the second mark
        std::string error;
    } cases[] = {
        {"a misspelt field", [](DocBuilder& d) { return d.numeric(1, "Petal.Lenght"); },
         not_drawn + "channel 2 of its x slot reads the field 'Petal.Lenght', which data set 'points' does not "
                     "have (its columns: Petal.Length, kind); did you mean Petal.Length?"},
        {"a field unlike any column", [](DocBuilder& d) { return d.numeric(1, "weight"); },
         not_drawn + "channel 2 of its x slot reads the field 'weight', which data set 'points' does not have "
                     "(its columns: Petal.Length, kind)"},
        {"a channel that is not defined", [](DocBuilder&) { return std::int64_t{9}; },
         not_drawn + "its x slot names numeric channel 9, which the specification does not define (its numeric "
                     "channels: 1)"},
        {"a field id that is not defined",
         [](DocBuilder& d) {
             // Starts from a valid channel and then redirects its field id, so the channel is
             // defined and only its reference leads nowhere.
             const auto id = d.numeric(1, "Petal.Length");
             d.channel(id)->set_fieldId(9);
             return id;
         },
         not_drawn + "channel 2 of its x slot names field 9, which data set 'points' does not define (its fields: "
                     "1 'Petal.Length', 2 'kind', 3 'Petal.Lenght', 4 'weight')"},
        {"a data set that is not defined",
         [](DocBuilder& d) {
             // As in the case above, but the data set id is the one redirected: 7 is unknown, and
             // the message lists the one data set there is.
             const auto id = d.numeric(1, "Petal.Length");
             d.channel(id)->set_dataId(7);
             return id;
         },
         not_drawn + "channel 2 of its x slot names data set 7, which the specification does not define (its "
                     "data sets: 1 'points')"},
    };
    // Each case builds its own document and loader instead of using the fixture's, so ids start
    // again at 1 and no error carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocBuilder d;
        d.data(1, "points");
        // The order sets the field ids 1 to 4 that one expected message lists. The comparison goes
        // through std::string because two `const char*` would be compared by address, not by text.
        for (const char* name : {"Petal.Length", "kind", "Petal.Lenght", "weight"})
            d.field(1, name, name == std::string("kind") ? models::DataType::STRING : models::DataType::FLOAT);
        // The good mark must be added before the case's function runs: it takes channel 1 and mark
        // id 1, which the messages and the check on the surviving frame rely on.
        d.mark<models::PointMark>({.x = d.numeric(1, "Petal.Length")});
        const std::int64_t x = c.x(d);
        d.mark<models::PointMark>({.x = x});
        d.resolve();
        VizLoader fresh;
        fresh.set_document(d.doc);
        const auto frames = fresh.parseChartDocToFrames((ws / "specifications.xml").string());
        // One frame for two marks: the bad mark is dropped without taking its neighbour along. The
        // next line makes sure it is mark 1 that survived.
        ASSERT_EQ(frames.at(0)->size(), 1u);
        EXPECT_EQ(frames[0]->front()->mark->id, 1);
        // Compares the whole list, so a second message for the same mark, or one for the good
        // mark, would fail as well.
        EXPECT_EQ(fresh.mark_errors(), (std::vector<std::pair<std::int64_t, std::string>>{{2, c.error}}));
    }
}

// A column declared as numbers or dates that holds text: when no cell reads
// as one the mark is not drawn, and the error names the column, the first
// cell with its row and line, and what was expected; when some cells do not
// read, the frame warns how many and names the first. A column without a
// value leaves no row to draw, which is no figure either. A header read as
// one column says which separator the file seems to use.
TEST_F(WorkspaceFixture, ColumnsThatDoNotReadAsNumbersOrDatesAreNamedWithACell) {
    // Written once for all cases: the pipeline stays the same while the loop replaces the CSV file
    // it points to.
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/points.csv"/>)");
    const std::string not_drawn = "PointMark 'm1' (id 1) is not drawn: ";
    const struct {
        const char* name;
        std::string csv;
        std::string error;    // "" when the mark is drawn
        std::string warning;  // the frame's first warning, "" for none
        // Number and date columns differ in strictness: one unreadable cell among numbers leaves
        // the mark drawn with a warning, while one among dates ('soon') stops the mark.
        models::DataType type = models::DataType::FLOAT;
        std::string left_out = "";  // the warning that counts the rows left out, "" for none
    } cases[] = {
        {"thousands separators", "x,kind\n\"52,164.0\",a\n\"1,234\",b\n",
         not_drawn + "channel 1 of its x slot reads the field 'x' as numbers (FLOAT), but no cell of that column of "
                     "data set 'points' is a number: the cell '52,164.0' on row 1, line 2 is not (write plain "
                     "numbers such as 52164.0, without thousands separators or units; or declare the field STRING "
                     "and make the channel discrete)",
         ""},
        {"some cells", "x,kind\n1.5,a\nn/a,c\n2.5,d\n", "",
         "PointMark 'm1' (id 1): 1 of the 3 cells of column 'x' of data set 'points' are not numbers (the first, "
         "'n/a' on row 2, line 3); they are read as missing values",
         models::DataType::FLOAT,
         "PointMark 'm1' (id 1): 1 row is left out for empty cells or cells that are not numbers: column 'x' on "
         "row 2, of which 1 is not a number (data rows, the header not counted)"},
        {"some cells with thousands separators", "x,kind\n1.5,a\n\"1,234.5\",c\n2.5,d\n", "",
         "PointMark 'm1' (id 1): 1 of the 3 cells of column 'x' of data set 'points' are not numbers (the first, "
         "'1,234.5' on row 2, line 3); they are read as missing values (write plain numbers such as 1234.5, "
         "without thousands separators or units, to have them drawn)",
         models::DataType::FLOAT,
         "PointMark 'm1' (id 1): 1 row is left out for empty cells or cells that are not numbers: column 'x' on "
         "row 2, of which 1 is not a number (data rows, the header not counted)"},
        {"dates in a form not read", "x,kind\n15/01/2024,a\n16/01/2024,b\n",
         not_drawn + "channel 1 of its x slot reads the field 'x' as dates (DATETIME), but no cell of that column "
                     "of data set 'points' is a date: the cell '15/01/2024' on row 1, line 2 is not (write dates "
                     "such as 2024-01-15 or 2024-01-15 08:30:00; or declare the field STRING and make the channel "
                     "discrete)",
         "", models::DataType::DATETIME},
        {"one cell not a date", "x,kind\n2024-01-15,a\nsoon,b\n",
         not_drawn + "channel 1 of its x slot reads the field 'x' as dates (DATETIME), but 1 of the 2 cells of "
                     "that column of data set 'points' is not a date: the first is the cell 'soon' on row 2, line 3 "
                     "(write dates such as 2024-01-15 or 2024-01-15 08:30:00; or declare the field STRING and make "
                     "the channel discrete)",
         "", models::DataType::DATETIME},
        // Numbers under a date field are no dates: Excel's serial days
        // (43831 is 2020-01-01) would be nanoseconds after 1970 else.
        {"Excel serial days", "x,kind\n,a\n43831,a\n43838,b\n",
         not_drawn + "channel 1 of its x slot reads the field 'x' as dates (DATETIME), but column 'x' of data set "
                     "'points' holds numbers, the first '43831' on row 2, line 3, which are no dates (write the "
                     "dates as ISO dates such as 2024-01-15 or 2024-01-15 08:30:00; Excel's serial days count days "
                     "from 1899-12-30, so 43831 would be 2020-01-01 (in pandas: pd.to_datetime(df['x'], unit='D', "
                     "origin='1899-12-30')); or declare the field INTEGER to draw the numbers as numbers)",
         "", models::DataType::DATETIME},
        {"seconds since 1970", "x,kind\n1.7e9,a\n",
         not_drawn + "channel 1 of its x slot reads the field 'x' as dates (DATETIME), but column 'x' of data set "
                     "'points' holds numbers, the first '1700000000.0' on row 1, line 2, which are no dates (write "
                     "the dates as ISO dates such as 2024-01-15 or 2024-01-15 08:30:00; or declare the field FLOAT "
                     "to draw the numbers as numbers)",
         "", models::DataType::DATETIME},
        {"flags", "x,kind\ntrue,a\n",
         not_drawn + "channel 1 of its x slot reads the field 'x' as dates (DATETIME), but column 'x' of data set "
                     "'points' holds true/false values, the first 'true' on row 1, line 2 (write dates such as "
                     "2024-01-15; or declare the field BOOLEAN)",
         "", models::DataType::DATETIME},
        {"every row empty", "x,kind\n,a\n,b\n",
         not_drawn + "every one of its 2 rows is left out: 2 rows are left out for empty cells: column 'x' on "
                     "rows 1, 2 (data rows, the header not counted)",
         ""},
        {"every value infinite", "x,kind\ninf,a\n-inf,b\n",
         not_drawn + "every one of its 2 rows is left out: 2 rows left out, its x value (column 'x') is not finite",
         ""},
        {"semicolons", "x;kind\n1.5;a\n",
         not_drawn + "channel 1 of its x slot reads the field 'x', which data set 'points' does not have (its "
                     "columns: x;kind); its header is one column that holds ';': the file seems to use ';' to "
                     "separate its columns, while the pipeline reads commas in a CSV input and tabs in a TSV input",
         ""},
        {"tabs", "x\tkind\n1.5\ta\n",
         not_drawn + "channel 1 of its x slot reads the field 'x', which data set 'points' does not have (its "
                     "columns: x\tkind); its header is one column that holds tabs: the file seems to use tabs to "
                     "separate its columns, while the pipeline reads commas in a CSV input and tabs in a TSV input",
         ""},
        // A header of one long name is shown cut, at a character boundary.
        {"a long header", std::string(59, 'h') + "\u00e9" + std::string(40, 'h') + "\n1\n",
         not_drawn + "channel 1 of its x slot reads the field 'x', which data set 'points' does not have (its "
                     "columns: " + std::string(59, 'h') + "... (101 bytes))",
         ""},
    };
    // A failed ASSERT returns from the whole test, so the cases after it would not run. A failed
    // EXPECT lets the loop go on, and the trace names the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(ws / "data/points.csv", c.csv);
        DocBuilder d;
        d.data(1, "points");
        // The declared type decides how the same cells are judged: a column of plain numbers is
        // fine under FLOAT but an error under DATETIME.
        d.field(1, "x", c.type);
        d.mark<models::PointMark>({.x = d.numeric(1, "x")});
        d.resolve();
        // A new loader for each case starts without the errors of the one before, so the exact
        // comparison of mark_errors() holds.
        VizLoader fresh;
        fresh.set_document(d.doc);
        const auto frames = fresh.parseChartDocToFrames((ws / "specifications.xml").string());
        // The error text selects the branch: a case that expects an error must have no frame at
        // all, and the `continue` keeps it away from the checks that need one.
        if (!c.error.empty()) {
            EXPECT_TRUE(frames.at(0)->empty());
            EXPECT_EQ(fresh.mark_errors(), (std::vector<std::pair<std::int64_t, std::string>>{{1, c.error}}));
            continue;
        }
        EXPECT_TRUE(fresh.mark_errors().empty());
        ASSERT_EQ(frames.at(0)->size(), 1u);
        const VizFrame& vf = *frames[0]->front();
        // The order is part of the check: the unreadable cells come first, then the count of rows
        // left out. Comparing whole vectors also catches a warning too many.
        std::vector<std::string> expected{c.warning};
        if (!c.left_out.empty()) expected.push_back(c.left_out);
        EXPECT_EQ(vf.warnings, expected);
    }
}

// A partition's inner rows are usually written with a blank value: they
// stay (the figure sizes them by their children), where another mark's
// rows with an empty cell it plots go, with a warning naming them.
TEST_F(WorkspaceFixture, BlankValuesLeaveOutRowsExceptAPartitionsInnerRows) {
    // R is the root, with neither parent nor value; a and b are its children with 2 and 3. R's is
    // the only row with a blank value, so it is the one row the two marks treat differently.
    write(ws / "data/points.csv", "id,parent,value\nR,,\na,R,2\nb,R,3\n");
    pipeline(R"(<input id="1" name="points" label="points" format="CSV" location="data/points.csv"/>)");
    for (const bool partition : {true, false}) {
        SCOPED_TRACE(partition ? "partition" : "point");
        DocBuilder d;
        d.data(1, "points");
        d.field(1, "id", models::DataType::STRING);
        d.field(1, "parent", models::DataType::STRING);
        d.field(1, "value");
        // Both marks use the same id and value channels, so the different outcome can come only
        // from the kind of mark and its parent slot.
        const auto id = d.numeric(1, "id", {.discrete = true});
        const auto value = d.numeric(1, "value");
        if (partition) {
            // R's parent cell is blank as well, and its row must stay all the same.
            d.mark<models::Partition>({.x = id, .y = value, .parent = d.numeric(1, "parent", {.discrete = true})});
        } else {
            d.mark<models::PointMark>({.x = id, .y = value});
        }
        d.resolve();
        VizLoader fresh;
        fresh.set_document(d.doc);
        const auto frames = fresh.parseChartDocToFrames((ws / "specifications.xml").string());
        ASSERT_EQ(frames.at(0)->size(), 1u);
        const VizFrame& vf = *frames[0]->front();
        // The partition keeps R, a and b; the point mark loses R and keeps two rows.
        EXPECT_EQ(vf.x.size(), partition ? 3u : 2u);
        EXPECT_EQ(vf.warnings, partition ? std::vector<std::string>{}
                                         : std::vector<std::string>{"PointMark 'm1' (id 1): 1 row is left out for "
                                                                    "empty cells: column 'value' on row 1 (data "
                                                                    "rows, the header not counted)"});
    }
}

// The closest column to a name that is not there: a misspelling, another
// case, a letter missing; nothing for a name unlike every column.
TEST(ClosestName, SuggestsOnlyLikelyMisspellings) {
    // "Petal.Lenght" is also similar to "Sepal.Length", so the closest name has to win, not the
    // first similar one. "x" is a single letter away from "y", but that letter is the whole name,
    // so nothing is suggested. "Species" is itself a column and gets no suggestion either.
    const std::vector<std::string> columns = {"Sepal.Length", "Petal.Length", "Species", "y"};
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Petal.Lenght", "Petal.Length"}, {"petal.length", "Petal.Length"}, {"Specie", "Species"},
        {"x", std::nullopt},              {"weight", std::nullopt},         {"Species", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(vexo::builder::closest_name(name, columns), expected) << name;
}

}  // namespace
