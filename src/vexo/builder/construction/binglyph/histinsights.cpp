// The distribution statistics of a histogram and its insight records.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::binglyph {

namespace {

// The p-th percentile of the values, interpolated linearly between the
// two order statistics around it, as of the sorted values; found by
// selection rather than a sort. Reorders the values.
double percentile_of(std::span<double> values, double p) {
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
double median_of(std::span<double> values) {
    const std::size_t m = values.size();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(m / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (m % 2 == 1) return *middle;
    return (*std::max_element(values.begin(), middle) + *middle) / 2.0;
}

// The finite values in order: `values` itself when every one is finite,
// else those values copied into `storage`.
std::span<const double> finite_of(std::span<const double> values, std::vector<double>& storage) {
    if (std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) return values;
    storage.reserve(values.size());
    for (const double v : values) {
        if (std::isfinite(v)) storage.push_back(v);
    }
    return storage;
}

// "modality" of the values over the edges, or nullopt with fewer than 3
// bins. ValueError for edges that decrease.
std::optional<Json> modality(std::span<const double> values, std::span<const double> e) {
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

// Rows per task of the passes over the rows.
constexpr std::size_t kRowGrain = std::size_t{1} << 16;

// The statistics of one set of values, in two rounds of tasks: first
// those that read the values in their order, each a task of its own
// (skewness, kurtosis, modality, the standard deviation), then the
// quartiles, found by selection, which reorders the values (and the
// median where it is asked for).
constexpr std::size_t kStatTasks = 4;

struct StatParts {
    std::optional<double> skew;
    std::optional<double> kurt;
    std::optional<Json> modes;
    double iqr = 0.0;
    double std_dev = 0.0;
};

void stat_part(std::size_t task, std::span<const double> values, std::span<const double> bin_edges,
               StatParts& out) {
    switch (task) {
        case 0: out.skew = insights::safe([&] { return insights::skewness(values); }); break;
        case 1: out.kurt = insights::safe([&] { return insights::kurtosis(values); }); break;
        case 2: out.modes = insights::safe([&] { return modality(values, bin_edges); }, std::optional<Json>{}); break;
        default: {
            double mean = 0.0;
            for (const double v : values) mean += v;
            mean /= static_cast<double>(values.size());
            double squares = 0.0;
            for (const double v : values) squares += (v - mean) * (v - mean);
            out.std_dev = std::sqrt(squares / static_cast<double>(values.size() - 1));
        }
    }
}

// The spread between the quartiles, after the tasks that read the values
// in order. Reorders the values.
void quartile_part(std::span<double> values, StatParts& out) {
    const double q1 = percentile_of(values, 25);
    out.iqr = percentile_of(values, 75) - q1;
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

// The colour positions of the finite colours (each truncated), ascending,
// and the place among them of a colour that is exactly a position.
// Positions spread over about the rows are looked up by their offset from
// the lowest, others by bisection.
class ColourPlaces {
    // A finite colour's position, truncated; OverflowError past the 64-bit
    // range (trunc_to_int), which most positions are far within.
    static std::int64_t position_of(double c) {
        return std::fabs(c) < 0x1p62 ? static_cast<std::int64_t>(c) : trunc_to_int(c);
    }

public:
    static constexpr std::size_t kNone = SIZE_MAX;

    explicit ColourPlaces(std::span<const double> color) {
        // The finite positions' span, block by block on the pool.
        const Blocks blocks = plan_blocks(color.size(), kRowGrain);
        struct Span {
            std::int64_t low = std::numeric_limits<std::int64_t>::max();
            std::int64_t high = std::numeric_limits<std::int64_t>::min();
        };
        std::vector<Span> spans(blocks.count);
        parallel_for(blocks.count, [&](std::size_t b) {
            // Kept in a local: neighbouring blocks' entries share a cache line.
            Span span;
            for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
                if (!std::isfinite(color[i])) continue;
                const std::int64_t position = position_of(color[i]);
                span.low = std::min(span.low, position);
                span.high = std::max(span.high, position);
            }
            spans[b] = span;
        });
        std::int64_t high = std::numeric_limits<std::int64_t>::min();
        for (const Span& s : spans) {
            low_ = std::min(low_, s.low);
            high = std::max(high, s.high);
        }
        if (low_ > high) return;  // no finite colour
        const auto span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low_);
        dense_ = span < 2 * static_cast<std::uint64_t>(color.size()) + 1024;
        if (dense_) {
            // Each position present marked, on the pool (a mark is only ever set).
            std::vector<std::uint8_t> present(static_cast<std::size_t>(span) + 1, 0);
            parallel_for(blocks.count, [&](std::size_t b) {
                for (std::size_t i = blocks.begin(b); i < blocks.end(b); ++i) {
                    if (!std::isfinite(color[i])) continue;
                    std::atomic_ref<std::uint8_t>(present[static_cast<std::size_t>(position_of(color[i]) - low_)])
                        .store(1, std::memory_order_relaxed);
                }
            });
            place_of_offset_.assign(present.size(), kNone);
            for (std::size_t offset = 0; offset < present.size(); ++offset) {
                if (present[offset] == 0) continue;
                place_of_offset_[offset] = positions.size();
                positions.push_back(low_ + static_cast<std::int64_t>(offset));
            }
            return;
        }
        for (const double c : color) {
            if (std::isfinite(c)) positions.push_back(position_of(c));
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    }

    // The place of colour c, kNone for a colour that is no position.
    [[nodiscard]] std::size_t place_of(double c) const {
        if (!std::isfinite(c)) return kNone;
        const std::int64_t position = position_of(c);
        if (c != static_cast<double>(position)) return kNone;
        if (dense_) return place_of_offset_[static_cast<std::size_t>(position - low_)];
        return static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), position) -
                                        positions.begin());
    }

    std::vector<std::int64_t> positions;

private:
    std::int64_t low_ = std::numeric_limits<std::int64_t>::max();
    bool dense_ = false;
    std::vector<std::size_t> place_of_offset_;
};

}  // namespace

