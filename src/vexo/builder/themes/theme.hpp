// Figure themes: the token tables of the five ECharts themes, the concrete
// palettes behind the theme-driven palette names, the grid layout of a
// merged ECharts option and the tooltip number formatter.
//
// The theme of a build is the text stored under "PlotTheme" in the build's
// State. A missing state, a missing, null or false value (empty text, 0,
// false) and any name that is not one of the five themes (names match
// exactly, case and spaces included) all mean "deep_blue".
//
// Every table is built once per process, on first use, and only read
// afterwards: every function here may run on any thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/theme.h"
#include "vexo/models/enums.hpp"

namespace vexo::models {
class ColorPalette;
}

namespace vexo::builder::themes {

namespace detail {
// The theme of a build that names none (or an unknown one).
inline constexpr std::string_view DEFAULT_THEME = "deep_blue";

// The thousands separator of the number formatter: U+00A0, no-break space.
inline constexpr std::string_view NBSP = "\xC2\xA0";

// The two theme-driven placeholder palette names.
inline constexpr std::array<models::ColorPaletteName, 2> SENTINEL_PALETTE_NAMES = {
    models::ColorPaletteName::THEME_AUTO_QUALITATIVE, models::ColorPaletteName::THEME_AUTO_SEQUENTIAL};
}  // namespace detail

// The tokens of one theme: a Json object of 37 entries (texts, integers and
// one floating-point angle) in a fixed key order: 20 theme colours, fonts
// and sizes, then the 5 layout tokens, then the 12 colour-scale tokens.
using ThemeTokens = Json;

// ECHARTS_THEME_TOKENS: theme name -> ThemeTokens, for "deep_blue",
// "white", "paper", "grey" and "dark" in this order.
VEXO_THEME_EXPORT const Json& echarts_theme_tokens();

// The theme a state selects, always one of the five names (see the file
// comment); "deep_blue" for a null state.
VEXO_THEME_EXPORT std::string theme_name(const State* state);

// The tokens of the state's theme: the table's own object (two calls for
// one theme return the same object), to be read only.
VEXO_THEME_EXPORT const ThemeTokens& get_echarts_theme_tokens(const State* state);
inline const ThemeTokens& get_echarts_theme_tokens(const State& state) {
    return get_echarts_theme_tokens(&state);
}

// The tooltip value formatter of ECharts options, as JavaScript function
// text behind the "__JSFN__" marker (its parameter is `params`): a finite
// number prints as the data hold it, the shortest text that reads back to
// it rounded to 15 significant digits (2e-6 as 0.000002, never 0 for what
// is not 0; 0.1 + 0.2 as 0.3), with no-break spaces between groups of
// three integer digits (none in exponent form, 1e-7); null and undefined
// print empty; anything else prints as String(v). Its result is text:
// ECharts HTML-escapes what a valueFormatter returns.
// The tick labels of a value axis: a whole number below ten thousand as
// it stands (a year: 1990); a number of magnitude 1e15 or more, or below
// 1e-4 (not 0), in exponent form to 15 significant digits (2e307,
// -1.5e-300), as axis_number_label writes it, so that no label of any
// magnitude pushes the plot aside; any other number to 15 significant
// digits with a thousands separator (12,500; 0.25; 1,234,567,890,123).
inline constexpr std::string_view ECHARTS_AXIS_NUMBER_FORMATTER_JS =
    R"js(__JSFN__var v = params;if (typeof v !== 'number' || !isFinite(v)) return v == null ? '' : String(v);)js"
    R"js(if (Number.isInteger(v) && Math.abs(v) < 10000) return String(v);)js"
    R"js(var a = Math.abs(v);if (v !== 0 && (a >= 1e15 || a < 1e-4)) {)js"
    R"js(  var t = (+v.toPrecision(15)).toExponential().split('e');)js"
    R"js(  return t[0] + 'e' + (t[1].charAt(0) === '+' ? t[1].slice(1) : t[1]);})js"
    R"js(return echarts.format.addCommas(+v.toPrecision(15));)js";

// The labels of a continuous colour key with `precision` decimals (its
// handles' values and its ends), by the rules of the value axes: a whole
// number below ten thousand as it stands (a year: 2014, not 2014.00), a
// number of magnitude 1e15 or more, or below 1e-4 (not 0), in exponent
// form, any other number to `precision` decimals with a thousands
// separator (12,500.00; 0.25).
VEXO_THEME_EXPORT std::string echarts_key_number_formatter_js(int precision);
// The same for a key from `low` to `high` (apply_figure_layout gives a key
// with both ends this one): to the fewest decimals that tell its values
// apart (two significant digits of a quarter of its span), a value nearer
// 0 than a billionth of the span as 0, exponent form with three
// significant digits; without a span (high not above low) the one above.
VEXO_THEME_EXPORT std::string echarts_key_number_formatter_js(int precision, double low, double high);

// The formatter apply_figure_layout gives a continuous colour key (an
// object) of its "precision", "min" and "max".
VEXO_THEME_EXPORT std::string echarts_key_formatter_of(const Json& key);

inline constexpr std::string_view ECHARTS_NUMBER_VALUE_FORMATTER_JS =
    R"js(__JSFN__var v = params;if (typeof v === 'number' && isFinite(v)) {)js"
    R"js(  var s = v === 0 ? '0' : String(+v.toPrecision(15));  if (s.indexOf('e') >= 0) return s;)js"
    R"js(  var negative = s.charAt(0) === '-';  var parts = (negative ? s.slice(1) : s).split('.');)js"
    R"js(  parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ')js"
    "\xC2\xA0"
    R"js(');  return (negative ? '-' : '') + parts.join('.');}return v == null ? '' : String(v);)js";

// ---- Theme palettes

using ThemePaletteEntry = OrderedMap<models::ColorPaletteCategory, models::ColorPaletteName>;

// THEME_PALETTE_MAP: theme name -> {QUALITATIVE: name, SEQUENTIAL: name},
// in the order deep_blue, white, paper, dark, grey.
VEXO_THEME_EXPORT const OrderedMap<std::string, ThemePaletteEntry>& theme_palette_map();

// Whether the palette is one of the two theme-driven placeholders (by its
// name alone). False for a null palette.
VEXO_THEME_EXPORT bool is_theme_auto_palette(const models::ColorPalette* palette);
inline bool is_theme_auto_palette(const std::shared_ptr<models::ColorPalette>& palette) {
    return is_theme_auto_palette(palette.get());
}

// A new palette {id 1, the theme's palette name for `kind`, its registry
// category}: SEQUENTIAL gives the theme's sequential palette, every other
// kind its qualitative one. The type follows the registry, not `kind`
// ("paper" + SEQUENTIAL gives SUNSET_SUNRISE_DIVERGING of type DIVERGING).
VEXO_THEME_EXPORT std::shared_ptr<models::ColorPalette> resolve_theme_palette(
    const State* state, models::ColorPaletteCategory kind);
inline std::shared_ptr<models::ColorPalette> resolve_theme_palette(const State& state,
                                                                   models::ColorPaletteCategory kind) {
    return resolve_theme_palette(&state, kind);
}

// ---- Figure layout

// Gives a merged ECharts option the theme's grid: "borderColor",
// "borderWidth" 1, "top", "bottom" (larger under a visible legend or a
// slider zoom bar), beside a colour scale, "right", and a "left" that
// holds the y axis's name beyond its gap when the default margin (80
// pixels) would not; a visible legend scrolls; a value axis without a
// label formatter takes ECHARTS_AXIS_NUMBER_FORMATTER_JS, and a continuous
// colour key without one echarts_key_number_formatter_js. Only keys the option lacks are written; the option changes in
// place. Errors: KeyError for a missing token, AttributeError for a "grid"
// that is not an object, TypeError for a "dataZoom" that is a number or a
// boolean, or for a bottom token that is not a number.
VEXO_THEME_EXPORT void apply_figure_layout(Json& option, const ThemeTokens& tokens);

}  // namespace vexo::builder::themes
