// The information cards of text marks: keys, colours, numbers and groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "text_frames.hpp"
#include "vexo/builder/construction/labelglyph/labelglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace text_frames;
namespace lg = vexo::builder::construction::labelglyph;
using vexo::Table;
using vexo::TableBuilder;

// A text table of the given columns, each as JSON cells.
std::shared_ptr<const Table> table_of(const std::vector<std::pair<std::string, std::vector<Json>>>& columns) {
    // An object column takes cells of any JSON kind side by side, so one column can mix floats,
    // integers, texts and null, which the number and colour tests rely on.
    TableBuilder builder;
    for (const auto& [name, cells] : columns) builder.add(name, Column::object(cells));
    return builder.build();
}

// Tells which channels of the mark are shown, in the order _process_text_html takes them. The
// tests fill it by position, as in {false, false, true, false} for z alone, so reordering the
// members would silently change what each test asks for.
struct Flags {
    bool x, y, z, color;
};

// The common way into the code under test: it hands the flags on one by one, checks the result's
// kind and unpacks the list of groups. std::get throws if the result holds something other than
// Json, and errors of the call itself pass through, which the test of infinite values needs.
Json cards_of(const VizFrame& frame, const std::shared_ptr<const Table>& df, Flags f) {
    const auto result = lg::_process_text_html(frame, df, f.x, f.y, f.z, f.color);
    EXPECT_EQ(result.kind, "html");
    return std::get<Json>(result.object);
}

// The shared starting frame, titled "X", "Y" and "Z" and given no palette. The number of cards
// follows the table passed beside it and not this single row. It is const, so a test that needs a
// palette, a title or a data type changes a copy.
const VizFrame kFrame = text_frame({}, {}, Column::float64({0.0}));

TEST(TextCards, NoTableOrNoRowsGiveNoGroups) {
    // Both a null table and a column without cells must give an empty array, not one group without
    // cards, even with every flag set.
    EXPECT_EQ(cards_of(kFrame, nullptr, {true, true, true, true}), Json::array());
    EXPECT_EQ(cards_of(kFrame, table_of({{"x", {}}}), {true, true, true, true}), Json::array());
}

TEST(TextCards, GroupsByLabelWhenBothAxesShowInFirstSeenOrder) {
    // "B" comes before "A" in the rows, so grouping that sorted its labels would fail here. Rows 0
    // and 2 share "B" and row 1 stands between them, so equal labels need not be neighbours to be
    // grouped.
    const auto df = table_of({{"x", {"B", "A", "B"}}, {"y", {"p", "q", "p"}}, {"z", {1.0, 2.0, 3.0}},
                              {"color", {0.0, 0.0, 0.0}}});
    // The colour flag is off although the table has a colour column, so the card colours come from
    // the row positions.
    const Json groups = cards_of(kFrame, df, {true, true, true, false});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]["group_label"], "B");
    EXPECT_EQ(groups[1]["group_label"], "A");
    ASSERT_EQ(groups[0]["cards"].size(), 2u);
    // Cards keep the row order within their group: "B" holds z 1.0 and then 3.0.
    EXPECT_EQ(groups[0]["cards"][1]["value"], 3.0);
    EXPECT_EQ(groups[0]["z_title"], "Z");
    // The card compared next is row 1 of the table but the first of its group. Its colour is still
    // not the first default, so colours count rows over the whole table and do not start again in
    // each group.
    EXPECT_EQ(groups[1]["z_title"], "Z");
    // A full card, keys in order.
    EXPECT_EQ(groups[1]["cards"][0].dump(),
              R"j({"color":"rgba(139, 92, 246, 0.9)","text_color":"#000000","label":"A","sub_label":"q",)j"
              R"j("sub_label_color":"#EC4899","value":2.0,"formatted_value":"2",)j"
              R"j("z_title":"Z"})j");
}

