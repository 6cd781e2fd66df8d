// What the geometry units share: numeric table columns and the integer
// quality settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph::detail {

// The column as doubles: float, integer and boolean columns; KeyError when
// it is absent, TypeError for any other column type.
inline std::vector<double> numeric_column(const Table& df, std::string_view name) {
    const Column& column = df.column(name);
    if (column.type() != ColumnType::Float64 && column.type() != ColumnType::Int64 &&
        column.type() != ColumnType::Bool) {
        throw TypeError("column '" + std::string(name) + "' holds " + std::string(to_text(column.type())) +
                        " values, not numbers");
    }
    return column_as_doubles(column);
}

// Null or an empty object count as no settings; TypeError for anything but
// an object.
inline void check_quality_settings(const Json& quality_settings) {
    if (!quality_settings.is_null() && !quality_settings.is_object()) {
        throw TypeError("quality settings must be a dictionary, not '" + type_name_of(quality_settings) +
                        "'");
    }
}

// The whole number under `key` (truncated toward zero), `fallback` when
// the key is missing.
inline std::int64_t quality_int(const Json& quality_settings, const char* key, std::int64_t fallback) {
    check_quality_settings(quality_settings);
    if (quality_settings.is_null() || !quality_settings.contains(key)) return fallback;
    return whole_number(quality_settings.at(key));
}

}  // namespace vexo::builder::construction::quiverglyph::detail
