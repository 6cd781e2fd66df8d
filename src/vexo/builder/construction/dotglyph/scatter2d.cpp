// The flat scatter plot of a point mark on ECharts.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::dotglyph {

using internal::has_title;

PointAxes _pick_2d_point_axes(const VizFrame& frame, const std::string& flat_axis,
                              const std::optional<std::string>& non_flat_axis) {
    if (non_flat_axis) {
        const std::string axis = *non_flat_axis == "x" || *non_flat_axis == "y" ? *non_flat_axis : "z";
        const auto fields = frame.axis(axis);
        return {"_index", axis, "Index", fields.title, std::nullopt, fields.dataType};
    }
    const char* first = flat_axis == "x" ? "y" : "x";
    const char* second = flat_axis == "x" || flat_axis == "y" ? "z" : "y";
    const auto a = frame.axis(first);
    const auto b = frame.axis(second);
    return {first, second, a.title, b.title, a.dataType, b.dataType};
}

Json _as_axis_value(const VizFrame& frame, const Json& val, const std::string& axis_col, bool is_discrete,
                    bool is_datetime) {
    if (val.is_null()) return nullptr;
    if (is_discrete) {
        const std::optional<std::string> label = frame.label_for(axis_col, val);
        if (label) return neutralize_text(*label);
        return neutralize_text(val.is_string() ? val.get<std::string>() : text_of(val));
    }
    if (!val.is_number() && !val.is_boolean() && !val.is_string()) return nullptr;
    const double fv = internal::cell_number(val);
    if (std::isnan(fv)) return nullptr;
    if (is_datetime) return round_to_int(fv / static_cast<double>(NS_TO_MS));
    return fv;
}

namespace {

// The tooltip text of a title: HTML-escaped, as a JavaScript literal.
std::string tooltip_title(const std::string& title) {
    return js_string(html_escape(title));
}

// Rows of one block of series data built on the pool.
constexpr std::size_t kRowsPerBlock = 8192;
// About the heap one item takes: its array (the vector and three values)
// or, with a size channel, the object around it.
constexpr std::size_t kItemBytes = 256;

// Room for every key a scatter series gets.
constexpr std::size_t kSeriesKeys = 12;

// One axis's values, read from the frame once: the row's position for
// "_index", the numbers of a continuous axis (null where missing,
// milliseconds for date-times), the labels of a discrete one. A continuous
// axis is also written straight into text, the same text as its Json.
class AxisValues {
public:
    AxisValues(const VizFrame& frame, const std::string& col, bool is_discrete, bool is_datetime,
               std::shared_ptr<const std::vector<std::size_t>> position_of)
        : frame_(&frame),
          col_(col),
          is_discrete_(is_discrete),
          is_datetime_(is_datetime),
          position_of_(std::move(position_of)) {
        if (col == "_index") return;
        column_ = &frame.values_of(col);
        has_cells_ = column_->size() != 0;
        if (!is_discrete && has_cells_) numbers_ = column_->to_numeric();
    }

    Json at(std::size_t row) const {
        if (column_ == nullptr) return static_cast<double>((*position_of_)[row]);
        if (!has_cells_) return nullptr;
        if (is_discrete_) return _as_axis_value(*frame_, column_->cell(row), col_, true, false);
        const double v = numbers_[row];
        if (std::isnan(v)) return nullptr;
        if (is_datetime_) return round_to_int(v / static_cast<double>(NS_TO_MS));
        return v;
    }

    // The lowest and highest finite value at() gives, in the axis's own
    // units (milliseconds for date-times); nullopt for a discrete axis or
    // one without a finite value.
    [[nodiscard]] std::optional<std::pair<double, double>> extent() const {
        if (column_ == nullptr || is_discrete_ || !has_cells_) return std::nullopt;
        double lo = INFINITY, hi = -INFINITY;
        for (const double v : numbers_) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (lo > hi) return std::nullopt;
        if (is_datetime_) {
            lo /= static_cast<double>(NS_TO_MS);
            hi /= static_cast<double>(NS_TO_MS);
        }
        return std::pair{lo, hi};
    }

