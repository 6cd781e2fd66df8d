// The engine: declaration checks, lookup, temporal collections, the
// workspace boundary, the cache and concurrent readers.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loomwright/loomwright.hpp"
#include "loomwright/paths.hpp"
#include "loomwright/readers.hpp"
#include "temp_workspace.hpp"

namespace loomwright {
namespace {

namespace fs = std::filesystem;
using vexo::ColumnType;
using vexo::Json;

// Runs the engine on workspaces built on disk, and on one example from the test data, and checks
// both what it serves and the exact text of what it refuses. The Engine fixture prepares a
// workspace with links that lead out of it; a test adds files with write or source, and make then
// writes loomwright.xml and opens an engine on it. Files made by source hold their own path in the
// column src, so src_of tells which file a table came from. EngineOpen repeats the tests of
// opening files for both ways of opening them.
const fs::path kData = fs::path(VEXO_TEST_DATA_DIR) / "loomwright";

// root/ws is the workspace; root/outside holds a file that must never be
// read. It is malformed on purpose: reading it would give a ReadError, not
// the PathError of a refused path.
class Engine : public ::testing::Test {
protected:
    // One link is relative and one absolute, so both kinds are covered. A relative target counts
    // from the folder that holds the link: from ws/data, "../../outside" is the folder next to ws.
    // The folder data has to exist before links can be made in it.
    Engine() {
        folder_.write("outside/secret.csv", "a,b\n1,2,3\n");
        fs::create_directories(ws() / "data");
        fs::create_symlink("../../outside/secret.csv", ws() / "data" / "escape.csv");
        fs::create_symlink(folder_.path() / "outside", ws() / "data" / "outdir");
    }

    [[nodiscard]] fs::path ws() const { return folder_.path() / "ws"; }
    [[nodiscard]] fs::path secret() const { return folder_.path() / "outside" / "secret.csv"; }

    // Counts paths from the workspace, whereas folder_.write counts from the folder above it,
    // where outside lies too.
    void write(const fs::path& relative, const std::string& text) const {
        folder_.write(fs::path("ws") / relative, text);
    }

    // Replaces loomwright.xml on each call, so one test can open several engines in turn over the
    // same data files. The files an input names need not exist yet, which the tests of missing and
    // late files rely on.
    std::unique_ptr<Loomwright> make(const std::string& inputs, EngineOptions options = {}) const {
        write("loomwright.xml", "<loomwright>\n" + inputs + "\n</loomwright>\n");
        return std::make_unique<Loomwright>((ws() / "loomwright.xml").string(), ws(), options);
    }

    // A one-row CSV whose column "src" names the file.
    void source(const std::string& relative) const { write(relative, "src\n" + relative + "\n"); }

    // A null table becomes "(none)", so an identifier that finds nothing can stand in the same
    // list of expected values as the others. Any other table must have a text column src and at
    // least one row.
    static std::string src_of(const std::shared_ptr<const vexo::Table>& table) {
        if (!table) return "(none)";
        return table->column("src").cell(0).get<std::string>();
    }

private:
    testing::TempFolder folder_;
};

// Gives the message of the E that f throws, or "(no error)" when f returns. An exception of
// another type is not caught here and fails the test, so a comparison with the result checks the
// type of the error as well as its text.
template <class E, class F>
std::string error_text(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ExampleWorkspace, ServesCsvJsonAndTemporalTsv) {
    const fs::path workspace = kData / "workspace";
    const Loomwright engine((workspace / "loomwright.xml").string(), workspace);
    EXPECT_NO_THROW(engine.run());
    // Without an argument, run throws when it finds a problem. With one it returns ok and a
    // message instead, and false makes it read the contents of the inputs too, not just look for
    // their files.
    const auto [ok, message] = engine.run(false);
    EXPECT_TRUE(ok) << message;

    const auto points = engine.get_dataset("1");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->num_rows(), 3u);
    EXPECT_EQ(points->column("x").type(), ColumnType::Int64);
    EXPECT_EQ(points->column("y").type(), ColumnType::Float64);
    // A missing cell does not change the type of its column: y stays Float64 here, and when stays
    // Datetime below.
    EXPECT_TRUE(points->column("y").is_missing(1));
    EXPECT_EQ(points->column("when").type(), ColumnType::Datetime);
    EXPECT_TRUE(points->column("when").is_missing(2));
    // The leading zeros show that the cell is kept as text; as a number it would be 7.
    EXPECT_EQ(points->column("code").cell(0), "007");
    EXPECT_EQ(points->column("kind").cell(2), "c, d");

    const auto regions = engine.get_dataset("Regions");
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions->column("shape").type(), ColumnType::Object);
    EXPECT_EQ(regions->column("shape").cell(0)["type"], "Point");

    const auto day2 = engine.get_dataset("days", Json(2));
    ASSERT_NE(day2, nullptr);
    EXPECT_EQ(day2->num_rows(), 3u);
    EXPECT_EQ(day2->column("step").cell(0), 2);
}

