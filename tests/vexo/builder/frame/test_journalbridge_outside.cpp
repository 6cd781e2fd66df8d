// A host that registers its own logging back end before the facade is first
// used: the facade hands out that back end's logger and level names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/core/logging.hpp"

namespace {

namespace jb = vexo::builder::journalbridge;
using vexo::Json;

class HostLogger : public jb::Logger {
public:
    void logp_pieces(const Json& level, const std::vector<Json>& pieces) override {
        calls.emplace_back(level, pieces);
    }
    std::vector<std::pair<Json, std::vector<Json>>> calls;
};

HostLogger& host_logger() {
    static HostLogger instance;
    return instance;
}

// Registered while the test program loads, before any caller asks for logger().
const bool registered = [] {
    jb::OutsideBackend backend;
    backend.logger = []() -> jb::Logger& { return host_logger(); };
    backend.DEBUG = "D";
    backend.INFO = "I";
    backend.WARNING = "W";
    backend.ERROR = "E";
    backend.SUCCESS = "S";
    backend.DEFAULT = "F";
    return jb::register_backend(std::move(backend));
}();

TEST(JournalBridgeOutside, RegisteredBackEndIsBoundAndUsedUnchanged) {
    ASSERT_TRUE(registered);
    EXPECT_TRUE(jb::binding().is_outside());
    EXPECT_EQ(&jb::logger(), &host_logger());
    EXPECT_EQ(jb::levels().SUCCESS, "S");
    EXPECT_EQ(jb::levels().DEFAULT, "F");

    vexo::logging::ScopedCapture capture("vexo.builder.construction", vexo::logging::DEBUG);
    jb::logger().logp(jb::levels().WARNING, "3D contour plots are not supported", 2);
    jb::logger().log(jb::levels().INFO, "rows");
    EXPECT_TRUE(capture->empty());
    ASSERT_EQ(host_logger().calls.size(), 2U);
    EXPECT_EQ(host_logger().calls[0].first, "W");
    EXPECT_EQ(host_logger().calls[0].second, (std::vector<Json>{"3D contour plots are not supported", 2}));
    EXPECT_EQ(host_logger().calls[1].first, "I");

    // Bound: no second choice.
    EXPECT_FALSE(jb::register_backend(jb::OutsideBackend{}));
    EXPECT_TRUE(jb::binding().is_outside());
}

}  // namespace
