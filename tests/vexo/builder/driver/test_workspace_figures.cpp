// The output folder of vexo-render's figures: a folder that is a link is
// refused, a later run leaves no figure of an earlier run that could pass
// for its own (and touches no file it did not write), and a failed build
// leaves the user's specification as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLookupTable.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkScalarBarActor.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "example_copy.hpp"
#include "page_payload.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/build_render.hpp"
#include "vexo/builder/driver/build_vtk.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using vexo::Json;
using vexo::builder::write_workspace_figures;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";
const fs::path kData = fs::path(VEXO_TEST_DATA_DIR) / "vexo-render";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class OutputFolder : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        for (const char* example : {"scatter", "cards"}) {
            copy_example_workspace(kExamples / example, workspace_ / example, fs::copy_options::recursive);
        }
        fs::copy(kData / "bad-spec", workspace_ / "bad-spec", fs::copy_options::recursive);
        out_ = workspace_ / "out";
    }
    // The names in the output folder, the page libraries' folder and the
    // runs' lock file aside.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(out_)) {
            const fs::path name = entry.path().filename();
            if (name != "vendor" && name != ".vexo-render.lock") out.push_back(name);
        }
        return out;
    }
    fs::path out_;
};

TEST_F(OutputFolder, ALaterRunRemovesOnlyTheFiguresItDoesNotWriteAgain) {
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    EXPECT_THAT(names(),
                UnorderedElementsAre("figure.html", "journal.json", "timeline.json", ".vexo-render.json"));
    std::ofstream(out_ / "notes.html") << "mine";  // the user's own file
    const std::string scatter_journal = read(out_ / "journal.json");

    // Another workspace, whose figure is cards: the scatter page goes.
    (void)write_workspace_figures(workspace_ / "cards", out_);
    EXPECT_THAT(names(), UnorderedElementsAre("cards.html", "journal.json", "timeline.json",
                                              ".vexo-render.json", "notes.html"));
    EXPECT_NE(read(out_ / "journal.json"), scatter_journal);

    // A record that lists a file vexo never writes, and a link at a figure's
    // name: neither is touched.
    nlohmann::json record = nlohmann::json::parse(read(out_ / ".vexo-render.json"));
    const std::string cards_stamp = record["stamps"]["cards.html"];
    for (const char* name : {"notes.html", "map.html", "../cards/specifications.xml"}) {
        record["stamps"][name] = cards_stamp;
    }
    fs::remove(out_ / ".vexo-render.json");
    std::ofstream(out_ / ".vexo-render.json") << record.dump();
    fs::create_symlink(workspace_ / "cards" / "specifications.xml", out_ / "map.html");
    const std::string cards_spec = read(workspace_ / "cards" / "specifications.xml");

    // A failed build: no file of the earlier run stays to pass for its own.
    EXPECT_THROW((void)write_workspace_figures(workspace_ / "bad-spec", out_), std::exception);
    EXPECT_THAT(names(), UnorderedElementsAre("notes.html", "map.html"));
    EXPECT_TRUE(fs::is_symlink(out_ / "map.html"));
    EXPECT_EQ(read(workspace_ / "cards" / "specifications.xml"), cards_spec);
    EXPECT_EQ(read(out_ / "notes.html"), "mine");
}

// Files of the figures' names that vexo-render did not write, or that were
// changed since it wrote them, are the user's: a later run keeps a copy
// before it writes over one, says so, and removes none.
TEST_F(OutputFolder, TheUsersFilesOfAFiguresNameAreKeptAndSaid) {
    fs::create_directories(out_);
    std::ofstream(out_ / "journal.json") << "my notes";
    std::vector<std::string> notices;
    vexo::builder::FigureRunOptions options;
    options.notice = [&](std::string_view text) { notices.emplace_back(text); };
    (void)write_workspace_figures(workspace_ / "scatter", out_, options);

    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(out_)) {
        const std::string name = entry.path().filename();
        if (name.rfind("journal.kept-", 0) == 0) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read(out_ / kept[0]), "my notes");
    EXPECT_NE(read(out_ / "journal.json"), "my notes");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], HasSubstr((out_ / "journal.json").string() + " was not written by vexo-render: kept as " +
                                      (out_ / kept[0]).string()));

    // The user edits the scatter page; the cards run writes no page of that
    // name, and the edited page stays.
    std::ofstream(out_ / "figure.html", std::ios::app) << "<!-- my edit -->";
    const std::string edited = read(out_ / "figure.html");
    notices.clear();
    (void)write_workspace_figures(workspace_ / "cards", out_, options);
    EXPECT_EQ(read(out_ / "figure.html"), edited);
    // What vexo-render wrote and nobody changed is replaced without a word.
    EXPECT_TRUE(notices.empty()) << notices.front();
}

// Two runs into one folder at once would each take the other's pages for
// files of someone else's and leave pages of both under one record: while
// a run holds the folder, another is refused and touches nothing.
TEST_F(OutputFolder, ARunIsRefusedWhileAnotherWritesIntoTheFolder) {
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    const std::vector<std::string> before = names();
    const std::string record = read(out_ / ".vexo-render.json");

    const fs::path lock = out_ / ".vexo-render.lock";
    EXPECT_EQ(fs::status(lock).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    try {
        (void)write_workspace_figures(workspace_ / "cards", out_);
        ADD_FAILURE() << "written while another run held the folder";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot write into " + out_.string() +
                                            ": another vexo-render run is writing into it"));
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(read(out_ / ".vexo-render.json"), record);
    ::close(held);

    // Once that run is over, the folder is free again.
    (void)write_workspace_figures(workspace_ / "cards", out_);
    EXPECT_THAT(names(), UnorderedElementsAre("cards.html", "journal.json", "timeline.json", ".vexo-render.json"));
}

// Whoever can read the folder can lock it, so the folder itself is not
// what a run locks: a reader's lock on it, or on a lock file open to others
// (which the run closes to them first), holds no run up.
TEST_F(OutputFolder, ALockThatAnyReaderCanTakeHoldsNoRunUp) {
    fs::create_directories(out_);
    const int folder = ::open(out_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_SH | LOCK_NB), 0);
    EXPECT_NO_THROW((void)write_workspace_figures(workspace_ / "scatter", out_));
    ::close(folder);

    const fs::path lock = out_ / ".vexo-render.lock";
    fs::permissions(lock, fs::perms::all);
    (void)write_workspace_figures(workspace_ / "cards", out_);
    EXPECT_EQ(fs::status(lock).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(names(), UnorderedElementsAre("cards.html", "journal.json", "timeline.json", ".vexo-render.json"));
}

// A lock file that is not a plain file of the user's is not taken: a link
// is refused and not followed; another user's file (made by root here)
// says whose folder it is.
TEST_F(OutputFolder, ALockFileThatIsNotTheUsersOwnIsRefusedAndNamed) {
    fs::create_directories(out_);
    std::ofstream(workspace_ / "target.txt") << "mine";
    fs::create_symlink(workspace_ / "target.txt", out_ / ".vexo-render.lock");
    try {
        (void)write_workspace_figures(workspace_ / "scatter", out_);
        ADD_FAILURE() << "locked through a link";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot lock " + (out_ / ".vexo-render.lock").string() +
                                            ": it is a symbolic link"));
    }
    EXPECT_EQ(read(workspace_ / "target.txt"), "mine");
    EXPECT_THAT(names(), ::testing::IsEmpty());
    fs::remove(out_ / ".vexo-render.lock");

    if (::geteuid() != 0) GTEST_SKIP() << "only root makes a file of another user's";
    std::ofstream(out_ / ".vexo-render.lock") << "";
    ASSERT_EQ(::chown((out_ / ".vexo-render.lock").c_str(), 65534, 65534), 0);
    try {
        (void)write_workspace_figures(workspace_ / "scatter", out_);
        ADD_FAILURE() << "written into another user's folder";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("cannot write into " + out_.string() +
                                            ": the folder is another user's, its lock file " +
                                            (out_ / ".vexo-render.lock").string() + " belongs to the user"));
        EXPECT_THAT(error.what(), HasSubstr("(uid 65534); give an --out folder of your own"));
        EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("another vexo-render run")));
    }
    EXPECT_THAT(names(), ::testing::IsEmpty());
}

