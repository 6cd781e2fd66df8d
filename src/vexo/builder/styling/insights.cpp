/*
 * Computes the small statistics, labels and Json records that describe a chart's data. The numeric
 * helpers drop values that are not finite, answer nothing or a neutral value when too few remain,
 * and round their results. Warnings travel through a thread-local pointer: each WarningCollection
 * puts itself in front of the previous one while it lives, and warn() hands its message to the
 * innermost or, without one, to the log. Sampling uses a fixed seed, so equal lengths and limits
 * give equal samples.
 */
#include "vexo/builder/styling/insights.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gsl/gsl_fit.h>
#include <gsl/gsl_statistics_double.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::insights {

namespace {

// Writes a one-dimensional shape as a tuple, 3 becoming "(3,)".
std::string shape_text(std::size_t n) {
    return "(" + std::to_string(n) + ",)";
}

void check_same_length(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) {
        throw ValueError("operands could not be broadcast together with shapes " + shape_text(a.size()) +
                         " " + shape_text(b.size()));
    }
}

std::vector<double> finite_values(std::span<const double> arr) {
    std::vector<double> out;
    out.reserve(arr.size());
    for (double v : arr) {
        if (std::isfinite(v)) out.push_back(v);
    }
    return out;
}

// The finite values of arr in order: arr itself when every value is
// finite, else those values copied into `storage`.
std::span<const double> finite_span(std::span<const double> arr, std::vector<double>& storage) {
    // The result may point into `storage` or into the caller's data, so both must outlive it. The
    // usual all-finite case costs no copy.
    if (std::all_of(arr.begin(), arr.end(), [](double v) { return std::isfinite(v); })) return arr;
    storage = finite_values(arr);
    return storage;
}

// The pairs where both values are finite, in order.
std::pair<std::vector<double>, std::vector<double>> finite_pairs(std::span<const double> a,
                                                                 std::span<const double> b) {
    // The loop below indexes b by a's length, so unequal lengths have to be refused first.
    check_same_length(a, b);
    std::pair<std::vector<double>, std::vector<double>> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isfinite(a[i]) && std::isfinite(b[i])) {
            out.first.push_back(a[i]);
            out.second.push_back(b[i]);
        }
    }
    return out;
}

// Mean and sample standard deviation (n - 1) of at least two values.
std::pair<double, double> mean_and_sd(std::span<const double> v) {
    const double m = gsl_stats_mean(v.data(), 1, v.size());
    // The n - 1 divisor is why callers make sure of two values beforehand.
    return {m, gsl_stats_sd_m(v.data(), 1, v.size(), m)};
}

// A standardised moment of the finite values (GSL's statistic given the mean
// and standard deviation), to 3 decimals; 0.0 when every value is the same,
// nothing with fewer than `min_count` finite values.
std::optional<double> standardised_moment(std::span<const double> arr, std::size_t min_count,
                                          double (*statistic)(const double[], std::size_t, std::size_t,
                                                              double, double)) {
    std::vector<double> storage;
    const std::span<const double> v = finite_span(arr, storage);
    if (v.size() < min_count) return std::nullopt;
    const auto [m, s] = mean_and_sd(v);
    // The statistics divide by the standard deviation, so identical values must leave before the
    // call.
    if (s == 0.0) return 0.0;
    return round_to(statistic(v.data(), 1, v.size(), m, s), 3);
}

Json point_record(double value, double x, double y) {
    Json out = Json::object();
    out["value"] = round_to(value, 4);
    out["x"] = round_to(x, 4);
    out["y"] = round_to(y, 4);
    return out;
}

}  // namespace

logging::Logger& log() {
    return logging::get_logger("vexo.builder.insights");
}

// ---- Warnings about the input

namespace {

// The innermost collection of the thread, or null.
thread_local WarningCollection* current_collection = nullptr;

}  // namespace

// Remembers the collection that was current, which makes collections nest like a stack.
WarningCollection::WarningCollection() : outer_(current_collection) {
    current_collection = this;
}

// Restoring the outer pointer is right only when collections end in the reverse order of their
// creation, on the thread that made them; scoped local objects do so.
WarningCollection::~WarningCollection() {
    current_collection = outer_;
}

std::vector<std::string> WarningCollection::take() {
    // Leaves the list empty, so a second call returns only the warnings added since.
    return std::exchange(warnings_, {});
}

void warn(std::string message) {
    if (current_collection != nullptr) {
        // Only the innermost collection receives the message; the outer ones do not see it.
        current_collection->add(std::move(message));
    } else {
        // The message is passed as an argument, not as the format, so braces inside it are printed
        // as they are.
        log().warning("{}", message);
    }
}

