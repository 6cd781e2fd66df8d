// A scratch folder for engine tests, removed at the end of the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace loomwright::testing {

// Makes an empty folder below the system's temporary folder and deletes it, with its contents,
// when the object is destroyed. The name joins the running test's name, the process id and a
// counter, so neither parallel processes nor two folders in one test share a path. It cannot be
// copied, because two owners would delete the same folder.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string("loomwright-") + (info ? info->name() : "test") + "-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(counter++);
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        // Resolves symbolic links in the temporary folder's own path, so tests can compare path()
        // with resolved paths. The folder must exist by now, or canonical throws.
        path_ = std::filesystem::canonical(path_);
    }
    ~TempFolder() {
        // With an error code remove_all reports a failure instead of throwing, which in a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Writes a file below the folder, creating its parent folders.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace loomwright::testing
