// The distribution statistics of a histogram and its insight records.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::binglyph {

namespace {

// The p-th percentile of sorted values, interpolated linearly.
double percentile(const std::vector<double>& sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * p / 100.0;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= sorted.size()) return sorted[lo];
    return sorted[lo] + (h - std::floor(h)) * (sorted[lo + 1] - sorted[lo]);
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size();
    return m % 2 == 1 ? values[m / 2] : (values[m / 2 - 1] + values[m / 2]) / 2.0;
}

std::vector<double> finite_of(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values) {
        if (std::isfinite(v)) out.push_back(v);
    }
    return out;
}

// "modality" of the values over the edges, or nullopt with fewer than 3
// bins. ValueError for edges that decrease.
std::optional<Json> modality(const std::vector<double>& values, std::span<const double> e) {
    if (e.size() < 2) throw ValueError("bins must have at least two edges");
    for (std::size_t i = 1; i < e.size(); ++i) {
        if (e[i] < e[i - 1]) throw ValueError("bins must increase monotonically");
    }
    const std::size_t k = e.size() - 1;
    std::vector<std::int64_t> counts(k, 0);
    for (const double v : values) {
        if (v < e.front() || v > e.back()) continue;
        // The last bin is closed; others hold [e[j], e[j+1]).
        auto j = static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), v) - e.begin());
        j = j == 0 ? 0 : j - 1;
        if (j >= k) j = k - 1;
        ++counts[j];
    }
    if (k < 3) return std::nullopt;
    const auto at = [&](std::ptrdiff_t j) {
        return j < 0 || j >= static_cast<std::ptrdiff_t>(k) ? 0.0 : static_cast<double>(counts[static_cast<std::size_t>(j)]);
    };
    std::vector<double> smoothed(k);
    for (std::size_t j = 0; j < k; ++j) {
        const auto s = static_cast<std::ptrdiff_t>(j);
        smoothed[j] = 0.25 * at(s - 1) + 0.5 * at(s) + 0.25 * at(s + 1);
    }
    Json peaks = Json::array();
    std::size_t peak_count = 0;
    for (std::size_t j = 1; j + 1 < k; ++j) {
        if (smoothed[j] > smoothed[j - 1] && smoothed[j] > smoothed[j + 1] && counts[j] > 0) {
            ++peak_count;
            if (peaks.size() < 5) peaks.push_back(round_to(0.5 * (e[j] + e[j + 1]), 4));
        }
    }
    const char* shape = peak_count <= 1 ? "unimodal" : (peak_count == 2 ? "bimodal" : "multimodal");
    return Json{{"mode_count", static_cast<std::int64_t>(std::max<std::size_t>(peak_count, 1))},
                {"shape", shape},
                {"modes", std::move(peaks)}};
}

}  // namespace

Json _histogram_stats(std::span<const double> x, std::span<const double> bin_edges) {
    const std::vector<double> values = finite_of(x);
    Json out = Json::object();
    if (values.size() < 3) return out;
    const std::optional<double> skew = insights::safe([&] { return insights::skewness(values); });
    if (skew) {
        const char* shape = *skew > 0.5 ? "right-skewed" : (*skew < -0.5 ? "left-skewed" : "symmetric");
        out["skewness"] = {{"value", *skew}, {"shape", shape}};
    }
    const std::optional<double> kurt = insights::safe([&] { return insights::kurtosis(values); });
    if (kurt) {
        const char* tails = *kurt > 1 ? "heavy-tailed" : (*kurt < -1 ? "light-tailed" : "normal-like");
        out["kurtosis"] = {{"value", *kurt}, {"tail_behavior", tails}};
    }
    const std::optional<Json> modes =
        insights::safe([&] { return modality(values, bin_edges); }, std::optional<Json>{});
    if (modes) out["modality"] = *modes;

    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0.0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    const double std_dev = std::sqrt(squares / static_cast<double>(values.size() - 1));
    out["spread"] = {{"iqr", round_to(percentile(sorted, 75) - percentile(sorted, 25), 4)},
                     {"std", round_to(std_dev, 4)}};
    return out;
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/, const models::Mark* mark) {
    const std::vector<double> x_all = vf.x.to_numeric_checked();
    const std::vector<double> x_finite = finite_of(x_all);
    Json records = Json::array();
    if (x_finite.size() < 3) return records;

    Json candidate = nullptr;
    if (const auto* histogram = dynamic_cast<const models::Histogram*>(mark); histogram && histogram->bins.is_set())
        candidate = histogram->bins.to_json();
    const std::optional<std::int64_t> asked = bin_count_of(candidate);
    const std::int64_t n_bins = !asked || *asked <= 0 ? DEFAULT_BINS : std::min(*asked, MAX_BINS);
    const BinLayout layout = shared_bins(x_finite, n_bins);

    const std::optional<ColorLabels> labels = vf.useDiscreteColor ? vf.color_labels() : std::nullopt;
    if (labels && !labels->empty() && vf.color.size() != 0) {
        const std::vector<double> color = vf.color.to_numeric_checked();
        if (color.size() != x_all.size()) throw ValueError("the value lists of the frame differ in length");
        std::set<std::int64_t> unique_idxs;
        for (const double c : color) {
            if (std::isfinite(c)) unique_idxs.insert(trunc_to_int(c));
        }
        OrderedMap<std::string, Json> per_color;
        OrderedMap<std::string, double> medians;
        for (const std::int64_t ci : unique_idxs) {
            const auto label = labels->find(ci);
            if (label == labels->end()) continue;
            std::vector<double> x_sub;
            for (std::size_t row = 0; row < color.size(); ++row) {
                if (color[row] == static_cast<double>(ci)) x_sub.push_back(x_all[row]);
            }
            Json stats = _histogram_stats(x_sub, layout.edges);
            if (!stats.empty()) per_color.insert_or_assign(label->second, std::move(stats));
            const std::vector<double> finite = finite_of(x_sub);
            if (!finite.empty()) medians.insert_or_assign(label->second, round_to(median_of(finite), 4));
        }
        if (per_color.empty()) return records;
        Json groups = Json::object();
        for (const auto& [label, stats] : per_color) groups[label] = stats;
        records.push_back({{"type", "per_color_stats"}, {"groups", std::move(groups)}});
        if (medians.size() >= 2) {
            std::vector<std::pair<std::string, double>> sorted_med(medians.begin(), medians.end());
            std::stable_sort(sorted_med.begin(), sorted_med.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
            records.push_back({{"type", "group_comparison"},
                               {"highest_median", {{"group", sorted_med.back().first}, {"value", sorted_med.back().second}}},
                               {"lowest_median", {{"group", sorted_med.front().first}, {"value", sorted_med.front().second}}}});
        }
        return records;
    }

    const Json stats = _histogram_stats(x_finite, layout.edges);
    for (const auto& [stat_type, payload] : stats.items()) {
        Json record = {{"type", stat_type}};
        for (const auto& [key, value] : payload.items()) record[key] = value;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace vexo::builder::construction::binglyph
