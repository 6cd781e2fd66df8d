// The insights of a point mark: correlations, outliers, cluster tendency
// and the separation of colour categories.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::dotglyph {

namespace detail {

double centroid_distance(const std::vector<double>& c1, const std::vector<double>& c2) {
    double sum = 0.0;
    for (std::size_t i = 0; i < c1.size() && i < c2.size(); ++i) sum += (c1[i] - c2[i]) * (c1[i] - c2[i]);
    return std::sqrt(sum);
}

double overall_spread(const std::vector<double>& stds) {
    double sum = 0.0;
    for (const double s : stds) sum += s * s;
    return std::sqrt(sum);
}

namespace {

double squared_distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// k-means++ starting centres.
std::vector<std::vector<double>> initial_centres(const std::vector<std::vector<double>>& rows, int k,
                                                 Random& random) {
    std::vector<std::vector<double>> centres;
    centres.push_back(rows[random.below(rows.size())]);
    std::vector<double> nearest(rows.size(), std::numeric_limits<double>::infinity());
    while (static_cast<int>(centres.size()) < k) {
        double total = 0.0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            nearest[i] = std::min(nearest[i], squared_distance(rows[i], centres.back()));
            total += nearest[i];
        }
        if (!(total > 0.0)) {  // fewer distinct rows than centres
            centres.push_back(rows[random.below(rows.size())]);
            continue;
        }
        double target = random.uniform() * total;
        std::size_t chosen = rows.size() - 1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            target -= nearest[i];
            if (target < 0.0) {
                chosen = i;
                break;
            }
        }
        centres.push_back(rows[chosen]);
    }
    return centres;
}

}  // namespace

std::vector<int> kmeans_labels(const std::vector<std::vector<double>>& rows, int k, int n_init,
                               std::uint64_t seed, int max_iter) {
    if (k < 1 || rows.size() < static_cast<std::size_t>(k)) {
        throw ValueError("n_samples=" + std::to_string(rows.size()) +
                         " should be >= n_clusters=" + std::to_string(k));
    }
    const std::size_t dims = rows.front().size();
    Random random(seed);
    std::vector<int> best;
    double best_inertia = std::numeric_limits<double>::infinity();
    for (int run = 0; run < n_init; ++run) {
        std::vector<std::vector<double>> centres = initial_centres(rows, k, random);
        std::vector<int> labels(rows.size(), -1);
        double inertia = 0.0;
        for (int iteration = 0; iteration < max_iter; ++iteration) {
            bool changed = false;
            inertia = 0.0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                int label = 0;
                double nearest = squared_distance(rows[i], centres[0]);
                for (int c = 1; c < k; ++c) {
                    const double d = squared_distance(rows[i], centres[c]);
                    if (d < nearest) {
                        nearest = d;
                        label = c;
                    }
                }
                inertia += nearest;
                if (labels[i] != label) {
                    labels[i] = label;
                    changed = true;
                }
            }
            if (!changed) break;
            std::vector<std::vector<double>> sums(k, std::vector<double>(dims, 0.0));
            std::vector<std::size_t> counts(k, 0);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                for (std::size_t d = 0; d < dims; ++d) sums[labels[i]][d] += rows[i][d];
                ++counts[labels[i]];
            }
            for (int c = 0; c < k; ++c) {
                if (counts[c] == 0) continue;  // an empty cluster keeps its centre
                for (std::size_t d = 0; d < dims; ++d) centres[c][d] = sums[c][d] / double(counts[c]);
            }
        }
        if (inertia < best_inertia) {
            best_inertia = inertia;
            best = labels;
        }
    }
    return best;
}

