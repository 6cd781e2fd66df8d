/*
 * Checks the statistics behind chart insights: correlation, slope, spread, outliers, distribution
 * shape, wording, top categories, sampling and the extrema of scalar fields. Most tests run a
 * table of inputs through one function and compare rounded results exactly, with an empty optional
 * where no figure can be given. Non-finite numbers and missing cells are mostly mixed in to show
 * that they are left out. Columns of unequal length throw instead.
 */
#include "vexo/builder/styling/insights.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

namespace ins = vexo::builder::insights;
using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;
using Values = std::vector<double>;
using Opt = std::optional<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Exact equality of optional doubles, the sign of zero included.
::testing::AssertionResult same(Opt actual, Opt expected) {
    // Presence must agree before the values are read. The sign is compared separately because -0.0
    // == 0.0 holds, and a NaN never matches, not even an expected NaN.
    if (actual.has_value() != expected.has_value() ||
        (actual && (*actual != *expected || std::signbit(*actual) != std::signbit(*expected)))) {
        return ::testing::AssertionFailure() << (actual ? std::to_string(*actual) : "none")
                                             << " != " << (expected ? std::to_string(*expected) : "none");
    }
    return ::testing::AssertionSuccess();
}

// ---- safe

TEST(Safe, DefaultOnlyForOrdinaryErrors) {
    EXPECT_EQ(ins::safe([] { return 3; }, 7), 3);
    // An empty optional is a normal result here and is passed on; the default replaces it only
    // when the function throws.
    EXPECT_TRUE(same(ins::safe([]() -> Opt { return std::nullopt; }, Opt(1.0)), std::nullopt));
    EXPECT_TRUE(same(ins::safe([]() -> Opt { throw vexo::ValueError("bad"); }, Opt(1.0)), 1.0));
    // With no default given, a throw yields a value-initialised result, which for an optional is
    // empty.
    EXPECT_TRUE(same(ins::safe([]() -> Opt { throw std::out_of_range("index"); }), std::nullopt));
    EXPECT_EQ(ins::safe([]() -> std::string { throw vexo::TypeError("x"); }, std::string("fallback")),
              "fallback");
    // Anything that is not an ordinary error passes through.
    EXPECT_THROW(ins::safe([]() -> int { throw 42; }, 0), int);
}

// ---- Correlation, trend and dispersion

TEST(Pearson, CoefficientOverFinitePairs) {
    // A pair counts only when both of its values are finite, and at least three pairs are needed.
    // For 1 2 3 4 against 2 1 4 3 the products of the deviations sum to 3 and the squares to 5 on
    // each side, so r is 3/5 = 0.6. A constant side has no spread to divide by and gives none.
    struct Case {
        Values a;
        Values b;
        Opt r;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, {2, 4, 6}, 1.0},
        {{1, 2, 3}, {3, 2, 1}, -1.0},
        {{1, 2, 3, 4}, {2, 1, 4, 3}, 0.6},
        {{1, kNaN, 2, 3, 4}, {2, 5, 1, kInf, 4}, 0.786},  // pairs 1-2, 2-1, 4-4 remain: r = 33/42
        {{1, 2}, {2, 1}, std::nullopt},
        {{}, {}, std::nullopt},
        {{1, 2, kNaN}, {1, 2, 3}, std::nullopt},
        {{5, 5, 5, 5}, {1, 2, 3, 4}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(ins::pearson(c.a, c.b), c.r));
    }
    EXPECT_THROW((void)ins::pearson(Values{1, 2, 3}, Values{1, 2}), vexo::ValueError);
}

TEST(LinearSlope, SlopeAndFitRounded) {
    // The slope is rounded to six decimals, so 0.1234567 becomes 0.123457. A constant y is still a
    // line, with slope 0 and fit 0, whereas a constant x gives neither figure. Fewer than three
    // finite pairs give none.
    struct Case {
        Values x;
        Values y;
        Opt slope;
        Opt r2;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2, 3}, {1, 3, 5, 7}, 2.0, 1.0},
        {{1, 2, 3, 4}, {2, 1, 4, 3}, 0.6, 0.36},
        {{0, 1, 2}, {0, 0.1234567, 0.2469134}, 0.123457, 1.0},
        {{1, 2, 3}, {4, 4, 4}, 0.0, 0.0},
        {{1, 2}, {1, 2}, std::nullopt, std::nullopt},
        {{}, {}, std::nullopt, std::nullopt},
        {{1, 2, kNaN, 3}, {1, 2, 5, kInf}, std::nullopt, std::nullopt},
        {{2, 2, 2}, {1, 2, 3}, std::nullopt, std::nullopt},  // x alone does not fix a line
        {{0, 1, 2}, {1, 1 - 1e-9, 1 - 2e-9}, 0.0, 1.0},      // rounds to zero: no negative zero
    };
    for (const auto& c : cases) {
        const auto [slope, r2] = ins::linear_slope(c.x, c.y);
        EXPECT_TRUE(same(slope, c.slope));
        EXPECT_TRUE(same(r2, c.r2));
    }
    EXPECT_THROW((void)ins::linear_slope(Values{1, 2, 3}, Values{1}), vexo::ValueError);
}