// Every folder a run writes into is the user's own and closed to others'
// writes, or one the run makes. A shared sticky output folder in which a
// second user (uid 65534, made by root here) made vendor/ first, a vendor/
// of that user's in the user's own folder, a vendor/ open to all, one that
// is a link, and an output folder of that user's: each is refused with an
// error naming the folder and its owner, before anything is written (no
// page, no record, no lock file, no library in the planted vendor/).
TEST_F(OutputFolder, FoldersOfAnotherUsersOrOpenToOthersAreRefusedBeforeAnyWrite) {
    const uid_t me = ::geteuid();
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* what;
        fs::perms out_mode;
        uid_t out_owner;
        uid_t vendor_owner;
        fs::perms vendor_mode;
        bool vendor_link;
        std::string refused;  // the folder named
        std::string message;
    };
    const std::string vendor = (out_ / "vendor").string();
    const Case cases[] = {
        {"a shared sticky folder, vendor/ made by another user", fs::perms(01777), me, kOther, fs::perms(0777), false,
         out_.string(), "others can write into the folder (mode 1777, owned by "},
        {"vendor/ of another user's", fs::perms(0755), me, kOther, fs::perms(0777), false, vendor,
         "the folder belongs to the user"},
        {"vendor/ of the user's, open to all", fs::perms(0755), me, me, fs::perms(0777), false, vendor,
         "others can write into the folder (mode 0777, owned by "},
        {"vendor/ a link to a folder", fs::perms(0755), me, me, fs::perms(0755), true, vendor,
         "it is a symbolic link"},
        {"an output folder of another user's", fs::perms(0755), kOther, me, fs::perms(0755), false, out_.string(),
         "the folder belongs to the user"},
    };
    std::size_t skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.out_owner != me || c.vendor_owner != me) && me != 0) {
            ++skipped;
            continue;
        }
        fs::remove_all(out_);
        fs::remove_all(workspace_ / "elsewhere");
        fs::create_directories(out_);
        fs::create_directories(workspace_ / "elsewhere");
        if (c.vendor_link) {
            fs::create_directory_symlink(workspace_ / "elsewhere", out_ / "vendor");
        } else {
            fs::create_directories(out_ / "vendor");
            ASSERT_EQ(::chown((out_ / "vendor").c_str(), c.vendor_owner, static_cast<gid_t>(-1)), 0);
            fs::permissions(out_ / "vendor", c.vendor_mode);
        }
        ASSERT_EQ(::chown(out_.c_str(), c.out_owner, static_cast<gid_t>(-1)), 0);
        fs::permissions(out_, c.out_mode);
        try {
            (void)write_workspace_figures(workspace_ / "scatter", out_);
            ADD_FAILURE() << "written";
        } catch (const vexo::RuntimeError& error) {
            EXPECT_THAT(error.what(), HasSubstr("cannot write into " + c.refused + ": " + c.message));
            if (!c.vendor_link) {
                const uid_t owner = c.refused == vendor ? c.vendor_owner : c.out_owner;
                EXPECT_THAT(error.what(), HasSubstr("(uid " + std::to_string(owner) + ")"));
            }
        }
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(out_)) entries.push_back(entry.path().filename());
        EXPECT_THAT(entries, ::testing::ElementsAre("vendor"));
        EXPECT_TRUE(fs::is_empty(c.vendor_link ? workspace_ / "elsewhere" : out_ / "vendor"));
    }
    // The same folders, once the user's own and closed to others, are
    // written into.
    fs::remove_all(out_);
    fs::create_directories(out_ / "vendor");
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    EXPECT_TRUE(fs::exists(out_ / "vendor" / "echarts.min.js"));
    if (skipped > 0) GTEST_SKIP() << "only root makes a folder of a second user's: " << skipped << " cases not run";
}

// A run record, or a file it lists, of another user's (planted in a shared
// folder; made by root here) is not the user's run's: nothing it lists is
// removed, even with the right stamps.
TEST_F(OutputFolder, ARunRecordOrFileOfAnotherUsersIsNotTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root makes files of another user's";
    (void)write_workspace_figures(workspace_ / "cards", out_);
    const std::string cards = read(out_ / "cards.html");
    // The record is the victim's own, but another user now owns it.
    ASSERT_EQ(::chown((out_ / ".vexo-render.json").c_str(), 65534, 65534), 0);
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    EXPECT_EQ(read(out_ / "cards.html"), cards);
    EXPECT_TRUE(fs::exists(out_ / "figure.html"));

    // The user's own record lists a page another user owns: it stays.
    ASSERT_EQ(::chown((out_ / "figure.html").c_str(), 65534, 65534), 0);
    (void)write_workspace_figures(workspace_ / "cards", out_);
    EXPECT_TRUE(fs::exists(out_ / "figure.html"));
}

// A run record that cannot be written after the pages were (here a folder
// holds its name) does not hide what the run wrote: the result lists the
// files, as the run told them one by one, and the journal has the error,
// the one written into the folder too.
TEST_F(OutputFolder, WhatWasWrittenIsReportedWhenTheRunRecordCannotBe) {
    fs::create_directories(out_ / ".vexo-render.json");
    std::vector<fs::path> told;
    vexo::builder::FigureRunOptions options;
    options.written = [&](const fs::path& file) { told.push_back(file); };
    const auto result = write_workspace_figures(workspace_ / "scatter", out_, options);
    EXPECT_EQ(result.written, (std::vector<fs::path>{out_ / "figure.html", out_ / "journal.json", out_ / "timeline.json"}));
    EXPECT_EQ(told, result.written);
    const Json errors = result.journal.value("errors", Json::array());
    ASSERT_EQ(errors.size(), 1u) << errors.dump();
    EXPECT_THAT(errors[0].get<std::string>(),
                HasSubstr("the run record " + (out_ / ".vexo-render.json").string() + " could not be written"));
    EXPECT_EQ(Json::parse(read(out_ / "journal.json")).value("errors", Json::array()), errors);
}

// A run killed while it wrote a page leaves that page's temporary file
// (as large as the page) under a name no run writes again: the next run
// removes it, and nothing else of a like name.
TEST_F(OutputFolder, WhatAKilledRunWasWritingIsRemovedByTheNext) {
    fs::create_directories(out_);
    const std::vector<std::string> stale = {".figure.html.0123456789abcdef01234567.tmp",
                                            ".journal.json.ffffffffffffffffffffffff.tmp",
                                            "..vexo-render.json.00000000000000000000000a.tmp"};
    const std::vector<std::string> others = {
        ".figure.html.0123456789ABCDEF01234567.tmp",  // not as vexo names them
        ".figure.html.0123456789abcdef0123456.tmp",   // one digit short
        ".notes.html.0123456789abcdef01234567.tmp",   // not a run file's
        ".figure.html.0123456789abcdef01234567.tmp.keep"};
    for (const std::string& name : stale) std::ofstream(out_ / name) << "half a page";
    for (const std::string& name : others) std::ofstream(out_ / name) << "mine";
    fs::create_directory(out_ / ".map.html.0123456789abcdef01234567.tmp");  // a folder stays too
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(out_ / name)) << name;
    for (const std::string& name : others) EXPECT_EQ(read(out_ / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(out_ / ".map.html.0123456789abcdef01234567.tmp"));
}

