// Insights of a vector-field frame on hand-checked fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vexo/builder/construction/quiverglyph/figures/insights.hpp"
#include "vexo/core/errors.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

namespace {

// Stands for a missing number in the fields below, and in the case table for an angle that is not
// checked. NaN compares unequal even to itself, so code that looks for it must use std::isnan.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a frame with one row per vector, (u[i], v[i]) at (x[i], y[i]). Positions left out become
// zeros, as many as u has, so the frame still has a usable location. Lengths are not compared
// here, which lets a test pass a v longer than u.
VizFrame field(const std::vector<double>& u, const std::vector<double>& v, std::vector<double> x = {},
               std::vector<double> y = {}) {
    VizFrame frame;
    if (x.empty()) x.assign(u.size(), 0.0);
    if (y.empty()) y.assign(u.size(), 0.0);
    frame.x = Column::float64(x);
    frame.y = Column::float64(y);
    frame.extraData["u"] = Column::float64(u);
    frame.extraData["v"] = Column::float64(v);
    return frame;
}

Json insights_of(const VizFrame& frame) {
    return qg::compute_insights(frame, nullptr, nullptr);
}

// Keeps the order of the records, so comparing the result with a list catches a missing, extra or
// misplaced record.
std::vector<std::string> types_of(const Json& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r["type"].get<std::string>());
    return out;
}

}  // namespace

TEST(VectorInsights, HandCheckedFields) {
    // One field with its expected records. Angles run from -pi to pi, counted from +u towards +v.
    // Magnitudes and radians carry four decimals, degrees one and coherence three.
    struct Case {
        const char* name;
        std::vector<double> u, v;
        double mean, max, rad, deg;  // rounded as the records hold them; NaN: not checked
        double coherence;
        const char* reading;
    };
    // Coherence is the length of the mean unit vector. For east, north and west the units add up
    // to (0, 1), and divided by 3 that gives 0.333 at 90 degrees.
    const std::vector<Case> cases = {
        // Mean of the unit vectors, not of the vectors: 45 degrees, not 53.1.
        {"east and north", {3, 0}, {0, 4}, 3.5, 4.0, 0.7854, 45.0, 0.707, "highly coherent"},
        {"east, north, west", {1, 0, -1}, {0, 1, 0}, 1.0, 1.0, 1.5708, 90.0, 0.333, "moderately coherent"},
        // Two opposite vectors cancel: no direction to speak of.
        {"opposite", {1, -1}, {0, 0}, 1.0, 1.0, NaN, NaN, 0.0, "random"},
        // Zero vectors point along +u.
        {"zero vectors", {0, 0}, {0, 0}, 0.0, 0.0, 0.0, 0.0, 1.0, "highly coherent"},
        {"west, slightly south",
         {-1, -1},
         {-0.001, -0.002},
         1.0,
         1.0,
         -3.1401,
         -179.9,
         1.0,
         "highly coherent"},
        {"south-west", {-2, -1}, {-2, -1}, 2.1213, 2.8284, -2.3562, -135.0, 1.0, "highly coherent"},
    };
    for (const auto& c : cases) {
        const Json records = insights_of(field(c.u, c.v));
        // Must stop the test on a mismatch, since the checks below reach into the records by
        // index. The location record appears in every case because field() fills in zero
        // positions.
        ASSERT_EQ(types_of(records),
                  (std::vector<std::string>{"mean_magnitude", "mean_direction", "directional_coherence",
                                            "max_magnitude_location"}))
            << c.name;
        // Exact comparison of doubles works because the records hold rounded values: south-west
        // has magnitudes 2.8284 and 1.4142, whose mean is stored as 2.1213.
        EXPECT_EQ(records[0]["value"].get<double>(), c.mean) << c.name;
        EXPECT_EQ(records[0]["max"].get<double>(), c.max) << c.name;
        if (!std::isnan(c.rad)) {
            EXPECT_EQ(records[1]["angle_rad"].get<double>(), c.rad) << c.name;
            EXPECT_EQ(records[1]["angle_deg"].get<double>(), c.deg) << c.name;
        }
        EXPECT_EQ(records[2]["value"].get<double>(), c.coherence) << c.name;
        EXPECT_EQ(records[2]["interpretation"], c.reading) << c.name;
    }
}

TEST(VectorInsights, CoherenceJustAboveTheBoundReadsHighThoughShownAsTheBound) {
    // Two unit vectors at ±a with cos(a) = 0.70004: R = 0.70004.
    const double a = std::acos(0.70004);
    // The v parts cancel and the u parts are equal, so the mean unit vector is (cos(a), 0) and its
    // length is the cosine itself. The reading must come from the unrounded value, as 0.70004 is
    // shown as 0.7.
    const Json records = insights_of(field({std::cos(a), std::cos(a)}, {std::sin(a), -std::sin(a)}));
    EXPECT_DOUBLE_EQ(records[2]["value"].get<double>(), 0.7);
    EXPECT_EQ(records[2]["interpretation"], "highly coherent");
    // Just below 0.3 is random; just above is moderate.
    const double below = std::acos(0.29996);
    EXPECT_EQ(insights_of(field({std::cos(below), std::cos(below)},
                                {std::sin(below), -std::sin(below)}))[2]["interpretation"],
              "random");
    const double above = std::acos(0.30004);
    EXPECT_EQ(insights_of(field({std::cos(above), std::cos(above)},
                                {std::sin(above), -std::sin(above)}))[2]["interpretation"],
              "moderately coherent");
}

