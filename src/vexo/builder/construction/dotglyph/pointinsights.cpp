// The insights of a point mark: correlations, outliers, cluster tendency
// and the separation of colour categories.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <exception>
#include <string>

#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::dotglyph {

namespace detail {

// Computes the statistics of a point mark and returns them as a JSON array of records.
// compute_insights turns the frame's columns into axes, draws one sample for correlations and
// clustering, and runs outlier counts, cluster scores and category separation as parallel tasks.
// Each task writes only its own slot, and the records are appended afterwards in a fixed order.
// Clustering runs k-means and then a silhouette for each cluster count, with fixed seeds so that
// results repeat. A failed outlier, correlation or cluster statistic falls back to a default,
// whereas an error in category separation is rethrown to the caller.
double centroid_distance(const std::vector<double>& c1, const std::vector<double>& c2) {
    double sum = 0.0;
    for (std::size_t i = 0; i < c1.size() && i < c2.size(); ++i) sum += (c1[i] - c2[i]) * (c1[i] - c2[i]);
    return std::sqrt(sum);
}

// Combines the axes' deviations as the root of their summed squares, so 3 and 4 give 5. It is on
// the same footing as centroid_distance, which lets category_separation divide one by the other. A
// NaN deviation makes the whole result NaN, which that caller turns into no record.
double overall_spread(const std::vector<double>& stds) {
    double sum = 0.0;
    for (const double s : stds) sum += s * s;
    return std::sqrt(sum);
}

namespace {

// Leaves out the root because k-means only compares and sums these values; silhouette_score, which
// averages true distances, takes the root itself. The length of `a` drives the loop, so `b` must
// be at least as long.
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
    // Holds each row's squared distance to the closest centre chosen so far. Starting at infinity
    // lets the first pass fill it, and each later pass need only compare with the newest centre.
    std::vector<double> nearest(rows.size(), std::numeric_limits<double>::infinity());
    while (static_cast<int>(centres.size()) < k) {
        double total = 0.0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            nearest[i] = std::min(nearest[i], squared_distance(rows[i], centres.back()));
            total += nearest[i];
        }
        // With no distance left there are no weights to draw by, so a row is repeated to reach k
        // centres; kmeans_labels indexes centres up to k - 1.
        if (!(total > 0.0)) {  // fewer distinct rows than centres
            centres.push_back(rows[random.below(rows.size())]);
            continue;
        }
        // Draws a row with a chance proportional to its squared distance. With distances 0, 1, 3
        // and a draw of 0.5, the target is 2; it goes to 2, 1, then -2, so the third row is taken.
        // A row that already is a centre weighs 0 and cannot take the target below zero.
        double target = random.uniform() * total;
        // The last row stands in when rounding leaves the target at or above zero after every
        // subtraction.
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

// Repeats k-means from n_init different starts and returns the labels, 0 to k - 1, of the run with
// the smallest summed squared distance. One generator serves all the runs, so the starts differ
// while the same seed gives the same answer. Rows must have equal lengths and finite values: a run
// whose sum is not below infinity is never kept, and without a kept run the result is empty.
std::vector<int> kmeans_labels(const std::vector<std::vector<double>>& rows, int k, int n_init,
                               std::uint64_t seed, int max_iter) {
    // Testing k first keeps the cast to an unsigned size from seeing a negative number. It also
    // means that empty input throws here, before rows.front() is read.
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
        // -1 matches no cluster, so the first pass counts as a change and the centres move to
        // their members' means at least once.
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
            // With the same labels the means would come out the same, so further passes could
            // change nothing. Leaving before the update keeps `inertia` in step with the centres
            // it was measured from.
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
        // The strict comparison keeps the earlier run when two are equally good.
        if (inertia < best_inertia) {
            best_inertia = inertia;
            best = labels;
        }
    }
    return best;
}

// Averages, over the sampled rows, how much nearer a row lies to its own cluster than to the next
// one, from -1 to 1. Distances are measured only within the sample, whose pairs are all visited,
// so the time grows with the square of sample_size. `labels` must have one non-negative entry per
// row, as kmeans_labels returns them.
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
    // The clusters counted are those present in the sample, which may be fewer than k. An empty
    // sample stops at the first test, before the unsigned subtraction could wrap around.
    if (clusters.size() < 2 || clusters.size() > picked.size() - 1) {
        throw ValueError("Number of labels is " + std::to_string(clusters.size()) +
                         ". Valid values are 2 to n_samples - 1 (inclusive)");
    }
    const int max_label = clusters.back();
    double total = 0.0;
    for (const std::size_t i : picked) {
        // Indexed by the label itself, hence the size of the largest label plus one; labels absent
        // from the sample keep a count of 0 and are not visited below.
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
        // With a mean distance of 1 to its own cluster and 4 to the nearest other, a row scores (4
        // - 1) / 4 = 0.75; swapped, it scores -0.75. When both are 0 the row adds nothing, which
        // avoids 0 / 0.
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
    // An axis without values has no deviation; the NaN passes through overall_spread and
    // suppresses the category record.
    if (count == 0) return std::nan("");
    const double mean = sum / double(count);
    double squares = 0.0;
    for (const double v : values) {
        if (!std::isnan(v)) squares += (v - mean) * (v - mean);
    }
    return std::sqrt(squares / double(count));
}

// The sampled rows whose every axis is finite, which the cluster tendency
// is judged on; `sampled`: the axes' seeded sample (sample_arrays), which
// the insights take once for every statistic.
std::vector<std::vector<double>> finite_sample_rows(const std::vector<std::vector<double>>& sampled) {
    // z is read at its own length in compute_insights, so the axes can differ here. The error is
    // caught by insights::safe there, leaving no rows and so no cluster record.
    for (const auto& axis : sampled) {
        if (axis.size() != sampled.front().size())
            throw ValueError("all the input array dimensions must match exactly");
    }
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < sampled.front().size(); ++i) {
        std::vector<double> row;
        bool finite = true;
        for (const auto& axis : sampled) {
            // Infinities are refused along with NaN, since a single one would spoil the distances
            // and means of k-means.
            finite = finite && std::isfinite(axis[i]);
            row.push_back(axis[i]);
        }
        if (finite) rows.push_back(std::move(row));
    }
    return rows;
}

