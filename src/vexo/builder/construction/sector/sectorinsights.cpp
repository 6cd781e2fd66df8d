// The insights of sector marks: the dominant slice, the small slices and
// how evenly the total is shared.
#include <algorithm>
#include <cmath>

#include "vexo/builder/construction/sector/sector.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::sector {

namespace {

// The first five texts joined by ", ", then "…" when there are more.
std::string join_listed(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size() && i < 5; ++i) out += (i == 0 ? "" : ", ") + texts[i];
    if (texts.size() > 5) out += ", \u2026";
    return out;
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    Json out = Json::array();
    const std::vector<std::string>& labels = vf.xDiscreteLabels;
    if (labels.empty()) return out;
    const std::vector<double> x = vf.x.to_numeric_checked();
    const bool sums = vf.yExtent != 0.0;  // NaN counts as non-zero
    std::vector<double> y;
    if (sums) {
        y = vf.y.to_numeric_checked();
        if (y.size() != x.size()) throw ValueError("x and y must be of the same length");
    }

    // One slice per label, in label order; rows whose code equals the
    // label's position exactly.
    std::vector<std::pair<std::string, double>> slices;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        double value = 0.0;
        for (std::size_t r = 0; r < x.size(); ++r) {
            if (x[r] != static_cast<double>(i)) continue;
            if (!sums) {
                value += 1.0;
            } else if (!std::isnan(y[r])) {
                value += y[r];
            }
        }
        const auto found = std::find_if(slices.begin(), slices.end(), [&](const auto& s) { return s.first == labels[i]; });
        if (found != slices.end()) {
            found->second = value;
        } else {
            slices.emplace_back(labels[i], value);
        }
    }
    // A negative slice has no share of a whole: it would push the others
    // past 100 % and the balance below zero. It is left out, and said so.
    std::vector<std::string> negative;
    std::erase_if(slices, [&](const auto& slice) {
        if (!(slice.second < 0)) return false;
        negative.push_back(quoted_text(slice.first) + " (" + format_float(slice.second) + ")");
        return true;
    });
    if (!negative.empty()) {
        insights::warn("Sector insights: " + std::to_string(negative.size()) +
                       (negative.size() == 1 ? " slice" : " slices") + " with a negative value left out: " +
                       join_listed(negative));
    }
    double total = 0.0;
    for (const auto& slice : slices) total += slice.second;
    if (!(total > 0)) return out;

    std::vector<std::pair<std::string, double>> sorted = slices;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    out.push_back({{"type", "dominance"},
                   {"top_slice", sorted.front().first},
                   {"pct", round_to(sorted.front().second / total * 100, 1)}});

    std::size_t small_count = 0;
    double small_sum = 0.0;
    for (const auto& slice : sorted) {
        if (slice.second / total < 0.05) {
            ++small_count;
            small_sum += slice.second;
        }
    }
    if (small_count > 0) {
        out.push_back({{"type", "fragmentation"},
                       {"small_slices_count", small_count},
                       {"combined_pct", round_to(small_sum / total * 100, 1)}});
    }

    double entropy = 0.0;
    std::size_t positive = 0;
    for (const auto& slice : sorted) {
        if (!(slice.second > 0)) continue;
        const double p = slice.second / total;
        entropy -= p * std::log2(p + 1e-12);
        ++positive;
    }
    const double max_entropy = positive >= 2 ? std::log2(static_cast<double>(positive)) : 1.0;
    const double ratio = round_to(entropy / max_entropy, 3);
    const char* interpretation = ratio > 0.85  ? "evenly distributed"
                                 : ratio > 0.5 ? "moderately concentrated"
                                               : "highly concentrated";
    out.push_back({{"type", "balance"}, {"entropy_ratio", ratio}, {"interpretation", interpretation}});
    return out;
}

}  // namespace vexo::builder::construction::sector
