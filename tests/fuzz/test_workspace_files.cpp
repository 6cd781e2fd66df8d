// The input form of the whole-workspace fuzz target: how an input splits
// into files, which names it takes, and that fuzz/pack-workspace packs a
// workspace (text and binary files) into inputs that split back into the
// same files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workspace_files.hpp"

namespace {

namespace fs = std::filesystem;
using vexo::fuzz::workspace_files;
using Files = std::vector<std::pair<std::string, std::string>>;

// Checks how workspace_files cuts one fuzz input into named files, first on inputs written out
// here and then on what the pack-workspace script makes of the example folders. split copies the
// result into name and bytes pairs in their given order, so a whole result is compared at once.
// The packing test compares maps by name instead, so the order in which the script writes the
// files does not matter there; read_all and folder_files supply its expected side.
Files split(std::string_view input) {
    Files out;
    for (const auto& file : workspace_files(input)) out.emplace_back(file.name, std::string(file.bytes));
    return out;
}

TEST(WorkspaceFiles, AnInputSplitsAtItsHeaderLines) {
    struct Case {
        const char* name;
        std::string input;
        Files files;
    };
    // The line break just before a header belongs to the separator, while the last file keeps its
    // own: "x\n1\n" before a header gives "x\n1". The binary case passes its lengths because a NUL
    // byte would end a C string early: 13 bytes of header line and 4 of content make 17.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"no header", "x,y\n1,2\n", {}},
        {"two files", "@@vexo:a.csv\nx\n1\n@@vexo:data/b.json\n[]",
         {{"a.csv", "x\n1"}, {"data/b.json", "[]"}}},
        {"a line break before the next header stays in the file", "@@vexo:a\nx\n\n@@vexo:b\n",
         {{"a", "x\n"}, {"b", ""}}},
        {"what comes before the first header is left out", "junk\n@@vexo:a\nbytes", {{"a", "bytes"}}},
        {"a header inside a line is bytes of the file", "@@vexo:a\nx @@vexo:b\n", {{"a", "x @@vexo:b\n"}}},
        {"a header that ends the input", "@@vexo:a\n1\n@@vexo:b", {{"a", "1"}, {"b", ""}}},
        {"binary bytes", std::string("@@vexo:v.raw\n\0\xff\n\r", 17), {{"v.raw", std::string("\0\xff\n\r", 4)}}},
        {"a file named again keeps its first bytes", "@@vexo:a\n1\n@@vexo:a\n2", {{"a", "1"}}},
        {"names outside the folder or of other forms are left out",
         "@@vexo:../up\n1\n@@vexo:/abs\n2\n@@vexo:.hidden\n3\n@@vexo:a/../b\n4\n@@vexo:a//b\n5\n"
         "@@vexo:a/b/c/d\n6\n@@vexo:sp ace\n7\n@@vexo:\n8\n@@vexo:a\\b\n9\n@@vexo:ok/x.y-z_1\n10",
         {{"ok/x.y-z_1", "10"}}},
        {"a name part of 64 bytes, not 65",
         "@@vexo:" + std::string(64, 'n') + "\n1\n@@vexo:" + std::string(65, 'n') + "\n2",
         {{std::string(64, 'n'), "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.input), c.files);
    }

    // No more than kMaxFiles files; the ones past it are left out.
    std::string many;
    // The names count up from f0, so the last one kept shows that files are dropped from the end
    // and not from the start.
    for (std::size_t i = 0; i < vexo::fuzz::kMaxFiles + 5; ++i) many += "@@vexo:f" + std::to_string(i) + "\nx\n";
    const Files files = split(many);
    ASSERT_EQ(files.size(), vexo::fuzz::kMaxFiles);
    EXPECT_EQ(files.back().first, "f" + std::to_string(vexo::fuzz::kMaxFiles - 1));
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the folder (scripts that make an example's data left out,
// as the packer leaves them), by its path inside it.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "make_data.py" || name == "make-data") continue;
        // The key is the path from the folder, such as "sub/file", the form in which the input's
        // headers name files.
        out.emplace(fs::relative(entry.path(), folder).string(), read_all(entry.path()));
    }
    return out;
}

TEST(WorkspaceFiles, PackedExamplesSplitBackIntoTheirFiles) {
    // The root is two levels above the test data folder. A trailing slash in VEXO_TEST_DATA_DIR
    // would use up one of them.
    const fs::path root = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path();
    // The process id keeps test processes that run at the same time from writing over each other's
    // packed input.
    const fs::path packed = fs::temp_directory_path() / ("vexo-packed-" + std::to_string(::getpid()));
    for (const char* example : {"readings", "dicom", "volume", "picture"}) {
        SCOPED_TRACE(example);
        const fs::path folder = root / "examples" / example;
        const std::string command =
            "'" + (root / "fuzz" / "pack-workspace").string() + "' '" + folder.string() + "' > '" + packed.string() + "'";
        // Zero means that the shell ran the script and it succeeded. Otherwise the test stops,
        // since the packed file may be empty or incomplete.
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string input = read_all(packed);
        std::map<std::string, std::string> back;
        for (const auto& file : workspace_files(input)) back.emplace(file.name, std::string(file.bytes));
        EXPECT_EQ(back, folder_files(folder));
    }
    fs::remove(packed);
}

}  // namespace
