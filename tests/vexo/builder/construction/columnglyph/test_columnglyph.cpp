// The bar module: shades and labels, the folding and ordering of rows into
// bars, the chart option in its three colouring modes, the description,
// the ordering control and the ranking insights.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../example_build.hpp"
#include "../mark_frames.hpp"
#include "vexo/builder/construction/columnglyph/columnglyph.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

// Exercises the bar module from small hand-made frames up to a whole example build. The tests pass
// frames made by bar_frame to the label, preparation, option, control and insight functions, and
// compare the results with values worked out by hand. Preparation turns rows into sorted bars, and
// the option tests then look at how those bars appear in the chart JSON. Several tests change one
// frame in place between calls, so their later checks depend on the edits made before them. The
// last test goes through the example builder instead and reads the journal that the build leaves
// in the state.
extern "C" const vexo::builder::construction::MarkModule* vexo_columnglyph_mark_module();

namespace {

using namespace mark_frames;
namespace cg = vexo::builder::construction::columnglyph;
using vexo::models::Ordering;

// A bar frame over the labels: x codes, y values (count mode when
// `counts`), no colour; the x channel carries `ordering`.
VizFrame bar_frame(const std::vector<std::string>& labels, const std::vector<double>& x,
                   const std::vector<double>& y, bool counts = false, Ordering ordering = Ordering::UNDEFINED) {
    auto mark = std::make_shared<vexo::models::BarMark>(vexo::models::BarMark({.id = 1, .name = "b"}));
    auto x_channel = std::make_shared<vexo::models::NumericChannel>(vexo::models::NumericChannel({.id = 1}));
    // The ordering has to sit on the mark's resolved "x" channel, because that is where
    // preparation and the ordering control find it; a frame whose mark is gone falls back to
    // decreasing order.
    x_channel->ordering = ordering;
    mark->_resolved_channels.insert_or_assign("x", x_channel);
    // A y extent of zero is what selects count mode; the 10.0 stands for any measured field, and
    // tests that need counts later set yExtent to zero themselves.
    VizFrame frame = mark_frames::frame_of(mark, x, y, "Item", "Score", counts ? 0.0 : 10.0);
    frame.y = Column::float64(y);
    // With a discrete x, the numbers in x are positions in this label list. Tests of dates or
    // plain numbers switch the flag off and set xDataType instead.
    frame.isXDiscrete = true;
    frame.xDiscreteLabels = labels;
    return frame;
}

// Keeps the drawn order and repeats a label that has several coloured bars, since a row of df_agg
// is one label and colour pair.
std::vector<std::string> bar_labels(const cg::BarPreparation& prep) {
    std::vector<std::string> out;
    for (const auto& bar : prep.df_agg) out.push_back(bar.x);
    return out;
}

// std::get throws if the result holds anything but JSON, so a wrong kind of result fails the test
// here rather than in a later comparison.
Json option_of(VizFrame& frame, State& state) {
    return std::get<Json>(cg::process_columnglyph(frame, state, nullptr, "echarts").object);
}

// ---------------------------------------------------------------- shades

TEST(BarShades, LightenHexMixesTowardWhite) {
    struct Case {
        const char* hex;
        double amount;
        const char* expected;
    };
    // Channels move toward 255 by the amount: 0x54 is 84, and 84 + 0.2 × 171 = 118.2 gives 0x76.
    // Halves go to the even number, so 127.5 becomes 0x80 but 254.5 stays 0xfe. Amounts are held
    // to 0..1, with NaN ending at white. Leading hashes are optional, and text without exactly six
    // digits comes back untouched.
    const Case cases[] = {
        {"#5470c6", 0.2, "#768dd1"}, {"#5470c6", 0.55, "#b2bfe5"}, {"##5470C6", 0.0, "#5470c6"},
        {"#5470c6", -3.0, "#5470c6"}, {"#5470c6", 1.0, "#ffffff"}, {"#5470c6", 7.0, "#ffffff"},
        {"#5470c6", NaN, "#ffffff"},  {"5470c6", 0.2, "#768dd1"},  {"#000000", 0.5, "#808080"},
        {"#fefefe", 0.5, "#fefefe"},  {"#fff", 0.5, "#fff"},       {"#5470c680", 0.5, "#5470c680"},
        {"", 0.5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cg::_lighten_hex(c.hex, c.amount), c.expected) << c.hex << " " << c.amount;
    // Six characters pass the length rule, so bad digits are an error here, unlike a colour of the
    // wrong length, which is returned as it is.
    EXPECT_THROW(cg::_lighten_hex("#gg0000", 0.2), vexo::ValueError);
}

// ---------------------------------------------------------------- labels

TEST(BarLabels, DiscreteDatetimeAndNumericAxes) {
    VizFrame frame = bar_frame({"A", "B", "C"}, {}, {});
    // Codes are cut toward zero before the lookup: 1.9 finds B and -0.5 finds A. A code outside
    // the list is shown as its own number, so 3 gives "3" and -1 does not wrap round to the last
    // label.
    const auto discrete =
        cg::_resolve_x_labels(frame, Column::float64({0, 2, 3, -1, 1.9, -0.5, NaN, 3.0}));
    const std::vector<std::optional<std::string>> expected_discrete = {"A", "C", "3", "-1", "B", "A", "nan", "3"};
    EXPECT_EQ(discrete, expected_discrete);
    // NaN has a text of its own, but infinity cannot be turned into an integer code, so it raises
    // an error instead of yielding a label.
    EXPECT_THROW(cg::_resolve_x_labels(frame, Column::float64({INFINITY})), vexo::OverflowError);

    frame.isXDiscrete = false;
    frame.xDataType = "DATETIME";
    // Cells are nanoseconds since 1970 in UTC. The part below a second is dropped, so the second
    // cell, one nanosecond short of the next second, shares its label with the first; a negative
    // cell counts back into 1969.
    const auto times =
        cg::_resolve_x_labels(frame, Column::int64({1577836800000000000, 1577836800999999999, -1000000000}));
    const std::vector<std::optional<std::string>> expected_times = {"2020-01-01 00:00:00", "2020-01-01 00:00:00",
                                                                    "1969-12-31 23:59:59"};
    EXPECT_EQ(times, expected_times);

    frame.xDataType = "FLOAT";
    // Numbers take six significant digits with trailing zeros removed, so 2019 stays whole while
    // 1000000, having seven digits, turns to exponent form.
    const auto numbers = cg::_resolve_x_labels(frame, Column::float64({2019, 1000000, 2.5, 0.00001234}));
    const std::vector<std::optional<std::string>> expected_numbers = {"2019", "1e+06", "2.5", "1.234e-05"};
    EXPECT_EQ(numbers, expected_numbers);
}

// ---------------------------------------------------------------- preparation

// The bars are the groups of the rows' own labels (each row labelled as
// _resolve_x_labels labels it), in label order, their means taken in row
// order: also where cells that are one value to a factorisation are
// labelled apart (0.0 and -0.0) or many cells share a label (the seconds
// of one day, the days of a month).
TEST(BarPreparation, TheBarsAreTheGroupsOfEachRowsOwnLabel) {
    struct Case {
        const char* label;
        std::string type;
        Column x;
    };
    // One day in nanoseconds, the unit of the datetime cells; offsets such as 3 * day + 5 and 3 *
    // day + 7 differ as cells but fall in the same second.
    const std::int64_t day = 86'400'000'000'000;
    const Case cases[] = {
        {"signed zeros", "FLOAT", Column::float64({0.0, -0.0, 2.5, -0.0, NaN, 0.0, 2.5})},
        {"seconds of days", "DATETIME",
         Column::datetime({3 * day + 5, 3 * day, 4 * day + 999'999'999, 3 * day + 7, 4 * day, 3 * day, 4 * day})},
        {"months", "DATETIME", Column::datetime({0, 31 * day, 0, 59 * day, 31 * day, 59 * day, 0})},
        {"mixed cells", "FLOAT", Column::object({1, 1.0, "1", nullptr, 2, 1, 2.0})},
    };
    // Powers of two give any set of rows its own sum, so a row folded into the wrong bar changes a
    // height that the comparison can see.
    const std::vector<double> y = {1, 2, 4, 8, 16, 32, 64};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The zeros only give x the right length; bar_frame takes plain doubles, so the datetime
        // and object columns of the cases are put in afterwards.
        VizFrame frame = bar_frame({}, {0, 0, 0, 0, 0, 0, 0}, y, false, Ordering::INCREASING);
        frame.isXDiscrete = false;
        frame.xDataType = c.type;
        frame.x = c.x;
        std::map<std::string, std::pair<double, int>> expected;
        std::vector<std::optional<std::string>> labels;
        // Where a column cannot be labelled, preparation has to refuse it with the same kind of
        // error, so the expected result is then the exception and the case ends there.
        try {
            labels = cg::_resolve_x_labels(frame, frame.x);
        } catch (const vexo::ValueError&) {
            EXPECT_THROW(cg::_prepare_bar_df(frame), vexo::ValueError);
            continue;
        }
        for (std::size_t row = 0; row < labels.size(); ++row) {
            // A row without a label belongs to no bar, so neither its value nor its count may
            // enter a mean.
            if (!labels[row]) continue;
            // Indexing the map creates a zero sum and a zero count at a label's first row, and the
            // binding refers to that entry, so the additions below stay in the map.
            auto& [sum, count] = expected[*labels[row]];
            sum += y[row];
            ++count;
        }
        std::map<std::string, double> bars;
        for (const cg::BarRow& bar : cg::_prepare_bar_df(frame).df_agg) bars[bar.x] = bar.height;
        // Compared before the loop, since the loop walks the expected labels and would not notice
        // a surplus bar.
        ASSERT_EQ(bars.size(), expected.size());
        for (const auto& [label, sum_count] : expected) {
            ASSERT_TRUE(bars.contains(label)) << label;
            // Exact equality holds because sums of these small powers of two have no rounding
            // error, leaving one division that both sides do alike.
            EXPECT_EQ(bars[label], sum_count.first / sum_count.second) << label;
        }
    }
}

TEST(BarPreparation, CountsAndMeansPerLabelWithTitles) {
    // Rows: A, A, B, C(y missing).
    VizFrame frame = bar_frame({"A", "B", "C"}, {0, 0, 1, 2}, {4, 8, 3, NaN});
    // A's height is (4 + 8) / 2 = 6 and B's is 3. C has a row but no value: it keeps its bar and
    // sorts after the bars that have a height.
    const cg::BarPreparation means = cg::_prepare_bar_df(frame);
    ASSERT_EQ(means.df_agg.size(), 3u);
    EXPECT_EQ(means.df_agg[0], (cg::BarRow{"A", std::nullopt, 6.0, std::nullopt}));
    EXPECT_EQ(means.df_agg[1], (cg::BarRow{"B", std::nullopt, 3.0, std::nullopt}));
    // C is checked field by field because NaN is unequal to itself, so comparing whole rows would
    // fail even when the bar is right.
    EXPECT_EQ(means.df_agg[2].x, "C");
    EXPECT_TRUE(std::isnan(means.df_agg[2].height));  // a bar without y value
    EXPECT_EQ(means.y_label, "Score");
    EXPECT_EQ(means.title_text, "Bar chart : \"Score\" by \"Item\"");
    EXPECT_FALSE(means.has_color_variation);

    // The same frame now counts rows: A has two, B and C one apiece, and the tie between them is
    // settled by label.
    frame.yExtent = 0.0;
    frame.xTitle = "";
    const cg::BarPreparation counts = cg::_prepare_bar_df(frame);
    EXPECT_EQ(bar_labels(counts), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(counts.df_agg[0].height, 2.0);
    EXPECT_EQ(counts.df_agg[2].height, 1.0);  // counted whatever its y
    EXPECT_EQ(counts.y_label, "Count");
    EXPECT_EQ(counts.title_text, "Bar chart : Count of \"\"");

    // Two y values against four x rows are refused, and this frame is still in count mode, so
    // preparation checks the lengths even when the heights do not come from y.
    frame.y = Column::float64({1, 2});
    EXPECT_THROW(cg::_prepare_bar_df(frame), vexo::ValueError);
}

TEST(BarPreparation, OrdersByValueNaturallyAndByTheStateKey) {
    // Totals: item2 = 5, item10 = 9, item1 = 1, b = 5 (ties with item2).
    const std::vector<std::string> labels = {"item2", "item10", "item1", "b"};
    const std::vector<double> x = {0, 1, 2, 3};
    const std::vector<double> y = {5, 9, 1, 5};
    struct Case {
        Ordering channel;
        Json state_value;  // null: no key
        std::vector<std::string> expected;
    };
    // A recognised state value beats the channel, while an empty or UNDEFINED one hands the choice
    // back to it. An unknown word does not: SIDEWAYS over an INCREASING channel gives the
    // decreasing default. Natural order compares digit runs as numbers, hence item2 before item10.
    const Case cases[] = {
        {Ordering::UNDEFINED, nullptr, {"item10", "b", "item2", "item1"}},  // default: decreasing, ties a-z
        {Ordering::INCREASING, nullptr, {"item1", "b", "item2", "item10"}},
        {Ordering::NATURAL, nullptr, {"b", "item1", "item2", "item10"}},    // item2 before item10
        {Ordering::NATURAL, "INCREASING", {"item1", "b", "item2", "item10"}},  // the state wins
        {Ordering::NATURAL, "", {"b", "item1", "item2", "item10"}},            // empty: the channel
        {Ordering::NATURAL, "UNDEFINED", {"b", "item1", "item2", "item10"}},
        {Ordering::INCREASING, "SIDEWAYS", {"item10", "b", "item2", "item1"}},  // unknown: decreasing
    };
    for (const Case& c : cases) {
        VizFrame frame = bar_frame(labels, x, y, false, c.channel);
        State state;
        // The key is left out entirely for the null cases, which keeps a missing key apart from
        // one that holds an empty or unknown value.
        if (!c.state_value.is_null()) state.set("bar.xOrdering", c.state_value);
        EXPECT_EQ(bar_labels(cg::_prepare_bar_df(frame, &state)), c.expected)
            << vexo::to_text(c.channel) << " / " << c.state_value.dump();
    }
    // Preparation also takes no state at all, and then the channel's ordering decides.
    VizFrame frame = bar_frame(labels, x, y, false, Ordering::NATURAL);
    EXPECT_EQ(bar_labels(cg::_prepare_bar_df(frame)), (std::vector<std::string>{"b", "item1", "item2", "item10"}));
}

TEST(BarPreparation, DiscreteColoursGroupAndKeepTheirLabelTogether) {
    // x: a, b; colour codes 0 (R) and 1 (B); label 5 has no name.
    VizFrame frame = bar_frame({"a", "b"}, {0, 0, 1, 1}, {1, 1, 1, 1}, true);
    label_colors(frame, {0, 1, 1, 5}, {"R", "B"});
    // Four rows give four label and colour pairs of height 1. Both labels total 2, so they stand a
    // to z, and inside b the colour "5" sorts before "B". Code 5 lies past the two names, so its
    // number becomes its name.
    const cg::BarPreparation prep = cg::_prepare_bar_df(frame);
    EXPECT_TRUE(prep.is_discrete_color);
    EXPECT_FALSE(prep.is_continuous_color);
    // Grouping is needed as soon as one label holds more than one colour; here a has both R and B.
    EXPECT_TRUE(prep.needs_grouping);
    EXPECT_EQ(prep.title_text, "Bar chart : Count of \"Item\" grouped by \"Kind\"");
    const std::vector<cg::BarRow> expected = {
        {"a", "B", 1, std::nullopt}, {"a", "R", 1, std::nullopt}, {"b", "5", 1, std::nullopt}, {"b", "B", 1, std::nullopt}};  // ties: label order
    EXPECT_EQ(prep.df_agg, expected);

    // One colour per label: no grouping.
    label_colors(frame, {0, 0, 1, 1}, {"R", "B"});
    // Two colours are still present, but a is wholly R and b wholly B, so no label has bars to set
    // side by side.
    EXPECT_FALSE(cg::_prepare_bar_df(frame).needs_grouping);
    // All colour values equal: no variation even with discrete colour.
    label_colors(frame, {1, 1, 1, 1}, {"R", "B"});
    const cg::BarPreparation flat = cg::_prepare_bar_df(frame);
    // A single colour value carries no information, so the colour is dropped from the preparation
    // and the bars are not split by it.
    EXPECT_FALSE(flat.has_color_variation);
    EXPECT_FALSE(flat.is_discrete_color);
    EXPECT_FALSE(flat.df_agg[0].color.has_value());
}

// ---------------------------------------------------------------- option

TEST(BarOption, RefusesOtherBackEndsAndBuildsTheSkeletonInOrder) {
    VizFrame frame = bar_frame({"A", "B"}, {0, 1}, {1, 2});
    State state;
    try {
        (void)cg::process_columnglyph(frame, state, nullptr, "vtk");
        FAIL() << "no error";
    } catch (const vexo::ValueError& error) {
        EXPECT_STREQ(error.what(), "Bar mark only supports the echarts backend; got 'vtk'");
    }
    const auto result = cg::process_columnglyph(frame, state, nullptr, "echarts");
    EXPECT_EQ(result.kind, "echarts");
    const Json& option = std::get<Json>(result.object);
    const std::vector<std::string> keys = keys_of(option);
    // Compares just the first nine keys, leaving room for later ones such as dataZoom, which is
    // checked at the end by presence and not by position.
    const std::vector<std::string> head(keys.begin(), keys.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title", "xAxis", "yAxis",
                                              "tooltip", "legend", "series"}));
    EXPECT_EQ(option["renderer"], "svg");
    EXPECT_EQ(option["title"]["textStyle"]["fontWeight"], "600");
    EXPECT_EQ(keys_of(option["xAxis"]),
              (std::vector<std::string>{"type", "name", "data", "nameLocation", "nameGap", "nameTextStyle", "axisLine",
                                        "axisTick", "axisLabel", "splitLine"}));
    EXPECT_EQ(keys_of(option["xAxis"]["axisLabel"]),
              (std::vector<std::string>{"color", "fontFamily", "interval", "hideOverlap", "rotate"}));
    EXPECT_EQ(keys_of(option["yAxis"]["axisLabel"]), (std::vector<std::string>{"color", "fontFamily"}));
    // B comes first because its height is 2 against 1 for A: the axis lists the labels in bar
    // order, not in the order of the frame's label list.
    EXPECT_EQ(option["xAxis"]["data"], Json({"B", "A"}));
    EXPECT_EQ(option["tooltip"]["trigger"], "item");
    EXPECT_EQ(option["legend"]["type"], "plain");
    EXPECT_TRUE(option.contains("dataZoom"));
}

