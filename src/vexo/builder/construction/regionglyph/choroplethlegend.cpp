// The HTML colour legend of a choropleth map.
#include <algorithm>
#include <cmath>
#include <string>

#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::regionglyph {

namespace {

constexpr std::string_view kCardStyle =
    "background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
    "font-family:Inter Tight;font-size:12px;min-width:160px;";
constexpr std::string_view kTitleStyle = "font-weight:600;margin-bottom:4px;";
// Head and tail enclose the colour stops that _legend_html joins with commas; the tail closes the
// gradient's parenthesis and ends the declaration.
constexpr std::string_view kBarStyleHead = "height:10px;border-radius:3px;background:linear-gradient(to right,";
constexpr std::string_view kBarStyleTail = ");";
constexpr std::string_view kTickRowStyle = KEY_TICK_ROW_STYLE;

// The title as text inside the card: & < > and " as character references.
std::string escape_title(std::string_view text) {
    // The text is built in one pass over the input, so the & of a reference just written is not
    // escaped a second time.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Stricter than region_value: a bound given as text, boolean or null throws instead of being
// converted.
double bound_of(const Json& value) {
    if (value.is_number()) return value.get<double>();
    throw TypeError("a colour bound must be a number, not " + type_name_of(value));
}

// Style and content go in as they are, so whatever comes from the data must be escaped by the
// caller beforehand.
std::string div(std::string_view style, std::string_view content) {
    return "<div style=\"" + std::string(style) + "\">" + std::string(content) + "</div>";
}

}  // namespace

namespace detail {

std::string tick_label(double v, double step, double reach) {
    return key_number_text(v, step, reach);
}

}  // namespace detail

// The layer puts the default colours into an empty palette before calling, so the legend and the
// fills share one scale.
std::optional<std::string> _legend_html(const VizFrame& frame, const std::vector<std::vector<int>>& palette_rgb) {
    if (palette_rgb.empty()) return std::nullopt;
    std::string stops;
    for (std::size_t i = 0; i < palette_rgb.size(); ++i) {
        const auto& c = palette_rgb[i];
        // Components after the third are ignored.
        if (c.size() < 3) throw IndexError("a legend colour needs red, green and blue");
        if (i > 0) stops += ", ";
        stops += "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
    }
    const double lo = bound_of(frame.colorBounds[0]);
    const double hi = bound_of(frame.colorBounds[1]);
    // Five ticks span four steps: bounds 0 and 10 give a step of 2.5 and ticks at 0, 2.5, 5, 7.5
    // and 10.
    const double step = (hi - lo) / 4.0;
    std::string ticks;
    for (int k = 0; k < 5; ++k) {
        // The last tick takes the upper bound itself, since lo + 4 * step can miss it by a
        // rounding error.
        const double value = k < 4 ? lo + k * step : hi;
        // The reach is the larger magnitude of the two bounds, 50 for a scale from -50 to 20, so
        // that all five labels are formatted by the same step and reach.
        ticks += "<span>" + (frame.colorDataType == "DATETIME" ? html_escape(key_time_text(value)) : detail::tick_label(value, step, std::max(std::fabs(lo), std::fabs(hi)))) +
                 "</span>";
    }
    const std::string bar_style = std::string(kBarStyleHead) + stops + std::string(kBarStyleTail);
    // Without a colour channel ("EMPTY") the scale has no name to show.
    const std::string title = frame.colorTitle == "EMPTY" ? std::string() : escape_title(frame.colorTitle);
    return div(kCardStyle, div(kTitleStyle, title) + div(bar_style, "") + div(kTickRowStyle, ticks));
}

}  // namespace vexo::builder::construction::regionglyph
