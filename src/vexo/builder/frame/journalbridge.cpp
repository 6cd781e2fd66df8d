/*
 * Routes log calls from the construction modules to one back end, chosen once per process. An
 * offer waits in a mutex-guarded registry until the first use of binding(), which closes the
 * registry and builds the Binding from whatever was offered. From then on logger() and levels()
 * both answer from that Binding, so level names and logger belong together. The built-in logger
 * joins the pieces into one text and writes it to a logging channel.
 */
#include "vexo/builder/frame/journalbridge.hpp"

#include <mutex>

#include "vexo/core/logging.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::journalbridge {

namespace {

// Writes every message as one record on "vexo.builder.construction".
class StdlibLogger final : public Logger {
public:
    StdlibLogger() : log_(logging::get_logger("vexo.builder.construction")) {}

    void logp_pieces(const Json& level, const std::vector<Json>& pieces) override {
        const std::string message = join_pieces(pieces);
        log_.log(detail::level_of(level), message);
    }
    void debug_pieces(const std::vector<Json>& pieces) override {
        // The per-level overrides name their level directly, so they skip the lookup in
        // level_map() that logp_pieces needs.
        log_.log(logging::DEBUG, join_pieces(pieces));
    }
    void info_pieces(const std::vector<Json>& pieces) override {
        log_.log(logging::INFO, join_pieces(pieces));
    }
    void warning_pieces(const std::vector<Json>& pieces) override {
        log_.log(logging::WARNING, join_pieces(pieces));
    }
    void error_pieces(const std::vector<Json>& pieces) override {
        log_.log(logging::ERROR, join_pieces(pieces));
    }

private:
    logging::Logger& log_;
};

// The mutex guards both fields. Once bound is true it stays so, and offered is not read again.
struct Registry {
    std::mutex mutex;
    bool bound = false;
    std::optional<OutsideBackend> offered;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

Logger::Logger() = default;
Logger::~Logger() = default;

void Logger::log_pieces(const Json& level, const std::vector<Json>& pieces) {
    logp_pieces(level, pieces);
}
// The defaults pass fixed names, not those of levels(). A back end whose level names differ has to
// override them or accept these in logp_pieces.
void Logger::debug_pieces(const std::vector<Json>& pieces) {
    logp_pieces("DEBUG", pieces);
}
void Logger::info_pieces(const std::vector<Json>& pieces) {
    logp_pieces("INFO", pieces);
}
void Logger::warning_pieces(const std::vector<Json>& pieces) {
    logp_pieces("WARNING", pieces);
}
void Logger::error_pieces(const std::vector<Json>& pieces) {
    logp_pieces("ERROR", pieces);
}

std::string join_pieces(const std::vector<Json>& pieces) {
    std::string message;
    bool first = true;
    for (const Json& piece : pieces) {
        // A flag rather than a test for an empty message, so that an empty first piece still gets
        // its separator: "" and "a" give " a".
        if (!first) message += ' ';
        first = false;
        if (piece.is_string()) {
            message += piece.get_ref<const std::string&>();
        } else {
            message += text_of(piece);
        }
    }
    return message;
}

Binding::Binding(std::optional<OutsideBackend> outside) {
    // An incomplete offer is dropped whole, even if it has a logger. complete() also makes the
    // dereferences below valid.
    if (outside && outside->complete()) {
        outside_logger_ = std::move(outside->logger);
        levels_ = Levels{*outside->DEBUG, *outside->INFO,    *outside->WARNING,
                         *outside->ERROR, *outside->SUCCESS, *outside->DEFAULT};
    } else {
        levels_ = builtin_levels();
    }
}

Logger& Binding::logger() const {
    // The outside callable is run on each call, so it may return a different logger each time.
    return outside_logger_ ? outside_logger_() : detail::builtin_logger();
}

bool register_backend(OutsideBackend backend) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.bound) return false;
    reg.offered = std::move(backend);
    return true;
}

const Binding& binding() {
    static const Binding instance = [] {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        // Set under the same lock that register_backend() takes, so an offer either arrives before
        // the move below or is refused.
        reg.bound = true;
        return Binding(std::move(reg.offered));
    }();
    return instance;
}

Logger& logger() {
    return binding().logger();
}

const Levels& levels() {
    return binding().levels();
}

const Levels& builtin_levels() {
    static const Levels instance{"DEBUG", "INFO", "WARNING", "ERROR", "INFO", "DEFAULT"};
    return instance;
}

namespace detail {

const std::vector<std::pair<std::string, int>>& level_map() {
    static const std::vector<std::pair<std::string, int>> table = {
        {"DEBUG", logging::DEBUG}, {"INFO", logging::INFO},    {"WARNING", logging::WARNING},
        {"ERROR", logging::ERROR}, {"SUCCESS", logging::INFO}, {"DEFAULT", logging::DEBUG},
    };
    return table;
}

int level_of(const Json& level) {
    if (level.is_string()) {
        const auto& name = level.get_ref<const std::string&>();
        // The match is exact: "WARNING" gives the warning level, while "warning" falls through to
        // debug.
        for (const auto& [key, value] : level_map())
            if (key == name) return value;
    }
    return logging::DEBUG;
}

Logger& builtin_logger() {
    static StdlibLogger instance;
    return instance;
}

}  // namespace detail

}  // namespace vexo::builder::journalbridge