// A run stopped (Ctrl-C, a kill) at any point after it placed a page: the
// next run knows that page as vexo's (no copy kept, no "not written by
// vexo-render"), says that the folder held files of two runs, and leaves
// its own alone. The stopped run is a process of its own, which ends as the
// page it placed is told (the parent's folders reach it by the environment).
void run_stopped_after(const char* page) {
    const fs::path workspace = std::getenv("VEXO_TEST_STOPPED_WORKSPACE");
    vexo::builder::FigureRunOptions options;
    options.written = [&](const fs::path& file) {
        if (file.filename() == page) std::_Exit(130);
    };
    try {
        (void)write_workspace_figures(workspace, std::getenv("VEXO_TEST_STOPPED_OUT"), options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::_Exit(1);
}

TEST_F(OutputFolder, ARunStoppedAfterPlacingAPageLeavesAFolderTheNextRunTrusts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child runs only the stopped run
    if (!std::getenv("VEXO_TEST_STOPPED_OUT")) {
        (void)write_workspace_figures(workspace_ / "scatter", out_);
        ::setenv("VEXO_TEST_STOPPED_WORKSPACE", (workspace_ / "cards").c_str(), 1);
        ::setenv("VEXO_TEST_STOPPED_OUT", out_.c_str(), 1);
    }
    EXPECT_EXIT(run_stopped_after("cards.html"), ::testing::ExitedWithCode(130), "");
    ::unsetenv("VEXO_TEST_STOPPED_WORKSPACE");
    ::unsetenv("VEXO_TEST_STOPPED_OUT");
    // The stopped run's page beside the scatter run's page and journal.
    EXPECT_THAT(names(), UnorderedElementsAre("figure.html", "cards.html", "journal.json", "timeline.json",
                                              ".vexo-render.json"));

    std::vector<std::string> notices;
    vexo::builder::FigureRunOptions options;
    options.notice = [&](std::string_view text) { notices.emplace_back(text); };
    (void)write_workspace_figures(workspace_ / "cards", out_, options);
    EXPECT_THAT(names(), UnorderedElementsAre("cards.html", "journal.json", "timeline.json", ".vexo-render.json"));
    ASSERT_EQ(notices.size(), 1u) << notices.back();
    EXPECT_EQ(notices[0], "the last vexo-render run into " + out_.string() +
                              " was stopped before it ended: the folder held files of two runs, that run's "
                              "(cards.html) beside the run's before it (figure.html, journal.json, timeline.json); "
                              "this run writes its own files and removes the others");
    // Sealed: the run after says nothing.
    notices.clear();
    (void)write_workspace_figures(workspace_ / "cards", out_, options);
    EXPECT_TRUE(notices.empty()) << notices.front();
}

// Clipping planes in a specification whose figure clips nothing (a 2D
// scatter: only volumes and 3D vector fields are clipped) are warned of,
// each by name.
TEST_F(OutputFolder, ClippingPlanesOfAFigureThatClipsNothingAreWarnedOf) {
    const fs::path spec = workspace_ / "scatter" / "specifications.xml";
    std::string text = read(spec);
    const std::size_t space = text.find("<space ");
    text.replace(text.find("/>", space), 2, "><clippingPlanes mode=\"axis\" xPlane=\"0.5\" cameraDepth=\"0.25\"/></space>");
    std::ofstream(spec, std::ios::trunc) << text;
    const auto result = write_workspace_figures(workspace_ / "scatter", out_);
    std::vector<std::string> clipping;
    for (const Json& warning : result.journal["warnings"]) {
        if (warning.get<std::string>().rfind("clippingPlanes ", 0) == 0) clipping.push_back(warning);
    }
    EXPECT_EQ(clipping, (std::vector<std::string>{
                            "clippingPlanes xPlane=\"0.5\" has no effect: no mark of this figure is clipped (volumes "
                            "and 3D vector fields are)",
                            "clippingPlanes cameraDepth=\"0.25\" has no effect: no mark of this figure is clipped "
                            "(volumes and 3D vector fields are)"}));
}

// The same for the page libraries a killed run was copying into vendor/; a
// link of a temporary's name stays, and what it leads to is not touched.
TEST_F(OutputFolder, WhatAKilledRunWasCopyingIntoVendorIsRemovedByTheNext) {
    const fs::path vendor = out_ / "vendor";
    fs::create_directories(vendor);
    const std::vector<std::string> stale = {".echarts.min.js.0123456789abcdef01234567.tmp",
                                            ".deck.gl-json.min.js.ffffffffffffffffffffffff.tmp"};
    const std::vector<std::string> others = {".echarts.min.js.0123456789ABCDEF01234567.tmp",
                                             ".mine.min.js.0123456789abcdef01234567.tmp"};
    for (const std::string& name : stale) std::ofstream(vendor / name) << "half a library";
    for (const std::string& name : others) std::ofstream(vendor / name) << "mine";
    std::ofstream(workspace_ / "target.txt") << "mine";
    const std::string linked = ".echarts-gl.min.js.0123456789abcdef01234567.tmp";
    fs::create_symlink(workspace_ / "target.txt", vendor / linked);
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(vendor / name)) << name;
    for (const std::string& name : others) EXPECT_EQ(read(vendor / name), "mine") << name;
    EXPECT_TRUE(fs::is_symlink(vendor / linked));
    EXPECT_EQ(read(workspace_ / "target.txt"), "mine");
}

// An empty output path is refused, not taken for the current folder.
TEST_F(OutputFolder, AnEmptyOutputPathIsRefused) {
    fs::create_directories(out_);
    const fs::path before = fs::current_path();
    fs::current_path(out_);
    try {
        (void)write_workspace_figures(workspace_ / "scatter", "");
        ADD_FAILURE() << "written into the current folder";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("the output folder is an empty path"));
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(OutputFolder, AnOutputFolderThatIsALinkIsRefused) {
    fs::create_directories(workspace_ / "elsewhere");
    fs::create_directory_symlink(workspace_ / "elsewhere", out_);
    try {
        (void)write_workspace_figures(workspace_ / "scatter", out_);
        ADD_FAILURE() << "written through the link";
    } catch (const vexo::RuntimeError& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("cannot write into " + out_.string() + ": it is a symbolic link"));
    }
    EXPECT_TRUE(fs::is_empty(workspace_ / "elsewhere"));
}

// An output folder that is the workspace, or a folder of it that holds
// the files it reads, is refused before anything is written, whichever
// path leads there (a link to the workspace, ".."); a folder of the
// workspace that holds none of its files is written into.
TEST_F(OutputFolder, AFolderAmongTheWorkspacesFilesIsRefused) {
    const fs::path ws = workspace_ / "scatter";
    std::ofstream(ws / "data" / "journal.json") << "{\"kept\": true}";
    fs::create_directories(ws / "data" / "notes");
    fs::create_directory_symlink(ws, workspace_ / "link");
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(ws)) files.insert(entry.path());
    const struct {
        fs::path workspace;
        fs::path out;
        std::string refusal;  // "" when the run writes
    } cases[] = {
        {ws, ws, "is the workspace"},
        {ws, ws / "data" / "..", "is the workspace"},
        {workspace_ / "link", ws, "is the workspace"},
        {ws, workspace_ / "link" / "data", "holds files of the workspace"},
        {workspace_ / "link", ws / "data", "holds files of the workspace"},
        {ws, ws / "data" / "notes", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workspace.string() + " --out " + c.out.string());
        if (c.refusal.empty()) {
            const auto result = write_workspace_figures(c.workspace, c.out);
            EXPECT_TRUE(fs::exists(ws / "data" / "notes" / "figure.html"));
            continue;
        }
        try {
            (void)write_workspace_figures(c.workspace, c.out);
            ADD_FAILURE() << "written among the workspace's files";
        } catch (const vexo::builder::WorkspaceError& error) {
            EXPECT_THAT(error.what(), HasSubstr("the output folder " + c.out.string() + " " + c.refusal));
            EXPECT_THAT(error.what(), HasSubstr("give --out a folder that holds none of the workspace's files"));
        }
        std::set<fs::path> now;
        for (const auto& entry : fs::recursive_directory_iterator(ws)) now.insert(entry.path());
        EXPECT_EQ(now, files);
        EXPECT_EQ(read(ws / "data" / "journal.json"), "{\"kept\": true}");
    }
}