TEST(TextCards, PresenceFlagsDecideTheKeys) {
    // One row serves all the cases, so whatever differs between the expected cards comes from the
    // flags alone.
    const auto df = table_of({{"x", {"a"}}, {"y", {"b"}}, {"z", {5.0}}, {"color", {0.0}}});
    struct Case {
        Flags flags;
        const char* card;
        const char* group_label;
    };
    // The cards are compared as whole texts, so an extra key or another key order fails too.
    // "is_text_only" appears only when neither y nor z is shown. With z alone the z title serves
    // as the label and comes last; with x shown the label is the x value. Without z, "z_title"
    // stays as an empty text.
    const Case cases[] = {
        {{false, false, false, false},
         R"j({"color":"rgba(99, 102, 241, 0.9)","text_color":"#000000","z_title":"","is_text_only":true})j", ""},
        {{true, false, false, false},
         R"j({"color":"rgba(99, 102, 241, 0.9)","text_color":"#000000","label":"a","z_title":"","is_text_only":true})j",
         ""},
        {{false, false, true, false},
         R"j({"color":"rgba(99, 102, 241, 0.9)","text_color":"#000000","value":5.0,"formatted_value":"5",)j"
         R"j("z_title":"Z","label":"Z"})j",
         ""},
        {{true, false, true, false},
         R"j({"color":"rgba(99, 102, 241, 0.9)","text_color":"#000000","label":"a","value":5.0,)j"
         R"j("formatted_value":"5","z_title":"Z"})j",
         ""},
        {{false, true, false, false},
         R"j({"color":"rgba(99, 102, 241, 0.9)","text_color":"#000000","sub_label":"b",)j"
         R"j("sub_label_color":"#6366F1","z_title":""})j",
         ""},
    };
    for (const Case& c : cases) {
        const Json groups = cards_of(kFrame, df, c.flags);
        // Groups by label need both x and y; each of these flag sets lacks one of them, so the row
        // falls into a single group with an empty label.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0]["group_label"], c.group_label);
        EXPECT_EQ(groups[0]["cards"][0].dump(), c.card);
    }
    // A z title "EMPTY" is no title: a z-only card gets the empty label.
    VizFrame untitled = kFrame;
    untitled.zTitle = "EMPTY";
    const Json groups = cards_of(untitled, df, {false, false, true, false});
    EXPECT_EQ(groups[0]["z_title"], "");
    EXPECT_EQ(groups[0]["cards"][0]["label"], "");
}

TEST(TextCards, ColoursFromThePaletteTheDefaultsAndTheChips) {
    std::vector<Json> x, y, codes;
    // Seven rows against six colours make the last row test the wrap: 6 % 6 = 0, the first colour
    // again. The chip texts all differ, so each one takes the next chip colour.
    for (int i = 0; i < 7; ++i) {
        x.push_back("row" + std::to_string(i));
        y.push_back("chip" + std::to_string(i));
    }
    // No palette: the six defaults by row position, the seventh as the first.
    const Json plain = cards_of(kFrame, table_of({{"x", x}, {"y", y}, {"color", std::vector<Json>(7, 0.0)}}),
                                {false, true, false, true});
    // With x hidden all rows are in the one group, so the card index is also the row index.
    const Json& cards = plain[0]["cards"];
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(cards[i]["color"], std::string(lg::DEFAULT_CARD_COLORS[i % 6]));
        EXPECT_EQ(cards[i]["sub_label_color"], std::string(lg::CHIP_PALETTE[i % 6]));
    }

    // Four categories: four palette colours by code, floor modulo outside.
    VizFrame coloured = kFrame;
    coloured.cp = palette({"#FF0000", "#00FF00", "#0000FF", "#FFFF00"});
    // The category codes are integer keys 0 to 3, while the cells below also give codes as floats,
    // texts and a boolean, which must find the same colours.
    for (std::int64_t k = 0; k < 4; ++k) coloured.labelToColor[Json(k)] = "c" + std::to_string(k);
    // With four colours, -1 wraps to 3 and 9 to 1. The text "1" and true both count as code 1.
    // "north", "2.5" and null are no codes and fall back to the defaults by row position: they
    // stand in rows 6, 7 and 8, so they take defaults 0, 1 and 2.
    const std::vector<Json> values = {0.0, 3.0, 2, -1, 9, "1", "north", "2.5", nullptr, true};
    const std::vector<std::string> expected = {"#FF0000",
                                               "#FFFF00",
                                               "#0000FF",
                                               "#FFFF00",
                                               "#00FF00",
                                               "#00FF00",
                                               std::string(lg::DEFAULT_CARD_COLORS[0]),
                                               std::string(lg::DEFAULT_CARD_COLORS[1]),
                                               std::string(lg::DEFAULT_CARD_COLORS[2]),
                                               "#00FF00"};
    const Json by_code =
        cards_of(coloured, table_of({{"color", values}, {"y", std::vector<Json>(values.size(), "same")}}),
                 {false, true, false, true});
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(by_code[0]["cards"][i]["color"], expected[i]) << values[i].dump();
        EXPECT_EQ(by_code[0]["cards"][i]["sub_label_color"], "#6366F1");  // one sub-label, one chip colour
    }
    // Without the colour flag the palette is not used.
    const Json unflagged = cards_of(coloured, table_of({{"color", {0.0}}}), {false, false, false, false});
    // Code 0 would give "#FF0000" from the palette; the first default shows that the code was
    // ignored.
    EXPECT_EQ(unflagged[0]["cards"][0]["color"], std::string(lg::DEFAULT_CARD_COLORS[0]));
}

