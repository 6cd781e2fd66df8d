/*
 * Pins down how a frame of plot data answers questions about its axes, colours and rows. An index
 * given as JSON is first made a whole number, and that number is then looked up among the labels
 * of an axis or of the colour scale. Along that path a value that is no whole number gives no
 * label, while an infinite one still throws. ColorLabelLookup must agree with color_label_for case
 * by case, and CategoryRows must give the same groups from codes as from texts. Tables of cases
 * carry most of the edge values, and each test builds its own frames, so the tests can run in any
 * order.
 */
#include "vexo/builder/frame/scenepane.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexo/core/errors.hpp"

namespace {

using vexo::Column;
using vexo::Json;
using vexo::builder::ColorLabels;
using vexo::builder::JsonMap;
using vexo::builder::VizFrame;
using vexo::builder::whole_number;
using Labels = std::vector<std::string>;

// NaN and infinity take different routes: NaN fails to convert with a ValueError, which the label
// lookups turn into no label, while infinity raises an OverflowError that reaches their caller.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Returns the error text so that a table can compare it in full. Only ValueError is caught; an
// exception of another type leaves the helper and fails the test.
std::string value_error_message(const VizFrame& vf, const std::string& axis) {
    try {
        (void)vf.is_discrete(axis);
    } catch (const vexo::ValueError& e) {
        return e.what();
    }
    return "no error";
}

TEST(VizFrame, NewFrameHoldsTheInitialValues) {
    const VizFrame vf;
    EXPECT_EQ(vf.seed, 0);
    EXPECT_EQ(vf.cp, nullptr);
    EXPECT_EQ(vf.mark, nullptr);
    // The kind of number is checked apart from its value: timestep starts as an integer, whereas
    // the bounds below start as floats.
    EXPECT_TRUE(vf.timestep.is_number_integer());
    EXPECT_EQ(vf.timestep, 0);
    for (const auto* bounds : {&vf.colorBounds, &vf.xBounds, &vf.yBounds, &vf.zBounds}) {
        EXPECT_TRUE((*bounds)[0].is_number_float());
        EXPECT_TRUE((*bounds)[1].is_number_float());
        EXPECT_EQ((*bounds)[0], 0.0);
        EXPECT_EQ((*bounds)[1], 0.0);
    }
    EXPECT_EQ(vf.sizeScaling, 1.0);
    EXPECT_EQ(vf.xScaling, 1.0);
    EXPECT_EQ(vf.zExtent, 0.0);
    EXPECT_EQ(vf.firstAndLastRowPoints, (std::array<std::int64_t, 2>{0, 0}));
    EXPECT_EQ(vf.x.size(), 0U);
    EXPECT_TRUE(vf.markType.empty());
    EXPECT_TRUE(vf.coordinateSystem.empty());
    EXPECT_TRUE(vf.extraData.empty());

    // A fresh frame answers label questions with false or no value. It neither throws nor hands
    // out an empty list, so callers can ask before anything is filled in.
    EXPECT_FALSE(vf.is_discrete("x"));
    EXPECT_FALSE(vf.axis_labels("y").has_value());
    EXPECT_FALSE(vf.label_for("z", 0).has_value());
    EXPECT_FALSE(vf.color_labels().has_value());
    EXPECT_FALSE(vf.color_label_for(0).has_value());
    EXPECT_FALSE(vf.discrete_color_categories().has_value());
}

TEST(VizFrame, FramesShareNoContainer) {
    VizFrame first;
    // The second frame exists before the first is changed, so a container shared between the two
    // would show the additions made below.
    const VizFrame second;
    first.warnings.push_back("dropped rows");
    first.extraData.insert_or_assign("high", Column::float64({1.0}));
    first.xDiscreteLabels.push_back("a");
    first.labelToColor.insert_or_assign(0, "a");
    first.referenceLines.push_back(Json{{"axis", "x"}});
    EXPECT_TRUE(second.warnings.empty());
    EXPECT_TRUE(second.extraData.empty());
    EXPECT_TRUE(second.xDiscreteLabels.empty());
    EXPECT_TRUE(second.labelToColor.empty());
    EXPECT_TRUE(second.referenceLines.empty());
}

TEST(VizFrame, AxisOutsideXYZFailsWithTheAxisDisplayed) {
    const VizFrame vf;
    // Matching is exact: upper case and a trailing blank are rejected. The message shows the axis
    // in single quotes, or in double quotes when the text itself holds a single quote, and a
    // backslash or line break appears in escaped form.
    const struct {
        std::string axis;
        std::string message;
    } cases[] = {
        {"w", "axis must be one of ('x', 'y', 'z'), got 'w'"},
        {"X", "axis must be one of ('x', 'y', 'z'), got 'X'"},
        {"x ", "axis must be one of ('x', 'y', 'z'), got 'x '"},
        {"", "axis must be one of ('x', 'y', 'z'), got ''"},
        {"it's", "axis must be one of ('x', 'y', 'z'), got \"it's\""},
        {"a\\b\n", "axis must be one of ('x', 'y', 'z'), got 'a\\\\b\\n'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_error_message(vf, c.axis), c.message);
        // The axis is checked before the labels: this frame has none, yet a bad name throws here
        // where a good name would give no value.
        EXPECT_THROW((void)vf.axis_labels(c.axis), vexo::ValueError);
        EXPECT_THROW((void)vf.label_for(c.axis, 0), vexo::ValueError);
    }
}

TEST(VizFrame, AnAxisIsDiscreteOnlyWithItsFlagAndLabels) {
    VizFrame vf;
    vf.isXDiscrete = true;  // flag without labels
    EXPECT_FALSE(vf.is_discrete("x"));
    EXPECT_FALSE(vf.axis_labels("x").has_value());

    vf.isXDiscrete = false;  // labels without flag
    vf.xDiscreteLabels = {"a", "b"};
    EXPECT_FALSE(vf.is_discrete("x"));
    EXPECT_FALSE(vf.axis_labels("x").has_value());

    vf.isXDiscrete = true;
    EXPECT_TRUE(vf.is_discrete("x"));
    // Flag and labels belong to one axis; making x discrete leaves y as it was.
    EXPECT_FALSE(vf.is_discrete("y"));
    auto labels = vf.axis_labels("x");
    ASSERT_TRUE(labels.has_value());
    EXPECT_EQ(*labels, (Labels{"a", "b"}));
    labels->push_back("changed");  // a new list: the frame keeps its own
    EXPECT_EQ(vf.xDiscreteLabels.size(), 2U);
}

TEST(VizFrame, LabelForConvertsTheIndexToAWholeNumber) {
    VizFrame vf;
    vf.isYDiscrete = true;
    vf.yDiscreteLabels = {"a", "b", "c"};
    // The index is cut toward zero and then checked against the three labels: 1.9 becomes 1 and
    // gives "b", and -0.5 becomes 0 and gives "a". 1e30 converts to the largest 64-bit integer,
    // which is merely past the end, so it gives no label and no error.
    const struct {
        const char* name;
        Json index;
        std::optional<std::string> label;
    } cases[] = {
        {"integer", 1, "b"},
        {"float truncated", 1.9, "b"},
        {"negative fraction truncates to 0", -0.5, "a"},
        {"numeric text", "1", "b"},
        {"text with blanks", " 2 ", "c"},
        {"true counts as 1", true, "b"},
        {"false counts as 0", false, "a"},
        {"past the end", 3, std::nullopt},
        {"negative never counts from the end", -1, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"decimal text", "1.5", std::nullopt},
        {"word", "abc", std::nullopt},
        {"empty text", "", std::nullopt},
        {"NaN", kNaN, std::nullopt},
        {"list", Json::array({1}), std::nullopt},
        {"huge float", 1e30, std::nullopt},
        {"huge text", "99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vf.label_for("y", c.index), c.label);
    }
    // Infinity is the exception to the no-label rule: its error is passed on, for either sign.
    EXPECT_THROW((void)vf.label_for("y", kInf), vexo::OverflowError);
    EXPECT_THROW((void)vf.label_for("y", -kInf), vexo::OverflowError);
}

TEST(VizFrame, WholeNumberConversion) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Floats are cut toward zero, so -2.9 gives -2 and not -3. Text may have blanks around it, a
    // sign, and single underscores between digits. Finite values outside the 64-bit range stop at
    // the nearer limit; 2 to the power 63 is one above the maximum and comes out as the maximum.
    const struct {
        Json value;
        std::int64_t expected;
    } ok[] = {
        {7, 7},
        {-7, -7},
        {2.9, 2},
        {-2.9, -2},
        {true, 1},
        {" 7 ", 7},
        {"\t-3\n", -3},
        {"+5", 5},
        {"1_000", 1000},
        {1e30, kMax},
        {-1e30, kMin},
        {"-99999999999999999999", kMin},
        {std::uint64_t{1} << 63, kMax},
    };
    for (const auto& c : ok) EXPECT_EQ(whole_number(c.value), c.expected) << c.value.dump();

    // Null, arrays and objects fail by their type, even when empty, and so raise TypeError instead
    // of ValueError.
    for (const Json& bad : {Json(), Json::array(), Json::object()})
        EXPECT_THROW(whole_number(bad), vexo::TypeError) << bad.dump();
    // Here the type is acceptable but the content is not. The text "2.5" fails although the float
    // 2.5 would be cut to 2, and an underscore must stand singly between digits.
    for (const Json& bad :
         {Json("2.5"), Json("abc"), Json(""), Json("1__0"), Json("_1"), Json("1e3"), Json(kNaN)})
        EXPECT_THROW(whole_number(bad), vexo::ValueError) << bad.dump();
    // Infinity does not stop at the limit as 1e30 does.
    EXPECT_THROW(whole_number(kInf), vexo::OverflowError);
}

TEST(VizFrame, ColorLabelsCopyPositionsOrNumberTheKeys) {
    VizFrame vf;
    vf.useDiscreteColor = true;
    vf.labelToColor.insert_or_assign(0, "low");
    vf.labelToColor.insert_or_assign(1, "high");
    // Integer keys are taken as the positions themselves.
    EXPECT_EQ(vf.color_labels(), (ColorLabels{{0, "low"}, {1, "high"}}));
    EXPECT_EQ(vf.color_label_for(1), "high");
    EXPECT_EQ(vf.color_label_for("0"), "low");
    EXPECT_EQ(vf.color_label_for(2), std::nullopt);
    EXPECT_EQ(vf.color_label_for(-1), std::nullopt);
    EXPECT_EQ(vf.color_label_for("x"), std::nullopt);
    EXPECT_THROW((void)vf.color_label_for(kInf), vexo::OverflowError);

    vf.useDiscreteColor = false;
    EXPECT_EQ(vf.color_labels(), std::nullopt);
    EXPECT_EQ(vf.color_label_for(kInf), std::nullopt);  // no labels: the index is never converted
    // The colour column gets values that would have labels, so the missing answer below comes from
    // the flag alone.
    vf.color = Column::int64({0, 1});
    EXPECT_EQ(vf.discrete_color_categories(), std::nullopt);

    VizFrame named;  // label texts as keys: the k-th key labels position k
    named.useDiscreteColor = true;
    // The values 1 and 2 play no part in the result. Positions follow the order of insertion:
    // "red" is position 0 although "blue" sorts before it.
    named.labelToColor.insert_or_assign("red", 1);
    named.labelToColor.insert_or_assign("blue", 2);
    EXPECT_EQ(named.color_labels(), (ColorLabels{{0, "red"}, {1, "blue"}}));

    VizFrame mixed;  // values in their text form; the later of two equal positions wins
    mixed.useDiscreteColor = true;
    mixed.labelToColor.insert_or_assign(0, 5);
    mixed.labelToColor.insert_or_assign(1, 1.0);
    // The keys 0 and "0" are separate map entries, but both convert to position 0, so "zero"
    // replaces the "5" made from the first entry. The float 1.0 keeps its decimal and becomes
    // "1.0".
    mixed.labelToColor.insert_or_assign("0", "zero");
    EXPECT_EQ(mixed.color_labels(), (ColorLabels{{0, "zero"}, {1, "1.0"}}));
}

// The lookup a frame's construction builds once gives, for every index,
// the label color_label_for gives, whatever the kind of labelToColor keys.
TEST(ColorLabelLookup, GivesTheLabelsOfColorLabelFor) {
    VizFrame positions;  // keys are positions, out of order and with a gap
    positions.useDiscreteColor = true;
    positions.labelToColor.insert_or_assign(3, "three");
    positions.labelToColor.insert_or_assign(0, "zero");
    positions.labelToColor.insert_or_assign(1, "");
    VizFrame named;  // label texts as keys: the k-th key labels position k
    named.useDiscreteColor = true;
    named.labelToColor.insert_or_assign("red", 7);
    named.labelToColor.insert_or_assign("blue", 8);
    // Keeps all the labels and drops only the flag, which must be enough to leave the lookup
    // without labels.
    VizFrame continuous = positions;
    continuous.useDiscreteColor = false;

    const struct {
        const char* name;
        // Held by reference and not by value, because the loop recognises the continuous frame by
        // its address.
        const VizFrame& frame;
        Json index;
        std::optional<std::string> expected;
    } cases[] = {
        {"a position", positions, 3, "three"},
        {"position 0", positions, 0, "zero"},
        {"an empty label", positions, 1, ""},
        {"a float truncated", positions, 3.9, "three"},
        {"a numeric text", positions, " 0 ", "zero"},
        {"a boolean", positions, true, ""},
        {"no such position", positions, 2, std::nullopt},
        {"a negative position", positions, -3, std::nullopt},
        {"no whole number", positions, "three", std::nullopt},
        {"null", positions, nullptr, std::nullopt},
        {"NaN", positions, kNaN, std::nullopt},
        {"named, first", named, 0, "red"},
        {"named, second", named, 1.0, "blue"},
        {"named, past the keys", named, 2, std::nullopt},
        {"continuous colour", continuous, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vexo::builder::ColorLabelLookup lookup(c.frame);
        EXPECT_EQ(lookup.has_labels(), &c.frame != &continuous);
        // A null pointer means no label. An empty label is a real one and comes back as a pointer
        // to an empty text, which is why the pointer is tested and not the text.
        const std::string* found = lookup.find(c.index);
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.expected);
        EXPECT_EQ(c.frame.color_label_for(c.index), c.expected);
    }
    // The prebuilt lookup must let the overflow error through just as color_label_for does.
    EXPECT_THROW((void)vexo::builder::ColorLabelLookup(positions).find(kInf), vexo::OverflowError);
}

// Rows grouped by label: texts in the order of their first row in `order`,
// each group's rows in that order, unlabelled rows in none.
TEST(CategoryRows, GroupsRowsByTextInTheGivenOrder) {
    using Rows = std::vector<std::size_t>;
    const std::vector<std::optional<std::string>> labels = {"b", std::nullopt, "a", "b", "", "a", "c"};
    // Walking the rows from 6 down to 0 meets "c", "a", "", "b", "a", a row without label, and
    // "b". The first meeting fixes a text's place, and later rows join the group already there.
    const vexo::builder::CategoryRows grouped(labels, {6, 5, 4, 3, 2, 1, 0});
    EXPECT_EQ(grouped.texts, (Labels{"c", "a", "", "b"}));
    // Runs parallel to texts: the entry at a given index holds the rows of the text at that index.
    EXPECT_EQ(grouped.rows, (std::vector<Rows>{{6}, {5, 2}, {4}, {3, 0}}));
    EXPECT_EQ(grouped.rows_of("a"), (Rows{5, 2}));
    EXPECT_EQ(grouped.rows_of(""), (Rows{4}));
    // An unknown text gives an empty list, not an error.
    EXPECT_EQ(grouped.rows_of("d"), Rows{});

    // Only the rows of `order` take part.
    const vexo::builder::CategoryRows some(labels, {3, 2});
    EXPECT_EQ(some.texts, (Labels{"b", "a"}));
    EXPECT_EQ(some.rows_of("b"), Rows{3});
    // Row 6 does carry "c", but it is not in the given order, so the text has no group.
    EXPECT_EQ(some.rows_of("c"), Rows{});
}

// Rows grouped by whole-number codes: the groups the codes' texts give
// the rows in `order`, each text looked up once (two codes of one text are
// one group, a code without a text or rows is none, NaN and codes beyond
// the texts are in none).
TEST(CategoryRows, GroupsRowsByCodeAsByTheirTexts) {
    const double nan = std::nan("");
    // Read through the order below, the codes are 0, 0, 1, 2, 2, 4, 3, 9, NaN. Codes 0 and 2 share
    // the text "a", code 3 has no text, and 9 lies beyond the five texts.
    const std::vector<double> codes = {2, 0, nan, 2, 1, 0, 3, 9, 4};
    const std::vector<std::optional<std::string>> code_texts = {"a", "b", "a", std::nullopt, "e"};
    const std::vector<std::size_t> order = {1, 5, 4, 0, 3, 8, 6, 7, 2};  // by code, stable
    std::vector<std::optional<std::string>> labels(codes.size());
    for (std::size_t row = 0; row < codes.size(); ++row) {
        // NaN is ruled out before the cast, since converting it to an unsigned integer is
        // undefined. Rows that fail the test keep no label: row 2 with NaN and row 7 with code 9.
        if (!std::isnan(codes[row]) && codes[row] < static_cast<double>(code_texts.size())) {
            labels[row] = code_texts[static_cast<std::size_t>(codes[row])];
        }
    }
    const vexo::builder::CategoryRows by_code(code_texts, codes, order);
    const vexo::builder::CategoryRows by_text(labels, order);
    EXPECT_EQ(by_code.texts, (Labels{"a", "b", "e"}));
    EXPECT_EQ(by_code.texts, by_text.texts);
    EXPECT_EQ(by_code.rows, by_text.rows);
    // Rows 1 and 5 come from code 0 and rows 0 and 3 from code 2, joined in the order in which
    // they were given.
    EXPECT_EQ(by_code.rows_of("a"), (std::vector<std::size_t>{1, 5, 0, 3}));
}

TEST(VizFrame, DiscreteColorCategoriesHasTwoEmptyAnswers) {
    VizFrame vf;
    vf.useDiscreteColor = true;
    vf.labelToColor.insert_or_assign(0, "a");
    vf.labelToColor.insert_or_assign(1, "b");
    vf.labelToColor.insert_or_assign(2, "c");

    // An empty list means the column has no values at all; no value means it has some, but none
    // with a label. Otherwise the labels come once each in order of position, not of appearance:
    // 2, 0, 2 gives "a", "c". Missing cells are skipped, and so is a position without a label,
    // such as 1,000,000,000.
    const struct {
        const char* name;
        Column color;
        std::optional<Labels> expected;
    } cases[] = {
        {"objects with NaN and null", Column::object({2, 0, 2, kNaN, nullptr}), Labels{"a", "c"}},
        {"floats with NaN", Column::float64({2.0, 0.0, 2.0, kNaN}), Labels{"a", "c"}},
        {"integers with a missing cell", Column::int64({1, 0, 1}, {true, true, false}), Labels{"a", "b"}},
        {"booleans", Column::boolean({true}), Labels{"b"}},
        {"numeric texts", Column::string({"2", " 1 "}), Labels{"b", "c"}},
        {"no value has a label", Column::int64({5, 7}), std::nullopt},
        {"positions far apart", Column::int64({2, 1'000'000'000, 0}), Labels{"a", "c"}},
        {"only missing values", Column::float64({kNaN}), std::nullopt},
        {"no values at all", Column::float64({}), Labels{}},
        {"no values in an object column", Column(), Labels{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the colour column changes between cases; the three labels stay.
        vf.color = c.color;
        EXPECT_EQ(vf.discrete_color_categories(), c.expected);
    }

    VizFrame one;  // 1.0 and 1.7 both name position 1
    one.useDiscreteColor = true;
    one.labelToColor.insert_or_assign(1, "one");
    one.color = Column::float64({1.0, 1.7});
    EXPECT_EQ(one.discrete_color_categories(), Labels{"one"});
}

// Stricter than color_label_for, which answers a text such as "x" with no label: here one value
// that cannot be converted fails the whole call, even beside values that have labels.
TEST(VizFrame, DiscreteColorCategoriesFailsOnAValueThatIsNoWholeNumber) {
    VizFrame vf;
    vf.useDiscreteColor = true;
    vf.labelToColor.insert_or_assign(0, "a");
    vf.color = Column::string({"red"});
    EXPECT_THROW((void)vf.discrete_color_categories(), vexo::ValueError);
    vf.color = Column::float64({0.0, kInf});
    EXPECT_THROW((void)vf.discrete_color_categories(), vexo::OverflowError);
    vf.color = Column::object({0, Json::array({1})});
    EXPECT_THROW((void)vf.discrete_color_categories(), vexo::TypeError);
}

TEST(VizFrame, FieldsAreReachableByLetter) {
    VizFrame vf;
    // The result refers to the frame's own fields, so assigning to its members changes the frame
    // although the variable is a local one.
    auto y = vf.axis("y");
    y.values = Column::float64({1.0, 2.0});
    y.bounds = {1, 2.5};
    y.title = "Height";
    y.isDiscrete = true;
    y.discreteLabels.push_back("low");
    EXPECT_EQ(vf.y.size(), 2U);
    // The bound was given as the integer 1 and must stay an integer, not become 1.0 because its
    // partner is 2.5.
    EXPECT_TRUE(vf.yBounds[0].is_number_integer());
    EXPECT_EQ(vf.yTitle, "Height");
    EXPECT_TRUE(vf.is_discrete("y"));

    // These accessors also return references that can be assigned to, and they take "color" or
    // "size" besides the axis letters.
    vf.values_of("color") = Column::int64({0, 1, 0});
    vf.bounds_of("color") = {0, 1};
    vf.title_of("size") = "Mass";
    vf.data_type_of("color") = "INTEGER";
    EXPECT_EQ(vf.color.size(), 3U);
    EXPECT_EQ(vf.colorBounds[1], 1);
    EXPECT_EQ(vf.sizeTitle, "Mass");
    EXPECT_EQ(vf.colorDataType, "INTEGER");

    // The accepted names differ by accessor: axis refuses "color", and size has a title but
    // neither bounds nor a data type.
    EXPECT_THROW((void)vf.axis("color"), vexo::ValueError);
    EXPECT_THROW((void)vf.values_of("u"), vexo::ValueError);
    EXPECT_THROW((void)vf.data_type_of("size"), vexo::ValueError);
    // Caught by hand because the message is checked too: it says target instead of axis and lists
    // "color" as a fourth choice.
    try {
        (void)vf.bounds_of("size");
        FAIL() << "no error";
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "target must be one of ('x', 'y', 'z', 'color'), got 'size'");
    }
}

TEST(VizFrame, ExtraDataHoldsColumnsAndTitles) {
    VizFrame vf;
    vf.extraData.insert_or_assign("dim4", Column::float64({1.0, 2.0}));
    vf.extraData.insert_or_assign("dim4_title", std::string("width"));
    ASSERT_NE(vf.extra_column("dim4"), nullptr);
    EXPECT_EQ(vf.extra_column("dim4")->size(), 2U);
    // An entry is either a column or a text. Asking for the wrong kind gives null, as does asking
    // for a key that is absent, so callers must test the pointer before using it.
    EXPECT_EQ(vf.extra_column("dim4_title"), nullptr);
    ASSERT_NE(vf.extra_text("dim4_title"), nullptr);
    EXPECT_EQ(*vf.extra_text("dim4_title"), "width");
    EXPECT_EQ(vf.extra_text("dim5_title"), nullptr);
}

TEST(JsonMap, NumbersEqualInValueAreOneKey) {
    JsonMap map;
    map.insert_or_assign(1, "int");
    map.insert_or_assign(1.0, "float");
    map.insert_or_assign(0.0, "zero");
    map.insert_or_assign(-0.0, "negative zero");
    map.insert_or_assign("1", "text");
    // Five insertions leave three keys: 1 with 1.0, 0.0 with -0.0, and the text "1", which stays
    // apart from the number. The later value replaces the earlier one, and a search may use either
    // form of the number.
    EXPECT_EQ(map.size(), 3U);
    EXPECT_EQ(map.find(1)->second, "float");
    EXPECT_EQ(map.find(0)->second, "negative zero");
    EXPECT_EQ(map.find("1")->second, "text");
}

}  // namespace
