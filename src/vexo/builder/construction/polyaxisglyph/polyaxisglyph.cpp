// The parallel-coordinates entry, its dimensions and ECharts option, its
// description and panel note, and the module's C entry.
#include "vexo/builder/construction/polyaxisglyph/polyaxisglyph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::polyaxisglyph {

// One Json per row. Without labels a cell passes through as it is, so numbers stay numbers. With
// labels, category_label turns it into the category's text. Callers pass {} for a continuous axis
// or an extra column, because axis_entry picks the axis type by looking for strings in these
// values.
std::vector<Json> _resolve_discrete_labels(const Column& data, const std::vector<std::string>& labels) {
    std::vector<Json> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(labels.empty() ? data.cell(i) : Json(category_label(data.cell(i), labels)));
    }
    return out;
}

// Lists the axes first, then the extra columns, and that order becomes the order of the parallel
// axes and of the values in each line. number_dimensions repeats the same skip tests and titles,
// so a change here has to be made there too. The returned flag only chooses the wording of the
// chart's title.
std::pair<std::vector<ParallelDimension>, bool> _collect_parallel_dimensions(const VizFrame& frame) {
    std::vector<ParallelDimension> dimensions;
    bool is_discrete = false;
    for (std::string_view letter : detail::AXES) {
        const ConstAxisFields axis = frame.axis(letter);
        // An extent of 0 drops a continuous axis only; a categorical axis is kept whatever its
        // extent.
        if (axis.extent == 0.0 && !axis.isDiscrete) continue;
        ParallelDimension dimension{axis.title, {}};
        if (axis.isDiscrete) {
            dimension.values = _resolve_discrete_labels(axis.values, axis.discreteLabels);
            is_discrete = true;
        } else {
            dimension.values = _resolve_discrete_labels(axis.values, {});
        }
        dimensions.push_back(std::move(dimension));
    }
    for (std::string_view key : EXTRA_DIMENSIONS) {
        const Column* values = frame.extra_column(key);
        // An empty extra column has to be skipped: the chart draws as many rows as its shortest
        // dimension holds, so keeping it would leave no line at all.
        if (values == nullptr || values->size() == 0) continue;
        const std::string* title = frame.extra_text(std::string(key) + "_title");
        ParallelDimension dimension{title != nullptr ? *title : std::string(key), _resolve_discrete_labels(*values, {})};
        // Extra columns carry no discrete flag, so a single text cell is enough to count the chart
        // as categorical.
        if (std::any_of(dimension.values.begin(), dimension.values.end(), [](const Json& v) { return v.is_string(); })) {
            is_discrete = true;
        }
        dimensions.push_back(std::move(dimension));
    }
    return {std::move(dimensions), is_discrete};
}

