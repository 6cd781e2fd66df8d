// Whole-file writes through a folder held open: links are never followed,
// neither at the folder nor at the file's name nor at a name planted for the
// temporary file, and nothing of a failed write stays.
#include "vexo/core/files.hpp"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vexo::FileError;
using vexo::WriteFolder;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vexo-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "elsewhere");
        std::ofstream(dir_ / "elsewhere" / "precious.txt") << "precious";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> names(const fs::path& folder) const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
        return out;
    }
    fs::path precious() const { return dir_ / "elsewhere" / "precious.txt"; }

    fs::path dir_;
};

TEST_F(Files, AFolderThatIsALinkIsRefusedByName) {
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out");
    for (const auto missing : {WriteFolder::Missing::Fail, WriteFolder::Missing::Create}) {
        try {
            WriteFolder folder(dir_ / "out", missing);
            ADD_FAILURE() << "a link was opened as a folder";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "cannot write into " + (dir_ / "out").string() +
                          ": it is a symbolic link, and files are written only into a "
                          "real folder");
            EXPECT_EQ(error.path(), dir_ / "out");
        }
    }
    EXPECT_THROW(WriteFolder::open_existing(dir_ / "out"), FileError);
    EXPECT_THROW(vexo::write_file(dir_ / "out" / "a.txt", "x"), FileError);
    // A member folder that is a link: refused the same way.
    const WriteFolder real(dir_ / "real", WriteFolder::Missing::Create);
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "real" / "vendor");
    EXPECT_THROW((void)real.folder("vendor"), FileError);
    EXPECT_THAT(names(dir_ / "elsewhere"), ::testing::ElementsAre("precious.txt"));
    EXPECT_FALSE(WriteFolder::open_existing(dir_ / "missing"));
}

// A folder held as the user's own (Owner::Own) is one of the running
// user's that no one else can write into, at the top and at every member
// folder: another user's folder (a second uid, made by root here), or one
// open to others' writes, is refused naming it and its owner; held as
// Anyone, the same folders are taken. Folders Own makes are closed to
// others whatever the umask.
TEST_F(Files, AFolderHeldAsTheUsersOwnIsNoOtherUsersAndClosedToOthers) {
    const uid_t me = ::geteuid();
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* what;
        uid_t owner;
        fs::perms mode;
        const char* message;  // empty: taken
    };
    const Case cases[] = {
        {"the user's, closed to others", me, fs::perms(0755), ""},
        {"the user's, read-only", me, fs::perms(0500), ""},
        {"the user's, open to the group", me, fs::perms(0775), "others can write into the folder (mode 0775, owned by "},
        {"the user's, sticky and open to all", me, fs::perms(01777), "others can write into the folder (mode 1777, "},
        {"a second user's, closed to others", kOther, fs::perms(0755), "the folder belongs to the user"},
        {"a second user's, open to all", kOther, fs::perms(0777), "the folder belongs to the user"},
    };
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != me && me != 0) {
            skipped.emplace_back(c.what);
            continue;
        }
        const fs::path top = dir_ / "top";
        fs::remove_all(top);
        fs::create_directories(top / "member");
        const auto plant = [&](const fs::path& folder) {
            ASSERT_EQ(::chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
            fs::permissions(folder, c.mode);
        };
        // As the output folder itself, and as a member of a folder of the
        // user's own.
        plant(top);
        for (const bool member : {false, true}) {
            const fs::path shown = member ? top / "member" : top;
            if (member) {
                fs::permissions(top, fs::perms(0755));
                ASSERT_EQ(::chown(top.c_str(), me, static_cast<gid_t>(-1)), 0);
                plant(top / "member");
            }
            const auto open_own = [&] {
                const WriteFolder folder(top, WriteFolder::Missing::Fail, WriteFolder::Owner::Own);
                if (member) (void)folder.folder("member");
            };
            if (c.message[0] == '\0') {
                EXPECT_NO_THROW(open_own());
                continue;
            }
            try {
                open_own();
                ADD_FAILURE() << shown << " was taken";
            } catch (const FileError& error) {
                EXPECT_THAT(error.what(), HasSubstr("cannot write into " + shown.string() + ": " + c.message));
                EXPECT_THAT(error.what(), HasSubstr("(uid " + std::to_string(c.owner) + ")"));
                EXPECT_EQ(error.path(), shown);
            }
            if (member) {
                EXPECT_THROW((void)WriteFolder(top, WriteFolder::Missing::Fail, WriteFolder::Owner::Own)
                                 .existing_folder("member"),
                             FileError);
            } else {
                EXPECT_THROW((void)WriteFolder::open_existing(top, WriteFolder::Owner::Own), FileError);
            }
            // Held as anyone's, the folder is taken.
            const WriteFolder anyone(top);
            if (member) (void)anyone.folder("member");
        }
        fs::permissions(top, fs::perms(0755));
        fs::permissions(top / "member", fs::perms(0755));
    }
    // Made by an Own folder, under a umask that takes nothing away: closed
    // to others, and taken.
    const mode_t umask_before = ::umask(0);
    {
        const WriteFolder made(dir_ / "made" / "out", WriteFolder::Missing::Create, WriteFolder::Owner::Own);
        (void)made.folder("vendor");
    }
    ::umask(umask_before);
    for (const fs::path& folder : {dir_ / "made", dir_ / "made" / "out", dir_ / "made" / "out" / "vendor"}) {
        EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none)
            << folder;
    }
    EXPECT_FALSE(WriteFolder(dir_ / "made" / "out").existing_folder("missing"));
    if (!skipped.empty()) GTEST_SKIP() << "only root makes a folder of a second user's: " << skipped.size()
                                      << " cases not run";
}