TEST(NegativeZeros, ClearedAtEveryDepthAndNothingElseChanges) {
    Json records = Json::parse(R"([{"type":"trend","slope":-0.0,"nested":{"values":[-0.0,0.0,-1.5,2]}},
                                   -0.0, "-0.0", null])");
    ins::clear_negative_zeros(records);
    // Compares the text and not the values, since -0.0 and 0.0 are equal as numbers. The string
    // "-0.0" must come through unchanged.
    EXPECT_EQ(records.dump(),
              R"([{"type":"trend","slope":0.0,"nested":{"values":[0.0,0.0,-1.5,2]}},0.0,"-0.0",null])");
}

TEST(CoefficientOfVariation, SpreadOverMeanMagnitude) {
    // The deviation divides by n - 1: for 2 4 6 it is 2, and over the mean 4 that gives 0.5. The
    // magnitude of the mean is used, so negated values give the same result. A mean near zero
    // gives none, as does a single finite value.
    struct Case {
        Values values;
        Opt cv;
    };
    const std::vector<Case> cases = {
        {{2, 4, 6}, 0.5},
        {{1, 2, 4}, 0.655},
        {{-1, -2, -4}, 0.655},
        {{1, -1}, std::nullopt},
        {{1e-13, 1e-13}, std::nullopt},  // |mean| < 1e-12
        {{1e-12, 1e-12}, 0.0},           // the test is strict, and there is no spread
        {{3, 3, 3}, 0.0},
        {{kNaN, 5, kNaN}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same(ins::coefficient_of_variation(c.values), c.cv));
    }
}

// ---- Distribution shape

TEST(DistributionShape, OutliersSkewnessAndKurtosis) {
    // Skewness needs three finite values and kurtosis four. For 0 0 0 1 the sample deviation is
    // 0.5 and the mean cubed deviation 0.09375, so the skewness is 0.09375 / 0.125 = 0.75. Three
    // is subtracted from the kurtosis, which makes it negative for flat data.
    struct Case {
        const char* label;
        Values values;
        std::int64_t outliers;
        Opt skew;
        Opt kurt;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0, std::nullopt, std::nullopt},
        {"not finite", {kNaN, kInf, -kInf}, 0, std::nullopt, std::nullopt},
        {"three values", {1, 2, 3}, 0, 0.0, std::nullopt},
        {"three equal", {2, 2, 2}, 0, 0.0, std::nullopt},
        {"four equal", {2, 2, 2, 2}, 0, 0.0, 0.0},
        {"1 2 3 10", {1, 2, 3, 10}, 1, 0.661, -1.745},
        {"10 1 2 3", {10, 1, 2, 3}, 1, 0.661, -1.745},
        {"0 0 0 1", {0, 0, 0, 1}, 1, 0.75, -1.688},  // -1.6875 is a tie: even digit
        {"on the upper fence", {1, 2, 3, 4, 7}, 0, 0.496, -1.539},
        {"on the lower fence", {-7, -4, -3, -2, -1}, 0, -0.496, -1.539},
        {"zero iqr", {5, 5, 5, 5, 9}, 0, 1.073, -0.92},
        {"with non-finite", {1, 2, 3, kNaN, kInf, 4, 100}, 1, 1.072, -0.922},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // For 1 2 3 10 the quartiles are 1.75 and 4.75, so the upper fence is 4.75 + 1.5 * 3 =
        // 9.25 and 10 counts. A value exactly on a fence does not, and a zero interquartile range
        // reports no outliers, even with the 9 among fives.
        EXPECT_EQ(ins::iqr_outliers(c.values), c.outliers);
        EXPECT_TRUE(same(ins::skewness(c.values), c.skew));
        EXPECT_TRUE(same(ins::kurtosis(c.values), c.kurt));
    }
    // Below the lower fence counts: q1 1.25, q3 3.75, fences -2.5 and 7.5.
    EXPECT_EQ(ins::iqr_outliers(Values{-20, 1, 2, 3, 4, 5}), 1);
}

