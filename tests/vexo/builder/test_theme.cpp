/*
 * Checks the chart themes: the table of style tokens, the choice of a theme from a state's
 * "PlotTheme" key, the number formatter scripts, the palette chosen for a theme, and the grid and
 * legend settings that the layout writes into a chart option. The tests share no fixture; each
 * builds its own State or Json and compares it with literal tables of expected values. The
 * formatter is JavaScript text, so its behaviour is tested by running it in Node.js, and those
 * tests skip when no output comes back. The layout tests copy one theme's tokens first and then
 * let apply_figure_layout edit an option in place.
 */
#include "vexo/builder/themes/theme.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "node_script.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

namespace {

namespace th = vexo::builder::themes;
using vexo::Json;
using vexo::State;
using vexo::models::ColorPalette;
using vexo::models::ColorPaletteCategory;
using vexo::models::ColorPaletteName;

// Collects the keys in the order the object iterates them, so comparing the result with a list
// checks order as well as content.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// ---- Token table

TEST(ThemeTokens, FiveThemesWithTheSame37KeysInOrder) {
    const Json& table = th::echarts_theme_tokens();
    // The order is part of the check, and it is not the order of the palette map, which has "dark"
    // before "grey".
    EXPECT_EQ(keys_of(table), (std::vector<std::string>{"deep_blue", "white", "paper", "grey", "dark"}));
    // One list serves all the themes, so a key missing, added or moved in a single theme fails for
    // that theme by name. The layout looks tokens up by key and throws KeyError for an absent
    // "figure_padding_top", so a theme can't simply leave one out.
    const std::vector<std::string> expected = {"font_family",
                                               "font_size_base",
                                               "font_size_axis_name",
                                               "font_size_title",
                                               "font_size_subtitle",
                                               "background",
                                               "text_primary",
                                               "text_secondary",
                                               "axis_line",
                                               "axis_label",
                                               "axis_name",
                                               "split_line",
                                               "title_text",
                                               "subtitle_text",
                                               "legend_text",
                                               "tooltip_bg",
                                               "tooltip_text",
                                               "tooltip_border",
                                               "visualmap_text",
                                               "grid_border",
                                               "figure_padding_top",
                                               "figure_padding_right",
                                               "figure_padding_bottom",
                                               "figure_padding_left",
                                               "figure_margin_bottom",
                                               "visualmap_right",
                                               "visualmap_top",
                                               "visualmap_align",
                                               "visualmap_item_width",
                                               "visualmap_item_height",
                                               "visualmap_precision",
                                               "visualmap_n_stops",
                                               "visualmap_title_right",
                                               "visualmap_title_top",
                                               "visualmap_title_rotation",
                                               "visualmap_title_font_size",
                                               "visualmap_title_font_weight"};
    for (const auto& [name, tokens] : table.items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keys_of(tokens), expected);
        // Kinds matter: the tokens are copied into ECharts options as they are.
        EXPECT_TRUE(tokens["visualmap_title_rotation"].is_number_float());
        // This is minus half pi, a quarter turn in radians, written to the full precision of a
        // double. The comparison is exact, without a tolerance.
        EXPECT_EQ(tokens["visualmap_title_rotation"].get<double>(), -1.5707963267948966);
        EXPECT_EQ(tokens["visualmap_title_font_weight"], "600");
        // The kind needs its own check because Json compares numbers by value: 11 and 11.0 are
        // equal there, yet they are written out differently.
        for (const char* key : {"font_size_base", "figure_padding_top", "figure_padding_bottom",
                                "figure_margin_bottom", "visualmap_right", "visualmap_item_height",
                                "visualmap_precision", "visualmap_n_stops", "visualmap_title_font_size"}) {
            EXPECT_TRUE(tokens[key].is_number_integer()) << key;
        }
        // The side paddings are percent texts while top and bottom are integers, so code that does
        // arithmetic on the paddings can't treat the four alike. The right one reappears unchanged
        // as the grid's "right" when a colour scale is shown.
        EXPECT_EQ(tokens["figure_padding_right"], "12%");
        EXPECT_EQ(tokens["figure_padding_left"], "5%");
    }
}

