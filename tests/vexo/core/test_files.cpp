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