TEST(BarOption, CategoryModeStacksLoneBarsAndGroupsSharedOnes) {
    // Bars: a/R 5, b/B 3, c/B 2.
    VizFrame frame = bar_frame({"a", "b", "c"}, {0, 1, 2}, {5, 3, 2});
    label_colors(frame, {0, 1, 1}, {"R", "B"});
    State state;
    // One category series is made per colour, with a slot for each x label. The bars run a, b, c
    // by height, so R fills the first slot and B the other two, with null where a colour has no
    // bar.
    Json option = option_of(frame, state);
    EXPECT_EQ(option["tooltip"]["trigger"], "axis");
    EXPECT_EQ(option["legend"]["show"], true);
    ASSERT_EQ(option["series"].size(), 2u);
    EXPECT_EQ(option["series"][0]["name"], "R");
    EXPECT_EQ(option["series"][0]["data"], Json({5.0, nullptr, nullptr}));
    EXPECT_EQ(option["series"][1]["data"], Json({nullptr, 3.0, 2.0}));
    EXPECT_EQ(option["series"][0]["itemStyle"], Json({{"color", "#FF0000"}, {"borderRadius", {6, 6, 0, 0}}}));
    EXPECT_EQ(option["series"][1]["itemStyle"]["color"], "#0000FF");  // two colours spread over the palette
    // ECharts reserves side by side room for unstacked series, even where their slots are null.
    // With one colour per label, a shared stack lets the lone bar stand in the middle of its
    // category.
    EXPECT_EQ(keys_of(option["series"][0]).back(), "stack");
    EXPECT_EQ(option["series"][0]["emphasis"], Json({{"focus", "series"}}));

    // a holds R and B: side by side, no stack.
    label_colors(frame, {0, 1, 0}, {"R", "B"});
    frame.x = Column::float64({0, 0, 1});
    option = option_of(frame, state);
    for (const Json& series : option["series"]) EXPECT_FALSE(series.contains("stack"));
    // A palette that gives no colour falls back to one colour.
    frame.cp = std::make_shared<ColorPalette>(ColorPalette({.id = 2}));
    option = option_of(frame, state);
    for (const Json& series : option["series"]) EXPECT_EQ(series["itemStyle"]["color"], "#5470c6");
}