TEST(ThemeTokens, ValuesOfEachTheme) {
    // The value is a Json so that one table can hold both texts and integers, such as "#fef8ef"
    // and 13.
    struct Case {
        const char* theme;
        const char* key;
        Json value;
    };
    const std::string paper_font = "Lora, 'Source Serif Pro', Georgia, 'Times New Roman', serif";
    const std::string echarts_font = "Inter Tight, Open Sans, sans-serif";
    const std::vector<Case> cases = {
        {"deep_blue", "font_family", echarts_font},
        {"deep_blue", "background", "transparent"},
        {"deep_blue", "text_primary", "#EEF1FA"},
        {"deep_blue", "tooltip_border", "rgba(180, 180, 200, 0.4)"},
        {"deep_blue", "grid_border", "#484753"},
        {"white", "axis_line", "rgba(0,0,0,0.18)"},
        {"white", "subtitle_text", "#6b7280"},
        {"white", "grid_border", "#e5e5e5"},
        {"paper", "font_family", paper_font},
        {"paper", "font_size_base", 13},
        {"paper", "font_size_axis_name", 13},
        {"paper", "font_size_title", 18},
        {"paper", "font_size_subtitle", 12},
        {"paper", "background", "#fef8ef"},
        {"paper", "text_secondary", "#4a3728"},
        {"paper", "axis_line", "#4a3728"},
        {"paper", "axis_label", "#6b5744"},
        {"paper", "axis_name", "#4a3728"},
        {"paper", "legend_text", "#4a3728"},
        {"paper", "visualmap_text", "#4a3728"},
        {"paper", "split_line", "rgba(140,120,90,0.55)"},
        {"paper", "grid_border", "rgba(140,120,90,0.55)"},
        {"paper", "tooltip_text", "#f5ead8"},
        {"grey", "background", "#333"},
        {"grey", "tooltip_bg", "rgba(20,20,20,0.9)"},
        {"dark", "background", "#111111"},
        {"dark", "title_text", "#f4f4f4"},
        {"dark", "grid_border", "#2a2a2a"},
    };
    const Json& table = th::echarts_theme_tokens();
    for (const auto& c : cases) {
        // The table is const, so the lookup can't insert an absent key and needs each key named
        // above to exist. A new row must therefore use a key from the list in the previous test.
        EXPECT_EQ(table[c.theme][c.key], c.value) << c.theme << "." << c.key;
    }
    // These four themes share one set of sizes, 11, 12, 16 and 11. Paper is left out because its
    // sizes are 13, 13, 18 and 12, as its rows above say.
    for (const char* name : {"deep_blue", "white", "grey", "dark"}) {
        const Json& t = table[name];
        EXPECT_EQ(Json::array({t["font_size_base"], t["font_size_axis_name"], t["font_size_title"],
                               t["font_size_subtitle"]}),
                  Json::array({11, 12, 16, 11}))
            << name;
    }
}

