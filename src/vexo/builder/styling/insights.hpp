// Statistics and label words behind the insight records of the mark
// modules.
//
// Every statistic keeps only the finite values of its input (pairwise where
// two series pair up), demands a minimum count, and answers too few values
// or no spread with a fixed value (nullopt, 0 or 0.0) instead of failing.
// Results are rounded half-to-even on the exact binary value. Insight
// records are Json objects with "type" first.
//
// Nothing here keeps state beyond the calling thread's warning collections
// (below): every function may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/insights.h"

namespace vexo::builder::insights {

// The default row cap of sample_arrays.
inline constexpr std::size_t MAX_SAMPLE = 5000;

// The module's logger channel, "vexo.builder.insights" (warn() writes to it
// when no collection is live).
VEXO_INSIGHTS_EXPORT logging::Logger& log();

// Calls fn() and returns its result, or `default_value` when it throws an
// ordinary error (anything derived from std::exception). A result equal to
// the default is returned as it is.
template <class F, class R = std::invoke_result_t<F&>>
R safe(F&& fn, R default_value = R{}) {
    try {
        return fn();
    } catch (const std::exception&) {
        return default_value;
    }
}

// ---- Warnings about the input

// Collects, while it lives, the warnings that insight computations on the
// same thread raise about their input (rows they leave out, series that do
// not line up). The build driver wraps each insights call in one and writes
// what it takes to the build journal. Collections nest: a warning goes to
// the innermost live one of its thread. Not copyable or movable.
class VEXO_INSIGHTS_EXPORT WarningCollection {
public:
    WarningCollection();
    ~WarningCollection();
    WarningCollection(const WarningCollection&) = delete;
    WarningCollection& operator=(const WarningCollection&) = delete;

    void add(std::string message) { warnings_.push_back(std::move(message)); }
    // The warnings so far, in order; the collection is empty afterwards.
    std::vector<std::string> take();

private:
    WarningCollection* outer_;
    std::vector<std::string> warnings_;
};

// Hands the message to the thread's innermost WarningCollection, or, when
// there is none, logs it as a warning on the module's channel.
VEXO_INSIGHTS_EXPORT void warn(std::string message);

// ---- Correlation, trend and dispersion

// Pearson's r over the pairs where both values are finite, rounded to 3
// decimals; nullopt with fewer than 3 such pairs or no spread on a side.
// ValueError when the lengths differ.
VEXO_INSIGHTS_EXPORT std::optional<double> pearson(std::span<const double> a, std::span<const double> b);

// Least-squares line through the finite pairs: (slope rounded to 6
// decimals, never -0.0, r² rounded to 3; r² is 0 when y has no spread). (nullopt,
// nullopt) with fewer than 3 pairs or when the line is not determined (all
// x equal). ValueError when the lengths differ.
VEXO_INSIGHTS_EXPORT std::pair<std::optional<double>, std::optional<double>> linear_slope(
    std::span<const double> x, std::span<const double> y);

// Sample standard deviation (n - 1) over |mean| of the finite values,
// rounded to 3 decimals; nullopt with fewer than 2 values or |mean| < 1e-12.
VEXO_INSIGHTS_EXPORT std::optional<double> coefficient_of_variation(std::span<const double> arr);

// ---- Distribution shape

// How many finite values lie strictly outside [q1 - 1.5 iqr, q3 + 1.5 iqr]
// (quartiles by linear interpolation); 0 with fewer than 4 values or a zero
// iqr.
VEXO_INSIGHTS_EXPORT std::int64_t iqr_outliers(std::span<const double> arr);

// Mean cube of the values standardised by the sample standard deviation
// (sum divided by n), rounded to 3 decimals; nullopt with fewer than 3
// finite values, 0.0 without spread.
VEXO_INSIGHTS_EXPORT std::optional<double> skewness(std::span<const double> arr);

// Mean fourth power of the standardised values minus 3, rounded to 3
// decimals; nullopt with fewer than 4 finite values, 0.0 without spread.
VEXO_INSIGHTS_EXPORT std::optional<double> kurtosis(std::span<const double> arr);

// ---- Categories, sampling and words

// The n most frequent values of a column (missing values left out), most
// frequent first, ties in first-seen order: a list of {"value": text,
// "count": integer, "pct": percentage of the non-missing values rounded to
// tenths half-to-even}. A negative n takes all but the last |n|.
VEXO_INSIGHTS_EXPORT Json top_categories(const Column& series, std::int64_t n = 5);

// Keyword arguments of sample_arrays.
struct SampleArraysOptions {
    std::size_t max_n = MAX_SAMPLE;
};

// The positions sample_arrays keeps for arrays of `length` rows: nullopt
// when length <= max_n (nothing to cut), else max_n distinct positions
// drawn uniformly without replacement from a generator seeded with 42 on
// every call, in the order drawn (not sorted). Equal (length, max_n) give
// equal positions.
VEXO_INSIGHTS_EXPORT std::optional<std::vector<std::size_t>> sample_indices(std::size_t length,
                                                                            std::size_t max_n);

// Cuts aligned arrays down to at most max_n rows with the same positions
// (sample_indices of the first array's length). Arrays at or under the cap
// come back as given. IndexError for no arrays, or when a later array is
// too short for a drawn position.
VEXO_INSIGHTS_EXPORT std::vector<std::vector<double>> sample_arrays(std::vector<std::vector<double>> arrays,
                                                                    const SampleArraysOptions& options = {});
// The same without taking the arrays: only the sampled rows are copied.
VEXO_INSIGHTS_EXPORT std::vector<std::vector<double>> sample_of_arrays(std::span<const std::vector<double>> arrays,
                                                                    const SampleArraysOptions& options = {});

// "unknown" (nullopt), "increasing" (> 0), "decreasing" (< 0) or "flat"
// (zero and NaN).
VEXO_INSIGHTS_EXPORT std::string direction_label(std::optional<double> slope);

// "unknown" (nullopt), "strong" (|r| >= 0.7), "moderate" (>= 0.4), "weak"
// (>= 0.2) or "negligible" (below, and NaN).
VEXO_INSIGHTS_EXPORT std::string correlation_label(std::optional<double> r);

// Every negative zero in the records (at any depth) made a plain zero, so
// that no record reads "-0.0" where a rounded value came out as zero.
VEXO_INSIGHTS_EXPORT void clear_negative_zeros(Json& records);

// ---- Scalar fields

// The insights of a scalar field over x-y: the field is `color` when
// isDefinedColorField, else `z`. Over the rows whose x, y and field are all
// finite: nothing with fewer than 3; an "extrema" record ({"value", "x",
// "y"} of the largest and smallest field value, earliest row on ties); and
// with more than 10 rows a "gradient" record whose "avg_magnitude" is the
// population standard deviation of the gaps between the sorted field
// values. Numbers are rounded to 4 decimals. Text cells are read as
// numbers and missing cells as NaN; ValueError for a text that is no
// number or columns of different lengths, TypeError for cells that are
// neither.
VEXO_INSIGHTS_EXPORT Json field_common_insights(const VizFrame& vf);

}  // namespace vexo::builder::insights
