// The ECharts bar chart: its skeleton and its three colouring modes.
#include <algorithm>
#include <cmath>
#include <map>

#include "vexo/builder/construction/bar_tips.hpp"
#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/builder/construction/columnglyph/columnglyph.hpp"
#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::columnglyph {

namespace {

const Json BORDER_RADIUS = Json::array({6, 6, 0, 0});

bool has_title(const std::string& title) {
    return !title.empty() && title != "EMPTY";
}

// A bar height as option data: a whole number in count mode, null where a
// mean has no value (never NaN).
Json height_value(double height, bool count_mode) {
    if (!std::isfinite(height)) return nullptr;
    if (count_mode) return static_cast<std::int64_t>(height);
    return height;
}

std::vector<std::string> palette_hex(const VizFrame& frame, std::int64_t n) {
    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    std::vector<std::string> out;
    for (const auto& color : frame.cp->sample(n)) out.push_back(color.getHexValue());
    return out;
}

// The colours of n categories (ColorPalette::category_colors).
std::vector<std::string> category_hex(const VizFrame& frame, std::int64_t n) {
    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    std::vector<std::string> out;
    for (const auto& color : frame.cp->category_colors(n)) out.push_back(color.getHexValue());
    return out;
}

Json axis_common(const Json& tokens) {
    return {{"nameLocation", "middle"},
            {"nameGap", 40},
            {"nameTextStyle",
             {{"color", tokens.at("axis_name")},
              {"fontFamily", tokens.at("font_family")},
              {"fontSize", tokens.at("font_size_axis_name")}}},
            {"axisLine", {{"show", true}, {"lineStyle", {{"color", tokens.at("axis_line")}}}}},
            {"axisTick", {{"show", true}, {"lineStyle", {{"color", tokens.at("axis_line")}}}}},
            {"axisLabel", {{"color", tokens.at("axis_label")}, {"fontFamily", tokens.at("font_family")}}},
            {"splitLine", {{"show", true}, {"lineStyle", {{"color", tokens.at("split_line")}, {"opacity", 0.2}}}}}};
}

Json option_skeleton(const Json& tokens, const BarPreparation& prep, const VizFrame& frame,
                     const std::vector<std::string>& x_categories) {
    const Json common = axis_common(tokens);
    Json option = echarts_option_head(tokens, prep.title_text, {.renderer = "svg", .with_subtext = true});

    Json categories = Json::array();
    for (const std::string& label : x_categories) categories.push_back(neutralize_text(label));
    Json x_axis = {{"type", "category"}, {"name", neutralize_text(frame.xTitle)}, {"data", std::move(categories)}};
    for (const auto& [key, value] : common.items()) {
        if (key != "axisLabel") {
            x_axis[key] = value;
            continue;
        }
        Json label = value;
        label["interval"] = 0;
        label["hideOverlap"] = true;
        label["rotate"] = label_rotation(x_categories);
        limit_turned_labels(label, x_categories);
        x_axis[key] = std::move(label);
    }
    // The names clear the tick labels: the categories (turned when
    // crowded) and the heights from zero.
    x_axis["nameGap"] = std::max(40, axis_name_gap(x_categories, false, label_rotation(x_categories)));
    option["xAxis"] = std::move(x_axis);

    Json y_axis = {{"type", "value"}, {"name", neutralize_text(prep.y_label)}};
    for (const auto& [key, value] : common.items()) y_axis[key] = value;
    FiniteSpan heights(0.0);
    for (const BarRow& bar : prep.df_agg) heights.take(bar.height);
    const auto [low, high] = *heights.span();
    y_axis["nameGap"] = std::max(40, axis_name_gap(value_tick_labels(low, high), true));
    // Row counts are whole: no tick between 0 and 1 rows.
    if (prep.count_mode) y_axis["minInterval"] = 1;
    option["yAxis"] = std::move(y_axis);

    option["tooltip"] = echarts_value_tooltip(tokens, prep.is_discrete_color ? "axis" : "item", true,
                                              std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS));
    option["legend"] = {
        {"show", prep.has_color_variation},
        {"type", "plain"},
        {"bottom", tokens.at("figure_margin_bottom")},
        {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
    option["series"] = Json::array();
    return option;
}

// One series per colour category; side by side where an x label holds
// several categories, else each bar alone in its slot.
void category_series(Json& series_list, const VizFrame& frame, const BarPreparation& prep,
                     const std::vector<std::string>& x_categories) {
    std::int64_t n_colors = 0;
    if (const auto labels = frame.color_labels()) n_colors = static_cast<std::int64_t>(labels->size());
    std::vector<std::string> color_categories;
    KeyedSet<std::string> seen;
    for (const BarRow& bar : prep.df_agg) {
        if (seen.insert(*bar.color).second) color_categories.push_back(*bar.color);
    }
    color_categories = in_category_order(color_categories, frame);
    // Each colour's series has a slot for every x label: the slots of all
    // series together are what the figure draws.
    refuse_past_drawn_bound("Bar mark", x_categories.size(), "x labels", color_categories.size(),
                            "colour categories", "bar slots",
                            "colour the bars by a field of fewer categories, or filter the data");
    if (n_colors == 0) n_colors = static_cast<std::int64_t>(color_categories.size());
    n_colors = std::max<std::int64_t>(n_colors, 1);
    std::vector<std::string> palette = category_hex(frame, n_colors);
    // A palette that samples no colour draws every category in the one
    // fallback colour instead of dividing by zero.
    if (palette.empty()) palette.emplace_back(FALLBACK_BAR_COLOR);

    KeyedMap<std::string, std::size_t> x_index;
    for (std::size_t i = 0; i < x_categories.size(); ++i) x_index.emplace(x_categories[i], i);
    KeyedMap<std::string, std::size_t> color_index;
    for (std::size_t i = 0; i < color_categories.size(); ++i) color_index.emplace(color_categories[i], i);
    // One pass over the bars: a later bar of the same label and colour
    // takes the slot.
    std::vector<Json> heights(color_categories.size(), Json::array());
    for (Json& values : heights) values.get_ref<Json::array_t&>().assign(x_categories.size(), nullptr);
    for (const BarRow& bar : prep.df_agg) {
        heights[color_index.at(*bar.color)][x_index.at(bar.x)] = height_value(bar.height, prep.count_mode);
    }
    for (std::size_t cat_idx = 0; cat_idx < color_categories.size(); ++cat_idx) {
        Json series = {{"type", "bar"},
                       {"name", neutralize_text(color_categories[cat_idx])},
                       {"data", std::move(heights[cat_idx])},
                       {"itemStyle", {{"color", palette[cat_idx % palette.size()]}, {"borderRadius", BORDER_RADIUS}}},
                       {"emphasis", {{"focus", "series"}}}};
        if (!prep.needs_grouping) series["stack"] = "total";
        round_bar_tips(series, BORDER_RADIUS);
        series_list.push_back(std::move(series));
    }
}

// One series coloured by a continuous scale over the colour channel: each
// bar takes the mean of its rows' colour values, and the scale spans those
// means under the colour channel's title. A data point is [bar position,
// height, colour mean]; the scale maps the third value.
void continuous_series(Json& option, const VizFrame& frame, const BarPreparation& prep, const Json& tokens) {
    Json values = Json::array();
    double vmin = INFINITY;
    double vmax = -INFINITY;
    for (std::size_t i = 0; i < prep.df_agg.size(); ++i) {
        const BarRow& bar = prep.df_agg[i];
        const bool coloured = bar.color_mean && std::isfinite(*bar.color_mean);
        values.push_back(Json::array({static_cast<std::int64_t>(i), height_value(bar.height, prep.count_mode),
                                      coloured ? Json(*bar.color_mean) : Json(nullptr)}));
        if (!coloured) continue;  // the scale spans the bars' colour values
        vmin = std::min(vmin, *bar.color_mean);
        vmax = std::max(vmax, *bar.color_mean);
    }
    Json scale_min = vmin;
    Json scale_max = vmax;
    if (prep.df_agg.empty()) {
        scale_min = 0.0;
        scale_max = 1.0;
    } else if (vmin > vmax) {
        // No bar has a colour value: the scale has no bounds.
        scale_min = nullptr;
        scale_max = nullptr;
    } else if (vmin == vmax) {
        scale_max = vmin + 1.0;
    }
    const std::string name = !frame.colorTitle.empty() ? frame.colorTitle : prep.y_label;
    // The tooltip names the height and the colour value by these names;
    // ECharts needs them apart.
    std::vector<std::string> dimensions = {
        frame.xTitle.empty() ? std::string("x") : frame.xTitle,
        prep.y_label.empty() ? std::string("value") : prep.y_label,
        has_title(frame.colorTitle) ? frame.colorTitle : std::string("colour")};
    if (dimensions[1] == dimensions[0]) dimensions[1] += " (height)";
    if (dimensions[2] == dimensions[0] || dimensions[2] == dimensions[1]) dimensions[2] += " (colour)";
    Json dimension_names = Json::array();
    for (const std::string& dimension : dimensions) dimension_names.push_back(neutralize_text(dimension));
    option["series"].push_back({{"type", "bar"},
                                {"name", neutralize_text(name)},
                                {"dimensions", std::move(dimension_names)},
                                {"encode", {{"x", 0}, {"y", 1}, {"tooltip", Json::array({1, 2})}}},
                                {"data", std::move(values)},
                                {"itemStyle", {{"borderRadius", BORDER_RADIUS}}}});
    round_bar_tips(option["series"].back(), BORDER_RADIUS, 1);
    Json stops = Json::array();
    for (const std::string& hex : palette_hex(frame, tokens.at("visualmap_n_stops").get<std::int64_t>()))
        stops.push_back(hex);
    Json scale = {{"type", "continuous"},
                  {"dimension", 2},
                  {"min", scale_min},
                  {"max", scale_max},
                  {"calculable", true},
                  {"orient", "vertical"},
                  {"align", tokens.at("visualmap_align")},
                  {"right", tokens.at("visualmap_right")},
                  {"top", tokens.at("visualmap_top")},
                  {"itemWidth", tokens.at("visualmap_item_width")},
                  {"itemHeight", tokens.at("visualmap_item_height")},
                  {"precision", tokens.at("visualmap_precision")},
                  {"inRange", {{"color", std::move(stops)}}},
                  {"textStyle",
                   {{"color", tokens.at("visualmap_text")},
                    {"fontFamily", tokens.at("font_family")},
                    {"fontSize", tokens.at("font_size_base")}}}};
    if (frame.colorDataType == "DATETIME") {
        // Each bar's colour value is the mean of its date-times: the key
        // and the tooltip name it as a time, not as its nanoseconds.
        label_key_as_times(scale);
        option["tooltip"]["formatter"] =
            std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
            "var v=params.value||[];var n=params.dimensionNames||[];return _escHtml(params.name)+'<br/>'+"
            "params.marker+_escHtml(n[1])+': <b>'+_fmtNum(v[1])+'</b><br/>'+_escHtml(n[2])+': <b>'+" +
            js_ns_date("v[2]") + "+'</b>';";
    }
    option["visualMap"] = Json::array({std::move(scale)});
    if (has_title(frame.colorTitle)) {
        if (!option.contains("graphic")) option["graphic"] = Json::array();
        option["graphic"].push_back(echarts_color_scale_caption(frame.colorTitle, tokens));
    }
    option["legend"]["show"] = false;
}

// One series in the palette's first colour, or in lighter shades of it,
// bar by bar, when the colour channel's palette follows the theme.
void single_color_series(Json& option, const VizFrame& frame, const BarPreparation& prep) {
    const std::vector<std::string> palette_colors = palette_hex(frame, 1);
    const std::string base_color = palette_colors.empty() ? std::string(FALLBACK_BAR_COLOR) : palette_colors.front();
    const std::size_t bar_count = prep.df_agg.size();
    std::shared_ptr<models::ColorPalette> spec_palette;
    if (frame.mark) {
        const auto channel = std::dynamic_pointer_cast<models::ColorChannel>(frame.mark->color_channel());
        if (channel) spec_palette = channel->getPalette();
    }
    const std::string name = !frame.xTitle.empty() ? keyhelpers::wrap_title(frame.xTitle) : std::string("value");
    Json series = {{"type", "bar"}, {"name", neutralize_text(name)}};
    if (themes::is_theme_auto_palette(spec_palette) && bar_count > 1) {
        Json data = Json::array();
        const double divisor = static_cast<double>(std::max<std::size_t>(bar_count - 1, 1));
        for (std::size_t i = 0; i < bar_count; ++i) {
            const std::string shade = _lighten_hex(base_color, static_cast<double>(i) / divisor * 0.55);
            data.push_back({{"value", height_value(prep.df_agg[i].height, prep.count_mode)},
                            {"itemStyle", {{"color", shade}, {"borderRadius", BORDER_RADIUS}}}});
        }
        series["data"] = std::move(data);
    } else {
        Json data = Json::array();
        for (const BarRow& bar : prep.df_agg) data.push_back(height_value(bar.height, prep.count_mode));
        series["data"] = std::move(data);
        series["itemStyle"] = {{"color", base_color}, {"borderRadius", BORDER_RADIUS}};
    }
    round_bar_tips(series, BORDER_RADIUS);
    option["series"].push_back(std::move(series));
    option["legend"]["show"] = false;
}

}  // namespace

ConstructionResult process_columnglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                       const std::string& backend) {
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Bar mark only supports the echarts backend; got " + quoted_text(backend));
    }
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const BarPreparation prep = _prepare_bar_df(frame, &state);
    // The bars of one x label stand together: a new label starts a category.
    std::vector<std::string> x_categories;
    for (const BarRow& bar : prep.df_agg) {
        if (x_categories.empty() || x_categories.back() != bar.x) x_categories.push_back(bar.x);
    }
    Json option = option_skeleton(tokens, prep, frame, x_categories);
    if (prep.is_discrete_color) {
        category_series(option["series"], frame, prep, x_categories);
    } else if (prep.is_continuous_color) {
        continuous_series(option, frame, prep, tokens);
    } else {
        single_color_series(option, frame, prep);
    }
    const Json zoom =
        build_data_zoom({.x_datetime = frame.xDataType == "DATETIME", .inside_x = true, .inside_y = false});
    if (truthy(zoom)) option["dataZoom"] = zoom;
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::columnglyph