TEST(VectorInsights, TooLittleToSummariseGivesNoRecords) {
    VizFrame no_u;
    no_u.extraData["v"] = Column::float64({1, 2});
    EXPECT_EQ(insights_of(no_u), Json::array());
    EXPECT_EQ(insights_of(field({}, {})), Json::array());
    EXPECT_EQ(insights_of(field({3}, {4})), Json::array());
    EXPECT_EQ(insights_of(field({1, NaN, 1}, {0, 0, NaN})), Json::array());  // one valid row
    // Infinity counts as missing, like NaN. Were it accepted, rows 0 and 1 would make two valid
    // rows and records would appear.
    EXPECT_EQ(insights_of(field({1, INFINITY, 2}, {0, 0, NaN})), Json::array());
}

TEST(VectorInsights, LocationOfTheLargestVector) {
    // Ties go to the first row.
    Json records = insights_of(field({1, 1}, {0, 0}, {0, 5}, {0, 0}));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3], (Json{{"type", "max_magnitude_location"}, {"x", 0.0}, {"y", 0.0}}));

    // A row with a NaN component is never the largest, and positions are rounded.
    records = insights_of(field({1, NaN, 2, 0.5}, {0, 100, 0, 0}, {0, 1, 2.718281, 3}, {0, 1, -1.23456, 3}));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_DOUBLE_EQ(records[3]["x"].get<double>(), 2.7183);
    EXPECT_DOUBLE_EQ(records[3]["y"].get<double>(), -1.2346);
    EXPECT_DOUBLE_EQ(records[0]["max"].get<double>(), 2.0);
    EXPECT_EQ(records[0]["value"].get<double>(), 1.1667);

    // x one shorter than u, or the largest vector's y missing: records 1 to 3 only.
    VizFrame shorter = field({1, 2, 3}, {0, 0, 0});
    // The largest vector is row 2, which now has no x.
    shorter.x = Column::float64({0, 1});
    EXPECT_EQ(insights_of(shorter).size(), 3u);
    EXPECT_EQ(insights_of(field({1, 2, 3}, {0, 0, 0}, {0, 1, 2}, {0, 1, NaN})).size(), 3u);
}

TEST(VectorInsights, OnlyTheFirstTwoComponentsCount) {
    // Both vectors have length 0.5, so any share of w, at 100 and 200, would show at once in the
    // mean and the maximum.
    VizFrame frame = field({0.3, 0.4}, {0.4, 0.3});
    frame.extraData["w"] = Column::float64({100, 200});
    frame.zExtent = 5.0;
    const Json records = insights_of(frame);
    EXPECT_DOUBLE_EQ(records[0]["value"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(records[0]["max"].get<double>(), 0.5);
}

TEST(VectorInsights, ComponentsAsIntegersObjectsAndTexts) {
    VizFrame frame;
    frame.x = Column::int64({0, 1, 2});
    frame.y = Column::int64({0, 0, 7});
    frame.extraData["u"] = Column::int64({3, 0, 6});
    // The null drops row 2 although its u of 6 is the largest. Rows 0 and 1 remain with lengths 3
    // and 4, hence the mean of 3.5 and the location at x = 1.
    frame.extraData["v"] = Column::object({Json(0), Json(4), nullptr});  // null is no value
    Json records = insights_of(frame);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_DOUBLE_EQ(records[0]["value"].get<double>(), 3.5);
    EXPECT_EQ(records[3]["x"], 1.0);

    // Numbers written as text are parsed, so row 2 counts again and becomes the largest, with
    // length 6.1847.
    frame.extraData["v"] = Column::string({"0", "4", "1.5"});
    EXPECT_DOUBLE_EQ(insights_of(frame)[0]["max"].get<double>(), std::round(std::hypot(6, 1.5) * 1e4) / 1e4);
}

TEST(VectorInsights, MalformedComponentsFail) {
    // Components of unequal length are an error and are not cut to the shorter one.
    EXPECT_THROW(insights_of(field({1, 2, 3}, {1, 2, 3, 4})), vexo::ValueError);

    VizFrame text_cell = field({1, 2}, {1, 2});
    text_cell.extraData["v"] = Column::object({Json(1), Json("east")});
    EXPECT_THROW(insights_of(text_cell), vexo::ValueError);

    VizFrame nested = field({1, 2}, {1, 2});
    nested.extraData["u"] = Column::object({Json(1), Json::array({1})});
    // The kind of error depends on the cell: text that is no number gives a ValueError, a nested
    // array a TypeError.
    EXPECT_THROW(insights_of(nested), vexo::TypeError);

    VizFrame title_only = field({1, 2}, {1, 2});
    // An extraData entry can hold a plain string in place of a column, which is no component at
    // all.
    title_only.extraData["u"] = std::string("speed");
    EXPECT_THROW(insights_of(title_only), vexo::TypeError);

    // A bad position loses every record.
    VizFrame bad_x = field({1, 2}, {1, 2});
    bad_x.x = Column::string({"a", "b"});
    // Unlike a short x or a missing y, which cost only the location record, unreadable text throws
    // even though u and v are valid.
    EXPECT_THROW(insights_of(bad_x), vexo::ValueError);
}
