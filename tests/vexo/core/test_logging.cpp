/*
 * Tests of the hierarchical logger: they log through named loggers and check what arrives in sinks
 * that store or print records. A record is made on one logger if its effective level allows, then
 * handed to that logger's sinks and to those of its ancestors, or to a last-resort sink when none
 * is attached on that path. Loggers, the error handler and the last resort are process-wide, so
 * the fixture swaps the latter two for each test, while the tests use logger names of their own
 * and put changed levels back. The final test logs from two threads while a third changes the
 * sinks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"

namespace lg = vexo::logging;

namespace {

// Counts how often it is formatted, to show that disabled levels skip formatting.
struct Counted {
    int value;
};
std::atomic<int> formatted_count{0};

}  // namespace

// A specialization of a fmt template can't be declared inside the unnamed namespace, which is why
// that namespace closes above and reopens below.
template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    // Counts the call, then prints the value as a plain int, so Counted{3} becomes "3" and leaves
    // one mark in the counter.
    auto format(const Counted& c, fmt::format_context& ctx) const {
        ++formatted_count;
        return fmt::formatter<int>::format(c.value, ctx);
    }
};

namespace {

// Installs a recording sink error handler and a capturing last-resort sink
// for one test, restoring the process-wide ones afterwards.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler captures this fixture, so TearDown has to take it out before the fixture is
        // destroyed. It locks because a sink may fail on whichever thread is logging.
        previous_handler_ = lg::set_sink_error_handler([this](const lg::LogRecord& r, std::string_view what) {
            std::lock_guard lock(errors_mutex_);
            errors_.emplace_back(r.message, std::string(what));
        });
        // The fallback drops anything below WARNING, which the last-resort test relies on when it
        // logs an info record.
        fallback_->set_level(lg::WARNING);
        previous_last_resort_ = lg::set_last_resort(fallback_);
    }
    void TearDown() override {
        lg::set_sink_error_handler(previous_handler_);
        lg::set_last_resort(previous_last_resort_);
    }

    std::vector<std::pair<std::string, std::string>> errors() {
        // The copy is made under the lock, so a caller can compare it while the handler may still
        // append.
        std::lock_guard lock(errors_mutex_);
        return errors_;
    }

    // Shared ownership lets the logging system and the test hold the same sink, so a test can read
    // what fell through to it.
    std::shared_ptr<lg::CaptureSink> fallback_ = std::make_shared<lg::CaptureSink>();

private:
    lg::SinkErrorHandler previous_handler_;
    lg::SinkPtr previous_last_resort_;
    std::mutex errors_mutex_;
    std::vector<std::pair<std::string, std::string>> errors_;
};

// Fails on each record with a std::exception, whose text should reach the error handler.
struct ThrowingSink : lg::Sink {
    void emit(const lg::LogRecord&) override { throw std::runtime_error("disk full"); }
};

TEST_F(LoggingTest, RegistryReturnsOneLoggerPerNameAndLinksAncestors) {
    lg::Logger& leaf = lg::get_logger("reg.builder.construction");
    EXPECT_EQ(&leaf, &lg::get_logger("reg.builder.construction"));
    // The name is put together at run time, so the registry has to match by text and not by the
    // address of a literal.
    EXPECT_EQ(&leaf, &lg::get_logger(std::string("reg.builder.") + "construction"));
    EXPECT_EQ(leaf.name(), "reg.builder.construction");

    // The ancestors exist as soon as the leaf does, and never change.
    lg::Logger& mid = lg::get_logger("reg.builder");
    ASSERT_EQ(leaf.parent(), &mid);
    ASSERT_EQ(mid.parent(), &lg::get_logger("reg"));
    EXPECT_EQ(lg::get_logger("reg").parent(), &lg::root_logger());
    EXPECT_EQ(&mid.child("construction"), &leaf);

    // The empty name and "root" both lead to the one root logger, which has no parent.
    EXPECT_EQ(&lg::get_logger(""), &lg::root_logger());
    EXPECT_EQ(&lg::get_logger("root"), &lg::root_logger());
    EXPECT_TRUE(lg::root_logger().is_root());
    EXPECT_EQ(lg::root_logger().parent(), nullptr);
    // A child of the root takes its bare name, "reg", without a "root." prefix.
    EXPECT_EQ(&lg::root_logger().child("reg"), &lg::get_logger("reg"));
    // A name beginning like another is not its child.
    EXPECT_EQ(lg::get_logger("regx.a").parent()->name(), "regx");
}

TEST_F(LoggingTest, RecordsPropagateToEveryAncestorUntilPropagationStops) {
    lg::Logger& leaf = lg::get_logger("prop.builder.construction");
    lg::Logger& mid = lg::get_logger("prop.builder");
    lg::Logger& sibling = lg::get_logger("prop.other");
    lg::ScopedCapture at_leaf(leaf, lg::DEBUG);
    lg::ScopedCapture at_mid(mid);
    lg::ScopedCapture at_sibling(sibling);
    lg::ScopedCapture at_root(lg::root_logger());

    leaf.warning("from leaf");
    mid.error("from mid");

    EXPECT_EQ(at_leaf->messages(), (std::vector<std::string>{"from leaf"}));
    EXPECT_EQ(at_mid->messages(), (std::vector<std::string>{"from leaf", "from mid"}));
    EXPECT_EQ(at_root->messages(), (std::vector<std::string>{"from leaf", "from mid"}));
    EXPECT_TRUE(at_sibling->empty());
    // The record keeps the name of the logger it was made on.
    EXPECT_EQ(at_root->records().at(0).logger_name, "prop.builder.construction");

    // Mid's own sinks still get the record; only the step from mid to the root is cut. Propagation
    // is switched on again because the logger outlives this test.
    mid.set_propagate(false);
    leaf.critical("stops at mid");
    mid.set_propagate(true);
    EXPECT_TRUE(at_mid->contains(lg::CRITICAL, "stops at mid"));
    EXPECT_FALSE(at_root->contains("stops at mid"));
    // Each record met at least one attached sink, so none fell through to the last resort.
    EXPECT_TRUE(fallback_->empty());
}

TEST_F(LoggingTest, LevelsInheritFromTheNearestSetAncestor) {
    lg::Logger& a = lg::get_logger("lvl");
    lg::Logger& b = lg::get_logger("lvl.b");
    lg::Logger& c = lg::get_logger("lvl.b.c");
    // The first case leaves all three loggers unset and so takes its expected WARNING from the
    // root.
    ASSERT_EQ(lg::root_logger().level(), lg::WARNING);  // default, untouched by other tests
    // No level is passed here, so the table below alone decides the levels and the sink takes
    // whatever reaches it.
    lg::ScopedCapture cap(a);

    struct Case {
        int a_level, b_level, c_level;
        int expected_effective;
    };
    // The third row, for example, has c unset and b at DEBUG, so the search stops at b and never
    // sees ERROR on a. In the last row c is at 25: INFO is refused, while 25, WARNING, ERROR and
    // CRITICAL pass.
    const Case cases[] = {
        {lg::NOTSET, lg::NOTSET, lg::NOTSET, lg::WARNING},  // root default
        {lg::ERROR, lg::NOTSET, lg::NOTSET, lg::ERROR},
        {lg::ERROR, lg::DEBUG, lg::NOTSET, lg::DEBUG},  // nearest wins
        {lg::DEBUG, lg::NOTSET, lg::CRITICAL, lg::CRITICAL},
        {lg::NOTSET, lg::INFO, lg::NOTSET, lg::INFO},
        {lg::DEBUG, lg::NOTSET, 25, 25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.a_level << "/" << k.b_level << "/" << k.c_level);
        a.set_level(k.a_level);
        b.set_level(k.b_level);
        c.set_level(k.c_level);
        EXPECT_EQ(c.effective_level(), k.expected_effective);
        // The capture lives across the cases, so records of the previous one have to go first.
        cap->clear();
        for (int level : {lg::DEBUG, lg::INFO, 25, lg::WARNING, lg::ERROR, lg::CRITICAL}) {
            // The threshold is inclusive: a record at exactly the effective level is made.
            EXPECT_EQ(c.is_enabled_for(level), level >= k.expected_effective) << level;
            c.log(level, "m");
        }
        std::vector<int> seen;
        for (const auto& r : cap->records()) seen.push_back(r.level);
        std::vector<int> expected;
        for (int level : {lg::DEBUG, lg::INFO, 25, lg::WARNING, lg::ERROR, lg::CRITICAL})
            if (level >= k.expected_effective) expected.push_back(level);
        EXPECT_EQ(seen, expected);
    }
    // Loggers stay in the registry after the test, so a level left behind would carry over to
    // later users of these names.
    a.set_level(lg::NOTSET);
    b.set_level(lg::NOTSET);
    c.set_level(lg::NOTSET);

    // The logger level filters where the record is made, not on the way up:
    // an ancestor's own level does not stop a record from a more verbose child.
    a.set_level(lg::CRITICAL);
    c.set_level(lg::DEBUG);
    cap->clear();
    c.debug("verbose child");
    EXPECT_TRUE(cap->contains(lg::DEBUG, "verbose child"));
    a.set_level(lg::NOTSET);
    c.set_level(lg::NOTSET);
}

TEST_F(LoggingTest, SinkLevelFiltersOnlyThatSink) {
    lg::Logger& log = lg::get_logger("sinklevel");
    // DEBUG is needed on the logger as well, since the inherited WARNING would drop the info
    // record before a sink saw it.
    lg::ScopedCapture all(log, lg::DEBUG);
    auto errors_only = std::make_shared<lg::CaptureSink>();
    errors_only->set_level(lg::ERROR);
    log.add_sink(errors_only);
    log.add_sink(errors_only);  // a second add is ignored
    log.info("info");
    log.error("error");
    EXPECT_TRUE(log.remove_sink(errors_only));
    // One removal is enough after two adds, which shows that the sink was held once; the single
    // "error" it received shows the same.
    EXPECT_FALSE(log.remove_sink(errors_only));
    EXPECT_EQ(all->size(), 2u);
    EXPECT_EQ(errors_only->messages(), (std::vector<std::string>{"error"}));
}

TEST_F(LoggingTest, RecordCarriesNameLevelTextTimeAndThread) {
    lg::Logger& log = lg::get_logger("rec.x");
    lg::ScopedCapture cap(log, lg::DEBUG);
    const auto before = std::chrono::system_clock::now();
    // This call passes text that is already formatted; the two after it leave the formatting to
    // the logger.
    log.warning(fmt::format("{} of {}", 3, "7"));
    log.info("n={} s={}", 42, "abc");
    log.log(lg::ERROR, "code {:04d}", 7);
    const auto after = std::chrono::system_clock::now();

    const auto records = cap->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].logger_name, "rec.x");
    EXPECT_EQ(records[0].level, lg::WARNING);
    EXPECT_EQ(records[0].level_name, "WARNING");
    EXPECT_EQ(records[0].message, "3 of 7");
    EXPECT_LE(before, records[0].timestamp);
    EXPECT_LE(records[0].timestamp, after);
    EXPECT_EQ(records[0].thread, std::this_thread::get_id());
    EXPECT_EQ(records[1].message, "n=42 s=abc");
    EXPECT_EQ(records[1].level_name, "INFO");
    EXPECT_EQ(records[2].message, "code 0007");
    EXPECT_EQ(records[2].level_name, "ERROR");

    // Each record is rendered as level:logger:message with a newline after it, in the order
    // logged.
    EXPECT_EQ(cap->text(), "WARNING:rec.x:3 of 7\nINFO:rec.x:n=42 s=abc\nERROR:rec.x:code 0007\n");
    EXPECT_TRUE(cap->contains("of 7"));
    EXPECT_TRUE(cap->contains(lg::INFO, "s=abc"));
    // Level and text must match in the same record: "s=abc" was logged, but at INFO.
    EXPECT_FALSE(cap->contains(lg::WARNING, "s=abc"));
    EXPECT_FALSE(cap->contains("absent"));
    cap->clear();
    EXPECT_TRUE(cap->empty());
    EXPECT_EQ(cap->text(), "");
}

TEST_F(LoggingTest, DisabledLevelsSkipFormatting) {
    lg::Logger& log = lg::get_logger("lazy");
    lg::ScopedCapture cap(log, lg::WARNING);
    // The counter is shared by the whole file, so it starts from zero here.
    formatted_count = 0;
    log.debug("{}", Counted{1});
    log.info("{}", Counted{2});
    EXPECT_EQ(formatted_count.load(), 0);
    log.error("{}", Counted{3});
    EXPECT_EQ(formatted_count.load(), 1);
    EXPECT_EQ(cap->messages(), (std::vector<std::string>{"3"}));
}

TEST_F(LoggingTest, CustomLevelNames) {
    EXPECT_EQ(lg::level_name(lg::DEBUG), "DEBUG");
    EXPECT_EQ(lg::level_name(lg::CRITICAL), "CRITICAL");
    EXPECT_EQ(lg::level_name(37), "Level 37");
    EXPECT_EQ(lg::level_from_name("WARNING"), lg::WARNING);
    // The look-up is case-sensitive, and an unknown name gives an empty optional instead of
    // throwing.
    EXPECT_EQ(lg::level_from_name("warning"), std::nullopt);
    EXPECT_EQ(lg::level_from_name("NO_SUCH_LEVEL"), std::nullopt);

    lg::register_level_name(25, "SUCCESS");
    EXPECT_EQ(lg::level_name(25), "SUCCESS");
    EXPECT_EQ(lg::level_from_name("SUCCESS"), 25);
    // The refused registration must leave 26 without a name, which the "Level 26" record below
    // confirms.
    EXPECT_THROW(lg::register_level_name(26, ""), vexo::ValueError);

    lg::Logger& log = lg::get_logger("custom");
    lg::ScopedCapture cap(log);
    log.set_level("SUCCESS");
    EXPECT_EQ(log.level(), 25);
    // INFO lies below 25, so only the records at 25 and 26 get through.
    log.info("hidden");
    log.log(25, "saved {} rows", 12);
    log.log(26, "unnamed");
    const auto records = cap->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level_name, "SUCCESS");
    EXPECT_EQ(records[0].message, "saved 12 rows");
    EXPECT_EQ(records[1].level_name, "Level 26");

    try {
        log.set_level("BOGUS");
        ADD_FAILURE() << "expected ValueError";
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown level: 'BOGUS'");
    }
    // The failed call must leave the earlier level in force.
    EXPECT_EQ(log.level(), 25);
    log.set_level(lg::NOTSET);
}

TEST_F(LoggingTest, ThrowingSinkDoesNotStopTheOthers) {
    lg::Logger& parent = lg::get_logger("throwing");
    lg::Logger& child = lg::get_logger("throwing.child");
    lg::ScopedCapture upstream(parent);
    auto first = std::make_shared<lg::CaptureSink>();
    auto last = std::make_shared<lg::CaptureSink>();
    child.add_sink(first);
    child.add_sink(std::make_shared<ThrowingSink>());
    // An int is not a std::exception and has no what(), so the handler is given "unknown
    // exception" instead.
    child.add_sink([](const lg::LogRecord&) { throw 17; });
    child.add_sink(last);

    child.error("payload");
    // The logger keeps its sinks after the test, so the throwing ones are taken off as soon as
    // they have done their part.
    child.clear_sinks();

    EXPECT_EQ(first->messages(), (std::vector<std::string>{"payload"}));
    EXPECT_EQ(last->messages(), (std::vector<std::string>{"payload"}));
    // Failures on the child must not stop the record from moving on to the parent.
    EXPECT_EQ(upstream->messages(), (std::vector<std::string>{"payload"}));
    using Error = std::pair<std::string, std::string>;
    // The errors come in the order in which the sinks were added, each paired with the message
    // being delivered.
    EXPECT_EQ(errors(), (std::vector<Error>{{"payload", "disk full"}, {"payload", "unknown exception"}}));
    EXPECT_TRUE(child.sinks().empty());
}

TEST_F(LoggingTest, LastResortGetsRecordsThatFoundNoSink) {
    lg::Logger& log = lg::get_logger("orphan.x");
    // A sink on the root would count as found and keep the records from the fallback.
    ASSERT_TRUE(lg::root_logger().sinks().empty());
    // With the logger open to DEBUG, the info record is made and it is the fallback's own WARNING
    // level that drops it.
    log.set_level(lg::DEBUG);
    log.info("below the fallback level");
    log.warning("nobody listens");
    EXPECT_EQ(fallback_->messages(), (std::vector<std::string>{"nobody listens"}));

    fallback_->clear();
    {
        // The capture sits on the parent, "orphan": a sink on an ancestor is enough to keep the
        // last resort out.
        lg::ScopedCapture cap("orphan");
        log.warning("heard");
        EXPECT_TRUE(cap->contains("heard"));
    }
    EXPECT_TRUE(fallback_->empty());

    // A sink that is present but filters the record out still counts as found.
    auto picky = std::make_shared<lg::CaptureSink>();
    picky->set_level(lg::CRITICAL);
    log.add_sink(picky);
    log.warning("filtered");
    log.remove_sink(picky);
    EXPECT_TRUE(fallback_->empty());
    EXPECT_TRUE(picky->empty());
    log.set_level(lg::NOTSET);

    // With no last resort either, the record is simply dropped; TearDown installs the previous one
    // again.
    lg::set_last_resort(nullptr);
    log.error("dropped without a crash");
    EXPECT_EQ(lg::last_resort(), nullptr);
}

TEST_F(LoggingTest, ScopedCaptureDetachesAndRestoresLevel) {
    lg::Logger& log = lg::get_logger("scoped");
    // A level other than NOTSET tells a true restore apart from a plain reset.
    log.set_level(lg::ERROR);
    std::shared_ptr<lg::CaptureSink> kept;
    {
        lg::ScopedCapture cap(log, lg::DEBUG);
        // This second owner keeps the sink readable after the capture has detached it.
        kept = cap.sink_ptr();
        EXPECT_EQ(log.level(), lg::DEBUG);
        ASSERT_EQ(log.sinks().size(), 1u);
        EXPECT_EQ(log.sinks()[0], kept);
        log.debug("inside");
    }
    EXPECT_EQ(log.level(), lg::ERROR);
    EXPECT_TRUE(log.sinks().empty());
    log.critical("outside");
    EXPECT_EQ(kept->messages(), (std::vector<std::string>{"inside"}));
    log.set_level(lg::NOTSET);
}

TEST_F(LoggingTest, StreamSinkWritesFormattedLines) {
    lg::Logger& log = lg::get_logger("stream.out");
    std::ostringstream plain, custom;
    auto a = std::make_shared<lg::StreamSink>(plain);
    auto b = std::make_shared<lg::StreamSink>(
        custom, [](const lg::LogRecord& r) { return fmt::format("[{}] {}", r.level, r.message); });
    log.add_sink(a);
    log.add_sink(b);
    log.warning("one");
    log.error("two");
    // The sinks write to the local streams, so they must leave the long-lived logger before those
    // streams go out of scope.
    log.clear_sinks();
    EXPECT_EQ(plain.str(), "WARNING:stream.out:one\nERROR:stream.out:two\n");
    // The custom formatter returns no newline; the sink adds one after each record.
    EXPECT_EQ(custom.str(), "[30] one\n[40] two\n");
}

// Two threads log into one capture sink while a third keeps attaching and
// detaching other sinks along the path; no record may be lost or reordered
// within its thread.
TEST_F(LoggingTest, ConcurrentLoggingKeepsEveryRecord) {
    lg::Logger& parent = lg::get_logger("conc");
    lg::Logger& child = lg::get_logger("conc.worker");
    // DEBUG on the parent is inherited by the child, so the info records of both writers are made.
    lg::ScopedCapture cap(parent, lg::DEBUG);
    constexpr int per_thread = 2000;

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            auto extra = std::make_shared<lg::CaptureSink>();
            child.add_sink(extra);
            // No handle is kept for this sink, so the loop below finds it by elimination: all but
            // the capture's own sink are removed.
            parent.add_sink([](const lg::LogRecord&) {});
            child.remove_sink(extra);
            for (const auto& s : parent.sinks())
                if (s != cap.sink_ptr()) parent.remove_sink(s);
        }
    });
    auto writer = [&](lg::Logger& logger, const char* tag) {
        for (int i = 0; i < per_thread; ++i) logger.info("{} {}", tag, i);
    };
    // std::thread copies its arguments, so std::ref is needed to pass the logger itself.
    std::thread host(writer, std::ref(parent), "host");
    std::thread worker(writer, std::ref(child), "worker");
    // The writers are joined before the churn thread is told to stop, so the sinks keep changing
    // for as long as records are being logged.
    host.join();
    worker.join();
    stop = true;
    churn.join();
    child.clear_sinks();

    const auto records = cap->records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(2 * per_thread));
    // The two threads may interleave freely, so each has its own counter. With one logger per
    // thread, the logger name tells them apart, and each must count 0, 1, 2 and so on up to 1999
    // without a gap or a swap.
    int next_host = 0, next_worker = 0;
    for (const auto& r : records) {
        if (r.logger_name == "conc") {
            ASSERT_EQ(r.message, fmt::format("host {}", next_host++));
        } else {
            ASSERT_EQ(r.logger_name, "conc.worker");
            ASSERT_EQ(r.message, fmt::format("worker {}", next_worker++));
        }
    }
    EXPECT_EQ(next_host, per_thread);
    EXPECT_EQ(next_worker, per_thread);
    EXPECT_TRUE(errors().empty());
}

}  // namespace
