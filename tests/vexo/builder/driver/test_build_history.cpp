// The history-aware build of a workspace: snapshot names and contents,
// pipeline copies that keep their metadata, the restore of a snapshot's
// pipeline, the project root, and a workspace whose marks partly fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "example_copy.hpp"
#include "burning_engine.hpp"
#include "testmarks/testmarks.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_files.hpp"
#include "vexo/builder/driver/build_history.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/beneath.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/xml/serializer.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexo::builder;
using vexo::Json;
using Clock = std::chrono::system_clock;

const fs::path kExamples = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples";

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> names_starting(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs a test body in a time zone of +05:30, where 08:55:30 UTC on
// 15 March 2024 reads 14:25:30 local time.
class HistoryBuild : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        const char* tz = std::getenv("TZ");
        saved_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "XST-05:30", 1);
        tzset();
        copy_example_workspace(kExamples / "scatter", workspace_, fs::copy_options::recursive);
        spec_ = workspace_ / "specifications.xml";
        options_.clock = [] { return Clock::from_time_t(1710492930); };  // 2024-03-15 08:55:30 UTC
    }
    void TearDown() override {
        if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        WorkspaceTest::TearDown();
    }

    std::optional<std::string> saved_tz_;
    fs::path spec_;
    HistoryOptions options_;
};

TEST_F(HistoryBuild, SnapshotsCarryTheLocalStampAndNeverReplaceOneAnother) {
    const fs::path pipeline = workspace_ / "loomwright.xml";
    fs::permissions(pipeline, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const auto old_time = fs::last_write_time(pipeline) - std::chrono::hours(48);
    fs::last_write_time(pipeline, old_time);
    EXPECT_EQ(local_stamp(options_.clock()), "20240315_142530");

    VizLoader loader;
    const ParseResult first = build_with_history(loader, spec_, "room", "owner", {}, options_);
    ASSERT_TRUE(first.ok) << first.message;
    const fs::path snapshot = workspace_ / "specificationsEnhanced_20240315_142530.xml";
    EXPECT_EQ(first.generated_file, snapshot.string());
    EXPECT_EQ(read_text(snapshot), vexo::xml::to_xml_string(*loader.document(), true));
    const fs::path copy = workspace_ / "loomwright_20240315_142530.xml";
    EXPECT_EQ(read_text(copy), read_text(pipeline));
    // The copy keeps the pipeline file's permissions and times.
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(pipeline).permissions());
    EXPECT_EQ(fs::last_write_time(copy), old_time);
    // The project root is the folder above the workspace.
    ASSERT_NE(loader.project(), nullptr);
    EXPECT_EQ(loader.project()->root(), workspace_.parent_path());
    EXPECT_EQ(loader.project()->owner_id(), "owner");

    // A second build of a changed pipeline within the same second gets names
    // of its own.
    const std::string first_text = read_text(snapshot);
    std::ofstream(pipeline, std::ios::app) << "<!-- edited -->\n";
    const ParseResult second = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(second.generated_file, (workspace_ / "specificationsEnhanced_20240315_142530_2.xml").string());
    EXPECT_EQ(read_text(snapshot), first_text);
    EXPECT_EQ(names_starting(workspace_, "loomwright_"),
              (std::vector<std::string>{"loomwright_20240315_142530.xml", "loomwright_20240315_142530_2.xml"}));
    loader.close(true);
}