namespace {

// The colours of n categories (ColorPalette::category_colors).
std::vector<std::string> palette_hex(const VizFrame& frame, std::int64_t n) {
    // Both the coloured and the uncoloured path come through here, so a frame with data needs a
    // palette even when it has no colour column. A frame without dimensions returns before this
    // point.
    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    std::vector<std::string> out;
    for (const auto& color : frame.cp->category_colors(n)) out.push_back(color.getHexValue());
    return out;
}

// Looks only at the first n_rows cells, so n_rows must not exceed the number of values. With 0, as
// for dimensions read straight from their columns, no text is found and the result is a value
// axis.
Json axis_entry(std::size_t index, const ParallelDimension& dimension, std::size_t n_rows, const Json& tokens) {
    Json axis = Json::object();
    // ECharts takes the value at this position of each data row for this axis, so the index has to
    // follow the order in which the lines list their values.
    axis["dim"] = index;
    axis["name"] = neutralize_text(dimension.label);
    axis["nameTextStyle"] = {{"color", tokens.at("axis_name")},
                             {"fontFamily", tokens.at("font_family")},
                             {"fontSize", tokens.at("font_size_axis_name")}};
    axis["axisLabel"] = {{"color", tokens.at("axis_label")}, {"fontFamily", tokens.at("font_family")}};
    const auto first = dimension.values.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(n_rows);
    // One string among the drawn rows makes the whole axis a category axis; text past n_rows does
    // not count.
    if (std::any_of(first, last, [](const Json& v) { return v.is_string(); })) {
        axis["type"] = "category";
        Json data = Json::array();
        for (auto it = first; it != last; ++it) {
            const Json value = neutralize_json(*it);
            // Keeps the order of first appearance: "b", "a", "b" gives ["b", "a"]. Values are
            // compared after neutralize_json, which the line data go through as well, so a line's
            // text matches its category. Each row searches the list so far, so the cost grows with
            // rows times distinct values.
            if (std::none_of(data.begin(), data.end(), [&](const Json& seen) { return json_equal(seen, value); })) {
                data.push_back(value);
            }
        }
        axis["data"] = std::move(data);
    } else {
        axis["type"] = "value";
    }
    return axis;
}

// How opaque the lines are: a few lines are drawn nearly solid, and the
// more lines cross one another the fainter each, so that where many run
// together shows (0.9 up to 50 rows, 0.9 * sqrt(50 / rows) past, 0.15 at least).
double line_opacity(std::size_t n_rows) {
    if (n_rows <= 50) return 0.9;
    // For example, 200 rows give 0.9 * sqrt(0.25) = 0.45, and the floor of 0.15 is reached at 1800
    // rows.
    return std::max(0.15, 0.9 * std::sqrt(50.0 / static_cast<double>(n_rows)));
}

// n_rows is the row count of the whole chart, not of this series, so that a small colour group is
// drawn as opaque as a large one. The name is nullopt for the single series of an uncoloured
// chart, which then gets neither a name nor a hover focus.
Json series_entry(const std::optional<std::string>& name, const std::string& color, Json rows,
                  std::size_t n_rows) {
    Json series = Json::object();
    series["type"] = "parallel";
    if (name) series["name"] = neutralize_text(*name);
    series["lineStyle"] = {{"color", color}, {"width", 1}, {"opacity", line_opacity(n_rows)}};
    series["data"] = std::move(rows);
    // No entry animation: it clips the lines to the plot's first layout,
    // and a page laid out again meanwhile (a resize) kept them cut short.
    series["animation"] = false;
    // These two apply while a range is brushed on an axis: lines outside it fade to 0.05, lines
    // inside it are drawn at 0.8.
    series["inactiveOpacity"] = 0.05;
    series["activeOpacity"] = 0.8;
    if (name) series["emphasis"] = {{"focus", "series"}};
    return series;
}

// ECharts sizes a value axis of a parallel system from its first series
// alone, so that the lines of later series leave the axes. With several
// series each value axis therefore states the range of all drawn rows.
void fix_value_ranges(Json& axes, const std::vector<ParallelDimension>& dimensions, std::size_t n_rows) {
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        // A category axis already has its full extent from its data list.
        if (axes[i]["type"] != "value") continue;
        std::optional<double> low;
        std::optional<double> high;
        for (std::size_t r = 0; r < n_rows; ++r) {
            const Json& value = dimensions[i].values[r];
            // Missing cells and text are passed over before get<double> is asked for; NaN and
            // infinities must not become an axis limit.
            if (!value.is_number() || !std::isfinite(value.get<double>())) continue;
            const double v = value.get<double>();
            low = low ? std::min(*low, v) : v;
            high = high ? std::max(*high, v) : v;
        }
        // Without a finite value there is no range to state, and the axis keeps ECharts' own
        // scaling.
        if (!low) continue;
        axes[i]["min"] = *low;
        axes[i]["max"] = *high;
    }
}

// The dimensions of a frame whose listed axes are all numbers (columns of
// doubles or integers, none categorical, no extra dimension holding text),
// in the order _collect_parallel_dimensions lists them: their titles and
// columns; nullopt for any other frame.
struct NumberDimensions {
    // labels[i] is the title of columns[i]; take appends to both or to neither.
    std::vector<std::string> labels;
    std::vector<Column> columns;
};

// All or nothing: one dimension that does not qualify sends the whole frame down the general path.
// A frame with no dimension also gives nullopt, and the general path then finds none either and
// draws the no-data chart.
std::optional<NumberDimensions> number_dimensions(const VizFrame& frame) {
    NumberDimensions out;
    const auto take = [&](const std::string& label, const Column& values) {
        // LineRows reads a column that is not Float64 as Int64, so no other type may be let in
        // here.
        if (values.type() != ColumnType::Float64 && values.type() != ColumnType::Int64) return false;
        out.labels.push_back(label);
        out.columns.push_back(values);
        return true;
    };
    for (std::string_view letter : detail::AXES) {
        const ConstAxisFields axis = frame.axis(letter);
        if (axis.extent == 0.0 && !axis.isDiscrete) continue;
        if (axis.isDiscrete || !take(axis.title, axis.values)) return std::nullopt;
    }
    for (std::string_view key : EXTRA_DIMENSIONS) {
        const Column* values = frame.extra_column(key);
        if (values == nullptr || values->size() == 0) continue;
        const std::string* title = frame.extra_text(std::string(key) + "_title");
        if (!take(title != nullptr ? *title : std::string(key), *values)) return std::nullopt;
    }
    if (out.columns.empty()) return std::nullopt;
    return out;
}