    // The text of at(row) at `out` (room for JsonTextWriter::kNumberRoom
    // characters), for a continuous axis; reads nothing of the frame.
    // Returns the end of the text.
    char* write(std::size_t row, char* out) const {
        if (column_ == nullptr) return JsonTextWriter::format_number(static_cast<double>((*position_of_)[row]), out);
        const double v = has_cells_ ? numbers_[row] : NAN;
        if (std::isnan(v)) return std::copy_n("null", 4, out);
        if (is_datetime_) return JsonTextWriter::format_number(round_to_int(v / static_cast<double>(NS_TO_MS)), out);
        return JsonTextWriter::format_number(v, out);
    }

    // The number of at(row), NaN where it is null, for a continuous axis.
    [[nodiscard]] double number(std::size_t row) const {
        if (column_ == nullptr) return static_cast<double>((*position_of_)[row]);
        const double v = has_cells_ ? numbers_[row] : NAN;
        if (std::isnan(v) || !is_datetime_) return v;
        return static_cast<double>(round_to_int(v / static_cast<double>(NS_TO_MS)));
    }

    // Raises, during the build, what at() would raise for these rows (a
    // date-time beyond the whole milliseconds), so that write() cannot
    // fail while the page is written.
    void check_rows(const std::vector<std::size_t>& rows) const {
        if (!is_datetime_ || column_ == nullptr || !has_cells_) return;
        for (const std::size_t row : rows) {
            const double v = numbers_[row];
            if (!std::isnan(v)) (void)round_to_int(v / static_cast<double>(NS_TO_MS));
        }
    }

private:
    // The frame is read by at() for a discrete axis, during the build only.
    const VizFrame* frame_;
    std::string col_;
    bool is_discrete_;
    bool is_datetime_;
    std::shared_ptr<const std::vector<std::size_t>> position_of_;
    const Column* column_ = nullptr;
    bool has_cells_ = false;
    std::vector<double> numbers_;
};

// What the points of a scatter are written from, shared by its series.
struct PointColumns {
    AxisValues x;
    AxisValues y;
    std::vector<double> color;  // the colour value of each row, with a continuous colour scale; else empty
    std::vector<double> sizes;  // the symbol size of each row, with a size channel; else empty
    double size_scale = 1;
};

// The data of one series written straight from the columns: the items of
// the given rows, each [x, y] or [x, y, colour value], inside
// {"value": ..., "symbolSize": ...} with a size channel. Continuous axes only.
class PointRows final : public DeferredArray {
public:
    PointRows(std::shared_ptr<const PointColumns> columns, std::vector<std::size_t> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}

    std::size_t size() const override { return rows_.size(); }

    // The item is put together on the stack and appended whole.
    void write_item(std::size_t i, JsonTextWriter& out) const override {
        constexpr std::string_view kValue = "{\"value\":";
        constexpr std::string_view kSize = ",\"symbolSize\":";
        char buffer[kValue.size() + kSize.size() + 4 * JsonTextWriter::kNumberRoom + 8];
        const PointColumns& c = *columns_;
        const std::size_t row = rows_[i];
        const bool sized = !c.sizes.empty();
        char* at = buffer;
        if (sized) at = std::copy(kValue.begin(), kValue.end(), at);
        *at++ = '[';
        at = c.x.write(row, at);
        *at++ = ',';
        at = c.y.write(row, at);
        if (!c.color.empty()) {
            *at++ = ',';
            at = JsonTextWriter::format_number(c.color[row], at);  // null where missing
        }
        *at++ = ']';
        if (sized) {
            at = std::copy(kSize.begin(), kSize.end(), at);
            at = JsonTextWriter::format_number(c.sizes[row] * c.size_scale, at);
            *at++ = '}';
        }
        out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
    }

