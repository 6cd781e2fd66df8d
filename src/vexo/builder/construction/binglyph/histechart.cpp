// The ECharts histogram: shared bins, per-bin counts and means, colour
// groups and the option.
#include <algorithm>
#include <limits>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "vexo/builder/construction/bar_tips.hpp"
#include "vexo/builder/construction/binglyph/binglyph.hpp"
#include "vexo/builder/construction/drawn_bound.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::binglyph {

namespace {

// The round step an ECharts value axis takes for a raw step: 1, 2, 3 or 5
// times a power of ten, the first not below it.
double round_tick_step(double raw) {
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 3.0, 5.0}) {
        if (factor * power >= raw * (1 - 1e-12)) return factor * power;
    }
    return 10.0 * power;
}

// Rows per block of the loops over the values.
constexpr std::size_t GRAIN = std::size_t{1} << 16;

// The smallest and largest finite value; lo > hi without one.
std::pair<double, double> finite_range(std::span<const double> values) {
    const Blocks blocks = plan_blocks(values.size(), GRAIN);
    std::vector<std::pair<double, double>> parts(std::max<std::size_t>(blocks.count, 1), {INFINITY, -INFINITY});
    parallel_blocks(values.size(), GRAIN, [&](std::size_t begin, std::size_t end) {
        double lo = INFINITY;
        double hi = -INFINITY;
        for (std::size_t i = begin; i < end; ++i) {
            const double v = values[i];
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        parts[blocks.count > 1 ? begin / blocks.step : 0] = {lo, hi};
    });
    std::pair<double, double> out{INFINITY, -INFINITY};
    for (const auto& [lo, hi] : parts) {
        out.first = std::min(out.first, lo);
        out.second = std::max(out.second, hi);
    }
    return out;
}

}  // namespace

BinLayout shared_bins(std::span<const double> values, std::int64_t bins) {
    auto [lo, hi] = finite_range(values);
    if (lo > hi) {  // no finite value: the bins of the single value 0
        lo = 0.0;
        hi = 0.0;
    }
    if (lo == hi) hi = lo + 1.0;
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(bins, 1));
    BinLayout layout;
    layout.edges.resize(n + 1);
    const double step = (hi - lo) / static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) layout.edges[k] = lo + static_cast<double>(k) * step;
    layout.edges[n] = hi;
    layout.scale = static_cast<double>(n) / (hi - lo);
    layout.centers.resize(n);
    for (std::size_t i = 0; i < n; ++i) layout.centers[i] = 0.5 * (layout.edges[i] + layout.edges[i + 1]);
    return layout;
}

namespace {

constexpr std::size_t NO_BIN = static_cast<std::size_t>(-1);

// The bin of a value, or NO_BIN outside the edges and for NaN: a first
// guess from the scale, settled against the edges (which are sums, not
// exact multiples).
inline std::size_t locate(const BinLayout& layout, double value) {
    const std::vector<double>& e = layout.edges;
    if (!(value >= e.front() && value <= e.back())) return NO_BIN;  // NaN fails too
    const std::size_t n = e.size() - 1;
    const double guess = (value - e.front()) * layout.scale;
    std::size_t i = guess < static_cast<double>(n) ? static_cast<std::size_t>(guess) : n - 1;
    while (i > 0 && value < e[i]) --i;
    while (i + 1 < n && value >= e[i + 1]) ++i;
    return i;
}

// The column's numbers: a Float64 column's own values (missing ones are
// NaN there), any other column converted into `storage`.
std::span<const double> numbers_of(const Column& column, std::vector<double>& storage) {
    if (column.type() == ColumnType::Float64) return column.float64_values();
    storage = column.to_numeric();
    return storage;
}

}  // namespace

std::optional<std::size_t> bin_of(const BinLayout& layout, double value) {
    const std::size_t bin = locate(layout, value);
    return bin == NO_BIN ? std::nullopt : std::optional<std::size_t>(bin);
}

namespace {

// The bin of a row of an averaged histogram: x outside the edges goes to
// the nearest end bin, a missing x to the last.
std::size_t mean_bin_of(const BinLayout& layout, double x) {
    const std::size_t last = layout.bins() - 1;
    if (std::isnan(x) || x >= layout.edges.back()) return last;
    if (x < layout.edges.front()) return 0;
    return locate(layout, x);
}

Json count_pairs(const BinLayout& layout, const std::vector<std::int64_t>& counts) {
    Json out = Json::array();
    for (std::size_t i = 0; i < layout.bins(); ++i) out.push_back(Json::array({layout.centers[i], counts[i]}));
    return out;
}

Json mean_pairs(const BinLayout& layout, const std::vector<double>& sums, const std::vector<std::int64_t>& present) {
    Json out = Json::array();
    for (std::size_t i = 0; i < layout.bins(); ++i) {
        const double mean = present[i] > 0 ? sums[i] / static_cast<double>(present[i]) : std::nan("");
        out.push_back(Json::array({layout.centers[i], std::isfinite(mean) ? Json(mean) : Json(nullptr)}));
    }
    return out;
}

// What the rows of one group put into the bins.
struct GroupBins {
    std::vector<std::int64_t> counts;   // count mode: values per bin
    std::vector<double> sums;           // averaged mode: y sums per bin
    std::vector<std::int64_t> present;  // averaged mode: present y per bin
    std::int64_t rows = 0;              // averaged mode: rows of the group