// Each colour's series holds a slot for every x label: labels × colours
// past what a figure draws are refused, naming both counts and the bound,
// before any slot is made.
TEST(BarOption, LabelsTimesColourCategoriesAreBoundedTogether) {
    // With a colour of its own for each label, the chart has just 1001 real bars; it is the
    // product 1001 × 1001 that passes the limit of 1000000.
    const std::size_t n = 1001;  // 1002001 slots
    std::vector<std::string> labels;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::string> colours;
    for (std::size_t i = 0; i < n; ++i) {
        labels.push_back("l" + std::to_string(i));
        colours.push_back("c" + std::to_string(i));
        x.push_back(static_cast<double>(i));
        y.push_back(1.0);
    }
    VizFrame frame = bar_frame(labels, x, y);
    // The x codes serve as colour codes too, which pairs label i with colour i.
    label_colors(frame, x, colours);
    State state;
    try {
        (void)option_of(frame, state);
        // ADD_FAILURE records the failure without leaving the test, so the check below the bound
        // still runs.
        ADD_FAILURE() << "1002001 bar slots were drawn";
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Bar mark: 1001 x labels × 1001 colour categories would draw 1002001 bar slots, more than the "
                  "1000000 a figure draws; colour the bars by a field of fewer categories, or filter the data");
    }
    // Within the bound: every slot, in one pass.
    VizFrame within = bar_frame({labels.begin(), labels.begin() + 999}, {x.begin(), x.begin() + 999},
                                {y.begin(), y.begin() + 999});
    label_colors(within, {x.begin(), x.begin() + 999}, {colours.begin(), colours.begin() + 999});
    // 999 × 999 = 998001 slots, just under the limit. Each series then holds one bar and 998
    // nulls, which is why the bars counted below come to 999 and not 998001.
    const Json option = option_of(within, state);
    ASSERT_EQ(option["series"].size(), 999u);
    std::size_t bars = 0;
    for (const Json& series : option["series"]) {
        EXPECT_EQ(series["data"].size(), 999u);
        for (const Json& slot : series["data"]) bars += slot.is_null() ? 0 : 1;
    }
    EXPECT_EQ(bars, 999u);
}