// ---- Correlation, trend and dispersion

std::optional<double> pearson(std::span<const double> a, std::span<const double> b) {
    const auto [xs, ys] = finite_pairs(a, b);
    // Two distinct points always lie on a line and would give a correlation of 1 or -1 whatever
    // the data, so three pairs are the least.
    if (xs.size() < 3) return std::nullopt;
    const double r = gsl_stats_correlation(xs.data(), 1, ys.data(), 1, xs.size());
    // A column whose values are all equal has no variance, and the division 0/0 gives NaN.
    if (std::isnan(r)) return std::nullopt;
    return round_to(r, 3);
}

std::pair<std::optional<double>, std::optional<double>> linear_slope(std::span<const double> x,
                                                                     std::span<const double> y) {
    // Fits y = slope * x + intercept by least squares and derives r2 from the residuals. For x =
    // 0, 1, 2 and y = 1, 3, 5 the slope is 2, the intercept 1 and r2 1.
    const auto [xs, ys] = finite_pairs(x, y);
    const std::pair<std::optional<double>, std::optional<double>> none{std::nullopt, std::nullopt};
    if (xs.size() < 3) return none;
    try {
        double intercept = 0.0;
        double slope = 0.0;
        double cov00 = 0.0;
        double cov01 = 0.0;
        double cov11 = 0.0;
        double sumsq = 0.0;
        gsl_fit_linear(xs.data(), 1, ys.data(), 1, xs.size(), &intercept, &slope, &cov00, &cov01, &cov11,
                       &sumsq);
        // All x equal leaves the line undetermined.
        if (!std::isfinite(slope) || !std::isfinite(intercept)) return none;
        const double y_mean = gsl_stats_mean(ys.data(), 1, ys.size());
        double ss_res = 0.0;
        double ss_tot = 0.0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double residual = ys[i] - (slope * xs[i] + intercept);
            ss_res += residual * residual;
            ss_tot += (ys[i] - y_mean) * (ys[i] - y_mean);
        }
        // A constant y has no variance to explain; r2 is then 0.0 rather than a division by zero.
        const double r2 = ss_tot != 0.0 ? 1.0 - ss_res / ss_tot : 0.0;
        // A value that rounds to zero is written as 0.0, not -0.0.
        const auto plain = [](double v) { return v == 0.0 ? 0.0 : v; };
        return {plain(round_to(slope, 6)), plain(round_to(r2, 3))};
    } catch (const std::exception&) {
        return none;
    }
}

std::optional<double> coefficient_of_variation(std::span<const double> arr) {
    std::vector<double> storage;
    const std::span<const double> v = finite_span(arr, storage);
    if (v.size() < 2) return std::nullopt;
    const double m = gsl_stats_mean(v.data(), 1, v.size());
    // The ratio grows without bound as the mean nears zero, so such data has no coefficient. The
    // values 8, 10, 12 have mean 10 and deviation 2, giving 0.2.
    if (std::fabs(m) < 1e-12) return std::nullopt;
    const double s = gsl_stats_sd_m(v.data(), 1, v.size(), m);
    return round_to(s / std::fabs(m), 3);
}

// ---- Distribution shape

namespace {

// The quantile at fraction f of the values, as GSL's
// gsl_stats_quantile_from_sorted_data gives it on their sorted copy (the
// two order statistics around f * (n - 1), interpolated), found by
// selection in linear time rather than by a sort. Reorders the values;
// `from` says that the values before it are already the smallest, in
// place, so that a second, higher quantile selects among the rest.
double quantile_by_selection(std::vector<double>& v, double f, std::size_t from = 0) {
    // For 6 values and f = 0.25 the index is 1.25: lhs is 1, delta 0.25, and the result is 0.75 of
    // the second smallest value plus 0.25 of the third.
    const double index = f * static_cast<double>(v.size() - 1);
    const auto lhs = static_cast<std::size_t>(index);
    const double delta = index - static_cast<double>(lhs);
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(lhs);
    // The min keeps the target place inside the range handed to nth_element, whatever `from` is.
    std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(std::min(from, lhs)), at, v.end());
    // The last place has no neighbour above it, and min_element over an empty range would give an
    // iterator that must not be read.
    if (lhs == v.size() - 1) return *at;
    // After the selection everything behind `at` is at least as large, so the smallest value there
    // is the next one in sorted order.
    return (1 - delta) * *at + delta * *std::min_element(at + 1, v.end());
}

}  // namespace

