/*
 * Holds the timesteps of a parse and translates between a step's value, its position, its file and
 * its place in a file collection. The constructor checks that the parallel lists agree in length
 * and builds the map from value to position that the lookups use. from_collection() makes such an
 * index from a list of files, with file positions or multiples of a time delta as values.
 * parse_duration() reads such a delta from text: it picks one of three notations by the shape of
 * the text, and each ends in to_nanos(), so they share one range check.
 */
#include "vexo/builder/loader/timestep_index.hpp"

#include <cctype>
#include <cmath>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder {

// Equal keys must hash alike, and Json holds 1 and 1.0 to be equal, so all number types are hashed
// as double. Large integers that round to the same double merely collide; the equality test still
// tells them apart.
std::size_t TimestepKeyHash::operator()(const Json& value) const {
    switch (value.type()) {
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            return vexo::KeyedHash{}(d);
        }
        case Json::value_t::string:
            return vexo::keyed_hash(std::string_view(value.get_ref<const std::string&>()));
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 2;
        case Json::value_t::null:
            return 3;
        default:
            return vexo::keyed_hash(std::string_view(value.dump()));
    }
}

TimestepIndex::TimestepIndex(TimestepIndexInit init)
    : values_(std::move(init.values)),
      labels_(std::move(init.labels)),
      source_type_(std::move(init.source_type)),
      file_map_(std::move(init.file_map)),
      time_column_(std::move(init.time_column)),
      collection_positions_(std::move(init.collection_positions)) {
    // Other code counts on at least one step: rebuild() takes count() - 1 as the last position of
    // a collection.
    if (values_.empty()) throw ValueError("a timestep index needs at least one value");
    if (labels_.size() != values_.size()) {
        throw ValueError(fmt::format("a timestep index needs one label per value ({} values, {} labels)",
                                     values_.size(), labels_.size()));
    }
    // An empty list is allowed and means that each step's position is its collection position.
    if (!collection_positions_.empty() && collection_positions_.size() != values_.size()) {
        throw ValueError(
            fmt::format("a timestep index needs one collection position per value ({} values, {})",
                        values_.size(), collection_positions_.size()));
    }
    positions_.reserve(values_.size());
    // try_emplace keeps the first position of a repeated value: for 5, 7, 5 the value 5 is found
    // at position 0, and position 2 is reachable by position only.
    for (std::size_t i = 0; i < values_.size(); ++i) positions_.try_emplace(values_[i], i);
}

TimestepIndex TimestepIndex::from_collection(const TemporalCollectionInfo& info) {
    const std::size_t n = info.ordered_paths.size();
    if (n == 0) throw ValueError("a temporal collection needs at least one file");
    if (info.labels.size() != n) {
        throw ValueError(fmt::format("a temporal collection needs one label per file ({} files, {} labels)",
                                     n, info.labels.size()));
    }
    TimestepIndexInit init;
    init.source_type = "file";
    init.labels = info.labels;
    const bool time_based = info.time_mode == "time_based";
    // A delta of zero would give all files the value 0.0, and the file map would be left with one
    // entry. Modes other than "time_based" ignore the delta.
    if (time_based && (!info.time_delta || info.time_delta->count() <= 0)) {
        throw ValueError("a time-based collection needs a positive time delta");
    }
    for (std::size_t i = 0; i < n; ++i) {
        Json value;
        if (time_based) {
            const double seconds = std::chrono::duration<double>(*info.time_delta).count();
            // Multiplying by the position, rather than adding up the delta, keeps rounding errors
            // from piling up. With half a second the fourth file lies at 1.5.
            value = static_cast<double>(i) * seconds;
        } else {
            value = static_cast<std::int64_t>(i);
        }
        // The map has to copy the value before the next line moves it away.
        init.file_map.insert_or_assign(value, info.ordered_paths[i]);
        init.values.push_back(std::move(value));
        // Stored in both modes, since a value such as 1.5 does not tell which file of the
        // collection it belongs to.
        init.collection_positions.push_back(static_cast<std::int64_t>(i));
    }
    return TimestepIndex(std::move(init));
}

