// A fixture for the workspace workflows: a fresh, empty workspace folder
// per test, named after the test and the process (two test runs at once
// must not share one), and the two streams the workflows write.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        workspace_ = std::filesystem::temp_directory_path() /
                     ("vexo-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                      std::to_string(::getpid()));
        std::filesystem::remove_all(workspace_);
        std::filesystem::create_directories(workspace_);
    }
    void TearDown() override { std::filesystem::remove_all(workspace_); }

    std::filesystem::path workspace_;
    std::ostringstream out_;
    std::ostringstream err_;
};
