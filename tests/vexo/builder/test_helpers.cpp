#include "vexo/builder/helpers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "node_script.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace {

using vexo::Column;
using vexo::ColumnType;
using vexo::Json;
using namespace vexo::builder;

const std::string kGuard = "\xE2\x80\x8B";

TEST(Neutralize, OnlyTextsThatBeginWithThePrefixChange) {
    EXPECT_EQ(neutralize_text("__JSFN__function(){}"), kGuard + "__JSFN__function(){}");
    EXPECT_EQ(neutralize_text("x __JSFN__"), "x __JSFN__");
    EXPECT_EQ(neutralize_text("__JSFN_"), "__JSFN_");
    EXPECT_FALSE(is_jsfn_text(neutralize_text("__JSFN__a")));

    const Json nested = {{"__JSFN__key", {"a", "__JSFN__b", 3}}, {"n", nullptr}};
    const Json out = neutralize_json(nested);
    EXPECT_EQ(out.begin().key(), kGuard + "__JSFN__key");
    EXPECT_EQ(out.begin().value()[1], kGuard + "__JSFN__b");
    EXPECT_EQ(out.begin().value()[2], 3);
    EXPECT_EQ(neutralize_json(Json{{"a", 1}}), (Json{{"a", 1}}));

    const Column clean = Column::string({"a", "b"});
    EXPECT_EQ(neutralize_column(clean).string_values().data(), clean.string_values().data());  // shared
    const Column dirty = neutralize_column(Column::string({"__JSFN__x", "y", "z"}, {true, true, false}));
    EXPECT_EQ(dirty.string_values()[0], kGuard + "__JSFN__x");
    EXPECT_TRUE(dirty.is_missing(2));
    const Column objects = neutralize_column(Column::object({"__JSFN__o", 1}));
    EXPECT_EQ(objects.cell(0), kGuard + "__JSFN__o");
}

TEST(Neutralize, IsOneToOneSoNoTwoTextsShareAGuardedForm) {
    const std::string prefixed = "__JSFN__x";
    // A text that already looks guarded gets one more guard.
    EXPECT_EQ(neutralize_text(kGuard + prefixed), kGuard + kGuard + prefixed);
    EXPECT_EQ(neutralize_text(kGuard + kGuard + prefixed), kGuard + kGuard + kGuard + prefixed);
    for (const std::string& plain : {kGuard, kGuard + "x", kGuard + "__JSFN_", "x" + kGuard + prefixed}) {
        EXPECT_EQ(neutralize_text(plain), plain);
    }
    const std::vector<std::string> texts = {prefixed,          kGuard + prefixed, kGuard + kGuard + prefixed,
                                            kGuard + "__JSFN_", "x",               kGuard};
    std::set<std::string> images;
    for (const std::string& text : texts) {
        const std::string image = neutralize_text(text);
        EXPECT_FALSE(is_jsfn_text(image)) << text;
        images.insert(image);
    }
    EXPECT_EQ(images.size(), texts.size());

    // Json values and columns follow the same rule.
    EXPECT_EQ(neutralize_json(Json{{kGuard + prefixed, kGuard + prefixed}}),
              (Json{{kGuard + kGuard + prefixed, kGuard + kGuard + prefixed}}));
    EXPECT_EQ(neutralize_column(Column::string({kGuard + prefixed})).cell(0), kGuard + kGuard + prefixed);
    EXPECT_EQ(neutralize_column(Column::object({kGuard + prefixed})).cell(0), kGuard + kGuard + prefixed);
}

// "__proto__" as a key of a plain object in the page sets the object's
// prototype: a series, legend entry or node of that name broke the figure.
// It is guarded like a function text, one-to-one too.
TEST(Neutralize, TheNameProtoIsGuardedToo) {
    const std::string proto = "__proto__";
    EXPECT_EQ(neutralize_text(proto), kGuard + proto);
    EXPECT_EQ(neutralize_text(kGuard + proto), kGuard + kGuard + proto);
    for (const std::string& plain : {std::string("__proto"), std::string("x__proto__"), std::string("__proto__x"),
                                     std::string("constructor"), std::string("prototype")}) {
        EXPECT_EQ(neutralize_text(plain), plain);
    }
    EXPECT_EQ(neutralize_json(Json{{proto, {proto, 1}}}), (Json{{kGuard + proto, {kGuard + proto, 1}}}));
    const Column column = neutralize_column(Column::string({"a", proto}));
    EXPECT_EQ(column.cell(0), "a");
    EXPECT_EQ(column.cell(1), kGuard + proto);
}

