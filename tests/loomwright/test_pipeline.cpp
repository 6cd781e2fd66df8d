// Reading the pipeline file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loomwright/loomwright.hpp"
#include "temp_workspace.hpp"
#include "../support/xml_encodings.hpp"

namespace loomwright {
namespace {

namespace fs = std::filesystem;

// Checks how a pipeline XML file turns into the engine's spec, and which error text comes back
// when it can't. Input goes in either through the Loomwright constructor, given a file and a
// workspace folder, or straight through read_pipeline, and a refusal arrives as a PipelineError
// whose message is compared. The first two tests read fixed files below this folder, while the
// others write their own into a TempFolder. Some tests switch something outside their own objects,
// the capture of standard error or the forced walk, and must switch it back before they end.
const fs::path kData = fs::path(VEXO_TEST_DATA_DIR) / "loomwright";

TEST(Pipeline, ReadsInputsInOrderWithOptionsAndColumns) {
    const fs::path workspace = kData / "workspace";
    const Loomwright engine((workspace / "loomwright.xml").string(), workspace);
    // A reference into the engine's own spec, so the engine has to outlive it.
    const auto& inputs = engine.spec().inputs;
    // Stops the test on a wrong count, because the indexes 0 to 2 below would otherwise run past
    // the end.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(engine.spec().path, (workspace / "loomwright.xml").string());

    const Input& points = inputs[0];
    EXPECT_EQ(points.id, "1");
    EXPECT_EQ(points.name, "points");
    EXPECT_EQ(points.label, "Points");
    EXPECT_EQ(points.format, "CSV");
    EXPECT_EQ(points.declared_location, "data/points.csv");
    // The expected path is built from the engine's own workspace path, not from the local one, so
    // the check doesn't depend on both being spelled alike.
    EXPECT_EQ(points.location, (engine.workspace_path() / "data" / "points.csv").string());
    EXPECT_TRUE(fs::path(points.location).is_absolute());
    EXPECT_EQ(points.columns,
              (std::vector<ColumnDecl>{{"when", ColumnKind::DATETIME}, {"code", ColumnKind::STRING}}));
    EXPECT_TRUE(points.options.empty());

    // "./data" loses its "." in the joined location; the format stays as written.
    EXPECT_EQ(inputs[1].format, "json");
    EXPECT_EQ(inputs[1].declared_location, "./data/regions.json");
    EXPECT_EQ(inputs[1].location, (engine.workspace_path() / "data" / "regions.json").string());

    const Input& days = inputs[2];
    // Copied into a vector of pairs so that one comparison covers names, values and their order.
    // The last value also shows that blanks at both ends survive and that the ampersand arrives
    // unescaped.
    std::vector<std::pair<std::string, std::string>> options(days.options.begin(), days.options.end());
    EXPECT_EQ(options, (std::vector<std::pair<std::string, std::string>>{
                           {"temporalFiles", "day0.tsv|day1.tsv|sub/day2.tsv"},
                           {"collectionTimeMode", "index"},
                           {"note", " kept as written, & unescaped "}}));
    // A lookup gives a pointer: non-null for an option that is set, null for one the file leaves
    // out.
    ASSERT_NE(days.option("collectionTimeMode"), nullptr);
    EXPECT_EQ(days.option("collectionTimeDelta"), nullptr);
}

TEST(Pipeline, MalformedFilesAreRefusedWithTheLine) {
    struct Case {
        std::string file;
        std::string message;  // after "pipeline file '<path>'"
    };
    // Each message begins right after the closing quote of the path. That is why most start with a
    // comma and a line number, while the encoding case, which has no line, starts with a blank.
    const std::vector<Case> cases = {
        {"not_well_formed.xml", ", line 4: not well-formed XML: Premature end of data in tag loomwright"},
        {"wrong_root.xml", ", line 1: the root element is <specifications>, expected <loomwright>"},
        {"missing_format.xml", ", line 2: <input> lacks the attribute 'format'"},
        {"empty_id.xml", ", line 2: <input> has an empty id"},
        {"unknown_attribute.xml", ", line 2: <input> has an unknown attribute 'path'"},
        {"unknown_element.xml", ", line 3: unexpected element <filter> in <input>"},
        {"unknown_column_type.xml",
         ", line 3: unknown column type 'DATE' (expected INTEGER, FLOAT, BOOLEAN, STRING or DATETIME)"},
        {"duplicate_option.xml", ", line 4: input '1' sets the option 'temporalFiles' twice"},
        {"stray_text.xml", ", line 3: unexpected text in <loomwright>"},
        {"external_entity.xml", ", line 2: document type declarations are not allowed"},
        {"internal_entity.xml", ", line 3: document type declarations are not allowed"},
        {"too_deep.xml", ", line 4: not well-formed XML: elements nested deeper than 256 levels"},
        {"bad_version.xml", ", line 1: unsupported pipeline version '2' (this engine reads version 1)"},
        {"unreadable_encoding.xml",
         " is not read: it declares the encoding 'EBCDIC-US'; a pipeline file is read in UTF-8 or UTF-16 only"},
    };
    // What libxml2 reports goes into the error, never to standard error.
    ::testing::internal::CaptureStderr();
    // The whole table runs under one capture, so a single check after the loop covers what each
    // case might have printed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (kData / "malformed" / c.file).string();
        try {
            (void)read_pipeline(path, kData);
            // Records the failure without leaving the loop, so the remaining files are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const PipelineError& e) {
            const std::string expected = "pipeline file '" + path + "'" + c.message;
            // Compares only the beginning, as long as the expected text, so a message may go on
            // after it, for instance with more of the parser's wording. A shorter message is not
            // padded and simply compares unequal; the full text is printed on failure.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
        }
    }
    // Ends the capture as well as returning the text, so it has to run after the last case.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Pipeline, MissingFilesAndFolders) {
    const testing::TempFolder folder;
    // Turns a call into its error text. A call that succeeds yields "(no error)", which then shows
    // up in the failed comparison.
    auto message = [](auto&& make) -> std::string {
        try {
            make();
        } catch (const PipelineError& e) {
            return e.what();
        }
        return "(no error)";
    };
    const std::string missing = (folder.path() / "loomwright.xml").string();
    // At this point nothing has been written to the folder; the same path gets a file further
    // down.
    EXPECT_EQ(message([&] { Loomwright(missing, folder.path()); }),
              "pipeline file '" + missing + "' does not exist");
    EXPECT_EQ(message([&] { Loomwright(folder.path().string(), folder.path()); }),
              "pipeline file '" + folder.path().string() + "' is not a file");
    const fs::path no_folder = folder.path() / "nowhere";
    // Both the file and the folder are absent here, and the error names the folder, which fixes
    // which of the two problems is reported first.
    EXPECT_EQ(message([&] { Loomwright(missing, no_folder); }),
              "the workspace folder '" + no_folder.string() + "' does not exist or is not a folder");