// The same ranges read from the columns of number dimensions.
void fix_value_ranges(Json& axes, const NumberDimensions& numbers, std::size_t n_rows) {
    for (std::size_t i = 0; i < numbers.columns.size(); ++i) {
        const std::vector<double> values = numbers.columns[i].to_numeric();
        // The limits start crossed, so low stays above high only when no finite value was met, and
        // such an axis is left alone.
        double low = INFINITY, high = -INFINITY;
        for (std::size_t r = 0; r < n_rows; ++r) {
            if (!std::isfinite(values[r])) continue;
            low = std::min(low, values[r]);
            high = std::max(high, values[r]);
        }
        if (low > high) continue;
        axes[i]["min"] = low;
        axes[i]["max"] = high;
    }
}

// The lines of one series written straight from the dimensions' columns:
// item i is the values of row rows[i], one a dimension, as the Json of the
// cells would be written (a missing cell as null). Each line is put
// together on the stack and appended whole.
class LineRows final : public DeferredArray {
    // Sizes the stack buffer of write_item, which does not check its bounds as it writes. It must
    // be raised when an axis or an extra dimension is added.
    static constexpr std::size_t kMostDimensions = 6;  // x, y, z and the extra ones

public:
    // All series of a chart share one set of columns and own only their row numbers; the shared
    // pointer keeps the columns alive as long as any of the series needs them.
    LineRows(std::shared_ptr<const std::vector<Column>> columns, std::vector<std::size_t> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}

    std::size_t size() const override { return rows_.size(); }

    void write_item(std::size_t i, JsonTextWriter& out) const override {
        // Room for each number with a comma after it, plus the two brackets. A missing cell's
        // "null" takes a number's place.
        char buffer[kMostDimensions * (JsonTextWriter::kNumberRoom + 1) + 2];
        const std::size_t row = rows_[i];
        char* at = buffer;
        *at++ = '[';
        for (std::size_t d = 0; d < columns_->size(); ++d) {
            const Column& column = (*columns_)[d];
            if (d > 0) *at++ = ',';
            if (column.type() == ColumnType::Float64) {
                // The missing test below is for integers only, which have no NaN to stand for a
                // missing cell.
                at = JsonTextWriter::format_number(column.float64_values()[row], at);  // NaN: null
            } else if (column.is_missing(row)) {
                at = std::copy_n("null", 4, at);
            } else {
                at = JsonTextWriter::format_number(column.int64_values()[row], at);
            }
        }
        *at++ = ']';
        out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
    }

    std::size_t width() const override { return columns_->size(); }
    // The same row as write_item gives, but as doubles, with NaN for a missing cell. The caller
    // provides room for width() values at out.
    void numbers(std::size_t i, double* out) const override {
        const std::size_t row = rows_[i];
        for (const Column& column : *columns_) {
            if (column.type() == ColumnType::Float64) {
                *out++ = column.float64_values()[row];
            } else {
                *out++ = column.is_missing(row) ? NAN : static_cast<double>(column.int64_values()[row]);
            }
        }
    }

private:
    std::shared_ptr<const std::vector<Column>> columns_;
    std::vector<std::size_t> rows_;
};

