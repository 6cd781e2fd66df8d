// The logging entry of the construction modules.
//
//   auto& lg = journalbridge::logger();
//   lg.logp(journalbridge::levels().WARNING, "3D contour plots are not supported;", n, "rows");
//
// The facade binds once per process, on the first call of logger() or
// levels(), to one of two back ends:
//   - an outside back end that the host registered before that first call
//     with register_backend(), when it gives all seven names (the logger
//     and the six level names); the facade then hands out its logger and
//     its level names unchanged;
//   - otherwise the built-in one: a single logger that writes each message
//     as one record to the vexo::logging channel "vexo.builder.construction",
//     at the level that detail::level_map() gives for the level name (debug
//     when the name has no entry). Its level names are "DEBUG", "INFO",
//     "WARNING", "ERROR", "DEFAULT", and SUCCESS = "INFO".
// The facade sets no level, sink or format on that channel: the host does.
//
// Message pieces are any values a Json can hold. The built-in back end turns
// each into text (a text as it is, anything else through text_of: 3, 2.5,
// True, None) and joins them with single spaces; no prefix, no formatting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/journalbridge.h"

namespace vexo::builder::journalbridge {

// The six level names a back end accepts.
struct Levels {
    std::string DEBUG;
    std::string INFO;
    std::string WARNING;
    std::string ERROR;
    std::string SUCCESS;
    std::string DEFAULT;
};

// The logger interface every back end offers. Levels are passed as Json so
// that any level value is accepted (one without an entry logs at debug in
// the built-in back end).
class VEXO_JOURNALBRIDGE_EXPORT Logger {
public:
    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    template <class... Pieces>
    void logp(const Json& level, Pieces&&... pieces) {
        logp_pieces(level, make_pieces(std::forward<Pieces>(pieces)...));
    }
    template <class... Pieces>
    void log(const Json& level, Pieces&&... pieces) {
        log_pieces(level, make_pieces(std::forward<Pieces>(pieces)...));
    }
    template <class... Pieces>
    void debug(Pieces&&... pieces) {
        debug_pieces(make_pieces(std::forward<Pieces>(pieces)...));
    }
    template <class... Pieces>
    void info(Pieces&&... pieces) {
        info_pieces(make_pieces(std::forward<Pieces>(pieces)...));
    }
    template <class... Pieces>
    void warning(Pieces&&... pieces) {
        warning_pieces(make_pieces(std::forward<Pieces>(pieces)...));
    }
    template <class... Pieces>
    void error(Pieces&&... pieces) {
        error_pieces(make_pieces(std::forward<Pieces>(pieces)...));
    }

    // What a back end implements. log_pieces goes through logp_pieces of the
    // same object unless overridden; the per-level operations default to
    // logp_pieces with "DEBUG", "INFO", "WARNING" and "ERROR".
    virtual void logp_pieces(const Json& level, const std::vector<Json>& pieces) = 0;
    virtual void log_pieces(const Json& level, const std::vector<Json>& pieces);
    virtual void debug_pieces(const std::vector<Json>& pieces);
    virtual void info_pieces(const std::vector<Json>& pieces);
    virtual void warning_pieces(const std::vector<Json>& pieces);
    virtual void error_pieces(const std::vector<Json>& pieces);

    template <class... Pieces>
    static std::vector<Json> make_pieces(Pieces&&... pieces) {
        std::vector<Json> out;
        out.reserve(sizeof...(Pieces));
        (out.emplace_back(std::forward<Pieces>(pieces)), ...);
        return out;
    }
};

// The pieces as one message: each piece's text (a text as it is, any other
// value through text_of), joined by single spaces.
VEXO_JOURNALBRIDGE_EXPORT std::string join_pieces(const std::vector<Json>& pieces);

// An outside logging back end. It is complete when all seven names are
// given: the logger callable and the six level names.
struct OutsideBackend {
    std::function<Logger&()> logger;
    std::optional<std::string> DEBUG;
    std::optional<std::string> INFO;
    std::optional<std::string> WARNING;
    std::optional<std::string> ERROR;
    std::optional<std::string> SUCCESS;
    std::optional<std::string> DEFAULT;

    [[nodiscard]] bool complete() const {
        return logger && DEBUG && INFO && WARNING && ERROR && SUCCESS && DEFAULT;
    }
};

// The outcome of binding: one back end, never a mix of two.
class VEXO_JOURNALBRIDGE_EXPORT Binding {
public:
    // Binds to `outside` when it is given and complete, else to the built-in
    // back end.
    explicit Binding(std::optional<OutsideBackend> outside);

    [[nodiscard]] Logger& logger() const;
    [[nodiscard]] const Levels& levels() const { return levels_; }
    [[nodiscard]] bool is_outside() const { return static_cast<bool>(outside_logger_); }

private:
    std::function<Logger&()> outside_logger_;
    Levels levels_;
};

// Offers an outside back end for the process-wide binding. Only an offer
// made before the first logger()/levels() call counts (a later offer
// replaces an earlier one); returns false, ignoring the offer, once the
// facade is bound.
VEXO_JOURNALBRIDGE_EXPORT bool register_backend(OutsideBackend backend);

// The process-wide binding, made on first use.
VEXO_JOURNALBRIDGE_EXPORT const Binding& binding();

// The logger of the bound back end (the built-in one: the same object on
// every call).
VEXO_JOURNALBRIDGE_EXPORT Logger& logger();

// The level names of the bound back end.
VEXO_JOURNALBRIDGE_EXPORT const Levels& levels();

// The level names of the built-in back end.
VEXO_JOURNALBRIDGE_EXPORT const Levels& builtin_levels();

namespace detail {

// The built-in back end's level table, in order: "DEBUG" debug, "INFO" info,
// "WARNING" warning, "ERROR" error, "SUCCESS" info, "DEFAULT" debug.
VEXO_JOURNALBRIDGE_TESTED const std::vector<std::pair<std::string, int>>& level_map();

// The vexo::logging level of a level value: its entry in level_map(), debug
// for anything else (other texts, other case, numbers, null).
int level_of(const Json& level);

// The built-in back end's single logger.
VEXO_JOURNALBRIDGE_TESTED Logger& builtin_logger();

}  // namespace detail

}  // namespace vexo::builder::journalbridge