TEST(BarOption, ContinuousModeColoursEachBarByItsRowsColourValues) {
    // Two rows for a, one each for b and c. Heights (means of y) 2, 5, 3;
    // colour means 0.2, 0.5, 0.9: the scale spans the colour values, not the
    // heights, under the colour channel's title.
    VizFrame frame = bar_frame({"a", "b", "c"}, {0, 0, 1, 2}, {1, 3, 5, 3});
    frame.color = Column::float64({0.1, 0.3, 0.5, 0.9});
    frame.colorTitle = "Temperature";
    State state;
    Json option = option_of(frame, state);
    ASSERT_EQ(option["series"].size(), 1u);
    // This reference, like scale below, points into option and is of no use once option is
    // assigned again, so the later checks index option afresh.
    const Json& series = option["series"][0];
    EXPECT_EQ(series["name"], "Temperature");
    // An item is slot, height, colour mean. The slot is the place on the sorted axis, not the
    // frame's code: b has code 1 but slot 0. For a, the height is (1 + 3) / 2 = 2 and the colour
    // (0.1 + 0.3) / 2 = 0.2.
    EXPECT_EQ(series["data"], Json::parse("[[0, 5.0, 0.5], [1, 3.0, 0.9], [2, 2.0, 0.2]]"));
    EXPECT_EQ(option["xAxis"]["data"], Json({"b", "c", "a"}));
    EXPECT_EQ(series["dimensions"], Json({"Item", "Score", "Temperature"}));
    EXPECT_EQ(series["encode"], Json::parse(R"({"x": 0, "y": 1, "tooltip": [1, 2]})"));
    // A fixed colour on the series would compete with the visual map, which is meant to colour the
    // bars from the third entry of their data.
    EXPECT_FALSE(series["itemStyle"].contains("color"));
    const Json& scale = option["visualMap"][0];
    EXPECT_EQ(keys_of(scale), (std::vector<std::string>{"type", "dimension", "min", "max", "calculable",
                                                        "orient", "align", "right", "top", "itemWidth",
                                                        "itemHeight", "precision", "inRange", "textStyle"}));
    // Counts from zero, so it names the colour mean at the end of an item; 1 would colour the bars
    // by their heights.
    EXPECT_EQ(scale["dimension"], 2);
    EXPECT_EQ(scale["min"], 0.2);
    EXPECT_EQ(scale["max"], 0.9);
    EXPECT_EQ(scale["inRange"]["color"].size(), 32u);
    EXPECT_EQ(option["graphic"][0]["style"]["text"], "Temperature");
    EXPECT_EQ(option["legend"]["show"], false);

    // Equal colour means widen the scale by one; a bar whose rows have no
    // colour value, or no y value, keeps null there (never NaN) and stays
    // out of the scale.
    frame.color = Column::float64({4, 4, 4, NaN});
    frame.y = Column::float64({1, 3, NaN, 3});
    option = option_of(frame, state);
    EXPECT_EQ(option["visualMap"][0]["min"], 4.0);
    EXPECT_EQ(option["visualMap"][0]["max"], 5.0);
    // The slots are c, a, b. c has height 3 but no colour, a has the mean 2 with colour 4, and b,
    // whose one row lacks y, goes last yet keeps its colour.
    EXPECT_EQ(option["series"][0]["data"], Json::parse("[[0, 3.0, null], [1, 2.0, 4.0], [2, null, 4.0]]"));
    // Count mode: the heights count rows, the colour is still their mean.
    VizFrame counts = bar_frame({"a", "b"}, {0, 0, 1}, {0, 0, 0}, true);
    counts.color = Column::float64({10, 20, 40});
    counts.colorTitle = "Score";  // the colour's name may equal another's
    counts.yTitle = "Score";
    option = option_of(counts, state);
    // a has two rows, with colour mean (10 + 20) / 2 = 15, and b has one row at 40. The zeros in y
    // play no part.
    EXPECT_EQ(option["series"][0]["data"], Json::parse("[[0, 2, 15.0], [1, 1, 40.0]]"));
    // The second dimension is named Count even though yTitle is set, because in count mode the
    // height is not the y field.
    EXPECT_EQ(option["series"][0]["dimensions"], Json({"Item", "Count", "Score"}));
    EXPECT_EQ(option["visualMap"][0]["min"], 15.0);
    EXPECT_EQ(option["visualMap"][0]["max"], 40.0);
}

