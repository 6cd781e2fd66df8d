// The logging registry: named channels in a process-wide hierarchy.
//
// get_logger("vexo.builder.construction") returns the one Logger of that name
// (creating it and its ancestors "vexo.builder" and "vexo" on first use). A
// record logged on a channel is offered to the channel's own sinks and then
// to those of each ancestor up to the root, unless a channel on the way has
// propagation switched off. A channel whose level is NOTSET inherits the
// effective level of its parent; the root starts at WARNING.
//
// Levels are plain integers; DEBUG..CRITICAL are predefined and further
// levels can be given names with register_level_name().
//
// Thread safety: every function here may be called from any thread. Sinks are
// called under their own (recursive) lock, so a Sink implementation need not
// synchronise emit() itself. Adding or removing sinks while another thread
// logs is safe; a sink removed during an emission in flight may still receive
// that one record. A sink that throws is reported to the sink error handler
// and the remaining sinks still receive the record.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/export/core.h"

namespace vexo::logging {

// ---------------------------------------------------------------------------
// Levels

inline constexpr int NOTSET = 0;
inline constexpr int DEBUG = 10;
inline constexpr int INFO = 20;
inline constexpr int WARNING = 30;
inline constexpr int ERROR = 40;
inline constexpr int CRITICAL = 50;

// The name of a level: "DEBUG", a name given by register_level_name(), or
// "Level <n>" for an unnamed number.
VEXO_CORE_EXPORT std::string level_name(int level);

// Names `level` (both directions). Renaming a level keeps the old name
// resolving to it. Throws vexo::ValueError for an empty name.
VEXO_CORE_EXPORT void register_level_name(int level, std::string name);

// The level a name stands for (exact, case-sensitive), or nullopt.
VEXO_CORE_EXPORT std::optional<int> level_from_name(std::string_view name);

// ---------------------------------------------------------------------------
// Records and sinks

struct LogRecord {
    std::string logger_name;
    int level = NOTSET;
    std::string level_name;
    std::string message;
    std::chrono::system_clock::time_point timestamp;
    std::thread::id thread;
};

// "LEVEL:logger.name:message"
VEXO_CORE_EXPORT std::string format_record(const LogRecord& record);

using Formatter = std::function<std::string(const LogRecord&)>;

class VEXO_CORE_EXPORT Sink {
public:
    Sink();
    virtual ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Writes one record. Called by handle() under this sink's lock.
    virtual void emit(const LogRecord& record) = 0;

    // Emits the record if its level reaches this sink's level, under the
    // sink's lock. Exceptions from emit() pass through.
    void handle(const LogRecord& record);

    // Records below this level are ignored by the sink (NOTSET: none are).
    void set_level(int level) { level_.store(level, std::memory_order_relaxed); }
    int level() const { return level_.load(std::memory_order_relaxed); }

private:
    std::recursive_mutex mutex_;
    std::atomic<int> level_{NOTSET};
};

using SinkPtr = std::shared_ptr<Sink>;
using SinkFunction = std::function<void(const LogRecord&)>;

// Adapts a callable to a Sink.
class VEXO_CORE_EXPORT FunctionSink : public Sink {
public:
    explicit FunctionSink(SinkFunction function);
    ~FunctionSink() override;
    void emit(const LogRecord& record) override;

private:
    SinkFunction function_;
};

// Writes one formatted line per record to a stream and flushes it.
class VEXO_CORE_EXPORT StreamSink : public Sink {
public:
    explicit StreamSink(std::ostream& stream, Formatter formatter = {});
    ~StreamSink() override;
    void emit(const LogRecord& record) override;

private:
    std::ostream& stream_;
    Formatter formatter_;
};

// A StreamSink over std::cerr.
class VEXO_CORE_EXPORT StderrSink : public StreamSink {
public:
    explicit StderrSink(Formatter formatter = {});
    ~StderrSink() override;
};

// Keeps every record it receives, for tests. All members are thread-safe.
class VEXO_CORE_EXPORT CaptureSink : public Sink {
public:
    CaptureSink();
    ~CaptureSink() override;
    void emit(const LogRecord& record) override;

    std::vector<LogRecord> records() const;
    std::vector<std::string> messages() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    void clear();
    // Whether some record's message contains `text` (at exactly `level`).
    bool contains(std::string_view text) const;
    bool contains(int level, std::string_view text) const;
    // Every record through format_record(), one per line.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// ---------------------------------------------------------------------------
// Loggers

namespace detail {
class Registry;
}

class VEXO_CORE_EXPORT Logger {
public:
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The dotted name; the root is called "root".
    const std::string& name() const { return name_; }
    // nullptr for the root.
    Logger* parent() const { return parent_; }
    bool is_root() const { return parent_ == nullptr; }
    // get_logger(name() + "." + suffix), or get_logger(suffix) on the root.
    Logger& child(std::string_view suffix) const;

    // NOTSET makes the logger inherit its parent's effective level.
    void set_level(int level) { level_.store(level, std::memory_order_relaxed); }
    // By name; throws vexo::ValueError("Unknown level: 'NAME'") for an unknown one.
    void set_level(std::string_view level_name);
    int level() const { return level_.load(std::memory_order_relaxed); }
    // The first level that is not NOTSET from here up to the root (NOTSET if none).
    int effective_level() const;
    bool is_enabled_for(int level) const { return level >= effective_level(); }