// A build whose specification and pipeline are the bytes of the newest
// snapshot writes none; a change to either, or a newest snapshot that
// differs while an older one matches, writes one.
TEST_F(HistoryBuild, UnchangedBuildsWriteNoSnapshot) {
    auto snapshots = [&] { return names_starting(workspace_, "specificationsEnhanced_"); };
    VizLoader loader;
    const ParseResult first = build_with_history(loader, spec_, "room", "owner", {}, options_);
    ASSERT_TRUE(first.ok) << first.message;
    options_.clock = [] { return Clock::from_time_t(1710492990); };  // a minute later
    for (int run = 0; run < 3; ++run) {
        const ParseResult again = build_with_history(loader, spec_, "room", "owner", {}, options_);
        ASSERT_TRUE(again.ok) << again.message;
        EXPECT_EQ(again.generated_file, first.generated_file);
    }
    EXPECT_EQ(snapshots(), std::vector<std::string>{"specificationsEnhanced_20240315_142530.xml"});
    EXPECT_EQ(names_starting(workspace_, "loomwright_"), std::vector<std::string>{"loomwright_20240315_142530.xml"});

    // The specification changes: a new snapshot, and building the old
    // text again compares with that newer one.
    const std::string original = read_text(spec_);
    std::string changed = original;
    const std::string title = "<legend title=\"";
    ASSERT_NE(changed.find(title), std::string::npos);
    changed.insert(changed.find(title) + title.size(), "Changed ");
    std::ofstream(spec_, std::ios::trunc) << changed;
    const ParseResult second = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(second.generated_file, (workspace_ / "specificationsEnhanced_20240315_142630.xml").string());
    std::ofstream(spec_, std::ios::trunc) << original;
    options_.clock = [] { return Clock::from_time_t(1710493050); };
    const ParseResult third = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(third.generated_file, (workspace_ / "specificationsEnhanced_20240315_142730.xml").string());

    // The pipeline changes under the same specification: a new snapshot.
    std::ofstream(workspace_ / "loomwright.xml", std::ios::app) << "<!-- edited -->\n";
    options_.clock = [] { return Clock::from_time_t(1710493110); };
    const ParseResult fourth = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(fourth.generated_file, (workspace_ / "specificationsEnhanced_20240315_142830.xml").string());
    EXPECT_EQ(read_text(workspace_ / "loomwright_20240315_142830.xml"), read_text(workspace_ / "loomwright.xml"));
    EXPECT_EQ(snapshots().size(), 4u);

    // A newest snapshot that is a link is never taken for the same bytes.
    const fs::path newest = workspace_ / "specificationsEnhanced_20240315_142830.xml";
    fs::rename(newest, workspace_ / "kept.xml");
    fs::create_symlink("kept.xml", newest);
    options_.clock = [] { return Clock::from_time_t(1710493170); };
    const ParseResult fifth = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(fifth.generated_file, (workspace_ / "specificationsEnhanced_20240315_142930.xml").string());
    loader.close(true);
}

TEST(HistoryStamp, IsReadFromTheFirstSnapshotNameInAPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"specificationsEnhanced_20240315_142530.xml", "20240315_142530"},
        {"/ws/specificationsEnhanced_20240315_142530_2.xml", "20240315_142530_2"},
        {"specificationsEnhanced_20240315_142530_1234567890123.xml", "20240315_142530_1234567890123"},
        {"a/specificationsEnhanced_x/specificationsEnhanced_20240315_142530.xml.bak", "20240315_142530"},
        {"specificationsEnhanced_2024031_142530.xml", ""},
        {"specificationsEnhanced_20240315_1425301.xml", ""},
        {"specificationsEnhanced_20240315_142530_.xml", ""},
        {"specificationsEnhanced_20240315_142530_2x.xml", ""},
        {"specificationsEnhanced_20240315-142530.xml", ""},
        {"specificationsEnhanced_20240315_142530.xm", ""},
        {"specifications.xml", ""},
    };
    for (const auto& [path, stamp] : cases) EXPECT_EQ(history_stamp(path), stamp) << path;
}

// The newest snapshot is found by name: a name that only looks like one
// (a longer number, a suffix, a short date) is no snapshot.
TEST_F(HistoryBuild, TheNewestSnapshotIsTheNewestWellFormedName) {
    VizLoader loader;
    const ParseResult first = build_with_history(loader, spec_, "room", "owner", {}, options_);
    ASSERT_TRUE(first.ok) << first.message;
    ASSERT_TRUE(first.generated_file);
    const fs::path snapshot = *first.generated_file;
    const fs::path copy = workspace_ / "loomwright_20240315_142530.xml";
    for (const char* odd : {"20990101_000000_1234567890", "20990101_000000.xml.bak", "2099010_000000",
                            "20990101_0000001"}) {
        const std::string name = std::string("specificationsEnhanced_") + odd;
        fs::copy_file(snapshot, workspace_ / (name + (name.ends_with(".bak") ? "" : ".xml")));
        fs::copy_file(copy, workspace_ / (std::string("loomwright_") + odd + ".xml"));
    }
    options_.clock = [] { return Clock::from_time_t(1710492990); };
    const ParseResult second = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(second.generated_file, snapshot.string());

    const fs::path numbered = workspace_ / "specificationsEnhanced_20990101_000000_12.xml";
    fs::copy_file(snapshot, numbered);
    fs::copy_file(copy, workspace_ / "loomwright_20990101_000000_12.xml");
    const ParseResult third = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_EQ(third.generated_file, numbered.string());
    loader.close(true);
}