TEST(TextCards, NumbersAndWhatIsNoNumber) {
    // The fraction in 1234.5 puts all numbers of this column in the form with two decimals, and
    // the text and the null beside it do not disturb that.
    const Json groups = cards_of(kFrame, table_of({{"z", {1234.5, "abc", nullptr, 7, "-0.5"}}}),
                                 {false, false, true, false});
    const Json& cards = groups[0]["cards"];
    EXPECT_EQ(cards[0]["value"], 1234.5);
    EXPECT_EQ(cards[0]["formatted_value"], "1,234.50");
    // A text is shown as the text; only a missing value is "N/A".
    EXPECT_EQ(cards[1]["value"], "abc");
    EXPECT_EQ(cards[1]["formatted_value"], "abc");
    EXPECT_EQ(cards[2]["formatted_value"], "N/A");
    // A missing value keeps its "value" key, holding null, beside the "N/A" meant for display.
    EXPECT_TRUE(cards[2]["value"].is_null());
    EXPECT_EQ(cards[3]["value"], 7.0);
    // The kind is checked apart from the value because JSON numbers 7 and 7.0 compare equal: the
    // integer cell must come out as a float.
    EXPECT_TRUE(cards[3]["value"].is_number_float());
    // A text that reads as a number is formatted as one, here with the two decimals of the column.
    EXPECT_EQ(cards[4]["formatted_value"], "-0.50");
}

TEST(TextCards, TheNumbersOfAMarkShareOneForm) {
    // In the last case -0.001 has a fraction, so 98765 gets ".00" as well. The small value rounds
    // to zero and loses its minus sign, although _format_number alone gives "-0.00" for it. The
    // text "x" has no say in the form.
    const struct {
        std::vector<Json> values;
        std::vector<std::string> shown;
    } cases[] = {
        {{22, 12.4}, {"22.00", "12.40"}},  // one fraction: every number with two decimals
        {{22, 7, -3}, {"22", "7", "-3"}},  // all whole: none
        {{98765, -0.001, "x"}, {"98,765.00", "0.00", "x"}},
    };
    for (const auto& c : cases) {
        // The cards are copied out, not bound by reference, because the list of groups is a
        // temporary that ends with this statement.
        const Json cards = cards_of(kFrame, table_of({{"z", c.values}}), {false, false, true, false})[0]["cards"];
        for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(cards[i]["formatted_value"], c.shown[i]);
    }
}

// A date-time value is a date, with its time of day when it has one, in
// any time zone of the machine; numbers and texts beside it keep theirs.
TEST(TextCards, ADateTimeValueIsShownAsADate) {
    VizFrame frame = kFrame;
    frame.zDataType = "DATETIME";
    // One day in nanoseconds; the cells count nanoseconds from the start of 1970. Day 19783 is
    // 2024-03-01, 8.5 hours more give 08:30, and 3723 seconds give 01:02:03. The sums stay exact
    // in a double, so no rounding can shift the seconds.
    const double day = 86400e9;
    const Json cards = cards_of(frame,
                                table_of({{"z", {-534816000000000000.0, 19783 * day + 8.5 * 3600e9,
                                                 19783 * day + 3723e9, nullptr}}}),
                                {false, false, true, false})[0]["cards"];
    EXPECT_EQ(cards[0]["formatted_value"], "1953-01-20");
    // Seconds are written only when they are not zero, and a value at midnight, like the first
    // one, shows no time at all.
    EXPECT_EQ(cards[1]["formatted_value"], "2024-03-01 08:30");
    EXPECT_EQ(cards[2]["formatted_value"], "2024-03-01 01:02:03");
    EXPECT_EQ(cards[3]["formatted_value"], "N/A");
    // Only the shown text becomes a date; "value" stays the raw number.
    EXPECT_EQ(cards[0]["value"], -534816000000000000.0);
}

// A flag reads as its column writes it (TRUE from R's write.csv).
TEST(TextCards, AFlagIsShownAsItsFileWritesIt) {
    TableBuilder builder;
    // The text for false is passed before the text for true, while the rows hold true first, so
    // swapped texts would show.
    builder.add("z", Column::boolean({true, false}, {}, "FALSE", "TRUE"));
    const Json cards = cards_of(kFrame, builder.build(), {false, false, true, false})[0]["cards"];
    EXPECT_EQ(cards[0]["formatted_value"], "TRUE");
    EXPECT_EQ(cards[1]["formatted_value"], "FALSE");
}