TEST(DistributionShape, OutliersMatchTheQuartilesOfTheSortedValues) {
    // Quartiles interpolated between the order statistics around
    // f * (n - 1) of the sorted values; many ties and values on the fences.
    const auto quartile = [](const Values& sorted, double f) {
        // For four values and f = 0.25 the index is 0.75, so the result is a quarter of the first
        // value plus three quarters of the second.
        const double index = f * static_cast<double>(sorted.size() - 1);
        const auto lhs = static_cast<std::size_t>(index);
        // At the last element there is no right neighbour to interpolate with, and reading one
        // would run past the end.
        if (lhs + 1 == sorted.size()) return sorted[lhs];
        return (1 - (index - lhs)) * sorted[lhs] + (index - lhs) * sorted[lhs + 1];
    };
    // A fixed seed makes each run draw the same data, so a failure can be repeated.
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        // The unsigned product wraps around modulo 2^64, which is well defined and part of the
        // generator. The next line keeps the top 53 bits and divides by 2^53, giving a double from
        // 0 up to but not including 1.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    // Covers every size from 4 to 40, so the quartile index takes each possible fraction, and then
    // larger sizes in steps of 37.
    for (std::size_t n = 4; n < 400; n += (n < 40 ? 1 : 37)) {
        for (int round = 0; round < 5; ++round) {
            Values values(n);
            for (double& v : values) {
                // About nine values in ten are whole numbers from 0 to 7, which gives many ties;
                // the rest have magnitudes from 1 up to 10000 with either sign.
                const double u = next();
                // Ties on a coarse grid, and a heavy tail.
                v = u < 0.9 ? std::floor(next() * 8) : std::pow(10.0, next() * 4) * (next() < 0.5 ? -1 : 1);
            }
            Values sorted = values;
            std::sort(sorted.begin(), sorted.end());
            const double q1 = quartile(sorted, 0.25);
            const double q3 = quartile(sorted, 0.75);
            const double iqr = q3 - q1;
            // A zero range has to be handled first, since otherwise both fences would meet and
            // every different value would count.
            const auto expected =
                iqr == 0.0 ? 0
                           : std::count_if(values.begin(), values.end(), [&](double v) {
                                 return v < q1 - 1.5 * iqr || v > q3 + 1.5 * iqr;
                             });
            EXPECT_EQ(ins::iqr_outliers(values), expected) << n << " values, round " << round;
        }
    }
}

// ---- Words

TEST(Labels, DirectionAndCorrelationWords) {
    // The limits 0.7, 0.4 and 0.2 belong to the stronger word, and the correlation word ignores
    // the sign. NaN is a value that is present, so it reads as flat and negligible, not as
    // unknown.
    struct Case {
        Opt value;
        const char* direction;
        const char* correlation;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "unknown", "unknown"}, {0.7, "increasing", "strong"},
        {-0.7, "decreasing", "strong"},       {0.69, "increasing", "moderate"},
        {0.4, "increasing", "moderate"},      {0.2, "increasing", "weak"},
        {-0.2, "decreasing", "weak"},         {0.19, "increasing", "negligible"},
        {0.0, "flat", "negligible"},          {-0.0, "flat", "negligible"},
        {kNaN, "flat", "negligible"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ins::direction_label(c.value), c.direction);
        EXPECT_EQ(ins::correlation_label(c.value), c.correlation);
    }
}

// ---- Categories