// The declarations stand in the opposite order to the preference: the label "5" comes before the
// id 5, and the name "sales" before the label "sales". A lookup that took the first match of any
// kind would serve a.csv and b.csv for them.
TEST_F(Engine, LookupPrefersIdThenLabelThenName) {
    source("data/a.csv");
    source("data/b.csv");
    source("data/c.csv");
    source("data/d.csv");
    const auto engine = make(R"(
        <input id="9" name="n9" label="5" format="CSV" location="data/a.csv"/>
        <input id="8" name="sales" label="other" format="CSV" location="data/b.csv"/>
        <input id="5" name="five" label="x" format="CSV" location="data/c.csv"/>
        <input id="7" name="s7" label="sales" format="CSV" location="data/d.csv"/>)");
    struct Case {
        std::string identifier, src;
    };
    const std::vector<Case> cases = {
        {"5", "data/c.csv"},      // id 5 wins over the earlier label "5"
        {"sales", "data/d.csv"},  // label wins over the earlier name
        {"n9", "data/a.csv"},     // name last
        {"other", "data/b.csv"}, {"missing", "(none)"}, {"", "(none)"},
    };
    // An unknown identifier and an empty one both give a null table and no exception, which src_of
    // turns into "(none)".
    for (const Case& c : cases) {
        EXPECT_EQ(src_of(engine->get_dataset(c.identifier)), c.src) << c.identifier;
    }
}

// Entries count from the folder of the location, here data, and not from the workspace. So
// "./sub/t2.csv" is data/sub/t2.csv, and "sub/../t1.csv" is data/t1.csv, which makes positions 1
// and 3 the same file.
TEST_F(Engine, TemporalPositionsSelectFiles) {
    source("data/t0.csv");
    source("data/t1.csv");
    source("data/sub/t2.csv");
    source("data/single.csv");
    const auto engine = make(R"(
        <input id="c" format="CSV" location="data/t0.csv">
          <option key="temporalFiles">t0.csv|t1.csv|./sub/t2.csv|sub/../t1.csv</option>
        </input>
        <input id="plain" format="CSV" location="data/single.csv"/>
        <input id="one" format="CSV" location="data/single.csv">
          <option key="temporalFiles">t1.csv</option>
        </input>)");
    EXPECT_NO_THROW(engine->run());
    EXPECT_EQ(src_of(engine->get_dataset("c")), "data/t0.csv");
    // A null time means the same as no time: the first position.
    EXPECT_EQ(src_of(engine->get_dataset("c", Json())), "data/t0.csv");
    EXPECT_EQ(src_of(engine->get_dataset("c", Json(0))), "data/t0.csv");
    EXPECT_EQ(src_of(engine->get_dataset("c", Json(1))), "data/t1.csv");
    // JSON holds signed and unsigned integers as different kinds of number, and both have to work
    // as a position.
    EXPECT_EQ(src_of(engine->get_dataset("c", Json(std::uint64_t{2}))), "data/sub/t2.csv");
    EXPECT_EQ(src_of(engine->get_dataset("c", Json(3))), "data/t1.csv");
    EXPECT_EQ(error_text<vexo::IndexError>([&] { (void)engine->get_dataset("c", Json(4)); }),
              "input 'c': time position 4 is out of range for 4 temporal files");
    // A negative position does not count from the end; it is out of range like one past the last.
    EXPECT_EQ(error_text<vexo::IndexError>([&] { (void)engine->get_dataset("c", Json(-1)); }),
              "input 'c': time position -1 is out of range for 4 temporal files");
    // The type decides, not the value: 1.0 is refused although it is a whole number, and so is the
    // text "1" below.
    EXPECT_EQ(error_text<vexo::TypeError>([&] { (void)engine->get_dataset("c", Json(1.0)); }),
              "input 'c': the time of a temporal collection is an integer position, not 1.0");
    EXPECT_THROW((void)engine->get_dataset("c", Json("1")), vexo::TypeError);

    // Inputs without a collection ignore the time; a single entry is no
    // collection.
    EXPECT_EQ(src_of(engine->get_dataset("plain", Json(7))), "data/single.csv");
    // The only entry names t1.csv, yet the file at the location is served.
    EXPECT_EQ(src_of(engine->get_dataset("one", Json(0))), "data/single.csv");
}

