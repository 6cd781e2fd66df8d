/*
 * Reduces the (u, v) rows of a frame to a short list of summary records. The components are read
 * as doubles first, with missing cells as NaN, so one finiteness mask decides which rows count. A
 * single pass over those rows then gathers the magnitude sum, the largest magnitude with its row,
 * and the sine and cosine sums from which mean direction and coherence are derived. Positions are
 * read last, as only the location record needs them.
 */
#include "vexo/builder/construction/quiverglyph/figures/insights.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A column as doubles: numbers and booleans as they are, missing cells and
// null as NaN, texts when they read as a number. Anything else fails.
std::vector<double> read_doubles(const Column& column) {
    // The typed columns take the direct conversion. Text and object columns go cell by cell into a
    // vector prefilled with NaN, so a skipped cell keeps its row and u, v, x and y stay aligned by
    // index.
    switch (column.type()) {
        case ColumnType::Float64:
        case ColumnType::Int64:
        case ColumnType::Bool:
            return column_as_doubles(column);
        case ColumnType::String: {
            std::vector<double> out(column.size(), NaN);
            const auto texts = column.string_values();
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (column.is_missing(i)) continue;
                const auto parsed = parse_float(texts[i]);
                if (!parsed) throw ValueError("this text is not a number: '" + texts[i] + "'");
                out[i] = *parsed;
            }
            return out;
        }
        case ColumnType::Object: {
            std::vector<double> out(column.size(), NaN);
            const auto cells = column.object_values();
            for (std::size_t i = 0; i < out.size(); ++i) {
                const Json& cell = cells[i];
                if (column.is_missing(i) || cell.is_null()) continue;
                if (cell.is_boolean())
                    out[i] = cell.get<bool>() ? 1.0 : 0.0;
                else if (cell.is_number())
                    out[i] = cell.get<double>();
                else if (cell.is_string()) {
                    const auto parsed = parse_float(cell.get_ref<const std::string&>());
                    if (!parsed)
                        throw ValueError("this text is not a number: '" + cell.get<std::string>() +
                                         "'");
                    out[i] = *parsed;
                } else
                    throw TypeError("a number was expected, not a value of type '" +
                                    type_name_of(cell) + "'");
            }
            return out;
        }
        // Datetime leaves the switch and meets the TypeError below, as does a type value that no
        // case handles.
        case ColumnType::Datetime:
            break;
    }
    throw TypeError("vector data must be numeric");
}

// An extraData entry as doubles; an absent key reads as no values.
std::vector<double> extra_doubles(const VizFrame& vf, const char* key) {
    // The entry can hold something other than a column; get_if then yields null, which is reported
    // as a TypeError rather than treated like an absent key.
    const auto found = vf.extraData.find(key);
    if (found == vf.extraData.end()) return {};
    const Column* column = std::get_if<Column>(&found->second);
    if (column == nullptr) throw TypeError(std::string("extraData '") + key + "' holds no values");
    return read_doubles(*column);
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    Json out = Json::array();
    const std::vector<double> u = extra_doubles(vf, "u");
    const std::vector<double> v = extra_doubles(vf, "v");
    if (u.empty() || v.empty()) return out;
    if (u.size() != v.size())
        throw ValueError("vector components u and v differ in length (" + std::to_string(u.size()) + " and " +
                         std::to_string(v.size()) + ")");

    std::vector<bool> valid(u.size());
    std::size_t n_valid = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        // A row with only one finite component is dropped whole, so both sums and the divisor n
        // cover the same rows.
        valid[i] = std::isfinite(u[i]) && std::isfinite(v[i]);
        n_valid += valid[i] ? 1 : 0;
    }
    if (n_valid < 2) return out;

    double sum_mag = 0.0;
    // Starting at minus infinity lets the first valid row win even when its magnitude is 0, so
    // max_row always ends on a valid row.
    double max_mag = -std::numeric_limits<double>::infinity();
    double sum_sin = 0.0;
    double sum_cos = 0.0;
    std::size_t max_row = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (!valid[i]) continue;
        const double m = std::hypot(u[i], v[i]);
        // A zero vector has no direction, yet atan2(0, 0) is 0, so it counts as a unit vector
        // along +u and pulls the mean that way.
        const double a = std::atan2(v[i], u[i]);
        sum_mag += m;
        sum_sin += std::sin(a);
        sum_cos += std::cos(a);
        // The strict comparison keeps the earliest row when magnitudes tie.
        if (m > max_mag) {
            max_mag = m;
            max_row = i;
        }
    }
    const double n = static_cast<double>(n_valid);
    const double mean_sin = sum_sin / n;
    const double mean_cos = sum_cos / n;
    // For (1, 0) and (0, 1) both means are 0.5, so theta is 0.7854 rad or 45.0 degrees and the
    // coherence is 0.7071. Opposite vectors such as (1, 0) and (-1, 0) cancel to a length near 0,
    // and the angle then rests on rounding residue.
    const double theta = std::atan2(mean_sin, mean_cos);
    const double coherence = std::sqrt(mean_cos * mean_cos + mean_sin * mean_sin);
    // The thresholds test the unrounded coherence, so 0.7001 reads as highly coherent although its
    // record shows 0.7.
    const char* reading = coherence > 0.7   ? "highly coherent"
                          : coherence > 0.3 ? "moderately coherent"
                                            : "random";

    out.push_back(
        {{"type", "mean_magnitude"}, {"value", round_to(sum_mag / n, 4)}, {"max", round_to(max_mag, 4)}});
    out.push_back({{"type", "mean_direction"},
                   {"angle_rad", round_to(theta, 4)},
                   {"angle_deg", round_to(theta * (180.0 / std::numbers::pi), 1)}});
    out.push_back(
        {{"type", "directional_coherence"}, {"value", round_to(coherence, 3)}, {"interpretation", reading}});

    const std::vector<double> x = read_doubles(vf.x);
    const std::vector<double> y = read_doubles(vf.y);
    // The lengths are compared before max_row indexes x and y, because that row number comes from
    // u and may lie beyond a shorter column.
    if (x.size() == u.size() && y.size() == u.size() && std::isfinite(x[max_row]) &&
        std::isfinite(y[max_row]))
        out.push_back({{"type", "max_magnitude_location"},
                       {"x", round_to(x[max_row], 4)},
                       {"y", round_to(y[max_row], 4)}});
    return out;
}

}  // namespace vexo::builder::construction::quiverglyph