TEST_F(HistoryBuild, RebuildingASnapshotPutsItsPipelineBack) {
    VizLoader loader;
    const ParseResult built = build_with_history(loader, spec_, "room", "owner", {}, options_);
    ASSERT_TRUE(built.ok);
    const fs::path snapshot = *built.generated_file;
    const std::string saved_pipeline = read_text(workspace_ / "loomwright.xml");
    std::ofstream(workspace_ / "loomwright.xml", std::ios::app) << "<!-- edited later -->\n";
    const std::string edited = read_text(workspace_ / "loomwright.xml");

    int engines = 0;
    options_.engine_factory = [&](const std::string& file, const fs::path& folder) {
        ++engines;
        EXPECT_EQ(file, (workspace_ / "loomwright.xml").string());
        EXPECT_EQ(folder, workspace_);
        return make_loomwright_engine(file, folder);
    };
    const auto engine_before = loader.engine();
    ASSERT_NE(engine_before, nullptr);
    std::vector<std::string> told;
    options_.notice = [&](const std::string& text) { told.push_back(text); };
    vexo::logging::ScopedCapture capture("vexo.builder", vexo::logging::INFO);
    const ParseResult rebuilt = build_with_history(loader, snapshot, "room", "owner", {}, options_);
    ASSERT_TRUE(rebuilt.ok) << rebuilt.message;
    EXPECT_EQ(rebuilt.generated_file, snapshot.string());
    // The restore's own text, as it stands, and where the replaced file is
    // kept in an entry of its own.
    const std::string restored = "Restored loomwright.xml from loomwright_20240315_142530.xml";
    const std::string kept = "The replaced loomwright.xml is kept as loomwright_replaced_20240315_142530.xml";
    EXPECT_TRUE(capture->contains(vexo::logging::INFO, kept));
    std::vector<std::string> restores;
    for (const auto& message : capture->messages())
        if (message.rfind("Restored loomwright.xml", 0) == 0) restores.push_back(message);
    EXPECT_EQ(restores, std::vector<std::string>{restored});
    EXPECT_EQ(told, (std::vector<std::string>{restored, kept}));
    EXPECT_EQ(read_text(workspace_ / "loomwright.xml"), saved_pipeline);
    // The replaced pipeline is kept, and no new snapshot is written.
    EXPECT_EQ(read_text(workspace_ / "loomwright_replaced_20240315_142530.xml"), edited);
    EXPECT_EQ(names_starting(workspace_, "specificationsEnhanced_").size(), 1u);
    EXPECT_EQ(engines, 1);
    EXPECT_NE(loader.engine(), engine_before);
    loader.close(true);
}

// A pipeline file that is a link to a file elsewhere: the restore replaces
// the link (kept under the replaced name) and never writes through it.
TEST_F(HistoryBuild, RestoringAPipelineWritesThroughNoLink) {
    VizLoader loader;
    const ParseResult built = build_with_history(loader, spec_, "room", "owner", {}, options_);
    ASSERT_TRUE(built.ok);
    loader.close(true);
    const std::string saved_pipeline = read_text(workspace_ / "loomwright.xml");
    const fs::path victim = workspace_.parent_path() / (workspace_.filename().string() + "-victim.xml");
    std::ofstream(victim) << "<keep/>";
    fs::remove(workspace_ / "loomwright.xml");
    fs::create_symlink(victim, workspace_ / "loomwright.xml");

    VizLoader again;
    EXPECT_TRUE(build_with_history(again, *built.generated_file, "room", "owner", {}, options_).ok);
    again.close(true);
    EXPECT_EQ(read_text(victim), "<keep/>");
    EXPECT_FALSE(fs::is_symlink(workspace_ / "loomwright.xml"));
    EXPECT_EQ(read_text(workspace_ / "loomwright.xml"), saved_pipeline);
    EXPECT_TRUE(fs::is_symlink(workspace_ / "loomwright_replaced_20240315_142530.xml"));
    fs::remove(victim);
}