// The user edited the completed specification and broke it: the failed
// build leaves it as it is, whatever the backup's age.
TEST_F(OutputFolder, AFailedBuildLeavesTheUsersEditedSpecification) {
    const fs::path spec = workspace_ / "scatter" / "specifications.xml";
    fs::copy_file(spec, workspace_ / "scatter" / "specificationsBeforeAI.xml");
    std::ofstream(spec) << "<chartDoc> edited, not closed";
    EXPECT_THROW((void)write_workspace_figures(workspace_ / "scatter", out_), std::exception);
    EXPECT_EQ(read(spec), "<chartDoc> edited, not closed");
}

TEST_F(OutputFolder, TheScatterPageCarriesEveryPointOfTheData) {
    // The page writer fills the series data from the columns: the page
    // holds the x and y of every row the loader keeps (the one row with an
    // empty cell goes) as numbers, nothing in their place.
    (void)write_workspace_figures(workspace_ / "scatter", out_);
    const std::string page = read(out_ / "figure.html");
    const std::string start = R"(id="vexo-payload">)";
    const std::size_t begin = page.find(start) + start.size();
    const Json option = Json::parse(page.substr(begin, page.find("</script>", begin) - begin));
    std::multiset<std::pair<double, double>> drawn;
    for (const Json& series : option.at("series")) {
        for (const Json& item : series.at("data")) {
            ASSERT_TRUE(item.is_array() && item.size() == 2 && item[0].is_number() && item[1].is_number()) << item;
            drawn.emplace(item[0].get<double>(), item[1].get<double>());
        }
    }
    std::multiset<std::pair<double, double>> rows;
    std::istringstream csv(read(workspace_ / "scatter" / "data" / "points.csv"));
    std::string line;
    std::getline(csv, line);  // the header
    while (std::getline(csv, line)) {
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        const std::string x = line.substr(0, first);
        const std::string y = line.substr(first + 1, second - first - 1);
        if (!x.empty() && !y.empty()) rows.emplace(std::stod(x), std::stod(y));
    }
    EXPECT_EQ(rows.size(), 29u);
    EXPECT_EQ(drawn, rows);
}

// A workspace of one mark over a regular 12 × 12 grid of points whose value
// is 1 everywhere but 100 at (5, 5): x, y and z are the grid's columns and
// the value is the colour (and the height of a surface). `mark` is the
// mark's element.
void write_spike_workspace(const fs::path& folder, const std::string& mark) {
    fs::create_directories(folder / "data");
    std::ofstream csv(folder / "data" / "grid.csv");
    csv << "x,y,value\n";
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) csv << i << ',' << j << ',' << (i == 5 && j == 5 ? 100 : 1) << '\n';
    }
    csv.close();
    std::string channels;
    for (const auto& [id, field] : {std::pair{"1", "1"}, std::pair{"2", "2"}, std::pair{"3", "3"}}) {
        channels += std::string(R"(<numericChannel id=")") + id + R"(" label="c)" + id + R"(" dataId="1" fieldId=")" +
                    field +
                    R"(" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED"/>)";
    }
    std::ofstream(folder / "loomwright.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<loomwright version="1">
  <input id="1" name="grid" label="grid" format="CSV" location="data/grid.csv"/>
</loomwright>
)";
    std::ofstream(folder / "specifications.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<chartDoc name="spike" schemaVersion="1.0.0">
  <coordinates>CARTESIAN</coordinates>
  <datas>
    <rawData id="1" name="grid" rows="144">
      <fields>
        <field id="1" name="x" dataType="FLOAT" fieldMin="0" fieldMax="11"/>
        <field id="2" name="y" dataType="FLOAT" fieldMin="0" fieldMax="11"/>
        <field id="3" name="value" dataType="FLOAT" fieldMin="1" fieldMax="100"/>
      </fields>
      <file format="CSV" location="data/grid.csv"/>
    </rawData>
  </datas>
  <colorPalettes>
    <colorPalette id="1" name="VIRIDIS_STD" type="SEQUENTIAL" size="UNDEFINED" flipped="UNDEFINED"/>
  </colorPalettes>
  <shapePalettes/>
  <channels>
    <undefinedChannels/>
    <numericChannels>)" + channels + R"(</numericChannels>
    <colorChannels>
      <colorChannel id="4" label="value" dataId="1" fieldId="3" boundMin="UNDEFINED" boundMax="UNDEFINED" scaleType="UNDEFINED" discrete="UNDEFINED" ordering="UNDEFINED" colorPaletteId="1"/>
    </colorChannels>
    <shapeChannels/>
  </channels>
  <marks>)" + mark + R"(</marks>
  <space xSpatialScaling="UNDEFINED" ySpatialScaling="UNDEFINED" zSpatialScaling="UNDEFINED" sizeSpatialScaling="UNDEFINED"/>
  <legend title="Spike" description=""/>
</chartDoc>
)";
}