// An unknown value throws; contains() is the way to ask without an exception. Numbers match by
// value, so 2.0 finds the step 2.
std::size_t TimestepIndex::index_of(const Json& value) const {
    const auto it = positions_.find(value);
    if (it == positions_.end())
        throw ValueError(fmt::format("timestep {} is not in the index", text_of(value)));
    return it->second;
}

bool TimestepIndex::contains(const Json& value) const {
    return positions_.find(value) != positions_.end();
}

// A position out of range throws, whereas a valid step without a file, as in an index built from a
// column, gives nullopt.
std::optional<std::string> TimestepIndex::file_for(std::size_t position) const {
    if (position >= values_.size()) {
        throw IndexError(
            fmt::format("timestep position {} is out of range for {} timesteps", position, count()));
    }
    const auto it = file_map_.find(values_[position]);
    if (it == file_map_.end()) return std::nullopt;
    return it->second;
}

std::int64_t TimestepIndex::collection_position(std::size_t position) const {
    if (position >= values_.size()) {
        throw IndexError(
            fmt::format("timestep position {} is out of range for {} timesteps", position, count()));
    }
    return collection_positions_.empty() ? static_cast<std::int64_t>(position)
                                         : collection_positions_[position];
}

// ----------------------------------------------------------------- durations

namespace {

using Nanos = std::chrono::nanoseconds;

[[noreturn]] void bad_duration(std::string_view text) {
    throw ValueError(fmt::format("invalid duration: '{}'", text));
}

// The cast to unsigned char is required: std::tolower is undefined for the negative values that
// non-ASCII bytes have where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Case does not matter, so "M" means minutes just like "m".
std::optional<double> unit_nanos(std::string_view unit) {
    const std::string u = lower(unit);
    if (u == "ns" || u == "nanosecond" || u == "nanoseconds") return 1.0;
    if (u == "us" || u == "\xC2\xB5s" || u == "microsecond" || u == "microseconds") return 1e3;
    if (u == "ms" || u == "millisecond" || u == "milliseconds") return 1e6;
    if (u == "s" || u == "sec" || u == "secs" || u == "second" || u == "seconds") return 1e9;
    if (u == "m" || u == "min" || u == "mins" || u == "minute" || u == "minutes") return 60e9;
    if (u == "h" || u == "hr" || u == "hrs" || u == "hour" || u == "hours") return 3600e9;
    if (u == "d" || u == "day" || u == "days") return 86400e9;
    if (u == "w" || u == "week" || u == "weeks") return 604800e9;
    return std::nullopt;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number (digits with an optional fraction) at `pos`.
std::optional<double> take_number(std::string_view s, std::size_t& pos) {
    // Signs and exponents are not read. "1e3" yields 1 and stops at the "e", which
    // parse_duration() then refuses as a unit.
    const std::size_t start = pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
    }
    const std::string_view number = s.substr(start, pos - start);
    if (number.empty() || number == ".") return std::nullopt;
    return parse_float(number);
}

Nanos to_nanos(double ns, std::string_view text) {
    // The limit lies just below the int64 maximum of about 9.22e18, so the rounded value fits. In
    // nanoseconds that is roughly 291 years.
    if (!std::isfinite(ns) || ns < 0 || ns >= 9.2e18) bad_duration(text);
    return Nanos(static_cast<std::int64_t>(std::llround(ns)));
}

// "P1DT2H30M" adds 86400, 7200 and 1800 seconds to 95400 seconds.
Nanos parse_iso(std::string_view s, std::string_view text) {
    std::size_t pos = 1;  // after 'P'
    double total = 0.0;
    bool in_time = false;
    bool any = false;
    while (pos < s.size()) {
        if (s[pos] == 'T' || s[pos] == 't') {
            if (in_time) bad_duration(text);
            in_time = true;
            ++pos;
            continue;
        }
        const auto number = take_number(s, pos);
        // A number needs a designator after it, so "P5" is refused. The length check also keeps
        // the read of s[pos] below in range.
        if (!number || pos >= s.size()) bad_duration(text);
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos++])));
        double scale = 0.0;
        if (!in_time && unit == 'W') {
            scale = 604800e9;
        } else if (!in_time && unit == 'D') {
            scale = 86400e9;
        } else if (in_time && unit == 'H') {
            scale = 3600e9;
        } else if (in_time && unit == 'M') {
            scale = 60e9;
        } else if (in_time && unit == 'S') {
            scale = 1e9;
        } else {
            // Years and months end up here, having no fixed length: "P1M" is refused, while "PT1M"
            // is one minute.
            bad_duration(text);
        }
        total += *number * scale;
        any = true;
    }
    // Catches "P" and "PT", which hold no amount at all.
    if (!any) bad_duration(text);
    return to_nanos(total, text);
}

