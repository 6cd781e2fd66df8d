// Trend statistics of line series and the insight records of a line frame.
#include <algorithm>
#include <cmath>
#include <set>

#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::traceglyph {

namespace ins = insights;

namespace {

using SlopeFit = std::pair<std::optional<double>, std::optional<double>>;

// 8.64e13. Dividing a nanosecond x by it turns a slope per nanosecond into a slope per day, large
// enough to survive rounding.
constexpr double NANOSECONDS_PER_DAY = 86400.0 * 1e9;

// NaN fails both comparisons and yields 0.0, so a product of signs with it can't turn negative and
// can't report a reversal.
double sign_of(double v) {
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}

// {"avg_width", "relative_width_pct"} of a band: the widths at
// `band_rows`, the magnitude of y at `y_rows`; nullopt without a finite
// width or without a positive magnitude of y.
std::optional<Json> band_record(const std::vector<double>& upper, const std::vector<double>& lower,
                                const std::vector<std::size_t>& band_rows, const std::vector<double>& y,
                                const std::vector<std::size_t>& y_rows) {
    // Widths keep their sign, while y enters by absolute value. With upper {3, 5}, lower {1, 1}
    // and y {10, -20}, the widths 2 and 4 average 3, the magnitude is 15, and the record reads
    // avg_width 3 and relative_width_pct 20.
    double width_sum = 0.0;
    std::size_t widths = 0;
    for (const std::size_t r : band_rows) {
        const double width = upper[r] - lower[r];
        if (std::isfinite(width)) {
            width_sum += width;
            ++widths;
        }
    }
    double magnitude_sum = 0.0;
    std::size_t magnitudes = 0;
    for (const std::size_t r : y_rows) {
        if (std::isfinite(y[r])) {
            magnitude_sum += std::fabs(y[r]);
            ++magnitudes;
        }
    }
    if (widths == 0) return std::nullopt;
    const double avg_width = width_sum / static_cast<double>(widths);
    // Without a finite y the magnitude falls back to 1.0, so the percentage is then the width
    // itself times 100: a width of 0.5 gives 50.
    const double magnitude = magnitudes == 0 ? 1.0 : magnitude_sum / static_cast<double>(magnitudes);
    // Finite y values that are all zero end here, before the division below.
    if (!(magnitude > 0)) return std::nullopt;
    Json record = Json::object();
    record["avg_width"] = round_to(avg_width, 4);
    record["relative_width_pct"] = round_to(avg_width / magnitude * 100.0, 1);
    return record;
}

// The identity list 0 to n-1. It lets the ungrouped case pass whole columns to band_record, which
// takes row lists because the grouped case needs them.
std::vector<std::size_t> positions(std::size_t n) {
    std::vector<std::size_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

std::vector<double> numbers_of_extra(const VizFrame& vf, std::string_view key) {
    const Column* column = vf.extra_column(key);
    return column == nullptr ? std::vector<double>{} : column->to_numeric();
}

}  // namespace

// Each statistic is added under its own key when it can be computed, so a short or empty series
// gives a smaller or empty object instead of an error. compute_insights relies on that emptiness
// to leave out groups without statistics.
Json _line_stats(const std::vector<double>& x, const std::vector<double>& y) {
    Json stats = Json::object();
    // Just the overall slope is fitted on the sampled arrays; the statistics further down read y
    // itself.
    const std::vector<std::vector<double>> sampled = ins::sample_arrays({x, y});
    const SlopeFit overall =
        ins::safe([&] { return ins::linear_slope(sampled[0], sampled[1]); }, SlopeFit{std::nullopt, std::nullopt});
    if (overall.first) {
        stats["trend"] = {{"direction", ins::direction_label(overall.first)},
                          {"slope", *overall.first},
                          {"r_squared", overall.second.value_or(0.0)}};
    }
    // Non-finite values are dropped before steps are formed, so the values on both sides of a hole
    // count as neighbours.
    std::vector<double> finite;
    for (const double v : y) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    const std::size_t n = finite.size();
    if (n > 2) {
        std::size_t rising = 0;
        // A step counts when it rises strictly; a flat step counts as not rising. For {1, 2, 2,
        // 3}, two of the three steps rise, giving 66.7.
        for (std::size_t i = 1; i < n; ++i) rising += finite[i] - finite[i - 1] > 0 ? 1 : 0;
        stats["monotonicity"] = {
            {"pct_increasing", round_to(static_cast<double>(rising) / static_cast<double>(n - 1) * 100.0, 1)}};
    }
    const std::optional<double> cv =
        ins::safe([&] { return ins::coefficient_of_variation(y); }, std::optional<double>{});
    if (cv) stats["volatility"] = {{"coefficient_of_variation", *cv}};
    if (n >= 20) {
        // A tenth of the finite values, but at least 5: n = 20 gives 5, n = 60 gives 6. Since n is
        // at least 20 here, the tail can't reach back before the start of the list.
        const std::size_t w = std::max<std::size_t>(5, n / 10);
        const std::vector<double> tail(finite.end() - static_cast<std::ptrdiff_t>(w), finite.end());
        // The tail is fitted against 0 to w-1 and not against x, so its slope is per point. That
        // suffices because its sign, not its size, is compared with the overall slope.
        std::vector<double> positions(w);
        for (std::size_t i = 0; i < w; ++i) positions[i] = static_cast<double>(i);
        const SlopeFit recent = ins::safe([&] { return ins::linear_slope(positions, tail); },
                                          SlopeFit{std::nullopt, std::nullopt});
        // A flat overall or recent slope makes the product 0, which counts as no reversal.
        if (overall.first && recent.first && sign_of(*overall.first) * sign_of(*recent.first) < 0) {
            stats["trend_reversal"] = {{"overall", ins::direction_label(overall.first)},
                                       {"recent", ins::direction_label(recent.first)}};
        }
    }
    return stats;
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/, const models::Mark* /*mark*/) {
    Json out = Json::array();
    // Date-time x holds nanoseconds, where any trend rounds to a slope of
    // zero: the slope is taken per day instead, and the records say so.
    const bool per_day = vf.xDataType == "DATETIME" && !vf.is_discrete("x");
    std::vector<double> x = vf.x.to_numeric();
    if (per_day) {
        for (double& v : x) v /= NANOSECONDS_PER_DAY;
    }
    const auto line_stats = [per_day](const std::vector<double>& xs, const std::vector<double>& ys) {
        Json stats = _line_stats(xs, ys);
        // The check comes first because indexing a missing "trend" would create it, leaving a
        // record with a unit but no slope.
        if (per_day && stats.contains("trend")) stats["trend"]["slope_unit"] = "per day";
        return stats;
    };
    const std::vector<double> y = vf.y.to_numeric();
    const std::optional<ColorLabels> labels =
        vf.useDiscreteColor ? vf.color_labels() : std::optional<ColorLabels>{};
    const bool grouped = labels && !labels->empty() && vf.color.size() > 0;
    const bool has_bands = vf.extraData.contains("upper_y") && vf.extraData.contains("lower_y");
    std::vector<double> upper;
    std::vector<double> lower;
    if (has_bands) {
        upper = numbers_of_extra(vf, "upper_y");
        lower = numbers_of_extra(vf, "lower_y");
        // band_record reads both bounds at the same row numbers, so unequal lengths would run past
        // the shorter one.
        if (upper.size() != lower.size()) throw ValueError("the band's bounds differ in length");
    }

    // Without groups each statistic becomes a record of its own, its key moved into "type":
    // {"trend": {"slope": 2}} turns into {"type": "trend", "slope": 2}.
    if (!grouped) {
        const Json stats = line_stats(x, y);
        for (const auto& [key, entry] : stats.items()) {
            Json record = {{"type", key}};
            for (const auto& [field, value] : entry.items()) record[field] = value;
            out.push_back(std::move(record));
        }
        // The widths over the whole band, the magnitude over every point.
        if (has_bands) {
            if (auto band = band_record(upper, lower, positions(upper.size()), y, positions(y.size()))) {
                Json record = {{"type", "confidence_band"}};
                for (const auto& [field, value] : band->items()) record[field] = value;
                out.push_back(std::move(record));
            }
        }
        return out;
    }

    const std::vector<double> color = vf.color.to_numeric();
    // The loop below uses one row number for colour, x, y and the bounds, so they must agree in
    // length before it starts.
    if (color.size() != x.size() || y.size() != x.size() || (has_bands && upper.size() != x.size())) {
        throw ValueError("the colour values and the points differ in length");
    }
    // The set removes repeated codes and fixes the order in which groups are visited: ascending by
    // code, whatever the order of the rows.
    std::set<std::int64_t> indices;
    for (const double c : color) {
        if (std::isfinite(c)) indices.insert(trunc_to_int(c));
    }
    Json groups = Json::object();
    for (const std::int64_t index : indices) {
        const auto found = labels->find(index);
        if (found == labels->end()) continue;
        std::vector<std::size_t> rows;
        std::vector<double> gx;
        std::vector<double> gy;
        for (std::size_t r = 0; r < color.size(); ++r) {
            if (color[r] == static_cast<double>(index)) {
                rows.push_back(r);
                gx.push_back(x[r]);
                gy.push_back(y[r]);
            }
        }
        Json stats = line_stats(gx, gy);
        if (has_bands) {
            if (auto band = band_record(upper, lower, rows, y, rows)) stats["confidence_band"] = std::move(*band);
        }
        if (!stats.empty()) groups[found->second] = std::move(stats);
    }
    if (groups.empty()) return out;
    // The slopes are copied out before the groups are moved into their record; after that move the
    // object can no longer be read.
    std::vector<std::pair<std::string, double>> slopes;
    for (const auto& [label, stats] : groups.items()) {
        if (stats.contains("trend")) slopes.emplace_back(label, stats["trend"]["slope"].get<double>());
    }
    out.push_back({{"type", "per_color_stats"}, {"groups", std::move(groups)}});
    if (slopes.size() < 2) return out;
    // Ascending by signed slope, so the front is the lowest and the back the highest: with -2, 0.5
    // and 3 the decrease is -2 and the increase 3. Stability keeps tied groups in the order they
    // were collected.
    std::stable_sort(slopes.begin(), slopes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    Json comparison = {
        {"type", "group_trend_comparison"},
        {"steepest_increase", {{"group", slopes.back().first}, {"slope", slopes.back().second}}},
        {"steepest_decrease", {{"group", slopes.front().first}, {"slope", slopes.front().second}}}};
    if (per_day) comparison["slope_unit"] = "per day";
    out.push_back(std::move(comparison));
    return out;
}

}  // namespace vexo::builder::construction::traceglyph