TEST_F(Engine, PathsLeavingTheWorkspaceAreRefusedUnread) {
    source("data/a.csv");
    fs::create_symlink("a.csv", ws() / "data" / "alias.csv");
    struct Case {
        std::string location;
        bool inside;
    };
    // Where a path ends decides, not how it is written. "data/../../outside" climbs one level more
    // than it went down and leaves, while "data/../data/a.csv" comes back to a file inside. In the
    // same way an absolute path is accepted if it lies in the workspace.
    const std::vector<Case> cases = {
        {"../outside/secret.csv", false},  {"data/../../outside/secret.csv", false},
        {secret().string(), false},        {"data/escape.csv", false},  // symlink to a file outside
        {"data/outdir/secret.csv", false},                              // symlinked folder outside
        {"data/alias.csv", true},                                       // symlink inside
        {"data/../data/a.csv", true},      {(ws() / "data" / "a.csv").string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const auto engine = make(R"(<input id="p" format="CSV" location=")" + c.location + R"("/>)");
        if (c.inside) {
            EXPECT_EQ(src_of(engine->get_dataset("p")), "data/a.csv");
            // The path comes back with links and dots resolved, so data/alias.csv gives
            // data/a.csv. The two sides can be compared as they are because TempFolder makes its
            // own path canonical.
            EXPECT_EQ(engine->file_path("p"), ws() / "data" / "a.csv");
            EXPECT_NO_THROW(engine->run());
            continue;
        }
        // The message quotes the location as it was declared, not the place it leads to.
        const std::string expected = "input 'p': location '" + c.location +
                                     "' leaves the workspace folder '" + ws().string() + "' and is not read";
        EXPECT_EQ(error_text<PathError>([&] { (void)engine->get_dataset("p"); }), expected);
        EXPECT_EQ(error_text<PathError>([&] { (void)engine->file_path("p"); }), expected);
        // The same text comes out in three ways: get_dataset and file_path throw it as a
        // PathError, run throws it as a PipelineError, and run with an argument returns it in its
        // result.
        EXPECT_EQ(error_text<PipelineError>([&] { engine->run(); }), expected);
        const auto result = engine->run(false);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, expected);
    }
}

TEST_F(Engine, TemporalEntriesLeavingTheWorkspaceAreRefused) {
    source("data/t0.csv");
    const auto engine = make(R"(
        <input id="c" format="CSV" location="data/t0.csv">
          <option key="temporalFiles">t0.csv|../../outside/secret.csv|)" +
                             secret().string() + R"(</option>
        </input>)");
    // An entry that is refused does not stop the others of its collection from being served.
    EXPECT_EQ(src_of(engine->get_dataset("c", Json(0))), "data/t0.csv");
    // Entries are numbered from 0 in messages, like the time positions that select them.
    EXPECT_EQ(error_text<PathError>([&] { (void)engine->get_dataset("c", Json(1)); }),
              "input 'c': temporal entry 1 '../../outside/secret.csv' leaves the workspace folder '" +
                  ws().string() + "' and is not read");
    EXPECT_THROW((void)engine->get_dataset("c", Json(2)), PathError);
    const auto result = engine->run(true);
    EXPECT_FALSE(result.ok);
    // Both refused entries are reported in one message, so each is looked for on its own.
    EXPECT_NE(result.message.find("temporal entry 1 '../../outside/secret.csv' leaves"), std::string::npos);
    EXPECT_NE(result.message.find("temporal entry 2 '" + secret().string() + "' leaves"), std::string::npos);

    // The location of a collection is only a base folder, but it is held to
    // the same boundary.
    source("data/t1.csv");
    // From the base folder ws/../outside, the entry "../ws/data/t1.csv" leads back to
    // ws/data/t1.csv. It is therefore served although the location lies outside and base.csv does
    // not exist; the run below still reports the location.
    const auto based_outside = make(R"(
        <input id="c" format="CSV" location="../outside/base.csv">
          <option key="temporalFiles">../ws/data/t0.csv|../ws/data/t1.csv</option>
        </input>)");
    EXPECT_EQ(src_of(based_outside->get_dataset("c", Json(1))), "data/t1.csv");
    EXPECT_EQ(based_outside->run(true).message,
              "input 'c': location '../outside/base.csv' leaves the workspace folder '" + ws().string() +
                  "' and is not read");
}

TEST_F(Engine, RunReportsEveryProblemNamingItsInput) {
    source("data/a.csv");
    write("data/scan.png", "not really a png");
    write("data/bad.csv", "a,b\n1,2,3\n");
    fs::create_directories(ws() / "data" / "folder.csv");
    fs::create_directories(ws() / "data" / "series");
    // Each input has at most one thing wrong, so each problem appears by itself: x names a file
    // that exists, and only its format is unknown. The formats "csv", "png" and "Dicom" are
    // accepted in their mixed letter case. Problems are joined with "; " in the order of the
    // inputs, and the inputs of a duplicate are counted from 1.
    const auto engine = make(R"(
        <input id="a" format="CSV" location="data/a.csv"/>
        <input id="a" format="CSV" location="data/a.csv"/>
        <input id="x" format="XLSX" location="data/a.csv"/>
        <input id="m" format="TSV" location="data/missing.tsv"/>
        <input id="d" format="CSV" location="data/folder.csv"/>
        <input id="img" format="png" location="data/scan.png"/>
        <input id="b" format="csv" location="data/bad.csv"/>
        <input id="series" format="Dicom" location="data/series"/>)");
    // A DICOM series may be a folder: no problem is reported for it.
    const std::string expected =
        "input 'a' is declared more than once (inputs 1 and 2); "
        "input 'x': unknown format 'XLSX' (expected CSV, TSV, JSON or an image or volume format); "
        "input 'm': location 'data/missing.tsv' does not exist; "
        "input 'd': location 'data/folder.csv' is not a file";
    // The lazy run does not mention input b, because it does not read the files and so cannot see
    // the malformed line.
    EXPECT_EQ(error_text<PipelineError>([&] { engine->run(); }), expected);
    const auto lazy = engine->run(true);
    EXPECT_FALSE(lazy.ok);
    EXPECT_EQ(lazy.message, expected);
    // Reading every input also finds the malformed file.
    const auto eager = engine->run(false);
    EXPECT_EQ(eager.message,
              expected + "; input 'b': location 'data/bad.csv': line 2: 3 fields, but the header has 2");

    // A request for one table reports only that input's own problem; the duplicate id and the
    // unknown format do not get in its way.
    EXPECT_EQ(error_text<ReadError>([&] { (void)engine->get_dataset("b"); }),
              "input 'b': location 'data/bad.csv': line 2: 3 fields, but the header has 2");
    EXPECT_EQ(error_text<ReadError>([&] { (void)engine->get_dataset("m"); }),
              "input 'm': location 'data/missing.tsv' does not exist");
    // An image input is a valid declaration but has no table. The host asks for its place with
    // file_path instead, which gives an empty result, not an error, for an unknown identifier.
    EXPECT_EQ(error_text<PipelineError>([&] { (void)engine->get_dataset("img"); }),
              "input 'img': the png file at its location is read by the host, not served as a table");
    EXPECT_EQ(engine->file_path("img"), ws() / "data" / "scan.png");
    EXPECT_EQ(engine->file_path("nothing"), std::nullopt);
}