    // An empty pipeline is valid and serves nothing.
    folder.write("loomwright.xml", "<loomwright><!-- nothing yet --></loomwright>");
    const Loomwright engine(missing, folder.path());
    EXPECT_TRUE(engine.spec().inputs.empty());
    EXPECT_EQ(engine.get_dataset("1"), nullptr);
    EXPECT_NO_THROW(engine.run());
}

// An element of very many attributes is refused, with its line, before
// libxml2 (which compares each attribute with every one before it) reads
// the file.
TEST(Pipeline, AnElementOfTooManyAttributesIsRefusedBeforeItIsParsed) {
    const testing::TempFolder folder;
    std::string attributes;
    for (int i = 0; i < 20000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    folder.write("loomwright.xml", "<loomwright>\n<input id=\"1\" format=\"CSV\" location=\"a.csv\"" + attributes +
                                       "/></loomwright>");
    const std::string path = (folder.path() / "loomwright.xml").string();
    try {
        Loomwright(path, folder.path());
        ADD_FAILURE() << "read";
    } catch (const PipelineError& e) {
        EXPECT_EQ(std::string(e.what()), "pipeline file '" + path +
                                             "', line 2: the element <input> has 20003 attributes, more than the "
                                             "32 any element of a pipeline file has");
    }
}

// A pipeline file is read in UTF-8 or UTF-16, and the bound on an element's
// attributes counts what the parser reads: an element of 100000 attributes
// costs the parser nothing (libxml2 allocates nothing for it), refused by
// the bound in UTF-16 and for its encoding in EBCDIC (IBM037) and UTF-7; a
// pipeline in UTF-16 reads as it does in UTF-8.
TEST(Pipeline, OnlyUtf8AndUtf16AreReadAndTheAttributeBoundCountsWhatTheParserReads) {
    using xml_encodings::encode;
    const testing::TempFolder folder;
    const std::string path = (folder.path() / "loomwright.xml").string();
    const auto declared = [](const char* encoding) {
        return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n";
    };
    const std::string body = "<loomwright>\n<input id=\"1\" format=\"CSV\" location=\"a.csv\"" +
                             xml_encodings::many_attributes(100000) + "/></loomwright>";
    const std::string way_out = "; a pipeline file is read in UTF-8 or UTF-16 only: save it as UTF-8";
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // The UTF-16 mark is put in front as raw bytes, outside the encoded text. The EBCDIC case
    // encodes its declaration too, and is reported by how it is written; the UTF-7 case keeps a
    // plain declaration, and is reported by the name declared there.
    const Case cases[] = {
        {"UTF-16", "\xFE\xFF" + encode(declared("UTF-16") + body, "UTF-16BE"),
         "', line 3: the element <input> has 100003 attributes, more than the 32 any element of a pipeline file has"},
        {"EBCDIC", encode(declared("IBM037") + body, "IBM037"), "' is not read: it is written in EBCDIC" + way_out},
        {"UTF-7 after its declaration", declared("UTF-7") + encode(body, "UTF-7"),
         "' is not read: it declares the encoding 'UTF-7'" + way_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("loomwright.xml", c.bytes);
        // Set up anew for each case, just before the read, so that the count belongs to this file
        // alone.
        const xml_encodings::LibxmlAllocations work;
        try {
            Loomwright(path, folder.path());
            ADD_FAILURE() << "read";
        } catch (const PipelineError& e) {
            EXPECT_EQ(std::string(e.what()), "pipeline file '" + path + c.message);
        }
        EXPECT_EQ(work.count(), 0u);
    }
    // Little-endian this time, where the refused case above was big-endian, and with a letter
    // outside ASCII to show that the text is converted.
    folder.write("loomwright.xml", "\xFF\xFE" + encode(declared("UTF-16") +
                                                       "<loomwright><input id=\"1\" name=\"Bl\u00fcte\" "
                                                       "format=\"CSV\" location=\"a.csv\"/></loomwright>",
                                                       "UTF-16LE"));
    folder.write("a.csv", "x\n1\n");
    const xml_encodings::LibxmlAllocations work;
    const Loomwright engine(path, folder.path());
    ASSERT_EQ(engine.spec().inputs.size(), 1u);
    EXPECT_EQ(engine.spec().inputs[0].name, "Bl\u00fcte");
    // Shows that the counter does notice the parser at work; without this, the zeros above would
    // prove nothing.
    EXPECT_GT(work.count(), 0u);
}

// The pipeline file is opened once below the workspace folder: a link
// there that leads out of it is refused unread and named, however it points
// out; a link that stays inside is followed where the kernel can hold the
// open below the folder (openat2), and refused by the walk that stands in
// for it elsewhere.
TEST(Pipeline, APipelineLinkedOutOfTheWorkspaceIsNeverRead) {
    const testing::TempFolder folder;
    const std::string valid = R"(<loomwright><input id="1" format="CSV" location="a.csv"/></loomwright>)";
    // Both targets hold the same valid pipeline, so a refusal can only come from the link, never
    // from the content.
    folder.write("outside/secret.xml", valid);
    folder.write("ws/pipelines/main.xml", valid);
    const fs::path ws = folder.path() / "ws";
    const std::string pipeline = (ws / "loomwright.xml").string();
    const std::string leaves = "pipeline file '" + pipeline +
                               "' is a symbolic link that leads out of the workspace folder '" + ws.string() +
                               "'; it is not read";
    const std::string refused =
        "pipeline file '" + pipeline + "' is a symbolic link, which is not followed; it is not read";
    // Relative targets start from the folder that holds the link. The third goes down into
    // pipelines, up to ws, up again and then into outside, so it leaves although it begins inside.
    // With walk set, both an inner and an outer target give the same message, since there the link
    // itself is refused wherever it leads.
    const struct {
        fs::path target;
        bool walk;
        std::string error;  // empty: read
    } cases[] = {
        {"../outside/secret.xml", false, leaves},
        {folder.path() / "outside" / "secret.xml", false, leaves},
        {"pipelines/../../outside/secret.xml", false, leaves},
        {"pipelines/main.xml", false, ""},
        {"../outside/secret.xml", true, refused},
        {"pipelines/main.xml", true, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string() + (c.walk ? " (walk)" : ""));
        // The old link has to go first, as creating one over an existing name fails. In the first
        // round there is none, which remove accepts without an error.
        fs::remove(ws / "loomwright.xml");
        fs::create_symlink(c.target, ws / "loomwright.xml");
        force_beneath_walk(c.walk);
        std::string error;
        try {
            EXPECT_EQ(read_pipeline(pipeline, ws).inputs.size(), 1u);
        } catch (const PipelineError& e) {
            error = e.what();
        }
        // Switched back after a read and after a refusal alike, so the forced walk doesn't carry
        // over into later tests.
        force_beneath_walk(false);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace loomwright
