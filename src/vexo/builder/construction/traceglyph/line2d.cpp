// The 2D line chart of a line mark on ECharts: one line, or one line per
// colour group, each with its confidence band when the frame carries one.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::traceglyph {

Json axis_common_2d(const Json& tokens) {
    Json common = build_axis_2d("", tokens);
    for (const char* own : {"type", "name", "scale", "data"}) common.erase(own);
    return common;
}

Json _build_option_skeleton_2d(const VizFrame& frame, const State& state, const std::string& title_text,
                               bool has_color_groups) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const bool x_is_datetime = frame.xDataType == "DATETIME";
    const bool x_is_discrete = frame.is_discrete("x");
    const Json axis_common = axis_common_2d(tokens);

    Json option = echarts_option_head(tokens, title_text, {.renderer = "svg", .with_subtext = true});
    Json x_axis = Json::object();
    x_axis["type"] = x_is_discrete ? "category" : (x_is_datetime ? "time" : "value");
    x_axis["name"] = neutralize_text(frame.xTitle);
    if (!x_is_discrete && !x_is_datetime) x_axis["scale"] = true;
    Json y_axis = {{"type", "value"}, {"name", neutralize_text(frame.yTitle)}, {"scale", true}};
    for (const auto& [key, value] : axis_common.items()) {
        x_axis[key] = value;
        y_axis[key] = value;
    }
    // The y name clears the labels over the lines and their bands.
    FiniteSpan values;
    const auto take = [&](const Column& column) {
        for (const double v : column.to_numeric()) values.take(v);
    };
    take(frame.y);
    for (const char* band : {"upper_y", "lower_y"}) {
        if (const Column* column = frame.extra_column(band)) take(*column);
    }
    if (const auto span = values.span(); span && frame.yDataType != "DATETIME") {
        y_axis["nameGap"] = axis_name_gap(value_tick_labels(span->first, span->second), true);
    }
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] = echarts_tooltip(tokens, "axis");
    option["tooltip"]["valueFormatter"] = std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS);
    option["legend"] = {
        {"show", has_color_groups},
        {"bottom", tokens.at("figure_margin_bottom")},
        {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
    option["series"] = Json::array();
    return option;
}

bool line_smoothing(const State& state) {
    const Json value = state_get(state, "line.smooth", nullptr);
    return value.is_null() || truthy(value);
}

namespace {

// How strongly a band is filled: enough to stand out in a light theme too.
constexpr double kBandOpacity = 0.28;

// The points of a line written straight from its table for a page (see
// DeferredArrays): each [x, y] with the text _pairs' items give.
class LinePoints final : public DeferredArray {
public:
    explicit LinePoints(std::shared_ptr<const LineTable> rows) : rows_(std::move(rows)) {}

    [[nodiscard]] std::size_t size() const override { return rows_->rows(); }

    void write_item(std::size_t i, JsonTextWriter& out) const override {
        out.raw('[');
        out.value(_jsonify(rows_->x[i]));
        out.raw(',');
        const double y = rows_->y[i];
        if (std::isnan(y)) {
            out.null();
        } else {
            out.number(y);
        }
        out.raw(']');
    }

private:
    std::shared_ptr<const LineTable> rows_;
};

// The line series of one set of rows. A line of a single point shows its
// symbol, so that it is drawn at all. A line over dates is filled down to
// the axis with its gradient (`filled`), unless a band is drawn about it:
// then the band is its only fill, which the gradient would wash out. For a
// page (a `deferred` store) the points are left to the page writer.
Json line_series(const std::string& name, const std::shared_ptr<const LineTable>& points, const std::string& color,
                 bool smooth, bool with_emphasis, bool filled, DeferredArrays* deferred) {
    const LineTable& rows = *points;
    Json series = Json::object();
    series["type"] = "line";
    series["name"] = neutralize_text(name);
    // Values whose span passes the largest double stay in the option, where
    // the page's checks read them (such a chart cannot be drawn).
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    if (deferred != nullptr) {
        for (const double y : rows.y) {
            if (std::isfinite(y)) lo = std::min(lo, y), hi = std::max(hi, y);
        }
    }
    const bool spans = lo <= hi && !std::isfinite(hi - lo);
    series["data"] = deferred != nullptr && !spans ? deferred->hold(std::make_shared<LinePoints>(points)) : _pairs(rows);
    // A point of no value (a hole where rows were left out) breaks the line:
    // ECharts joins no neighbours across it unless told to (connectNulls).
    series["showSymbol"] = rows.rows() == 1;
    series["smooth"] = smooth;
    series["lineStyle"] = {{"color", color}, {"width", 2}};
    series["itemStyle"] = {{"color", color}};
    if (with_emphasis) series["emphasis"] = {{"focus", "series"}};
    if (filled) series["areaStyle"] = _area_gradient(color);
    return series;
}

// The two stacked, invisible series whose filled area spans the band.
void append_band(Json& series_list, const LineTable& rows, const std::string& prefix, const std::string& stack,
                 const std::string& color) {
    const auto edge = [&](const std::string& name, Json data) {
        Json series = Json::object();
        series["type"] = "line";
        series["name"] = neutralize_text(name);
        series["data"] = std::move(data);
        series["stack"] = neutralize_text(stack);
        // A band may lie below zero or cross it: the upper edge is stacked
        // on the lower one whatever their signs.
        series["stackStrategy"] = "all";
        series["lineStyle"] = {{"opacity", 0}};
        series["showSymbol"] = false;
        series["silent"] = true;
        series["tooltip"] = {{"show", false}};
        return series;
    };
    series_list.push_back(edge(prefix + "lower", _band_pair(rows, "lower_y")));
    Json spans = Json::array();
    for (std::size_t r = 0; r < rows.rows(); ++r) {
        spans.push_back(Json::array({_jsonify(rows.x[r]), _jsonify((*rows.upper_y)[r] - (*rows.lower_y)[r])}));
    }
    Json upper = edge(prefix + "upper", std::move(spans));
    upper["areaStyle"] = {{"color", _hex_to_rgba(color, kBandOpacity)}};
    series_list.push_back(std::move(upper));
}

}  // namespace

std::optional<std::string> _averaged_rows_warning(const PreparedLine& prepared) {
    if (prepared.averaged_rows == 0) return std::nullopt;
    const std::size_t points = prepared.table.rows();
    const std::size_t rows = points - prepared.averaged_points + prepared.averaged_rows;
    return fmt::format("Line mark: {} rows that share their x value{} were averaged into {} {} (the line has {} "
                       "points for {} rows); their own y values are left out of it \u2014 draw the rows as "
                       "points, or give each row an x of its own, to see them",
                       prepared.averaged_rows, prepared.table.color_label ? " and colour" : "",
                       prepared.averaged_points, prepared.averaged_points == 1 ? "point" : "points", points, rows);
}

ConstructionResult process_2D_traceglyph_echarts(const VizFrame& frame, State& state) {
    const PreparedLine prepared = _prepare_line_df(frame);
    if (const auto warning = _averaged_rows_warning(prepared)) log_warning(state, *warning);
    const LineTable& df = prepared.table;
    const bool has_color_groups = internal::has_title(frame.colorTitle);
    std::string title_text = "Line chart : '" + frame.yTitle + "' by '" + frame.xTitle + "'";
    if (has_color_groups) title_text += " colored by '" + frame.colorTitle + "'";
    Json option = _build_option_skeleton_2d(frame, state, title_text, has_color_groups);
    Json& series_list = option["series"];
    const bool x_is_datetime = frame.xDataType == "DATETIME";
    const bool smooth = line_smoothing(state);
    const std::vector<LineGap> gaps = _line_gaps(frame);
    // For a page, the points are written straight from the line's table
    // (see DeferredArrays); a host is handed them as Json.
    const std::shared_ptr<DeferredArrays> deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY);

    if (has_color_groups) {
        // Group names: the text of each colour key, in the categories' order.
        std::vector<std::string> texts;
        for (std::size_t r = 0; r < df.rows(); ++r) {
            if (df.color_label) texts.push_back((*df.color_label)[r]);
            else if (df.color) texts.push_back(format_float((*df.color)[r]));
            else throw KeyError("'color'");
        }
        std::vector<std::string> categories;
        for (const std::string& text : texts) {
            if (std::find(categories.begin(), categories.end(), text) == categories.end()) categories.push_back(text);
        }
        categories = in_category_order(categories, frame);
        const std::vector<std::string> palette = internal::palette_or_fallback(
            frame, std::max<std::int64_t>(1, static_cast<std::int64_t>(categories.size())));
        for (std::size_t i = 0; i < categories.size(); ++i) {
            std::vector<std::size_t> rows;
            for (std::size_t r = 0; r < texts.size(); ++r) {
                if (texts[r] == categories[i]) rows.push_back(r);
            }
            const auto sub = std::make_shared<const LineTable>(_with_breaks(df.take(rows), gaps, &categories[i]));
            const std::string& color = palette[i % palette.size()];
            series_list.push_back(line_series(categories[i], sub, color, smooth, true,
                                              x_is_datetime && !prepared.has_bands, deferred.get()));
            if (prepared.has_bands) {
                append_band(series_list, *sub, categories[i] + " ", "__band_" + categories[i], color);
            }
        }
        if (prepared.has_bands) {
            // The legend names the lines only: the band edges draw no line
            // of their own to stand for.
            Json entries = Json::array();
            for (const std::string& category : categories) entries.push_back(neutralize_text(category));
            option["legend"]["data"] = std::move(entries);
        }
    } else {
        const std::string color = internal::palette_or_fallback(frame, 1).front();
        const std::string name = frame.yTitle.empty() ? std::string("value") : frame.yTitle;
        const auto rows = std::make_shared<const LineTable>(_with_breaks(df, gaps, nullptr));
        series_list.push_back(
            line_series(name, rows, color, smooth, false, x_is_datetime && !prepared.has_bands, deferred.get()));
        if (prepared.has_bands) append_band(series_list, *rows, "", "__band_single", color);
    }

    Json zoom = build_data_zoom({.x_datetime = x_is_datetime, .inside_x = true, .inside_y = false});
    if (truthy(zoom)) option["dataZoom"] = std::move(zoom);
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::traceglyph