// A pipeline file that is a link to a secret outside the workspace is never
// read nor copied into it: not by the engine that a build starts, and not
// by the snapshot of a build whose engine read the file before it was
// swapped for the link.
TEST_F(HistoryBuild, APipelineLinkedOutOfTheWorkspaceIsNeitherReadNorCopied) {
    const fs::path pipeline = workspace_ / "loomwright.xml";
    const fs::path secret = workspace_.parent_path() / (workspace_.filename().string() + "-secret.xml");
    std::ofstream(secret) << read_text(pipeline) << "<!-- secret -->\n";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const auto swap_for_link = [&] {
        fs::remove(pipeline);
        fs::create_symlink(secret, pipeline);
    };
    const auto nothing_copied = [&] {
        EXPECT_EQ(names_starting(workspace_, "loomwright_"), std::vector<std::string>{});
        EXPECT_EQ(names_starting(workspace_, "specificationsEnhanced_"), std::vector<std::string>{});
    };

    // The build's own engine refuses the link, and the build says why.
    const std::string saved = read_text(pipeline);
    swap_for_link();
    VizLoader loader;
    const ParseResult refused = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "No visualization frames generated. Missing sources: points");
    // Why is the loader's own error, beside the message.
    ASSERT_EQ(loader.user_errors().size(), 1u) << refused.message;
    EXPECT_NE(loader.user_errors()[0].find("pipeline file '" + pipeline.string() +
                                           "' is a symbolic link that leads out of the workspace folder"),
              std::string::npos)
        << loader.user_errors()[0];
    nothing_copied();
    loader.close(true);

    // The engine read the real file; it was swapped for the link before
    // the snapshot.
    fs::remove(pipeline);
    std::ofstream(pipeline) << saved;
    VizLoader swapped;
    swapped.set_engine(make_loomwright_engine(pipeline.string(), workspace_));
    swap_for_link();
    const ParseResult late = build_with_history(swapped, spec_, "room", "owner", {}, options_);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.message, "Post-frame callback failed: cannot read " + pipeline.string() +
                                ": it is a symbolic link that leads out of the folder " +
                                workspace_.string());
    nothing_copied();
    swapped.close(true);
    fs::remove(secret);
}

// The copy is made from the file that was opened: a name swapped for a
// link afterwards changes nothing of what is copied.
TEST_F(HistoryBuild, APipelineCopyIsMadeFromTheOpenedFile) {
    const fs::path pipeline = workspace_ / "loomwright.xml";
    fs::permissions(pipeline, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    const auto old_time = fs::last_write_time(pipeline) - std::chrono::hours(48);
    fs::last_write_time(pipeline, old_time);
    const std::string saved = read_text(pipeline);
    const fs::path secret = workspace_.parent_path() / (workspace_.filename().string() + "-secret.xml");
    std::ofstream(secret) << "secret";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    const vexo::OpenedFile opened = vexo::open_in_folder(pipeline);
    (void)vexo::read_rest(opened.fd.get(), pipeline);  // the offset stands at the end
    fs::create_symlink(secret, workspace_ / "swap");
    fs::rename(workspace_ / "swap", pipeline);
    const fs::path copy = workspace_ / "loomwright_copy.xml";
    copy_file_with_times(opened.fd.get(), pipeline, copy);
    EXPECT_EQ(read_text(copy), saved);
    EXPECT_EQ(fs::status(copy).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::last_write_time(copy), old_time);
    EXPECT_FALSE(fs::is_symlink(copy));
    fs::remove(secret);
}

TEST_F(HistoryBuild, SnapshotsWithoutAPipelineCopyAndFailingRestores) {
    const fs::path orphan = workspace_ / "specificationsEnhanced_20990101_000000.xml";
    fs::copy_file(spec_, orphan);
    vexo::logging::ScopedCapture capture("vexo.builder", vexo::logging::INFO);
    VizLoader loader;
    const ParseResult result = build_with_history(loader, orphan, "room", "owner", {}, options_);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.generated_file, orphan.string());
    EXPECT_TRUE(capture->contains(vexo::logging::WARNING, "No matching loomwright backup found: loomwright_20990101_000000.xml"));

    // With a copy present and an engine whose run fails: logged, the build goes on.
    fs::copy_file(workspace_ / "loomwright.xml", workspace_ / "loomwright_20990101_000000.xml");
    options_.engine_factory = [](const std::string&, const fs::path&) -> std::shared_ptr<DataEngine> {
        struct Failing : DataEngine {
            void run() override { throw vexo::RuntimeError("pipeline broken"); }
            std::vector<EngineInput> inputs() const override { return {}; }
            EngineAnswer get_dataset(const std::string&, const std::optional<Json>&) override { return {}; }
        };
        return std::make_shared<Failing>();
    };
    (void)build_with_history(loader, orphan, "room", "owner", {}, options_);
    EXPECT_TRUE(capture->contains(vexo::logging::WARNING, "Pipeline run after loomwright restore failed: pipeline broken"));
    EXPECT_NE(loader.project(), nullptr);
    loader.close(true);
}

