/*
 * Routes log records from named loggers to sinks. Logger::log() drops a record below the effective
 * level, otherwise fills it in and passes it to dispatch(), which walks from the logger towards
 * the root and offers it to the sinks of each logger passed. Sink::handle() then applies the
 * sink's own level and calls emit() under the sink's lock; what emit() throws ends up in the error
 * handler. Two process-wide objects, created on first use, hold the shared state: one the level
 * names, error handler and last-resort sink, the other the tree of loggers.
 */
#include "vexo/core/logging.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>

#include "vexo/core/errors.hpp"

namespace vexo::logging {

namespace {

// Process-wide state. Allocated once and never freed, so that logging from
// static destructors of other libraries stays valid at exit.
struct Globals {
    std::mutex levels_mutex;
    std::map<int, std::string> level_to_name{
        {NOTSET, "NOTSET"},   {DEBUG, "DEBUG"}, {INFO, "INFO"},
        {WARNING, "WARNING"}, {ERROR, "ERROR"}, {CRITICAL, "CRITICAL"},
    };
    // The transparent comparator lets level_from_name() search with a string_view without building
    // a std::string.
    std::map<std::string, int, std::less<>> name_to_level{
        {"NOTSET", NOTSET},   {"DEBUG", DEBUG}, {"INFO", INFO},
        {"WARNING", WARNING}, {"ERROR", ERROR}, {"CRITICAL", CRITICAL},
    };

