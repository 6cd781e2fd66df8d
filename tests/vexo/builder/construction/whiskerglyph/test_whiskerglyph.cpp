// The box and violin entry (back end, dispatch by the violin flag), the
// description, the widget and the insights.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <tuple>

#include "box_frames.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace box_frames;

// The name is matched exactly: another back end, another case, a trailing space and the empty
// string all raise ValueError. The frame has no mark, so the case also fixes the order of the
// checks: a back end refused after the mark is looked at could answer with something else.
TEST(BoxEntry, RefusesEveryBackEndButEcharts) {
    VizFrame frame;  // no mark: the back end is checked first
    State state;
    for (const char* backend : {"vtk", "ECharts", "echarts ", ""}) {
        try {
            (void)wg::process_whiskerglyph(frame, state, nullptr, backend);
            // Reached only if the call returns, that is, if the back end was accepted; the message
            // then shows which spelling got through.
            ADD_FAILURE() << backend;
        } catch (const vexo::ValueError& error) {
            // The message quotes the name as it was given, so "echarts " keeps its space and the
            // empty name leaves two quotes side by side.
            EXPECT_EQ(std::string(error.what()),
                      "Box mark does not support backend '" + std::string(backend) + "' \u2014 use 'echarts'");
        }
    }
}

TEST(BoxEntry, TheViolinFlagChoosesTheFigureAndTheDescription) {
    State state;
    struct Case {
        std::shared_ptr<vexo::models::BoxViolin> mark;
        const char* series_type;
        vexo::builder::construction::MarkDescription description;
    };
    auto unset = std::make_shared<vexo::models::BoxViolin>(vexo::models::BoxViolin({.id = 1, .name = "u"}));
    // The second flag of box_mark is the orientation. It shows in the extras only when it is set,
    // so an upright mark has an empty list, and a frame without a mark is drawn and described as
    // an upright box plot.
    const Case cases[] = {
        {box_mark(false, false), "boxplot", {"Box plot", {}}},
        {box_mark(true, true), "custom", {"Violin plot", {"orientation: horizontal"}}},
        // Unset flags hold "UNDEFINED": an upright box plot, as with false.
        {unset, "boxplot", {"Box plot", {}}},
        {nullptr, "boxplot", {"Box plot", {}}},
    };
    for (const Case& c : cases) {
        // Two different values in one category are enough for a figure of either kind, so
        // series[0] exists in each case.
        VizFrame frame = category_frame({"a"}, {0, 0}, {1, 2});
        frame.mark = c.mark;
        const auto result = wg::process_whiskerglyph(frame, state, nullptr, "echarts");
        EXPECT_EQ(option_of(result)["series"][0]["type"], c.series_type);
        const vexo::builder::construction::MarkDescription description = wg::describe_mark(frame, "echarts");
        EXPECT_EQ(description.display_name, c.description.display_name);
        EXPECT_EQ(description.extras, c.description.extras);
    }
    // The widget is one fixed note: an empty frame and the module's own entry, which takes no
    // frame, give the same list.
    const Json info = Json::parse(R"([{"type":"info","title":"BoxViolinNoteTitle","text":"BoxViolinNote"}])");
    EXPECT_EQ(wg::box_widget_descriptors(state, VizFrame()), info);
    EXPECT_EQ(wg::whiskerglyph_module().widgets(state), info);
    EXPECT_EQ(wg::whiskerglyph_module().kind, "BoxViolin");
}

// The entries of one kind ("warnings", "errors") the build journal of the
// state holds.
Json journal_entries(const State& state, const char* kind) {
    // A state without a journal, or a journal without this list, reads as an empty array, so a
    // test can compare with Json::array() whether or not anything was ever written.
    const Json journal = state.get(std::string(vexo::builder::SCENEJOURNAL_KEY));
    return journal.is_object() && journal.contains(kind) ? journal[kind] : Json::array();
}

Json journal_warnings(const State& state) {
    return journal_entries(state, "warnings");
}

