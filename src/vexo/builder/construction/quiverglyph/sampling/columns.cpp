#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"

#include "vexo/core/errors.hpp"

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

}  // namespace vexo::builder::construction::quiverglyph