TEST(Datetimes, TextsAreStrictISO8601WithBlanksAroundIgnored) {
    EXPECT_EQ(to_nanoseconds(Json(" 2020-02-29\t")), 1582934400'000000000);
    EXPECT_EQ(to_nanoseconds(Json("2021-03-04T05:06:07.5+01:00")), 1614830767'500000000);
    for (const char* text : {"2021-03-04t05:06:07", "2021-03-04T05:06:07z", "2021-03-04T05:06:07,5", "2021-02-29"}) {
        EXPECT_THROW((void)to_nanoseconds(Json(text)), vexo::ValueError) << text;
    }
}

TEST(Datetimes, ColumnsBecomeInt64NanosecondsWithMissingKept) {
    const Column from_text = to_nanoseconds(Column::string({"1970-01-02", "x"}, {true, false}));
    EXPECT_EQ(from_text.type(), ColumnType::Int64);
    EXPECT_EQ(from_text.cell(0), 86400'000000000LL);
    EXPECT_TRUE(from_text.is_missing(1));

    const Column dt = to_nanoseconds(Column::datetime({5, vexo::NaT}));
    EXPECT_EQ(dt.cell(0), 5);
    EXPECT_TRUE(dt.is_missing(1));
    const Column floats = to_nanoseconds(Column::float64({2.9, std::nan("")}));
    EXPECT_EQ(floats.cell(0), 2);
    EXPECT_TRUE(floats.is_missing(1));
    const Column objects = to_nanoseconds(Column::object({"1970-01-01T00:00:01", 7, nullptr}));
    EXPECT_EQ(objects.cell(0), 1'000000000);
    EXPECT_EQ(objects.cell(1), 7);
    EXPECT_TRUE(objects.is_missing(2));

    try {
        (void)to_nanoseconds(Column::string({"not a date"}));
        FAIL();
    } catch (const vexo::ValueError& e) {
        EXPECT_STREQ(e.what(), "Unknown datetime string format, unable to parse: not a date");
    }
    EXPECT_THROW((void)to_nanoseconds(Column::boolean({true})), vexo::TypeError);
    EXPECT_THROW((void)to_nanoseconds(Column::float64({1e300})), vexo::OverflowError);
    EXPECT_EQ(to_nanoseconds(Json(nullptr)), std::nullopt);
}

TEST(NsToStr, FormatsNanosecondStampsInUtc) {
    EXPECT_EQ(ns_to_str({0.0, 1.5e9, -1.0, 1710505530e9}, "%Y-%m-%d %H:%M:%S"),
              (std::vector<std::string>{"1970-01-01 00:00:00", "1970-01-01 00:00:01", "1969-12-31 23:59:59",
                                        "2024-03-15 12:25:30"}));
    EXPECT_EQ(ns_to_str({std::nan(""), 1e30}, "%Y"), (std::vector<std::string>{"NaT", "NaT"}));
    EXPECT_EQ(NS_TO_MS, 1000000);
}

// ---- ECharts pieces

const Json kTokens = {{"axis_name", "#a"}, {"font_family", "F"}, {"font_size_axis_name", 12},
                      {"axis_line", "#b"}, {"axis_label", "#c"}, {"split_line", "#d"}};

TEST(EChartsPieces, SizesSpreadOverTheirRangeOrTakeTheMiddle) {
    const double nan = std::nan("");
    // By area: the middle value's disc has the mean of the end discs' areas.
    EXPECT_EQ(rescale_size({10, 15, 20, nan, 40}, 6, 22, 10),
              (std::vector<double>{6, std::sqrt((6.0 * 6 + 22.0 * 22) / 2), 22, 6, 22}));
    // Equal steps of value are equal steps of area, so a skewed column
    // (most values in the lowest tenth) is not drawn at the smallest size.
    const std::vector<double> sizes = rescale_size({0, 1, 2, 3, 4, 100}, 6, 22, 100);
    for (std::size_t i = 1; i + 1 < sizes.size(); ++i) {
        EXPECT_NEAR(sizes[i] * sizes[i] - sizes[i - 1] * sizes[i - 1], (22.0 * 22 - 6 * 6) / 100, 1e-9) << i;
    }
    EXPECT_EQ(rescale_size({1, 5}, 6, 22, 0), (std::vector<double>{14, 14}));
    EXPECT_EQ(rescale_size({1, 5}, 6, 22, nan), (std::vector<double>{14, 14}));
    EXPECT_TRUE(rescale_size({}, 6, 22, 3).empty());
}

TEST(EChartsPieces, AxesFollowTheirKindAndNeutraliseTexts) {
    Json axis = build_axis_2d("__JSFN__t", kTokens, {.data_type = "DATETIME"});
    EXPECT_EQ(axis["type"], "time");
    EXPECT_EQ(axis["name"], kGuard + "__JSFN__t");
    EXPECT_FALSE(axis.contains("data"));
    axis = build_axis_2d("v", kTokens);
    EXPECT_EQ(axis["type"], "value");
    EXPECT_EQ(axis["scale"], true);
    const std::vector<std::string> many = {"a", "b", "c", "d", "e", "f", "g", "h", "__JSFN__i"};
    axis = build_axis_2d("c", kTokens, {.is_discrete = true, .labels = many});
    EXPECT_EQ(axis["type"], "category");
    EXPECT_EQ(axis["data"].size(), 9u);
    EXPECT_EQ(axis["data"][8], kGuard + "__JSFN__i");
    EXPECT_EQ(axis["axisLabel"]["rotate"], 45);
    axis = build_axis_2d("c", kTokens, {.is_discrete = true, .labels = many, .auto_rotate_labels = false});
    EXPECT_FALSE(axis["axisLabel"].contains("rotate"));
    EXPECT_EQ(label_rotation({"short", "labels"}), 0);
    EXPECT_EQ(label_rotation({"a label of more than ten"}), 45);
}

// The labels ECharts writes on value axes over these spans (its five
// rounded steps, the ends widened to whole steps, thousands with commas).
TEST(AxisNames, TickLabelsOfValueAxes) {
    const double nan = std::nan("");
    const struct {
        double lo, hi;
        std::vector<std::string> labels;
    } cases[] = {
        {96, 108, {"96", "98", "100", "102", "104", "106", "108"}},
        {0, 4180, {"0", "1,000", "2,000", "3,000", "4,000", "5,000"}},
        {-8, -3, {"-8", "-7", "-6", "-5", "-4", "-3"}},
        {2.2, 0.1, {"0", "0.5", "1", "1.5", "2", "2.5"}},
        {1234567, 1234567, {"1,234,567"}},
        {nan, 1, {}},
        // Any magnitude stays short: very large and very small numbers in
        // exponent form, as the page's axis formatter writes them.
        {0, 1e308, {"0", "2e307", "4e307", "6e307", "8e307", "1e308"}},
        {1e-300, 3e-300, {"1e-300", "1.5e-300", "2e-300", "2.5e-300", "3e-300"}},
        {-0.3, 0.2, {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2"}},
        {123456789012, 123456789099, {"123,456,789,000", "123,456,789,020", "123,456,789,040", "123,456,789,060",
                                      "123,456,789,080", "123,456,789,100"}},
        {1e-300, 1e-300, {"1e-300"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.hi));
        EXPECT_EQ(value_tick_labels(c.lo, c.hi), c.labels);
    }
}

TEST(AxisNames, NumbersOfAnyMagnitudeHaveShortLabels) {
    EXPECT_EQ(exponent_label(1e308), "1e308");
    EXPECT_EQ(exponent_label(-1.5e-300), "-1.5e-300");
    EXPECT_EQ(exponent_label(2.0000000000000002e307), "2e307");
    EXPECT_EQ(exponent_label(1.234567890123456789e20), "1.23456789012346e20");
    EXPECT_EQ(exponent_label(5e-5), "5e-5");
    EXPECT_EQ(axis_number_label(1e15), "1e15");
    EXPECT_EQ(axis_number_label(999999999999999.0), "");
    EXPECT_EQ(axis_number_label(1e-4), "");
    EXPECT_EQ(axis_number_label(0.0), "");
    // The gap an axis name leaves for the labels of a value axis up to
    // 1e308 is that of short labels, not of 309 digits.
    EXPECT_LT(axis_name_gap(value_tick_labels(0, 1e308), true), 60);
    EXPECT_LT(axis_name_gap(value_tick_labels(-1e308, 1e308), true), 60);
    EXPECT_LT(axis_name_gap(value_tick_labels(1e-300, 3e-300), true), 80);
}

// Axis ends widened to whole half steps and written short.
TEST(AxisNames, EndsWidenToHalfSteps) {
    const struct {
        double lo, hi, want_lo, want_hi;
    } cases[] = {
        {-2.9989, 3.0752277726, -3, 3.5},  // halves of 1
        {0.1, 0.29, 0.09, 0.3},            // halves of 0.03: no 0.30000000000000004
        {-4, 4, -4, 4},                    // already whole
        {1040, 1212, 1035, 1215},          // halves of 30
        {7, 7, 7, 7},                      // no width: kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.hi));
        const auto [lo, hi] = widen_to_half_steps(c.lo, c.hi);
        EXPECT_EQ(lo, c.want_lo);
        EXPECT_EQ(hi, c.want_hi);
        EXPECT_LE(lo, c.lo);
        EXPECT_GE(hi, c.hi);
    }
}

// The gap clears the labels: past the widest on an upright axis, past their
// height on a level one (whatever their width), past their reach when
// turned; never below 32.
TEST(AxisNames, GapsClearTheLabels) {
    const std::vector<std::string> wide = {"North", "South-east", "4,200,000"};
    const double widest = label_text_width("South-east");
    EXPECT_GE(widest, label_text_width("4,200,000"));
    EXPECT_GE(axis_name_gap(wide, true), 8 + widest + 4);
    EXPECT_EQ(axis_name_gap(wide, false), axis_name_gap({"1"}, false));
    EXPECT_LT(axis_name_gap(wide, false), 8 + widest);
    EXPECT_GT(axis_name_gap(wide, false, 45), axis_name_gap(wide, false) + 0.5 * widest);
    EXPECT_EQ(axis_name_gap({}, true), 32);
    EXPECT_EQ(axis_name_gap({"1"}, true), 32);
    // Widths by character: capitals and characters beyond ASCII are wider
    // than digits, a comma narrower.
    EXPECT_GT(label_text_width("NNNN"), label_text_width("0000"));
    EXPECT_GT(label_text_width("\u5317\u4eac"), label_text_width("00"));
    EXPECT_LT(label_text_width(","), label_text_width("0"));

    // build_axis_2d takes the labels of its category axis or of its span.
    Json axis = build_axis_2d("Region", kTokens, {.is_discrete = true, .labels = wide, .vertical = true});
    EXPECT_EQ(axis["nameGap"], axis_name_gap(wide, true));
    axis = build_axis_2d("Income", kTokens, {.vertical = true, .span = std::make_pair(0.0, 4180.0)});
    EXPECT_EQ(axis["nameGap"], axis_name_gap({"5,000"}, true));
    axis = build_axis_2d("Income", kTokens, {.vertical = true});
    EXPECT_EQ(axis["nameGap"], 32);  // nothing known of its labels
}

TEST(AxisNames, LongTurnedLabelsAreCutInTheirMiddle) {
    const struct {
        std::string text;
        std::size_t most;
        std::string cut;
    } cases[] = {
        {"short", 30, "short"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcd\u2026ghijk"},
        {"abcdefghijk", 2, "abcdefghijk"},  // too few to cut
        {"\u00e9t\u00e9 \u5317\u4eac r\u00e9gion", 7, "\u00e9t\u00e9\u2026ion"},
    };
    for (const auto& c : cases) EXPECT_EQ(elide_middle(c.text, c.most), c.cut) << c.text;

    // Thirty labels of 50 characters, turned: drawn cut by a formatter of
    // the same rule, and the name's gap measured past the cut labels.
    std::vector<std::string> labels;
    for (int i = 0; i < 30; ++i) labels.push_back(std::string(44, 'a') + "-" + std::to_string(10000 + i));
    const Json axis = build_axis_2d("Centre", kTokens, {.is_discrete = true, .labels = labels});
    ASSERT_EQ(axis["axisLabel"]["rotate"], 45);
    EXPECT_EQ(axis["axisLabel"]["formatter"].get<std::string>().rfind("__JSFN__", 0), 0u);
    EXPECT_EQ(axis["nameGap"], axis_name_gap({elide_middle(labels[0], kTurnedLabelLength)}, false, 45));
    EXPECT_LT(axis["nameGap"].get<int>(), axis_name_gap(labels, false, 0) + label_text_width(labels[0]) * 0.6);
    // Labels that fit are drawn as they are.
    const Json fitting = build_axis_2d("Centre", kTokens, {.is_discrete = true, .labels = std::vector<std::string>(9, "x")});
    EXPECT_FALSE(fitting["axisLabel"].contains("formatter"));
}

TEST(EChartsPieces, DataZoomAndGlTooltip) {
    EXPECT_EQ(build_data_zoom(), Json::parse(R"([{"type":"inside","xAxisIndex":0,"filterMode":"none"},)"
                                             R"({"type":"inside","yAxisIndex":0,"filterMode":"none"}])"));
    EXPECT_EQ(build_data_zoom({.inside_y = false}).size(), 1u);
    const std::string tip = echarts_gl_tooltip("<x>", "y", "z", "EMPTY", {.z_is_datetime = true});
    EXPECT_EQ(tip.rfind("__JSFN__", 0), 0u);
    EXPECT_EQ(tip.find("<x>"), std::string::npos);
    EXPECT_NE(tip.find("_fmtDate(v[2])"), std::string::npos);
    EXPECT_EQ(tip.find("v[3]"), std::string::npos);
    EXPECT_NE(echarts_gl_tooltip("x", "y", "z", "c").find("v[3]"), std::string::npos);
}

// Value axes of a 3D scene span the data, as 2D ones do: ECharts GL would
// otherwise stretch them to 0 (heights of 63 to 87 would use a quarter of
// theirs). Time axes span their data already.
TEST(EChartsPieces, SceneValueAxesSpanTheData) {
    VizFrame frame;
    frame.zDataType = "DATETIME";
    const Json scene = build_scene_3d(frame, kTokens);
    for (const char* key : {"xAxis3D", "yAxis3D"}) {
        EXPECT_EQ(scene[key]["type"], "value") << key;
        EXPECT_EQ(scene[key]["scale"], true) << key;
    }
    EXPECT_EQ(scene["zAxis3D"]["type"], "time");
    EXPECT_FALSE(scene["zAxis3D"].contains("scale"));
}

// ECharts GL draws a 3D axis's name (16 px by default) and labels (12 px)
// into textures as high as their lines: the lines are half as high again
// as the text, so that g, p and y keep their descenders.
TEST(EChartsPieces, SceneAxisTextsHaveRoomForTheirDescenders) {
    const Json scene = build_scene_3d(VizFrame(), kTokens);
    for (const char* key : {"xAxis3D", "yAxis3D", "zAxis3D"}) {
        const Json& axis = scene[key];
        EXPECT_GE(axis["nameTextStyle"].value("lineHeight", 0.0), 1.4 * axis["nameTextStyle"].value("fontSize", 16.0))
            << key;
        EXPECT_GE(axis["axisLabel"].value("lineHeight", 0.0), 1.4 * axis["axisLabel"].value("fontSize", 12.0)) << key;
    }
}

TEST(EChartsPieces, SceneBoxFollowsTheScaledExtents) {
    struct Case {
        std::array<double, 3> extents, scalings, sides;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        // The loader's default scalings make the scaled extents equal: a cube.
        {{20, 20, 1}, {1, 1, 20}, {100, 100, 100}},
        {{10, 2, 5}, {1, 5, 2}, {100, 100, 100}},
        // Stated scalings keep the data's proportions: a flat surface stays flat.
        {{20, 20, 1}, {1, 1, 1}, {100, 100, 5}},
        {{10, 4, 6}, {0.8, 2, 8.0 / 6}, {100, 100, 100}},
        {{10, 5, 2}, {1, 1, 10}, {50, 25, 100}},
        // An axis without a usable extent takes the longest side.
        {{10, 0, 5}, {1, 1, 1}, {100, 100, 50}},
        {{0, 0, 0}, {1, 1, 1}, {100, 100, 100}},
        {{10, inf, 5}, {1, 1, 1}, {100, 100, 50}},
    };
    for (const Case& c : cases) {
        VizFrame frame;
        frame.xExtent = c.extents[0];
        frame.yExtent = c.extents[1];
        frame.zExtent = c.extents[2];
        frame.xScaling = c.scalings[0];
        frame.yScaling = c.scalings[1];
        frame.zScaling = c.scalings[2];
        const Json box = build_scene_3d(frame, kTokens)["grid3D"];
        SCOPED_TRACE(::testing::Message() << c.extents[0] << " " << c.extents[1] << " " << c.extents[2]);
        EXPECT_NEAR(box["boxWidth"].get<double>(), c.sides[0], 1e-9);
        EXPECT_NEAR(box["boxDepth"].get<double>(), c.sides[1], 1e-9);
        EXPECT_NEAR(box["boxHeight"].get<double>(), c.sides[2], 1e-9);
    }
}

TEST(EChartsPieces, OptionHeadAndTooltip) {
    const Json tokens = {{"background", "#0"},       {"text_secondary", "#1"}, {"font_family", "F"},
                         {"font_size_base", 11},     {"title_text", "#2"},     {"font_size_title", 16},
                         {"subtitle_text", "#3"},    {"font_size_subtitle", 12}, {"tooltip_bg", "#4"},
                         {"tooltip_border", "#5"},   {"tooltip_text", "#6"}};
    Json head = echarts_option_head(tokens, "__JSFN__t");
    std::vector<std::string> keys;
    for (const auto& [key, value] : head.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"renderer", "backgroundColor", "textStyle", "title"}));
    EXPECT_EQ(head["renderer"], "canvas");
    EXPECT_EQ(head["title"]["text"], kGuard + "__JSFN__t");
    EXPECT_EQ(head["title"]["textStyle"]["fontWeight"], "600");
    EXPECT_FALSE(head["title"].contains("subtextStyle"));
    head = echarts_option_head(tokens, "t", {.renderer = "svg", .with_subtext = true});
    EXPECT_EQ(head["renderer"], "svg");
    EXPECT_EQ(head["title"]["subtextStyle"]["fontSize"], tokens.at("font_size_subtitle"));
    const Json tip = echarts_tooltip(tokens, "item", "f");
    EXPECT_EQ(tip["trigger"], "item");
    EXPECT_EQ(tip["formatter"], "f");
    EXPECT_EQ(tip["borderWidth"], 1);
    EXPECT_EQ(tip["textStyle"]["color"], tokens.at("tooltip_text"));
    const Json axis_tip = echarts_tooltip(tokens, "axis");
    EXPECT_FALSE(axis_tip.contains("formatter"));
    EXPECT_EQ(axis_tip.begin().key(), "trigger");
    EXPECT_EQ(axis_tip.back(), tip["textStyle"]);
}

TEST(CategoryLabel, CodesRoundHalfToEvenAndFallBackToTheirText) {
    const std::vector<std::string> labels = {"a", "b", "c"};
    const std::pair<Json, const char*> cases[] = {
        {0, "a"},   {1.5, "c"},   {2.5, "c"},   {0.5, "a"},  {-0.4, "a"}, {true, "b"},
        {3, "3"},   {-1, "-1"},   {5.0, "5.0"}, {"x", "a"},  {nullptr, "a"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(category_label(code, labels), label) << code.dump();
    EXPECT_THROW(category_label(std::nan(""), labels), vexo::ValueError);
    EXPECT_THROW(category_label(std::numeric_limits<double>::infinity(), labels), vexo::OverflowError);
}

TEST(EChartsPieces, HeadTooltipNoDataAndNoteKeepTheirKeyOrder) {
    const Json tokens = {{"background", "#000"},   {"text_secondary", "#111"}, {"font_family", "F"},
                         {"font_size_base", 11},   {"title_text", "#222"},     {"font_size_title", 16},
                         {"subtitle_text", "#333"}, {"font_size_subtitle", 12}, {"tooltip_bg", "#444"},
                         {"tooltip_border", "#555"}, {"tooltip_text", "#666"}};
    const Json head = echarts_option_head(tokens, "__JSFN__x", {.renderer = "canvas", .with_subtext = true});
    EXPECT_EQ(head.dump(), Json::parse(R"({"renderer":"canvas","backgroundColor":"#000",
        "textStyle":{"color":"#111","fontFamily":"F","fontSize":11},
        "title":{"text":"\u200b__JSFN__x","textStyle":{"color":"#222","fontFamily":"F","fontSize":16,"fontWeight":"600"},
                 "subtextStyle":{"color":"#333","fontFamily":"F","fontSize":12}}})").dump());
    EXPECT_EQ(echarts_option_head(tokens, "T", {.renderer = "svg"})["renderer"], "svg");
    EXPECT_FALSE(echarts_option_head(tokens, "T")["title"].contains("subtextStyle"));
    const Json tooltip = echarts_item_tooltip(tokens, {{"formatter", "{b}"}, {"triggerOn", "click"}});
    std::vector<std::string> keys;
    for (const auto& item : tooltip.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"trigger", "formatter", "triggerOn", "backgroundColor", "borderColor",
                                              "borderWidth", "textStyle"}));
    EXPECT_EQ(echarts_no_data_option(tokens, "None here").dump(),
              R"({"backgroundColor":"#000","title":{"text":"None here"},"series":[]})");
    EXPECT_EQ(info_note("T", "X").dump(), R"([{"type":"info","title":"T","text":"X"}])");
}

}  // namespace

// ---- Opening entries of the 2D category figures (box, violin, sector, candlestick)

TEST(CategoryOptionHead, TakesItsTokensAndNeutralisesTheTitle) {
    const Json tokens = {{"background", "#000"}, {"text_secondary", "#111"}, {"font_family", "F"},
                         {"font_size_base", 12},  {"title_text", "#222"},    {"font_size_title", 16},
                         {"tooltip_bg", "#333"},  {"tooltip_border", "#444"}, {"tooltip_text", "#555"},
                         {"legend_text", "#666"}};
    const Json head = echarts_option_head(tokens, "__JSFN__x", {.renderer = "svg"});
    EXPECT_EQ(head, Json::parse(R"({"renderer": "svg", "backgroundColor": "#000",
        "textStyle": {"color": "#111", "fontFamily": "F", "fontSize": 12},
        "title": {"text": ")" + kGuard + R"(__JSFN__x", "textStyle": {"color": "#222", "fontFamily": "F",
                  "fontSize": 16, "fontWeight": "600"}}})"));
    EXPECT_EQ(echarts_option_head(tokens, "t")["renderer"], "canvas");
    const Json tooltip = echarts_tooltip(tokens, "axis", std::string("{b}"));
    EXPECT_EQ(tooltip, Json::parse(R"({"trigger": "axis", "formatter": "{b}", "backgroundColor": "#333",
        "borderColor": "#444", "borderWidth": 1,
        "textStyle": {"color": "#555", "fontFamily": "F", "fontSize": 12}})"));
    EXPECT_FALSE(echarts_tooltip(tokens, "item", std::nullopt).contains("formatter"));
    EXPECT_EQ(legend_text_style(tokens), (Json{{"color", "#666"}, {"fontFamily", "F"}}));
    EXPECT_ANY_THROW((void)echarts_option_head(Json::object(), "t"));
}

// ---- The number rule of every key and axis

namespace number_rule {

// The texts _numberText of JS_NUMBER_TEXT writes in Node.js for the
// triples [value, step, reach] of `pairs_js`; nullopt without Node.js.
std::optional<Json> js_number_texts(const std::string& pairs_js) {
    const auto output = vexo::testing::node_output(std::string(JS_NUMBER_TEXT) + "\nconsole.log(JSON.stringify(" +
                                                   pairs_js + ".map(function (p) { return _numberText(p[0], p[1], p[2]); })));\n");
    if (!output) return std::nullopt;
    return Json::parse(*output);
}

// A double as JavaScript reads it back exactly.
std::string js_literal(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return vexo::format_float(v);
}

struct Case {
    double value, step;
    const char* text;
    double reach = 0.0;
};

// Numbers alone (a key's extra texts) and among ticks: small, large and
// tiny magnitudes, negatives, the ends of each form, halves (which round
// away from zero, as in the browser) and ticks of a small span that need
// their decimals.
const Case kCases[] = {
    {0.0, 0.0, "0"},
    {-0.0, 0.0, "0"},
    {std::nan(""), 0.0, ""},
    {std::numeric_limits<double>::infinity(), 0.0, "inf"},
    {-std::numeric_limits<double>::infinity(), 0.0, "-inf"},
    {1e-7, 0.0, "1e-7"},
    {1.23456e-7, 0.0, "1.23e-7"},
    {-4.56e-5, 0.0, "-4.56e-5"},
    {0.0001, 0.0, "0.0001"},
    {0.00123, 0.0, "0.00123"},
    {0.1234, 0.0, "0.123"},
    {0.5, 0.0, "0.5"},
    {-0.5, 0.0, "-0.5"},
    {3.14159, 0.0, "3.14"},
    {1.005, 0.0, "1"},      // 1.00499999... in binary
    {0.125, 0.0, "0.125"},
    {2.675, 0.0, "2.67"},   // 2.67499999...
    {12.345, 0.0, "12.35"},  // 12.3450000000000006...
    {99.999, 0.0, "100"},
    {123.5, 0.0, "124"},     // a half, away from zero
    {-123.5, 0.0, "-124"},
    {999.0, 0.0, "999"},
    {999.7, 0.0, "1000"},
    {1000.0, 0.0, "1000"},
    {1990.0, 0.0, "1990"},
    {1234.5, 0.0, "1235"},
    {-2500.0, 0.0, "-2500"},
    {9999.6, 0.0, "10k"},
    {10000.0, 0.0, "10k"},
    {12500.0, 0.0, "12.5k"},
    {12250.0, 0.0, "12.3k"},  // a half of a tenth of a thousand
    {-12500.0, 0.0, "-12.5k"},
    {123456.0, 0.0, "123k"},
    {999999.9, 0.0, "1M"},
    {5578868.0, 0.0, "5.58M"},
    {22315472.0, 0.0, "22.3M"},
    {2e9, 0.0, "2B"},
    {1e12, 0.0, "1T"},
    {3.5e12, 0.0, "3.5T"},
    {999.96e12, 0.0, "1e15"},
    {1e15, 0.0, "1e15"},
    {1.125e15, 0.0, "1.13e15"},  // a half
    {-2.5e18, 0.0, "-2.5e18"},
    {1.7976931348623157e308, 0.0, "1.8e308"},
    // Among ticks.
    {0.0, 2500.0, "0"},
    {2500.0, 2500.0, "2500"},
    {12500.0, 2500.0, "12.5k"},
    {5578868.0, 5578868.0, "5.58M"},
    {0.25, 0.25, "0.25"},
    {0.5, 0.25, "0.5"},
    {2005.5, 7.5, "2005.5"},
    {1000.1, 0.1, "1000.1"},
    {1000.3, 0.1, "1000.3"},
    {1000.5, 0.1, "1000.5"},
    {1000.12, 0.02, "1000.12"},
    {0.5000001, 1e-7, "0.5000001"},
    {12340.0, 10.0, "12,340"},
    {1000100.0, 100.0, "1,000,100"},
    {10100.0, 100.0, "10.1k"},
    {-1000200.0, 100.0, "-1,000,200"},
    {1.25924972782687e-24, 12.5, "0"},  // rounding left over, beside ticks 12.5 apart
    {-3.1e-15, 0.2, "0"},
    {1.23456e-7, 7.5e-8, "1.23e-7"},
    {2e-5, 2e-5, "2e-5"},
    {1.0002e-7, 1e-11, "1.0002e-7"},
    {1.5e15, 5e14, "1.5e15"},
    {1000000000000001.0, 1.0, "1.000000000000001e15"},
    // Among numbers that reach ten thousand, thousands are thousands; a
    // year among years stays as written.
    {9000.0, 3000.0, "9k", 12000.0},
    {1000.0, 500.0, "1k", 12500.0},
    {500.0, 500.0, "500", 12500.0},
    {999.7, 0.0, "1k", 12000.0},
    {-2500.0, 2500.0, "-2.5k", -10000.0},
    {3125.0, 3125.0, "3.13k", 12500.0},
    {1990.0, 10.0, "1990", 2020.0},
    {1234.5, 0.0, "1235", 9999.0},
};

}  // namespace number_rule

TEST(NumberRule, OneTextForEveryKeyAndAxis) {
    for (const auto& c : number_rule::kCases) {
        EXPECT_EQ(key_number_text(c.value, c.step, c.reach), c.text)
            << c.value << " among ticks " << c.step << " apart, reaching " << c.reach;
    }
}

// The page's JavaScript writes what the engine writes: over the table and
// over numbers of every magnitude among ticks of nice and odd steps.
TEST(NumberRule, ThePagesWriteTheEnginesText) {
    std::vector<std::array<double, 3>> pairs;
    for (const auto& c : number_rule::kCases) pairs.push_back({c.value, c.step, c.reach});
    std::mt19937_64 random(20241219);
    const auto uniform = [&random]() { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    for (int i = 0; i < 3000; ++i) {
        const double magnitude = std::pow(10.0, -9.0 + 27.0 * uniform());
        double value = (uniform() < 0.5 ? -1.0 : 1.0) * magnitude * (0.5 + uniform());
        double step = 0.0;
        switch (i % 4) {
            case 0: break;  // alone
            case 1: {       // a nice step (1, 2 or 5 of a power of ten) and a tick on it
                const double unit = std::pow(10.0, std::floor(std::log10(magnitude)) - std::floor(4.0 * uniform()));
                step = unit * std::array<double, 3>{1.0, 2.0, 5.0}[static_cast<std::size_t>(3.0 * uniform()) % 3];
                value = std::round(value / step) * step;
                break;
            }
            case 2: step = magnitude * std::pow(10.0, -6.0 * uniform()); break;  // any step
            default: value = std::round(value * 8.0) / 8.0; break;  // halves and eighths
        }
        // Alone, or among numbers that reach up to a hundred times as far.
        const double reach = i % 3 == 0 ? 0.0 : std::fabs(value) * (1.0 + 99.0 * uniform());
        pairs.push_back({value, step, reach});
    }
    std::string pairs_js = "[";
    for (const auto& [value, step, reach] : pairs) {
        pairs_js += (pairs_js.size() > 1 ? ",[" : "[") + number_rule::js_literal(value) + "," +
                    number_rule::js_literal(step) + "," + number_rule::js_literal(reach) + "]";
    }
    pairs_js += "]";
    const auto texts = number_rule::js_number_texts(pairs_js);
    if (!texts) GTEST_SKIP() << "Node.js is not available";
    ASSERT_EQ(texts->size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [value, step, reach] = pairs[i];
        EXPECT_EQ((*texts)[i], key_number_text(value, step, reach))
            << number_rule::js_literal(value) << " among ticks " << number_rule::js_literal(step) << " apart, reaching "
            << number_rule::js_literal(reach);
    }
}
