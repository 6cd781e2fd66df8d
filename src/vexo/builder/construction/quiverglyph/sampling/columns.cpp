/*
 * Copies numeric frame columns into plain vectors of doubles, and condenses the contents of
 * several such arrays into a short text that can stand for them in a comparison.
 */
#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"

#include <cstdio>
#include <functional>
#include <string_view>

#include "vexo/core/errors.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::quiverglyph {

std::vector<double> column_as_doubles(const Column& column) {
    switch (column.type()) {
        case ColumnType::Float64: {
            const auto values = column.float64_values();
            return {values.begin(), values.end()};
        }
        case ColumnType::Int64:
        case ColumnType::Bool:
            return column.to_numeric();  // missing cells become NaN
        default:
            throw TypeError("vector data must be numeric");
    }
}

std::string columns_digest(std::initializer_list<std::span<const double>> columns) {
    const std::size_t rows = columns.size() == 0 ? 0 : columns.begin()->size();
    const std::string prefix = std::to_string(rows) + ":";
    std::size_t bytes = prefix.size();
    for (const auto column : columns) bytes += column.size_bytes();
    // One buffer serves both hashes: h1 skips the prefix through a view, h2 takes it all. Two
    // columns of three doubles give "3:" and 48 bytes, 50 in total.
    std::string counted;
    counted.reserve(bytes);
    counted += prefix;
    // The raw bytes count, not the numbers, so 0.0 and -0.0 are different input although they
    // compare equal.
    for (const auto column : columns)
        counted.append(reinterpret_cast<const char*>(column.data()), column.size_bytes());
    const std::size_t h1 = vexo::keyed_hash(std::string_view(counted).substr(prefix.size()));
    const std::size_t h2 = vexo::keyed_hash(std::string_view(counted));
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016zx%016zx", h1, h2);
    return buffer;
}

}  // namespace vexo::builder::construction::quiverglyph