double silhouette_score(const std::vector<std::vector<double>>& rows, const std::vector<int>& labels,
                        std::size_t sample_size, std::uint64_t seed) {
    const std::size_t n = rows.size();
    std::vector<std::size_t> picked(n);
    std::iota(picked.begin(), picked.end(), std::size_t{0});
    if (sample_size < n) {
        Random random(seed);
        picked = random.sample(n, sample_size);
    }
    std::vector<int> clusters;
    for (const std::size_t i : picked) clusters.push_back(labels[i]);
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    if (clusters.size() < 2 || clusters.size() > picked.size() - 1) {
        throw ValueError("Number of labels is " + std::to_string(clusters.size()) +
                         ". Valid values are 2 to n_samples - 1 (inclusive)");
    }
    const int max_label = clusters.back();
    double total = 0.0;
    for (const std::size_t i : picked) {
        std::vector<double> sums(max_label + 1, 0.0);
        std::vector<std::size_t> counts(max_label + 1, 0);
        for (const std::size_t j : picked) {
            if (i == j) continue;
            sums[labels[j]] += std::sqrt(squared_distance(rows[i], rows[j]));
            ++counts[labels[j]];
        }
        const int own = labels[i];
        if (counts[own] == 0) continue;  // a single-member cluster scores 0
        const double a = sums[own] / double(counts[own]);
        double b = std::numeric_limits<double>::infinity();
        for (const int c : clusters) {
            if (c != own && counts[c] > 0) b = std::min(b, sums[c] / double(counts[c]));
        }
        const double spread = std::max(a, b);
        if (spread > 0.0) total += (b - a) / spread;
    }
    return total / double(picked.size());
}

}  // namespace detail

namespace {

// Population standard deviation of the non-NaN values.
double nan_std(const std::vector<double>& values) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        sum += v;
        ++count;
    }
    if (count == 0) return std::nan("");
    const double mean = sum / double(count);
    double squares = 0.0;
    for (const double v : values) {
        if (!std::isnan(v)) squares += (v - mean) * (v - mean);
    }
    return std::sqrt(squares / double(count));
}

double nan_mean(const std::vector<double>& values, const std::vector<std::size_t>& rows) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const std::size_t row : rows) {
        if (std::isnan(values[row])) continue;
        sum += values[row];
        ++count;
    }
    return count == 0 ? std::nan("") : sum / double(count);
}

