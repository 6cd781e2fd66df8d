// The shared preparation of box and violin figures: labels, axes, the
// same-field test, five-number summaries, the box grid and the boxplot
// series.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "box_frames.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/channel.hpp"

namespace {

using namespace box_frames;

// The frame starts with no rows and each column is then replaced whole, so the cells can mix
// numbers, text, null and NaN.
TEST(BoxRows, RelabelsDiscreteCodes) {
    VizFrame frame = category_frame({"A", "B", "C"}, {}, {});
    // Codes are cut towards zero before they index the labels: 2.7 gives 2, so "C", and -0.5 gives
    // 0, so "A". The text "2" is read as a code too. 5 and -1 lie outside the three labels and
    // stay as their own text, "b" is no number and stays "b", while null and NaN become empty
    // text.
    const std::vector<Json> cells = {0, 2, 1, 5, -1, nullptr, 1.0, 2.7, -0.5, "2", "b", std::nan("")};
    frame.x = Column::object(cells);
    frame.y = Column::float64(std::vector<double>(cells.size(), 1.0));
    frame.z = Column::float64(std::vector<double>(cells.size(), 7.0));
    frame.color = Column::float64(std::vector<double>(cells.size(), 0.0));
    const wg::BoxTable df = wg::_resolve_discrete_df(frame);
    EXPECT_EQ(df.names(), (std::vector<std::string>{"x", "y", "z", "color"}));
    const std::vector<Json> expected = {"A", "C", "B", "5", "-1", "", "B", "C", "A", "C", "b", ""};
    EXPECT_EQ(df.column("x"), expected);
    EXPECT_EQ(df.column("z").front(), 7.0);  // never relabelled

    // Labels without the flag, or the flag without labels: values stay
    // (the last one, NaN, equals nothing).
    const auto kept = [&] {
        // The lambda holds the frame by reference, so each call sees the flag and labels as they
        // were last changed.
        const std::vector<Json> x = wg::_resolve_discrete_df(frame).column("x");
        return std::vector<Json>(x.begin(), x.end() - 1) == std::vector<Json>(cells.begin(), cells.end() - 1);
    };
    frame.isXDiscrete = false;
    EXPECT_TRUE(kept());
    frame.isXDiscrete = true;
    frame.xDiscreteLabels.clear();
    EXPECT_TRUE(kept());

    // An infinite code cannot be cut to a whole number, so relabelling has to throw instead of
    // choosing a label.
    frame.x = Column::float64({std::numeric_limits<double>::infinity()});
    frame.xDiscreteLabels = {"A"};
    frame.y = frame.z = frame.color = Column::float64({1.0});
    EXPECT_THROW((void)wg::_resolve_discrete_df(frame), vexo::OverflowError);
    // x still holds infinity here, yet the error is now ValueError: columns of unequal length (one
    // row against two) are refused before any code is relabelled.
    frame.y = Column::float64({1.0, 2.0});
    EXPECT_THROW((void)wg::_resolve_discrete_df(frame), vexo::ValueError);
}

TEST(BoxRows, RelabelsColourCodesOnlyWithDiscreteColour) {
    VizFrame frame = category_frame({"A"}, {0, 0, 0, 0}, {1, 2, 3, 4});
    // Codes 0 and 1 get labels below, 2 has none and the last is missing, so one column covers
    // each outcome.
    frame.color = Column::object({0, 1, 2, nullptr});
    frame.labelToColor[std::int64_t{0}] = "low";
    frame.labelToColor[std::int64_t{1}] = "high";
    // The labels are already set, but with useDiscreteColor off the codes come back untouched,
    // null included.
    EXPECT_EQ(wg::_resolve_discrete_df(frame).column("color"), (std::vector<Json>{0, 1, 2, nullptr}));
    frame.useDiscreteColor = true;
    EXPECT_EQ(wg::_resolve_discrete_df(frame).column("color"), (std::vector<Json>{"low", "high", "2", ""}));
}

TEST(BoxAxes, ChoosesValueAndCategoryColumns) {
    const double nan = std::nan("");
    struct Case {
        bool xd, yd;
        double xe, ye;
        std::optional<wg::BoxAxes> expected;
    };
    // The fields run value column, value title, category column, category title; categories on x
    // therefore put "y" first.
    const wg::BoxAxes x_cats{"y", "Y", "x", "X"};
    const wg::BoxAxes y_cats{"x", "X", "y", "Y"};
    const wg::BoxAxes values_on_y{"y", "Y", std::nullopt, std::nullopt};
    const wg::BoxAxes values_on_x{"x", "X", std::nullopt, std::nullopt};
    // With one discrete axis, the other holds the values and needs an extent other than 0; the
    // discrete axis's own extent does not matter, as 0 with 3.5 shows. NaN counts as other than 0,
    // so it passes as a value extent. With no discrete axis, a zero y extent and an x extent of 2
    // put the values on x, two zeros put them on y, and two non-zero extents give nothing.
    const Case cases[] = {
        {true, true, 1, 1, std::nullopt},  {true, false, 1, 0, std::nullopt}, {true, false, 0, 3.5, x_cats},
        {false, true, 0, 1, std::nullopt}, {false, true, nan, 0, y_cats},     {false, false, 1, 1, std::nullopt},
        {false, false, 0, 0, values_on_y}, {false, false, 2, 0, values_on_x}, {false, false, nan, nan, std::nullopt},
    };
    for (const Case& c : cases) {
        VizFrame frame;
        frame.isXDiscrete = c.xd;
        frame.isYDiscrete = c.yd;
        frame.xExtent = c.xe;
        frame.yExtent = c.ye;
        frame.xTitle = "X";
        frame.yTitle = "Y";
        EXPECT_EQ(wg::_resolve_box_axes(frame), c.expected) << c.xd << c.yd << " " << c.xe << " " << c.ye;
    }
}

TEST(BoxRows, ColourRepeatsTheCategoryFieldOnlyForEqualSetFieldIds) {
    using vexo::models::Channel;
    // The field is assigned after construction so that one helper takes both a number and the text
    // "UNDEFINED".
    const auto channel = [](int id, vexo::models::UndefinableInteger field) {
        auto c = std::make_shared<Channel>(Channel({.id = id}));
        c->fieldId = field;
        return c;
    };
    VizFrame frame = category_frame({"A"}, {0}, {1});
    // The mark is kept in a pointer of its own type, shared with the frame, so later changes to
    // its channels are seen through the frame.
    auto mark = box_mark(false, false);
    frame.mark = mark;
    mark->_resolved_channels["color"] = channel(1, 4);
    mark->_resolved_channels["x"] = channel(2, 4);
    mark->_resolved_channels["y"] = channel(3, 5);
    // Colour and x share field 4 although their channel ids are 1 and 2, so it is the field ids
    // that are compared.
    EXPECT_TRUE(wg::_same_field_as_discrete(frame, "x"));
    EXPECT_FALSE(wg::_same_field_as_discrete(frame, "y"));
    for (const std::optional<std::string>& other : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("__cat__"),
                                                   std::optional<std::string>("z")}) {
        EXPECT_FALSE(wg::_same_field_as_discrete(frame, other));
    }
    // Both fields are 0 and so equal, but 0 counts as not set; the same holds for a pair of
    // "UNDEFINED" below.
    mark->_resolved_channels["color"] = channel(1, 0);
    mark->_resolved_channels["x"] = channel(2, 0);
    EXPECT_FALSE(wg::_same_field_as_discrete(frame, "x"));
    mark->_resolved_channels["color"] = channel(1, "UNDEFINED");
    mark->_resolved_channels["x"] = channel(2, "UNDEFINED");
    EXPECT_FALSE(wg::_same_field_as_discrete(frame, "x"));
    frame.mark = nullptr;
    EXPECT_FALSE(wg::_same_field_as_discrete(frame, "x"));
}

