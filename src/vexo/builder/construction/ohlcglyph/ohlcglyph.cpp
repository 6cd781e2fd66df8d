// The candlestick entry, chart, description, widget and insights, and the
// module's C entry.
#include "vexo/builder/construction/ohlcglyph/ohlcglyph.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::ohlcglyph {

namespace {

constexpr double kDayMs = 86400000.0;

// The prices under an extra key (none when the key is missing); a price
// that is no number fails the call.
std::vector<double> extra_numbers(const VizFrame& frame, std::string_view key) {
    const Column* column = frame.extra_column(key);
    return column ? column->to_numeric_checked() : std::vector<double>();
}

// An extra title when the key is present (whatever its value), else the
// default.
std::string extra_title(const VizFrame& frame, std::string_view key, const char* fallback) {
    const auto found = frame.extraData.find(std::string(key));
    if (found == frame.extraData.end()) return fallback;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    const Column& column = std::get<Column>(found->second);
    return column.size() == 1 ? column.text(0) : std::string(fallback);
}

// A title as a JavaScript literal that shows as written in HTML.
std::string tooltip_title(const std::string& title) {
    return js_string(html_escape(title));
}

std::string candle_tooltip(const VizFrame& frame, bool x_is_datetime) {
    const std::string open_title = frame.yTitle.empty() ? std::string("Open") : frame.yTitle;
    const std::string close_title = frame.zTitle.empty() ? std::string("Close") : frame.zTitle;
    const std::string x_value = x_is_datetime ? "_fmtDate(v[0])" : "_escHtml(p.name)";
    const auto line = [](const std::string& title, const std::string& value) {
        return "'<b>'+" + tooltip_title(title) + "+':</b> '+" + value;
    };
    return std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
           "var p=Array.isArray(params)?params[0]:params;var v=p.value;return " + line(frame.xTitle, x_value) +
           "+'<br/>'+" + line(open_title, "_fmtNum(v[1])") + "+'<br/>'+" + line(close_title, "_fmtNum(v[2])") +
           "+'<br/>'+" + line(extra_title(frame, "low_title", "Low"), "_fmtNum(v[3])") + "+'<br/>'+" +
           line(extra_title(frame, "high_title", "High"), "_fmtNum(v[4])") + ";";
}

}  // namespace