TEST(BarOption, SingleColourModePlainOrThemeShades) {
    VizFrame frame = bar_frame({"a", "b", "c"}, {0, 1, 2}, {3, 2, 1});
    State state;
    Json option = option_of(frame, state);
    ASSERT_EQ(option["series"].size(), 1u);
    EXPECT_EQ(option["series"][0]["name"], "Item");
    EXPECT_EQ(option["series"][0]["itemStyle"], Json({{"color", "#FF0000"}, {"borderRadius", {6, 6, 0, 0}}}));
    EXPECT_EQ(option["legend"]["show"], false);

    frame.xTitle = "A rather long item title";
    frame.cp = palette({"#5470c6"});
    // Theme shades are switched on by the name of the palette that the mark's colour channel
    // refers to, while the base colour to be lightened comes from frame.cp.
    auto channel = std::make_shared<vexo::models::ColorChannel>(vexo::models::ColorChannel({.id = 2}));
    channel->_palette_ref = std::make_shared<ColorPalette>(
        ColorPalette({.id = 3, .name = vexo::models::ColorPaletteName::THEME_AUTO_QUALITATIVE}));
    frame.mark->_resolved_channels.insert_or_assign("color", channel);
    option = option_of(frame, state);
    const Json& series = option["series"][0];
    // A long title is broken at a space to keep the series name narrow.
    EXPECT_EQ(series["name"], "A rather long\nitem title");
    EXPECT_FALSE(series.contains("itemStyle"));
    ASSERT_EQ(series["data"].size(), 3u);
    // The lightening runs evenly from 0 for the first bar to 0.55 for the last, so the middle of
    // three gets 0.275: 84 + 0.275 × 171 = 131, which is 0x83.
    const char* shades[] = {"#5470c6", "#8397d6", "#b2bfe5"};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(series["data"][i]["itemStyle"]["color"], shades[i]);
    EXPECT_EQ(series["data"][0]["value"], 3.0);

    // One bar: the plain series.
    frame.x = Column::float64({0});
    frame.y = Column::float64({1});
    frame.color = Column::float64({0});
    option = option_of(frame, state);
    EXPECT_EQ(option["series"][0]["itemStyle"]["color"], "#5470C6");
}