// The cluster counts tried on `rows` rows: 2 up to 5, fewer for few rows;
// none under 30 rows.
int cluster_count_end(std::size_t rows) {
    // The end is exclusive and allows one cluster per ten rows: 30 rows give 4, so 2 and 3 are
    // tried; 50 or more give 6, so 2 to 5 are. Under 30 rows the end is 2, an empty range.
    return rows < 30 ? 2 : static_cast<int>(std::min<std::size_t>(6, rows / 10 + 1));
}

// The silhouette of k clusters of the rows.
double cluster_score(const std::vector<std::vector<double>>& rows, int k) {
    const std::vector<int> labels = detail::kmeans_labels(rows, k, 3, 42, 100);
    // The cap of 1000 rows bounds the pairwise work of the silhouette; the clustering itself uses
    // all the rows passed in.
    return detail::silhouette_score(rows, labels, std::min<std::size_t>(rows.size(), 1000), 42);
}

// The record of the best-separated cluster count, from each count's
// silhouette in order (the first of equal scores wins).
std::optional<Json> cluster_record(const std::vector<std::optional<double>>& scores) {
    int best_k = 2;
    double best_sil = -1.0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (!scores[i]) return std::nullopt;  // any failure leaves the record out
        if (*scores[i] > best_sil) {
            best_sil = *scores[i];
            // Scores are stored from k = 2 upwards, so index 0 means two clusters.
            best_k = static_cast<int>(i) + 2;
        }
    }
    // Weak separation is not reported. The negated test also covers scores that were all NaN, as
    // those never replace the starting -1.
    if (!(best_sil > 0.3)) return std::nullopt;
    return Json{{"type", "cluster_tendency"}, {"k", best_k}, {"silhouette", round_to(best_sil, 3)}};
}

// The mean of each axis over the rows of each colour value, the values
// that are not NaN counted: one pass over the rows for all the values.
struct ValueMeans {
    std::vector<std::vector<double>> means;  // [value][axis]
    std::vector<std::size_t> rows;           // rows of each value
};