std::int64_t iqr_outliers(std::span<const double> arr) {
    std::vector<double> v = finite_values(arr);
    if (v.size() < 4) return 0;
    // The count below does not depend on the order of the values. After
    // the first selection the values up to the lower quartile's place are
    // the smallest, so the upper quartile is selected among the others.
    const double q1 = quantile_by_selection(v, 0.25);
    // Must stay the same formula as lhs in quantile_by_selection; a larger place would claim as
    // settled values that the first selection left unordered.
    const auto q1_place = static_cast<std::size_t>(0.25 * static_cast<double>(v.size() - 1));
    const double q3 = quantile_by_selection(v, 0.75, q1_place + 1);
    const double iqr = q3 - q1;
    // With no spread between the quartiles both fences would fall on the same value, and
    // everything different from it would count as an outlier.
    if (iqr == 0.0) return 0;
    // For 1, 2, 3, 4, 100 the quartiles are 2 and 4, the fences -1 and 7, and the count is 1.
    const double lower = q1 - 1.5 * iqr;
    const double upper = q3 + 1.5 * iqr;
    return std::count_if(v.begin(), v.end(), [&](double x) { return x < lower || x > upper; });
}

std::optional<double> skewness(std::span<const double> arr) {
    return standardised_moment(arr, 3, gsl_stats_skew_m_sd);
}

std::optional<double> kurtosis(std::span<const double> arr) {
    // GSL's kurtosis is the excess over a normal distribution, so normal data lies near 0, not 3.
    return standardised_moment(arr, 4, gsl_stats_kurtosis_m_sd);
}

// ---- Categories, sampling and words

Json top_categories(const Column& series, std::int64_t n) {
    std::vector<RowGroup> groups = series.group_rows();
    std::size_t total = 0;
    // The percentages are shares of all grouped rows, not only of the categories returned, so they
    // need not add up to 100.
    for (const auto& group : groups) total += group.rows.size();
    Json out = Json::array();
    if (total == 0) return out;
    // The stable sort keeps categories of equal size in the order group_rows gave them.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const RowGroup& a, const RowGroup& b) { return a.rows.size() > b.rows.size(); });

    const auto count = static_cast<std::int64_t>(groups.size());
    // A negative n leaves out that many from the end, as a Python slice does: of 5 groups, -2
    // keeps 3 and -7 keeps none.
    const std::int64_t taken = n >= 0 ? std::min(n, count) : std::max<std::int64_t>(count + n, 0);
    for (std::int64_t i = 0; i < taken; ++i) {
        const RowGroup& group = groups[static_cast<std::size_t>(i)];
        const std::size_t row = group.rows.front();
        Json record = Json::object();
        record["value"] =
            series.type() == ColumnType::String ? series.string_values()[row] : series.text(row);
        record["count"] = static_cast<std::int64_t>(group.rows.size());
        const double pct = static_cast<double>(group.rows.size()) / static_cast<double>(total) * 100.0;
        // One decimal, ties to even: 1 row of 16 is 6.25 percent, 62.5 rounds to 62, and the
        // record says 6.2.
        record["pct"] = round_half_even(pct * 10.0) / 10.0;
        out.push_back(std::move(record));
    }
    return out;
}

std::optional<std::vector<std::size_t>> sample_indices(std::size_t length, std::size_t max_n) {
    // Nothing means that no sampling is needed and every row is to be used.
    if (length <= max_n) return std::nullopt;
    Random generator(42);
    return generator.sample(length, max_n);
}

std::vector<std::vector<double>> sample_of_arrays(std::span<const std::vector<double>> arrays,
                                               const SampleArraysOptions& options) {
    if (arrays.empty()) throw IndexError("fewer values than expected");
    // The indices are drawn once, from the first array's length, and applied to every array, which
    // keeps values of one row together.
    const auto idx = sample_indices(arrays.front().size(), options.max_n);
    if (!idx) return {arrays.begin(), arrays.end()};
    std::vector<std::vector<double>> out;
    out.reserve(arrays.size());
    for (const auto& array : arrays) {
        std::vector<double> rows;
        rows.reserve(idx->size());
        for (std::size_t i : *idx) {
            // A shorter array fails only if a drawn index lies past its end; rows beyond the first
            // array's length are never drawn.
            if (i >= array.size()) {
                throw IndexError("index " + std::to_string(i) + " is out of bounds for axis 0 with size " +
                                 std::to_string(array.size()));
            }
            rows.push_back(array[i]);
        }
        out.push_back(std::move(rows));
    }
    return out;
}

std::vector<std::vector<double>> sample_arrays(std::vector<std::vector<double>> arrays,
                                               const SampleArraysOptions& options) {
    // Small input goes back without copying the rows. An empty list falls through to
    // sample_of_arrays, which throws IndexError.
    if (!arrays.empty() && arrays.front().size() <= options.max_n) return arrays;
    return sample_of_arrays(arrays, options);
}

