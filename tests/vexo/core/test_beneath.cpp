// Files opened once below their folder: what open_in_folder refuses, and
// how it names the refusal.
#include "vexo/core/beneath.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vexo/core/files.hpp"

namespace {

namespace fs = std::filesystem;

TEST(OpenInFolder, RefusesWhatIsNoRegularFileOfTheFolderAndNamesIt) {
    // The process id keeps test runs that happen at the same time in separate folders.
    const fs::path dir = fs::temp_directory_path() / ("vexo-beneath-" + std::to_string(::getpid()));
    // Leftovers of an earlier run with the same id must go first, since creating a symbolic link
    // or a fifo fails when the name exists.
    fs::remove_all(dir);
    fs::create_directories(dir / "ws" / "sub");
    std::ofstream(dir / "outside.txt") << "outside";
    std::ofstream(dir / "ws" / "sub" / "inside.txt") << "inside";
    // A relative target is resolved from the link's own folder, so this one leads to
    // dir/outside.txt, one level above ws.
    fs::create_symlink("../outside.txt", dir / "ws" / "out");
    fs::create_symlink(dir / "outside.txt", dir / "ws" / "out_absolute");
    fs::create_symlink("sub/inside.txt", dir / "ws" / "in");
    fs::create_symlink("missing.txt", dir / "ws" / "dangling");
    ASSERT_EQ(::mkfifo((dir / "ws" / "fifo").c_str(), 0600), 0);
    const fs::path ws = dir / "ws";
    const std::string out_of_ws = ": it is a symbolic link that leads out of the folder " + ws.string();
    // Without the walk a link may be followed as long as it stays inside, so "in" opens and "out"
    // gives EXDEV. With the walk no link is followed, and even "in" is refused with ELOOP.
    const struct {
        std::string name;
        bool walk;        // as on a kernel without openat2
        int code;         // 0: opened
        std::string why;  // after "cannot read <path>"
    } cases[] = {
        {"sub/inside.txt", false, 0, ""},
        {"in", false, 0, ""},
        {"out", false, EXDEV, out_of_ws},
        {"out_absolute", false, EXDEV, out_of_ws},
        {"out", true, ELOOP, ": it is a symbolic link, which is not followed here"},
        {"in", true, ELOOP, ": it is a symbolic link, which is not followed here"},
        {"dangling", false, ENOENT, ": No such file or directory"},
        {"none", false, ENOENT, ": No such file or directory"},
        {"sub", false, EINVAL, ": it is not a regular file"},
        {"fifo", false, EINVAL, ": it is not a regular file"},  // refused, not waited on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.walk ? " (walk)" : ""));
        const fs::path path = ws / c.name;
        vexo::force_beneath_walk(c.walk);
        try {
            const vexo::OpenedFile file = vexo::open_in_folder(path);
            // Reaching this line means the file was opened, so a row that expects a refusal fails
            // here.
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(vexo::read_rest(file.fd.get(), path), "inside");
        } catch (const vexo::FileError& e) {
            EXPECT_EQ(e.code().value(), c.code);
            EXPECT_EQ(std::string(e.what()), "cannot read " + path.string() + c.why);
            EXPECT_EQ(e.path(), path);
        }
        // The switch outlives the call, so it is turned off again after each case.
        vexo::force_beneath_walk(false);
    }
    fs::remove_all(dir);
}

}  // namespace