TEST(ThemeTokens, ThemeChosenByThePlotThemeKey) {
    // Three situations must stay apart here: no state at all (a null pointer), a state without the
    // key (nullopt), and a state whose key holds a null (Json(nullptr)).
    struct Case {
        const char* label;
        bool has_state;
        std::optional<Json> plot_theme;
        const char* theme;
    };
    // A name counts only when it matches exactly: "Dark" and "dark " are neither folded nor
    // trimmed. A value that names no theme, whatever its kind, gives deep_blue instead of an
    // error.
    const std::vector<Case> cases = {
        {"no state", false, std::nullopt, "deep_blue"},
        {"no key", true, std::nullopt, "deep_blue"},
        {"null", true, Json(nullptr), "deep_blue"},
        {"empty text", true, Json(""), "deep_blue"},
        {"false", true, Json(false), "deep_blue"},
        {"capital letter", true, Json("Dark"), "deep_blue"},
        {"trailing space", true, Json("dark "), "deep_blue"},
        {"unknown", true, Json("solarized"), "deep_blue"},
        {"dark", true, Json("dark"), "dark"},
        {"paper", true, Json("paper"), "paper"},
        {"white", true, Json("white"), "white"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh state for each case keeps the "PlotTheme" of one row from reaching the next.
        State state;
        if (c.plot_theme) state.set("PlotTheme", *c.plot_theme);
        const Json& tokens = th::get_echarts_theme_tokens(c.has_state ? &state : nullptr);
        // The table's own object, not a copy.
        EXPECT_EQ(&tokens, &th::echarts_theme_tokens()[c.theme]);
        // The name and the tokens come from two separate calls, which must agree on the theme for
        // the same state.
        EXPECT_EQ(th::theme_name(c.has_state ? &state : nullptr), c.theme);
    }
    State dark;
    dark.set("PlotTheme", "dark");
    EXPECT_EQ(th::get_echarts_theme_tokens(dark)["background"], "#111111");
    // The overload taking a reference must give the very object that the pointer overload gives,
    // so the addresses are compared.
    EXPECT_EQ(&th::get_echarts_theme_tokens(dark), &th::get_echarts_theme_tokens(&dark));
}

// ---- Number formatter

TEST(NumberFormatter, IsOneLineWithOneNoBreakSpace) {
    const std::string_view js = th::ECHARTS_NUMBER_VALUE_FORMATTER_JS;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The mark is eight characters long, and run_formatter cuts exactly eight before it uses
    // the rest as a function body.
    ASSERT_EQ(js.rfind("__JSFN__", 0), 0u);
    EXPECT_EQ(js.find('\n'), std::string_view::npos);
    // The one no-break space is the grouping separator of the replace call.
    const auto nbsp = js.find(th::detail::NBSP);
    // This has to stop the test on failure, since the position is used below: npos + 1 would wrap
    // to 0 and npos - 3 would lie past the end of the text.
    ASSERT_NE(nbsp, std::string_view::npos);
    EXPECT_EQ(js.find(th::detail::NBSP, nbsp + 1), std::string_view::npos);
    // The three bytes before the separator are a comma, a space and an opening quote, which places
    // it at the start of a quoted argument rather than somewhere else in the script.
    EXPECT_EQ(js.substr(nbsp - 3, 3), ", '");
}

// Runs the formatter in Node.js over a list of values and returns its texts.
// (ECharts' addCommas, as the pages' library writes it, for the key
// formatters.)
std::optional<Json> run_formatter(const std::string& values_js,
                                  std::string_view js = th::ECHARTS_NUMBER_VALUE_FORMATTER_JS) {
    // The script defines the one ECharts function needed, wraps the formatter's text (without its
    // eight-character mark) in a function of params, and prints the results as a single JSON
    // array. values_js is pasted in as source, so it may be any JavaScript expression that yields
    // an array.
    const auto output = vexo::testing::node_output(
        "const echarts = {format: {addCommas: function (x) { var parts = String(x).split('.'); "
        "return parts[0].replace(/(\\d{1,3})(?=(?:\\d{3})+(?!\\d))/g, '$1,') + "
        "(parts.length > 1 ? '.' + parts[1] : ''); }}};\n"
        "const f = function(params) {" + std::string(js.substr(8)) + "};\n"
        "console.log(JSON.stringify(" + values_js + ".map(v => f(v))));\n");
    // No output is passed on as nullopt, which lets the calling test skip instead of fail.
    if (!output) return std::nullopt;
    return Json::parse(*output);
}

TEST(NumberFormatter, WritesTheValueAsTheDataHoldItWithGroupedThousands) {
    // The values are written as JavaScript, not JSON, so that NaN, -0 and the unrounded sum 0.1 +
    // 0.2 can reach the formatter at all.
    const auto texts = run_formatter(
        "[1234567, -1234.5, 2.499, 3.004, 999.999, 0.5, 100, -0.004, null, NaN, 'abc', 1000, 2e-6, 1e-5, "
        "0.1 + 0.2, -1e-7, 1.5e300, 1234567.891, -0, 0.000123456789012345678]");
    if (!texts) GTEST_SKIP() << "Node.js is not available";
    const std::string sp = "\u00A0";
    // Null gives an empty text, while NaN and other text pass through. 0.1 + 0.2 is
    // 0.30000000000000004 as a double and reads "0.3" because only 15 significant digits are kept;
    // the last value ends in ...346 for the same reason. Small numbers keep plain decimals at 2e-6
    // and 1e-5 but turn to exponent form at -1e-7. Only the integer part is grouped: 1234567.891
    // keeps ".891" whole.
    const Json expected =
        Json::array({"1" + sp + "234" + sp + "567", "-1" + sp + "234.5", "2.499", "3.004", "999.999", "0.5",
                     "100", "-0.004", "", "NaN", "abc", "1" + sp + "000", "0.000002", "0.00001", "0.3", "-1e-7",
                     "1.5e+300", "1" + sp + "234" + sp + "567.891", "0", "0.000123456789012346"});
    EXPECT_EQ(*texts, expected);
}

// Over every magnitude a double takes, the text reads back (its grouping
// taken out) to the value at 15 significant digits, and is 0 only for 0.
TEST(NumberFormatter, ReadsBackAtEveryMagnitude) {
    // The exponent runs from -300 in steps of 7, which makes 86 magnitudes with three values each,
    // 258 in all, the middle one of each three negative. The fixed seed makes each run use the
    // same numbers. The factor before the power of ten lies between 0.1 and 1.1, so no value is 0.
    const auto texts = run_formatter(
        "(function () { var out = []; var seed = 7; for (var e = -300; e <= 300; e += 7) { for (var k = 0; k < 3; "
        "++k) { seed = (seed * 16807) % 2147483647; var v = (seed / 2147483647 + 0.1) * Math.pow(10, e); "
        "out.push(k === 1 ? -v : v); } } return out; })()");
    // The same generator runs again, this time printing toPrecision(15) as the reference. The two
    // lists are matched by index, so a change to the seed, the steps or the sign rule in one
    // script must be made in the other too.
    const auto values = vexo::testing::node_output(
        "var out = []; var seed = 7; for (var e = -300; e <= 300; e += 7) { for (var k = 0; k < 3; ++k) { seed = "
        "(seed * 16807) % 2147483647; var v = (seed / 2147483647 + 0.1) * Math.pow(10, e); out.push((k === 1 ? "
        "-v : v).toPrecision(15)); } } console.log(JSON.stringify(out));");
    if (!texts || !values) GTEST_SKIP() << "Node.js is not available";
    const Json expected = Json::parse(*values);
    // The loop below indexes both lists by one counter, so unequal lengths must end the test here.
    ASSERT_EQ(texts->size(), expected.size());
    for (std::size_t i = 0; i < texts->size(); ++i) {
        std::string text = (*texts)[i].get<std::string>();
        // The no-break space takes two bytes in UTF-8, hence the 2. Left in place, it would make
        // strtod stop at the first group and read "1 234" as 1.
        for (std::size_t at; (at = text.find("\u00A0")) != std::string::npos;) text.erase(at, 2);
        const double shown = std::strtod(text.c_str(), nullptr);
        // Both sides go through strtod, so a plain "0.000002" and an exponent form such as
        // "2.00000000000000e-6" compare as the same double although the texts differ.
        const double value = std::strtod(expected[i].get<std::string>().c_str(), nullptr);
        EXPECT_EQ(shown, value) << (*texts)[i] << " for " << expected[i];
        // A tiny value such as one near 1e-300 must not be shown as 0.
        EXPECT_NE(shown, 0.0) << expected[i];
    }
}

// A colour key's values to the fewest decimals that tell them apart, and a
// value that is 0 but for rounding (a smoothed surface's end at 1.3e-24)
// as 0; a key of tiny values in short exponent form.
TEST(NumberFormatter, AKeyReadsToTheDigitsItsSpanNeeds) {
    struct Case {
        double low, high;
        std::string values;
        Json texts;
    };
    // From -50 to almost 0 no decimals are needed, so -37.5 reads "-38" and -12.5 reads "-13",
    // halves going away from zero. From 0 to 1 two decimals are kept, giving "0.50", but whole
    // values stay bare. Whole four-digit values such as 1990 and 3125 are not grouped, which keeps
    // years readable, while 2005.5, 6250.4 and 12500 do get a comma.
    const Case cases[] = {
        {-50.0, 1.25924972782687e-24, "[-50, -37.5, -12.5, 1.25924972782687e-24]", Json::array({"-50", "-38", "-13", "0"})},
        {0.0, 1.0, "[0, 0.25, 0.5, 1]", Json::array({"0", "0.25", "0.50", "1"})},
        {0.0, 12500.0, "[0, 3125, 6250.4, 12500]", Json::array({"0", "3125", "6,250", "12,500"})},
        {1990.0, 2020.0, "[1990, 2005.5, 2020]", Json::array({"1990", "2,005.5", "2020"})},
        {0.0, 3e-7, "[0, 1.23456e-7, 3e-7]", Json::array({"0", "1.23e-7", "3e-7"})},
    };
    for (const Case& c : cases) {
        // The script is made anew for each row because the span is built into it; the first
        // argument, 2, is the key's own number of decimals.
        const auto texts = run_formatter(c.values, th::echarts_key_number_formatter_js(2, c.low, c.high));
        if (!texts) GTEST_SKIP() << "Node.js is not available";
        EXPECT_EQ(*texts, c.texts) << c.low << " to " << c.high;
    }
    // Without a span, the key's own decimals.
    EXPECT_EQ(th::echarts_key_number_formatter_js(2, 5.0, 5.0), th::echarts_key_number_formatter_js(2));
}

// ---- Theme palettes

TEST(ThemePalettes, MapOrderAndSentinels) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : th::theme_palette_map()) names.push_back(name);
    // This order is checked apart from the token table's, since the two tables are separate and
    // differ in their last two names.
    EXPECT_EQ(names, (std::vector<std::string>{"deep_blue", "white", "paper", "dark", "grey"}));

    // The cast names the pointer type, because a bare nullptr could just as well convert to a
    // shared pointer.
    EXPECT_FALSE(th::is_theme_auto_palette(static_cast<const ColorPalette*>(nullptr)));
    const auto named = [](ColorPaletteName name, ColorPaletteCategory type) {
        return std::make_shared<ColorPalette>(ColorPalette::Init{.id = 3, .name = name, .type = type});
    };
    // The types given here don't fit the names on purpose: a sequential name with DIVERGING, a
    // qualitative one with UNDEFINED. Both still count as automatic, so the name alone decides.
    EXPECT_TRUE(th::is_theme_auto_palette(
        named(ColorPaletteName::THEME_AUTO_SEQUENTIAL, ColorPaletteCategory::DIVERGING)));
    EXPECT_TRUE(th::is_theme_auto_palette(
        named(ColorPaletteName::THEME_AUTO_QUALITATIVE, ColorPaletteCategory::UNDEFINED)));
    EXPECT_FALSE(
        th::is_theme_auto_palette(named(ColorPaletteName::VIRIDIS_STD, ColorPaletteCategory::SEQUENTIAL)));
}