ConstructionResult process_ohlcglyph_echarts(const VizFrame& frame, const State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const bool x_is_datetime = frame.xDataType == "DATETIME";
    const std::vector<double> opens = frame.y.to_numeric_checked();
    const std::vector<double> closes = frame.z.to_numeric_checked();
    const std::vector<double> highs = extra_numbers(frame, "high");
    const std::vector<double> lows = extra_numbers(frame, "low");
    const std::size_t n = std::min({opens.size(), closes.size(), highs.size(), lows.size()});

    Json rows = Json::array();
    std::vector<std::string> x_labels;
    if (x_is_datetime && frame.x.size() < n) throw ValueError("the candle times are fewer than the candles");
    const std::vector<double> x_values = x_is_datetime ? frame.x.to_numeric() : std::vector<double>();
    for (std::size_t i = 0; i < n; ++i) {
        Json row = Json::array();
        if (x_is_datetime) row.push_back(round_to_int(x_values[i] / static_cast<double>(NS_TO_MS)));
        for (const double price : {opens[i], closes[i], lows[i], highs[i]}) row.push_back(price);
        rows.push_back(std::move(row));
        if (!x_is_datetime && i < frame.x.size()) x_labels.push_back(frame.x.text(i));
    }

    Axis2dOptions x_options;
    if (x_is_datetime) {
        x_options.data_type = "DATETIME";
    } else {
        x_options.is_discrete = true;
        x_options.labels = x_labels;
    }
    Json x_axis = build_axis_2d(frame.xTitle, tokens, x_options);
    std::optional<std::string> candle_width_cap;
    x_axis["splitLine"] = {{"show", false}};
    if (x_is_datetime) {
        // A time axis ends at the first and the last candle's time, which
        // would cut those candles in half: the axis reaches half the
        // closest spacing of the candles beyond them.
        std::vector<double> times;
        for (const Json& row : rows) times.push_back(row[0].get<double>());
        std::sort(times.begin(), times.end());
        double spacing = 0.0;
        for (std::size_t i = 1; i < times.size(); ++i) {
            const double step = times[i] - times[i - 1];
            if (step > 0 && (spacing == 0.0 || step < spacing)) spacing = step;
        }
        if (spacing == 0.0) spacing = kDayMs;  // one candle alone: half a day each side
        if (!times.empty()) {
            // Half a spacing: the ends fall between ticks, so no label names
            // a day without a candle there (a whole day before the first of
            // a month put that day's label against the month's: "29Mar").
            x_axis["min"] = times.front() - spacing / 2;
            x_axis["max"] = times.back() + spacing / 2;
            // ECharts makes a candle on a time axis half as wide as the axis
            // shared out among the candles: with gaps between the days that
            // is wider than the closest candles are apart, so candles overlap
            // and the end ones cross the plot's edge. The width is capped at
            // 60 % of the closest spacing (a share of ECharts' band).
            const double extent = times.back() - times.front() + spacing;
            const double share = 0.6 * static_cast<double>(times.size()) * spacing / extent;
            if (share < 0.5) candle_width_cap = std::to_string(share * 100) + "%";
        }
        if (spacing >= kDayMs) {
            // Candles a day or more apart: ticks fall on whole days, each
            // named by its date (not an hour, nor a bare day of the month).
            x_axis["minInterval"] = kDayMs;
            x_axis["axisLabel"]["formatter"] = "{yyyy}-{MM}-{dd}";
            // A month's first day comes in as a tick of its own, however
            // close to the last: the one that would overlap is left out.
            x_axis["axisLabel"]["hideOverlap"] = true;
        }
    }
    Axis2dOptions y_options;
    y_options.auto_rotate_labels = false;
    y_options.vertical = true;
    FiniteSpan prices;
    for (std::size_t i = 0; i < n; ++i) {
        for (const double price : {opens[i], closes[i], lows[i], highs[i]}) prices.take(price);
    }
    y_options.span = prices.span();
    Json y_axis = build_axis_2d("Open: " + frame.yTitle + " / Close: " + frame.zTitle, tokens, y_options);

    Json option = echarts_option_head(tokens, "Candlestick : " + frame.xTitle, {.renderer = "svg"});
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] = echarts_tooltip(tokens, "axis", candle_tooltip(frame, x_is_datetime));
    option["legend"] = {{"show", false}};
    option["series"] = Json::array({{{"type", "candlestick"},
                                     {"name", neutralize_text(frame.vizName)},
                                     {"data", std::move(rows)},
                                     {"itemStyle",
                                      {{"color", "#26a69a"},
                                       {"color0", "#ef5350"},
                                       {"borderColor", "#26a69a"},
                                       {"borderColor0", "#ef5350"}}}}});
    if (candle_width_cap) option["series"][0]["barMaxWidth"] = *candle_width_cap;
    Json zooms = build_data_zoom({.x_datetime = x_is_datetime, .y_datetime = false, .inside_x = true, .inside_y = false});
    for (Json& zoom : zooms) {
        if (zoom.contains("xAxisIndex")) zoom["filterMode"] = "filter";
    }
    option["dataZoom"] = std::move(zooms);
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

namespace {

// The candles whose low is above their open or close, or whose high is
// below them (the two columns swapped, or prices of another day): drawn as
// the data hold them, with a warning naming the first few by their time.
void warn_inconsistent_candles(const VizFrame& frame, State& state) {
    const std::vector<double> opens = frame.y.to_numeric();
    const std::vector<double> closes = frame.z.to_numeric();
    const std::vector<double> highs = extra_numbers(frame, "high");
    const std::vector<double> lows = extra_numbers(frame, "low");
    const std::size_t n = std::min({opens.size(), closes.size(), highs.size(), lows.size()});
    const bool x_is_datetime = frame.xDataType == "DATETIME";
    std::size_t count = 0;
    std::string named;
    for (std::size_t i = 0; i < n; ++i) {
        const double top = std::max(opens[i], closes[i]);
        const double bottom = std::min(opens[i], closes[i]);
        if (!(lows[i] > bottom || highs[i] < top)) continue;
        if (++count > 3) continue;
        std::string when = "candle " + std::to_string(i + 1);
        if (i < frame.x.size()) {
            when = x_is_datetime ? ns_to_str({frame.x.to_numeric()[i]}, "%Y-%m-%d %H:%M:%S").front() : frame.x.text(i);
        }
        named += (count == 1 ? "" : ", ") + when;
    }
    if (count == 0) return;
    if (count > 3) named += ", \u2026";
    log_warning(state, "Candle mark: " + std::to_string(count) + " of " + std::to_string(n) +
                           " candles have a low above their open or close, or a high below them (are the columns "
                           "swapped?); they are drawn as the data hold them: " + named);
}

}  // namespace