TEST(Formats, DirectReadFormatsMatchInAnyLetterCase) {
    for (const std::string_view format : direct_read_formats()) {
        EXPECT_TRUE(is_direct_read_format(format)) << format;
        std::string lower(format);
        // Shifts a capital letter to the small one, as 'D' to 'd'. This holds for the letters A to
        // Z only, so a format name with a digit or another sign would need a different conversion
        // here.
        for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
        EXPECT_TRUE(is_direct_read_format(lower)) << lower;
    }
    EXPECT_TRUE(is_direct_read_format("Dicom"));
    // Matching takes the whole name: a trailing space or an extra letter is enough to miss, and
    // the formats read as tables do not count as direct ones.
    for (const char* other : {"CSV", "tsv", "JSON", "", "PNG ", "PNGX", "XLSX", "ima"}) {
        EXPECT_FALSE(is_direct_read_format(other)) << other;
    }
}

TEST_F(Engine, CacheKeepsTablesAndRetriesFailures) {
    source("data/t0.csv");
    source("data/t1.csv");
    const std::string inputs = R"(
        <input id="c" format="CSV" location="data/t0.csv">
          <option key="temporalFiles">t0.csv|t1.csv</option>
        </input>
        <input id="late" format="CSV" location="data/late.csv"/>)";
    {
        // Comparing two shared pointers compares addresses, so equal means the very same table
        // object out of the cache, not merely equal contents.
        const auto engine = make(inputs);
        const auto first = engine->get_dataset("c");
        EXPECT_EQ(engine->get_dataset("c", Json(0)), first);  // the same file, the same table
        EXPECT_NE(engine->get_dataset("c", Json(1)), first);
        engine->clear_cache();
        // The variable first still holds the old table, so its memory cannot be used again for the
        // new one and the addresses are bound to differ after a second read.
        EXPECT_NE(engine->get_dataset("c"), first);

        // A failed read is not remembered.
        EXPECT_THROW((void)engine->get_dataset("late"), ReadError);
        source("data/late.csv");
        EXPECT_EQ(src_of(engine->get_dataset("late")), "data/late.csv");
    }
    {
        // With room for one table, reading position 1 pushes out position 0. The table t0 stays
        // usable all the same, since the test holds a share of it.
        const auto engine = make(inputs, {.cache_capacity = 1});
        const auto t0 = engine->get_dataset("c", Json(0));
        EXPECT_EQ(engine->get_dataset("c", Json(0)), t0);
        (void)engine->get_dataset("c", Json(1));  // evicts t0
        EXPECT_NE(engine->get_dataset("c", Json(0)), t0);
    }
    {
        // Capacity 0 turns the cache off. Both results live until the comparison is done, so two
        // separate reads cannot end up at one address.
        const auto engine = make(inputs, {.cache_capacity = 0});
        EXPECT_NE(engine->get_dataset("c"), engine->get_dataset("c"));
    }
}

