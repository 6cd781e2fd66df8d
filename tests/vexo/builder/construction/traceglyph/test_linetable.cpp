// The prepared line table: resolved x values and colour labels, one
// averaged row per x (and colour label) with the band's bounds, and the
// JSON-safe point lists of the series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "line_frames.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"

namespace {

using namespace line_frames;
const double nan = std::nan("");

std::vector<Json> texts(std::initializer_list<const char*> values) {
    std::vector<Json> out;
    for (const char* v : values) out.emplace_back(v);
    return out;
}

TEST(LineTable, AveragesTheRowsThatShareAnX) {
    VizFrame frame = frame_of({2, 1, 1}, {5, 10, 20});
    frame.size = Column::float64({1, 2, 4});
    const tg::PreparedLine prepared = tg::_prepare_line_df(frame);
    const tg::LineTable& t = prepared.table;
    EXPECT_FALSE(prepared.has_bands);
    EXPECT_EQ(t.x, (std::vector<Json>{1.0, 2.0}));
    EXPECT_EQ(t.y, (std::vector<double>{15.0, 5.0}));
    EXPECT_EQ(*t.size, (std::vector<double>{3.0, 1.0}));
    EXPECT_EQ(*t.color, (std::vector<double>{0.0, 0.0}));  // no colour groups: an averaged column
    EXPECT_FALSE(t.color_label.has_value());
    EXPECT_FALSE(t.upper_y.has_value());
}

TEST(LineTable, OneRowPerXAndColourLabelWithTheBandBounds) {
    VizFrame frame = frame_of({2, 1, 1, 1, 2}, {7, 10, 20, 30, nan});
    discrete_colors(frame, {1, 0, 1, 0, 1}, {"b", "a"});  // code 0 is "b", code 1 is "a"
    bands(frame, {6, 9, 18, 27, nan}, {8, 11, 22, 33, 9});
    const tg::PreparedLine prepared = tg::_prepare_line_df(frame);
    const tg::LineTable& t = prepared.table;
    EXPECT_TRUE(prepared.has_bands);
    EXPECT_EQ(t.x, (std::vector<Json>{1.0, 1.0, 2.0}));
    EXPECT_EQ(*t.color_label, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(t.y, (std::vector<double>{20.0, 20.0, 7.0}));    // "a" at 1 is the row 20 alone
    EXPECT_EQ(*t.lower_y, (std::vector<double>{18.0, 18.0, 6.0}));  // the missing bound is ignored
    EXPECT_EQ(*t.upper_y, (std::vector<double>{22.0, 22.0, 8.5}));
    EXPECT_FALSE(t.color.has_value());
}

// Rows whose cells differ but draw at one x (dates a fraction of a
// millisecond apart, 0.0 and -0.0) or under one label (two codes labelled
// alike) are one point, drawn at the x of its first row; a missing x
// leaves its row out.
TEST(LineTable, CellsThatDrawAlikeAreOnePointAtTheXOfTheFirst) {
    VizFrame dates = frame_of({0, 0, 0, 0}, {1, 2, 4, 8});
    dates.xDataType = "DATETIME";
    dates.x = Column::datetime({3'000'000'400, 1'000'000'600, 1'000'000'400, 3'000'000'000});
    const tg::LineTable by_date = tg::_prepare_line_df(dates).table;
    EXPECT_EQ(by_date.x, (std::vector<Json>{std::int64_t{1000}, std::int64_t{3000}}));
    EXPECT_EQ(by_date.y, (std::vector<double>{3.0, 4.5}));

    for (const bool negative_first : {false, true}) {
        SCOPED_TRACE(negative_first);
        VizFrame zeros = frame_of({negative_first ? -0.0 : 0.0, negative_first ? 0.0 : -0.0, 1, nan}, {1, 3, 5, 7});
        const tg::PreparedLine read = tg::_prepare_line_df(zeros);
        ASSERT_EQ(read.table.x.size(), 2U);
        EXPECT_EQ(std::signbit(read.table.x[0].get<double>()), negative_first);
        EXPECT_EQ(read.table.y, (std::vector<double>{2.0, 5.0}));
        EXPECT_EQ(read.averaged_points, 1U);
        EXPECT_EQ(read.averaged_rows, 2U);
    }

    VizFrame labelled = frame_of({1, 1, 1, 2, 2}, {1, 2, 3, 4, 6});
    discrete_colors(labelled, {0, 1, 2, 2, 0}, {"a", "b", "a"});
    const tg::LineTable by_label = tg::_prepare_line_df(labelled).table;
    EXPECT_EQ(by_label.x, (std::vector<Json>{1.0, 1.0, 2.0}));
    EXPECT_EQ(*by_label.color_label, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(by_label.y, (std::vector<double>{2.0, 2.0, 5.0}));
}

TEST(LineTable, BandsNeedBothNonEmptyListsOfTheRightLength) {
    VizFrame one_sided = frame_of({1, 2}, {1, 2});
    one_sided.extraData.insert_or_assign("upper_y", Column::float64({2, 3}));
    one_sided.extraData.insert_or_assign("lower_y", Column::float64({}));
    EXPECT_FALSE(tg::_prepare_line_df(one_sided).has_bands);
    VizFrame texts_in = frame_of({1, 2}, {1, 2});
    texts_in.extraData.insert_or_assign("upper_y", Column::object({" 4 ", "high"}));
    texts_in.extraData.insert_or_assign("lower_y", Column::object({0, nullptr}));
    const tg::PreparedLine read = tg::_prepare_line_df(texts_in);
    EXPECT_EQ((*read.table.upper_y)[0], 4.0);
    EXPECT_TRUE(std::isnan((*read.table.upper_y)[1]));
    EXPECT_TRUE(std::isnan((*read.table.lower_y)[1]));
    VizFrame short_band = frame_of({1, 2}, {1, 2});
    bands(short_band, {1}, {2});
    EXPECT_THROW((void)tg::_prepare_line_df(short_band), vexo::ValueError);
    VizFrame short_y = frame_of({1, 2}, {1, 2});
    short_y.y = Column::float64({1});
    EXPECT_THROW((void)tg::_prepare_line_df(short_y), vexo::ValueError);
}

TEST(LineTable, DiscreteXBecomesLabelsSortedAsText) {
    VizFrame frame = frame_of({0, 1, 2, 5, 2.7, -1, nan}, {1, 2, 3, 4, 5, 6, 7});
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = {"low", "mid", "high"};
    EXPECT_EQ(tg::_resolve_x_values(frame, frame.x), texts({"low", "mid", "high", "5", "high", "-1", "nan"}));
    const tg::LineTable t = tg::_prepare_line_df(frame).table;
    EXPECT_EQ(t.x, texts({"-1", "5", "high", "low", "mid", "nan"}));
    EXPECT_EQ(t.y, (std::vector<double>{6, 4, 4, 1, 2, 7}));
    // Without labels the axis is not discrete.
    frame.xDiscreteLabels.clear();
    EXPECT_EQ(tg::_resolve_x_values(frame, frame.x)[3], 5.0);
}

TEST(LineTable, DatesBecomeExactEpochMillisecondsAndMissingStaysMissing) {
    VizFrame frame = frame_of({}, {});
    frame.xDataType = "DATETIME";
    const std::int64_t missing = std::numeric_limits<std::int64_t>::min();
    frame.x = Column::int64({1700000000123456789, 1700000000123500000, 1700000000124500000, -1500000, 0, missing},
                            {true, true, true, true, true, false});
    const std::vector<Json> ms = tg::_resolve_x_values(frame, frame.x);
    // Large counts keep every digit (a double would lose the last ones);
    // halves go to the even millisecond.
    EXPECT_EQ(ms, (std::vector<Json>{1700000000123, 1700000000124, 1700000000124, -2, 0, nullptr}));
    EXPECT_TRUE(ms[0].is_number_integer());
    // Nanoseconds held as doubles convert the same way.
    frame.x = Column::float64({1.7e18, nan});
    EXPECT_EQ(tg::_resolve_x_values(frame, frame.x), (std::vector<Json>{1700000000000, nullptr}));
    // A row without a date belongs to no row of the table.
    frame.x = Column::int64({2000000, 1000000, 0}, {true, true, false});
    frame.y = Column::float64({1, 2, 3});
    frame.color = Column::float64({0, 0, 0});
    frame.size = Column();
    EXPECT_EQ(tg::_prepare_line_df(frame).table.x, (std::vector<Json>{1, 2}));
}

TEST(LineTable, ColourLabelsFallBackToTheCodeOrTheValueText) {
    VizFrame frame = frame_of({}, {});
    discrete_colors(frame, {}, {"a", "b"});
    EXPECT_EQ(tg::_resolve_color_labels(frame, Column::float64({0, 1, 3.0, 1.9, nan})),
              (std::vector<std::string>{"a", "b", "3", "b", "nan"}));
    EXPECT_THROW((void)tg::_resolve_color_labels(frame, Column::float64({INFINITY})), vexo::OverflowError);
    // A colour title "EMPTY" makes no groups: the codes are averaged.
    VizFrame empty_title = frame_of({1, 1}, {1, 2});
    discrete_colors(empty_title, {0, 1}, {"a", "b"});
    empty_title.colorTitle = "EMPTY";
    const tg::LineTable t = tg::_prepare_line_df(empty_title).table;
    EXPECT_FALSE(t.color_label.has_value());
    EXPECT_EQ(*t.color, (std::vector<double>{0.5}));
}

TEST(LinePoints, PairsAreJsonSafeAndKeepRowOrder) {
    tg::LineTable t;
    t.x = {Json(3), Json("b"), Json(nan)};
    t.y = {nan, 2.5, 1.0};
    t.lower_y = std::vector<double>{1.0, nan, 0.5};
    EXPECT_EQ(tg::_pairs(t), Json::parse(R"([[3, null], ["b", 2.5], [null, 1.0]])"));
    EXPECT_TRUE(tg::_pairs(t)[0][0].is_number_integer());
    EXPECT_EQ(tg::_band_pair(t, "lower_y"), Json::parse(R"([[3, 1.0], ["b", null], [null, 0.5]])"));
    EXPECT_THROW((void)tg::_band_pair(t, "upper_y"), vexo::KeyError);
    EXPECT_EQ(tg::_pairs(tg::LineTable{}), Json::array());
}

}  // namespace

// Generated lines over numbers and dates, their rows in order of x, in the
// reverse order and shuffled, with repeated x values and missing ones: each
// point is the mean of the rows of one x (a date's millisecond), in order
// of x, at the x of its first row.
TEST(LineTable, EveryGeneratedLineHasOnePointPerXInOrder) {
    enum class Kind { Floats, Integers, Dates };
    enum class Order { Sorted, Reversed, Shuffled };
    for (const Kind kind : {Kind::Floats, Kind::Integers, Kind::Dates}) {
        for (const Order order : {Order::Sorted, Order::Reversed, Order::Shuffled}) {
            SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << ", order " << static_cast<int>(order));
            constexpr std::size_t kRows = 400;
            vexo::Random rng(static_cast<std::uint64_t>(10 * static_cast<int>(kind) + static_cast<int>(order)));
            // Keys from 0 to 149 (about three rows a key); every 37th row has none.
            std::vector<std::int64_t> keys(kRows);
            for (std::size_t r = 0; r < kRows; ++r) keys[r] = static_cast<std::int64_t>(rng.below(150));
            if (order != Order::Shuffled) std::sort(keys.begin(), keys.end());
            if (order == Order::Reversed) std::reverse(keys.begin(), keys.end());
            std::vector<bool> valid(kRows);
            std::vector<double> ys(kRows);
            for (std::size_t r = 0; r < kRows; ++r) {
                valid[r] = r % 37 != 5;
                ys[r] = std::round(rng.uniform() * 1000.0) / 8.0;
            }
            VizFrame frame = frame_of(std::vector<double>(kRows, 0.0), ys);
            // A date key k is k milliseconds and a few hundred nanoseconds.
            std::vector<std::int64_t> cells(kRows);
            for (std::size_t r = 0; r < kRows; ++r) {
                cells[r] = kind == Kind::Dates ? keys[r] * 1'000'000 + static_cast<std::int64_t>(rng.below(400)) : keys[r];
            }
            if (kind == Kind::Floats) {
                std::vector<double> xs(kRows);
                for (std::size_t r = 0; r < kRows; ++r) xs[r] = valid[r] ? static_cast<double>(keys[r]) / 4.0 : std::nan("");
                frame.x = Column::float64(xs);
            } else {
                frame.x = Column::int64(cells, valid);
                if (kind == Kind::Dates) frame.xDataType = "DATETIME";
            }
            struct Expected {
                std::size_t first;
                double sum = 0;
                std::size_t rows = 0;
            };
            std::map<std::int64_t, Expected> expected;
            for (std::size_t r = 0; r < kRows; ++r) {
                if (!valid[r]) continue;
                Expected& e = expected.try_emplace(keys[r], Expected{r}).first->second;
                e.sum += ys[r];
                ++e.rows;
            }
            const tg::PreparedLine prepared = tg::_prepare_line_df(frame);
            ASSERT_EQ(prepared.table.rows(), expected.size());
            std::size_t point = 0, averaged_rows = 0, averaged_points = 0;
            for (const auto& [key, e] : expected) {
                const Json x = kind == Kind::Floats ? Json(static_cast<double>(key) / 4.0)
                               : kind == Kind::Dates ? Json(key) : Json(cells[e.first]);
                EXPECT_EQ(prepared.table.x[point], x) << "point " << point;
                EXPECT_DOUBLE_EQ(prepared.table.y[point], e.sum / static_cast<double>(e.rows)) << "point " << point;
                if (e.rows > 1) {
                    averaged_rows += e.rows;
                    ++averaged_points;
                }
                ++point;
            }
            EXPECT_EQ(prepared.averaged_rows, averaged_rows);
            EXPECT_EQ(prepared.averaged_points, averaged_points);
        }
    }
}
