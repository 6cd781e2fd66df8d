#include "vexo/builder/helpers.hpp"

#include <cmath>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/datetime.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder {

// ------------------------------------------------------------- neutralising

bool is_jsfn_text(std::string_view text) {
    return text.starts_with(JSFN_PREFIX);
}

namespace {

// Whether a text takes a guard: it begins with the prefix after any number
// of guards. Guarding those that already look guarded too keeps
// neutralize_text one-to-one: "__JSFN__x" and "\u200B__JSFN__x" stay two
// texts.
bool needs_guard(std::string_view text) {
    while (text.starts_with(JSFN_GUARD)) text.remove_prefix(JSFN_GUARD.size());
    return is_jsfn_text(text);
}

}  // namespace

std::string neutralize_text(std::string text) {
    if (!needs_guard(text)) return text;
    std::string out(JSFN_GUARD);
    out += text;
    return out;
}

namespace {

bool json_needs_guard(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return needs_guard(value.get_ref<const std::string&>());
        case Json::value_t::array:
            for (const Json& item : value) {
                if (json_needs_guard(item)) return true;
            }
            return false;
        case Json::value_t::object:
            for (const auto& [key, item] : value.items()) {
                if (needs_guard(key) || json_needs_guard(item)) return true;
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
            any = !column.is_missing(i) && needs_guard(cells[i]);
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

std::optional<std::int64_t> from_double(double v) {
    if (std::isnan(v)) return std::nullopt;
    // 2^63 is exactly representable; anything at or above it overflows.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) {
        throw OverflowError(fmt::format("time value {} is out of the range of nanoseconds", v));
    }
    return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> from_text(const std::string& text) {
    if (auto ns = parse_iso8601(text, {.trim_blanks = true})) return ns;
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

// ------------------------------------------------------------- time texts

std::vector<std::string> ns_to_str(const std::vector<double>& values, const std::string& format) {
    // Seconds of 0001-01-01 and of 10000-01-01 since the epoch.
    constexpr double kFirstSecond = -62135596800.0;
    constexpr double kPastLastSecond = 253402300800.0;
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const double value : values) {
        const double seconds = std::floor(value / 1e9);
        if (!std::isfinite(seconds) || seconds < kFirstSecond || seconds >= kPastLastSecond) {
            out.emplace_back("NaT");
            continue;
        }
        const auto whole = static_cast<std::time_t>(seconds);
        std::tm utc{};
        gmtime_r(&whole, &utc);
        char text[256];
        const std::size_t size = std::strftime(text, sizeof text, format.c_str(), &utc);
        out.emplace_back(text, size);
    }
    return out;
}

}  // namespace vexo::builder
