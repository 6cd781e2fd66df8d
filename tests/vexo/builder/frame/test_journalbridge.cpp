/*
 * Checks the logging facade: which back end it binds, how level names map to numeric levels, and
 * how pieces become one message. A call such as warning() or log() ends in logp_pieces of the
 * logger in use; the built-in logger then emits a record on kChannel, which the tests read through
 * a ScopedCapture. The process-wide binding is fixed at first use and stays built-in here, so
 * outside back ends are tried on local Binding objects that leave it alone.
 */
#include "vexo/builder/frame/journalbridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vexo/core/logging.hpp"

namespace {

namespace jb = vexo::builder::journalbridge;
namespace logging = vexo::logging;
using vexo::Json;

// The channel of the built-in logger. Captures open it at DEBUG, the level that unknown names fall
// back to, so that those records are seen as well.
constexpr const char* kChannel = "vexo.builder.construction";

// An outside logger that keeps what it is given.
class RecordingLogger : public jb::Logger {
public:
    // The one function this logger overrides. Levels are stored as given, without mapping, so a
    // test can see which name reached the logger.
    void logp_pieces(const Json& level, const std::vector<Json>& pieces) override {
        calls.emplace_back(level, pieces);
    }
    std::vector<std::pair<Json, std::vector<Json>>> calls;
};

// Each level text differs from its built-in counterpart ("warn" against "WARNING"), so a test can
// tell which set is in force. The back end refers to `outside` without owning it, so the logger
// must outlive any Binding made from the result.
jb::OutsideBackend complete_backend(RecordingLogger& outside) {
    jb::OutsideBackend backend;
    backend.logger = [&outside]() -> jb::Logger& { return outside; };
    backend.DEBUG = "debug";
    backend.INFO = "info";
    backend.WARNING = "warn";
    backend.ERROR = "err";
    backend.SUCCESS = "success";
    backend.DEFAULT = "default";
    return backend;
}

TEST(JournalBridge, LevelMapHasSixEntriesInOrder) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"DEBUG", logging::DEBUG}, {"INFO", logging::INFO},    {"WARNING", logging::WARNING},
        {"ERROR", logging::ERROR}, {"SUCCESS", logging::INFO}, {"DEFAULT", logging::DEBUG},
    };
    // Compared as a list of pairs, so the order counts as well as the values.
    EXPECT_EQ(jb::detail::level_map(), expected);

    const jb::Levels& names = jb::builtin_levels();
    EXPECT_EQ(names.DEBUG, "DEBUG");
    EXPECT_EQ(names.INFO, "INFO");
    EXPECT_EQ(names.WARNING, "WARNING");
    EXPECT_EQ(names.ERROR, "ERROR");
    EXPECT_EQ(names.SUCCESS, "INFO");  // the text of INFO, not "SUCCESS"
    EXPECT_EQ(names.DEFAULT, "DEFAULT");
}

TEST(JournalBridge, BuiltInBackEndIsBoundWithoutAnOutsideOne) {
    // This use settles the process-wide binding, so the refusal below also holds when the test
    // runs alone.
    EXPECT_FALSE(jb::binding().is_outside());
    EXPECT_EQ(&jb::logger(), &jb::logger());
    EXPECT_EQ(&jb::logger(), &jb::detail::builtin_logger());
    EXPECT_EQ(jb::levels().SUCCESS, "INFO");
    // Bound once: a later offer is refused and changes nothing.
    RecordingLogger outside;
    EXPECT_FALSE(jb::register_backend(complete_backend(outside)));
    EXPECT_FALSE(jb::binding().is_outside());
}

// Names are matched by exact text; whatever does not match, be it "warning", "" or the number 30,
// is logged at DEBUG and not dropped. SUCCESS arrives at INFO by two routes: L.SUCCESS already
// holds the text "INFO", while the text "SUCCESS" has its own entry in the map.
TEST(JournalBridge, LogpEmitsOneRecordAtTheMappedLevel) {
    const jb::Levels& L = jb::levels();
    const struct {
        const char* name;
        Json level;
        int expected;
    } cases[] = {
        {"DEBUG", L.DEBUG, logging::DEBUG},
        {"INFO", L.INFO, logging::INFO},
        {"WARNING", L.WARNING, logging::WARNING},
        {"ERROR", L.ERROR, logging::ERROR},
        {"SUCCESS name", L.SUCCESS, logging::INFO},
        {"the text SUCCESS", "SUCCESS", logging::INFO},
        {"DEFAULT", L.DEFAULT, logging::DEBUG},
        {"lower case", "warning", logging::DEBUG},
        {"empty text", "", logging::DEBUG},
        {"unknown text", "NOTICE", logging::DEBUG},
        {"number", 30, logging::DEBUG},
        {"null", nullptr, logging::DEBUG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, so the count of one covers this case alone.
        logging::ScopedCapture capture(kChannel, logging::DEBUG);
        jb::logger().logp(c.level, "z data is ignored");
        const auto records = capture->records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].level, c.expected);
        EXPECT_EQ(records[0].logger_name, kChannel);
        EXPECT_EQ(records[0].message, "z data is ignored");
    }
}