// The rows of each colour group, in the order of their codes, rows
// without a code last, each group's rows in row order; with them the code
// of each group (-1: none).
std::pair<std::vector<std::int64_t>, std::vector<std::vector<std::size_t>>> rows_by_code(
    const std::vector<double>& color, std::size_t n_rows) {
    // Needs at least n_rows colours, which has_color makes sure of. For example, the colours 2,
    // NaN, 0, 2 give the codes 2, -1, 0, 2; the groups come out as 0, 2, -1 with the rows [2], [0,
    // 3] and [1].
    std::vector<std::int64_t> codes(n_rows);
    std::unordered_map<std::int64_t, std::size_t> group_of;
    std::vector<std::int64_t> seen;
    for (std::size_t r = 0; r < n_rows; ++r) {
        codes[r] = std::isnan(color[r]) ? -1 : trunc_to_int(color[r]);
        // Only whether the code is new matters here; the position stored with it is that of first
        // appearance and is replaced after the sort.
        if (group_of.try_emplace(codes[r], seen.size()).second) seen.push_back(codes[r]);
    }
    // In the categories' order: by code, rows without one last.
    std::stable_sort(seen.begin(), seen.end(), [](std::int64_t a, std::int64_t b) {
        // A negative code compares as the largest possible one, which puts -1 behind every real
        // category.
        return (a < 0 ? std::numeric_limits<std::int64_t>::max() : a) <
               (b < 0 ? std::numeric_limits<std::int64_t>::max() : b);
    });
    // The sort has moved the codes, so their positions must be written anew before the rows are
    // handed out by them.
    for (std::size_t k = 0; k < seen.size(); ++k) group_of[seen[k]] = k;
    std::vector<std::vector<std::size_t>> rows(seen.size());
    for (std::size_t r = 0; r < n_rows; ++r) rows[group_of[codes[r]]].push_back(r);
    return {std::move(seen), std::move(rows)};
}

}  // namespace

ConstructionResult process_polyaxisglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                         const std::string& backend) {
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Parallel mark does not support backend " + quoted_text(backend) + " \u2014 use 'echarts'");
    }
    return process_polyaxisglyph_echarts(frame, state);
}

