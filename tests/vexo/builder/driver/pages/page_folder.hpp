// A fresh folder per test (the workspace fixture's, named after the test),
// with a reader for the files written into it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../workspace_test.hpp"

class PageFolder : public WorkspaceTest {
protected:
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    const std::filesystem::path& dir_ = workspace_;
};