TEST_F(OutputFolder, ContoursHeatMapsAndSurfacesAreSmoothedOnlyWhenAsked) {
    // A mark that leaves its smoothing unset draws the spike at 100; a mark,
    // or --set, that asks for smoothing draws it lower and says so under
    // the title; --set ...influence=0 turns the mark's smoothing off.
    const auto contour = [](const std::string& influence) {
        return R"(<contour id="1" name="m" x="1" y="2" z="UNDEFINED" color="4" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence=")" +
               influence + R"(" fill="FILLED" delta="UNDEFINED"/>)";
    };
    const auto unigrid = [](const std::string& radius, const std::string& influence) {
        return R"(<unigrid id="1" name="m" x="1" y="2" z="UNDEFINED" color="4" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius=")" +
               radius + R"(" influence=")" + influence + R"("/>)";
    };
    const auto surface = [](const std::string& influence) {
        return R"(<surface id="1" name="m" x="1" y="2" z="3" color="4" time="UNDEFINED" resolution="UNDEFINED" interpolation="UNDEFINED" radius="UNDEFINED" influence=")" +
               influence + R"("/>)";
    };
    struct Case {
        const char* what;
        std::string mark;
        std::vector<std::pair<std::string, Json>> settings;
        bool smoothed;
    };
    const Case cases[] = {
        {"contour, unset", contour("UNDEFINED"), {}, false},
        {"contour, stated", contour("2"), {}, true},
        {"contour, stated, --set 0", contour("2"), {{"contour.influence", 0}}, false},
        {"contour, unset, --set", contour("UNDEFINED"), {{"contour.influence", 2}}, true},
        {"heat map, unset", unigrid("UNDEFINED", "UNDEFINED"), {}, false},
        {"heat map, intensity stated", unigrid("UNDEFINED", "2"), {}, true},
        {"heat map, range stated", unigrid("3", "UNDEFINED"), {}, true},
        {"heat map, stated, --set 0", unigrid("3", "2"), {{"unigrid.influence", 0}}, false},
        {"heat map, unset, --set", unigrid("UNDEFINED", "UNDEFINED"), {{"unigrid.influence", 2}}, true},
        {"surface, unset", surface("UNDEFINED"), {}, false},
        {"surface, stated", surface("0.5"), {}, true},
        {"surface, stated, --set 0", surface("0.5"), {{"surface.influence", 0}}, false},
        {"surface, unset, --set", surface("UNDEFINED"), {{"surface.influence", 0.5}}, true},
    };
    for (const Case& c : cases) {
        const fs::path folder = workspace_ / "spike";
        fs::remove_all(folder);
        write_spike_workspace(folder, c.mark);
        vexo::builder::FigureRunOptions options;
        options.settings = c.settings;
        const auto result = write_workspace_figures(folder, out_, options);
        const std::string page = read(out_ / "figure.html");
        const std::string start = R"(id="vexo-payload">)";
        const std::size_t begin = page.find(start) + start.size();
        const Json option = Json::parse(page.substr(begin, page.find("</script>", begin) - begin));
        // The merged option may hold one record or a list of them.
        const auto first = [](const Json& value) -> const Json& { return value.is_array() ? value.at(0) : value; };
        const double top = first(option.at("visualMap")).at("max").get<double>();
        const Json& title = first(option.at("title"));
        const bool told = title.value("subtext", std::string()).find("Smoothed") != std::string::npos;
        if (c.smoothed) {
            EXPECT_LT(top, 100.0) << c.what;
        } else {
            EXPECT_EQ(top, 100.0) << c.what;
        }
        EXPECT_EQ(told, c.smoothed) << c.what;
        EXPECT_EQ(result.journal.value("warnings", Json::array()), Json::array()) << c.what;
    }
}

// A host that shows one figure after another in one renderer (taking the
// props of the one before away) sees each framed as it is in a fresh
// renderer, whatever the camera was left at: the scene sets the camera
// from its own bounds instead of turning it on from where it stood.
TEST(SceneCamera, AFigureAddedAfterAnotherIsFramedAsInAFreshRenderer) {
    struct Built {
        vexo::builder::VizLoader loader;
        vexo::State state;
        vexo::builder::FigureLists lists;
    };
    const auto build = [](const char* example) {
        auto built = std::make_unique<Built>();
        const auto parsed =
            vexo::builder::parse_and_load_frames(built->loader, kExamples / example / "specifications.xml");
        EXPECT_TRUE(parsed.ok) << example << ": " << parsed.message;
        if (parsed.ok) built->lists = vexo::builder::frames_to_figures(*built->loader.current_frame(), built->state, nullptr);
        return built;
    };
    struct View {
        std::array<double, 3> position, focal, up;
    };
    const auto view_of = [](vtkRenderer& renderer) {
        View v;
        vtkCamera* camera = renderer.GetActiveCamera();
        camera->GetPosition(v.position.data());
        camera->GetFocalPoint(v.focal.data());
        camera->GetViewUp(v.up.data());
        return v;
    };
    const auto expect_same = [](const View& got, const View& want, const std::string& what) {
        const double scale = std::hypot(want.position[0] - want.focal[0], want.position[1] - want.focal[1],
                                        want.position[2] - want.focal[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got.position[i], want.position[i], 1e-9 * scale) << what << ": position " << i;
            EXPECT_NEAR(got.focal[i], want.focal[i], 1e-9 * scale) << what << ": focal point " << i;
            EXPECT_NEAR(got.up[i], want.up[i], 1e-9) << what << ": view-up " << i;
        }
    };
    const std::array<const char*, 3> examples = {"volume", "grid3d", "vortex-tubes"};
    std::map<std::string, std::unique_ptr<Built>> figures;
    std::map<std::string, View> fresh;
    for (const char* example : examples) {
        figures[example] = build(example);
        auto renderer = vtkSmartPointer<vtkRenderer>::New();
        ASSERT_TRUE(vexo::builder::add_figure_scene(*renderer, figures[example]->lists)) << example;
        fresh[example] = view_of(*renderer);
    }
    for (const char* first : examples) {
        for (const char* second : examples) {
            // As the first figure left it, and as a host that turned the
            // view to look straight down (along the default view-up) did.
            for (const bool turned : {false, true}) {
                const std::string what = std::string(second) + " after " + first + (turned ? ", turned" : "");
                auto renderer = vtkSmartPointer<vtkRenderer>::New();
                ASSERT_TRUE(vexo::builder::add_figure_scene(*renderer, figures[first]->lists)) << what;
                expect_same(view_of(*renderer), fresh[first], what + " (the first)");
                if (turned) {
                    vtkCamera* camera = renderer->GetActiveCamera();
                    camera->SetPosition(0.0, 500.0, 0.0);
                    camera->SetFocalPoint(0.0, 0.0, 0.0);
                    camera->SetViewUp(1.0, 0.0, 0.0);
                }
                renderer->RemoveAllViewProps();
                ASSERT_TRUE(vexo::builder::add_figure_scene(*renderer, figures[second]->lists)) << what;
                expect_same(view_of(*renderer), fresh[second], what);
            }
        }
    }
}

// The scalar bars of one scene each get a rectangle of their own (the
// bar, its labels and its title are drawn inside it): inside the viewport,
// no two overlapping; past the scene's room the rest are left out.
TEST(SceneScalarBars, EachHasRoomOfItsOwn) {
    for (const std::size_t count : {1u, 2u, 3u, 4u, 6u}) {
        vexo::builder::FigureLists lists;
        auto lut = vtkSmartPointer<vtkLookupTable>::New();
        for (std::size_t i = 0; i < count; ++i) {
            lists.vizObjects.emplace_back(vexo::builder::construction::VtkMarkResult{
                .volume = false, .actor = vtkSmartPointer<vtkActor>::New()});
            lists.axes.emplace_back();
            lists.scalar_bars.push_back(vexo::builder::create_lut_scalar_bar(lut, "Bar " + std::to_string(i)));
        }
        auto renderer = vtkSmartPointer<vtkRenderer>::New();
        ASSERT_TRUE(vexo::builder::add_figure_scene(*renderer, lists));
        struct Box {
            double x0, y0, x1, y1;
        };
        std::vector<Box> boxes;
        vtkPropCollection* props = renderer->GetViewProps();
        props->InitTraversal();
        while (vtkProp* prop = props->GetNextProp()) {
            auto* bar = vtkScalarBarActor::SafeDownCast(prop);
            if (bar == nullptr) continue;
            ASSERT_STREQ(bar->GetPositionCoordinate()->GetCoordinateSystemAsString(), "Normalized Viewport");
            const double* at = bar->GetPosition();
            const double* extent = bar->GetPosition2();
            boxes.push_back({at[0], at[1], at[0] + extent[0], at[1] + extent[1]});
        }
        const std::size_t shown = std::min(count, vexo::builder::kMaxSceneScalarBars);
        ASSERT_EQ(boxes.size(), shown) << count << " bars";
        if (count > shown) {
            EXPECT_EQ(vexo::builder::scalar_bars_left_out(lists),
                      "scene.png: the scene has room for 4 colour bars; 2 of 6 are left out: 'Bar 4', 'Bar 5' "
                      "\u2014 build fewer coloured VTK marks at once to see every bar");
        } else {
            EXPECT_EQ(vexo::builder::scalar_bars_left_out(lists), std::nullopt);
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& a = boxes[i];
            EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= 1 && a.y1 <= 1 && a.x0 < a.x1 && a.y0 < a.y1)
                << count << " bars: bar " << i << " leaves the viewport";
            // A bar no lower than a tenth of the viewport keeps its labels readable.
            EXPECT_GE(a.y1 - a.y0, 0.1) << count << " bars";
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const Box& b = boxes[j];
                const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
                EXPECT_TRUE(apart) << count << " bars: bars " << i << " and " << j << " overlap";
            }
        }
    }
}