TEST_F(Engine, TwoThreadsReadTheSameDatasetOnce) {
    std::string text = "x,y,label\n";
    // The file is large so that its reading takes a while, which makes it likely that the second
    // thread asks while the first is still reading.
    constexpr int rows = 200000;
    for (int i = 0; i < rows; ++i)
        text += std::to_string(i) + "," + std::to_string(i * 0.5) + ",r" + std::to_string(i % 7) + "\n";
    write("data/big.csv", text);
    const auto engine = make(R"(<input id="big" format="CSV" location="data/big.csv"/>)");

    // Neither thread goes on until both have arrived, so the two requests start as close together
    // as possible.
    std::latch start(2);
    std::shared_ptr<const vexo::Table> results[2];
    std::thread threads[2];
    for (int k = 0; k < 2; ++k) {
        // k is captured by value because the loop changes it while the threads run. Each thread
        // writes only its own slot of results, and the test reads them after the joins, so no lock
        // is needed.
        threads[k] = std::thread([&, k] {
            start.arrive_and_wait();
            results[k] = engine->get_dataset("big");
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(results[0], nullptr);
    EXPECT_EQ(results[0], results[1]);  // one read, one shared table
    EXPECT_EQ(results[0]->num_rows(), static_cast<std::size_t>(rows));
    EXPECT_EQ(results[0]->column("x").cell(rows - 1), rows - 1);
    // Row 8 has the label "r1", since 8 % 7 is 1.
    EXPECT_EQ(results[0]->column("label").cell(8), "r1");
}

TEST_F(Engine, LongFilesAreReadLikeShortOnes) {
    // A long file is read in blocks on several threads, a short one in one
    // go; both give the reader's table of the file's text.
    std::string csv = "x,label,note\n";
    std::string json = "[";
    // Goes on until the CSV text has 1.5 MiB (3 << 19 is 1572864 bytes). Both texts grow by one
    // row in each turn, so the two tables must have the same number of rows.
    for (int i = 0; csv.size() < (std::size_t{3} << 19); ++i) {
        // Every hundredth row, from row 0 on, has a quoted cell with a line break in it. Such a
        // break does not end a row, so a reader that cut its blocks at just any line break would
        // split the cell.
        csv += std::to_string(i) + ",r" + std::to_string(i % 5) + (i % 100 == 0 ? ",\"a\nb\"\n" : ",\n");
        json += (i ? "," : "") + std::string(R"({"x": )") + std::to_string(i) + "}";
    }
    json += "]";
    write("data/long.csv", csv);
    write("data/long.json", json);
    write("data/short.csv", "x,label,note\n1,r1,\n");
    const auto engine = make(R"(<input id="long" format="CSV" location="data/long.csv"/>
        <input id="json" format="JSON" location="data/long.json"/>
        <input id="short" format="CSV" location="data/short.csv"/>)");
    const auto long_table = engine->get_dataset("long");
    // Reads the same text directly with the reader, as the measure for the table that the engine
    // makes from the file.
    const auto want = read_delimited(csv, ',');
    // The loop below takes its row numbers from want, so it must not start if long_table has a
    // different number of rows.
    ASSERT_EQ(long_table->num_rows(), want->num_rows());
    for (const std::string& name : want->column_names()) {
        // Looks at a sample to keep the test short. The step shares no factor with 5 or 100, so
        // the sample moves through the repeating pattern: rows 0, 997 and 1994 have the labels r0,
        // r2 and r4.
        for (std::size_t r = 0; r < want->num_rows(); r += 997) {
            ASSERT_EQ(long_table->cell(r, name), want->cell(r, name)) << name << " row " << r;
        }
    }
    EXPECT_EQ(long_table->column("note").cell(0), "a\nb");
    EXPECT_EQ(engine->get_dataset("json")->num_rows(), long_table->num_rows());
    EXPECT_EQ(engine->get_dataset("short")->column("label").cell(0), "r1");
}

TEST_F(Engine, ConcurrentReadersWithEvictionGetTheirOwnFiles) {
    std::string entries;
    constexpr int files = 5;
    for (int f = 0; f < files; ++f) {
        source("data/t" + std::to_string(f) + ".csv");
        entries += (f ? "|" : "") + std::string("t") + std::to_string(f) + ".csv";
    }
    // Five files share a cache for two tables, so the threads keep pushing out each other's
    // tables.
    const auto engine = make(R"(<input id="c" format="CSV" location="data/t0.csv">
        <option key="temporalFiles">)" +
                                 entries + R"(</option></input>)",
                             {.cache_capacity = 2});
    std::latch start(4);
    std::vector<std::thread> threads;
    // One counter for each thread, so they count without a lock and the test checks them after the
    // joins.
    std::vector<int> mismatches(4, 0);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            start.arrive_and_wait();
            for (int i = 0; i < 100; ++i) {
                // Steps of 3 through 5 files reach each of them: thread 0 asks for 0, 3, 1, 4, 2
                // and starts again. Adding k makes the threads start at different files.
                const int f = (i * 3 + k) % files;
                if (src_of(engine->get_dataset("c", Json(f))) != "data/t" + std::to_string(f) + ".csv") {
                    ++mismatches[k];
                }
                // Clears the cache at turns 0, 25, 50 and 75 while other threads may be reading,
                // which must not disturb the tables they are given.
                if (i % 25 == 0) engine->clear_cache();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The checks of the workspace boundary and the open that follows them are
// one step: the kernel refuses a path that leaves the workspace when the
// file is opened, with openat2 or, where the kernel lacks it, with a walk
// that refuses every symbolic link. Each test runs both ways.
class EngineOpen : public Engine, public ::testing::WithParamInterface<bool> {
protected:
    EngineOpen() { force_beneath_walk(GetParam()); }
    // The setting outlives the fixture, so it is put back here; otherwise tests that run later in
    // the process would use the walk too.
    ~EngineOpen() override { force_beneath_walk(false); }
};

// The parameter is the value given to force_beneath_walk, and the names show in the test report
// which way failed.
INSTANTIATE_TEST_SUITE_P(Ways, EngineOpen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

TEST_P(EngineOpen, AFileSwappedForASymlinkOutsideIsNeverRead) {
    source("data/a.csv");
    fs::create_symlink("../../outside/secret.csv", ws() / "data" / "out.csv");
    fs::copy_file(ws() / "data" / "a.csv", ws() / "data" / "p.csv");
    // Without a cache each of the requests below has to open the file again. With one, the first
    // table would be served for all of them and the swapping would go unnoticed.
    const auto engine = make(R"(<input id="p" format="CSV" location="data/p.csv"/>)", {.cache_capacity = 0});

    // Another process swaps the file for a symbolic link that leaves the
    // workspace, and back, as fast as it can.
    const std::string target = (ws() / "data" / "p.csv").string();
    // New entries are made under spare names in the same folder and then renamed over p.csv. A
    // rename replaces its target in one step, so the engine finds either the file or the link
    // there and never a gap, which would give a ReadError and be counted as an escape.
    const std::string file_tmp = (ws() / "data" / "p.file").string();
    const std::string link_tmp = (ws() / "data" / "p.link").string();
    const std::string inside = (ws() / "data" / "a.csv").string();
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            // A hard link to a.csv puts the regular file back without copying it, so what is
            // served still has "data/a.csv" in its src cell.
            if (::link(inside.c_str(), file_tmp.c_str()) == 0)
                (void)std::rename(file_tmp.c_str(), target.c_str());
            if (::symlink("../../outside/secret.csv", link_tmp.c_str()) == 0) {
                (void)std::rename(link_tmp.c_str(), target.c_str());
            }
        }
    });
    int served = 0;
    int refused = 0;
    int escaped = 0;
    std::string first_escape;
    for (int i = 0; i < 4000; ++i) {
        // Being served and being refused are both right, depending on what stands at p.csv at that
        // moment. Any other exception counts as an escape, because the file outside is malformed
        // and fails with an error of another type.
        try {
            EXPECT_EQ(src_of(engine->get_dataset("p")), "data/a.csv");
            ++served;
        } catch (const PathError&) {
            ++refused;
        } catch (const std::exception& e) {
            if (escaped++ == 0) first_escape = e.what();  // the file outside was read
        }
    }
    stop.store(true);
    swapper.join();
    EXPECT_EQ(escaped, 0) << first_escape;
    // Each turn must have ended in one of the two permitted ways.
    EXPECT_EQ(served + refused, 4000);
}

TEST_P(EngineOpen, SymlinksOutsideAreRefusedAndThoseInsideFollowed) {
    // The paths of PathsLeavingTheWorkspaceAreRefusedUnread, read both ways.
    source("data/a.csv");
    fs::create_symlink("a.csv", ws() / "data" / "alias.csv");
    fs::create_symlink("data", ws() / "linked");
    // The last path goes through two links, first the folder and then the file. The engine
    // resolves links before it opens a file, so these work with the walk as well.
    for (const std::string location : {"data/alias.csv", "linked/a.csv", "linked/alias.csv"}) {
        const auto engine = make(R"(<input id="p" format="CSV" location=")" + location + R"("/>)");
        EXPECT_EQ(src_of(engine->get_dataset("p")), "data/a.csv") << location;
    }
    for (const std::string location : {"data/escape.csv", "data/outdir/secret.csv", "linked/escape.csv"}) {
        const auto engine = make(R"(<input id="p" format="CSV" location=")" + location + R"("/>)");
        EXPECT_THROW((void)engine->get_dataset("p"), PathError) << location;
    }

    // Below the check, the open itself keeps to its folder.
    const int dir = ::open(ws().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // The two ways refuse a link that leads out with different codes: openat2 reports that the
    // path leaves the folder (EXDEV), while the walk stops at the link itself (ELOOP). Dots that
    // climb out and absolute paths give EXDEV both ways. Ordinary failures keep their own codes,
    // such as ENOTDIR for a path that goes on below a file.
    const struct {
        std::string relative;
        int error;  // 0: opened
    } cases[] = {
        {"data/a.csv", 0},
        {"data/escape.csv", GetParam() ? ELOOP : EXDEV},
        {"data/outdir/secret.csv", GetParam() ? ELOOP : EXDEV},
        {"../outside/secret.csv", EXDEV},
        {secret().string(), EXDEV},
        {"data/none.csv", ENOENT},
        {"data/a.csv/x", ENOTDIR},
    };
    for (const auto& c : cases) {
        std::error_code error;
        const FileDescriptor fd = open_beneath(dir, c.relative, O_RDONLY | O_CLOEXEC, error);
        EXPECT_EQ(error.value(), c.error) << c.relative;
        // A descriptor is given exactly when there is no error, so a caller may test either of
        // them.
        EXPECT_EQ(fd.get() >= 0, c.error == 0) << c.relative;
    }
    // The walk refuses even a link inside; the engine gives it paths
    // with every link resolved.
    std::error_code error;
    (void)open_beneath(dir, "data/alias.csv", O_RDONLY | O_CLOEXEC, error);
    // The link leads to a file inside, so openat2 follows it and reports no error.
    EXPECT_EQ(error.value(), GetParam() ? ELOOP : 0);
    ::close(dir);
}

// Runs `f` on a thread of its own without the capabilities that let root
// pass permission checks (capabilities belong to a thread), so that a
// permission test means the same for every user.
template <class F>
void without_permission_override(F&& f) {
    // The caller keeps its capabilities, since only the new thread gives them up. The join below
    // comes before the return, so f may write to the caller's local variables; it must not throw,
    // because an exception that leaves a thread ends the process.
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // This version of the interface spreads the capabilities over two 32-bit words, so the
        // kernel reads and writes two entries. Both capabilities cleared below have numbers under
        // 32 and lie in the first.
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
            (void)::syscall(SYS_capset, &header, data);
        }
        f();
    });
    thread.join();
}

