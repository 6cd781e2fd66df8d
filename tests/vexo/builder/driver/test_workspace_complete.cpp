// The complete workflow (`vexo-render --complete WORKSPACE`) on workspaces written by the XML writer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexo/builder/driver/workspace_complete.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::models;
using vexo::builder::complete_workspace;
using vexo::builder::enhanced_path;

// T is named at the call, as in make<Field>({.id = 1, ...}): it cannot be deduced from T::Init,
// and naming it lets the braces become that type's Init.
template <class T>
std::shared_ptr<T> make(typename T::Init init) {
    return std::make_shared<T>(init);
}

// A pie of shares by region, with no coordinate system and no palette.
ChartDoc pie(bool with_min) {
    // Both fields carry a fieldMax; only region's fieldMin depends on the argument, so pie(false)
    // differs from pie(true) in that one attribute.
    auto region = make<Field>({.id = 1,
                               .name = "region",
                               .data_type = DataType::STRING,
                               .field_max = Number(0),
                               .distinct_count = 5});
    if (with_min) region->field_min = Number(0);
    auto share = make<Field>({.id = 2,
                              .name = "share",
                              .data_type = DataType::FLOAT,
                              .field_min = Number(0),
                              .field_max = Number(100),
                              .distinct_count = 90});
    // Everything is linked by id: the sector's x, y and color name channels 1, 2 and 3, and each
    // channel names data set 1 and a field of it. Channels 1 and 3 both read region, channel 2
    // reads share. A changed id must change wherever it is named, the expected messages below
    // included.
    return ChartDoc({
        .datas = {make<RawData>(
            {.id = 1,
             .name = "shares",
             .rows = 100,
             .fields = {region, share},
             .file = FileDescription({.format = FileFormat::CSV, .location = "data/shares.csv"})})},
        .channels = ChannelGroup({
            .numeric_channels =
                {make<NumericChannel>({.id = 1, .label = "Region", .dataId = 1, .fieldId = 1}),
                 make<NumericChannel>({.id = 2, .label = "Share", .dataId = 1, .fieldId = 2})},
            .color_channels = {make<ColorChannel>({.id = 3, .label = "Region", .dataId = 1, .fieldId = 1})},
        }),
        .marks = {make<Sector>({.id = 1, .name = "Pie", .x = 1, .y = 2, .color = 3})},
    });
}

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened reads as an
// empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CompleteMode : public WorkspaceTest {
protected:
    fs::path spec() const { return workspace_ / "specifications.xml"; }

    // One instant for the whole test: the file name holds the time to the second, so a clock read
    // again at each call could give the test and the run different names.
    const std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
};

TEST_F(CompleteMode, WritesTheCompletedSpecificationBesideTheOriginal) {
    vexo::xml::save_to_file(pie(true), spec());
    const std::string original = read_all(spec());
    // Asked for before the run, while the name is still free; once the file exists the same call
    // gives the name with _2.
    const fs::path expected = enhanced_path(workspace_, now_);
    EXPECT_TRUE(std::regex_match(expected.filename().string(),
                                 std::regex(R"(specificationsEnhanced_\d{8}_\d{6}\.xml)")))
        << expected;

    const auto outcome = complete_workspace(workspace_, out_, err_, now_);
    ASSERT_EQ(outcome.status, 0) << err_.str();
    // ASSERT, not EXPECT: the next line dereferences the optional.
    ASSERT_TRUE(outcome.written.has_value());
    EXPECT_EQ(*outcome.written, expected);
    // Standard output holds the written path and a newline, nothing else.
    EXPECT_EQ(out_.str(), expected.string() + "\n");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(read_all(spec()), original);

    // The file reads back as the completed document.
    const ChartDoc completed = vexo::xml::load_chartdoc_file(expected);
    // pie() sets neither coordinates nor a palette nor donut, so what is checked from here on was
    // filled in by the completion and survived the trip through XML.
    EXPECT_EQ(completed.coordinates, Coordinates::POLAR);
    ASSERT_EQ(completed.color_palettes.size(), 1u);
    EXPECT_EQ(completed.color_palettes[0]->name, ColorPaletteName::THEME_AUTO_QUALITATIVE);
    ASSERT_EQ(completed.channels.color_channels.size(), 1u);
    // The colour channel was written without a palette; read back, it must lead to the document's
    // one palette.
    EXPECT_EQ(completed.channels.color_channels[0]->getPalette(), completed.color_palettes[0]);
    ASSERT_EQ(completed.marks.size(), 1u);
    EXPECT_EQ(completed.marks[0]->class_name(), "Sector");
    EXPECT_EQ(completed.marks[0]->get("donut"), vexo::Json(false));
}