TEST(FiveNumbers, MatchHandCheckedQuartiles) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using A = std::array<double, 5>;
    struct Case {
        std::vector<double> values;
        wg::FiveNumbers expected;
    };
    // Quartiles are interpolated between sorted values at position p × (n - 1). For 1, 2, 3, 4 the
    // first quartile sits at 0.25 × 3 = 0.75, which gives 1.75; for six values it sits at 1.25,
    // which gives 2.25.
    const Case cases[] = {
        {{4, 1, 3, 2}, A{1.0, 1.75, 2.5, 3.25, 4.0}},            // even count: median between the middle two
        {{6, 1, 5, 2, 4, 3}, A{1.0, 2.25, 3.5, 4.75, 6.0}},      // even count of six
        {{7}, A{7, 7, 7, 7, 7}},                                 //
        {{3, nan, 1}, A{1.0, 1.5, 2.0, 2.5, 3.0}},               // NaN dropped
        {{1, 2, 3, 4, 100}, A{1.0, 2.0, 3.0, 4.0, 100.0}},       // whiskers reach the extremes
        {{}, std::nullopt},                                      //
        {{nan, nan}, std::nullopt},                              //
    };
    for (const Case& c : cases) EXPECT_EQ(wg::_five_number_summary(c.values), c.expected);
    // Unlike NaN, infinity is kept as a value and becomes the maximum.
    const std::vector<double> with_inf = {1, 2, inf};
    EXPECT_EQ((*wg::_five_number_summary(with_inf))[4], inf);
    // A missing summary turns into five nulls, not an empty array, so a category without data
    // keeps its place in the series.
    EXPECT_EQ(wg::summary_json(std::nullopt), Json::array({nullptr, nullptr, nullptr, nullptr, nullptr}));
}

