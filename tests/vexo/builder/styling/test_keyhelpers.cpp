/*
 * Exercises title wrapping, the conversion of a frame's reference lines and shapes into ECharts
 * markLine and markArea entries, and apply_legend, which edits an option object in place. The two
 * entry converters are first checked alone against literal JSON; later tests reuse their output as
 * the data apply_legend should place in a series. Within apply_legend the cases follow the colour
 * caption, the titles and then the series marks, where a missing legend or series skips its own
 * step without stopping the titles. Comparisons through dump() pin the order of keys as well as
 * the values.
 */
#include "vexo/builder/styling/keyhelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace kh = vexo::builder::keyhelpers;
using vexo::Json;
using vexo::builder::VizFrame;

// ---- Title wrapping

TEST(WrapTitle, LinesWordsAndHyphenatedPieces) {
    struct Case {
        const char* label;
        std::string text;
        // Limits the characters of one line, including the hyphen of a broken word. The separator
        // is not counted: at 9, "four five" fills its line exactly although " | " precedes it.
        std::size_t max_chars;
        std::string sep;
        std::string expected;
    };
    // Distinct letters make a lost or doubled character at a break visible. At width 15 the 26
    // letters split into 14 plus a hyphen and 12; with four more they split into 14, 14 and 2.
    const std::string w26 = "abcdefghijklmnopqrstuvwxyz";
    const std::string w30 = w26 + "ABCD";
    // Text within the limit comes back untouched, runs of blanks included; longer text is split at
    // white space and filled greedily. "Alphabe Bravoes" is 7 + 1 + 7 = 15 and fits, "Charlie Del
    // Echoecho" would be 20 and does not. The tail of a broken word is not joined by the next
    // word: 12 letters, a space and "bb" would make 15, yet "bb" starts a new line.
    const std::vector<Case> cases = {
        {"empty", "", 15, "\n", ""},
        {"26-character word", w26, 15, "\n", "abcdefghijklmn-\nopqrstuvwxyz"},
        {"30-character word", w30, 15, "\n", "abcdefghijklmn-\nopqrstuvwxyzAB-\nCD"},
        {"five words", "Alphabe Bravoes Charlie Del Echoecho", 15, "\n",
         "Alphabe Bravoes\nCharlie Del\nEchoecho"},
        {"exactly max chars kept as is", "ab  cd\nef  gh  ", 15, "\n", "ab  cd\nef  gh  "},
        {"one over max is rebuilt", "ab  cd\nef  gh   ", 15, "\n", "ab cd ef gh"},
        {"word of max chars stays whole", "x " + std::string(15, 'w'), 15, "\n",
         "x\n" + std::string(15, 'w')},
        {"word of max + 1", std::string(16, 'w'), 15, "\n", std::string(14, 'w') + "-\nww"},
        {"long word opens and closes its lines", "aa " + w26 + " bb", 15, "\n",
         "aa\nabcdefghijklmn-\nopqrstuvwxyz\nbb"},
        {"only white space", std::string(20, ' '), 15, "\n", ""},
        {"own separator between lines only", "one two three four five", 9, " | ",
         "one two | three | four five"},
        {"two words fit with one space", "abcd efghi jk", 10, "/", "abcd efghi/jk"},
        {"two words one over", "abcd efghij kl", 10, "/", "abcd/efghij kl"},
    };
    for (const auto& c : cases) {
        // The expectations do not stop the loop, so the label tells which row failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(kh::wrap_title(c.text, c.max_chars, c.sep), c.expected);
    }
    // The default arguments must match a width of 15 and a newline separator.
    EXPECT_EQ(kh::wrap_title(w26), "abcdefghijklmn-\nopqrstuvwxyz");
}