    GroupBins(std::size_t bins, bool count_mode) {
        if (count_mode) {
            counts.assign(bins, 0);
        } else {
            sums.assign(bins, 0.0);
            present.assign(bins, 0);
        }
    }
    void add(const GroupBins& other) {
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
        for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += other.sums[i];
        for (std::size_t i = 0; i < present.size(); ++i) present[i] += other.present[i];
        rows += other.rows;
    }
};

// The position of a colour value among the groups: exact whole values only.
// A few groups are searched in order, more through a hash map.
class GroupIndex {
public:
    explicit GroupIndex(const std::vector<ColorCategory>& categories) {
        for (std::size_t i = 0; i < categories.size(); ++i) {
            if (categories.size() <= 8) {
                few_.push_back(static_cast<double>(categories[i].first));
            } else {
                index_.emplace(categories[i].first, i);
            }
        }
    }
    [[nodiscard]] std::size_t find(double color) const {
        if (index_.empty()) {
            for (std::size_t i = 0; i < few_.size(); ++i) {
                if (few_[i] == color) return i;
            }
            return NO_BIN;
        }
        if (!std::isfinite(color) || color != std::trunc(color) || std::fabs(color) > 9.2e18) return NO_BIN;
        const auto found = index_.find(static_cast<std::int64_t>(color));
        return found == index_.end() ? NO_BIN : found->second;
    }

private:
    std::vector<double> few_;
    vexo::KeyedMap<std::int64_t, std::size_t> index_;
};

// The bins of the groups over all rows: `group_of(row)` names the row's
// group, or NO_BIN. Blocks of rows gather into partial bins of their own
// on the worker threads, added up in block order, unless the partial bins
// would take too much memory.
template <class GroupOf>
std::vector<GroupBins> gather(const BinLayout& layout, std::span<const double> x, std::span<const double> y,
                              std::size_t n_groups, bool count_mode, GroupOf group_of) {
    constexpr std::size_t MAX_PARTIAL_CELLS = std::size_t{1} << 18;
    const std::size_t n = x.size();
    const auto fill = [&](std::vector<GroupBins>& groups, std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            const std::size_t group = group_of(row);
            if (group == NO_BIN) continue;
            GroupBins& g = groups[group];
            if (count_mode) {
                const std::size_t bin = locate(layout, x[row]);
                if (bin != NO_BIN) ++g.counts[bin];
            } else {
                ++g.rows;
                if (std::isnan(y[row])) continue;
                const std::size_t bin = mean_bin_of(layout, x[row]);
                g.sums[bin] += y[row];
                ++g.present[bin];
            }
        }
    };
    std::vector<GroupBins> groups(n_groups, GroupBins(layout.bins(), count_mode));
    const Blocks blocks = plan_blocks(n, GRAIN);
    if (blocks.count <= 1 || n_groups * layout.bins() * blocks.count > MAX_PARTIAL_CELLS) {
        fill(groups, 0, n);
        return groups;
    }
    std::vector<std::vector<GroupBins>> parts(blocks.count, groups);
    parallel_for(blocks.count, [&](std::size_t b) { fill(parts[b], blocks.begin(b), blocks.end(b)); });
    for (const auto& part : parts) {
        for (std::size_t g = 0; g < n_groups; ++g) groups[g].add(part[g]);
    }
    return groups;
}

}  // namespace

Json _bin_counts(const BinLayout& layout, std::span<const double> values) {
    const auto groups = gather(layout, values, {}, 1, true, [](std::size_t) { return std::size_t{0}; });
    return count_pairs(layout, groups[0].counts);
}

Json _bin_means(const BinLayout& layout, std::span<const double> values_x, std::span<const double> values_y) {
    if (!values_x.empty() && values_x.size() != values_y.size())
        throw ValueError("the value lists of the frame differ in length");
    const auto groups = gather(layout, values_x, values_y, 1, false, [](std::size_t) { return std::size_t{0}; });
    return mean_pairs(layout, groups[0].sums, groups[0].present);
}