TEST_F(CompleteMode, NamesTheMarksItCouldOnlyGiveTheEmptyChannel) {
    // No channels at all: every slot of the point mark gets the empty
    // channel, so the completed mark has nothing to draw, and says so.
    fs::copy(fs::path(VEXO_TEST_DATA_DIR) / "vexo-render" / "complete-empty-channels", workspace_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const auto outcome = complete_workspace(workspace_, out_, err_, now_);
    ASSERT_EQ(outcome.status, 0) << err_.str();
    // A mark without data is a warning, not a failure: the status above is still 0.
    EXPECT_EQ(err_.str(),
              "vexo-render --complete: after completion, PointMark 'flowers' shows no data: no channel names a "
              "data field (x, y, z, color, time, shape and size hold the empty channel)\n");

    // A completion that binds data says nothing more.
    vexo::xml::save_to_file(pie(true), spec());
    // A stream of its own, since err_ still holds the first run's message.
    std::ostringstream quiet;
    ASSERT_EQ(complete_workspace(workspace_, out_, quiet, now_).status, 0);
    EXPECT_EQ(quiet.str(), "");
}

TEST_F(CompleteMode, NeverReplacesAnExistingFile) {
    vexo::xml::save_to_file(pie(true), spec());
    const fs::path taken = enhanced_path(workspace_, now_);
    // The temporary stream closes at the end of this statement, so the file and its text are on
    // disk before the next name is asked for.
    std::ofstream(taken) << "keep me";
    const fs::path next = enhanced_path(workspace_, now_);
    EXPECT_EQ(next.filename().string(), taken.stem().string() + "_2.xml");

    // Given the specification file instead of its folder; both are accepted.
    const auto outcome = complete_workspace(spec(), out_, err_, now_);
    ASSERT_EQ(outcome.status, 0) << err_.str();
    // Compares the optional with a path, so an outcome that wrote nothing fails here too.
    EXPECT_EQ(outcome.written, next);
    EXPECT_EQ(read_all(taken), "keep me");
    EXPECT_TRUE(fs::is_regular_file(next));
}

TEST_F(CompleteMode, ReportsViolationsAndWritesNothing) {
    vexo::xml::save_to_file(pie(false), spec());
    const auto outcome = complete_workspace(workspace_, out_, err_, now_);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.written.has_value());
    // Broken rules are the command's result: they go to standard output with status 1, and exactly
    // one line shows that the missing fieldMin is the only rule this pie breaks.
    EXPECT_EQ(out_.str(), "field is missing a fieldMin attribute [field 'region' (id 1) of data set 1]\n");
    // Only the specification is in the workspace.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(workspace_)) ++files;
    EXPECT_EQ(files, 1u);
}

// A reference that leads nowhere is said, not the rules its absence
// trips, and nothing is completed.
TEST_F(CompleteMode, AReferenceThatLeadsNowhereIsSaidAndNothingIsWritten) {
    ChartDoc doc = pie(true);
    // Index 1 is the channel with id 2, which the sector's y slot names; the only data set has id
    // 1, so 7 leads nowhere.
    doc.channels.numeric_channels[1]->dataId = 7;
    vexo::xml::save_to_file(doc, spec());
    const auto outcome = complete_workspace(workspace_, out_, err_, now_);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.written.has_value());
    // No rule violations are listed here, unlike in the test above: the dangling reference is told
    // on the error stream alone, though the status is 1 in both.
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(),
              "vexo-render --complete: Sector 'Pie' (id 1) is not drawn: channel 2 of its y slot names data set 7, "
              "which the specification does not define (its data sets: 1 'shares')\n"
              "vexo-render --complete: nothing is completed while a reference leads nowhere: define what it names, "
              "or make it name what the specification defines, and run again\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(workspace_)) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(CompleteMode, AFailedWriteNamesItsCauseAndLeavesNoFile) {
    vexo::xml::save_to_file(pie(true), spec());
    // Files may grow to 16 bytes only: the write fails with EFBIG.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
    // code can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered: a process without privileges can raise it again up to the
    // hard limit, but could not restore a lowered hard limit.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto outcome = complete_workspace(workspace_, out_, err_, now_);
    // Limit and handler belong to the whole process, so they are put back before the checks, whose
    // own output could go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    // Status 2 marks a run that could not do its work, as with the missing specification below; 1
    // is for a specification that was read and found wanting.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_FALSE(outcome.written.has_value());
    EXPECT_NE(err_.str().find("cannot write the completed specification: File too large"), std::string::npos)
        << err_.str();
    // Only the specification is in the workspace.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(workspace_)) files.push_back(entry.path().filename());
    // Comparing names instead of a count shows which partial file was left behind, should one be.
    EXPECT_EQ(files, std::vector<std::string>{"specifications.xml"});
}