TEST(BoxGrid, SummarisesEveryCategoryAndColourCell) {
    wg::BoxTable df;
    // Row by row, "2.5" is read as a number and "not a number" is dropped, which leaves category
    // "c" without values.
    df.set_column("x", {"a", "a", "b", "b", "c", "a"});
    df.set_column("y", {1, 3, 10, "2.5", "not a number", 5});
    df.set_column("color", {"red", "blue", "red", "red", "red", "green"});
    using A = std::array<double, 5>;

    const wg::BoxGrid plain = wg::_collect_box_grid(df, {"a", "b", "c", "d"}, "x", "y");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].first);
    // "a" pools 1, 3 and 5 over all colours. "b" holds 2.5 and 10, so its first quartile is 2.5 +
    // 0.25 × 7.5 = 4.375. "d" has no rows at all but still gets a cell.
    EXPECT_EQ(plain[0].second,
              (std::vector<wg::FiveNumbers>{A{1, 2, 3, 4, 5}, A{2.5, 4.375, 6.25, 8.125, 10}, std::nullopt,
                                            std::nullopt}));
    // An empty colour list behaves like no list: one group, not zero.
    EXPECT_EQ(wg::_collect_box_grid(df, {"a"}, "x", "y", std::vector<std::string>{}).size(), 1u);

    // Two colours (one listed twice), three categories; "green" rows
    // belong to no cell.
    const wg::BoxGrid grouped =
        wg::_collect_box_grid(df, {"a", "b", "c"}, "x", "y", std::vector<std::string>{"red", "blue", "red"});
    // The second "red" is merged into the first, and the groups keep the order in which the
    // colours were first listed.
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0].first, "red");
    EXPECT_EQ(grouped[0].second,
              (std::vector<wg::FiveNumbers>{A{1, 1, 1, 1, 1}, A{2.5, 4.375, 6.25, 8.125, 10}, std::nullopt}));
    EXPECT_EQ(grouped[1].first, "blue");
    EXPECT_EQ(grouped[1].second, (std::vector<wg::FiveNumbers>{A{3, 3, 3, 3, 3}, std::nullopt, std::nullopt}));

    // Without categories the single group is still there, with no cells in it.
    EXPECT_TRUE(wg::_collect_box_grid(df, {}, "x", "y")[0].second.empty());
    EXPECT_THROW((void)wg::_collect_box_grid(df, {"a"}, "x", "w"), vexo::KeyError);

    // Categories × colours past what a figure draws: refused before any cell
    // is made.
    std::vector<std::string> categories;
    std::vector<std::string> colours;
    // 1001 × 1001 is 1,002,001 cells, just past the bound of 1,000,000, though either list alone
    // is far below it.
    for (int k = 0; k < 1001; ++k) {
        categories.push_back("c" + std::to_string(k));
        colours.push_back("k" + std::to_string(k));
    }
    EXPECT_THROW((void)wg::_collect_box_grid(df, categories, "x", "y", colours), vexo::ValueError);
}