TEST(BoxEntry, ValuesWithoutADeclaredRangeStillGiveBoxes) {
    // A value field without fieldMin / fieldMax: null bounds and a zero
    // extent; the span of the values decides that y holds them.
    for (const bool violin : {false, true}) {
        // Category a holds 1 and 2, category b holds 3, 5 and 4, which are not in order: the
        // expected boxes also need the values sorted per category.
        VizFrame frame = category_frame({"a", "b"}, {0, 0, 1, 1, 1}, {1, 2, 3, 5, 4});
        frame.mark = box_mark(violin, false);
        frame.yExtent = 0.0;
        frame.yBounds = {Json(nullptr), Json(nullptr)};
        State state;
        const auto result = wg::process_whiskerglyph(frame, state, nullptr, "echarts");
        ASSERT_EQ(result.kind, "echarts") << violin;
        const Json option = option_of(result);
        EXPECT_EQ(option["xAxis"]["data"], Json::array({"a", "b"}));
        // The violin's overlay collapses the whiskers onto the box.
        Json boxes = Json::array();
        // A violin puts its custom series first and the box overlay second, hence index 1. An item
        // is either the five numbers themselves or an object that carries them under "value"; both
        // are brought to the bare list.
        for (const Json& box : option["series"][violin ? 1 : 0]["data"])
            boxes.push_back(box.is_object() ? box["value"] : box);
        // Quartiles are interpolated between the sorted values. For 1 and 2 the first quartile
        // lies a quarter of the way, at 1.25, and the third at 1.75; for 3, 4, 5 they fall halfway
        // between neighbours, at 3.5 and 4.5.
        EXPECT_EQ(boxes, violin ? Json::parse("[[1.25,1.25,1.5,1.75,1.75],[3.5,3.5,4.0,4.5,4.5]]")
                                : Json::parse("[[1.0,1.25,1.5,1.75,2.0],[3.0,3.5,4.0,4.5,5.0]]"))
            << violin;
        EXPECT_EQ(journal_warnings(state), Json::array());
    }
}

TEST(BoxEntry, AMarkThatDrawsNothingIsAnErrorNamingItsKindAndWhy) {
    struct Case {
        const char* name;
        bool violin;
        std::vector<double> values;
        vexo::builder::Bounds y_bounds;
        double y_extent;
        bool y_discrete;
        std::string error;
        bool x_discrete = true;
    };
    const Json null(nullptr);
    const std::string box = "BoxViolin 'b' (id 1) is not drawn as a box plot: ";
    const std::string violin = "BoxViolin 'b' (id 1) is not drawn as a violin plot: ";
    const std::string no_range = "the values of 'Score' declare no range and hold no two different finite values";
    // Each case breaks one condition and expects its own reason. In "a declared range of zero" the
    // values 1, 2, 3 do differ, yet the bounds 2 to 2 decide: a declared range goes before the
    // span of the values.
    const Case cases[] = {
        {"equal values, no declared range", false, {4, 4, 4}, {null, null}, 0.0, false, box + no_range},
        {"no finite value", true, {NAN, NAN, NAN}, {null, null}, 0.0, false, violin + no_range},
        {"a declared range of zero", false, {1, 2, 3}, {Json(2.0), Json(2.0)}, 0.0, false,
         box + "the declared range of 'Score' is empty"},
        {"both axes discrete", false, {0, 1, 0}, {null, null}, 0.0, true,
         box + "both axes show categories, so no axis holds the values"},
        {"numbers on both axes", false, {1, 2, 3}, {null, null}, 1.0, false,
         box + "neither axis shows categories (a discrete channel on x or y gives the groups of values)", false},
        {"no rows", true, {}, {Json(0.0), Json(1.0)}, 1.0, false, violin + "no category holds a value"},
    };
    for (const Case& c : cases) {
        std::vector<double> codes = {0, 1, 1};
        // Cuts the codes to the number of values, which leaves none for "no rows"; the two columns
        // must have equal length.
        codes.resize(c.values.size());
        VizFrame frame = category_frame({"a", "b"}, codes, c.values);
        frame.mark = box_mark(c.violin, false);
        frame.yExtent = c.y_extent;
        frame.yBounds = c.y_bounds;
        frame.isYDiscrete = c.y_discrete;
        frame.isXDiscrete = c.x_discrete;
        frame.yDiscreteLabels = {"p", "q"};
        State state;
        const auto result = wg::process_whiskerglyph(frame, state, nullptr, "echarts");
        // A mark that cannot be drawn does not throw: the result holds no object, and the journal
        // gets exactly one error and no warning.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(result.object)) << c.name;
        EXPECT_EQ(journal_entries(state, "errors"), Json::array({c.error})) << c.name;
        EXPECT_EQ(journal_warnings(state), Json::array()) << c.name;
    }
}