ValueMeans value_means(const std::vector<double>& color, const std::vector<double>& values,
                       const std::vector<std::vector<double>>& axes) {
    const std::size_t n_values = values.size();
    std::vector<std::vector<double>> sums(n_values, std::vector<double>(axes.size(), 0.0));
    // Kept per axis because a row may lack one coordinate only. For x values 1, NaN, 3 of one
    // category the mean is 4 / 2 = 2, while `rows` still counts 3.
    std::vector<std::vector<std::size_t>> counts(n_values, std::vector<std::size_t>(axes.size(), 0));
    ValueMeans out{.means = {}, .rows = std::vector<std::size_t>(n_values, 0)};
    for (std::size_t i = 0; i < color.size(); ++i) {
        // Takes the first equal value, so repeated values collect their rows in one place. A NaN
        // colour equals nothing and its row is skipped.
        const auto found = std::find(values.begin(), values.end(), color[i]);
        if (found == values.end()) continue;
        const auto j = static_cast<std::size_t>(found - values.begin());
        ++out.rows[j];
        for (std::size_t a = 0; a < axes.size(); ++a) {
            const double v = axes[a][i];
            if (std::isnan(v)) continue;
            sums[j][a] += v;
            ++counts[j][a];
        }
    }
    // NaN marks an axis on which a value has no numbers; a 0 would pass for a real centre.
    out.means.assign(n_values, std::vector<double>(axes.size(), std::nan("")));
    for (std::size_t j = 0; j < n_values; ++j) {
        for (std::size_t a = 0; a < axes.size(); ++a) {
            if (counts[j][a] != 0) out.means[j][a] = sums[j][a] / double(counts[j][a]);
        }
    }
    return out;
}