// `sampled`: the axes' seeded sample (sample_arrays), which the insights
// take once for every statistic.
std::optional<Json> cluster_record(const std::vector<std::vector<double>>& sampled) {
    for (const auto& axis : sampled) {
        if (axis.size() != sampled.front().size())
            throw ValueError("all the input array dimensions must match exactly");
    }
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < sampled.front().size(); ++i) {
        std::vector<double> row;
        bool finite = true;
        for (const auto& axis : sampled) {
            finite = finite && std::isfinite(axis[i]);
            row.push_back(axis[i]);
        }
        if (finite) rows.push_back(std::move(row));
    }
    if (rows.size() < 30) return std::nullopt;
    int best_k = 2;
    double best_sil = -1.0;
    const int k_end = static_cast<int>(std::min<std::size_t>(6, rows.size() / 10 + 1));
    for (int k = 2; k < k_end; ++k) {
        const std::vector<int> labels = detail::kmeans_labels(rows, k, 3, 42, 100);
        const double score =
            detail::silhouette_score(rows, labels, std::min<std::size_t>(rows.size(), 1000), 42);
        if (score > best_sil) {
            best_sil = score;
            best_k = k;
        }
    }
    if (!(best_sil > 0.3)) return std::nullopt;
    return Json{{"type", "cluster_tendency"}, {"k", best_k}, {"silhouette", round_to(best_sil, 3)}};
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    Json out = Json::array();
    const std::vector<double> x = internal::numbers_of(vf.x);
    const std::vector<double> y = internal::numbers_of(vf.y, x.size());
    const bool has_z = internal::has_title(vf.zTitle) && vf.z.size() > 0;
    const std::vector<double> z = has_z ? internal::numbers_of(vf.z) : std::vector<double>{};

    std::vector<std::vector<double>> axes = {x, y};
    if (has_z) axes.push_back(z);
    const std::vector<std::vector<double>> sample = insights::sample_arrays(axes);

    // Correlations: (x, y), then (x, z) and (y, z).
    std::vector<std::pair<std::size_t, std::size_t>> pairs = {{0, 1}};
    if (has_z) pairs.insert(pairs.end(), {{0, 2}, {1, 2}});
    const std::array<const std::string*, 3> titles = {&vf.xTitle, &vf.yTitle, &vf.zTitle};
    for (const auto& pair : pairs) {
        // Named, not bound: the lambda below captures them.
        const std::size_t a = pair.first;
        const std::size_t b = pair.second;
        const std::optional<double> r =
            insights::safe([&] { return insights::pearson(sample[a], sample[b]); }, std::optional<double>{});
        if (!r) continue;
        out.push_back({{"type", "correlation"},
                       {"fields", Json::array({*titles[a], *titles[b]})},
                       {"r", *r},
                       {"strength", insights::correlation_label(r)}});
    }
    // Outliers on the full axes.
    for (std::size_t axis = 0; axis < axes.size(); ++axis) {
        const std::int64_t count =
            insights::safe([&] { return insights::iqr_outliers(axes[axis]); }, std::int64_t{0});
        if (count == 0) continue;
        const double share = double(count) / double(std::max<std::size_t>(axes[axis].size(), 1)) * 100.0;
        out.push_back(
            {{"type", "outliers"}, {"field", *titles[axis]}, {"count", count}, {"pct", round_to(share, 1)}});
    }
    // Cluster tendency: any failure leaves the record out.
    if (!x.empty()) {
        const std::optional<Json> cluster =
            insights::safe([&] { return cluster_record(sample); }, std::optional<Json>{});
        if (cluster) out.push_back(*cluster);
    }
    // Category separation.
    const std::size_t n_cats = vf.labelToColor.size();
    if (vf.useDiscreteColor && n_cats >= 2 && n_cats <= 15) {
        const std::vector<double> color = internal::numbers_of(vf.color, x.size());
        for (const auto& axis : axes) {
            if (axis.size() != color.size())
                throw IndexError("an axis has " + std::to_string(axis.size()) + " values but the colour has " +
                                 std::to_string(color.size()));
        }
        std::vector<std::pair<std::string, std::vector<double>>> centroids;
        for (const auto& [code, label] : vf.labelToColor) {
            const double value = internal::cell_number(code);
            std::vector<std::size_t> rows;
            for (std::size_t i = 0; i < color.size(); ++i) {
                if (color[i] == value) rows.push_back(i);
            }
            if (rows.empty()) continue;
            std::vector<double> centre;
            for (const auto& axis : axes) centre.push_back(nan_mean(axis, rows));
            const std::string name = label.is_string() ? label.get<std::string>() : text_of(label);
            const auto same = std::find_if(centroids.begin(), centroids.end(),
                                           [&](const auto& entry) { return entry.first == name; });
            if (same != centroids.end()) {
                same->second = std::move(centre);
            } else {
                centroids.emplace_back(name, std::move(centre));
            }
        }
        if (centroids.size() >= 2) {
            std::vector<double> dists;
            for (std::size_t i = 0; i < centroids.size(); ++i) {
                for (std::size_t j = i + 1; j < centroids.size(); ++j) {
                    dists.push_back(detail::centroid_distance(centroids[i].second, centroids[j].second));
                }
            }
            std::vector<double> stds;
            for (const auto& axis : axes) stds.push_back(nan_std(axis));
            const double spread = detail::overall_spread(stds);
            if (spread > 0 && !dists.empty()) {
                const double mean = std::accumulate(dists.begin(), dists.end(), 0.0) / double(dists.size());
                out.push_back({{"type", "category_separation"},
                               {"ratio", round_to(mean / spread, 2)},
                               {"n_categories", static_cast<std::int64_t>(n_cats)}});
            }
        }
    }
    return out;
}

}  // namespace vexo::builder::construction::dotglyph