TEST(TopCategories, CountsAndTenthsOfPercent) {
    // The second list marks the valid cells: two of the nine are missing, so the shares are taken
    // of seven, 4/7 = 57.1 and 3/7 = 42.9.
    const Column four_three = Column::string({"a", "b", "a", "", "b", "a", "b", "", "a"},
                                             {true, true, true, false, true, true, true, false, true});
    const Json rows = ins::top_categories(four_three);
    EXPECT_EQ(rows.dump(), R"([{"value":"a","count":4,"pct":57.1},{"value":"b","count":3,"pct":42.9}])");
    EXPECT_TRUE(rows[0]["count"].is_number_integer());
    EXPECT_TRUE(rows[0]["pct"].is_number_float());

    // 1/2000 and 3/2000 sit on ties: 0.05 gives 0.0, 0.15 gives 0.2.
    std::vector<std::string> cells(1996, "big");
    // Brings the column to 2000 cells, so that counts of 1 and 3 fall on the rounding ties named
    // above.
    cells.insert(cells.end(), {"three", "three", "three", "one"});
    const Json ties = ins::top_categories(Column::string(cells));
    ASSERT_EQ(ties.size(), 3u);
    EXPECT_EQ(ties[0]["pct"].get<double>(), 99.8);
    EXPECT_EQ(ties[1]["pct"].get<double>(), 0.2);
    EXPECT_EQ(ties[2]["pct"].get<double>(), 0.0);

    struct Case {
        std::int64_t n;
        std::vector<std::string> values;
    };
    // The counts are b 4, c 3, d 2 and e 1. An n above the number of categories returns them all,
    // and a negative n drops that many from the end: -1 leaves b, c, d, and -10 leaves nothing.
    const Column five = Column::string({"e", "d", "d", "c", "c", "c", "b", "b", "b", "b"});
    const std::vector<Case> cases = {
        {5, {"b", "c", "d", "e"}}, {2, {"b", "c"}}, {0, {}}, {-1, {"b", "c", "d"}}, {-10, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> values;
        for (const auto& row : ins::top_categories(five, c.n))
            values.push_back(row["value"].get<std::string>());
        EXPECT_EQ(values, c.values) << "n = " << c.n;
    }

    EXPECT_EQ(ins::top_categories(Column::float64({})), Json::array());
    EXPECT_EQ(ins::top_categories(Column::float64({kNaN, kNaN})), Json::array());
    const Json numbers = ins::top_categories(Column::float64({1.0, 2.5, 1.0}));
    // Numeric cells are reported as text, and a whole float keeps its decimal point.
    EXPECT_EQ(numbers[0]["value"], "1.0");
    EXPECT_EQ(numbers[1]["value"], "2.5");
}

// ---- Sampling

Values iota(std::size_t n, double factor) {
    // Each value is its row number times the factor, so a sampled value shows which row it was
    // taken from.
    Values out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(i) * factor;
    return out;
}

TEST(SampleArrays, AlignedSeededSubsample) {
    const auto at_cap = ins::sample_arrays({iota(5, 1), iota(5, 2)}, {.max_n = 5});
    EXPECT_EQ(at_cap, (std::vector<Values>{iota(5, 1), iota(5, 2)}));
    // At the cap no positions are drawn at all: the empty optional means that the data is used
    // whole.
    EXPECT_FALSE(ins::sample_indices(ins::MAX_SAMPLE, ins::MAX_SAMPLE).has_value());

    // One row above the cap is the smallest length that gets sampled.
    const std::size_t n = ins::MAX_SAMPLE + 1;
    const auto cut = ins::sample_arrays({iota(n, 1), iota(n, -3)});
    ASSERT_EQ(cut.size(), 2u);
    ASSERT_EQ(cut[0].size(), ins::MAX_SAMPLE);
    ASSERT_EQ(cut[1].size(), ins::MAX_SAMPLE);
    for (std::size_t i = 0; i < ins::MAX_SAMPLE; ++i) ASSERT_EQ(cut[1][i], -3 * cut[0][i]);  // same rows
    EXPECT_EQ(std::set<double>(cut[0].begin(), cut[0].end()).size(), ins::MAX_SAMPLE);       // distinct
    EXPECT_FALSE(std::is_sorted(cut[0].begin(), cut[0].end()));                              // drawn order

    // A fresh generator per call: equal lengths pick equal positions.
    const auto again = ins::sample_arrays({iota(n, 10)});
    for (std::size_t i = 0; i < ins::MAX_SAMPLE; ++i) ASSERT_EQ(again[0][i], 10 * cut[0][i]);

    // A cap of zero still returns one array per input, each of them empty.
    EXPECT_EQ(ins::sample_arrays({iota(3, 1)}, {.max_n = 0}), (std::vector<Values>{Values{}}));
    EXPECT_THROW((void)ins::sample_arrays({}), vexo::IndexError);
    // Positions are drawn for the first array's ten rows. Five distinct ones cannot all lie below
    // 3, so the shorter array is certain to be read out of range, which must throw.
    EXPECT_THROW((void)ins::sample_arrays({iota(10, 1), iota(3, 1)}, {.max_n = 5}), vexo::IndexError);
}

// ---- Scalar fields

VizFrame field_frame(Values x, Values y, Values z) {
    VizFrame frame;
    frame.x = Column::float64(std::move(x));
    frame.y = Column::float64(std::move(y));
    frame.z = Column::float64(std::move(z));
    return frame;
}

TEST(FieldInsights, ExtremaAndGradientByValidRows) {
    EXPECT_EQ(ins::field_common_insights(VizFrame{}), Json::array());
    // The NaN removes one row, and two valid rows are too few for any record.
    EXPECT_EQ(ins::field_common_insights(field_frame({1, 2, 3}, {1, 2, 3}, {1, kNaN, 3})), Json::array());

    // Three valid rows are enough for the extrema, which carry the x and y of their own row: 9
    // lies at (2, 5) and -2 at (3, 6).
    const Json three = ins::field_common_insights(field_frame({1, 2, 3}, {4, 5, 6}, {0.5, 9, -2}));
    EXPECT_EQ(
        three.dump(),
        R"([{"type":"extrema","max":{"value":9.0,"x":2.0,"y":5.0},"min":{"value":-2.0,"x":3.0,"y":6.0}}])");

    // The gradient record needs more than ten valid rows, so twelve rows with two unusable ones
    // get none. The expected figures fit the deviation of the gaps between sorted values: 0 to 9
    // and 20 have nine gaps of 1 and one of 11, with mean 2 and deviation sqrt(90 / 10) = 3. Even
    // gaps give 0 in whatever order the rows come.
    struct Case {
        const char* label;
        Values field;
        std::size_t records;
        Opt avg_magnitude;
    };
    const std::vector<Case> cases = {
        {"10 rows", iota(10, 1), 1, std::nullopt},
        {"11 evenly spaced", {3, 0, 10, 1, 2, 4, 5, 9, 6, 7, 8}, 2, 0.0},
        {"0 to 9 and 20", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20}, 2, 3.0},
        {"constant", Values(11, 4.0), 2, 0.0},
        {"12 rows, 2 without field", {0, 1, kNaN, 3, 4, 5, kInf, 7, 8, 9, 10, 11}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t n = c.field.size();
        const Json out = ins::field_common_insights(field_frame(iota(n, 1), iota(n, 2), c.field));
        ASSERT_EQ(out.size(), c.records);
        if (c.records == 2) {
            EXPECT_EQ(out[1]["type"], "gradient");
            EXPECT_EQ(out[1]["avg_magnitude"].get<double>(), *c.avg_magnitude);
        }
    }
}

TEST(FieldInsights, FieldChoiceTiesRoundingAndText) {
    // Ties: the earliest row is reported.
    const Json ties = ins::field_common_insights(field_frame({10, 20, 30, 40}, {1, 2, 3, 4}, {5, 1, 5, 1}));
    EXPECT_EQ(ties[0]["max"]["x"], 10.0);
    EXPECT_EQ(ties[0]["min"]["x"], 20.0);

    // The colour column is the field when it comes from a data field.
    VizFrame coloured = field_frame({1, 2, 3}, {1, 2, 3}, {100, 200, 300});
    // These values differ from z in every row, so the result shows which column was read. They
    // also show the rounding to four decimals: 1.23456 becomes 1.2346.
    coloured.color = Column::float64({1.23456, -7, 0.00004});
    coloured.isDefinedColorField = true;
    const Json by_colour = ins::field_common_insights(coloured);
    EXPECT_EQ(by_colour[0]["max"]["value"].get<double>(), 1.2346);
    EXPECT_EQ(by_colour[0]["min"]["value"].get<double>(), -7.0);
    coloured.isDefinedColorField = false;
    // With the flag off the colour column is still filled but ignored, and the maximum comes from
    // z again.
    EXPECT_EQ(ins::field_common_insights(coloured)[0]["max"]["value"], 300.0);

    // Texts that spell numbers are numbers, missing cells do not count.
    VizFrame texts;
    // The last x cell is marked missing, so its row drops out although z is largest there; the
    // maximum is then at x = 3. The blanks around 2.5 do not stop it from being read.
    texts.x = Column::string({"1", " 2.5 ", "3", "4"}, {true, true, true, false});
    texts.y = Column::int64({1, 2, 3, 4});
    texts.z = Column::float64({1, 2, 3, 4});
    const Json from_text = ins::field_common_insights(texts);
    EXPECT_EQ(from_text[0]["max"]["x"], 3.0);
    EXPECT_EQ(from_text[0]["min"]["x"], 1.0);

    // Unlike a missing cell, a text that is no number is not skipped: one such cell makes the
    // whole call throw.
    texts.x = Column::string({"1", "two", "3", "4"});
    EXPECT_THROW((void)ins::field_common_insights(texts), vexo::ValueError);

    // Columns of different lengths.
    EXPECT_THROW((void)ins::field_common_insights(field_frame({1, 2, 3}, {1, 2, 3}, {})), vexo::ValueError);
    EXPECT_THROW((void)ins::field_common_insights(field_frame({1, 2, 3}, {1, 2}, {1, 2, 3})),
                 vexo::ValueError);
}

}  // namespace