std::string direction_label(std::optional<double> slope) {
    if (!slope) return "unknown";
    if (*slope > 0) return "increasing";
    if (*slope < 0) return "decreasing";
    return "flat";
}

void clear_negative_zeros(Json& records) {
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack. The
    // pointers stay valid because only leaf numbers are overwritten and no container changes size.
    std::vector<Json*> pending{&records};
    while (!pending.empty()) {
        Json* node = pending.back();
        pending.pop_back();
        if (node->is_number_float()) {
            // -0.0 compares equal to 0.0, so this catches both and stores the positive one;
            // integers are left alone.
            if (node->get<double>() == 0.0) *node = 0.0;
        } else if (node->is_structured()) {
            for (Json& child : *node) pending.push_back(&child);
        }
    }
}

std::string correlation_label(std::optional<double> r) {
    if (!r) return "unknown";
    // The sign is dropped, so -0.75 is as "strong" as 0.75. Each bound belongs to the higher
    // label: 0.4 is "moderate".
    const double magnitude = std::fabs(*r);
    if (magnitude >= 0.7) return "strong";
    if (magnitude >= 0.4) return "moderate";
    if (magnitude >= 0.2) return "weak";
    return "negligible";
}

// ---- Scalar fields

Json field_common_insights(const VizFrame& vf) {
    Json out = Json::array();
    const std::vector<double> x = vf.x.to_numeric_checked();
    const std::vector<double> y = vf.y.to_numeric_checked();
    // The values come from the colour column when the frame defines a colour field, otherwise from
    // z.
    const std::vector<double> f = (vf.isDefinedColorField ? vf.color : vf.z).to_numeric_checked();

    // The three columns pair up row by row; a column of one row stands for
    // every row (and an empty column makes the frame empty).
    std::size_t rows = 1;
    for (std::size_t len : {x.size(), y.size(), f.size()}) {
        // One-row columns never settle the row count: lengths 5, 1, 5 give 5 rows, while 5, 1, 4
        // throw.
        if (len == 1) continue;
        if (rows != 1 && len != rows) {
            throw ValueError("operands could not be broadcast together with shapes " + shape_text(x.size()) +
                             " " + shape_text(y.size()) + " " + shape_text(f.size()));
        }
        rows = len;
    }
    const auto at = [](const std::vector<double>& v, std::size_t i) { return v.size() == 1 ? v[0] : v[i]; };
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < rows; ++i) {
        if (std::isfinite(at(x, i)) && std::isfinite(at(y, i)) && std::isfinite(at(f, i))) valid.push_back(i);
    }
    // Too few usable rows give an empty list, and this is decided before the stricter length check
    // that follows.
    if (valid.size() < 3) return out;
    if (x.size() != rows || y.size() != rows || f.size() != rows) {
        throw IndexError("the x, y and value lists differ in length");
    }

    std::size_t imax = valid.front();
    std::size_t imin = valid.front();
    for (std::size_t i : valid) {
        // The strict comparisons let the earliest row win among equal extremes.
        if (f[i] > f[imax]) imax = i;
        if (f[i] < f[imin]) imin = i;
    }
    Json extrema = Json::object();
    extrema["type"] = "extrema";
    extrema["max"] = point_record(f[imax], x[imax], y[imax]);
    extrema["min"] = point_record(f[imin], x[imin], y[imin]);
    out.push_back(std::move(extrema));

    // More than 10 values leave at least 10 gaps to measure.
    if (valid.size() > 10) {
        std::vector<double> sorted;
        sorted.reserve(valid.size());
        for (std::size_t i : valid) sorted.push_back(f[i]);
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> gaps(sorted.size() - 1);
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i) gaps[i] = sorted[i + 1] - sorted[i];
        double mean = 0.0;
        for (double g : gaps) mean += g;
        mean /= static_cast<double>(gaps.size());
        double squares = 0.0;
        for (double g : gaps) squares += (g - mean) * (g - mean);
        // The figure is the standard deviation (divisor n) of the gaps between neighbouring sorted
        // values; x and y play no part in it. Evenly spaced values such as 0, 1, 2 ... 10 have
        // equal gaps and give 0.
        const double spread = std::sqrt(squares / static_cast<double>(gaps.size()));
        Json gradient = Json::object();
        gradient["type"] = "gradient";
        gradient["avg_magnitude"] = round_to(spread, 4);
        out.push_back(std::move(gradient));
    }
    return out;
}

}  // namespace vexo::builder::insights