TEST(BoxSeries, OneSeriesPerColourCycledThroughThePalette) {
    using A = std::array<double, 5>;
    // "g" has no data but must still take its turn in the palette; otherwise "b" would get the
    // second colour instead of wrapping round to the first.
    const wg::BoxGrid grid = {{"r", {A{1, 2, 3, 4, 5}}}, {"g", {std::nullopt}}, {"b", {A{0, 0, 0, 0, 0}}}};
    const Json series = wg::_make_boxplot_series_list(grid, {"#111111", "#222222"}, {.name_prefix = "p:"});
    ASSERT_EQ(series.size(), 3u);
    const char* colors[] = {"#111111", "#222222", "#111111"};
    const char* names[] = {"p:r", "p:g", "p:b"};
    for (std::size_t i = 0; i < 3; ++i) {
        // The keys are compared in order, and boxWidth and z are absent because neither option was
        // given.
        EXPECT_EQ(keys_of(series[i]), (std::vector<std::string>{"type", "name", "data", "itemStyle", "emphasis"}));
        EXPECT_EQ(series[i]["type"], "boxplot");
        EXPECT_EQ(series[i]["name"], names[i]);
        EXPECT_EQ(series[i]["itemStyle"], (Json{{"color", colors[i]}, {"borderColor", colors[i]}, {"opacity", 0.85}}));
    }
    EXPECT_EQ(series[0]["data"], Json::parse("[[1.0,2.0,3.0,4.0,5.0]]"));
    EXPECT_EQ(series[1]["data"], Json::parse("[[null,null,null,null,null]]"));
    EXPECT_TRUE(wg::_make_boxplot_series_list({}, {"#111111"}).empty());
}

TEST(BoxSeries, SingleSeriesColoursBoxesByPositionInPerItemMode) {
    using A = std::array<double, 5>;
    // Four boxes against two colours make the palette wrap, and the empty second box shows whether
    // a missing summary uses up a colour.
    const wg::BoxGrid grid = {{std::nullopt, {A{1, 2, 3, 4, 5}, std::nullopt, A{1, 1, 1, 1, 1}, A{2, 2, 2, 2, 2}}}};
    const Json per_item = wg::_make_boxplot_series_list(grid, {"#111111", "#222222"},
                                                        {.per_item_colors = true,
                                                         .box_width = Json::array({8, 14}),
                                                         .border_override = "#FFFFFF",
                                                         .opacity = 0.9,
                                                         .z = Json(0)});
    ASSERT_EQ(per_item.size(), 1u);
    const Json& s = per_item[0];
    EXPECT_EQ(keys_of(s),
              (std::vector<std::string>{"type", "name", "data", "itemStyle", "emphasis", "boxWidth", "z"}));
    // With neither a colour name nor a prefix, the series falls back to this name.
    EXPECT_EQ(s["name"], "distribution");
    // A z of 0 has to be written out, not mistaken for an option left unset.
    EXPECT_EQ(s["z"], 0);
    EXPECT_EQ(s["itemStyle"], (Json{{"color", "#111111"}, {"borderColor", "#FFFFFF"}, {"opacity", 0.9}}));
    const char* fills[] = {"#111111", "#222222", "#111111", "#222222"};
    ASSERT_EQ(s["data"].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Each record repeats fill and border but not the opacity, which stands on the series
        // alone.
        EXPECT_EQ(s["data"][i]["itemStyle"], (Json{{"color", fills[i]}, {"borderColor", "#FFFFFF"}}));
    }
    // The empty box is a record around five nulls and keeps colour two, so the third box returns
    // to colour one.
    EXPECT_EQ(s["data"][1]["value"], wg::summary_json(std::nullopt));

    // Without a palette: the fallback colour, and no per-item records.
    const Json plain = wg::_make_boxplot_series_list(grid, {}, {.per_item_colors = true, .name_prefix = "Score"});
    // For a series without a colour name, the prefix alone becomes the name.
    EXPECT_EQ(plain[0]["name"], "Score");
    EXPECT_EQ(plain[0]["itemStyle"]["color"], "#5470c6");
    EXPECT_TRUE(plain[0]["data"][0].is_array());
}

}  // namespace