TEST(ThemePalettes, ResolvedPaletteFollowsThemeAndRegistry) {
    using C = ColorPaletteCategory;
    using N = ColorPaletteName;
    // The kind is what the caller asks for and the type is what the palette reports, and the two
    // may differ: dark asked for DIVERGING gives ECHARTS_DARK, whose type is QUALITATIVE.
    struct Case {
        std::optional<std::string> theme;  // nullopt: no state at all
        C kind;
        N name;
        C type;
    };
    // In these rows only SEQUENTIAL selects a theme's sequential palette; DIVERGING, MONO, MEDICAL
    // and UNDEFINED get the same kind of answer as QUALITATIVE. Paper's palette for SEQUENTIAL is
    // itself of type DIVERGING. An empty or unknown theme name gives the same palettes as no
    // state.
    const std::vector<Case> cases = {
        {std::nullopt, C::SEQUENTIAL, N::VIRIDIS_STD, C::SEQUENTIAL},
        {std::nullopt, C::QUALITATIVE, N::VAPORWAVE, C::QUALITATIVE},
        {"", C::SEQUENTIAL, N::VIRIDIS_STD, C::SEQUENTIAL},
        {"Dark", C::QUALITATIVE, N::VAPORWAVE, C::QUALITATIVE},
        {"dark", C::QUALITATIVE, N::ECHARTS_DARK, C::QUALITATIVE},
        {"dark", C::DIVERGING, N::ECHARTS_DARK, C::QUALITATIVE},
        {"dark", C::SEQUENTIAL, N::VIRIDIS_PLASMA, C::SEQUENTIAL},
        {"white", C::MONO, N::ECHARTS_MACARONS, C::QUALITATIVE},
        {"white", C::SEQUENTIAL, N::VIRIDIS_PLASMA, C::SEQUENTIAL},
        {"paper", C::SEQUENTIAL, N::SUNSET_SUNRISE_DIVERGING, C::DIVERGING},
        {"paper", C::UNDEFINED, N::ECHARTS_VINTAGE, C::QUALITATIVE},
        {"grey", C::MEDICAL, N::ECHARTS_GREY, C::QUALITATIVE},
        {"grey", C::SEQUENTIAL, N::VIRIDIS_STD, C::SEQUENTIAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.value_or("<no state>") + " " + std::string(vexo::to_text(c.kind)));
        State state;
        if (c.theme) state.set("PlotTheme", *c.theme);
        const auto palette = th::resolve_theme_palette(c.theme ? &state : nullptr, c.kind);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->id, 1);
        EXPECT_EQ(palette->name, c.name);
        EXPECT_EQ(palette->type, c.type);
        // The result carries a name and a type but no colours, and its optional settings stay
        // unset rather than holding defaults, so later code can tell that nobody chose them.
        EXPECT_TRUE(palette->colors.empty());
        EXPECT_FALSE(palette->color_control_points.has_value());
        EXPECT_FALSE(palette->size.is_set());
        EXPECT_FALSE(palette->flipped.is_set());
    }
    const auto a = th::resolve_theme_palette(nullptr, C::SEQUENTIAL);
    const auto b = th::resolve_theme_palette(nullptr, C::SEQUENTIAL);
    // Each call makes a new object with equal content, so changing one returned palette leaves the
    // other as it was.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->to_json(), b->to_json());
}