TEST(BoxInsights, SpreadExtremesAndOverlapOfTheTwoHighestMedians) {
    // A: 6, 10, 14 (median 10, iqr 4); B: 9, 11, 13 (median 11, iqr 2);
    // C: 1, 2, 3, 4 (median 2.5, iqr 1.5); D: one value only.
    const VizFrame frame = category_frame({"A", "B", "C", "D"}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3},
                                          {6, 10, 14, 9, 11, 13, 1, 2, 3, 4, 8});
    const Json insights = wg::compute_insights(frame, nullptr, nullptr);
    // For A the quartiles of 6, 10, 14 are 8 and 12, for B those of 9, 11, 13 are 10 and 12. The
    // two boxes share 10 to 12, hence the overlap of 2. D has no entry, since one value has no
    // spread.
    const Json expected = Json::parse(R"([
      {"type": "category_stats", "categories": {
          "A": {"median": 10.0, "iqr": 4.0, "outliers": 0},
          "B": {"median": 11.0, "iqr": 2.0, "outliers": 0},
          "C": {"median": 2.5, "iqr": 1.5, "outliers": 0}}},
      {"type": "extremes", "highest_median": {"category": "B", "value": 11.0},
                           "lowest_median": {"category": "C", "value": 2.5}},
      {"type": "iqr_overlap", "categories": ["B", "A"], "overlap": 2.0}])");
    EXPECT_EQ(insights, expected);

    // Categories on y only (no x labels): nothing.
    VizFrame no_labels = frame;
    no_labels.xDiscreteLabels.clear();
    EXPECT_TRUE(wg::compute_insights(no_labels, nullptr, nullptr).empty());
}

