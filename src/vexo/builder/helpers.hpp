// Builder helpers shared by the scene loader and the construction modules:
// time values as nanoseconds since the epoch, and the neutralisation of
// texts that the host would take for JavaScript functions.
//
// The host turns every option string that begins with "__JSFN__" into a
// function in its browser. Only the engine may produce such strings, so
// every text that comes from data or from a specification goes through one
// of the neutralize_* functions before it reaches a frame or an option:
// a text that begins with the prefix gets a zero-width space (U+200B) in
// front of it, which keeps its look and breaks the prefix. So that no two
// texts share a neutralised form, a text that begins with the prefix after
// one or more such spaces gets one more. Other texts are returned
// unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/helpers.h"

namespace vexo::builder {

// The prefix of JavaScript function text in options.
inline constexpr std::string_view JSFN_PREFIX = "__JSFN__";

// What neutralize_text puts in front of an offending text: U+200B in UTF-8.
inline constexpr std::string_view JSFN_GUARD = "\xE2\x80\x8B";

// Whether a text begins with "__JSFN__".
VEXO_HELPERS_EXPORT bool is_jsfn_text(std::string_view text);

// The text, with U+200B in front when it begins with "__JSFN__", after
// any number of U+200B. One-to-one: distinct texts stay distinct.
VEXO_HELPERS_EXPORT std::string neutralize_text(std::string text);

// Every string of a Json value (object keys included, recursively) through
// neutralize_text; other values unchanged.
VEXO_HELPERS_EXPORT Json neutralize_json(Json value);

// A String or Object column with every offending text neutralised. A
// column without such a text (and every column of another type) comes back
// as the same column, sharing its cells.
VEXO_HELPERS_EXPORT Column neutralize_column(const Column& column);

// Time values to nanoseconds since the epoch, as an Int64 column of the
// same length and order; missing cells stay missing:
//   Datetime  its nanoseconds (NaT missing)
//   Int64     taken as nanoseconds already
//   Float64   truncated toward zero (NaN missing; OverflowError beyond int64)
//   String    each text as an ISO 8601 date or date-time (see
//             vexo::parse_iso8601; blanks around it are ignored); ValueError
//             "Unknown datetime string format, unable to parse: <text>"
//   Object    each cell by the rules above (null missing)
//   Bool      TypeError: booleans are no time values
VEXO_HELPERS_EXPORT Column to_nanoseconds(const Column& values);

// One value by the same rules; nullopt for null and NaN.
VEXO_HELPERS_EXPORT std::optional<std::int64_t> to_nanoseconds(const Json& value);

// ---- Time texts

// Nanoseconds per millisecond: ECharts time axes take milliseconds.
inline constexpr std::int64_t NS_TO_MS = 1'000'000;

// Nanosecond time stamps as texts in strftime notation (UTC), one per value
// in order; fractions of a second are dropped (floored). A value that is not
// finite, or beyond the years 1 to 9999, gives the text "NaT".
VEXO_HELPERS_EXPORT std::vector<std::string> ns_to_str(const std::vector<double>& values, const std::string& format);

}  // namespace vexo::builder