    std::size_t width() const override {
        return 2 + (columns_->color.empty() ? 0 : 1) + (columns_->sizes.empty() ? 0 : 1);
    }
    bool sized() const override { return !columns_->sizes.empty(); }
    void numbers(std::size_t i, double* out) const override {
        const PointColumns& c = *columns_;
        const std::size_t row = rows_[i];
        *out++ = c.x.number(row);
        *out++ = c.y.number(row);
        if (!c.color.empty()) *out++ = c.color[row];
        if (!c.sizes.empty()) *out = c.sizes[row] * c.size_scale;
    }

private:
    std::shared_ptr<const PointColumns> columns_;
    std::vector<std::size_t> rows_;
};

// Above this many colour categories a scatter is drawn one series per
// colour rather than per category.
constexpr std::size_t kMaxCategorySeries = 256;

// Above this many points a series is drawn in large mode.
constexpr std::size_t kLargeThreshold = 2000;

// The points without a colour value, beside the colour steps.
constexpr std::string_view kMissingColour = "#a0a0a0";

// One colour of a continuous scale and the rows drawn in it.
struct ColourStep {
    std::string color;
    std::vector<std::size_t> rows;
};

// The steps a continuous colour scale is drawn in: as many as a colour map
// needs to look continuous to the eye.
constexpr std::size_t kColourSteps = 256;

// The colour ECharts' continuous colour bar gives the place t in [0, 1]:
// the two neighbouring stops mixed channel by channel and rounded half up,
// as 0xrrggbb.
std::uint32_t bar_colour(const std::vector<std::array<int, 3>>& rgb, double t) {
    const double at = t * static_cast<double>(rgb.size() - 1);
    const auto left = static_cast<std::size_t>(std::floor(at));
    const auto right = std::min(rgb.size() - 1, static_cast<std::size_t>(std::ceil(at)));
    const double dv = at - static_cast<double>(left);
    std::uint32_t key = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const double mixed = rgb[left][c] + (rgb[right][c] - rgb[left][c]) * dv;
        key = key << 8 | static_cast<std::uint32_t>(std::clamp(std::floor(mixed + 0.5), 0.0, 255.0));
    }
    return key;
}

// The rows grouped into kColourSteps equal steps of [lo, hi] (a value
// beyond it in the step at its end), each step in the colour the colour
// bar gives the middle of the step; neighbouring steps of one colour are
// one group. The groups come in the order of the scale, each with its rows
// in row order; rows without a value come last, in kMissingColour. The
// rows are placed block by block on the pool: a first pass counts each
// block's rows per group, a second writes them at their places. `stops`
// are "#rrggbb…".
std::vector<ColourStep> colour_steps(const std::vector<double>& values, double lo, double hi,
                                     const std::vector<std::string>& stops) {
    std::vector<std::array<int, 3>> rgb;
    for (const std::string& hex : stops) {
        const auto channel = [&](std::size_t at) { return static_cast<int>(std::stoul(hex.substr(at, 2), nullptr, 16)); };
        rgb.push_back({channel(1), channel(3), channel(5)});
    }
    std::vector<ColourStep> steps;
    std::array<std::uint16_t, kColourSteps + 1> group_of{};
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < kColourSteps; ++k) {
        const std::uint32_t key =
            bar_colour(rgb, (static_cast<double>(k) + 0.5) / static_cast<double>(kColourSteps));
        if (k == 0 || key != previous) steps.push_back({fmt::format("#{:06x}", key), {}});
        group_of[k] = static_cast<std::uint16_t>(steps.size() - 1);
        previous = key;
    }
    const std::size_t missing = steps.size();
    steps.push_back({std::string(kMissingColour), {}});
    group_of[kColourSteps] = static_cast<std::uint16_t>(missing);
    const std::size_t groups = steps.size();
    const double scale = static_cast<double>(kColourSteps) / (hi - lo);
    const auto group = [&](double v) -> std::uint16_t {
        if (std::isnan(v)) return group_of[kColourSteps];
        const double at = (v - lo) * scale;
        const std::size_t k = at <= 0 ? 0 : at >= kColourSteps - 1 ? kColourSteps - 1 : static_cast<std::size_t>(at);
        return group_of[k];
    };
    const std::size_t n = values.size();
    const Blocks blocks = plan_blocks(n, kRowsPerBlock);
    std::vector<std::size_t> counts(blocks.count * groups, 0);
    parallel_for(blocks.count, [&](std::size_t b) {
        std::size_t* own = counts.data() + b * groups;
        for (std::size_t row = blocks.begin(b); row < blocks.end(b); ++row) ++own[group(values[row])];
    });
    // Each block's first place in each group, then the groups' sizes.
    for (std::size_t g = 0; g < groups; ++g) {
        std::size_t total = 0;
        for (std::size_t b = 0; b < blocks.count; ++b) {
            const std::size_t own = counts[b * groups + g];
            counts[b * groups + g] = total;
            total += own;
        }
        steps[g].rows.resize(total);
    }
    parallel_for(blocks.count, [&](std::size_t b) {
        std::size_t* place = counts.data() + b * groups;
        for (std::size_t row = blocks.begin(b); row < blocks.end(b); ++row) {
            const std::uint16_t g = group(values[row]);
            steps[g].rows[place[g]++] = row;
        }
    });
    std::erase_if(steps, [](const ColourStep& step) { return step.rows.empty(); });
    return steps;
}

}  // namespace