ConstructionResult process_ohlcglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                     const std::string& backend) {
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Candle mark does not support backend " + quoted_text(backend) + " \u2014 use 'echarts'");
    }
    warn_inconsistent_candles(frame, state);
    return process_ohlcglyph_echarts(frame, state);
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    return {"Candlestick chart",
            {"high: \"" + extra_title(markFrame, "high_title", "high") + "\"",
             "low: \"" + extra_title(markFrame, "low_title", "low") + "\""}};
}

namespace {

Json info_descriptors() {
    return Json::array({{{"type", "info"}, {"title", "CandleNoteTitle"}, {"text", "CandleNote"}}});
}

}  // namespace

Json candle_widget_descriptors(const State& /*state*/, const VizFrame& /*markFrame*/) {
    return info_descriptors();
}

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* /*mark*/) {
    const std::vector<double> opens = vf.y.to_numeric_checked();
    const std::vector<double> closes = vf.z.to_numeric_checked();
    if (opens.size() != closes.size()) throw ValueError("opens and closes must be of the same length");
    const std::vector<double> highs = extra_numbers(vf, "high");
    const std::vector<double> lows = extra_numbers(vf, "low");
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < opens.size(); ++i) {
        if (std::isfinite(opens[i]) && std::isfinite(closes[i])) valid.push_back(i);
    }
    Json out = Json::array();
    const std::size_t n = valid.size();
    if (n < 2) return out;
    const auto bullish_at = [&](std::size_t i) { return closes[i] > opens[i]; };

    const double first = closes[valid.front()];
    const double last = closes[valid.back()];
    const Json pct_change = first != 0.0 ? Json(round_to((last - first) / std::fabs(first) * 100, 2)) : Json(0);
    out.push_back({{"type", "overall_trend"},
                   {"pct_change", pct_change},
                   {"direction", pct_change.get<double>() > 0 ? "bullish" : "bearish"}});

    const auto bullish = std::count_if(valid.begin(), valid.end(), bullish_at);
    out.push_back({{"type", "bullish_ratio"},
                   {"pct", round_to(static_cast<double>(bullish) / static_cast<double>(n) * 100, 1)}});

    if (highs.size() == opens.size() && lows.size() == opens.size()) {
        double range_sum = 0.0;
        std::size_t ranges = 0;
        double open_sum = 0.0;
        for (const std::size_t i : valid) {
            open_sum += opens[i];
            const double range = highs[i] - lows[i];
            if (!std::isfinite(range)) continue;
            range_sum += range;
            ++ranges;
        }
        const double avg_price = open_sum / static_cast<double>(n);
        if (ranges > 0 && avg_price > 0) {
            const double avg_range = range_sum / static_cast<double>(ranges);
            out.push_back({{"type", "avg_volatility"}, {"pct", round_to(avg_range / avg_price * 100, 2)}});
        }
    }

    if (n >= 3) {
        bool state = bullish_at(valid.front());
        std::int64_t run = 1;
        std::int64_t longest = 0;
        for (std::size_t k = 1; k < n; ++k) {
            if (bullish_at(valid[k]) == state) {
                ++run;
                continue;
            }
            longest = std::max(longest, run);
            state = !state;
            run = 1;
        }
        out.push_back({{"type", "longest_streak"}, {"length", std::max(longest, run)}});
    }
    return out;
}

const MarkModule& ohlcglyph_module() {
    static const MarkModule module{
        .kind = "Candle",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_ohlcglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State&) { return info_descriptors(); },
    };
    return module;
}

}  // namespace vexo::builder::construction::ohlcglyph

VEXO_MARK_MODULE_ENTRY(ohlcglyph, ::vexo::builder::construction::ohlcglyph::ohlcglyph_module())