Json _histogram_stats(std::span<const double> x, std::span<const double> bin_edges) {
    std::vector<double> storage;
    const std::span<const double> values = finite_of(x, storage);
    if (values.size() < 3) return Json::object();
    // Each statistic by a task of its own (on the calling thread alone
    // when called from the pool); the quartiles then select on a copy.
    StatParts parts;
    parallel_for(kStatTasks, [&](std::size_t task) { stat_part(task, values, bin_edges, parts); });
    std::vector<double> ordered = storage.empty() ? std::vector<double>(values.begin(), values.end())
                                                  : std::move(storage);
    quartile_part(ordered, parts);
    return stats_json(parts);
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/, const models::Mark* mark) {
    const NumericView x_all(vf.x, true);
    std::vector<double> x_storage;
    const std::span<const double> x_finite = finite_of(x_all.values(), x_storage);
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
        const NumericView color(vf.color, true);
        if (color.size() != x_all.size()) throw ValueError("the value lists of the frame differ in length");
        const ColourPlaces places(color.values());
        const std::vector<std::int64_t>& positions = places.positions;
        const std::size_t n_places = positions.size();
        const auto place_of_row = [&](std::size_t row) {
            return std::isfinite(x_all[row]) ? places.place_of(color[row]) : ColourPlaces::kNone;
        };
        // Block by block on the pool, each block's count of each position's
        // finite values (fewer blocks for many positions, so that the counts
        // stay small).
        constexpr std::size_t kCountCells = std::size_t{1} << 22;
        const std::size_t n = color.size();
        const std::size_t most_blocks = std::max<std::size_t>(1, kCountCells / std::max<std::size_t>(n_places, 1));
        const Blocks blocks = plan_blocks(n, std::max(kRowGrain, n / most_blocks + 1));
        std::vector<std::vector<std::size_t>> block_counts(blocks.count);
        parallel_for(blocks.count, [&](std::size_t b) {
            block_counts[b].assign(n_places, 0);
            for (std::size_t row = blocks.begin(b); row < blocks.end(b); ++row) {
                const std::size_t place = place_of_row(row);
                if (place != ColourPlaces::kNone) ++block_counts[b][place];
            }
        });
        std::vector<std::size_t> count_of(n_places, 0);
        for (const std::vector<std::size_t>& counts : block_counts) {
            for (std::size_t i = 0; i < n_places; ++i) count_of[i] += counts[i];
        }
        // The finite values of the labelled positions, gathered in row
        // order, position by position, each block of rows writing its own
        // on the pool.
        std::vector<std::size_t> labelled;
        constexpr std::size_t kNoSlot = SIZE_MAX;
        std::vector<std::size_t> slot_of(n_places, kNoSlot);
        std::vector<std::size_t> start{0};
        for (std::size_t i = 0; i < n_places; ++i) {
            if (count_of[i] == 0 || labels->find(positions[i]) == labels->end()) continue;
            slot_of[i] = labelled.size();
            labelled.push_back(i);
            start.push_back(start.back() + count_of[i]);
        }
        std::vector<std::vector<std::size_t>> cursor(blocks.count);
        for (std::size_t b = 0; b < blocks.count; ++b) {
            cursor[b].resize(labelled.size());
            for (std::size_t k = 0; k < labelled.size(); ++k) {
                cursor[b][k] = b == 0 ? start[k] : cursor[b - 1][k] + block_counts[b - 1][labelled[k]];
            }
        }
        std::vector<double> gathered(start.back());
        parallel_for(blocks.count, [&](std::size_t b) {
            std::vector<std::size_t>& at = cursor[b];
            for (std::size_t row = blocks.begin(b); row < blocks.end(b); ++row) {
                const std::size_t place = place_of_row(row);
                if (place == ColourPlaces::kNone || slot_of[place] == kNoSlot) continue;
                gathered[at[slot_of[place]]++] = x_all[row];
            }
        });
        const auto values_of = [&](std::size_t k) {
            return std::span<double>(gathered).subspan(start[k], start[k + 1] - start[k]);
        };
        // Every statistic of every position by a task of its own, the
        // longest (skewness, kurtosis) first; then each position's quartiles
        // and median, which reorder its values.
        struct Task {
            std::size_t slot;
            std::size_t part;
        };
        std::vector<Task> tasks;
        for (std::size_t part = 0; part < kStatTasks; ++part) {
            for (std::size_t k = 0; k < labelled.size(); ++k) {
                if (values_of(k).size() >= 3) tasks.push_back({k, part});
            }
        }
        std::vector<StatParts> parts(n_places);
        std::vector<std::optional<double>> median_at(n_places);
        parallel_for(tasks.size(), [&](std::size_t t) {
            stat_part(tasks[t].part, values_of(tasks[t].slot), layout.edges, parts[labelled[tasks[t].slot]]);
        });
        parallel_for(labelled.size(), [&](std::size_t k) {
            const std::span<double> values = values_of(k);
            if (values.size() >= 3) quartile_part(values, parts[labelled[k]]);
            median_at[labelled[k]] = round_to(median_of(values), 4);
        });
        OrderedMap<std::string, Json> per_color;
        OrderedMap<std::string, double> medians;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            const auto label = labels->find(positions[i]);
            if (label == labels->end()) continue;
            if (count_of[i] >= 3) per_color.insert_or_assign(label->second, stats_json(parts[i]));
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
