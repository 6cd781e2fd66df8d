// Builder helpers shared by the scene loader and the construction modules:
// time values as nanoseconds since the epoch, and the neutralisation of
// texts that the host would take for JavaScript functions.
//
// The host turns every option string that begins with "__JSFN__" into a
// function in its browser. Only the engine may produce such strings, so
// every text that comes from data or from a specification goes through one
// of the neutralize_* functions before it reaches a frame or an option:
// a text that begins with the prefix gets a zero-width space (U+200B) in
// front of it, which keeps its look and breaks the prefix. So that no two
// texts share a neutralised form, a text that begins with the prefix after
// one or more such spaces gets one more. Other texts are returned
// unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/helpers.h"

namespace vexo::builder {
class VizFrame;
}

namespace vexo::builder {

// The prefix of JavaScript function text in options.
inline constexpr std::string_view JSFN_PREFIX = "__JSFN__";

// What neutralize_text puts in front of an offending text: U+200B in UTF-8.
inline constexpr std::string_view JSFN_GUARD = "\xE2\x80\x8B";

// Whether a text begins with "__JSFN__".
VEXO_HELPERS_EXPORT bool is_jsfn_text(std::string_view text);

// The text, with U+200B in front when it begins with "__JSFN__" or is
// "__proto__" (which, as a key of an object in the page, would set the
// object's prototype), after any number of U+200B. One-to-one: distinct
// texts stay distinct.
VEXO_HELPERS_EXPORT std::string neutralize_text(std::string text);

// Every string of a Json value (object keys included, recursively) through
// neutralize_text; other values unchanged.
VEXO_HELPERS_EXPORT Json neutralize_json(Json value);

// A String or Object column with every offending text neutralised. A
// column without such a text (and every column of another type) comes back
// as the same column, sharing its cells.
VEXO_HELPERS_EXPORT Column neutralize_column(const Column& column);

// Time values to nanoseconds since the epoch, as an Int64 column of the
// same length and order; missing cells stay missing:
//   Datetime  its nanoseconds (NaT missing)
//   Int64     taken as nanoseconds already
//   Float64   truncated toward zero (NaN missing; OverflowError beyond int64)
//   String    each text as an ISO 8601 date or date-time (see
//             vexo::parse_iso8601; blanks around it are ignored); ValueError
//             "Unknown datetime string format, unable to parse: <text>"
//   Object    each cell by the rules above (null missing)
//   Bool      TypeError: booleans are no time values
VEXO_HELPERS_EXPORT Column to_nanoseconds(const Column& values);

// One value by the same rules; nullopt for null and NaN.
VEXO_HELPERS_EXPORT std::optional<std::int64_t> to_nanoseconds(const Json& value);

// ---- Time texts

// Nanoseconds per millisecond: ECharts time axes take milliseconds.
inline constexpr std::int64_t NS_TO_MS = 1'000'000;

// Nanosecond time stamps as texts in strftime notation (UTC), one per value
// in order; fractions of a second are dropped (floored). A value that is not
// finite, or beyond the years 1 to 9999, gives the text "NaT".
VEXO_HELPERS_EXPORT std::vector<std::string> ns_to_str(const std::vector<double>& values,
                                                       const std::string& format);

// ---- ECharts pieces shared by the figure builders
//
// Titles and labels that come from data or a specification are neutralised
// (neutralize_text) where they enter an option; texts placed into tooltip
// markup are HTML-escaped first and then written as JavaScript literals.
// A tooltip formatter function returns HTML, so every value it prints at
// run time (names, series names, category values, data values) goes through
// the _escHtml, _fmtNum or _fmtDate of JS_TOOLTIP_HELPERS. Label, axis-label
// and legend formatters and the tooltip's valueFormatter return plain text
// (drawn as text, or escaped by ECharts itself) and escape nothing.

// JavaScript source that defines, for tooltip formatters, the functions
//   _escHtml(v)  the text of v with & < > " ' written as &amp; &lt; &gt;
//                &quot; &#x27;;
//   _fmtNum(v)   a finite number as the data hold it: the shortest text
//                that reads back to it rounded to 15 significant digits
//                (0.1 + 0.2 as 0.3, 2e-6 as 0.000002, 1e-7 as 1e-7), so
//                that no value but 0 reads 0 and no sum shows the noise of
//                its last binary digit;
//   _fmtDate(v)  epoch milliseconds (or a date text) as
//                "YYYY-MM-DD HH:MM:SS" (UTC);
// null and undefined print empty; anything else prints as _escHtml(v), so
// every result is HTML that shows the value as text.
VEXO_HELPERS_EXPORT extern const std::string_view JS_TOOLTIP_HELPERS;

// JavaScript of the text of a date-time that the expression `ns` holds in
// epoch nanoseconds (a DATETIME colour value, as the frame holds it), as
// _fmtDate of JS_TOOLTIP_HELPERS writes it: the time as written, in UTC;
// empty for null or undefined.
VEXO_HELPERS_EXPORT std::string js_ns_date(std::string_view ns);

// A continuous colour key (visual map) over date-times held in epoch
// nanoseconds labels its values as the times written, in UTC
// (a midnight by its date alone, seconds only where there are any), instead of the
// numbers it holds. The time of day goes on a line of its own, under the
// date ("2024-03-01", "09:00"), so that the key keeps to its width.
VEXO_HELPERS_EXPORT void label_key_as_times(Json& visual_map);

// The one text of a number on every key and axis the pages draw (a map
// key's ticks, a colour bar's labels, a value axis's ticks, 2D and 3D),
// short enough for a key's box. `step` is the distance between the ticks
// the number stands among (0: none; its sign does not count), which sets
// the digits they need, and `reach` the largest magnitude among them (the
// farther end of the axis or key; 0: the number's own):
//   - below ten thousand as written, so that a year reads 1990, with two
//     decimals from 1, three from 0.01 and five from 0.0001, or the
//     decimals the step needs where it needs more ("0.25", "12.35",
//     "1000.1" among ticks 0.1 apart);
//   - from ten thousand, and from a thousand among numbers that reach ten
//     thousand (so that an axis reads 9k, 12k), in thousands, millions,
//     billions or trillions with three significant digits ("12.5k",
//     "5.58M", "1T"), unless the step needs more digits: then as written,
//     its digits grouped by commas ("1,000,100" among ticks 100 apart);
//   - below 0.0001 and from 1e15 in exponent form with three significant
//     digits, or those the step needs ("1e-7", "1.23e-7", "2.5e15");
// trailing zeros dropped; 0 for a value nearer it than a billionth of the
// step (a key's end at 1.3e-24, rounding left over); "" for NaN, "inf"
// and "-inf". The step needs the fewest decimals that write it to within
// 2% of itself (0.25: two; a quarter of 22.3M, 5.58M: two in millions).
// Rounding is JavaScript's (halves away from zero), and JS_NUMBER_TEXT
// writes the same text for every number and step.
VEXO_HELPERS_EXPORT std::string key_number_text(double value, double step = 0.0, double reach = 0.0);

// JavaScript source that defines _numberText(v, step, reach), the text
// key_number_text(v, step, reach) gives, for the pages' own labels; anything but
// a number prints as String(v) ("" for null and undefined).
VEXO_HELPERS_EXPORT extern const std::string_view JS_NUMBER_TEXT;

// The CSS of the row of tick texts under a map key's colour bar: spread
// from end to end, with a gap, so that texts do not run into one another.
inline constexpr std::string_view KEY_TICK_ROW_STYLE = "display:flex;justify-content:space-between;gap:8px;margin-top:4px;";

// The text of a date-time in epoch nanoseconds on a key of a map page: its
// date, then its time of day unless it is midnight ("2024-03-01 09:00",
// seconds only where there are any), in UTC; "NaT" for a value that is no
// time.
VEXO_HELPERS_EXPORT std::string key_time_text(double nanoseconds);

// The positions an ECharts axis of `data_type` reads from a frame's values:
// date-times (epoch nanoseconds in the frame) in epoch milliseconds, which
// a time axis reads; any other values as they are.
VEXO_HELPERS_EXPORT std::vector<double> axis_positions(std::vector<double> values, std::string_view data_type);

// Symbol sizes (diameters) from size values, by area: a finite value v at
// t = (v - lowest finite value) / extent of the way (clamped to 0..1) gets
// the diameter whose area lies t of the way from size_min's to size_max's,
// sqrt(size_min^2 + t * (size_max^2 - size_min^2)), so that equal steps of
// value read as equal steps of ink, as on a bubble chart, and a skewed
// column (populations) does not leave most points at the smallest size.
// Non-finite values take size_min. Without a spread (extent not above 0 or
// not finite) every value takes the middle size (size_min + size_max) / 2.
// One size per value, in order.
VEXO_HELPERS_EXPORT std::vector<double> rescale_size(const std::vector<double>& values, double size_min,
                                                     double size_max, double extent);

// The ends of an axis over values from `lo` to `hi`: as they are when
// hi > lo; a range without width (one value) is widened to one unit around
// the value (one day on a time axis in nanoseconds), or to a millionth of
// the value's size where that is more, so that its cells can be seen.
VEXO_HELPERS_EXPORT std::pair<double, double> axis_with_width(double lo, double hi, bool datetime = false);

// Rotation of category axis labels: 0 for at most 8 labels that are at most
// 10 characters long (bytes of UTF-8), else 45.
VEXO_HELPERS_EXPORT int label_rotation(const std::vector<std::string>& labels);

// Numbers from this magnitude on, and non-zero ones below the second, are
// written in exponent form on axes (axis_number_label), so that a label of
// any magnitude stays short.
inline constexpr double kLabelExponentFrom = 1e15;
inline constexpr double kLabelExponentBelow = 1e-4;

// The value to 15 significant digits in exponent form, with the fewest
// mantissa digits that give it back and the exponent without a sign or
// leading zeros when positive: "2e307", "-1.5e-300".
VEXO_HELPERS_EXPORT std::string exponent_label(double value);

// An axis label of a finite non-zero value of magnitude kLabelExponentFrom
// or more, or below kLabelExponentBelow: exponent_label; empty for any
// other value (written in full, with thousands separated). The page's
// axis formatter (ECHARTS_AXIS_NUMBER_FORMATTER_JS) writes the same.
VEXO_HELPERS_EXPORT std::string axis_number_label(double value);

// The tick labels ECharts writes on a value axis that spans lo to hi and
// is widened to whole steps: five steps of 1, 2, 3 or 5 times a power of
// ten, the numbers rounded to the step, written without trailing zeros
// and with thousands separated by commas ("4,200", "0.5"), very large and
// very small ones as axis_number_label writes them ("2e307"). None
// when the span is not finite; a span without width gives its one value.
VEXO_HELPERS_EXPORT std::vector<std::string> value_tick_labels(double lo, double hi);

// The step of the ticks value_tick_labels writes over lo to hi: a fifth of
// the span rounded to 1, 2, 3, 5 or 10 times a power of ten; 0 for a span
// that is not a finite number above 0.
VEXO_HELPERS_EXPORT double nice_tick_step(double lo, double hi);

// lo and hi widened outward to whole halves of nice_tick_step, written as
// short decimals (-3 and 3.5 for -2.9989 and 3.0752), so that the labels at
// the ends of an axis fixed to them read well; a span without width is
// kept.
VEXO_HELPERS_EXPORT std::pair<double, double> widen_to_half_steps(double lo, double hi);

// The width in pixels of a text in a sans-serif font of the size, measured
// by character class and rounded up (digits half the size, capitals two
// thirds, characters beyond ASCII the full size).
VEXO_HELPERS_EXPORT double label_text_width(std::string_view text, double font_size = 12.0);

// The most characters a turned category label is drawn with: a longer one
// keeps its start and its end about a "…" in its middle (its whole text
// stays in the tooltip), so that long names leave the plot its height.
inline constexpr std::size_t kTurnedLabelLength = 30;

// The text cut to `most` characters (code points): its first (most - 1) / 2
// and its last characters about a "…"; a text no longer is kept.
VEXO_HELPERS_EXPORT std::string elide_middle(std::string_view text, std::size_t most);

// An axisLabel turned by its "rotate" whose labels include one longer than
// kTurnedLabelLength gets a formatter that draws each as elide_middle does.
VEXO_HELPERS_EXPORT void limit_turned_labels(Json& axis_label, const std::vector<std::string>& labels);

// The gap between an axis line and the axis name in its middle that clears
// tick labels of the axis's 12 px font: past their widths on a vertical
// axis, past their height (or the height of labels turned by `rotate`
// degrees, cut as elide_middle does to kTurnedLabelLength) on a
// horizontal one; at least 32.
VEXO_HELPERS_EXPORT int axis_name_gap(const std::vector<std::string>& labels, bool vertical, int rotate = 0);

// The span of a frame's bounds when both are finite numbers, lower first.
VEXO_HELPERS_EXPORT std::optional<std::pair<double, double>> bounds_span(const std::array<Json, 2>& bounds);

// The smallest and largest finite value of a column read as numbers, lower
// first; none when it holds no finite value.
VEXO_HELPERS_EXPORT std::optional<std::pair<double, double>> finite_span_of(const Column& values);

// Keyword arguments of build_axis_2d.
struct Axis2dOptions {
    std::string data_type = {};                           // "DATETIME" makes a time axis
    bool is_discrete = false;                             // a category axis over `labels`
    std::optional<std::vector<std::string>> labels = {};  // category labels of a discrete axis
    bool auto_rotate_labels = true;                       // rotate crowded category labels
    bool vertical = false;                                // drawn upright (a y axis)
    std::optional<std::pair<double, double>> span = {};   // the values a value axis covers
};

// One ECharts cartesian axis: {"type": "category" | "time" | "value",
// "name": title, "nameLocation": "middle", "nameGap", ["data": labels],
// ["scale": true], "nameTextStyle", "axisLine", "axisLabel" (["rotate"]),
// "splitLine"} styled from the theme tokens "axis_name",
// "font_size_axis_name", "font_family", "axis_line", "axis_label" and
// "split_line". Labels are neutralised. The name gap clears the tick
// labels (axis_name_gap): the category labels, or those of a value axis
// over `span`; an axis with neither takes 32.
VEXO_HELPERS_EXPORT Json build_axis_2d(const std::string& title, const Json& tokens,
                                       const Axis2dOptions& options = {});

// Keyword arguments of build_data_zoom.
struct DataZoomOptions {
    bool x_datetime = false;
    bool y_datetime = false;
    bool inside_x = true;
    bool inside_y = true;
};

// The data zoom list of a cartesian chart: one "inside" zoom per axis that
// asks for it (x first), with "filterMode": "none" so that zooming keeps
// points whose other coordinate lies outside the window.
VEXO_HELPERS_EXPORT Json build_data_zoom(const DataZoomOptions& options = {});

// The ECharts GL scene of a 3D chart: {"grid3D", "xAxis3D", "yAxis3D",
// "zAxis3D"}. Axis names are the frame's titles, a "DATETIME" axis is a
// time axis, a value axis spans the data ("scale": true, not from 0), and
// the box keeps the proportions of the frame's scaled
// extents, extent times scaling (the longest side 100; an axis whose scaled
// extent is not a positive number takes the longest side). The camera
// stands back far enough for the whole box and its corner labels to show.
VEXO_HELPERS_EXPORT Json build_scene_3d(const VizFrame& frame, const Json& tokens);

// Keyword arguments of echarts_gl_tooltip.
struct GlTooltipOptions {
    bool x_is_datetime = false;
    bool y_is_datetime = false;
    bool z_is_datetime = false;
    bool color_is_datetime = false;
};

// The tooltip formatter of a 3D scatter ("__JSFN__" function text): the
// three coordinates under their titles and, with a colour title (neither
// empty nor "EMPTY"), the fourth value of the item or else the series name.
// Titles are HTML-escaped; the values and the series name are escaped in the
// browser (JS_TOOLTIP_HELPERS).
VEXO_HELPERS_EXPORT std::string echarts_gl_tooltip(const std::string& x_title, const std::string& y_title,
                                                   const std::string& z_title, const std::string& color_title,
                                                   const GlTooltipOptions& options = {});

// ---- Opening keys shared by the chart options

// {"text": the neutralised text, "textStyle": {"color": "title_text",
// "fontFamily", "fontSize": "font_size_title", "fontWeight": "600"}}.
VEXO_HELPERS_EXPORT Json echarts_title(const Json& tokens, const std::string& text);

// Keyword arguments of echarts_option_head.
struct OptionHeadOptions {
    std::string renderer = "canvas";  // "canvas" or "svg"
    bool with_subtext = false;        // add the title's "subtextStyle"
};

// The opening keys of a chart option, in order: "renderer",
// "backgroundColor", "textStyle" and "title" ({"text": the neutralised
// title, "textStyle" with "fontWeight" "600"[, "subtextStyle"]}), styled
// from the theme tokens.
VEXO_HELPERS_EXPORT Json echarts_option_head(const Json& tokens, const std::string& title_text,
                                             const OptionHeadOptions& options = {});

// A themed tooltip: {"trigger", ["formatter",] "backgroundColor",
// "borderColor", "borderWidth": 1, "textStyle"}.
VEXO_HELPERS_EXPORT Json echarts_tooltip(const Json& tokens, const std::string& trigger,
                                         const std::optional<std::string>& formatter = std::nullopt);

// An item tooltip: {"trigger": "item", the `leading` entries in their
// order, then the themed keys of echarts_tooltip}.
VEXO_HELPERS_EXPORT Json echarts_item_tooltip(const Json& tokens, const Json& leading = Json::object());

// The height in pixels from the page's foot that a legend at the bottom
// (at "figure_margin_bottom") takes with the colour channel's title above
// it: the plot above keeps clear of both.
VEXO_HELPERS_EXPORT std::int64_t bottom_legend_room(const Json& tokens);

// The scene of an ECharts GL chart (its "grid3D" viewport) from the top of
// the page down to bottom_legend_room above its foot: "bottom" that room
// and "height" "auto" (the viewport would otherwise fill the page).
VEXO_HELPERS_EXPORT void place_scene_above_legend(Json& option, const Json& tokens);

// The opening of an ECharts GL chart of the frame: echarts_option_head,
// the item tooltip of echarts_gl_tooltip for the frame's titles and time
// axes (a colour is a time only when it is not discrete), the entries of
// build_scene_3d and an empty "series".
VEXO_HELPERS_EXPORT Json echarts_gl_chart(const VizFrame& frame, const Json& tokens,
                                          const std::string& title_text);

// {"color": tokens[color_key], "fontFamily": tokens["font_family"],
// "fontSize": tokens[size_key]}.
VEXO_HELPERS_EXPORT Json token_text_style(const Json& tokens, const char* color_key,
                                          const char* size_key = "font_size_base");

// The legend's text style: {"color": "legend_text", "fontFamily"}.
VEXO_HELPERS_EXPORT Json legend_text_style(const Json& tokens);

// The tooltip of a value chart: {"trigger", ["axisPointer": {"type":
// "shadow"}], "backgroundColor", "borderColor", "borderWidth": 1,
// "textStyle", "valueFormatter"} in the theme's tooltip colours.
VEXO_HELPERS_EXPORT Json echarts_value_tooltip(const Json& tokens, std::string_view trigger,
                                               bool shadow_pointer, std::string value_formatter);

// The caption of a vertical colour scale: a text element rotated at the
// theme's "visualmap_title_*" place, showing the title neutralised.
VEXO_HELPERS_EXPORT Json echarts_color_scale_caption(const std::string& title, const Json& tokens);

// ---- Category codes of discrete axes

// The category label of one code: a number (a boolean counts as 1 or 0)
// rounded half to even picks the label at that position, any other value
// the first label; a position outside the labels gives the value's text
// form ("7.0", "-1"). Labels must not be empty. ValueError for a NaN and
// OverflowError for an infinite code.
VEXO_HELPERS_EXPORT std::string category_label(const Json& code, const std::vector<std::string>& labels);

// The colour categories `texts` in the categories' order, as positions
// into `texts`: the order of the frame's colour labels (color_labels) when
// it has them, texts it does not label after those; the rest numbers
// first, by value, then texts in natural order (natural_key), equal keys
// in their given order. Series, legends
// and palette colours follow this order in every figure of categories.
VEXO_HELPERS_EXPORT std::vector<std::size_t> category_order(const std::vector<std::string>& texts,
                                                            const VizFrame& frame);
// `texts` rearranged by category_order.
VEXO_HELPERS_EXPORT std::vector<std::string> in_category_order(const std::vector<std::string>& texts,
                                                               const VizFrame& frame);

// ---- Figures without data and information panels

// The option of a figure without data: {"backgroundColor", "title":
// {"text"}, "series": []}.
VEXO_HELPERS_EXPORT Json echarts_no_data_option(const Json& tokens, const std::string& title_text);

// A panel holding one information note: [{"type": "info", "title", "text"}]
// with the two translation keys.
VEXO_HELPERS_EXPORT Json info_note(std::string_view title_key, std::string_view text_key);

// ---- Colour scales

// A continuous visual map over [min, max] on item entry `dimension`,
// coloured by `stops` ("show" true when asked), placed and styled by the
// "visualmap_*" tokens.
VEXO_HELPERS_EXPORT Json continuous_visual_map(const Json& tokens, double min, double max, int dimension,
                                               Json stops, bool with_show = false);

// Appends the layout of a vertical continuous colour bar to `bar`:
// "calculable", "orient", "align", "right", "top", "itemWidth",
// "itemHeight", "precision" (the "visualmap_" tokens), "inRange" {"color":
// colors} and "textStyle".
VEXO_HELPERS_EXPORT void append_color_bar_layout(Json& bar, const Json& tokens, Json colors);

// ---- Widget descriptors

// The member `name` of an object when it is a number (a mark's settings,
// where unset ones hold "UNDEFINED"), else `fallback`.
VEXO_HELPERS_EXPORT Json number_member_or(const Json& object, std::string_view name, const Json& fallback);

// A slider of a mark's settings panel: {"type": "slider", "key", "label",
// "min", "max", "step", "default": start, "icon", "ticks": [start]}.
VEXO_HELPERS_EXPORT Json widget_slider(const std::string& key, const std::string& label, const Json& min,
                                       const Json& max, const Json& step, const Json& start,
                                       const std::string& icon);

}  // namespace vexo::builder