TEST_F(CompleteMode, AMissingSpecificationIsAFailure) {
    EXPECT_EQ(vexo::builder::run_complete(workspace_ / "nowhere", out_, err_), 2);
    EXPECT_EQ(out_.str(), "");
    // rfind with position 0 looks only at the start of the text, so this tests for a prefix.
    EXPECT_EQ(err_.str().rfind("vexo-render --complete: ", 0), 0u) << err_.str();
    // The first newline is also the last character: the message is a single line.
    EXPECT_EQ(err_.str().find('\n'), err_.str().size() - 1);
}

}  // namespace

namespace {

// The lines of a text that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    // Lines come back in their order and without their newline; no match gives an empty vector.
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
}

}  // namespace

// What the rules fill in and no mark draws (the shape channel the rules
// require of a point) is said once by the completion and handed back; a
// shape the user set is the user's, no part of it.
TEST_F(CompleteMode, SaysOnceWhatTheRulesFilledInThatTheMarksDoNotDraw) {
    const fs::path scatter = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "scatter";
    fs::copy(scatter, workspace_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Loaded before the completion, so doc stays the user's own version, which the second half
    // edits and saves.
    ChartDoc doc = vexo::xml::load_chartdoc_file(spec());
    // The example must start without a shape channel, or the shape reported below could be the
    // user's.
    ASSERT_FALSE(doc.marks.at(0)->shape_channel());
    const auto outcome = complete_workspace(workspace_, out_, err_, now_);
    ASSERT_EQ(outcome.status, 0) << err_.str();
    ASSERT_EQ(outcome.undrawn.size(), 1u) << err_.str();
    EXPECT_TRUE(outcome.undrawn[0].starts_with("PointMark 'flowers' (id 1): shape=\"")) << outcome.undrawn[0];
    EXPECT_NE(outcome.undrawn[0].find("has no effect: every point takes one symbol"), std::string::npos);
    // Comparing the whole list checks both that the error stream says it once and that its words
    // are those handed back in undrawn.
    EXPECT_EQ(lines_with(err_.str(), "shape="),
              std::vector<std::string>{"vexo-render --complete: the rules filled in what the marks do not draw: " +
                                       outcome.undrawn[0]});

    // The user's own shape channel: not filled in by the completion.
    auto shape = std::make_shared<ShapeChannel>(ShapeChannel::Init{.id = 9, .label = "species", .dataId = 1, .fieldId = 3});
    doc.channels.shape_channels.push_back(shape);
    // The channel is listed in the document and named by its id in the mark's slot; it takes both
    // for the mark to have a shape of its own.
    doc.marks.at(0)->set("shape", vexo::Json(9));
    vexo::xml::save_to_file(doc, spec());
    std::ostringstream out, err;
    // One second later, so this run's file gets a time stamp different from the first run's.
    const auto own = complete_workspace(workspace_, out, err, now_ + std::chrono::seconds(1));
    ASSERT_EQ(own.status, 0) << err.str();
    // Other filled-in settings may still be reported; only the shape must not be among them.
    for (const std::string& text : own.undrawn) EXPECT_EQ(text.find("shape="), std::string::npos) << text;
    EXPECT_EQ(lines_with(err.str(), "shape="), std::vector<std::string>());
}
