// The insights of box and violin marks: spread per category (or category
// and colour), the extreme medians and the overlap of the two highest
// interquartile boxes.
#include <algorithm>
#include <cmath>
#include <set>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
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
void add_spread(Json& entry, GroupStats& stats, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double q1 = internal::percentile_sorted(values, 25);
    const double q3 = internal::percentile_sorted(values, 75);
    stats.median = round_to(internal::percentile_sorted(values, 50), 4);
    stats.iqr = round_to(q3 - q1, 4);
    entry["median"] = stats.median;
    entry["iqr"] = stats.iqr;
    entry["outliers"] = insights::iqr_outliers(values);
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

    std::vector<GroupStats> groups;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::vector<std::size_t> rows;
        for (std::size_t r = 0; r < x.size(); ++r) {
            if (x[r] == static_cast<double>(i)) rows.push_back(r);
        }
        const auto finite_y = [&](const auto& keep) {
            std::vector<double> values;
            for (const std::size_t r : rows) {
                if (keep(r) && std::isfinite(y[r])) values.push_back(y[r]);
            }
            return values;
        };
        if (!color_mode) {
            std::vector<double> values = finite_y([](std::size_t) { return true; });
            if (values.size() < 2) continue;
            GroupStats stats{labels[i], Json::object()};
            add_spread(stats.entry, stats, std::move(values));
            store(groups, std::move(stats));
            continue;
        }
        std::set<std::int64_t> codes;
        for (const std::size_t r : rows) {
            if (std::isfinite(color[r])) codes.insert(trunc_to_int(color[r]));
        }
        for (const std::int64_t code : codes) {
            const auto label = color_labels->find(code);
            if (label == color_labels->end()) continue;
            std::vector<double> values =
                finite_y([&](std::size_t r) { return color[r] == static_cast<double>(code); });
            if (values.size() < 2) continue;
            GroupStats stats{labels[i] + " / " + label->second,
                             {{"category", labels[i]}, {"color", label->second}}};
            add_spread(stats.entry, stats, std::move(values));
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