TEST_P(EngineOpen, PermissionErrorsAreReportedAsSuch) {
    source("data/locked/a.csv");
    source("data/closed.csv");
    // The two cases fail at different steps: without rights on the folder not even the presence of
    // a.csv can be checked, while closed.csv can be seen but not opened.
    fs::permissions(ws() / "data" / "locked", fs::perms::none);
    fs::permissions(ws() / "data" / "closed.csv", fs::perms::none);
    const auto engine = make(R"(<input id="l" format="CSV" location="data/locked/a.csv"/>
        <input id="c" format="CSV" location="data/closed.csv"/>)");
    std::string locked;
    std::string closed;
    RunResult run;
    // Only the requests run without the override; the files and the engine are set up before it,
    // with the test's normal rights.
    without_permission_override([&] {
        locked = error_text<Error>([&] { (void)engine->get_dataset("l"); });
        closed = error_text<Error>([&] { (void)engine->get_dataset("c"); });
        run = engine->run(true);
    });
    // The rights are given back before the checks, so that the scratch folder can be emptied at
    // the end by a user without special rights, whether the checks pass or not.
    fs::permissions(ws() / "data" / "locked", fs::perms::owner_all);
    fs::permissions(ws() / "data" / "closed.csv", fs::perms::owner_all);
    EXPECT_EQ(locked, "input 'l': cannot read location 'data/locked/a.csv': Permission denied");
    EXPECT_EQ(closed, "input 'c': cannot read location 'data/closed.csv': Permission denied");
    // The lazy run checks that the files are there, not that they can be read.
    EXPECT_EQ(run.message, "input 'l': cannot read location 'data/locked/a.csv': Permission denied");
}