// ---- Figure layout

Json tokens_of(const char* theme) {
    // Returned by value: a test may erase or replace tokens in its copy without changing the table
    // that the other tests read.
    return th::echarts_theme_tokens()[theme];
}

TEST(FigureLayout, GridAndBottomByLegendZoomAndColourScale) {
    struct Case {
        const char* label;
        Json option;
        Json grid;    // the whole grid afterwards, keys in order
        Json legend;  // the legend afterwards, or null when the option has none
    };
    const Json base_grid = {{"borderColor", "#484753"}, {"borderWidth", 1}, {"top", 120}};
    // Bottom is added before right, because the comparison by dump depends on the order in which
    // the layout writes its keys.
    const auto grid_with = [&](Json bottom, std::optional<Json> right = std::nullopt) {
        Json g = base_grid;
        g["bottom"] = std::move(bottom);
        if (right) g["right"] = *right;
        return g;
    };
    // The slider is the second entry, so the layout has to look past the first. A slider counts
    // only as an object inside a list: the bare text "slider" in a list, a single object and a
    // plain text all leave the bottom at 110.
    const Json slider_list = Json::array({{{"type", "inside"}}, {{"type", "slider"}}});
    // The bottom is 110 by default, 180 under a legend and 210 with a slider, where a legend adds
    // nothing more. Only show set to false hides a legend; 0 does not, and a list of legends is
    // left alone. Type "scroll" is filled in only where a shown legend has no type. One visible
    // colour scale is enough to set right to "12%". Values already in the grid win, and the
    // missing keys are appended after them.
    const std::vector<Case> cases = {
        {"nothing", Json::object(), grid_with(110), nullptr},
        {"legend without show", {{"legend", Json::object()}}, grid_with(180), {{"type", "scroll"}}},
        {"legend show 0", {{"legend", {{"show", 0}}}}, grid_with(180), {{"show", 0}, {"type", "scroll"}}},
        {"legend show false", {{"legend", {{"show", false}}}}, grid_with(110), {{"show", false}}},
        {"legend keeps type", {{"legend", {{"type", "plain"}}}}, grid_with(180), {{"type", "plain"}}},
        {"list of legends",
         {{"legend", Json::array({Json::object()})}},
         grid_with(110),
         Json::array({Json::object()})},
        {"slider zoom", {{"dataZoom", slider_list}}, grid_with(210), nullptr},
        {"slider zoom and legend",
         {{"dataZoom", slider_list}, {"legend", Json::object()}},
         grid_with(210),
         {{"type", "scroll"}}},
        {"zoom without slider",
         {{"dataZoom", Json::array({{{"type", "inside"}}, "slider"})}},
         grid_with(110),
         nullptr},
        {"zoom as one object", {{"dataZoom", {{"type", "slider"}}}}, grid_with(110), nullptr},
        {"zoom as text", {{"dataZoom", "slider"}}, grid_with(110), nullptr},
        {"empty colour scale", {{"visualMap", Json::array()}}, grid_with(110), nullptr},
        {"colour scale",
         {{"visualMap", Json::array({Json::object()})}},
         grid_with(110, Json("12%")),
         nullptr},
        {"hidden colour scale", {{"visualMap", Json::array({{{"show", false}}})}}, grid_with(110), nullptr},
        {"one of two colour scales hidden",
         {{"visualMap", Json::array({{{"show", false}}, Json::object()})}},
         grid_with(110, Json("12%")),
         nullptr},
        {"grid values win",
         {{"grid", {{"bottom", 40}, {"left", 3}}}, {"legend", Json::object()}, {"dataZoom", slider_list}},
         {{"bottom", 40}, {"left", 3}, {"borderColor", "#484753"}, {"borderWidth", 1}, {"top", 120}},
         {{"type", "scroll"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The layout edits its argument in place, so each case works on a copy and c.option
        // remains as the record of the input.
        Json option = c.option;
        th::apply_figure_layout(option, tokens_of("deep_blue"));
        EXPECT_EQ(option["grid"].dump(), c.grid.dump());  // dump compares the key order too
        // The layout must not invent a left margin here, as none of these options has a y axis.
        // The row that brings its own grid is exempt because it sets left itself.
        EXPECT_FALSE(option["grid"].contains("left") && !c.option.contains("grid"));
        // A null expectation means the key must be absent: the layout doesn't create a legend.
        if (c.legend.is_null()) {
            EXPECT_FALSE(option.contains("legend"));
        } else {
            EXPECT_EQ(option["legend"].dump(), c.legend.dump());
        }
    }
    Json option = {{"legend", Json::object()}};
    th::apply_figure_layout(option, tokens_of("paper"));
    EXPECT_TRUE(option["grid"]["bottom"].is_number_integer());
    EXPECT_EQ(option["grid"]["borderColor"], "rgba(140,120,90,0.55)");
}

// The keys the layout adds to an option whose entries are full (no room
// left in their storage) leave its series where they are: growing the
// entries by an insertion would copy every series' data.
TEST(FigureLayout, AddsItsKeysWithoutCopyingTheSeries) {
    for (const char* theme : {"paper", "deep_blue"}) {
        SCOPED_TRACE(theme);
        Json data = Json::array();
        for (int i = 0; i < 1000; ++i) data.push_back(Json::array({i, i * 0.5}));
        Json option = Json::object();
        option["legend"] = Json::object();
        option["series"] = Json::array({{{"type", "line"}, {"data", std::move(data)}}});
        option["xAxis"] = {{"type", "value"}};
        // This gives up the spare capacity, so the next key inserted would force the entries to
        // move. It has to come after the last key is added, or the storage would grow again.
        option.get_ref<Json::object_t&>().shrink_to_fit();
        // The address is taken after the shrinking, which may itself move the entries.
        const Json* first_point = &option["series"][0]["data"][0];
        th::apply_figure_layout(option, tokens_of(theme));
        // Without a new key the address check below would prove nothing, so the test makes sure
        // that the layout did add one.
        ASSERT_TRUE(option.contains("grid"));
        EXPECT_EQ(&option["series"][0]["data"][0], first_point);
        EXPECT_EQ(option["series"][0]["data"].size(), 1000U);
    }
}

// A y axis whose name lies far out (a wide gap past wide tick labels) gets
// a grid whose left margin holds the gap and the name's line; a name that
// fits the default margin, a name at the axis's end, an axis without a name
// and a grid's own "left" leave the margin alone.
TEST(FigureLayout, LeftMarginHoldsTheYAxisName) {
    // The font size stays fixed at 14, so the cases differ only in the name, its place and the
    // gap.
    const auto axis = [](const char* name, const char* location, int gap) {
        return Json{{"name", name}, {"nameLocation", location}, {"nameGap", gap}, {"nameTextStyle", {{"fontSize", 14}}}};
    };
    // A gap of 60 gives 60 + 19 + 8 = 87. By the same sum a gap of 32 would need 59, which the
    // default margin already holds, so nothing is written. Only the first axis of a list counts:
    // the second, with its gap of 90, would have asked for 117.
    const struct {
        const char* label;
        Json option;
        Json left;  // null: no "left"
    } cases[] = {
        {"wide gap", {{"yAxis", axis("Income", "middle", 60)}}, 60 + 19 + 8},
        {"first of a list", {{"yAxis", Json::array({axis("Income", "middle", 60), axis("b", "middle", 90)})}}, 87},
        {"narrow gap", {{"yAxis", axis("Income", "middle", 32)}}, nullptr},
        {"name at the end", {{"yAxis", axis("Income", "end", 60)}}, nullptr},
        {"no name", {{"yAxis", axis("", "middle", 60)}}, nullptr},
        {"grid's own", {{"yAxis", axis("Income", "middle", 60)}, {"grid", {{"left", 5}}}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json option = c.option;
        th::apply_figure_layout(option, tokens_of("deep_blue"));
        // Null stands for an absent key, so the test asks whether the key is there instead of
        // comparing it with null.
        if (c.left.is_null()) {
            EXPECT_FALSE(option["grid"].contains("left"));
        } else {
            EXPECT_EQ(option["grid"]["left"], c.left);
        }
    }
}

TEST(FigureLayout, BadInputsFailBeforeTheOptionChanges) {
    const Json tokens = tokens_of("deep_blue");
    // The option is taken by value and its text compared before and after the call, which also
    // catches a change in key order. The error object is passed only for its type, which decltype
    // reads back.
    const auto unchanged_after = [&](Json option, Json t, auto error_type) {
        const std::string before = option.dump();
        EXPECT_THROW(th::apply_figure_layout(option, t), decltype(error_type));
        EXPECT_EQ(option.dump(), before);
    };
    unchanged_after(Json{{"grid", Json::array({Json::object(), Json::object()})}}, tokens,
                    vexo::AttributeError(""));
    // A number or a boolean can't be searched for a slider and is refused, whereas a text is
    // accepted and simply holds none.
    unchanged_after(Json{{"dataZoom", 5}}, tokens, vexo::TypeError(""));
    unchanged_after(Json{{"dataZoom", true}}, tokens, vexo::TypeError(""));
    // The top padding is needed for every grid, so even an empty option fails without it.
    Json no_top = tokens;
    no_top.erase("figure_padding_top");
    unchanged_after(Json::object(), no_top, vexo::KeyError(""));

    // A missing bottom margin only matters under a legend, after the first keys are set.
    Json no_margin = tokens;
    no_margin.erase("figure_margin_bottom");
    Json plain = Json::object();
    // Without a legend the margin token is not read, so its absence does no harm and the bottom
    // stays 110.
    th::apply_figure_layout(plain, no_margin);
    EXPECT_EQ(plain["grid"]["bottom"], 110);
    Json with_legend = {{"legend", Json::object()}};
    try {
        th::apply_figure_layout(with_legend, no_margin);
        ADD_FAILURE() << "expected KeyError";
    } catch (const vexo::KeyError& e) {
        EXPECT_STREQ(e.what(), "'figure_margin_bottom'");
    }
    // Unlike the failures above, this one leaves the option partly changed: the border and top are
    // already written when the margin is looked up, and only the bottom is missing. A caller that
    // catches the error can't assume an untouched option.
    EXPECT_EQ(with_legend["grid"].dump(), R"({"borderColor":"#484753","borderWidth":1,"top":120})");

    Json text_margin = tokens;
    // A margin given as text is refused, not converted, even when it reads as a number.
    text_margin["figure_margin_bottom"] = "70";
    Json option = {{"legend", Json::object()}};
    EXPECT_THROW(th::apply_figure_layout(option, text_margin), vexo::TypeError);
}

}  // namespace