// The contrast ratio of two colours as the web's accessibility guidelines
// reckon it, for "#rrggbb" and "rgba(r, g, b, a)" (laid on white).
double contrast(const std::string& a, const std::string& b) {
    const auto luminance = [](const std::string& colour) {
        double rgb[3] = {0, 0, 0}, alpha = 1;
        if (colour[0] == '#') {
            // Reads two hex digits per channel, so it needs the six-digit form: in "#D8B5A5"
            // channel 1 starts at position 3 and gives "B5", 181.
            for (int c = 0; c < 3; ++c) rgb[c] = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16);
        } else {
            EXPECT_EQ(std::sscanf(colour.c_str(), "rgba(%lf, %lf, %lf, %lf)", &rgb[0], &rgb[1], &rgb[2], &alpha), 4);
        }
        double l = 0;
        const double w[3] = {0.2126, 0.7152, 0.0722};
        for (int c = 0; c < 3; ++c) {
            // Lays the colour on white before measuring: a red of 99 at alpha 0.9 becomes 99 * 0.9
            // + 25.5 = 114.6, or about 0.45 of full.
            const double v = (rgb[c] * alpha + 255 * (1 - alpha)) / 255;
            l += w[c] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double x = luminance(a), y = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The ratio
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(TextCards, TextsReadOnTheirCardsAndChips) {
    // Light, middle and dark card colours, the defaults and every chip.
    VizFrame coloured = kFrame;
    coloured.cp = palette({"#D8B5A5", "#F59E0B", "#6366F1", "#777777", "#4C72B0", "#FFFF00", "#102030"});
    for (std::int64_t k = 0; k < 7; ++k) coloured.labelToColor[Json(k)] = "c" + std::to_string(k);
    std::vector<Json> codes, chips;
    for (int i = 0; i < 7; ++i) {
        // The codes 0 to 6 pick each palette colour once, and the same column is reused for z
        // below.
        codes.push_back(double(i));
        chips.push_back("chip" + std::to_string(i));
    }
    for (const bool with_palette : {true, false}) {
        const Json cards = cards_of(with_palette ? coloured : kFrame,
                                    table_of({{"color", codes}, {"y", chips}, {"z", codes}}),
                                    {false, true, true, with_palette})[0]["cards"];
        ASSERT_EQ(cards.size(), 7u);
        // 4.5 is the least contrast the guidelines ask for text of normal size at level AA.
        for (const Json& card : cards) EXPECT_GE(contrast(card["text_color"], card["color"]), 4.5) << card.dump();
    }
}

// The result is the list of groups and nothing else, whatever the flags: each
// group has exactly "group_label", "z_title" and "cards", and each card only
// the keys of its flags (no key to the colours, no chip ink: those belong to
// the page).
TEST(TextCards, TheResultIsTheListOfGroupsInItsShape) {
    VizFrame coloured = kFrame;
    coloured.cp = palette({"#FF0000", "#00FF00", "#0000FF"});
    coloured.colorTitle = "Segment";
    for (std::int64_t k = 0; k < 3; ++k) coloured.labelToColor[Json(k)] = "s" + std::to_string(k);
    const auto df = table_of({{"x", {"a", "b", "a"}}, {"y", {"p", "q", "p"}}, {"z", {1.0, 2.0, 3.0}},
                              {"color", {2.0, 0.0, 1.0}}});
    // This list is an upper bound, as a card may lack some of these keys; the test of the presence
    // flags pins down which ones each flag brings.
    const std::vector<std::string> card_keys = {"color", "text_color", "label", "sub_label", "sub_label_color",
                                                "value", "formatted_value", "z_title", "is_text_only"};
    for (const Flags flags : {Flags{true, true, true, true}, Flags{false, false, true, true},
                              Flags{true, false, false, true}, Flags{false, true, false, false}}) {
        const Json groups = cards_of(coloured, df, flags);
        ASSERT_FALSE(groups.empty());
        for (const Json& group : groups) {
            // The keys are gathered in the order the group lists them, so the comparison checks
            // their order as well as their names.
            std::vector<std::string> keys;
            for (const auto& [key, value] : group.items()) keys.push_back(key);
            EXPECT_EQ(keys, (std::vector<std::string>{"group_label", "z_title", "cards"})) << group.dump();
            for (const Json& card : group["cards"]) {
                for (const auto& [key, value] : card.items())
                    EXPECT_NE(std::find(card_keys.begin(), card_keys.end(), key), card_keys.end()) << key;
            }
        }
    }
}

TEST(TextCards, InfiniteValuesFailTheWholeMark) {
    const double inf = std::numeric_limits<double>::infinity();
    // One infinite row is enough: the valid 1.0 before it does not come back as a partial result.
    EXPECT_THROW(cards_of(kFrame, table_of({{"z", {1.0, inf}}}), {false, false, true, false}), vexo::OverflowError);
    VizFrame coloured = kFrame;
    coloured.cp = palette({"#FF0000", "#00FF00"});
    // Here z is hidden, so the failure can only come from the colour code, which is read because
    // the colour flag is set.
    EXPECT_THROW(cards_of(coloured, table_of({{"color", {inf}}}), {false, false, false, true}), vexo::OverflowError);
}

}  // namespace