// The characters used here take two bytes in UTF-8, so a byte count would see 30 for the first
// text, break a title that fits, and could cut a character in half.
TEST(WrapTitle, CountsCharactersNotBytes) {
    // 15 two-byte characters fit in one line.
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += "\u00e9";
    EXPECT_EQ(kh::wrap_title(fifteen), fifteen);
    // 16 of them: 14 characters and "-", then 2.
    const std::string sixteen = fifteen + "\u00e9";
    // 14 and not 15, because the hyphen takes the last place of a broken line.
    std::string head;
    for (int i = 0; i < 14; ++i) head += "\u00e9";
    EXPECT_EQ(kh::wrap_title(sixteen), head + "-\n\u00e9\u00e9");
    // No-break and ideographic spaces separate words too.
    EXPECT_EQ(kh::wrap_title("Temperature\u00a0in\u3000degrees", 15), "Temperature in\ndegrees");
    // At width 1 a broken piece would hold 1 - 1 = 0 characters beside its hyphen, so the word
    // could not be used up; the call throws instead.
    EXPECT_THROW((void)kh::wrap_title("abc", 1), vexo::ValueError);
}

// ---- Reference lines and areas

Json line(Json axis, Json value) {
    Json out = Json::object();
    // A null argument leaves the key out, so line(nullptr, 5) tests an absent axis and not one
    // stated as null.
    if (!axis.is_null()) out["axis"] = std::move(axis);
    out["value"] = std::move(value);
    return out;
}