TEST_F(Files, AWriteReplacesALinkAtItsNameAndLeavesNoTemporaryFile) {
    const WriteFolder out(dir_ / "out", WriteFolder::Missing::Create);
    fs::create_symlink(precious(), dir_ / "out" / "figure.html");
    out.write("figure.html", "page");
    EXPECT_EQ(read(precious()), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "figure.html"));
    EXPECT_EQ(read(dir_ / "out" / "figure.html"), "page");
    out.write("figure.html", "again");
    EXPECT_EQ(read(dir_ / "out" / "figure.html"), "again");
    EXPECT_THAT(names(dir_ / "out"), ::testing::ElementsAre("figure.html"));

    // keep_mode keeps an existing file's permission bits.
    ::chmod((dir_ / "out" / "figure.html").c_str(), 0600);
    out.write("figure.html", "kept", {.keep_mode = true});
    EXPECT_EQ(fs::status(dir_ / "out" / "figure.html").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A folder in the way: the write fails and nothing stays.
    fs::create_directory(dir_ / "out" / "taken");
    EXPECT_THROW(out.write("taken", "x"), FileError);
    EXPECT_THAT(names(dir_ / "out"), ::testing::UnorderedElementsAre("figure.html", "taken"));
    EXPECT_THROW(out.write("../escape", "x"), FileError);
    try {
        vexo::write_file(dir_ / "missing" / "a.json", "x");
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write " + (dir_ / "missing" / "a.json").string() + ": No such file or directory");
    }
}

// Reading, keeping and removing never act on a link's target.
TEST_F(Files, ReadKeepAndRemoveLeaveLinksAlone) {
    const WriteFolder out(dir_ / "out", WriteFolder::Missing::Create);
    out.write("mine.txt", "mine");
    fs::create_symlink(precious(), dir_ / "out" / "link.txt");
    EXPECT_EQ(out.read("mine.txt"), "mine");
    EXPECT_EQ(out.read("absent.txt"), std::nullopt);
    EXPECT_THROW((void)out.read("link.txt"), FileError);

    EXPECT_TRUE(out.keep_as("mine.txt", "kept.txt"));
    EXPECT_FALSE(out.keep_as("mine.txt", "kept.txt"));  // never replaces an entry
    out.write("mine.txt", "changed");
    EXPECT_EQ(read(dir_ / "out" / "kept.txt"), "mine");

    EXPECT_FALSE(out.remove_file("link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "link.txt"));
    EXPECT_EQ(read(precious()), "precious");
    EXPECT_TRUE(out.remove_file("kept.txt"));
    EXPECT_FALSE(out.remove_file("kept.txt"));
    EXPECT_TRUE(out.contains("link.txt"));
    EXPECT_FALSE(out.contains("kept.txt"));
}

// A copy written from an open file: the whole file, byte for byte, in
// place of a link at its name (whose target stays as it is), a file of its
// own (writing to it leaves the source as it was), from a pipe too (no
// copy in the kernel there); a source that cannot be read leaves nothing.
TEST_F(Files, ACopyIsAWholeFileOfItsOwn) {
    const WriteFolder out(dir_ / "out", WriteFolder::Missing::Create);
    std::string bytes;
    for (int i = 0; i < 200'001; ++i) bytes += static_cast<char>(i * 7 % 251);
    std::ofstream(dir_ / "source.js", std::ios::binary) << bytes;
    fs::create_symlink(precious(), dir_ / "out" / "lib.js");
    const auto copy = [&](const fs::path& from, const std::string& name) {
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        try {
            out.write_copy(name, fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    };
    copy(dir_ / "source.js", "lib.js");
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "lib.js"));
    EXPECT_EQ(read(dir_ / "out" / "lib.js"), bytes);
    EXPECT_EQ(read(precious()), "precious");
    std::ofstream(dir_ / "out" / "lib.js", std::ios::binary | std::ios::app) << "edited";
    EXPECT_EQ(read(dir_ / "source.js"), bytes);

    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], "piped", 5), 5);
    ::close(pipe_ends[1]);
    out.write_copy("piped.js", pipe_ends[0]);
    ::close(pipe_ends[0]);
    EXPECT_EQ(read(dir_ / "out" / "piped.js"), "piped");

    EXPECT_THROW(copy(dir_ / "elsewhere", "folder.js"), FileError);
    EXPECT_THAT(names(dir_ / "out"), ::testing::UnorderedElementsAre("lib.js", "piped.js"));
}

}  // namespace