TEST_F(HistoryBuild, BareFileNamesAndTheProjectRoot) {
    const fs::path here = fs::current_path();
    fs::current_path(workspace_);
    VizLoader loader;
    const ParseResult result = build_with_history(loader, "specifications.xml", "room", "owner", {}, options_);
    fs::current_path(here);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.generated_file, "specificationsEnhanced_20240315_142530.xml");
    EXPECT_EQ(loader.project()->root(), fs::path("."));

    std::vector<std::string> asked;
    const WorkspaceRootFn root_fn = [&](const std::string& owner, const std::string& room) {
        asked = {owner, room};
        return workspace_;
    };
    ASSERT_TRUE(build_with_history(loader, spec_, "room-1", "owner-1", root_fn, options_).ok);
    EXPECT_EQ(asked, (std::vector<std::string>{"owner-1", "room-1"}));
    EXPECT_EQ(loader.project()->root(), workspace_);
    // A project root that cannot be opened fails the build before the read.
    EXPECT_THROW(build_with_history(loader, spec_, "r", "o", [&](auto&, auto&) { return workspace_ / "nowhere"; },
                                    options_),
                 vexo::ValueError);
    loader.close(true);
}

TEST_F(HistoryBuild, AWorkspaceWithAFailingMarkYieldsTheOtherFigures) {
    std::string text = read_text(spec_);
    const std::string marks_end = "  </marks>";
    text.insert(text.find(marks_end), "    <line id=\"2\" name=\"trend\" x=\"1\" y=\"2\"/>\n");
    std::ofstream(spec_) << text;

    VizLoader loader;
    const ParseResult result = build_with_history(loader, spec_, "room", "owner", {}, options_);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_EQ(loader.current_frame()->size(), 2u);

    const MarkTable table = testmarks::table(
        {&testmarks::point_module(), &testmarks::stand_in("LineMark", {"echarts", "vtk"}, testmarks::Behaviour::Throw)});
    vexo::State state;
    const FigureLists lists = frames_to_figures(*loader.current_frame(), state, nullptr, &table);
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    const Json& option = std::get<Json>(lists.vizObjects[0]);
    const std::size_t rows = loader.current_frame()->front()->x.size();
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(option["series"][0]["data"].size(), rows);
    EXPECT_EQ(lists.objectTypes, (std::vector<std::optional<std::string>>{"echarts"}));
    EXPECT_EQ(SceneJournal(state, "scenejournal").entry("errors"),
              Json({"Building the mark of type 'LineMark' failed: LineMark cannot be drawn — the mark was skipped: LineMark 'trend' (id 2)."}));
    loader.close(true);
}

using driver_tests::BurningEngine;

// The messages nested in an error, outermost first, without its own.
std::vector<std::string> nested_causes(const std::exception& error) {
    std::vector<std::string> out;
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        out.push_back(cause.what());
        for (std::string& text : nested_causes(cause)) out.push_back(std::move(text));
    }
    return out;
}

// A failed history-aware build hands its callback the message, and keeps
// the failure whole on the loader: its code and the engine's own words,
// which the driver's log carries too; the next good build clears it.
TEST_F(HistoryBuild, AFailedBuildKeepsItsCodeAndItsCause) {
    auto sink = std::make_shared<vexo::logging::CaptureSink>();
    auto& channel = vexo::logging::get_logger("vexo.builder");
    const int level = channel.level();
    channel.set_level(vexo::logging::DEBUG);
    channel.add_sink(sink);

    VizLoader loader;
    loader.set_engine(std::make_shared<BurningEngine>());
    const ParseResult failed = build_with_history(loader, spec_, "room", "owner", {}, options_);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "No visualization frames generated. Missing sources: points");
    ASSERT_TRUE(loader.last_failure());
    try {
        std::rethrow_exception(loader.last_failure());
    } catch (const BuildError& error) {
        EXPECT_EQ(error.failure(), BuildFailure::missing_data);
        EXPECT_EQ(error.what(), failed.message);
        const std::vector<std::string> causes = nested_causes(error);
        ASSERT_FALSE(causes.empty());
        EXPECT_NE(causes.front().find("disk on fire"), std::string::npos) << causes.front();
    }
    EXPECT_TRUE(sink->contains(vexo::logging::DEBUG, "disk on fire")) << sink->text();
    channel.remove_sink(sink);
    channel.set_level(level);

    // A callback of its own sees the failure while it runs.
    bool seen = false;
    VizLoader second;
    second.set_engine(std::make_shared<BurningEngine>());
    parse_and_load_frames(second, spec_, {}, {}, [&](VizLoader& at, const SpecInput&, const std::string&) {
        seen = static_cast<bool>(at.last_failure());
        return ParseResult{};
    });
    EXPECT_TRUE(seen);

    VizLoader good;
    good.set_last_failure(loader.last_failure());
    ASSERT_TRUE(build_with_history(good, spec_, "room", "owner", {}, options_).ok);
    EXPECT_FALSE(good.last_failure());
    good.close(true);
}

}  // namespace
