#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"

#include <limits>

#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

std::vector<double> column_as_doubles(const Column& column) {
    const std::size_t n = column.size();
    std::vector<double> out(n);
    switch (column.type()) {
        case ColumnType::Float64: {
            const auto values = column.float64_values();
            out.assign(values.begin(), values.end());
            break;
        }
        case ColumnType::Int64: {
            const auto values = column.int64_values();
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(values[i]);
            break;
        }
        case ColumnType::Bool: {
            const auto values = column.bool_values();
            for (std::size_t i = 0; i < n; ++i) out[i] = values[i] ? 1.0 : 0.0;
            break;
        }
        default:
            throw TypeError("vector data must be numeric");
    }
    if (column.type() != ColumnType::Float64)
        for (std::size_t i = 0; i < n; ++i)
            if (column.is_missing(i)) out[i] = std::numeric_limits<double>::quiet_NaN();
    return out;
}

}  // namespace vexo::builder::construction::quiverglyph