// The first field is hours, with any number of digits: "1:30" is 5400 seconds and "1:30:15.5" is
// 5415.5 seconds.
Nanos parse_clock(std::string_view s, std::string_view text) {
    std::size_t pos = 0;
    const std::size_t h_start = pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == h_start || pos >= s.size() || s[pos] != ':') bad_duration(text);
    const double hours = *parse_float(s.substr(h_start, pos - h_start));
    ++pos;
    auto two_digits = [&]() -> double {
        // The length is tested first, so neither digit is read past the end.
        if (pos + 2 > s.size() || !is_digit(s[pos]) || !is_digit(s[pos + 1])) bad_duration(text);
        const double v = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
        pos += 2;
        return v;
    };
    const double minutes = two_digits();
    double seconds = 0.0;
    if (pos < s.size()) {
        if (s[pos] != ':') bad_duration(text);
        ++pos;
        seconds = two_digits();
        if (pos < s.size()) {
            if (s[pos] != '.') bad_duration(text);
            const std::size_t f_start = pos;
            ++pos;
            while (pos < s.size() && is_digit(s[pos])) ++pos;
            // The point needs at least one digit after it, and nothing may follow the fraction.
            if (pos == f_start + 1 || pos != s.size()) bad_duration(text);
            // The slice starts at the point, so the leading "0" turns ".5" into "0.5".
            seconds += *parse_float(std::string("0") + std::string(s.substr(f_start, pos - f_start)));
        }
    }
    // Two digits can reach 99, so the range is checked here. A fraction may take the seconds up to
    // just under 60.
    if (minutes > 59 || seconds >= 60) bad_duration(text);
    return to_nanos(((hours * 60 + minutes) * 60 + seconds) * 1e9, text);
}

}  // namespace

// `s` is the trimmed view that gets parsed; `text` goes along unchanged so that an error quotes
// the input as given.
std::chrono::nanoseconds parse_duration(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (s.empty()) bad_duration(text);
    if (s.front() == 'P' || s.front() == 'p') return parse_iso(s, text);
    if (s.find(':') != std::string_view::npos) return parse_clock(s, text);

    std::size_t pos = 0;
    double total = 0.0;
    bool any = false;
    // Each round reads one number and its unit and adds them up: "1h 30m" is 3600e9 plus 1800e9
    // nanoseconds. Blanks are optional, as a unit ends at a digit, a blank or a point.
    while (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        const auto number = take_number(s, pos);
        if (!number) bad_duration(text);
        while (pos < s.size() && s[pos] == ' ') ++pos;
        const std::size_t u_start = pos;
        while (pos < s.size() && !is_digit(s[pos]) && s[pos] != ' ' && s[pos] != '.') ++pos;
        const std::string_view unit = s.substr(u_start, pos - u_start);
        // "90" gives 90 seconds, but "1h 30" is refused because a unit has been read before it.
        if (unit.empty()) {
            // A bare number is a count of seconds, and only on its own.
            if (any || pos != s.size()) bad_duration(text);
            return to_nanos(*number * 1e9, text);
        }
        const auto scale = unit_nanos(unit);
        if (!scale) bad_duration(text);
        total += *number * *scale;
        any = true;
    }
    if (!any) bad_duration(text);
    return to_nanos(total, text);
}

}  // namespace vexo::builder