ConstructionResult process_2D_dotglyph_echarts(VizFrame& frame, const State& state,
                                               const Scatter2dOptions& options) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const std::size_t n = frame.x.size();
    internal::require_rows(frame, n);

    // Row order: by colour code, missing last, for discrete colour.
    const std::vector<double> color_values = internal::numbers_of(frame.color, n);
    const std::vector<std::size_t> order = internal::color_order(color_values, frame.useDiscreteColor);
    // Symbol sizes per row (by row of the frame), with a size channel.
    const bool has_size_channel = frame.sizeExtent > 0;
    const std::vector<double> sizes =
        has_size_channel ? rescale_size(internal::numbers_of(frame.size, n), SIZED_DIAMETER_MIN_PIXELS,
                                        SIZED_DIAMETER_MAX_PIXELS, frame.sizeExtent)
                         : std::vector<double>{};

    const PointAxes axes = _pick_2d_point_axes(frame, options.flat_axis, options.non_flat_axis);
    const bool x_is_discrete = axes.x_col != "_index" && frame.is_discrete(axes.x_col);
    const bool y_is_discrete = axes.y_col != "_index" && frame.is_discrete(axes.y_col);
    const bool x_is_datetime = axes.x_dtype == "DATETIME";
    const bool y_is_datetime = axes.y_dtype == "DATETIME";
    const double opacity = internal::point_setting(state, "point.pointOpacity");
    const double size_scale = internal::point_setting(state, "point.pointSize");
    const bool is_continuous_color =
        frame.colorTitle != "EMPTY" && !frame.useDiscreteColor &&
        internal::cell_number(frame.colorBounds[1]) > internal::cell_number(frame.colorBounds[0]);

    // Title and tooltip.
    std::string title_text = "Point cloud : [" + axes.y_title + "] by [" + axes.x_title + "]";
    if (has_title(frame.colorTitle)) title_text += "  colored with [" + frame.colorTitle + "]";
    if (has_title(frame.sizeTitle) && frame.sizeExtent > 0)
        title_text += "  and sized by [" + frame.sizeTitle + "]";
    const std::string x_fmt = x_is_datetime ? "_fmtDate" : "_fmtNum";
    const std::string y_fmt = y_is_datetime ? "_fmtDate" : "_fmtNum";
    std::string color_line;
    if (has_title(frame.colorTitle)) {
        color_line = "+'<br/><b>'+" + tooltip_title(frame.colorTitle) + "+':</b> '";
        color_line += frame.useDiscreteColor                  ? "+_escHtml(params.seriesName)"
                      : frame.colorDataType == "DATETIME" ? "+" + js_ns_date("v[2]")
                                                          : "+_fmtNum(v[2])";
    }
    const std::string formatter =
        std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
        "var d=params.data;var v=Array.isArray(d)?d:(d&&d.value)||[];return '<b>'+" +
        tooltip_title(axes.x_title) + "+':</b> '+" + x_fmt + "(v[0])+'<br/><b>'+" +
        tooltip_title(axes.y_title) + "+':</b> '+" + y_fmt + "(v[1])" + color_line + ";";

    // Axes.
    std::optional<std::vector<std::string>> x_categories;
    std::optional<std::vector<std::string>> y_categories;
    if (x_is_discrete) x_categories = frame.axis_labels(axes.x_col);
    if (y_is_discrete) y_categories = frame.axis_labels(axes.y_col);
    Json x_axis = build_axis_2d(
        axes.x_title, tokens,
        {.data_type = axes.x_dtype.value_or(""), .is_discrete = x_is_discrete, .labels = x_categories});
    Json y_axis = build_axis_2d(axes.y_title, tokens,
                                {.data_type = axes.y_dtype.value_or(""),
                                 .is_discrete = y_is_discrete,
                                 .labels = y_categories,
                                 .auto_rotate_labels = false,
                                 .vertical = true,
                                 .span = bounds_span(frame.yBounds)});

    // A point at the data's extreme sits inside the plot, not on its axis
    // line: a value or time axis reaches 5 % of the data's span past each
    // end (matplotlib's margins) before ECharts rounds its ends, and the
    // axis lines stay at the plot's edges rather than crossing it at the
    // other axis's zero, where they would cover the points of value 0.
    for (Json* axis : {&x_axis, &y_axis}) {
        if ((*axis)["type"] == "value" || (*axis)["type"] == "time") (*axis)["boundaryGap"] = {"5%", "5%"};
        (*axis)["axisLine"]["onZero"] = false;
    }
    // Where the data's extent is known the ends are fixed there: ECharts
    // rounds a margin out to its next tick (points over 0…100 drew an axis
    // of −20…120, a fifth of the plot empty at each end); the ends are no
    // ticks, so their labels are left out and the nice ticks between them
    // stay. The margin stays stated (ECharts does not apply it past fixed
    // ends), for the range an animated build shares over its timesteps.
    const auto fix_ends = [](Json& axis, const std::optional<std::pair<double, double>>& extent) {
        if (!extent || (axis["type"] != "value" && axis["type"] != "time")) return;
        const auto [lo, hi] = *extent;
        const double margin = 0.05 * (hi - lo);
        const double low = lo - margin, high = hi + margin;
        if (!(hi > lo) || !std::isfinite(margin) || !std::isfinite(low) || !std::isfinite(high) || !(low < lo) ||
            !(high > hi))
            return;
        axis["min"] = low;
        axis["max"] = high;
        axis["axisLabel"]["showMinLabel"] = false;
        axis["axisLabel"]["showMaxLabel"] = false;
    };

    Json option = echarts_option_head(tokens, title_text, {.with_subtext = true});
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] = echarts_tooltip(tokens, "item", formatter);
    option["legend"] = {
        {"show", frame.useDiscreteColor},
        {"bottom", tokens.at("figure_margin_bottom")},
        {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
    option["series"] = Json::array();
    Json& series_list = option["series"];

    const Json uniform_sym_size =
        has_size_channel || n == 0 ? Json(nullptr) : Json(UNSIZED_DIAMETER_PIXELS * size_scale);
    // Row positions follow the (possibly reordered) row order.
    auto position_of = std::make_shared<std::vector<std::size_t>>(n);
    for (std::size_t p = 0; p < n; ++p) (*position_of)[order[p]] = p;

    const auto point = [&](Json value, std::size_t row) -> Json {
        if (!has_size_channel) return value;
        return {{"value", std::move(value)}, {"symbolSize", sizes[row] * size_scale}};
    };
    // For a page, the data of each series is written straight from the
    // columns (see DeferredArrays); a discrete axis, whose labels come from
    // the frame, is built as Json all the same.
    const std::shared_ptr<DeferredArrays> deferred =
        x_is_discrete || y_is_discrete ? nullptr : state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY);
    auto columns = std::make_shared<PointColumns>(PointColumns{
        .x = AxisValues(frame, axes.x_col, x_is_discrete, x_is_datetime, position_of),
        .y = AxisValues(frame, axes.y_col, y_is_discrete, y_is_datetime, position_of),
        .color = {},
        .sizes = {},
    });
    const AxisValues& x_values = columns->x;
    const AxisValues& y_values = columns->y;
    fix_ends(option["xAxis"], x_values.extent());
    fix_ends(option["yAxis"], y_values.extent());
    if (deferred) {
        if (is_continuous_color) columns->color = color_values;
        if (has_size_channel) columns->sizes = sizes;
        columns->size_scale = size_scale;
    }
    const std::size_t width = is_continuous_color ? 3 : 2;
    const auto xy = [&](std::size_t row) {
        Json value = json_array_with_room(width);
        value.push_back(x_values.at(row));
        value.push_back(y_values.at(row));
        return value;
    };
    const auto finish_series = [&](Json& series, std::size_t count, bool large_allowed) {
        series["large"] = large_allowed && count > 2000;
        series["largeThreshold"] = 2000;
        if (has_size_channel) {
            series["progressive"] = 400;
            series["progressiveThreshold"] = 3000;
        } else {
            series["symbolSize"] = uniform_sym_size;
        }
    };

    bool colour_split = false;
    // The colour bar's stops, as "#rrggbb", for a continuous colour scale.
    std::vector<std::string> stops;
    if (is_continuous_color) {
        for (std::string& hex : internal::palette_hex(frame, tokens.at("visualmap_n_stops").get<std::int64_t>())) {
            if (hex.size() >= 7 && hex[0] == '#') stops.push_back(std::move(hex));
        }
    }
    if (frame.useDiscreteColor) {
        // Row labels, the rows of each, then the categories.
        const ColorLabelLookup lookup(frame);
        const auto label_of = [&](double v) {
            const std::string* label = lookup.find(v);
            return label != nullptr && !label->empty() ? *label : std::to_string(trunc_to_int(v));
        };
        // Codes (the colour positions the loader gives categories) are
        // named once each rather than once a row.
        const std::optional<std::size_t> code_count = internal::whole_code_count(color_values);
        const CategoryRows grouped = [&] {
            if (code_count) {
                std::vector<std::optional<std::string>> code_texts(*code_count);
                for (const double v : color_values) {
                    if (!std::isnan(v) && !code_texts[static_cast<std::size_t>(v)]) code_texts[static_cast<std::size_t>(v)] = label_of(v);
                }
                return CategoryRows(code_texts, color_values, order);
            }
            std::vector<std::optional<std::string>> labels(n);
            for (std::size_t row = 0; row < n; ++row) {
                if (!std::isnan(color_values[row])) labels[row] = label_of(color_values[row]);
            }
            return CategoryRows(labels, order);
        }();
        std::vector<std::string> categories;
        std::optional<std::vector<std::string>> named = frame.discrete_color_categories(lookup);
        if (named && !named->empty()) {
            categories = std::move(*named);
        } else {
            categories = in_category_order(grouped.texts, frame);
        }
        std::vector<std::string> palette = internal::category_hex(
            frame, std::max<std::int64_t>(1, static_cast<std::int64_t>(categories.size())));
        // A palette that gives no colour draws every category in the
        // single-series colour instead of failing.
        if (palette.empty()) palette.push_back("#5470c6");
        // More categories than kMaxCategorySeries, more than the colours
        // that can be told apart, are drawn one series per colour: a page
        // of a series per category (100,000 of them, say) never opens. The
        // colours then come from at most kMaxCategorySeries of the palette.
        const bool by_colour = categories.size() > kMaxCategorySeries;
        std::vector<std::size_t> colour_of(categories.size());
        if (by_colour) {
            // A qualitative palette's colours repeat in turn, as they do
            // for fewer categories; a scale's are kMaxCategorySeries steps
            // spread over the categories.
            const bool cycles = frame.cp && frame.cp->is_qualitative();
            std::vector<std::string> steps =
                cycles ? std::vector<std::string>{}
                       : internal::category_hex(frame, static_cast<std::int64_t>(kMaxCategorySeries));
            vexo::KeyedMap<std::string, std::size_t> first_of;
            std::vector<std::string> colours;
            for (std::size_t i = 0; i < categories.size(); ++i) {
                const std::string& hex = steps.empty() ? palette[i % palette.size()]
                                                       : steps[i * steps.size() / categories.size()];
                const auto [found, fresh] = first_of.try_emplace(hex, colours.size());
                if (fresh) colours.push_back(hex);
                colour_of[i] = found->second;
            }
            palette = std::move(colours);
            if (options.warnings != nullptr) {
                log_warning(*options.warnings,
                            fmt::format("Point mark: the colour channel has {} categories, more than the {} colours "
                                        "its palette tells apart; the points of each colour are drawn as one "
                                        "series, named by its first categories",
                                        format_int(static_cast<std::int64_t>(categories.size())), palette.size()));
            }
        } else {
            for (std::size_t i = 0; i < categories.size(); ++i) colour_of[i] = i % palette.size();
        }
        // The rows of each series (one per category, or per colour), and
        // its name.
        std::vector<std::vector<std::size_t>> series_rows(by_colour ? palette.size() : categories.size());
        std::vector<std::string> series_names(series_rows.size());
        std::vector<std::size_t> named_categories(series_rows.size(), 0);
        // The categories are most often the groups' texts in their order.
        const bool grouped_in_order = grouped.texts_are(categories);
        for (std::size_t i = 0; i < categories.size(); ++i) {
            const std::vector<std::size_t>& rows =
                grouped_in_order ? grouped.rows[i] : grouped.rows_of(categories[i]);
            if (rows.empty()) continue;
            const std::size_t s = by_colour ? colour_of[i] : i;
            std::vector<std::size_t>& into = series_rows[s];
            into.insert(into.end(), rows.begin(), rows.end());
            std::string& name = series_names[s];
            if (!by_colour) {
                name = categories[i];  // labels come neutralised
            } else if (++named_categories[s] <= 2) {
                name += (name.empty() ? "" : ", ") + categories[i];
            }
        }
        for (std::size_t s = 0; s < series_rows.size(); ++s) {
            std::vector<std::size_t>& rows = series_rows[s];
            if (rows.empty()) continue;
            if (by_colour && named_categories[s] > 2) {
                series_names[s] += fmt::format(", \u2026 ({} categories)",
                                               format_int(static_cast<std::int64_t>(named_categories[s])));
            }
            const std::size_t count = rows.size();
            Json data;
            if (deferred) {
                x_values.check_rows(rows);
                y_values.check_rows(rows);
                data = deferred->hold(std::make_shared<PointRows>(columns, std::move(rows)));
            } else {
                data = json_array_with_room(count);
                for (const std::size_t row : rows) data.push_back(point(xy(row), row));
            }
            Json series = json_object_with_room(kSeriesKeys);
            series["type"] = "scatter";
            series["name"] = std::move(series_names[s]);
            series["data"] = std::move(data);
            series["itemStyle"] = {
                {"color", palette[by_colour ? s : colour_of[s]]}, {"opacity", opacity}, {"borderWidth", 0}};
            series["emphasis"] = {{"focus", "series"}};
            finish_series(series, count, !has_size_channel);
            series_list.push_back(std::move(series));
        }
    } else if (is_continuous_color && !has_size_channel && order.size() > kLargeThreshold && !stops.empty()) {
        // ECharts draws a large series with one colour for all its points,
        // and a series of many points left out of large mode is drawn one
        // small chunk per frame, for minutes. The points are split into the
        // 256 equal steps of the colour scale, one large series per step in
        // the colour the colour bar gives the step's middle.
        std::vector<ColourStep> steps = colour_steps(color_values, internal::cell_number(frame.colorBounds[0]),
                                                     internal::cell_number(frame.colorBounds[1]), stops);
        // Each step's data is built on the pool (the reads are of the
        // frame's columns and the vectors above; each task writes its own).
        std::vector<Json> datas(steps.size());
        parallel_for(steps.size(), [&](std::size_t k) {
            ColourStep& step = steps[k];
            if (deferred) {
                x_values.check_rows(step.rows);
                y_values.check_rows(step.rows);
                return;
            }
            grow_thread_heap(step.rows.size() * kItemBytes);
            Json data = json_array_with_room(step.rows.size());
            for (const std::size_t row : step.rows) {
                Json value = xy(row);
                const double cv = color_values[row];
                value.push_back(std::isnan(cv) ? Json(nullptr) : Json(cv));
                data.push_back(std::move(value));
            }
            datas[k] = std::move(data);
        });
        for (std::size_t k = 0; k < steps.size(); ++k) {
            ColourStep& step = steps[k];
            Json data = deferred ? deferred->hold(std::make_shared<PointRows>(columns, std::move(step.rows)))
                                 : std::move(datas[k]);
            Json series = json_object_with_room(kSeriesKeys);
            series["type"] = "scatter";
            series["name"] = frame.colorTitle.empty() ? std::string("points") : neutralize_text(frame.colorTitle);
            series["data"] = std::move(data);
            series["itemStyle"] = {{"color", step.color}, {"opacity", opacity}, {"borderWidth", 0}};
            series["large"] = true;
            series["largeThreshold"] = 0;
            series["symbolSize"] = uniform_sym_size;
            series_list.push_back(std::move(series));
        }
        colour_split = true;
    } else {
        Json data;
        if (deferred) {
            x_values.check_rows(order);
            y_values.check_rows(order);
            data = deferred->hold(std::make_shared<PointRows>(columns, order));
        } else {
            // One item per row, built block by block on the pool: every
            // read here is of the frame and the vectors above, none writes.
            data = Json::array();
            Json::array_t& items = data.get_ref<Json::array_t&>();
            items.resize(order.size());
            parallel_blocks(order.size(), kRowsPerBlock, [&](std::size_t begin, std::size_t end) {
                grow_thread_heap((end - begin) * kItemBytes);
                for (std::size_t p = begin; p < end; ++p) {
                    const std::size_t row = order[p];
                    Json value = xy(row);
                    if (is_continuous_color) {
                        const double cv = color_values[row];
                        value.push_back(std::isnan(cv) ? Json(nullptr) : Json(cv));
                    }
                    items[p] = point(std::move(value), row);
                }
            });
        }
        const std::vector<std::string> base = internal::palette_hex(frame, 1);
        const std::string base_color = base.empty() ? "#5470c6" : base.front();
        Json series = json_object_with_room(kSeriesKeys);
        series["type"] = "scatter";
        series["name"] = frame.colorTitle.empty() ? std::string("points") : neutralize_text(frame.colorTitle);
        const std::size_t count = order.size();
        series["data"] = std::move(data);
        series["itemStyle"] = {{"opacity", opacity}, {"borderWidth", 0}};
        if (!is_continuous_color) series["itemStyle"]["color"] = base_color;
        // ECharts draws a series in large mode with one style for every
        // point: the colours of a continuous scale and per-point sizes
        // would be lost, so such a series is never large.
        finish_series(series, count, !is_continuous_color && !has_size_channel);
        series_list.push_back(std::move(series));
    }

    if (is_continuous_color) {
        internal::add_color_scale(option, frame, tokens, 2, false);
        if (colour_split) {
            // The series carry their colours already: the bar is the key
            // to them, with no handles that would filter nothing.
            Json& bar = option["visualMap"][0];
            bar["seriesIndex"] = Json::array();
            bar["calculable"] = false;
            // Without handles ECharts writes no values at the bar's ends:
            // the bar says its ends in the data's values (dates as written
            // for a colour of dates).
            const auto end_text = [&](const Json& end) -> Json {
                if (!end.is_number()) return "";
                const double v = end.get<double>();
                if (frame.colorDataType == "DATETIME" && std::isfinite(v)) return key_time_text(v);
                return format_g(v, 4);
            };
            bar["text"] = {end_text(bar.value("max", Json())), end_text(bar.value("min", Json()))};
        }
    }
    option["dataZoom"] = build_data_zoom(
        {.x_datetime = x_is_datetime, .y_datetime = y_is_datetime, .inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::dotglyph