    // Guards the two fields below. It is separate from levels_mutex, so swapping a handler never
    // waits for a level lookup.
    std::mutex failure_mutex;
    SinkErrorHandler error_handler;
    SinkPtr last_resort = [] {
        auto sink = std::make_shared<StderrSink>();
        sink->set_level(WARNING);
        return sink;
    }();
};

Globals& globals() {
    static Globals* const instance = new Globals();
    return *instance;
}

void default_error_handler(const LogRecord& record, std::string_view what) {
    const std::string text =
        fmt::format("--- Logging error ---\nA sink raised: {}\nRecord: {}\n", what, format_record(record));
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void report_sink_error(const LogRecord& record, std::string_view what) noexcept {
    SinkErrorHandler handler;
    {
        Globals& g = globals();
        std::lock_guard lock(g.failure_mutex);
        // Copied so that the call below runs without the lock: the mutex is not recursive, and a
        // handler that logs or installs another handler would otherwise block on itself.
        handler = g.error_handler;
    }
    try {
        if (handler) {
            handler(record, what);
        } else {
            default_error_handler(record, what);
        }
    } catch (...) {
        // The handler is the last place a failure can go; nothing more to do.
    }
}

// Hands the record to one sink; a throwing sink never stops the caller.
void offer(Sink& sink, const LogRecord& record) noexcept {
    try {
        sink.handle(record);
    } catch (const std::exception& e) {
        report_sink_error(record, e.what());
    } catch (...) {
        report_sink_error(record, "unknown exception");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Levels

std::string level_name(int level) {
    Globals& g = globals();
    std::lock_guard lock(g.levels_mutex);
    // Returns a copy made under the lock, since another thread may rename the level at the same
    // time. A number without a name, such as 25, yields "Level 25".
    if (auto it = g.level_to_name.find(level); it != g.level_to_name.end()) return it->second;
    return fmt::format("Level {}", level);
}

void register_level_name(int level, std::string name) {
    if (name.empty()) throw ValueError("level name must not be empty");
    Globals& g = globals();
    std::lock_guard lock(g.levels_mutex);
    // name is copied here and moved on the next line, so the order matters. After registering 20
    // as "NOTE", level_name(20) gives "NOTE" while both "INFO" and "NOTE" resolve to 20.
    g.name_to_level.insert_or_assign(name, level);
    g.level_to_name.insert_or_assign(level, std::move(name));
}

std::optional<int> level_from_name(std::string_view name) {
    Globals& g = globals();
    std::lock_guard lock(g.levels_mutex);
    if (auto it = g.name_to_level.find(name); it != g.name_to_level.end()) return it->second;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Records and sinks

std::string format_record(const LogRecord& record) {
    return fmt::format("{}:{}:{}", record.level_name, record.logger_name, record.message);
}

Sink::Sink() = default;
Sink::~Sink() = default;

void Sink::handle(const LogRecord& record) {
    // Tested before locking, so a record the sink ignores costs only an atomic read and never
    // waits for a slow emit().
    if (record.level < level()) return;
    std::lock_guard lock(mutex_);
    emit(record);
}

FunctionSink::FunctionSink(SinkFunction function) : function_(std::move(function)) {
    // Rejected at construction, so emit() can call function_ without testing it.
    if (!function_) throw ValueError("a function sink needs a callable");
}
FunctionSink::~FunctionSink() = default;

void FunctionSink::emit(const LogRecord& record) {
    function_(record);
}

// Only a reference to the stream is kept, so the stream must outlive the sink.
StreamSink::StreamSink(std::ostream& stream, Formatter formatter)
    : stream_(stream), formatter_(std::move(formatter)) {}
StreamSink::~StreamSink() = default;

void StreamSink::emit(const LogRecord& record) {
    // The whole line is built before the stream is touched, so a formatter that throws leaves no
    // partial output.
    std::string line = formatter_ ? formatter_(record) : format_record(record);
    line += '\n';
    stream_ << line;
    stream_.flush();
}

StderrSink::StderrSink(Formatter formatter) : StreamSink(std::cerr, std::move(formatter)) {}
StderrSink::~StderrSink() = default;

CaptureSink::CaptureSink() = default;
CaptureSink::~CaptureSink() = default;

void CaptureSink::emit(const LogRecord& record) {
    // This is CaptureSink's own mutex, not the private one in Sink that handle() holds. The
    // readers below do not go through handle(), so emit() and they need a lock in common.
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CaptureSink::records() const {
    std::lock_guard lock(mutex_);
    // Hands out a copy, which later records or clear() cannot change under the caller.
    return records_;
}

std::vector<std::string> CaptureSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const LogRecord& r : records_) out.push_back(r.message);
    return out;
}

std::size_t CaptureSink::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void CaptureSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool CaptureSink::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const LogRecord& r) { return r.message.find(text) != std::string::npos; });
}

bool CaptureSink::contains(int level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [&](const LogRecord& r) {
        return r.level == level && r.message.find(text) != std::string::npos;
    });
}

std::string CaptureSink::text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const LogRecord& r : records_) {
        out += format_record(r);
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Registry

namespace detail {

// Owns the loggers and finds them by full dotted name. Loggers are added but never removed, and
// each sits behind a unique_ptr, so references and parent pointers to them stay valid as the map
// grows.
class Registry {
public:
    Registry() : root_(new Logger("root", nullptr)) {}

    Logger& get(std::string_view name) {
        if (name.empty() || name == root_->name()) return *root_;
        std::lock_guard lock(mutex_);
        // The mutex is not recursive, so the recursion over ancestors happens in get_locked(),
        // which expects the lock to be held already.
        return get_locked(name);
    }

    Logger& root() { return *root_; }

private:
    // Creates missing ancestors first, so a logger's parent never changes.
    Logger& get_locked(std::string_view name) {
        if (name.empty() || name == root_->name()) return *root_;
        if (auto it = loggers_.find(name); it != loggers_.end()) return *it->second;
        const auto dot = name.rfind('.');
        // For "vexo.builder.construction" this asks for "vexo.builder", which in turn asks for
        // "vexo"; that has no dot and hangs from the root.
        Logger& parent = dot == std::string_view::npos ? *root_ : get_locked(name.substr(0, dot));
        // The Logger constructor is private and open to Registry as a friend, which
        // std::make_unique could not use.
        std::unique_ptr<Logger> logger(new Logger(std::string(name), &parent));
        Logger& result = *logger;
        loggers_.emplace(std::string(name), std::move(logger));
        return result;
    }

    std::mutex mutex_;
    std::unique_ptr<Logger> root_;
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers_;
};

}  // namespace detail

namespace {

detail::Registry& registry() {
    // Never deleted, so loggers can still be used from static destructors at exit.
    static detail::Registry* const instance = new detail::Registry();
    return *instance;
}

}  // namespace

Logger& get_logger(std::string_view name) {
    return registry().get(name);
}
Logger& root_logger() {
    return registry().root();
}

// ---------------------------------------------------------------------------
// Loggers

Logger::Logger(std::string name, Logger* parent)
    : name_(std::move(name)),
      parent_(parent),
      level_(parent == nullptr ? WARNING : NOTSET),
      sinks_(std::make_shared<const std::vector<SinkPtr>>()) {}

Logger::~Logger() = default;

Logger& Logger::child(std::string_view suffix) const {
    // Children of the root carry no "root." prefix: child("vexo") on the root is the logger
    // "vexo", while child("builder") on that one is "vexo.builder".
    if (is_root()) return get_logger(suffix);
    std::string name = name_;
    name += '.';
    name += suffix;
    return get_logger(name);
}

void Logger::set_level(std::string_view level_name) {
    const auto level = level_from_name(level_name);
    // Thrown before anything is stored, so an unknown name leaves the current level in place.
    if (!level) throw ValueError(fmt::format("Unknown level: '{}'", level_name));
    set_level(*level);
}

int Logger::effective_level() const {
    // Walks the parents on each call instead of caching, so a level changed on an ancestor takes
    // effect at once. With the root at WARNING and the rest NOTSET, the result is 30. Propagation
    // plays no part here.
    for (const Logger* logger = this; logger != nullptr; logger = logger->parent_) {
        const int level = logger->level();
        if (level != NOTSET) return level;
    }
    return NOTSET;
}

void Logger::add_sink(SinkPtr sink) {
    if (!sink) throw ValueError("cannot add a null sink");
    std::lock_guard lock(sinks_mutex_);
    // Sinks are compared by pointer, so two separate sinks writing to the same stream both stay
    // attached.
    if (std::find(sinks_->begin(), sinks_->end(), sink) != sinks_->end()) return;
    // The change goes into a copy that then replaces the list; a dispatch() already iterating the
    // old vector is undisturbed, and its snapshot keeps those sinks alive.
    auto next = std::make_shared<std::vector<SinkPtr>>(*sinks_);
    next->push_back(std::move(sink));
    sinks_ = std::move(next);
}

SinkPtr Logger::add_sink(SinkFunction function) {
    auto sink = std::make_shared<FunctionSink>(std::move(function));
    add_sink(sink);
    return sink;
}

bool Logger::remove_sink(const Sink& sink) {
    std::lock_guard lock(sinks_mutex_);
    const auto it =
        std::find_if(sinks_->begin(), sinks_->end(), [&](const SinkPtr& s) { return s.get() == &sink; });
    if (it == sinks_->end()) return false;
    auto next = std::make_shared<std::vector<SinkPtr>>();
    // The early return above guarantees at least one element, so the subtraction cannot wrap below
    // zero.
    next->reserve(sinks_->size() - 1);
    for (const SinkPtr& s : *sinks_)
        if (s.get() != &sink) next->push_back(s);
    sinks_ = std::move(next);
    return true;
}

void Logger::clear_sinks() {
    std::lock_guard lock(sinks_mutex_);
    sinks_ = std::make_shared<const std::vector<SinkPtr>>();
}

std::vector<SinkPtr> Logger::sinks() const {
    return *sink_snapshot();
}

std::shared_ptr<const std::vector<SinkPtr>> Logger::sink_snapshot() const {
    std::lock_guard lock(sinks_mutex_);
    // The lock covers only the copy of the shared pointer; sinks are called after it is released,
    // so a sink may add or remove sinks on the same logger.
    return sinks_;
}

void Logger::log(int level, std::string_view message) {
    if (!is_enabled_for(level)) return;
    LogRecord record;
    record.logger_name = name_;
    record.level = level;
    // Resolved now and stored as text, so renaming the level later does not alter records already
    // captured.
    record.level_name = level_name(level);
    record.message = std::string(message);
    record.timestamp = std::chrono::system_clock::now();
    record.thread = std::this_thread::get_id();
    dispatch(record);
}

void Logger::dispatch(const LogRecord& record) const {
    bool found = false;
    for (const Logger* logger = this; logger != nullptr; logger = logger->parent_) {
        const auto sinks = logger->sink_snapshot();
        // Counts sinks that are attached, not sinks that accept the record. If the only sink
        // ignores it because of its level, the last resort still stays silent.
        found = found || !sinks->empty();
        for (const SinkPtr& sink : *sinks) offer(*sink, record);
        // Checked after this logger's own sinks have been served: switching propagation off hides
        // the record from the ancestors only. If no sink was found up to here, the last resort
        // still gets it.
        if (!logger->propagate()) break;
    }
    if (found) return;
    if (SinkPtr fallback = last_resort()) offer(*fallback, record);
}

// ---------------------------------------------------------------------------
// Failure handling

SinkErrorHandler set_sink_error_handler(SinkErrorHandler handler) {
    Globals& g = globals();
    std::lock_guard lock(g.failure_mutex);
    // The swap happens in one step under the lock, so when several threads install handlers each
    // previous one is returned to exactly one caller.
    return std::exchange(g.error_handler, std::move(handler));
}

SinkPtr set_last_resort(SinkPtr sink) {
    Globals& g = globals();
    std::lock_guard lock(g.failure_mutex);
    return std::exchange(g.last_resort, std::move(sink));
}

SinkPtr last_resort() {
    Globals& g = globals();
    std::lock_guard lock(g.failure_mutex);
    // The returned copy shares ownership, so dispatch() can keep using the sink while another
    // thread replaces it.
    return g.last_resort;
}

// ---------------------------------------------------------------------------
// Test helper

ScopedCapture::ScopedCapture(Logger& logger, std::optional<int> level)
    : logger_(logger), sink_(std::make_shared<CaptureSink>()) {
    if (level) {
        // Stays empty when no level was given, which tells the destructor to leave the logger's
        // level alone.
        previous_level_ = logger_.level();
        logger_.set_level(*level);
    }
    logger_.add_sink(sink_);
}

ScopedCapture::ScopedCapture(std::string_view logger_name, std::optional<int> level)
    : ScopedCapture(get_logger(logger_name), level) {}

ScopedCapture::~ScopedCapture() {
    // The logger holds its own reference to the sink, so without this call it would go on
    // collecting records after the scope ends. Nested captures on one logger must end in reverse
    // order for the original level to return.
    logger_.remove_sink(*sink_);
    if (previous_level_) logger_.set_level(*previous_level_);
}

}  // namespace vexo::logging
