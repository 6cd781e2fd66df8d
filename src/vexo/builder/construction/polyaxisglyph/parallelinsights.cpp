// Parallel insights: the most correlated pair of numeric dimensions and the
// dimension that best separates the colour groups. They gather their own
// numeric dimensions (no categorical axes, nothing holding text).
#include <cmath>
#include <optional>

#include "vexo/builder/construction/polyaxisglyph/polyaxisglyph.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::polyaxisglyph {

namespace {

struct NumericDimension {
    std::string name;
    std::vector<double> values;
};

bool holds_text(const Column& column) {
    if (column.type() == ColumnType::String) {
        for (std::size_t i = 0; i < column.size(); ++i) {
            if (!column.is_missing(i)) return true;
        }
        return false;
    }
    if (column.type() != ColumnType::Object) return false;
    for (std::size_t i = 0; i < column.size(); ++i) {
        if (column.cell(i).is_string()) return true;
    }
    return false;
}

// The column as doubles when it is usable: not empty, no text, some finite value.
std::optional<std::vector<double>> numeric_values(const Column& column) {
    if (column.size() == 0 || holds_text(column)) return std::nullopt;
    std::vector<double> values = column.to_numeric();
    if (std::none_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
    return values;
}

std::vector<NumericDimension> numeric_dimensions(const VizFrame& vf) {
    std::vector<NumericDimension> out;
    for (std::string_view letter : detail::AXES) {
        const ConstAxisFields axis = vf.axis(letter);
        if (axis.title.empty() || axis.title == "EMPTY" || axis.isDiscrete) continue;
        if (auto values = numeric_values(axis.values)) out.push_back({axis.title, std::move(*values)});
    }
    for (std::string_view key : EXTRA_DIMENSIONS) {
        const Column* column = vf.extra_column(key);
        if (column == nullptr) continue;
        auto values = numeric_values(*column);
        if (!values) continue;
        const std::string* title = vf.extra_text(std::string(key) + "_title");
        out.push_back({title != nullptr ? *title : std::string(key), std::move(*values)});
    }
    return out;
}

// Mean and population standard deviation of the values that are not NaN.
std::pair<double, double> mean_and_deviation(const std::vector<double>& values) {
    double sum = 0;
    std::size_t n = 0;
    for (double v : values) {
        if (!std::isnan(v)) {
            sum += v;
            ++n;
        }
    }
    if (n == 0) return {std::nan(""), std::nan("")};
    const double mean = sum / double(n);
    double squares = 0;
    for (double v : values) {
        if (!std::isnan(v)) squares += (v - mean) * (v - mean);
    }
    return {mean, std::sqrt(squares / double(n))};
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/, const models::Mark* /*mark*/) {
    Json out = Json::array();
    const std::vector<NumericDimension> dims = numeric_dimensions(vf);
    if (dims.size() < 2) return out;

    // An extra dimension may come from another data set and hold another
    // number of rows. Each dimension is sampled on its own: the positions
    // depend on the length alone, so dimensions of one length keep the same
    // rows, and a pair of different lengths has no coefficient.
    const std::size_t rows = dims.front().values.size();
    std::vector<std::vector<double>> sampled;
    for (const NumericDimension& dim : dims) {
        sampled.push_back(std::move(insights::sample_arrays({dim.values}).front()));
        if (dim.values.size() != rows) {
            insights::warn("Parallel insights: " + quoted_text(dim.name) + " holds " +
                           std::to_string(dim.values.size()) + " values where " + quoted_text(dims.front().name) +
                           " holds " + std::to_string(rows) +
                           "; it is only compared with dimensions of the same length");
        }
    }

    std::optional<std::pair<std::size_t, std::size_t>> best_pair;
    double best_r = 0.0;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        for (std::size_t j = i + 1; j < dims.size(); ++j) {
            const std::optional<double> r =
                insights::safe([&] { return insights::pearson(sampled[i], sampled[j]); }, std::optional<double>{});
            if (r && std::abs(*r) > std::abs(best_r)) {
                best_r = *r;
                best_pair = {i, j};
            }
        }
    }
    if (best_pair && std::abs(best_r) >= 0.2) {
        out.push_back({{"type", "strongest_correlation"},
                       {"fields", Json::array({dims[best_pair->first].name, dims[best_pair->second].name})},
                       {"r", best_r},
                       {"strength", insights::correlation_label(best_r)}});
    }

    if (!vf.useDiscreteColor || vf.labelToColor.size() < 2 || vf.labelToColor.size() > 10) return out;
    const std::vector<double> color = vf.color.to_numeric_checked();
    std::optional<std::size_t> best_dim;
    double best_score = 0.0;
    for (std::size_t d = 0; d < dims.size(); ++d) {
        const std::vector<double>& values = dims[d].values;
        if (color.size() != values.size()) {
            insights::warn("Parallel insights: " + quoted_text(dims[d].name) + " holds " +
                           std::to_string(values.size()) + " values where the colour holds " +
                           std::to_string(color.size()) + "; it is left out of the group separation");
            continue;
        }
        // Group means; a group whose rows are all NaN has no mean and is left out.
        std::vector<double> means;
        for (const auto& [code, label] : vf.labelToColor) {
            const double wanted = code.is_number() ? code.get<double>() : std::nan("");
            std::vector<double> group;
            for (std::size_t r = 0; r < values.size(); ++r) {
                if (color[r] == wanted) group.push_back(values[r]);
            }
            if (group.empty()) continue;
            const double mean = mean_and_deviation(group).first;
            if (!std::isnan(mean)) means.push_back(mean);
        }
        if (means.size() < 2) continue;
        const auto [low, high] = std::minmax_element(means.begin(), means.end());
        const double deviation = mean_and_deviation(values).second;
        if (!(deviation > 0)) continue;
        const double score = (*high - *low) / deviation;
        if (score > best_score) {
            best_score = score;
            best_dim = d;
        }
    }
    if (best_dim && !dims[*best_dim].name.empty() && best_score > 1.0) {
        out.push_back({{"type", "group_separability"},
                       {"best_dimension", dims[*best_dim].name},
                       {"separation_score", round_to(best_score, 2)}});
    }
    return out;
}

}  // namespace vexo::builder::construction::polyaxisglyph