// A contour whose fields declare a range narrower than their data (a
// stale specification) draws all of it: the x axis spans the data, and the
// journal names the field, the declared range and the data's range.
TEST_F(WorkspaceTest, AContourWithStaleDeclaredBoundsShowsAllItsDataAndWarns) {
    const fs::path workspace = workspace_ / "contour";
    copy_example_workspace(kExamples / "contour-lines", workspace, fs::copy_options::recursive);
    const fs::path spec = workspace / "specifications.xml";
    std::string text = read(spec);
    const std::string declared = R"(name="x" dataType="FLOAT" fieldMin="-3" fieldMax="3")";
    ASSERT_NE(text.find(declared), std::string::npos);
    text.replace(text.find(declared), declared.size(), R"(name="x" dataType="FLOAT" fieldMin="-1" fieldMax="1")");
    std::ofstream(spec, std::ios::binary | std::ios::trunc) << text;

    double lo = INFINITY;
    double hi = -INFINITY;
    std::istringstream csv(read(workspace / "data" / "terrain.csv"));
    std::string line;
    std::getline(csv, line);  // the header
    while (std::getline(csv, line)) {
        const double x = std::stod(line.substr(0, line.find(',')));
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    ASSERT_LT(lo, -1.0);
    ASSERT_GT(hi, 1.0);

    const auto result = write_workspace_figures(workspace, workspace_ / "out");
    const std::string page = read(workspace_ / "out" / "figure.html");
    const std::string start = R"(id="vexo-payload">)";
    const std::size_t begin = page.find(start) + start.size();
    const Json option = Json::parse(page.substr(begin, page.find("</script>", begin) - begin));
    // The data's ends, rounded out so that their labels read well.
    EXPECT_EQ(option["xAxis"]["min"], -3.0);
    EXPECT_EQ(option["xAxis"]["max"], 3.0);
    EXPECT_LE(option["xAxis"]["min"].get<double>(), lo);
    EXPECT_GE(option["xAxis"]["max"].get<double>(), hi);
    EXPECT_EQ(option["yAxis"]["min"], -3.0);  // the declared range holds y
    EXPECT_THAT(result.journal["warnings"].dump(),
                HasSubstr("Axis x: the data of field 'x' run from -2.9991 to 2.9998, beyond its declared range "
                          "-1 to 1"));
}

// A written run that cannot do all it was asked says so: a timestep the
// index lacks fails and lists those there are; a timestep of a workspace
// without timesteps has no effect and is warned of; a mark that cannot be
// drawn is an error of the journal, the rest is written and the page lists
// it; a pie slice or a treemap's parent the figure leaves out or makes is
// told; a workspace without its pipeline file names that file.
TEST_F(OutputFolder, WhatARunCannotDoIsSaid) {
    copy_example_workspace(kExamples / "readings", workspace_ / "readings", fs::copy_options::recursive);
    fs::copy(kData / "box-numeric-x", workspace_ / "boxes", fs::copy_options::recursive);
    copy_example_workspace(kExamples / "scatter", workspace_ / "no-pipeline", fs::copy_options::recursive);
    for (const char* fixture : {"pie-negative", "treemap-leaves-only"})
        fs::copy(kData / fixture, workspace_ / fixture, fs::copy_options::recursive);
    fs::remove(workspace_ / "no-pipeline" / "loomwright.xml");
    const std::string box_error =
        "BoxViolin 'scores by score' (id 2) is not drawn as a box plot: neither axis shows categories (a "
        "discrete channel on x or y gives the groups of values)";
    const struct {
        const char* name;
        std::string workspace;
        std::optional<Json> timestep;
        std::string failure;  // the WorkspaceError's message, "" when the run is written
        Json warnings;
        Json errors;
    } cases[] = {
        {"a timestep outside the index", "readings", Json(9),
         "--timestep 9: the workspace has no such timestep; its timesteps, by label (value), are day0 (0), day1 "
         "(1), day2 (2)",
         nullptr, nullptr},
        {"a timestep without timesteps", "scatter", Json(9), "",
         Json::array({"--timestep 9: the workspace has no timesteps, so the option has no effect",
                      "PointMark 'flowers' (id 1): 1 row is left out for empty cells: column 'y' on row 17 (data "
                      "rows, the header not counted)"}),
         Json::array()},
        {"a mark that cannot be drawn", "boxes", std::nullopt, "", Json::array(), Json::array({box_error})},
        {"a negative slice", "pie-negative", std::nullopt, "",
         Json::array({"Sector 'sales' (id 1): 1 slice is left out of the figure and its legend, a pie cannot draw "
                      "a negative amount: 'pears' (-45.0)",
                      "Sector insights: 1 slice with a negative value left out: 'pears' (-45.0)"}),
         Json::array()},
        {"leaf rows only", "treemap-leaves-only", std::nullopt, "",
         Json::array({"Partition mark: parents without a row of their own: 'Research', 'Operations' \u2014 made as "
                      "inner nodes from the rows that name them, sized by their children"}),
         Json::array()},
        {"no pipeline file", "no-pipeline", std::nullopt,
         "Failed to initialize Loomwright: the workspace " + (workspace_ / "no-pipeline").string() +
             " has no pipeline file \"loomwright.xml\": write one beside specifications.xml that names each data file in an <input> element (docs/workspace.md)",
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexo::builder::FigureRunOptions options;
        options.timestep = c.timestep;
        if (!c.failure.empty()) {
            try {
                (void)write_workspace_figures(workspace_ / c.workspace, out_, options);
                ADD_FAILURE() << "no error";
            } catch (const vexo::builder::WorkspaceError& error) {
                EXPECT_EQ(std::string(error.what()), c.failure);
            }
            continue;
        }
        const auto result = write_workspace_figures(workspace_ / c.workspace, out_, options);
        EXPECT_EQ(result.journal["warnings"], c.warnings);
        EXPECT_EQ(result.journal["errors"], c.errors);
        const std::string page = read(out_ / "figure.html");
        EXPECT_EQ(page.find("id=\"vexo-not-drawn\"") != std::string::npos, !c.errors.empty());
        for (const Json& error : c.errors) {
            EXPECT_THAT(page, HasSubstr("<li>" + vexo::html_escape(error.get<std::string>()) + "</li>"));
        }
    }
}


// A mark the document's back end has no figure for (a bar chart among the
// points of a map) is a mark not drawn: the run says why and how to have
// it drawn, among its errors and on its page, beside the build's warning.
TEST_F(OutputFolder, AMarkTheDocumentsBackEndCannotDrawIsNotDrawnAndSaid) {
    copy_example_workspace(kExamples / "geo-points", workspace_ / "map", fs::copy_options::recursive);
    const fs::path spec = workspace_ / "map" / "specifications.xml";
    std::string text = read(spec);
    const std::string point = "<point id=\"1\"";
    ASSERT_NE(text.find(point), std::string::npos);
    text.insert(text.find(point), "<bar id=\"2\" name=\"readings\" x=\"1\" y=\"2\"/>\n    ");
    std::ofstream(spec, std::ios::trunc) << text;
    const auto result = write_workspace_figures(workspace_ / "map", out_, {});
    const std::string said =
        "BarMark 'readings' (id 2) is not drawn: the document's marks are drawn with deck.gl, on a map (GEO "
        "coordinates), where this kind of mark has no figure (it is drawn with echarts); draw it in a document "
        "of its own";
    EXPECT_EQ(result.journal["errors"], Json::array({said}));
    EXPECT_NE(std::find(result.journal["warnings"].begin(), result.journal["warnings"].end(),
                        Json("The chosen backend 'deckgl' is not supported for mark type 'BarMark'. Skipping this "
                             "mark.")),
              result.journal["warnings"].end())
        << result.journal["warnings"].dump();
    EXPECT_THAT(read(out_ / "map.html"), HasSubstr("<li>" + vexo::html_escape(said) + "</li>"));
}

// Every page follows --theme: the map page takes the theme's background
// and its title box the theme's colours and font, and the network page
// the theme's background, text colour and font, as figure.html does.
TEST_F(OutputFolder, PagesOutsideEChartsFollowTheTheme) {
    copy_example_workspace(kExamples / "geo-points", workspace_ / "geo-points", fs::copy_options::recursive);
    copy_example_workspace(kExamples / "network", workspace_ / "network", fs::copy_options::recursive);
    const auto page_of = [&](const std::string& example, const std::string& theme, const char* page) {
        const fs::path out = workspace_ / ("out-" + example + "-" + theme);
        vexo::builder::FigureRunOptions options;
        options.theme = theme;
        (void)write_workspace_figures(workspace_ / example, out, options);
        return read(out / page);
    };
    const auto map_style = [&](const std::string& theme) {
        const std::string page = page_of("geo-points", theme, "map.html");
        const std::string start = R"(id="vexo-payload">)";
        const std::size_t begin = page.find(start);
        EXPECT_NE(begin, std::string::npos);
        const std::size_t from = begin + start.size();
        return Json::parse(page.substr(from, page.find("</script>", from) - from)).value("page", Json());
    };
    const struct {
        const char* theme;
        const char* background;
        const char* ink;
        const char* font_word;  // a word of the theme's font
    } cases[] = {
        {"deep_blue", "#100c2a", "#EEF1FA", "Inter"},
        {"paper", "#fef8ef", "#2a1f14", "Georgia"},
        {"dark", "#111111", "#e8e8e8", "Inter"},
        {"white", "#ffffff", "#1a1a1a", "Inter"},
    };
    std::set<std::string> map_styles, graph_scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        const Json style = map_style(c.theme);
        ASSERT_TRUE(style.is_object());
        EXPECT_EQ(style["background"], c.background);
        EXPECT_EQ(style["ink"], c.ink);
        EXPECT_THAT(style.value("font", std::string()), HasSubstr(c.font_word));
        map_styles.insert(style.dump());
        const std::string graph = page_of("network", c.theme, "graph.html");
        const std::string wanted = std::string("var style = {background: \"") + c.background + "\", ink: \"" + c.ink + "\"";
        EXPECT_THAT(graph, HasSubstr(wanted));
        const std::size_t at = graph.find("var style = {");
        graph_scripts.insert(at == std::string::npos ? std::string() : graph.substr(at, graph.find('\n', at) - at));
    }
    EXPECT_EQ(map_styles.size(), 4u) << "each theme gives the map page colours of its own";
    EXPECT_EQ(graph_scripts.size(), 4u) << "each theme gives the network page colours of its own";
}

// A heat map on a map without a colour channel: its key says what it
// counts, its ticks run evenly from 0 to the densest place's count, and the
// insights name that place with the same count and no coldspot.
// A point map past the points it draws says under its title, on the page
// as in the journal, how many it left out of its sample.
TEST_F(OutputFolder, APointMapSaysUnderItsTitleWhatItsSampleLeftOut) {
    const fs::path ws = workspace_ / "geo-points";
    copy_example_workspace(kExamples / "geo-points", ws, fs::copy_options::recursive);
    {
        std::ofstream csv(ws / "data" / "stations.csv", std::ios::binary | std::ios::trunc);
        csv << "longitude,latitude,reading\n";
        for (int i = 0; i < 10050; ++i) csv << (i % 200) * 0.1 - 5 << ',' << 40 + (i / 200) * 0.4 << ',' << 10 + i % 90 << '\n';
    }
    (void)write_workspace_figures(ws, out_);

    const std::string page = read(out_ / "map.html");
    const std::string start = R"(id="vexo-payload">)";
    const std::size_t from = page.find(start);
    ASSERT_NE(from, std::string::npos);
    const std::size_t begin = from + start.size();
    const Json payload = Json::parse(page.substr(begin, page.find("</script>", begin) - begin));
    ASSERT_TRUE(payload["page"].contains("notes")) << payload["page"].dump();
    ASSERT_EQ(payload["page"]["notes"].size(), 1u);
    EXPECT_THAT(payload["page"]["notes"][0].get<std::string>(),
                HasSubstr("10050 points, more than the 10000 a point map draws; a sample of 10000 of them (the same in "
                          "every build) is drawn, the other 50 are left out"));
}

TEST_F(OutputFolder, AMapHeatMapWithoutColourCountsItsPoints) {
    const fs::path ws = workspace_ / "geo-heatmap";
    copy_example_workspace(kExamples / "geo-heatmap", ws, fs::copy_options::recursive);
    std::string spec = read(ws / "specifications.xml");
    const std::size_t colour = spec.find(R"( color="3" )");
    ASSERT_NE(colour, std::string::npos);
    spec.replace(colour, 11, R"( color="UNDEFINED" )");
    std::ofstream(ws / "specifications.xml", std::ios::binary | std::ios::trunc) << spec;
    (void)write_workspace_figures(ws, out_);

    const std::string page = read(out_ / "map.html");
    const std::string start = R"(id="vexo-payload">)";
    const std::size_t from = page.find(start);
    ASSERT_NE(from, std::string::npos);
    const std::size_t begin = from + start.size();
    const Json payload = Json::parse(page.substr(begin, page.find("</script>", begin) - begin));
    const std::string key = payload["layers"][0]["description"].get<std::string>();
    EXPECT_THAT(key, HasSubstr(">Points per 10 px square</div>"));  // the mark's radius 12: 24 px
    std::vector<double> ticks;
    for (std::size_t at = key.find("<span>"); at != std::string::npos; at = key.find("<span>", at + 1)) {
        ticks.push_back(std::stod(key.substr(at + 6)));
    }
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_GT(ticks[4], 1.0);
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], ticks[4] * i / 4.0, 0.01) << key;

    const Json journal = Json::parse(read(out_ / "journal.json"));
    const Json insights = journal["frames"][0]["data_insights"]["insights"];
    ASSERT_FALSE(insights.empty());
    EXPECT_EQ(insights[0]["type"], "hotspot");
    EXPECT_NEAR(insights[0]["value"].get<double>(), ticks[4], 0.01);
    EXPECT_EQ(insights[0]["unit"], "Points per 10 px square");
    for (const Json& insight : insights) EXPECT_NE(insight["type"], "coldspot");
}

