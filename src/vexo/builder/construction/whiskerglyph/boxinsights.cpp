// The insights of box and violin marks: spread per category (or category
// and colour), the extreme medians and the overlap of the two highest
// interquartile boxes.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <vector>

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

// The spread of at least two finite values: the quartiles and the median
// as percentile_sorted reads them from the sorted values, and the number
// of outliers as insights::iqr_outliers counts them.
struct Spread {
    double q1 = 0.0, median = 0.0, q3 = 0.0;
    std::int64_t outliers = 0;
};

// The spread of a cell's values, whose order it changes: only the few
// order statistics the quartiles read are found, by selection in rising
// rank, and the outliers are counted over the values in any order.
Spread spread_of(std::span<double> values) {
    const std::size_t m = values.size();
    internal::select_quartile_ranks(values, false);
    Spread out;
    out.q1 = internal::percentile_sorted(values, 25);
    out.median = internal::percentile_sorted(values, 50);
    out.q3 = internal::percentile_sorted(values, 75);
    if (m < 4) return out;
    // The fences of insights::iqr_outliers, from GSL's quantiles of the
    // sorted values: (1 - d) x[i] + d x[i + 1] at i + d = f (m - 1).
    const auto quantile = [&](double f) {
        const double index = f * static_cast<double>(m - 1);
        const auto i = static_cast<std::size_t>(index);
        const double d = index - static_cast<double>(i);
        if (i == m - 1) return values[i];
        return (1 - d) * values[i] + d * values[i + 1];
    };
    const double lower_q = quantile(0.25);
    const double upper_q = quantile(0.75);
    const double iqr = upper_q - lower_q;
    if (iqr == 0.0) return out;
    const double lower = lower_q - 1.5 * iqr;
    const double upper = upper_q + 1.5 * iqr;
    out.outliers = std::count_if(values.begin(), values.end(), [&](double v) { return v < lower || v > upper; });
    return out;
}

// Median, iqr and outliers of a cell's spread, as rounded.
void add_spread(Json& entry, GroupStats& stats, const Spread& spread) {
    stats.median = round_to(spread.median, 4);
    stats.iqr = round_to(spread.q3 - spread.q1, 4);
    entry["median"] = stats.median;
    entry["iqr"] = stats.iqr;
    entry["outliers"] = spread.outliers;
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
    std::vector<double> y_scratch, x_scratch, color_scratch;
    const std::span<const double> y = internal::column_numbers(vf.y, y_scratch);
    const std::span<const double> x = internal::column_numbers(vf.x, x_scratch);
    const std::vector<std::string>& labels = vf.xDiscreteLabels;
    Json out = Json::array();
    if (labels.empty()) return out;
    const std::optional<ColorLabels> color_labels =
        vf.useDiscreteColor ? vf.color_labels() : std::optional<ColorLabels>();
    const bool color_mode = color_labels && !color_labels->empty() && vf.color.size() > 0;
    const std::span<const double> color =
        color_mode ? internal::column_numbers(vf.color, color_scratch) : std::span<const double>();
    if (y.size() != x.size() || (color_mode && color.size() != x.size()))
        throw ValueError("x, y and color must be of the same length");

    // Each row's cell: its category position and, with colour, the rank of
    // its colour code among the labelled codes (ascending); rows of no cell
    // and values that are not finite are left out. The values are gathered
    // cell after cell into one array and each cell's spread read from its
    // slice.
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
    parallel_blocks(x.size(), std::size_t{1} << 15, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const double xr = x[r];
            if (!(xr >= 0.0 && xr < n_labels && xr == std::trunc(xr)) || !std::isfinite(y[r])) continue;
            std::uint32_t within = 0;
            if (color_mode) {
                within = rank_of(color[r]);
                if (within == kNone) continue;
            }
            cell_of_row[r] = static_cast<std::uint32_t>(static_cast<std::size_t>(xr) * per_label + within);
        }
    });
    internal::GatheredCells cells = internal::gather_cells(y, cell_of_row, labels.size() * per_label);
    std::vector<Spread> spreads(labels.size() * per_label);
    parallel_for(spreads.size(), [&](std::size_t cell) {
        if (const std::span<double> s = cells.cell(cell); s.size() >= 2) spreads[cell] = spread_of(s);
    });

    std::vector<GroupStats> groups;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t k = 0; k < per_label; ++k) {
            const std::size_t cell = i * per_label + k;
            if (cells.cell(cell).size() < 2) continue;
            GroupStats stats;
            if (color_mode) {
                const std::string& color_label = color_labels->find(codes[k])->second;
                stats = GroupStats{labels[i] + " / " + color_label, {{"category", labels[i]}, {"color", color_label}}};
            } else {
                stats = GroupStats{labels[i], Json::object()};
            }
            add_spread(stats.entry, stats, spreads[cell]);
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
