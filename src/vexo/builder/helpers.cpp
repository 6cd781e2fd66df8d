#include "vexo/builder/helpers.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"

namespace vexo::builder {

// ------------------------------------------------------------- neutralising

bool is_jsfn_text(std::string_view text) {
    return text.starts_with(JSFN_PREFIX);
}

std::string neutralize_text(std::string text) {
    if (!is_jsfn_text(text)) return text;
    std::string out(JSFN_GUARD);
    out += text;
    return out;
}

namespace {

bool json_needs_guard(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return is_jsfn_text(value.get_ref<const std::string&>());
        case Json::value_t::array:
            for (const Json& item : value) {
                if (json_needs_guard(item)) return true;
            }
            return false;
        case Json::value_t::object:
            for (const auto& [key, item] : value.items()) {
                if (is_jsfn_text(key) || json_needs_guard(item)) return true;
            }
            return false;
        default:
            return false;
    }
}

Json guarded(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return neutralize_text(value.get<std::string>());
        case Json::value_t::array: {
            Json out = Json::array();
            for (const Json& item : value) out.push_back(guarded(item));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (const auto& [key, item] : value.items()) out[neutralize_text(key)] = guarded(item);
            return out;
        }
        default:
            return value;
    }
}

}  // namespace

Json neutralize_json(Json value) {
    if (!json_needs_guard(value)) return value;
    return guarded(value);
}

Column neutralize_column(const Column& column) {
    if (column.type() == ColumnType::String) {
        const auto cells = column.string_values();
        bool any = false;
        for (std::size_t i = 0; i < cells.size() && !any; ++i) {
            any = !column.is_missing(i) && is_jsfn_text(cells[i]);
        }
        if (!any) return column;
        std::vector<std::string> out(cells.begin(), cells.end());
        std::vector<bool> valid(cells.size(), true);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (column.is_missing(i)) {
                valid[i] = false;
            } else {
                out[i] = neutralize_text(std::move(out[i]));
            }
        }
        return Column::string(std::move(out), std::move(valid));
    }
    if (column.type() == ColumnType::Object) {
        const auto cells = column.object_values();
        bool any = false;
        for (std::size_t i = 0; i < cells.size() && !any; ++i) any = json_needs_guard(cells[i]);
        if (!any) return column;
        std::vector<Json> out;
        out.reserve(cells.size());
        for (const Json& cell : cells) out.push_back(neutralize_json(cell));
        return Column::object(std::move(out));
    }
    return column;
}

// ---------------------------------------------------------------- datetimes

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    [[nodiscard]] bool done() const { return pos_ == text_.size(); }
    [[nodiscard]] char peek() const { return done() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    // Exactly n digits.
    bool digits(std::size_t n, std::int64_t& out) {
        if (text_.size() - pos_ < n) return false;
        out = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        pos_ += n;
        return true;
    }
    // One to nine digits of a fraction, as nanoseconds.
    bool fraction(std::int64_t& nanos) {
        std::size_t n = 0;
        nanos = 0;
        while (!done() && peek() >= '0' && peek() <= '9') {
            if (n == 9) return false;
            nanos = nanos * 10 + (peek() - '0');
            ++pos_;
            ++n;
        }
        if (n == 0) return false;
        for (std::size_t i = n; i < 9; ++i) nanos *= 10;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::int64_t> parse_datetime(std::string_view text) {
    Scanner in(trim(text));
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
    if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') || !in.digits(2, day)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month))) {
        return std::nullopt;
    }
    std::int64_t offset_minutes = 0;
    if (!in.done()) {
        if (!in.take('T') && !in.take(' ')) return std::nullopt;
        if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute)) return std::nullopt;
        if (in.take(':')) {
            if (!in.digits(2, second)) return std::nullopt;
            if (in.take('.') && !in.fraction(nanos)) return std::nullopt;
        }
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (in.take('Z')) {
            // UTC
        } else if (in.peek() == '+' || in.peek() == '-') {
            const int sign = in.peek() == '-' ? -1 : 1;
            in.take(in.peek());
            std::int64_t oh = 0, om = 0;
            if (!in.digits(2, oh)) return std::nullopt;
            if (in.take(':')) {
                if (!in.digits(2, om)) return std::nullopt;
            } else if (!in.done()) {
                if (!in.digits(2, om)) return std::nullopt;
            }
            if (oh > 23 || om > 59) return std::nullopt;
            offset_minutes = sign * (oh * 60 + om);
        }
        if (!in.done()) return std::nullopt;
    }
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_minutes * 60;
    constexpr std::int64_t kGiga = 1'000'000'000;
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(seconds, kGiga, &ns) || __builtin_add_overflow(ns, nanos, &ns)) {
        return std::nullopt;
    }
    if (ns == NaT) return std::nullopt;
    return ns;
}

namespace {

std::optional<std::int64_t> from_double(double v) {
    if (std::isnan(v)) return std::nullopt;
    // 2^63 is exactly representable; anything at or above it overflows.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
        throw OverflowError(fmt::format("time value {} is out of the range of nanoseconds", v));
    }
    return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> from_text(const std::string& text) {
    if (auto ns = parse_datetime(text)) return ns;
    throw ValueError("Unknown datetime string format, unable to parse: " + text);
}

}  // namespace

std::optional<std::int64_t> to_nanoseconds(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return std::nullopt;
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw OverflowError(fmt::format("time value {} is out of the range of nanoseconds", u));
            }
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float:
            return from_double(value.get<double>());
        case Json::value_t::string:
            return from_text(value.get_ref<const std::string&>());
        default:
            throw TypeError(fmt::format("{} is not convertible to datetime", value.dump()));
    }
}

Column to_nanoseconds(const Column& values) {
    const std::size_t n = values.size();
    std::vector<std::int64_t> out(n, 0);
    std::vector<bool> valid(n, true);
    bool any_missing = false;
    auto put = [&](std::size_t i, std::optional<std::int64_t> ns) {
        if (ns) {
            out[i] = *ns;
        } else {
            valid[i] = false;
            any_missing = true;
        }
    };
    switch (values.type()) {
        case ColumnType::Datetime:
        case ColumnType::Int64: {
            const auto cells = values.int64_values();
            for (std::size_t i = 0; i < n; ++i) {
                put(i, values.is_missing(i) ? std::nullopt : std::optional<std::int64_t>(cells[i]));
            }
            break;
        }
        case ColumnType::Float64: {
            const auto cells = values.float64_values();
            for (std::size_t i = 0; i < n; ++i) put(i, from_double(cells[i]));
            break;
        }
        case ColumnType::String: {
            const auto cells = values.string_values();
            for (std::size_t i = 0; i < n; ++i) {
                put(i, values.is_missing(i) ? std::nullopt : from_text(cells[i]));
            }
            break;
        }
        case ColumnType::Object: {
            const auto cells = values.object_values();
            for (std::size_t i = 0; i < n; ++i) put(i, to_nanoseconds(cells[i]));
            break;
        }
        case ColumnType::Bool:
            throw TypeError("bool values are not convertible to datetime");
    }
    if (!any_missing) valid.clear();
    return Column::int64(std::move(out), std::move(valid));
}

}  // namespace vexo::builder