TEST_F(Engine, WarningsOfAReadComeWithEveryServingOfItsTable) {
    write("data/w.csv", "k,v\n1,caf\xE9\n");
    source("data/a.csv");
    const auto engine = make(R"(<input id="w" format="CSV" location="data/w.csv"/>
        <input id="a" format="CSV" location="data/a.csv"/>)");
    const std::vector<std::string> expected = {
        "input 'w': location 'data/w.csv': line 2: text that is not valid UTF-8 is read with U+FFFD in place "
        "of each bad sequence; a file saved in another encoding (such as Windows-1252 or Latin-1) reads as "
        "written once saved as UTF-8, for example with: iconv -f WINDOWS-1252 -t UTF-8 FILE > FILE.utf8"};
    const Served first = engine->serve("w");
    // The bytes EF BF BD are U+FFFD in UTF-8: one bad byte has become one replacement character,
    // and the rest of the cell is kept.
    EXPECT_EQ(first.table->column("v").cell(0), "caf\xEF\xBF\xBD");
    EXPECT_EQ(first.warnings, expected);
    const Served again = engine->serve("w");
    // The same table shows that nothing was read again, so the warnings must have been kept with
    // it in the cache.
    EXPECT_EQ(again.table, first.table);
    EXPECT_EQ(again.warnings, expected);
    EXPECT_EQ(engine->get_dataset("w"), first.table);
    EXPECT_TRUE(engine->serve("a").warnings.empty());
    EXPECT_EQ(engine->serve("nothing").table, nullptr);
}

// A column asked for as text keeps the text of its cells, even when they
// are all digits; a declared type stands, and JSON inputs keep their cells.
TEST_F(Engine, ColumnsAskedForAsTextKeepTheirText) {
    const std::string digits = "0101000000000000000000244000000000000049400";
    write("data/g.csv", "name,geom,n\na," + digits + ",1\nb,007,2\n");
    write("data/g.json", R"([{"geom": 12, "n": 1}])");
    const auto engine = make(R"(<input id="g" label="regions" format="CSV" location="data/g.csv">
          <column name="n" type="FLOAT"/>
        </input>
        <input id="j" format="JSON" location="data/g.json"/>)");
    const auto before = engine->get_dataset("g");
    // Read as a number, the long text loses its leading zero and its later digits, because a
    // Float64 holds about 17 significant digits. The text cannot be had back from this table, so
    // the file must be read again.
    EXPECT_EQ(before->column("geom").type(), vexo::ColumnType::Float64);
    EXPECT_TRUE(engine->read_as_text("regions", "geom"));  // found as get_dataset finds it
    // The result says whether the input was found, not whether the column's type changed: it is
    // true here although n stays Float64, and false for an unknown identifier.
    EXPECT_TRUE(engine->read_as_text("g", "n"));           // declared: stays a number
    EXPECT_FALSE(engine->read_as_text("nothing", "geom"));
    const auto after = engine->get_dataset("g");
    // The request took the cached table out of use. The old one is still held in before, so a new
    // table is certain to have another address.
    EXPECT_NE(after, before);  // read again
    EXPECT_EQ(after->column("geom").cell(0), digits);
    EXPECT_EQ(after->column("geom").cell(1), "007");
    EXPECT_EQ(after->column("n").type(), vexo::ColumnType::Float64);
    EXPECT_EQ(engine->get_dataset("g"), after);  // and cached again
    // The call succeeds for the JSON input as well, but its cell remains the number 12.
    EXPECT_TRUE(engine->read_as_text("j", "geom"));
    EXPECT_EQ(engine->get_dataset("j")->column("geom").cell(0), 12);
}