TEST(BoxInsights, EveryCellSpreadIsThatOfItsSortedValues) {
    // Cells of 2 to 100,000 rows (more rows than one block of the gathering)
    // with ties, far outliers and rows that count in no cell: a NaN or
    // infinite value, a category code out of range or not whole, a colour
    // without a label.
    const std::vector<std::size_t> sizes = {2, 3, 4, 5, 7, 63, 64, 65, 1000, 100000};
    // Ten sizes over five labels and two colours give each size a cell of its own: size k goes to
    // label k % 5 and colour k / 5, so the 65 rows of k = 7 land in "c / q".
    const std::vector<std::string> labels = {"a", "b", "c", "d", "e"};
    std::vector<double> codes, values, colors;
    std::map<std::pair<int, int>, std::vector<double>> expected_cells;
    vexo::Random rng(7);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const int category = static_cast<int>(k % labels.size());
        const int color = static_cast<int>(k / labels.size());
        for (std::size_t i = 0; i < sizes[k]; ++i) {
            // Quarters from 0 to 5, at most 21 different values, so all but the smallest cells
            // must repeat some.
            double value = std::round(rng.uniform() * 20.0) / 4.0;  // ties
            // The first outlier is row 5, which is odd and so becomes -1e6; row 102 becomes +1e6.
            // Cells of up to five rows have none.
            if (i % 97 == 5) value = 1e6 * (i % 2 == 0 ? 1 : -1);  // outliers
            codes.push_back(category);
            values.push_back(value);
            colors.push_back(color);
            expected_cells[{category, color}].push_back(value);
        }
    }
    // These rows go into the frame but not into expected_cells, so counting one of them adds a
    // cell or shifts a summary.
    for (const auto& [code, value, color] : std::vector<std::tuple<double, double, double>>{
             {0, NAN, 0}, {1, INFINITY, 0}, {7, 1.0, 0}, {1.5, 1.0, 0}, {-1, 1.0, 1}, {2, 1.0, 5}}) {
        codes.push_back(code);
        values.push_back(value);
        colors.push_back(color);
    }
    // Rows in a scrambled order, so that every cell's values are spread out.
    std::vector<std::size_t> order(codes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A shuffle from the back: each position swaps with one from 0 to i. Codes, values and colours
    // are then read through the same order, so a row stays together.
    for (std::size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[static_cast<std::size_t>(rng.uniform() * static_cast<double>(i + 1))]);
    std::vector<double> c2, v2, k2;
    for (const std::size_t i : order) {
        c2.push_back(codes[i]);
        v2.push_back(values[i]);
        k2.push_back(colors[i]);
    }
    VizFrame frame = category_frame(labels, c2, v2);
    color_groups(frame, k2, {"p", "q"});

    const Json insights = wg::compute_insights(frame, nullptr, nullptr);
    ASSERT_FALSE(insights.empty());
    const Json& categories = insights[0]["categories"];
    // With the loop below, which looks up each expected key, equal sizes mean that no unexpected
    // cell can slip in.
    ASSERT_EQ(categories.size(), expected_cells.size());
    for (const auto& [cell, cell_values] : expected_cells) {
        const std::string key = labels[static_cast<std::size_t>(cell.first)] + " / " + (cell.second == 0 ? "p" : "q");
        const auto five = wg::_five_number_summary(cell_values);
        ASSERT_TRUE(five) << key;
        // With colour groups an entry also names its category and colour, which the plain category
        // entries of the test above do not. Indices 1, 2 and 3 of the summary are the first
        // quartile, the median and the third quartile.
        const Json want = {{"category", labels[static_cast<std::size_t>(cell.first)]},
                           {"color", cell.second == 0 ? "p" : "q"},
                           {"median", vexo::round_to((*five)[2], 4)},
                           {"iqr", vexo::round_to((*five)[3] - (*five)[1], 4)},
                           {"outliers", vexo::builder::insights::iqr_outliers(cell_values)}};
        EXPECT_EQ(categories[key], want) << key << " of " << cell_values.size() << " values";
    }
}

TEST(BoxInsights, ColourModeKeysFollowCodeOrderAndTiesKeepStorageOrder) {
    VizFrame frame = category_frame({"c"}, {0, 0, 0, 0, 0}, {1, 3, 1, 3, 5});
    color_groups(frame, {0, 0, 1, 1, 2}, {"beta", "alpha"});  // code 2 has no label
    const Json insights = wg::compute_insights(frame, nullptr, nullptr);
    ASSERT_EQ(insights.size(), 3u);
    const Json& categories = insights[0]["categories"];
    // "beta" has code 0 and "alpha" code 1, so sorting the keys by name would fail here.
    EXPECT_EQ(keys_of(categories), (std::vector<std::string>{"c / beta", "c / alpha"}));
    EXPECT_EQ(categories["c / beta"],
              Json::parse(R"({"category":"c","color":"beta","median":2.0,"iqr":1.0,"outliers":0})"));
    // Equal medians: the later group is the highest, the earlier the lowest.
    EXPECT_EQ(insights[1]["highest_median"]["category"], "c / alpha");
    EXPECT_EQ(insights[1]["lowest_median"]["category"], "c / beta");
    // Both groups hold 1 and 3, so both boxes run from 1.5 to 2.5 and overlap by 1. The later of
    // the two tied groups comes first, as it does for the highest median.
    EXPECT_EQ(insights[2]["categories"], Json::array({"c / alpha", "c / beta"}));
    EXPECT_EQ(insights[2]["overlap"], 1.0);

    // A colour value beyond the 64-bit range names no code: an error, not a wrapped integer.
    color_groups(frame, {0, 0, 1, 1, 1e300}, {"beta", "alpha"});
    EXPECT_THROW(wg::compute_insights(frame, nullptr, nullptr), vexo::OverflowError);
}

}  // namespace