// Entries are kept by axis, with exactly "X" or "Y" accepted, and keep the order of the frame's
// lines. Unusable axes are dropped without an error.
TEST(MarkLines, ItemsPerAxisWithFallbacks) {
    VizFrame frame;
    // No reference lines gives an empty array, not null, so callers can iterate or append without
    // a check.
    EXPECT_EQ(kh::_echarts_markline_entries(frame), Json::array());

    Json full = {
        {"axis", "X"}, {"value", 2.5}, {"label", "limit"}, {"style", "DASHED"}, {"color", "#ff0000"}};
    // Style names match by case: "dashed" is not "DASHED" and falls back to dotted. The value 0
    // and the empty label check that zero still counts as a value while an empty text hides the
    // label.
    Json no_colour = {{"axis", "Y"}, {"value", 0}, {"label", ""}, {"style", "dashed"}};
    // A colour stated as null differs from a missing one: null is passed through, while a missing
    // key gives #888888.
    Json null_colour = {{"axis", "Y"}, {"value", 1}, {"color", nullptr}, {"style", "SOLID"}};
    // Six lines go in and three come out. "Z", the lower-case "x" and the line without an axis are
    // dropped from between the others, which also shows that the remaining order holds.
    frame.referenceLines = {full, line("Z", 3), no_colour, line("x", 4), line(nullptr, 5), null_colour};

    const Json items = kh::_echarts_markline_entries(frame);
    // Asserts, because the indexing below relies on three items.
    ASSERT_EQ(items.size(), 3u);
    // The line's colour is used twice, for the stroke and for the label. The axis decides the last
    // key, xAxis here and yAxis in the next two items.
    EXPECT_EQ(items[0].dump(), R"({"lineStyle":{"type":"dashed","color":"#ff0000"},)"
                               R"("label":{"show":true,"formatter":"limit","color":"#ff0000"},"xAxis":2.5})");
    EXPECT_EQ(items[1].dump(), R"({"lineStyle":{"type":"dotted","color":"#888888"},)"
                               R"("label":{"show":false,"formatter":"","color":"#888888"},"yAxis":0})");
    // Without a label key the formatter is an empty string and show is false, the same as for a
    // label stated as "".
    EXPECT_EQ(items[2].dump(), R"({"lineStyle":{"type":"solid","color":null},)"
                               R"("label":{"show":false,"formatter":"","color":null},"yAxis":1})");

    // A missing style is dotted; a line kept without a value fails.
    frame.referenceLines = {{{"axis", "X"}, {"value", 1}}};
    EXPECT_EQ(kh::_echarts_markline_entries(frame)[0]["lineStyle"]["type"], "dotted");
    // The value is required once the axis has been accepted; there is no default for it.
    frame.referenceLines = {{{"axis", "X"}}};
    EXPECT_THROW((void)kh::_echarts_markline_entries(frame), vexo::KeyError);
    // The same missing value does no harm on axis "Z", because the axis filter runs before the
    // value is read. Swapping those two steps would make this call throw.
    frame.referenceLines = {{{"axis", "Z"}}};
    EXPECT_EQ(kh::_echarts_markline_entries(frame), Json::array());
}

// An area is a pair of corners: the first holds x0, y0, the item style and the label, the second
// just x1 and y1. The fill is transparent, so the shape's colour appears on the border and the
// label.
TEST(MarkAreas, OutlinedCornerPairs) {
    VizFrame frame;
    EXPECT_EQ(kh::_echarts_markarea_entries(frame), Json::array());
    Json rect = {{"type", "RECT"},     {"x0", 0},       {"y0", 1}, {"x1", 2}, {"y1", 3}, {"label", "zone"},
                 {"color", "#00ff00"}, {"opacity", 0.2}};
    // Copied from the rectangle and changed in two keys, so equal output can be put down to those
    // keys being ignored.
    Json circle = rect;
    circle["type"] = "CIRCLE";
    circle["opacity"] = 0.9;
    // Just the four coordinates, the least a shape needs; colour and label come from the
    // fallbacks.
    Json bare = {{"x0", 5}, {"y0", 6}, {"x1", 7}, {"y1", 8}};
    frame.referenceShapes = {rect, circle, bare};

    const Json items = kh::_echarts_markarea_entries(frame);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(
        items[0].dump(),
        R"([{"xAxis":0,"yAxis":1,"itemStyle":{"color":"transparent","borderColor":"#00ff00","borderWidth":1},)"
        R"("label":{"show":true,"formatter":"zone","color":"#00ff00"}},{"xAxis":2,"yAxis":3}])");
    EXPECT_EQ(items[1], items[0]);  // type and opacity play no part
    EXPECT_EQ(items[2][0]["itemStyle"]["borderColor"], "#888888");
    EXPECT_EQ(items[2][0]["label"], (Json{{"show", false}, {"formatter", ""}, {"color", "#888888"}}));

    // y1 is missing. As with the value of a line, a coordinate has no fallback and its absence
    // raises KeyError.
    frame.referenceShapes = {{{"x0", 5}, {"y0", 6}, {"x1", 7}}};
    EXPECT_THROW((void)kh::_echarts_markarea_entries(frame), vexo::KeyError);
}

// ---- apply_legend

VizFrame captioned_frame() {
    VizFrame frame;
    // The colour title is the text of the caption; whether a caption appears still depends on the
    // option's legend.
    frame.colorTitle = "Temperature";
    return frame;
}

TEST(ApplyLegend, OnlyTheEchartsBackEnd) {
    const VizFrame frame = captioned_frame();
    Json option = {{"legend", {{"show", true}}}};
    const std::string before = option.dump();
    // Written as try and catch rather than EXPECT_THROW so that the message can be compared too.
    // The ADD_FAILURE reports a call that returns normally.
    try {
        kh::apply_legend(option, frame, {.backend = "vtk"});
        ADD_FAILURE() << "expected ValueError";
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "apply_legend only supports 'echarts', got 'vtk'");
    }
    // The back end is checked before the option is edited, so a refused call leaves no half-made
    // changes.
    EXPECT_EQ(option.dump(), before);

    // Separate copies are needed because each call edits its argument. The three calls must agree:
    // the default, "echarts" by name, and no back end combined with is_3d.
    Json a = option;
    Json b = option;
    Json c = option;
    kh::apply_legend(a, frame);
    kh::apply_legend(b, frame, {.backend = "echarts"});
    kh::apply_legend(c, frame, {.is_3d = true, .backend = std::nullopt});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Without this the equalities above would also hold if the calls did nothing.
    EXPECT_NE(a.dump(), before);
}

// A numeric legend bottom is raised by 30 for the caption: 20 gives 50 and 12.5 gives 42.5. A
// missing, null or percentage bottom gives the fixed 100.
TEST(ApplyLegend, CaptionBottomFollowsTheLegend) {
    struct Case {
        const char* label;
        Json legend;
        Json bottom;  // null: no caption
    };
    // The legend must be an object whose show is stated and true. A missing show counts as hidden,
    // and a list of legends gets no caption even if its first entry is shown.
    const std::vector<Case> cases = {
        {"bottom 20", {{"show", true}, {"bottom", 20}}, 50},
        {"bottom absent", {{"show", true}}, 100},
        {"bottom 12.5", {{"show", true}, {"bottom", 12.5}}, 42.5},
        {"bottom as percentage", {{"show", true}, {"bottom", "10%"}}, 100},
        {"bottom null", {{"show", true}, {"bottom", nullptr}}, 100},
        {"show missing", {{"bottom", 20}}, nullptr},
        {"show false", {{"show", false}}, nullptr},
        {"show 0", {{"show", 0}}, nullptr},
        {"legend list", Json::array({{{"show", true}}}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json option = {{"legend", c.legend}};
        kh::apply_legend(option, captioned_frame());
        EXPECT_EQ(option["legend"], c.legend);  // never changed
        if (c.bottom.is_null()) {
            // The key itself must be absent; an empty graphic list would fail here.
            EXPECT_FALSE(option.contains("graphic"));
            continue;
        }
        ASSERT_EQ(option["graphic"].size(), 1u);
        const Json& caption = option["graphic"][0];
        EXPECT_EQ(caption["bottom"], c.bottom);
        // Checks the kind of number besides its value, so an integer bottom yields an integer: 50
        // and not 50.0.
        EXPECT_EQ(caption["bottom"].is_number_integer(), c.bottom.is_number_integer());
    }
    // No legend at all: no caption.
    Json option = Json::object();
    kh::apply_legend(option, captioned_frame());
    EXPECT_FALSE(option.contains("graphic"));
}

// The caption is an ECharts text element with a fixed id, and that id is how a later call
// recognises it.
TEST(ApplyLegend, CaptionElementAndItsStyle) {
    Json option = {{"legend", {{"show", true}}}};
    kh::apply_legend(option, captioned_frame());
    EXPECT_EQ(
        option["graphic"].dump(),
        R"([{"id":"__legend_color_title__","type":"text","bottom":100,"left":"center",)"
        R"("style":{"text":"Temperature","fill":"#B9B8CE","fontFamily":"Inter Tight, Open Sans, sans-serif",)"
        R"("fontSize":11,"fontWeight":"600","textAlign":"right"}}])");

    // The legend's own text colour replaces the default fill, while font family and size, not
    // stated here, keep their defaults one by one.
    Json coloured = {{"legend", {{"show", true}, {"textStyle", {{"color", "#123456"}}}}}};
    kh::apply_legend(coloured, captioned_frame());
    const Json& style = coloured["graphic"][0]["style"];
    EXPECT_EQ(style["fill"], "#123456");
    EXPECT_EQ(style["fontFamily"], "Inter Tight, Open Sans, sans-serif");
    EXPECT_EQ(style["fontSize"], 11);

    // A caption already there stops a second one, whatever it shows; new
    // captions go after the elements already present.
    Json existing = {
        {"legend", {{"show", true}}},
        {"graphic", Json::array({{{"id", "__legend_color_title__"}, {"style", {{"text", "Old"}}}}})}};
    const std::string before = existing["graphic"].dump();
    kh::apply_legend(existing, captioned_frame());
    EXPECT_EQ(existing["graphic"].dump(), before);

    // The plain string "text" is no object and has no id; the search for an earlier caption must
    // step over it without failing.
    Json others = {{"legend", {{"show", true}}}, {"graphic", Json::array({"text", {{"id", "logo"}}})}};
    kh::apply_legend(others, captioned_frame());
    ASSERT_EQ(others["graphic"].size(), 3u);
    EXPECT_EQ(others["graphic"][2]["id"], "__legend_color_title__");

    // No caption for an empty or "EMPTY" colour title; the titles still come.
    for (const char* title : {"", "EMPTY"}) {
        VizFrame frame;
        frame.colorTitle = title;
        frame.figureTitle = "Figure";
        Json opt = {{"legend", {{"show", true}}}};
        kh::apply_legend(opt, frame);
        EXPECT_FALSE(opt.contains("graphic")) << title;
        EXPECT_EQ(opt["title"]["text"], "Figure");
    }
}

// The title ends up as an object in these cases. Texts from the frame overwrite their own two
// keys, and empty ones leave what is there.
TEST(ApplyLegend, TitlesAndSubtitles) {
    VizFrame frame;
    Json none = Json::object();
    kh::apply_legend(none, frame);
    EXPECT_EQ(none["title"], Json::object());

    // A list of titles is not merged: it is replaced by an empty object, and the text "a" is lost.
    Json listed = {{"title", Json::array({{{"text", "a"}}})}};
    kh::apply_legend(listed, frame);
    EXPECT_EQ(listed["title"], Json::object());

    Json kept = {{"title", {{"text", "Old"}, {"subtext", "Old sub"}, {"left", "center"}}}};
    kh::apply_legend(kept, frame);
    EXPECT_EQ(kept["title"].dump(), R"({"text":"Old","subtext":"Old sub","left":"center"})");

    // Reuses the option from the previous call. The keys are overwritten in place, so "left"
    // survives and the order stays the same; the line break in the title is kept.
    frame.figureTitle = "New\ntitle";
    frame.figureDescription = "Described";
    kh::apply_legend(kept, frame);
    EXPECT_EQ(kept["title"].dump(), R"({"text":"New\ntitle","subtext":"Described","left":"center"})");
}

TEST(ApplyLegend, TextsOfTheSpecificationStayText) {
    // A caption, title, subtitle or reference label that reads like the
    // option's function texts is guarded; ECharts shows it as text.
    const std::string js = std::string(vexo::builder::JSFN_PREFIX) + "function(){alert(1)}";
    // Expected exactly once, directly before the unchanged text.
    const std::string guard(vexo::builder::JSFN_GUARD);
    VizFrame frame;
    // Each text has its own ending, so a value written to the wrong place would not pass for the
    // right one.
    frame.colorTitle = js + "colour";
    frame.figureTitle = js + "title";
    frame.figureDescription = js + "sub";
    frame.referenceLines = {{{"axis", "Y"}, {"value", 1}, {"label", js + "line"}}};
    frame.referenceShapes = {{{"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}, {"label", js + "area"}}};
    Json option = {{"legend", {{"show", true}}}, {"series", Json::array({{{"type", "line"}}})}};
    kh::apply_legend(option, frame);
    EXPECT_EQ(option["graphic"][0]["style"]["text"], guard + js + "colour");
    EXPECT_EQ(option["title"]["text"], guard + js + "title");
    EXPECT_EQ(option["title"]["subtext"], guard + js + "sub");
    EXPECT_EQ(option["series"][0]["markLine"]["data"][0]["label"]["formatter"], guard + js + "line");
    EXPECT_EQ(option["series"][0]["markArea"]["data"][0][0]["label"]["formatter"], guard + js + "area");
}

// At most one mark of each kind, so the sizes checked later count calls and merges directly. The
// line is on axis "Y" and thus is not filtered out.
VizFrame frame_with_marks(bool lines, bool shapes) {
    VizFrame frame;
    if (lines) frame.referenceLines = {{{"axis", "Y"}, {"value", 10}, {"label", "max"}}};
    if (shapes) frame.referenceShapes = {{{"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}}};
    return frame;
}

TEST(ApplyLegend, ReferenceMarksInCartesianSeries) {
    const VizFrame both = frame_with_marks(true, true);
    const Json line_items = kh::_echarts_markline_entries(both);
    const Json area_items = kh::_echarts_markarea_entries(both);

    // Marks depend on the series type: line and bar take them, while pie and scatter3D do not,
    // although plain "scatter" does further down. An object without a type and an element that is
    // no object pass through unchanged.
    Json option = {
        {"series",
         Json::array(
             {{{"type", "line"}},
              {{"type", "pie"}},
              {{"type", "scatter3D"}},
              Json::object(),
              "not a series",
              {{"type", "bar"},
               {"markLine", {{"data", Json::array({{{"yAxis", 1}}})}, {"lineStyle", {{"width", 3}}}}}}})}};
    kh::apply_legend(option, both);
    const Json& series = option["series"];
    EXPECT_EQ(series[0]["markLine"].dump(),
              Json({{"silent", true}, {"symbol", "none"}, {"data", line_items}}).dump());
    EXPECT_EQ(series[0]["markArea"].dump(), Json({{"silent", true}, {"data", area_items}}).dump());
    EXPECT_EQ(series[1], (Json{{"type", "pie"}}));
    EXPECT_EQ(series[2], (Json{{"type", "scatter3D"}}));
    EXPECT_EQ(series[3], Json::object());
    EXPECT_EQ(series[4], "not a series");
    // Earlier items first; the earlier markLine's other keys are dropped.
    Json merged = Json::array({{{"yAxis", 1}}});
    // Appends the frame's entry to the one already in the bar series; the merged list has 1 + 1 =
    // 2 items, in that order.
    merged.insert(merged.end(), line_items.begin(), line_items.end());
    EXPECT_EQ(series[5]["markLine"].dump(),
              Json({{"silent", true}, {"symbol", "none"}, {"data", merged}}).dump());

    // A second call adds no second caption but the entries once more.
    Json twice = {{"legend", {{"show", true}}}, {"series", Json::array({{{"type", "scatter"}}})}};
    // The copy adds a colour title because the caption half of this check needs one; the marks
    // stay the same.
    VizFrame captioned = both;
    captioned.colorTitle = "c";
    kh::apply_legend(twice, captioned);
    kh::apply_legend(twice, captioned);
    // The caption is found by its id and not repeated, whereas mark data has no such check: one
    // entry per call gives 1 + 1 = 2. Callers should therefore apply the legend once per option.
    EXPECT_EQ(twice["graphic"].size(), 1u);
    EXPECT_EQ(twice["series"][0]["markLine"]["data"].size(), 2u);
    EXPECT_EQ(twice["series"][0]["markArea"]["data"].size(), 2u);
}

TEST(ApplyLegend, WhichMarksAndWhichSeriesShapes) {
    struct Case {
        const char* label;
        bool lines;
        bool shapes;
        bool has_mark_line;
        bool has_mark_area;
    };
    const std::vector<Case> cases = {
        {"neither", false, false, false, false},
        {"lines only", true, false, true, false},
        {"shapes only", false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json option = {{"series", Json::array({{{"type", "line"}}})}};
        kh::apply_legend(option, frame_with_marks(c.lines, c.shapes));
        // Tests for the key, since a kind of mark the frame lacks must not leave an empty markLine
        // or markArea behind.
        EXPECT_EQ(option["series"][0].contains("markLine"), c.has_mark_line);
        EXPECT_EQ(option["series"][0].contains("markArea"), c.has_mark_area);
    }

    // One series object is changed in place and stays an object.
    Json single = {{"series", {{"type", "bar"}}}};
    kh::apply_legend(single, frame_with_marks(true, false));
    // Asserts the kind first: the lookup by key below needs an object and not a list wrapped
    // around it.
    ASSERT_TRUE(single["series"].is_object());
    EXPECT_EQ(single["series"]["markLine"]["data"].size(), 1u);

    // Absent, null or empty series end the call after the titles.
    for (Json option : {Json::object(), Json{{"series", nullptr}}, Json{{"series", Json::array()}}}) {
        const Json series_before = option.value("series", Json("absent"));
        kh::apply_legend(option, frame_with_marks(true, true));
        EXPECT_EQ(option.value("series", Json("absent")), series_before);
        EXPECT_TRUE(option["title"].is_object());
    }

    // A markLine whose data is no list fails.
    Json bad = {{"series", Json::array({{{"type", "line"}, {"markLine", {{"data", nullptr}}}}})}};
    // Earlier data is merged, so it has to be a list; a null one is reported as TypeError and not
    // treated as empty.
    EXPECT_THROW(kh::apply_legend(bad, frame_with_marks(true, false)), vexo::TypeError);
}

}  // namespace