// How far apart the colour categories' centres lie against the spread of
// the axes; nullopt where it says nothing.
std::optional<Json> category_separation(const VizFrame& vf, const std::vector<std::vector<double>>& axes) {
    const std::size_t n_cats = vf.labelToColor.size();
    const std::vector<double> color = internal::numbers_of(vf.color, axes.front().size());
    for (const auto& axis : axes) {
        // value_means reads every axis at each colour row, so unequal lengths must stop here.
        if (axis.size() != color.size())
            throw IndexError("an axis has " + std::to_string(axis.size()) + " values but the colour has " +
                             std::to_string(color.size()));
    }
    std::vector<double> codes;
    for (const auto& entry : vf.labelToColor) codes.push_back(internal::cell_number(entry.first));
    const ValueMeans by_value = value_means(color, codes, axes);
    std::vector<std::pair<std::string, std::vector<double>>> centroids;
    std::size_t k = 0;
    for (const auto& [code, label] : vf.labelToColor) {
        // A code that is no number names no rows.
        const auto j = static_cast<std::size_t>(std::find(codes.begin(), codes.end(), codes[k++]) - codes.begin());
        // The size test has to come first, because j is then past the end of `rows`. Categories
        // that colour no row have no centre and are passed over.
        if (j == codes.size() || by_value.rows[j] == 0) continue;
        const std::string name = label.is_string() ? label.get<std::string>() : text_of(label);
        const auto same = std::find_if(centroids.begin(), centroids.end(),
                                       [&](const auto& entry) { return entry.first == name; });
        // A name met again replaces the earlier centre in place, so the distances below run
        // between distinct names.
        if (same != centroids.end()) {
            same->second = by_value.means[j];
        } else {
            centroids.emplace_back(name, by_value.means[j]);
        }
    }
    if (centroids.size() < 2) return std::nullopt;
    std::vector<double> dists;
    for (std::size_t i = 0; i < centroids.size(); ++i) {
        for (std::size_t j = i + 1; j < centroids.size(); ++j) {
            dists.push_back(detail::centroid_distance(centroids[i].second, centroids[j].second));
        }
    }
    std::vector<double> stds;
    for (const auto& axis : axes) stds.push_back(nan_std(axis));
    const double spread = detail::overall_spread(stds);
    if (!(spread > 0) || dists.empty()) return std::nullopt;
    // Two equal groups sitting exactly at (0, 0) and (3, 4) are 5 apart; the axes deviate by 1.5
    // and 2, a spread of 2.5, so the ratio is 2.
    const double mean = std::accumulate(dists.begin(), dists.end(), 0.0) / double(dists.size());
    return Json{{"type", "category_separation"},
                {"ratio", round_to(mean / spread, 2)},
                {"n_categories", static_cast<std::int64_t>(n_cats)}};
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    Json out = Json::array();
    std::vector<std::vector<double>> axes;
    axes.push_back(internal::numbers_of(vf.x));
    const std::size_t rows = axes.front().size();
    axes.push_back(internal::numbers_of(vf.y, rows));
    // z needs both a title, which names it in the records, and values. Axis index 2 exists only
    // when this holds.
    const bool has_z = internal::has_title(vf.zTitle) && vf.z.size() > 0;
    if (has_z) axes.push_back(internal::numbers_of(vf.z));
    const std::vector<std::vector<double>> sample = insights::sample_of_arrays(axes);

    // The statistics over the full axes and each cluster count's score
    // are independent of one another: they are computed side by side,
    // each into its own place, and recorded in a fixed order.
    const std::vector<std::vector<double>> cluster_rows =
        rows == 0 ? std::vector<std::vector<double>>{}
                  : insights::safe([&] { return finite_sample_rows(sample); }, std::vector<std::vector<double>>{});
    const int k_end = cluster_count_end(cluster_rows.size());
    // Guards the unsigned count: an end of 2 means no cluster tasks and later no cluster record.
    const std::size_t n_scores = k_end > 2 ? static_cast<std::size_t>(k_end - 2) : 0;
    const std::size_t n_cats = vf.labelToColor.size();
    const bool separation = vf.useDiscreteColor && n_cats >= 2 && n_cats <= 15;
    // Sized before the tasks start, so that they write to existing elements without a lock or a
    // reallocation.
    std::vector<std::int64_t> outliers(axes.size(), 0);
    std::vector<std::optional<double>> scores(n_scores);
    std::optional<Json> separated;
    std::exception_ptr separation_error;
    // The task number selects the work: with two axes, four scores and separation, tasks 0 and 1
    // count outliers, 2 to 5 score k = 2 to 5, and 6 compares the categories.
    parallel_for(axes.size() + n_scores + (separation ? 1 : 0), [&](std::size_t task) {
        if (task < axes.size()) {
            outliers[task] = insights::safe([&] { return insights::iqr_outliers(axes[task]); }, std::int64_t{0});
        } else if (task < axes.size() + n_scores) {
            const std::size_t i = task - axes.size();
            scores[i] = insights::safe([&] { return std::optional<double>(cluster_score(cluster_rows, int(i) + 2)); },
                                       std::optional<double>{});
        } else {
            // Holds the error until parallel_for has returned, so that it does not escape from
            // inside a task; it is rethrown on the calling thread just before the separation
            // record would be added.
            try {
                separated = category_separation(vf, axes);
            } catch (...) {
                separation_error = std::current_exception();
            }
        }
    });

    // Correlations: (x, y), then (x, z) and (y, z).
    std::vector<std::pair<std::size_t, std::size_t>> pairs = {{0, 1}};
    if (has_z) pairs.insert(pairs.end(), {{0, 2}, {1, 2}});
    // In the same order as `axes`, so that one index serves both; the third entry is read only
    // when z takes part.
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
        const std::int64_t count = outliers[axis];
        if (count == 0) continue;
        // Percentage of the full axis, missing values included: 7 of 200 give 3.5. The lower limit
        // of 1 keeps the divisor from being zero.
        const double share = double(count) / double(std::max<std::size_t>(axes[axis].size(), 1)) * 100.0;
        out.push_back(
            {{"type", "outliers"}, {"field", *titles[axis]}, {"count", count}, {"pct", round_to(share, 1)}});
    }
    // Cluster tendency: any failure leaves the record out.
    if (n_scores > 0) {
        if (std::optional<Json> cluster = cluster_record(scores)) out.push_back(std::move(*cluster));
    }
    // Category separation.
    if (separation_error) std::rethrow_exception(separation_error);
    if (separated) out.push_back(std::move(*separated));
    return out;
}

}  // namespace vexo::builder::construction::dotglyph
