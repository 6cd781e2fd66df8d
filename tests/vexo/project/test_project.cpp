/*
 * Opens projects under a scratch root folder, closes them with and without saving, and checks what
 * is left on disk. The fixture creates the root before a test and removes it with its contents
 * afterwards, so no record or link carries over to the next one. Control runs from open_project,
 * which refuses a bad root or an empty name, to close_project, whose flag decides whether a JSON
 * record appears at record_path().
 */
#include "vexo/project/project.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vexo/core/errors.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::project::Project;

// The process id in the folder name keeps test processes that run at the same time apart. Tests
// within one process share the name, so they depend on TearDown having emptied it.
struct ProjectFixture : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("vexo-project-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(ProjectFixture, ClosingWithoutSaveWritesNothingAndClosingTwiceIsHarmless) {
    auto project = Project::open_project("Project", "owner-1", root);
    EXPECT_TRUE(project->is_open());
    EXPECT_EQ(project->owner_id(), "owner-1");
    project->close_project(false);
    EXPECT_FALSE(project->is_open());
    // record_path() must still answer after closing, since both checks on the file ask for it
    // then.
    EXPECT_FALSE(fs::exists(project->record_path()));
    project->close_project(true);  // already closed: nothing happens
    EXPECT_FALSE(fs::exists(project->record_path()));
}

TEST_F(ProjectFixture, ClosingWithSaveWritesTheRecordWhole) {
    auto project = Project::open_project("Project", "owner-1", root);
    project->close_project(true);
    std::ifstream in(project->record_path());
    // Parsing needs the complete JSON text, so a record cut short would fail here before any field
    // is compared.
    const auto record = vexo::Json::parse(in);
    EXPECT_EQ(record["name"], "Project");
    EXPECT_EQ(record["owner"], "owner-1");
    EXPECT_TRUE(record.contains("closed"));
    // The neighbouring ".tmp" name must not remain once the save is done.
    EXPECT_FALSE(fs::exists(project->record_path().string() + ".tmp"));
}

// A link planted where a predictable temporary name would be, and at the
// record's own name: neither is followed, and the file behind them stays.
TEST_F(ProjectFixture, ClosingWithSaveFollowsNoPlantedLink) {
    const fs::path victim = root / "specifications.xml";
    std::ofstream(victim) << "<chartDoc/>";
    auto project = Project::open_project("Project", "owner-1", root);
    // The links need an existing parent folder. create_directories accepts one that is already
    // there, so this works whether or not opening the project made it.
    fs::create_directories(project->record_path().parent_path());
    fs::create_symlink(victim, project->record_path().string() + ".tmp");
    fs::create_symlink(victim, project->record_path());
    project->close_project(true);
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "<chartDoc/>");
    // The save has to put a real file in place of the link; writing through the link would have
    // changed the victim instead.
    EXPECT_FALSE(fs::is_symlink(project->record_path()));
    std::ifstream in(project->record_path());
    EXPECT_EQ(vexo::Json::parse(in)["owner"], "owner-1");
}

TEST_F(ProjectFixture, ARootThatIsNoFolderIsRefused) {
    try {
        (void)Project::open_project("Project", "owner", root / "missing");
        FAIL();
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "project root is not a folder: " + (root / "missing").string());
    }
    // The root exists here, so the empty name alone must cause the refusal.
    EXPECT_THROW((void)Project::open_project("", "owner", root), vexo::ValueError);
}

}  // namespace