std::vector<ColorCategory> _color_categories_in_order(const Column& color,
                                                      const std::optional<ColorLabels>& color_map) {
    // The values in order of first occurrence, block by block on the
    // worker threads, then merged in block order (which keeps the order).
    std::vector<double> storage;
    const std::span<const double> values = numbers_of(color, storage);
    const Blocks blocks = plan_blocks(values.size(), GRAIN);
    std::vector<std::vector<std::int64_t>> parts(std::max<std::size_t>(blocks.count, 1));
    parallel_blocks(values.size(), GRAIN, [&](std::size_t begin, std::size_t end) {
        std::vector<std::int64_t>& seen = parts[blocks.count > 1 ? begin / blocks.step : 0];
        double last = std::nan("");
        for (std::size_t i = begin; i < end; ++i) {
            const double c = values[i];
            if (c == last || std::isnan(c)) continue;  // runs of one value are common
            const std::int64_t idx = trunc_to_int(c);  // OverflowError beyond the 64-bit range
            last = c;
            if (std::find(seen.begin(), seen.end(), idx) == seen.end()) seen.push_back(idx);
        }
    });
    std::vector<std::int64_t> seen;
    for (const auto& part : parts) {
        for (const std::int64_t idx : part) {
            if (std::find(seen.begin(), seen.end(), idx) == seen.end()) seen.push_back(idx);
        }
    }
    // The codes are the categories' positions: the groups (and the legend)
    // follow them, codes below 0 (no category) last.
    std::stable_sort(seen.begin(), seen.end(), [](std::int64_t a, std::int64_t b) {
        return (a < 0 ? std::numeric_limits<std::int64_t>::max() : a) <
               (b < 0 ? std::numeric_limits<std::int64_t>::max() : b);
    });
    std::vector<ColorCategory> out;
    for (const std::int64_t idx : seen) {
        std::optional<std::string> label;
        if (color_map && !color_map->empty()) {
            const auto found = color_map->find(idx);
            if (found != color_map->end()) label = found->second;
        }
        out.emplace_back(idx, label ? *label : format_int(idx));
    }
    return out;
}

std::vector<std::string> _palette(const VizFrame& frame, std::int64_t n) {
    std::vector<std::string> out;
    if (!frame.cp) return out;
    for (const auto& color : frame.cp->category_colors(std::max<std::int64_t>(n, 1)))
        out.push_back(color.getHexValue());
    return out;
}

namespace {

const Json BORDER_RADIUS = Json::array({4, 4, 0, 0});
constexpr const char* HIST_GAP = "0%";

Json series_record(const std::string& name, Json data, const std::string& color, bool group) {
    Json style = {{"color", color}};
    if (group) style["opacity"] = 0.7;
    style["borderRadius"] = BORDER_RADIUS;
    Json series = {{"type", "bar"}, {"name", neutralize_text(name)}, {"data", std::move(data)}, {"itemStyle", std::move(style)}};
    round_bar_tips(series, BORDER_RADIUS, 1);
    if (group) series["barGap"] = "-100%";
    series["barCategoryGap"] = HIST_GAP;
    if (group) series["emphasis"] = {{"focus", "series"}};
    return series;
}

std::string color_at(const std::vector<std::string>& palette, std::size_t i) {
    // A palette that samples no colour gives every series one colour.
    return palette.empty() ? std::string(FALLBACK_HIST_COLOR) : palette[i % palette.size()];
}

}  // namespace

