// The ECharts box plot of a box mark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::whiskerglyph {

namespace internal {

void sort_naturally(BoxTable& df, const std::string& column) {
    // The natural key of each distinct text once, then the rows stably
    // bucketed by the rank of their text.
    const std::vector<Json>& cells = df.column(column);
    vexo::KeyedMap<std::string, std::size_t> text_index;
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
                const std::vector<std::string>& axis_cats, bool horizontal,
                const std::optional<std::pair<double, double>>& value_span) {
    Axis2dOptions category;
    category.is_discrete = true;
    category.labels = axis_cats;
    category.vertical = horizontal;
    Axis2dOptions value;
    value.auto_rotate_labels = false;
    value.vertical = !horizontal;
    value.span = value_span;
    Json cat_axis = build_axis_2d(disc_title, tokens, category);
    // The category axis keeps to the edge beside its labels: ECharts would
    // draw its line and ticks at the value 0, across the boxes.
    cat_axis["axisLine"]["onZero"] = false;
    Json val_axis = build_axis_2d(cont_title, tokens, value);
    option["xAxis"] = horizontal ? val_axis : cat_axis;
    option["yAxis"] = horizontal ? cat_axis : val_axis;
}

std::string quoted_title(const std::string& title) {
    return "\"" + title + "\"";
}

std::optional<Preparation> prepare(const VizFrame& frame, const State& state, bool with_table) {
    Preparation p;
    p.tokens = &themes::get_echarts_theme_tokens(state);
    if (with_table) p.df = _resolve_discrete_df(frame);
    const std::optional<BoxAxes> resolved = resolve_axes(frame);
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
// that it shows as typed, then the five numbers. ECharts hands a box's
// value over with its category's index before the five numbers: they are
// the last five.
std::string box_tooltip_formatter() {
    return std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
           "var v=params.value||[];v=v.length>5?v.slice(v.length-5):v;"
           "return '<b>'+_escHtml(params.name)+'</b><br/>min: '+_fmtNum(v[0])+'<br/>Q1: '+_fmtNum(v[1])+'<br/>median: '+"
           "_fmtNum(v[2])+'<br/>Q3: '+_fmtNum(v[3])+'<br/>max: '+_fmtNum(v[4]);";
}

}  // namespace

ConstructionResult _process_box_echarts(const VizFrame& frame, const State& state) {
    constexpr std::size_t kGrain = std::size_t{1} << 15;  // rows per block of the row loops
    // The rows as numbers of their category and colour texts: sorting the
    // rows by category comes down to ranking the few distinct texts, and
    // the values of each box are one slice of a single array.
    internal::CodedFrame coded = internal::code_frame(frame);
    std::optional<internal::Preparation> prepared = internal::prepare(frame, state, false);
    if (!prepared) return {};
    internal::Preparation& p = *prepared;
    const Json& tokens = *p.tokens;

    const bool discrete_set = p.discrete_channel && !p.discrete_channel->empty();
    // Without a category axis the colour texts are the categories.
    const internal::CodedTexts categories =
        discrete_set ? internal::take_axis(frame, coded, *p.discrete_channel) : coded.color;
    if (!discrete_set) p.disc_title = internal::color_title_or_empty(frame);
    // Named, not bound: the lambdas below capture them.
    const auto ranked = internal::natural_ranks(categories);
    const std::vector<std::size_t>& rank = ranked.first;
    const std::vector<std::string>& axis_cats = ranked.second;
    const internal::CodedTexts& colors_coded = coded.color;
    const bool has_color_subgroups = !p.same_field_color && internal::has_several_values(colors_coded);
    std::vector<double> scratch;
    const std::span<const double> values = internal::axis_numbers(frame, p.continuous_channel, coded.rows, scratch);
    const std::size_t n_cats = axis_cats.size();

    // The colour keys in the categories' order (category_order), which the
    // legend lists and the palette colours follow.
    std::vector<std::uint32_t> cell_of_row(coded.rows);
    std::vector<std::uint32_t> order_of_color;
    std::vector<std::string> color_cats;
    if (has_color_subgroups) {
        const std::size_t n_colors = colors_coded.texts.size();
        const std::vector<std::size_t> by_order = category_order(colors_coded.texts, frame);
        order_of_color.resize(n_colors);
        for (std::size_t k = 0; k < n_colors; ++k) {
            order_of_color[by_order[k]] = static_cast<std::uint32_t>(k);
            color_cats.push_back(colors_coded.texts[by_order[k]]);
        }
        parallel_blocks(coded.rows, kGrain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row) {
                cell_of_row[row] = static_cast<std::uint32_t>(order_of_color[colors_coded.ids[row]] * n_cats +
                                                              rank[categories.ids[row]]);
            }
        });
    } else {
        parallel_blocks(coded.rows, kGrain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row)
                cell_of_row[row] = static_cast<std::uint32_t>(rank[categories.ids[row]]);
        });
    }
    const std::size_t n_keys = has_color_subgroups ? color_cats.size() : 1;
    // Each colour's series holds a box for every category.
    refuse_past_drawn_bound("Box mark", n_cats, "categories", n_keys, "colour subgroups", "boxes",
                            "colour the boxes by a field of fewer categories, or filter the data");
    const std::vector<FiveNumbers> summaries = internal::cell_summaries(values, cell_of_row, n_keys * n_cats);
    BoxGrid grid;
    for (std::size_t key = 0; key < n_keys; ++key) {
        grid.emplace_back(has_color_subgroups ? std::optional<std::string>(color_cats[key]) : std::nullopt,
                          std::vector<FiveNumbers>(summaries.begin() + static_cast<std::ptrdiff_t>(key * n_cats),
                                                   summaries.begin() + static_cast<std::ptrdiff_t>((key + 1) * n_cats)));
    }

    // The whiskers and the median are drawn in the theme's text colour: in
    // the fill's own colour the median line inside the box would not show.
    const std::string outline = tokens.at("text_primary").get<std::string>();
    Json series_list;
    if (has_color_subgroups) {
        series_list = _make_boxplot_series_list(grid, internal::palette_colors(frame, color_cats.size()),
                                                {.border_override = outline});
    } else {
        series_list = _make_boxplot_series_list(grid, internal::palette_colors(frame, axis_cats.size()),
                                                {.per_item_colors = p.same_field_color,
                                                 .border_override = outline,
                                                 .name_prefix = p.cont_title});
    }

    std::string title_text = "Box plot: Distribution of " + internal::quoted_title(p.cont_title);
    if (!p.disc_title.empty()) title_text += " by " + internal::quoted_title(p.disc_title);
    if (!internal::color_title_or_empty(frame).empty())
        title_text += " colored by " + internal::quoted_title(frame.colorTitle);

    Json option = echarts_option_head(tokens, title_text, {.renderer = "svg"});
    // The value axis spans the boxes' whiskers, from the lowest minimum to
    // the highest maximum.
    FiniteSpan whiskers;
    for (const FiveNumbers& summary : summaries) {
        if (!summary) continue;
        whiskers.take(summary->front());
        whiskers.take(summary->back());
    }
    internal::place_axes(option, tokens, p.disc_title, p.cont_title, axis_cats, p.horizontal, whiskers.span());
    Json tooltip = echarts_tooltip(tokens, "item", box_tooltip_formatter());
    tooltip["valueFormatter"] = themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS;
    option["tooltip"] = std::move(tooltip);
    // ECharts draws a box plot's legend icon from its series' border, which
    // is the text colour here so that the median shows: each entry states
    // its group's own colour.
    Json legend_data = nullptr;
    if (has_color_subgroups) {
        legend_data = Json::array();
        for (const Json& series : series_list) {
            const Json& colour = series["itemStyle"]["color"];
            legend_data.push_back({{"name", series["name"]}, {"itemStyle", {{"color", colour}, {"borderColor", colour}}}});
        }
    }
    option["legend"] = {{"show", has_color_subgroups},
                        {"bottom", tokens.at("figure_margin_bottom")},
                        {"data", std::move(legend_data)},
                        {"textStyle", legend_text_style(tokens)}};
    option["series"] = std::move(series_list);
    option["dataZoom"] = build_data_zoom({.inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::whiskerglyph