TEST_F(Engine, DeepJsonIsRefusedNamingTheFile) {
    // The brackets are balanced and the text is otherwise valid JSON, so the depth alone is the
    // reason for the refusal.
    write("data/deep.json", "[{\"v\": " + std::string(100000, '[') + "1" + std::string(100000, ']') + "}]");
    const auto engine = make(R"(<input id="d" format="JSON" location="data/deep.json"/>)");
    EXPECT_EQ(error_text<ReadError>([&] { (void)engine->get_dataset("d"); }),
              fmt::format("input 'd': location 'data/deep.json': the JSON text nests deeper than {} levels",
                          kMaxJsonDepth));
}

// A file that shows a NUL byte in its first block is binary, whatever its
// name says: it is refused with the offset of that byte, before the rest is
// read (a sparse file of 256 MiB of NUL bytes costs one block).
TEST_F(Engine, BinaryFilesAreRefusedNamingTheFirstNulByte) {
    struct Case {
        const char* format;
        const char* file;
        std::string head;
        std::uintmax_t size;
    };
    // The first NUL byte stands right after the head, so its length is the offset expected: 0 for
    // the empty head, 8 for the TSV text and 11 for the JSON text. The JSON head is a complete
    // document, and the file is refused all the same.
    const std::vector<Case> cases = {
        {"CSV", "data/zeros.csv", "", std::uintmax_t{256} << 20},
        {"TSV", "data/half.tsv", "a\tb\n1\t2\n", 4096},
        {"JSON", "data/half.json", "[{\"a\": 1}]\n", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write(c.file, c.head);
        fs::resize_file(ws() / c.file, c.size);  // the rest reads as NUL bytes
        const auto engine =
            make(fmt::format(R"(<input id="d" format="{}" location="{}"/>)", c.format, c.file));
        EXPECT_EQ(error_text<ReadError>([&] { (void)engine->get_dataset("d"); }),
                  fmt::format("input 'd': location '{}': a NUL byte at offset {}: the file is binary, not {} "
                              "text; give a {} file",
                              c.file, c.head.size(), c.format, c.format));
    }
}

// A data file past its bound (kMaxDelimitedFileBytes, kMaxJsonFileBytes) is
// refused before it is read, naming the file and the bound (sparse past a
// head of text longer than the block a binary file is told by: the
// refusal reads none of it).
TEST_F(Engine, DataFilesPastTheirBoundAreRefusedBeforeTheyAreRead) {
    std::string rows = "a\n";
    std::string values = "[";
    // Each turn adds two bytes to both texts, so the heads come to 80002 and 80001 bytes.
    for (int i = 0; i < 40000; ++i) {
        rows += "1\n";
        values += "1,";
    }
    struct Case {
        const char* format;
        std::size_t most;
        std::string why;
    };
    // The reasons are written out with their numbers, so a change to the limit for tables or to
    // the factor for JSON has to be made here too. The bounds themselves come from the constants.
    for (const Case& c : {Case{"CSV", kMaxDelimitedFileBytes, "it is held whole while its table, at most 4294967296 "
                                                            "bytes, is made"},
                          Case{"JSON", kMaxJsonFileBytes, "its table takes up to 32 times its bytes in memory, and "
                                                          "a table at most 4294967296 bytes"}}) {
        SCOPED_TRACE(c.format);
        const std::string file = fmt::format("data/big.{}", c.format);
        // The view makes this a comparison of characters; two plain char pointers would be
        // compared by address.
        write(file, std::string_view(c.format) == "CSV" ? rows : values);
        // One byte past the bound is the smallest size that must be refused. The added part takes
        // up no real space on file systems with sparse files.
        fs::resize_file(ws() / file, c.most + 1);
        const auto engine = make(fmt::format(R"(<input id="d" format="{}" location="{}"/>)", c.format, file));
        EXPECT_EQ(error_text<ReadError>([&] { (void)engine->get_dataset("d"); }),
                  fmt::format("input 'd': location '{}': the file is {} bytes, more than the {} bytes a {} data file "
                              "may have ({}); give a smaller file, or split it",
                              file, c.most + 1, c.most, c.format, c.why));
    }
}

}  // namespace
}  // namespace loomwright
