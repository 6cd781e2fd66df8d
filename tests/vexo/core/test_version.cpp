// The version of the headers and that of the library agree, and both are
// the project's.
#include <gtest/gtest.h>

#include <string>

#include "vexo/version.hpp"

namespace {

TEST(Version, TheLibraryTheMacrosAndTheProjectAgree) {
    const std::string parts = std::to_string(VEXO_VERSION_MAJOR) + "." + std::to_string(VEXO_VERSION_MINOR) + "." +
                              std::to_string(VEXO_VERSION_PATCH);
    EXPECT_EQ(parts, VEXO_VERSION_STRING);
    EXPECT_EQ(vexo::version(), VEXO_VERSION_STRING);
    EXPECT_EQ(vexo::version(), VEXO_TEST_PROJECT_VERSION);
    EXPECT_EQ(VEXO_VERSION_NUMBER, VEXO_VERSION_MAJOR * 10000 + VEXO_VERSION_MINOR * 100 + VEXO_VERSION_PATCH);
}

}  // namespace