// Works in two ways. With number dimensions, the values stay in their columns and the series hold
// LineRows; otherwise every cell becomes a Json value. Axes, title, colour groups and legend are
// made the same way for both.
ConstructionResult process_polyaxisglyph_echarts(const VizFrame& frame, const State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    // For a page, the lines of dimensions that are all numbers are written
    // straight from their columns (see DeferredArrays): a million lines
    // took a Json value a cell.
    const std::shared_ptr<DeferredArrays> deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY);
    // A set `numbers` implies that `deferred` is not null, which the lambda `lines` relies on.
    const std::optional<NumberDimensions> numbers = deferred ? number_dimensions(frame) : std::nullopt;
    std::vector<ParallelDimension> dimensions;
    bool is_discrete = false;
    if (numbers) {
        // These dimensions carry a label but no values, so any code below that needs values must
        // read numbers->columns instead.
        for (const std::string& label : numbers->labels) dimensions.push_back({label, {}});
    } else {
        std::tie(dimensions, is_discrete) = _collect_parallel_dimensions(frame);
    }
    if (dimensions.empty()) {
        Json option = echarts_no_data_option(tokens, "Parallel (no data)");
        keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
        return ConstructionResult{std::move(option), std::string(KIND_ECHARTS), {}, {}};
    }

    // There is at least one dimension here, so the starting maximum is always replaced. The
    // shortest dimension decides: with 5 and 3 values, 3 lines are drawn.
    std::size_t n_rows = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        n_rows = std::min(n_rows, numbers ? numbers->columns[i].size() : dimensions[i].values.size());
    }
    Json axes = Json::array();
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        axes.push_back(axis_entry(i, dimensions[i], numbers ? 0 : n_rows, tokens));
    }

    // A colour column shorter than the drawn rows turns colouring off, along with the legend and
    // the title's addition; a longer one is used up to n_rows.
    const bool has_color = frame.useDiscreteColor && frame.color.size() != 0 && frame.color.size() >= n_rows;
    std::string title = is_discrete ? "Parallel categories" : "Parallel coordinates";
    if (has_color && !frame.colorTitle.empty() && frame.colorTitle != "EMPTY") {
        title += " colored by '" + frame.colorTitle + "'";
    }

    Json option = echarts_option_head(tokens, title, {.renderer = "svg"});
    option["parallel"] = {{"parallelAxisDefault", {{"type", "value"}, {"nameLocation", "end"}, {"nameGap", 20}}}};
    // The axes end above the legend and its title.
    if (has_color) option["parallel"]["bottom"] = bottom_legend_room(tokens);
    option["parallelAxis"] = std::move(axes);
    option["tooltip"] = echarts_item_tooltip(tokens);
    option["tooltip"]["valueFormatter"] = std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS);
    option["legend"] = {{"show", has_color},
                        {"bottom", tokens.at("figure_margin_bottom")},
                        {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
    option["series"] = Json::array();

    // One copy of the columns, made once and shared by the LineRows of every colour group.
    const auto columns =
        numbers ? std::make_shared<const std::vector<Column>>(numbers->columns) : std::shared_ptr<const std::vector<Column>>();
    // The data of the lines of these rows.
    const auto lines = [&](std::vector<std::size_t> rows) -> Json {
        if (numbers) return deferred->hold(std::make_shared<LineRows>(columns, std::move(rows)));
        Json out = Json::array();
        for (const std::size_t r : rows) {
            Json values = Json::array();
            for (const ParallelDimension& dimension : dimensions) values.push_back(neutralize_json(dimension.values[r]));
            out.push_back(std::move(values));
        }
        return out;
    };
    if (has_color) {
        const ColorLabels labels = frame.color_labels().value_or(ColorLabels{});
        auto [seen, groups] = rows_by_code(frame.color.to_numeric(), n_rows);
        // The colours go by a group's place among the codes present, not by the code itself: codes
        // 0 and 5 take the first and second colour. At least one colour is asked for even when
        // there are no rows and so no groups.
        const std::vector<std::string> palette =
            palette_hex(frame, std::max<std::int64_t>(1, static_cast<std::int64_t>(seen.size())));
        for (std::size_t k = 0; k < seen.size(); ++k) {
            const auto label = labels.find(seen[k]);
            // A code without a label goes by its digits, such as "7".
            const std::string name = label != labels.end() ? label->second : std::to_string(seen[k]);
            // The palette starts over when it is shorter than the number of groups: with 3
            // colours, the group at k = 4 takes the one at index 1.
            option["series"].push_back(series_entry(
                name, palette.empty() ? std::string(FALLBACK_COLOR) : palette[k % palette.size()],
                lines(std::move(groups[k])), n_rows));
        }
    } else {
        const std::vector<std::string> palette = palette_hex(frame, 1);
        std::vector<std::size_t> rows(n_rows);
        std::iota(rows.begin(), rows.end(), std::size_t{0});
        option["series"].push_back(series_entry(std::nullopt,
                                                palette.empty() ? std::string(FALLBACK_COLOR) : palette.front(),
                                                lines(std::move(rows)), n_rows));
    }
    if (option["series"].size() > 1) {
        // On the number path the dimensions hold no values to index, so the ranges have to come
        // from the columns.
        if (numbers) {
            fix_value_ranges(option["parallelAxis"], *numbers, n_rows);
        } else {
            fix_value_ranges(option["parallelAxis"], dimensions, n_rows);
        }
    }
    keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
    return ConstructionResult{std::move(option), std::string(KIND_ECHARTS), {}, {}};
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    // Stricter than the chart's own title, which says categories as soon as one dimension is
    // discrete: here x and y must both be discrete, and z too when it has an extent. A discrete x
    // with a continuous y is described as coordinates.
    const bool categories = markFrame.isXDiscrete && markFrame.isYDiscrete &&
                            (!(markFrame.zExtent > 0) || markFrame.isZDiscrete);
    MarkDescription description{categories ? "Parallel categories" : "Parallel coordinates", {}};
    for (std::string_view key : EXTRA_DIMENSIONS) {
        // The key alone counts, so an extra column that is empty is still listed here although the
        // chart leaves it out.
        if (!markFrame.extraData.contains(std::string(key))) continue;
        const std::string* title = markFrame.extra_text(std::string(key) + "_title");
        description.extras.push_back(std::string(key) + ": \"" + (title != nullptr ? *title : std::string(key)) +
                                     "\"");
    }
    return description;
}

// The note is the same for every frame, which is why the module's widget function can pass
// nullptr.
Json parallel_widget_descriptors(const State& /*state*/, const VizFrame* /*markFrame*/) {
    return info_note("ParallelNoteTitle", "ParallelNote");
}

const MarkModule& polyaxisglyph_module() {
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers that store it.
    static const MarkModule module{
        .kind = "Parallel",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_polyaxisglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State& state) { return parallel_widget_descriptors(state, nullptr); },
    };
    return module;
}

}  // namespace vexo::builder::construction::polyaxisglyph

// Stands outside the namespace, hence the function's full name.
VEXO_MARK_MODULE_ENTRY(polyaxisglyph, ::vexo::builder::construction::polyaxisglyph::polyaxisglyph_module())
