// The distribution statistics of a histogram and its insight records.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::binglyph {

namespace {

// The p-th percentile of the values, interpolated linearly between the
// two order statistics around it, as of the sorted values; found by
// selection rather than a sort. Reorders the values.
double percentile_of(std::vector<double>& values, double p) {
    const double h = static_cast<double>(values.size() - 1) * p / 100.0;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(lo);
    std::nth_element(values.begin(), at, values.end());
    if (lo + 1 >= values.size()) return *at;
    const double next = *std::min_element(at + 1, values.end());
    return *at + (h - std::floor(h)) * (next - *at);
}

// The median, the mean of the two middle values of an even count, found
// by selection. Reorders the values.
double median_of(std::vector<double>& values) {
    const std::size_t m = values.size();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(m / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (m % 2 == 1) return *middle;
    return (*std::max_element(values.begin(), middle) + *middle) / 2.0;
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

namespace {

// The four statistics of one set of values, each computed by a task of
// its own: skewness, kurtosis, modality, and the spread (quartiles and
// standard deviation).
constexpr std::size_t kStatTasks = 4;

struct StatParts {
    std::optional<double> skew;
    std::optional<double> kurt;
    std::optional<Json> modes;
    double iqr = 0.0;
    double std_dev = 0.0;
};

void stat_part(std::size_t task, const std::vector<double>& values, std::span<const double> bin_edges,
               StatParts& out) {
    switch (task) {
        case 0: out.skew = insights::safe([&] { return insights::skewness(values); }); break;
        case 1: out.kurt = insights::safe([&] { return insights::kurtosis(values); }); break;
        case 2: out.modes = insights::safe([&] { return modality(values, bin_edges); }, std::optional<Json>{}); break;
        default: {
            std::vector<double> ordered = values;
            const double q1 = percentile_of(ordered, 25);
            out.iqr = percentile_of(ordered, 75) - q1;
            double mean = 0.0;
            for (const double v : values) mean += v;
            mean /= static_cast<double>(values.size());
            double squares = 0.0;
            for (const double v : values) squares += (v - mean) * (v - mean);
            out.std_dev = std::sqrt(squares / static_cast<double>(values.size() - 1));
        }
    }
}

Json stats_json(const StatParts& parts) {
    Json out = Json::object();
    if (parts.skew) {
        const double skew = *parts.skew;
        const char* shape = skew > 0.5 ? "right-skewed" : (skew < -0.5 ? "left-skewed" : "symmetric");
        out["skewness"] = {{"value", skew}, {"shape", shape}};
    }
    if (parts.kurt) {
        const double kurt = *parts.kurt;
        const char* tails = kurt > 1 ? "heavy-tailed" : (kurt < -1 ? "light-tailed" : "normal-like");
        out["kurtosis"] = {{"value", kurt}, {"tail_behavior", tails}};
    }
    if (parts.modes) out["modality"] = *parts.modes;
    out["spread"] = {{"iqr", round_to(parts.iqr, 4)}, {"std", round_to(parts.std_dev, 4)}};
    return out;
}

// The colour position of each row whose colour is exactly a position,
// as the place of that position among the distinct positions of all
// finite colours (ascending); SIZE_MAX for the others. Positions spread
// over about the rows are marked where they are present, others sorted.
struct ColourPlaces {
    std::vector<std::int64_t> positions;
    std::vector<std::size_t> place_of_row;
};

ColourPlaces colour_places(const std::vector<double>& color) {
    ColourPlaces out;
    out.place_of_row.assign(color.size(), SIZE_MAX);
    std::vector<std::int64_t> of_row(color.size(), 0);
    std::int64_t low = std::numeric_limits<std::int64_t>::max(), high = std::numeric_limits<std::int64_t>::min();
    std::size_t finite = 0;
    for (std::size_t row = 0; row < color.size(); ++row) {
        if (!std::isfinite(color[row])) continue;
        of_row[row] = trunc_to_int(color[row]);
        low = std::min(low, of_row[row]);
        high = std::max(high, of_row[row]);
        ++finite;
    }
    if (finite == 0) return out;
    const auto span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    const bool dense = span < 2 * static_cast<std::uint64_t>(color.size()) + 1024;
    std::vector<std::size_t> place_of_offset;
    if (dense) {
        place_of_offset.assign(static_cast<std::size_t>(span) + 1, SIZE_MAX);
        for (std::size_t row = 0; row < color.size(); ++row) {
            if (std::isfinite(color[row])) place_of_offset[static_cast<std::size_t>(of_row[row] - low)] = 0;
        }
        for (std::size_t offset = 0; offset < place_of_offset.size(); ++offset) {
            if (place_of_offset[offset] == SIZE_MAX) continue;
            place_of_offset[offset] = out.positions.size();
            out.positions.push_back(low + static_cast<std::int64_t>(offset));
        }
    } else {
        for (std::size_t row = 0; row < color.size(); ++row) {
            if (std::isfinite(color[row])) out.positions.push_back(of_row[row]);
        }
        std::sort(out.positions.begin(), out.positions.end());
        out.positions.erase(std::unique(out.positions.begin(), out.positions.end()), out.positions.end());
    }
    for (std::size_t row = 0; row < color.size(); ++row) {
        const double c = color[row];
        if (!std::isfinite(c) || c != static_cast<double>(of_row[row])) continue;
        out.place_of_row[row] =
            dense ? place_of_offset[static_cast<std::size_t>(of_row[row] - low)]
                  : static_cast<std::size_t>(std::lower_bound(out.positions.begin(), out.positions.end(), of_row[row]) -
                                             out.positions.begin());
    }
    return out;
}

}  // namespace

Json _histogram_stats(std::span<const double> x, std::span<const double> bin_edges) {
    const std::vector<double> values = finite_of(x);
    if (values.size() < 3) return Json::object();
    // Each statistic by a task of its own (on the calling thread alone
    // when called from the pool).
    StatParts parts;
    parallel_for(kStatTasks, [&](std::size_t task) { stat_part(task, values, bin_edges, parts); });
    return stats_json(parts);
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
        // The finite values of each colour position, gathered in one pass.
        const ColourPlaces places = colour_places(color);
        const std::vector<std::int64_t>& positions = places.positions;
        std::vector<std::vector<double>> finite_x(positions.size());
        for (std::size_t row = 0; row < color.size(); ++row) {
            const std::size_t place = places.place_of_row[row];
            if (place != SIZE_MAX && std::isfinite(x_all[row])) finite_x[place].push_back(x_all[row]);
        }
        // Every statistic of every labelled position, and its median, by a
        // task of its own.
        struct Task {
            std::size_t place;
            std::size_t part;  // a statistic, or kStatTasks for the median
        };
        std::vector<Task> tasks;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (labels->find(positions[i]) == labels->end()) continue;
            if (finite_x[i].size() >= 3) {
                for (std::size_t part = 0; part < kStatTasks; ++part) tasks.push_back({i, part});
            }
            if (!finite_x[i].empty()) tasks.push_back({i, kStatTasks});
        }
        std::vector<StatParts> parts(positions.size());
        std::vector<std::optional<double>> median_at(positions.size());
        parallel_for(tasks.size(), [&](std::size_t t) {
            const Task& task = tasks[t];
            if (task.part < kStatTasks) {
                stat_part(task.part, finite_x[task.place], layout.edges, parts[task.place]);
            } else {
                std::vector<double> values = finite_x[task.place];
                median_at[task.place] = round_to(median_of(values), 4);
            }
        });
        OrderedMap<std::string, Json> per_color;
        OrderedMap<std::string, double> medians;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const auto label = labels->find(positions[i]);
            if (label == labels->end()) continue;
            if (finite_x[i].size() >= 3) per_color.insert_or_assign(label->second, stats_json(parts[i]));
            if (median_at[i]) medians.insert_or_assign(label->second, *median_at[i]);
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