// The corners a bar is drawn with: its own item style's, else its series'.
Json bar_corners(const Json& series, std::size_t i) {
    const Json& item = series["data"][i];
    // An item may be a bare number or an array, neither of which can hold a style, so the object
    // test comes first; an item's own style overrides that of its series in ECharts.
    if (item.is_object() && item.contains("itemStyle") && item["itemStyle"].contains("borderRadius"))
        return item["itemStyle"]["borderRadius"];
    return series["itemStyle"]["borderRadius"];
}

TEST(BarOption, EveryColouringRoundsTheTipOfBarsBelowZero) {
    // Heights: a 3 (above zero), b -2 (below). The tip of b is its bottom
    // end, whatever the colouring.
    struct Case {
        const char* mode;
        std::function<void(VizFrame&)> colour;
    };
    // One entry per way of colouring. Each edits a freshly built frame with its own mark, so a
    // channel added for one case does not reach the next.
    const std::vector<Case> cases = {
        {"single colour", [](VizFrame&) {}},
        {"theme shades",
         [](VizFrame& frame) {
             auto channel = std::make_shared<vexo::models::ColorChannel>(vexo::models::ColorChannel({.id = 2}));
             channel->_palette_ref = std::make_shared<ColorPalette>(
                 ColorPalette({.id = 3, .name = vexo::models::ColorPaletteName::THEME_AUTO_QUALITATIVE}));
             frame.mark->_resolved_channels.insert_or_assign("color", channel);
         }},
        {"continuous", [](VizFrame& frame) { frame.color = Column::float64({0.1, 0.9}); }},
        {"categories", [](VizFrame& frame) { label_colors(frame, {0, 1}, {"R", "B"}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        VizFrame frame = bar_frame({"a", "b"}, {0, 1}, {3, -2});
        c.colour(frame);
        State state;
        const Json option = option_of(frame, state);
        std::map<std::string, Json> corners;  // x label -> corners of its bar
        for (const Json& series : option["series"]) {
            // Items come in three shapes: a bare height, an object with value and itemStyle, and
            // an array that starts with the slot. The lines below bring them to one height and one
            // slot, so a single pair of checks serves the four modes.
            for (std::size_t i = 0; i < series["data"].size(); ++i) {
                const Json& item = series["data"][i];
                const Json& value = item.is_object() ? item["value"] : item;
                // In category mode the series for R has an empty slot at b, and the one for B at
                // a; recording those would overwrite the corners of the real bar.
                if (value.is_null()) continue;
                const std::size_t slot = value.is_array() ? value[0].get<std::size_t>() : i;
                corners[option["xAxis"]["data"][slot].get<std::string>()] = bar_corners(series, i);
            }
        }
        // ECharts reads the four radii clockwise from the top left, so the first two round the top
        // of a bar and the last two its bottom.
        EXPECT_EQ(corners["a"], Json({6, 6, 0, 0}));
        EXPECT_EQ(corners["b"], Json({0, 0, 6, 6}));
    }
}

TEST(BarOption, CountsTickInWholeRowsAndMeansAsTheyFall) {
    // One or two rows per bar: ECharts would tick the counts at 0.5.
    VizFrame counts = bar_frame({"a", "b"}, {0, 1, 1}, {0, 0, 0}, true);
    State state;
    // minInterval is the smallest gap ECharts may leave between ticks, so 1 keeps them on whole
    // counts. Means such as 0.25 and 0.75 need finer ticks, hence its absence below.
    EXPECT_EQ(option_of(counts, state)["yAxis"]["minInterval"], 1);
    VizFrame means = bar_frame({"a", "b"}, {0, 1}, {0.25, 0.75});
    EXPECT_FALSE(option_of(means, state)["yAxis"].contains("minInterval"));
}

// ---------------------------------------------------------------- surface

// Bars over days: without a chosen ordering they run in time, named by
// their dates; a chosen ordering still sorts them by value, and the panel
// starts on the ordering drawn.
TEST(BarPreparation, BarsOverDaysRunInTimeUnlessAnOrderingIsChosen) {
    constexpr std::int64_t DAY = 86'400'000'000'000;
    constexpr std::int64_t JAN_1 = 1'672'531'200'000'000'000;  // 2023-01-01
    struct Case {
        Ordering channel;
        std::vector<std::string> expected;
        const char* panel;
    };
    const Case cases[] = {
        {Ordering::UNDEFINED, {"2023-01-01", "2023-01-02", "2023-01-03"}, "NATURAL"},
        {Ordering::DECREASING, {"2023-01-02", "2023-01-03", "2023-01-01"}, "DECREASING"},
    };
    for (const Case& c : cases) {
        VizFrame frame = bar_frame({}, {}, {}, false, c.channel);
        frame.isXDiscrete = false;
        frame.xDataType = "DATETIME";
        // The rows are out of time order on purpose: 3 January has 5, 1 January has 1 and 2
        // January has 9. Time order, value order and row order therefore all differ.
        frame.x = Column::int64({JAN_1 + 2 * DAY, JAN_1, JAN_1 + DAY});
        frame.y = Column::float64({5, 1, 9});
        // A constant colour counts as no variation, so the bars are not split.
        frame.color = Column::float64({0, 0, 0});
        EXPECT_EQ(bar_labels(cg::_prepare_bar_df(frame)), c.expected) << vexo::to_text(c.channel);
        // The ordering control is the second descriptor. Its default must name the ordering really
        // drawn, so with none chosen it says NATURAL over dates, not the DECREASING used for
        // categories.
        EXPECT_EQ(cg::bar_widget_descriptors(State(), frame)[1]["default"], c.panel);
    }
}

// Bars over numbers not drawn as categories (years, sizes) stand in the
// numbers' order unless an ordering is chosen; numbers drawn as categories
// keep the ordering by value.
TEST(BarPreparation, BarsOverNumbersRunInTheirOrderUnlessAnOrderingIsChosen) {
    struct Case {
        const char* data_type;
        bool discrete;
        Ordering channel;
        std::vector<std::string> expected;
    };
    // The integer cases give 2019 the value 5, 2 the value 1 and 10 the value 9, so order by value
    // is 10, 2019, 2 and numeric order is 2, 10, 2019. The reals include -2.5, whose sign has to
    // count as part of the number for it to come first.
    const Case cases[] = {
        {"INTEGER", false, Ordering::UNDEFINED, {"2", "10", "2019"}},
        {"FLOAT", false, Ordering::UNDEFINED, {"-2.5", "1.5", "10"}},
        {"INTEGER", false, Ordering::DECREASING, {"10", "2019", "2"}},
        {"INTEGER", true, Ordering::UNDEFINED, {"10", "2019", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data_type) + (c.discrete ? " discrete " : " ") + std::string(vexo::to_text(c.channel)));
        const bool reals = std::string(c.data_type) == "FLOAT";
        VizFrame frame = bar_frame({"2", "10", "2019"}, {}, {}, false, c.channel);
        frame.isXDiscrete = c.discrete;
        frame.xDataType = c.data_type;
        // For the discrete case these are codes into the label list: 2, 0, 1 stand for 2019, 2 and
        // 10, the same rows as in the integer column.
        frame.x = c.discrete ? Column::float64({2, 0, 1}) : reals ? Column::float64({10, -2.5, 1.5})
                                                                  : Column::float64({2019, 2, 10});
        frame.y = Column::float64({5, 1, 9});
        frame.color = Column::float64({0, 0, 0});
        EXPECT_EQ(bar_labels(cg::_prepare_bar_df(frame)), c.expected);
    }
}

TEST(BarSurface, DescriptionAndOrderingControl) {
    VizFrame frame = bar_frame({"a"}, {0}, {1});
    EXPECT_EQ(cg::describe_mark(frame, "vtk").display_name, "Bar chart");
    EXPECT_TRUE(cg::describe_mark(frame, "echarts").extras.empty());

    const std::pair<Ordering, const char*> cases[] = {{Ordering::UNDEFINED, "DECREASING"},
                                                      {Ordering::INCREASING, "INCREASING"},
                                                      {Ordering::NATURAL, "NATURAL"},
                                                      {Ordering::DECREASING, "DECREASING"}};
    State state;
    // The value differs from three of the four expected defaults, so a control that took its
    // default from the state would fail below.
    state.set("bar.xOrdering", "INCREASING");  // not read
    for (const auto& [ordering, expected] : cases) {
        VizFrame f = bar_frame({"a"}, {0}, {1}, false, ordering);
        const Json widgets = cg::bar_widget_descriptors(state, f);
        ASSERT_EQ(widgets.size(), 2u);
        EXPECT_EQ(widgets[0]["type"], "info");
        EXPECT_EQ(widgets[1]["key"], "bar.xOrdering");
        EXPECT_EQ(widgets[1]["items"][2], Json({{"title", "Natural"}, {"value", "NATURAL"}}));
        EXPECT_EQ(widgets[1]["default"], expected);
    }
    // Without a mark there is no x channel to ask, and the control must still come back with the
    // decreasing default.
    frame.mark.reset();
    EXPECT_EQ(cg::bar_widget_descriptors(state, frame)[1]["default"], "DECREASING");

    // The module is fetched through its C entry point, and the null check has to stop the test
    // before the pointer is used.
    const auto* module = vexo_columnglyph_mark_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, "BarMark");
    EXPECT_EQ(module->backends, (std::vector<std::string>{"echarts"}));
}

// ---------------------------------------------------------------- insights

TEST(BarInsights, RankingDominanceAndSpread) {
    struct Case {
        std::vector<std::string> labels;
        std::vector<double> x, y;
        Json expected;
    };
    // The ranking adds up y, where the bars show means: A is 10 + 20 = 30, and C's missing value
    // counts as 0. Bottom lists the last three, still descending, and stays empty for three
    // categories or fewer. The spread is absent when the smallest sum is 0, and totals below zero
    // give neither dominance nor spread. In the P and Q case the row with code 5 has no label and
    // is dropped; the ratio 2.675 / 1.005 = 2.66 is taken before the values are rounded.
    const Case cases[] = {
        {{"A", "B", "C"},
         {0, 0, 1, 2},
         {10, 20, 10, NaN},
         Json::parse(R"([{"type":"ranking","top":[{"category":"A","value":30.0},{"category":"B","value":10.0},
                          {"category":"C","value":0.0}],"bottom":[]},
                         {"type":"dominance","top_category":"A","pct":75.0}])")},
        {{"A", "B", "C", "D"},
         {0, 1, 2, 3},
         {10, 20, 30, 40},
         Json::parse(R"([{"type":"ranking","top":[{"category":"D","value":40.0},{"category":"C","value":30.0},
                          {"category":"B","value":20.0}],
                          "bottom":[{"category":"C","value":30.0},{"category":"B","value":20.0},
                          {"category":"A","value":10.0}]},
                         {"type":"dominance","top_category":"D","pct":40.0},
                         {"type":"spread_ratio","max_min_ratio":4.0}])")},
        {{"P", "Q"},
         {0, 1, 5},
         {2.675, 1.005, 100},
         Json::parse(R"([{"type":"ranking","top":[{"category":"P","value":2.67},{"category":"Q","value":1.0}],
                          "bottom":[]},
                         {"type":"dominance","top_category":"P","pct":72.7},
                         {"type":"spread_ratio","max_min_ratio":2.66}])")},
        {{"A", "B"}, {0, 1}, {-5, -10}, Json::parse(R"([{"type":"ranking","top":[{"category":"A","value":-5.0},
                                                         {"category":"B","value":-10.0}],"bottom":[]}])")},
        {{}, {0, 1}, {1, 2}, Json::array()},
    };
    for (const Case& c : cases) {
        VizFrame frame = bar_frame(c.labels, c.x, c.y);
        if (c.labels.empty()) frame.isXDiscrete = false;
        EXPECT_EQ(cg::compute_insights(frame, nullptr, nullptr), c.expected) << c.expected.dump();
    }
    // One label, two rows and no y in measure mode is an error; count mode accepts an empty y, as
    // the next test shows.
    VizFrame frame = bar_frame({"A"}, {0, 0}, {});
    EXPECT_THROW(cg::compute_insights(frame, nullptr, nullptr), vexo::ValueError);
}