// The 32-bit floats of a page's binary attribute array of `count` values
// (binary text, or one value for every record).
std::vector<float> page_floats(const Json& attribute, std::size_t count) {
    if (attribute.contains("vexoEvery")) return std::vector<float>(count, attribute.at("vexoEvery").get<float>());
    std::vector<float> out;
    for (const double v : page_payload::binary_numbers(attribute.at("vexoFloat32").get<std::string>(), 4)) {
        out.push_back(static_cast<float>(v));
    }
    return out;
}

// What a host receives for a map heat layer and what the page draws agree:
// the page's layer is the host's, key for key, but for its data, whose
// binary arrays carry the host's records' places and weights in their
// order, as 32-bit floats. A layer of point density (weights all 1,
// written once) and one weighing a colour value.
TEST_F(OutputFolder, AMapHeatLayersPageCarriesTheHostsPlacesAndWeights) {
    for (const bool density : {true, false}) {
        const fs::path ws = workspace_ / (density ? "density" : "weighed");
        copy_example_workspace(kExamples / "geo-heatmap", ws, fs::copy_options::recursive);
        if (density) {
            std::string spec = read(ws / "specifications.xml");
            const std::size_t colour = spec.find(R"( color="3" )");
            ASSERT_NE(colour, std::string::npos);
            spec.replace(colour, 11, R"( color="UNDEFINED" )");
            std::ofstream(ws / "specifications.xml", std::ios::binary | std::ios::trunc) << spec;
        }
        // The host's controls hold the mark's settings, as the page's run
        // starts them.
        vexo::State state;
        state.set("unigrid.radius", 12);
        state.set("unigrid.influence", 1);
        state.set("unigrid.resolution", 30);
        const auto host = vexo::builder::render(ws / "specifications.xml", nullptr, &state);
        ASSERT_TRUE(std::holds_alternative<Json>(host));
        const Json host_layer = std::get<Json>(host).at("layers").at(0);
        const fs::path out = out_ / (density ? "density" : "weighed");
        (void)write_workspace_figures(ws, out);
        const std::string page = read(out / "map.html");
        const std::string start = R"(id="vexo-payload">)";
        const std::size_t begin = page.find(start) + start.size();
        const Json page_layer =
            Json::parse(page.substr(begin, page.find("</script>", begin) - begin)).at("layers").at(0);

        Json host_rest = host_layer, page_rest = page_layer;
        host_rest.erase("data");
        page_rest.erase("data");
        for (const auto& [key, value] : host_rest.items()) EXPECT_EQ(page_rest.value(key, Json()), value) << key;
        EXPECT_EQ(page_rest.size(), host_rest.size());
        const Json& records = host_layer.at("data");
        ASSERT_TRUE(records.is_array());
        ASSERT_GT(records.size(), 10u);
        const Json& binary = page_layer.at("data");
        EXPECT_EQ(binary.at("length"), records.size());
        const std::vector<float> places = page_floats(binary.at("attributes").at("getPosition"), 2 * records.size());
        const std::vector<float> weights = page_floats(binary.at("attributes").at("getWeight"), records.size());
        // Weights all of one value are written once.
        EXPECT_EQ(binary.at("attributes").at("getWeight").contains("vexoEvery"), density);
        ASSERT_EQ(places.size(), 2 * records.size());
        ASSERT_EQ(weights.size(), records.size());
        std::set<double> distinct;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Json& record = records[i];
            ASSERT_EQ(record.size(), 2u) << record;
            EXPECT_EQ(places[2 * i], static_cast<float>(record.at("position").at(0).get<double>())) << i;
            EXPECT_EQ(places[2 * i + 1], static_cast<float>(record.at("position").at(1).get<double>())) << i;
            EXPECT_EQ(weights[i], static_cast<float>(record.at("color").get<double>())) << i;
            distinct.insert(record.at("color").get<double>());
        }
        // Weights of 1 for density, of the colour values' spread otherwise.
        EXPECT_EQ(distinct.size() == 1, density) << distinct.size();
    }
}

}  // namespace