// An empty piece still gets its separators, so "a", "", "b" gives two spaces in a row. Text is
// written bare at the top level but quoted inside a list, while true and null are written as True
// and None.
TEST(JournalBridge, PiecesAreJoinedBySingleSpacesAndNeverFormatted) {
    const struct {
        const char* name;
        std::vector<Json> pieces;
        std::string message;
    } cases[] = {
        {"text and number", {"dropped rows:", 3}, "dropped rows: 3"},
        {"no pieces", {}, ""},
        {"empty middle piece", {"a", "", "b"}, "a  b"},
        {"percent and braces", {"100% of {x} %s"}, "100% of {x} %s"},
        {"other values", {2.0, true, nullptr, Json::array({1, "a"})}, "2.0 True None [1, \"a\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jb::join_pieces(c.pieces), c.message);
    }
    logging::ScopedCapture capture(kChannel, logging::DEBUG);
    jb::logger().logp(jb::levels().INFO, "grid", 3, std::string("x"), 0.5);
    // A call without pieces still emits a record, with an empty message.
    jb::logger().logp(jb::levels().ERROR);
    jb::logger().warning();
    const auto records = capture->records();
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0].message, "grid 3 x 0.5");
    EXPECT_EQ(records[1].level, logging::ERROR);
    EXPECT_EQ(records[1].message, "");
    EXPECT_EQ(records[2].level, logging::WARNING);
    EXPECT_EQ(records[2].message, "");
}

TEST(JournalBridge, PerLevelOperationsAndLogMatchLogp) {
    logging::ScopedCapture capture(kChannel, logging::DEBUG);
    auto& lg = jb::logger();
    lg.debug("d", 1);
    lg.info("i");
    lg.warning("w");
    lg.error("e");
    lg.log(jb::levels().WARNING, "rows dropped:", 4);
    lg.logp(jb::levels().WARNING, "rows dropped:", 4);
    const auto records = capture->records();
    ASSERT_EQ(records.size(), 6U);
    // Records 0 to 3 come from the per-level calls, in this order; 4 comes from log and 5 from
    // logp.
    const int levels[] = {logging::DEBUG, logging::INFO, logging::WARNING, logging::ERROR};
    const char* messages[] = {"d 1", "i", "w", "e"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].level, levels[i]);
        EXPECT_EQ(records[i].message, messages[i]);
    }
    EXPECT_EQ(records[4].level, records[5].level);
    EXPECT_EQ(records[4].message, records[5].message);
    EXPECT_EQ(records[4].message, "rows dropped: 4");
}

// RecordingLogger defines neither log nor warning, so two recorded calls show that the inherited
// versions go through the overridden function. They bypass the built-in logger altogether.
TEST(JournalBridge, LogGoesThroughTheObjectsOwnLogp) {
    RecordingLogger lg;
    lg.log("WARNING", "a", 1);
    lg.warning("w");  // per-level defaults reach logp with the level's name
    ASSERT_EQ(lg.calls.size(), 2U);
    EXPECT_EQ(lg.calls[0].first, "WARNING");
    EXPECT_EQ(lg.calls[0].second, (std::vector<Json>{"a", 1}));
    EXPECT_EQ(lg.calls[1].first, "WARNING");
}

TEST(JournalBridge, BindingSwitchesOnlyForACompleteOutsideBackEnd) {
    RecordingLogger outside;
    const jb::Binding bound(complete_backend(outside));
    EXPECT_TRUE(bound.is_outside());
    EXPECT_EQ(&bound.logger(), &outside);
    EXPECT_EQ(bound.levels().SUCCESS, "success");
    EXPECT_EQ(bound.levels().DEFAULT, "default");
    {
        logging::ScopedCapture capture(kChannel, logging::DEBUG);
        bound.logger().logp(bound.levels().WARNING, "through the outside");
        // An outside logger replaces the built-in one: the message is not also written to the
        // built-in channel.
        EXPECT_TRUE(capture->empty());
    }
    ASSERT_EQ(outside.calls.size(), 1U);
    // The outside back end's own level text arrives as it is, not mapped to a number.
    EXPECT_EQ(outside.calls[0].first, "warn");

    // Any one of the seven names missing: the built-in back end in full.
    const auto drops = std::vector<void (*)(jb::OutsideBackend&)>{
        [](jb::OutsideBackend& b) { b.logger = nullptr; }, [](jb::OutsideBackend& b) { b.DEBUG.reset(); },
        [](jb::OutsideBackend& b) { b.INFO.reset(); },     [](jb::OutsideBackend& b) { b.WARNING.reset(); },
        [](jb::OutsideBackend& b) { b.ERROR.reset(); },    [](jb::OutsideBackend& b) { b.SUCCESS.reset(); },
        [](jb::OutsideBackend& b) { b.DEFAULT.reset(); },
    };
    for (std::size_t i = 0; i < drops.size(); ++i) {
        SCOPED_TRACE(i);
        // Built afresh in each round, so exactly one member is missing at a time.
        auto backend = complete_backend(outside);
        drops[i](backend);
        const jb::Binding fallback(std::move(backend));
        EXPECT_FALSE(fallback.is_outside());
        EXPECT_EQ(&fallback.logger(), &jb::detail::builtin_logger());
        EXPECT_EQ(fallback.levels().SUCCESS, "INFO");
        // The fallback is all or nothing. With i = 1 only DEBUG is missing and the back end still
        // offers "warn", yet WARNING reads "WARNING".
        EXPECT_EQ(fallback.levels().WARNING, "WARNING");
    }
    EXPECT_FALSE(jb::Binding(std::nullopt).is_outside());
}

}  // namespace