TEST(BarInsights, CountModeRanksTheCountsTheBarsShow) {
    // No y field: the loader's y is all zeros (or empty); the bars count
    // rows, and the ranking follows those counts, not the zeros.
    const Json expected = Json::parse(R"([
        {"type":"ranking","top":[{"category":"C","value":3.0},{"category":"A","value":2.0},
                                 {"category":"B","value":1.0}],
                          "bottom":[{"category":"A","value":2.0},{"category":"B","value":1.0},
                                    {"category":"D","value":1.0}]},
        {"type":"dominance","top_category":"C","pct":42.9},
        {"type":"spread_ratio","max_min_ratio":3.0}])");
    // A has two rows, B one, C three and D one; the NaN row is left out, so the total is 7 and C's
    // share is 3 / 7 = 42.9 per cent. B comes before D because ties go by label.
    const std::vector<double> x = {0, 2, 0, 1, 2, 2, 3, NaN};
    for (const bool zeros : {true, false}) {
        SCOPED_TRACE(zeros ? "zeros" : "empty y");
        VizFrame frame = bar_frame({"A", "B", "C", "D"}, x,
                                   zeros ? std::vector<double>(x.size(), 0.0) : std::vector<double>{}, true);
        EXPECT_EQ(cg::compute_insights(frame, nullptr, nullptr), expected);
        // Preparation insists on a y as long as x, so the bars can be compared with the ranking
        // only when y holds zeros.
        if (!zeros) continue;
        // The same counts as the bars' heights.
        const cg::BarPreparation prep = cg::_prepare_bar_df(frame);
        ASSERT_TRUE(prep.count_mode);
        EXPECT_EQ(prep.df_agg.front().x, "C");
        EXPECT_EQ(prep.df_agg.front().height, 3.0);
    }
}