    void set_propagate(bool propagate) { propagate_.store(propagate, std::memory_order_relaxed); }
    bool propagate() const { return propagate_.load(std::memory_order_relaxed); }

    // Adding a sink that is already attached does nothing. Throws
    // vexo::ValueError for a null sink.
    void add_sink(SinkPtr sink);
    // Wraps the callable in a FunctionSink; keep the result to remove it.
    SinkPtr add_sink(SinkFunction function);
    // Whether the sink was attached.
    bool remove_sink(const Sink& sink);
    bool remove_sink(const SinkPtr& sink) { return sink && remove_sink(*sink); }
    void clear_sinks();
    std::vector<SinkPtr> sinks() const;

    // Builds a record if `level` is enabled and dispatches it.
    void log(int level, std::string_view message);
    void debug(std::string_view message) { log(DEBUG, message); }
    void info(std::string_view message) { log(INFO, message); }
    void warning(std::string_view message) { log(WARNING, message); }
    void error(std::string_view message) { log(ERROR, message); }
    void critical(std::string_view message) { log(CRITICAL, message); }

    // fmt overloads; the text is only formatted when the level is enabled.
    template <typename T, typename... Args>
    void log(int level, fmt::format_string<T, Args...> format, T&& arg, Args&&... args) {
        if (is_enabled_for(level))
            log(level, fmt::format(format, std::forward<T>(arg), std::forward<Args>(args)...));
    }
#define VEXO_LOGGING_FORMAT_OVERLOAD(method, lvl)                                             \
    template <typename T, typename... Args>                                                   \
    void method(fmt::format_string<T, Args...> format, T&& arg, Args&&... args) {             \
        if (is_enabled_for(lvl))                                                              \
            log(lvl, fmt::format(format, std::forward<T>(arg), std::forward<Args>(args)...)); \
    }
    VEXO_LOGGING_FORMAT_OVERLOAD(debug, DEBUG)
    VEXO_LOGGING_FORMAT_OVERLOAD(info, INFO)
    VEXO_LOGGING_FORMAT_OVERLOAD(warning, WARNING)
    VEXO_LOGGING_FORMAT_OVERLOAD(error, ERROR)
    VEXO_LOGGING_FORMAT_OVERLOAD(critical, CRITICAL)
#undef VEXO_LOGGING_FORMAT_OVERLOAD

    // Offers a ready-made record to this logger's sinks and its ancestors'
    // (no level check on the loggers; each sink applies its own level). When
    // no sink at all is found on the way, the last-resort sink gets it.
    void dispatch(const LogRecord& record) const;

private:
    friend class detail::Registry;
    Logger(std::string name, Logger* parent);

    std::shared_ptr<const std::vector<SinkPtr>> sink_snapshot() const;

    const std::string name_;
    Logger* const parent_;
    std::atomic<int> level_;
    std::atomic<bool> propagate_{true};
    mutable std::mutex sinks_mutex_;
    // Replaced, never mutated, so dispatch can iterate a snapshot unlocked.
    std::shared_ptr<const std::vector<SinkPtr>> sinks_;
};

// The logger of that name, created with its ancestors on first use. "" and
// "root" name the root. The reference stays valid for the whole process.
VEXO_CORE_EXPORT Logger& get_logger(std::string_view name);
VEXO_CORE_EXPORT Logger& root_logger();

// ---------------------------------------------------------------------------
// Failure handling

// Receives a record whose sink threw, and the exception's what() text
// ("unknown exception" for one not derived from std::exception). The default
// handler writes both to stderr. An exception from the handler is swallowed.
using SinkErrorHandler = std::function<void(const LogRecord& record, std::string_view what)>;
// Installs a handler (an empty one restores the default) and returns the previous one.
VEXO_CORE_EXPORT SinkErrorHandler set_sink_error_handler(SinkErrorHandler handler);

// The sink that receives records which found no sink anywhere on their path.
// By default a StderrSink at level WARNING; nullptr disables it. Returns the
// previous one.
VEXO_CORE_EXPORT SinkPtr set_last_resort(SinkPtr sink);
VEXO_CORE_EXPORT SinkPtr last_resort();

// ---------------------------------------------------------------------------
// Test helper

// Attaches a fresh CaptureSink to a logger for its lifetime. Given a level,
// it also sets the logger's level for that time and restores the previous
// one afterwards.
class VEXO_CORE_EXPORT ScopedCapture {
public:
    explicit ScopedCapture(Logger& logger, std::optional<int> level = std::nullopt);
    explicit ScopedCapture(std::string_view logger_name, std::optional<int> level = std::nullopt);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    CaptureSink& sink() const { return *sink_; }
    const std::shared_ptr<CaptureSink>& sink_ptr() const { return sink_; }
    CaptureSink* operator->() const { return sink_.get(); }

private:
    Logger& logger_;
    std::shared_ptr<CaptureSink> sink_;
    std::optional<int> previous_level_;
};

}  // namespace vexo::logging
