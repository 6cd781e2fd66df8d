// The insights of box and violin marks: spread per category (or category
// and colour), the extreme medians and the overlap of the two highest
// interquartile boxes.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::whiskerglyph {

namespace {

struct GroupStats {
    std::string key;
    Json entry;  // the record stored under the key
    double median = 0.0;
    double iqr = 0.0;
};

// Median, iqr and outliers of at least two finite values, as rounded.
// `values` sorted.
void add_spread(Json& entry, GroupStats& stats, std::span<const double> values) {
    const double q1 = internal::percentile_sorted(values, 25);
    const double q3 = internal::percentile_sorted(values, 75);
    stats.median = round_to(internal::percentile_sorted(values, 50), 4);
    stats.iqr = round_to(q3 - q1, 4);
    entry["median"] = stats.median;
    entry["iqr"] = stats.iqr;
    entry["outliers"] = insights::iqr_outliers_sorted(values);
}

void store(std::vector<GroupStats>& groups, GroupStats stats) {
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const GroupStats& g) { return g.key == stats.key; });
    if (found != groups.end()) {
        *found = std::move(stats);
    } else {
        groups.push_back(std::move(stats));
    }
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    const std::vector<double> y = vf.y.to_numeric_checked();
    const std::vector<double> x = vf.x.to_numeric_checked();
    const std::vector<std::string>& labels = vf.xDiscreteLabels;
    Json out = Json::array();
    if (labels.empty()) return out;
    const std::optional<ColorLabels> color_labels =
        vf.useDiscreteColor ? vf.color_labels() : std::optional<ColorLabels>();
    const bool color_mode = color_labels && !color_labels->empty() && vf.color.size() > 0;
    const std::vector<double> color = color_mode ? vf.color.to_numeric_checked() : std::vector<double>();
    if (y.size() != x.size() || (color_mode && color.size() != x.size()))
        throw ValueError("x, y and color must be of the same length");

    // Each row's cell: its category position and, with colour, the rank of
    // its colour code among the labelled codes (ascending); rows of no cell
    // and values that are not finite are left out. The values are gathered
    // cell after cell into one array and each cell's slice sorted once.
    std::vector<std::int64_t> codes;
    if (color_mode) {
        for (const auto& entry : *color_labels) codes.push_back(entry.first);
        std::sort(codes.begin(), codes.end());
    }
    constexpr std::uint32_t kNone = internal::kNoCell;
    constexpr std::int64_t kTable = 4096;
    std::vector<std::uint32_t> small_rank(kTable, kNone);
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (codes[k] >= 0 && codes[k] < kTable) small_rank[static_cast<std::size_t>(codes[k])] = static_cast<std::uint32_t>(k);
    }
    const auto rank_of = [&](double c) -> std::uint32_t {
        if (!std::isfinite(c)) return kNone;
        const std::int64_t code = trunc_to_int(c);
        if (c != static_cast<double>(code)) return kNone;
        if (code >= 0 && code < kTable) return small_rank[static_cast<std::size_t>(code)];
        const auto found = std::lower_bound(codes.begin(), codes.end(), code);
        return found != codes.end() && *found == code ? static_cast<std::uint32_t>(found - codes.begin()) : kNone;
    };
    const std::size_t per_label = color_mode ? codes.size() : 1;
    const auto n_labels = static_cast<double>(labels.size());
    std::vector<std::uint32_t> cell_of_row(x.size(), kNone);
    for (std::size_t r = 0; r < x.size(); ++r) {
        const double xr = x[r];
        if (!(xr >= 0.0 && xr < n_labels && xr == std::trunc(xr)) || !std::isfinite(y[r])) continue;
        std::uint32_t within = 0;
        if (color_mode) {
            within = rank_of(color[r]);
            if (within == kNone) continue;
        }
        cell_of_row[r] = static_cast<std::uint32_t>(static_cast<std::size_t>(xr) * per_label + within);
    }
    std::vector<std::size_t> start(labels.size() * per_label + 1, 0);
    for (const std::uint32_t cell : cell_of_row) {
        if (cell != kNone) ++start[cell + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<double> sorted(start.back());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r < x.size(); ++r) {
        if (cell_of_row[r] != kNone) sorted[next[cell_of_row[r]]++] = y[r];
    }
    const auto slice = [&](std::size_t cell) {
        return std::span<double>(sorted.data() + start[cell], start[cell + 1] - start[cell]);
    };
    parallel_for(start.size() - 1, [&](std::size_t cell) {
        const std::span<double> s = slice(cell);
        std::sort(s.begin(), s.end());
    });

    std::vector<GroupStats> groups;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t k = 0; k < per_label; ++k) {
            const std::span<const double> values = slice(i * per_label + k);
            if (values.size() < 2) continue;
            GroupStats stats;
            if (color_mode) {
                const std::string& color_label = color_labels->find(codes[k])->second;
                stats = GroupStats{labels[i] + " / " + color_label, {{"category", labels[i]}, {"color", color_label}}};
            } else {
                stats = GroupStats{labels[i], Json::object()};
            }
            add_spread(stats.entry, stats, values);
            store(groups, std::move(stats));
        }
    }
    if (groups.empty()) return out;

    Json categories = Json::object();
    for (const GroupStats& g : groups) categories[g.key] = g.entry;
    out.push_back({{"type", "category_stats"}, {"categories", std::move(categories)}});

    std::vector<const GroupStats*> ranked;
    for (const GroupStats& g : groups) ranked.push_back(&g);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const GroupStats* a, const GroupStats* b) { return a->median < b->median; });
    const GroupStats& top = *ranked.back();
    const GroupStats& bottom = *ranked.front();
    out.push_back({{"type", "extremes"},
                   {"highest_median", {{"category", top.key}, {"value", top.median}}},
                   {"lowest_median", {{"category", bottom.key}, {"value", bottom.median}}}});
    if (ranked.size() >= 2) {
        const GroupStats& second = *ranked[ranked.size() - 2];
        const double upper = std::min(top.median + top.iqr / 2, second.median + second.iqr / 2);
        const double lower = std::max(top.median - top.iqr / 2, second.median - second.iqr / 2);
        const double overlap = upper - lower > 0 ? upper - lower : 0.0;
        out.push_back({{"type", "iqr_overlap"},
                       {"categories", Json::array({top.key, second.key})},
                       {"overlap", round_to(overlap, 4)}});
    }
    return out;
}

}  // namespace vexo::builder::construction::whiskerglyph