// ---------------------------------------------------------------- driver

// The fruit example through the driver's own mark table: counts per fruit
// in three store series, the fruits by decreasing total.
TEST(BarBuild, TheCountExampleBecomesOneGroupedBarChart) {
    State state;
    const auto built = example_build::build_example("bars-count", state);
    // The rest reads the built lists, so a specification that failed to parse has to stop the test
    // here.
    ASSERT_TRUE(built.parsed);
    const auto& lists = built.lists;
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    const Json& option = std::get<Json>(lists.vizObjects[0]);
    ASSERT_EQ(option["series"].size(), 3u);
    const std::size_t fruits = option["xAxis"]["data"].size();
    // One total per fruit slot, added up over the store series, since the axis is ordered by a
    // fruit's whole count and not by any one store's bar.
    std::vector<std::int64_t> totals(fruits, 0);
    std::int64_t rows = 0;
    for (const Json& series : option["series"]) {
        EXPECT_FALSE(series.contains("stack"));  // every fruit has several stores: side by side
        for (std::size_t i = 0; i < fruits; ++i) {
            if (series["data"][i].is_null()) continue;
            totals[i] += series["data"][i].get<std::int64_t>();
            rows += series["data"][i].get<std::int64_t>();
        }
    }
    // Walking backwards and asking for ascending order is the same as descending order from the
    // front; fruits with equal totals pass.
    EXPECT_TRUE(std::is_sorted(totals.rbegin(), totals.rend()));
    // The bar heights add up to the number of rows read, so no row was lost or counted twice on
    // its way into a bar.
    EXPECT_EQ(rows, static_cast<std::int64_t>(built.rows));
    // The build writes its journal into the state passed to it, which is how the display name, the
    // insights and an empty error list can be checked after the call.
    const Json journal = state.get("scenejournal");
    EXPECT_EQ(journal["frames"][0]["display_name"], "Bar chart");
    EXPECT_EQ(journal["frames"][0]["data_insights"]["insights"][0]["type"], "ranking");
    EXPECT_TRUE(journal["errors"].empty());
}

}  // namespace