namespace {

// The most bytes a run may keep at its peak for each point of a region's
// WKT cell, beyond the workspace's text itself: the region as the frame's
// mapping (about a hundred bytes a point) and GEOS' reading of it, with
// room for neither a second copy of the mapping nor of the text.
constexpr double kBytesPerRegionPoint = 160.0;

// In a process of its own: renders the regions example (which loads what a
// map run loads), then a copy of it whose one region is a WKT polygon of
// `points` points, and exits 0 when the peak resident memory grew by at
// most kBytesPerRegionPoint a point beyond the data file's size, else 1,
// saying what it measured.
[[noreturn]] void render_one_large_region(const fs::path& folder, std::size_t points) {
    const auto peak_bytes = [] {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_maxrss) * 1024.0;
    };
    int code = 2;
    try {
        fs::create_directories(folder);
        copy_example_workspace(kExamples / "regions", folder / "small", fs::copy_options::recursive);
        copy_example_workspace(kExamples / "regions", folder / "large", fs::copy_options::recursive);
        (void)write_workspace_figures(folder / "small", folder / "small-out");
        std::string wkt = "POLYGON ((";
        for (std::size_t i = 0; i + 1 < points; ++i) {
            const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(points - 1);
            wkt += fmt::format("{:.6f} {:.6f}, ", 10.0 + 5.0 * std::cos(angle), 50.0 + 5.0 * std::sin(angle));
        }
        wkt += "15.000000 50.000000))";
        const std::string csv = "district,rate,geom\nA,3.25,\"" + wkt + "\"\n";
        std::string().swap(wkt);
        {
            std::ofstream(folder / "large" / "data" / "districts.csv", std::ios::binary) << csv;
        }
        std::string spec = read(folder / "large" / "specifications.xml");
        spec.replace(spec.find("rows=\"6\""), 8, "rows=\"1\"");
        std::ofstream(folder / "large" / "specifications.xml", std::ios::binary) << spec;
        const double before = peak_bytes();
        const auto result = write_workspace_figures(folder / "large", folder / "large-out");
        const double grown = peak_bytes() - before - static_cast<double>(csv.size());
        const double per_point = grown / static_cast<double>(points);
        const bool drawn = fs::file_size(folder / "large-out" / "map.html") > csv.size() / 2;
        std::fprintf(stderr, "%.0f bytes a point, map drawn: %s\n", per_point, drawn ? "yes" : "no");
        code = drawn && per_point <= kBytesPerRegionPoint ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::_Exit(code);
}

TEST(LargeRegionDeathTest, AWktRegionCostsBoundedBytesAPoint) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory and guards each allocation: its peak is not the run's";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: its peak memory is this run's
    const fs::path folder = fs::temp_directory_path() / ("vexo-large-region-" + std::to_string(::getpid()));
    EXPECT_EXIT(render_one_large_region(folder, 300000), ::testing::ExitedWithCode(0), "map drawn: yes");
}

}  // namespace
