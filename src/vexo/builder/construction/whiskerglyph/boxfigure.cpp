// The ECharts box plot of a box mark.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::whiskerglyph {

namespace internal {

void sort_naturally(BoxTable& df, const std::string& column) {
    // The natural key of each distinct text once, then the rows stably
    // bucketed by the rank of their text.
    const std::vector<Json>& cells = df.column(column);
    std::unordered_map<std::string, std::size_t> text_index;
    std::vector<std::size_t> row_text(cells.size());
    std::vector<std::string> texts;
    std::string scratch;
    for (std::size_t row = 0; row < cells.size(); ++row) {
        const std::string& text = text_ref(cells[row], scratch);
        auto found = text_index.find(text);
        if (found == text_index.end()) {
            found = text_index.emplace(text, texts.size()).first;
            texts.push_back(text);
        }
        row_text[row] = found->second;
    }
    std::vector<std::size_t> by_key(texts.size());
    std::iota(by_key.begin(), by_key.end(), std::size_t{0});
    std::vector<NaturalKey> keys;
    keys.reserve(texts.size());
    for (const std::string& text : texts) keys.push_back(natural_key(text));
    std::stable_sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::size_t> rank(texts.size());
    for (std::size_t r = 0; r < by_key.size(); ++r) rank[by_key[r]] = r;
    std::vector<std::vector<std::size_t>> buckets(texts.size());
    for (std::size_t row = 0; row < cells.size(); ++row) buckets[rank[row_text[row]]].push_back(row);
    std::vector<std::size_t> order;
    order.reserve(cells.size());
    for (const auto& bucket : buckets) order.insert(order.end(), bucket.begin(), bucket.end());
    df.reorder(order);
}

std::string color_title_or_empty(const VizFrame& frame) {
    return frame.colorTitle == "EMPTY" ? std::string() : frame.colorTitle;
}

void place_axes(Json& option, const Json& tokens, const std::string& disc_title, const std::string& cont_title,
                const std::vector<std::string>& axis_cats, bool horizontal, const BoxTable& df,
                const std::string& value_column) {
    Axis2dOptions category;
    category.is_discrete = true;
    category.labels = axis_cats;
    category.vertical = horizontal;
    Axis2dOptions value;
    value.auto_rotate_labels = false;
    value.vertical = !horizontal;
    if (df.has_column(value_column)) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Json& cell : df.column(value_column)) {
            const double v = cell_number(cell);
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (lo <= hi) value.span = std::make_pair(lo, hi);
    }
    Json cat_axis = build_axis_2d(disc_title, tokens, category);
    Json val_axis = build_axis_2d(cont_title, tokens, value);
    option["xAxis"] = horizontal ? val_axis : cat_axis;
    option["yAxis"] = horizontal ? cat_axis : val_axis;
}

std::string quoted_title(const std::string& title) {
    return "\"" + title + "\"";
}

std::optional<Preparation> prepare(const VizFrame& frame, const State& state) {
    Preparation p;
    p.tokens = &themes::get_echarts_theme_tokens(state);
    p.df = _resolve_discrete_df(frame);
    const std::optional<BoxAxes> resolved = _resolve_box_axes(frame);
    if (!resolved) return std::nullopt;
    p.continuous_channel = resolved->continuous_channel;
    p.cont_title = resolved->cont_title;
    p.discrete_channel = resolved->discrete_channel;
    p.disc_title = resolved->disc_title.value_or("");
    p.horizontal = mark_flag(frame, "horizontal");
    p.same_field_color = _same_field_as_discrete(frame, p.discrete_channel);
    return p;
}

}  // namespace internal

namespace {

// The tooltip of one box: the category in bold, escaped in the browser so
// that it shows as typed, then the five numbers.
std::string box_tooltip_formatter() {
    return std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
           "var v=params.value||[];"
           "return '<b>'+_escHtml(params.name)+'</b><br/>min: '+_fmtNum(v[0])+'<br/>Q1: '+_fmtNum(v[1])+'<br/>median: '+"
           "_fmtNum(v[2])+'<br/>Q3: '+_fmtNum(v[3])+'<br/>max: '+_fmtNum(v[4]);";
}

}  // namespace

ConstructionResult _process_box_echarts(const VizFrame& frame, const State& state) {
    std::optional<internal::Preparation> prepared = internal::prepare(frame, state);
    if (!prepared) return {};
    internal::Preparation& p = *prepared;
    const Json& tokens = *p.tokens;

    const bool discrete_set = p.discrete_channel && !p.discrete_channel->empty();
    if (discrete_set && p.df.has_column(*p.discrete_channel)) {
        internal::sort_naturally(p.df, *p.discrete_channel);
    } else if (!discrete_set && p.df.has_column("color")) {
        internal::sort_naturally(p.df, "color");
    }
    std::vector<std::string> axis_cats;
    if (discrete_set) {
        axis_cats = internal::distinct_texts(p.df.column(*p.discrete_channel));
    } else {
        std::vector<Json> cats;
        for (const Json& cell : p.df.column("color")) cats.emplace_back(cell_text(cell));
        p.df.set_column("__cat__", std::move(cats));
        p.discrete_channel = "__cat__";
        p.disc_title = internal::color_title_or_empty(frame);
        axis_cats = internal::distinct_texts(p.df.column("__cat__"));
    }
    const bool has_color_subgroups =
        !p.same_field_color && p.df.has_column("color") && internal::has_several_values(p.df.column("color"));

    Json series_list;
    if (has_color_subgroups) {
        const std::vector<std::string> color_cats = internal::distinct_texts(p.df.column("color"));
        const std::vector<std::string> colors = internal::palette_colors(frame, color_cats.size());
        const BoxGrid grid = _collect_box_grid(p.df, axis_cats, *p.discrete_channel, p.continuous_channel, color_cats);
        series_list = _make_boxplot_series_list(grid, colors);
    } else {
        const std::vector<std::string> colors = internal::palette_colors(frame, axis_cats.size());
        const BoxGrid grid = _collect_box_grid(p.df, axis_cats, *p.discrete_channel, p.continuous_channel);
        series_list = _make_boxplot_series_list(grid, colors,
                                                {.per_item_colors = p.same_field_color, .name_prefix = p.cont_title});
    }

    std::string title_text = "Box plot: Distribution of " + internal::quoted_title(p.cont_title);
    if (!p.disc_title.empty()) title_text += " by " + internal::quoted_title(p.disc_title);
    if (!internal::color_title_or_empty(frame).empty())
        title_text += " colored by " + internal::quoted_title(frame.colorTitle);

    Json option = echarts_option_head(tokens, title_text, {.renderer = "svg"});
    internal::place_axes(option, tokens, p.disc_title, p.cont_title, axis_cats, p.horizontal, p.df,
                         p.continuous_channel);
    Json tooltip = echarts_tooltip(tokens, "item", box_tooltip_formatter());
    tooltip["valueFormatter"] = themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS;
    option["tooltip"] = std::move(tooltip);
    option["legend"] = {{"show", has_color_subgroups},
                        {"bottom", tokens.at("figure_margin_bottom")},
                        {"textStyle", legend_text_style(tokens)}};
    option["series"] = std::move(series_list);
    option["dataZoom"] = build_data_zoom({.inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::whiskerglyph