ConstructionResult process_histogram_echarts(VizFrame& frame, State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const std::size_t n = frame.x.size();
    if (frame.y.size() != n || frame.color.size() != n) throw ValueError("the value lists of the frame differ in length");
    const std::int64_t bins = resolve_bins(frame, state);
    const auto color_bound = [](const Json& bound) { return bound.is_number() ? bound.get<double>() : std::nan(""); };
    const bool use_color = color_bound(frame.colorBounds[1]) - color_bound(frame.colorBounds[0]) > 0;

    // The groups first: the bins of all groups together are held to what a
    // figure draws.
    std::vector<ColorCategory> categories;
    if (use_color) categories = _color_categories_in_order(frame.color, frame.color_labels());
    // Beside its bars, each of several groups draws its outline: two points
    // a bin.
    const std::size_t groups = use_color ? categories.size() : 1;
    const DrawnPerGroup drawn = drawn_per_group("Histogram", "bins", bins, groups, "colour groups",
                                                groups > 1 ? "bars and outline points" : "bars", groups > 1 ? 3 : 1);
    if (!drawn.warning.empty()) log_warning(state, drawn.warning);

    std::vector<double> x_storage;
    const std::span<const double> x = numbers_of(frame.x, x_storage);
    const BinLayout layout = shared_bins(x, drawn.used);
    const bool count_mode = frame.yExtent == 0.0;
    const std::string x_title = frame.xTitle;
    std::string y_label;
    std::string title_text;
    if (count_mode) {
        y_label = "Count";
        title_text = "Histogram chart : Distribution of [" + x_title + "]";
        if (use_color) title_text += " by [" + frame.colorTitle + "]";
    } else {
        y_label = frame.yTitle;
        title_text = "Histogram chart : Distribution of [" + x_title + "] averaged by [" + frame.yTitle + "]";
        if (use_color) title_text += " grouped by [" + frame.colorTitle + "]";
    }
    std::vector<double> y_storage;
    const std::span<const double> y = count_mode ? std::span<const double>{} : numbers_of(frame.y, y_storage);

    Json series_list = Json::array();
    Json legend_names = Json::array();  // the groups in the categories' order
    if (use_color) {
        const std::vector<std::string> palette = _palette(frame, static_cast<std::int64_t>(categories.size()));
        std::vector<double> color_storage;
        const std::span<const double> color = numbers_of(frame.color, color_storage);
        const GroupIndex index(categories);
        const std::vector<GroupBins> groups = gather(layout, x, y, categories.size(), count_mode,
                                                     [&](std::size_t row) { return index.find(color[row]); });
        std::vector<std::pair<std::int64_t, Json>> pending;
        for (std::size_t i = 0; i < categories.size(); ++i) {
            const GroupBins& g = groups[i];
            std::int64_t total = g.rows;
            Json data;
            if (count_mode) {
                total = 0;
                for (const std::int64_t c : g.counts) total += c;
                data = count_pairs(layout, g.counts);
            } else {
                data = mean_pairs(layout, g.sums, g.present);
            }
            pending.emplace_back(total, series_record(categories[i].second, std::move(data), color_at(palette, i), true));
            legend_names.push_back(pending.back().second["name"]);
        }
        // The largest group is drawn first, behind the others; the legend
        // still lists the groups in the categories' order.
        std::stable_sort(pending.begin(), pending.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& entry : pending) series_list.push_back(std::move(entry.second));
    } else {
        const std::vector<std::string> palette = _palette(frame, 1);
        Json data;
        if (count_mode) {
            std::vector<std::int64_t> counts(layout.bins(), 0);
            // Without a numeric x the histogram counts the placeholder 0.
            if (std::none_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) {
                counts[0] = 1;
            } else {
                counts = gather(layout, x, {}, 1, true, [](std::size_t) { return std::size_t{0}; })[0].counts;
            }
            data = count_pairs(layout, counts);
        } else {
            data = _bin_means(layout, x, y);
        }
        series_list.push_back(series_record(count_mode ? x_title : y_label, std::move(data), color_at(palette, 0), false));
    }

    Axis2dOptions x_options;
    x_options.is_discrete = false;
    Json x_axis = build_axis_2d(x_title, tokens, x_options);
    x_axis["min"] = layout.edges.front();
    x_axis["max"] = layout.edges.back();
    // The axis ends at the outer bin edges, the data's own minimum and
    // maximum: an end that is no tick of the axis's round steps is not
    // labelled, so that 9172 does not print into the 10,000 beside it.
    const double low = layout.edges.front();
    const double high = layout.edges.back();
    if (std::isfinite(low) && std::isfinite(high) && high > low) {
        const double step = round_tick_step((high - low) / 5.0);
        const auto on_tick = [step](double edge) {
            const double ticks = edge / step;
            return std::fabs(ticks - std::round(ticks)) < 1e-9 * std::max(1.0, std::fabs(ticks));
        };
        if (!on_tick(low)) x_axis["axisLabel"]["showMinLabel"] = false;
        if (!on_tick(high)) x_axis["axisLabel"]["showMaxLabel"] = false;
    }
    Axis2dOptions y_options;
    y_options.auto_rotate_labels = false;
    y_options.vertical = true;
    // The bars rise from zero to their heights.
    FiniteSpan heights(0.0);
    for (const Json& series : series_list) {
        for (const Json& pair : series["data"]) {
            if (const Json* height = bar_height_of(pair, 1)) heights.take(height->get<double>());
        }
    }
    y_options.span = heights.span();
    Json y_axis = build_axis_2d(y_label, tokens, y_options);
    // Bars are read by their height from zero: an axis fitted to the
    // heights alone would start at the lowest bar and draw it flat.
    y_axis["scale"] = false;
    // Counts are whole: no tick between 0 and 1 values.
    if (count_mode) y_axis["minInterval"] = 1;
    Json option = echarts_option_head(tokens, title_text, {.renderer = "svg"});
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] =
        echarts_value_tooltip(tokens, "axis", false, std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS));
    option["legend"] = {
        {"show", use_color},
        {"bottom", tokens.at("figure_margin_bottom")},
        {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
    if (use_color) option["legend"]["data"] = std::move(legend_names);
    option["series"] = std::move(series_list);
    option["dataZoom"] = build_data_zoom({.inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::binglyph
