// The 3D scatter plot of a point mark on ECharts GL.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/construction/number_rows.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::dotglyph {

using internal::has_title;

// The one diameter, in whole pixels, that a series gives its points: ten times the scale, rounded,
// and never below 4. A scale of 1.5 gives 15, a scale of 0.2 gives 2 and is raised to 4.
std::int64_t symbol_size_3d(double size_scale) {
    return std::max<std::int64_t>(4, round_to_int(10.0 * size_scale));
}

// Reads the frame's columns into plain number vectors, then fills the option's series from them:
// with a discrete colour one series per category that has rows, otherwise a single series of all
// ordered rows. The helpers item and data_of shape the points the same way for both branches.
ConstructionResult process_3D_dotglyph_echarts(VizFrame& frame, const State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const double size_scale = internal::point_setting(state, "point.pointSize");
    const double opacity = internal::point_setting(state, "point.pointOpacity");
    const std::size_t n = frame.x.size();
    // The x column sets the row count. The lambdas and the label loop below index the vectors by
    // row without a bounds check, so this has to come before any column is read.
    internal::require_rows(frame, n);
    const bool has_sizes = frame.size.size() > 0;

    // A time axis reads epoch milliseconds (the frame holds nanoseconds).
    const std::vector<double> x = axis_positions(internal::numbers_of(frame.x, n), frame.xDataType);
    const std::vector<double> y = axis_positions(internal::numbers_of(frame.y, n), frame.yDataType);
    const std::vector<double> z = axis_positions(internal::numbers_of(frame.z, n), frame.zDataType);
    const std::vector<double> color = internal::numbers_of(frame.color, n);
    const std::vector<std::size_t> order = internal::color_order(color, frame.useDiscreteColor);
    // A colour scale needs a titled, non-discrete colour and an upper bound strictly above the
    // lower one. Bounds of 5 and 5, or a NaN bound, make this false and the points get one flat
    // colour.
    const bool continuous =
        has_title(frame.colorTitle) && !frame.useDiscreteColor &&
        internal::cell_number(frame.colorBounds[1]) > internal::cell_number(frame.colorBounds[0]);
    const std::int64_t symbol_size = symbol_size_3d(size_scale);
    // Stays empty without a size column, and sizes is then never indexed by row.
    std::vector<double> sizes;
    if (has_sizes) {
        // Without a spread (a size column of zeros) every point takes the
        // unsized diameter.
        sizes = frame.sizeExtent > 0 ? rescale_size(internal::numbers_of(frame.size, n), SIZED_DIAMETER_MIN_PIXELS,
                                                    SIZED_DIAMETER_MAX_PIXELS, frame.sizeExtent)
                                     : std::vector<double>(n, UNSIZED_DIAMETER_PIXELS);
        // The setting multiplies the finished diameters, so it stretches the whole range: 12
        // pixels at a scale of 1.5 become 18. The minimum of 4 in symbol_size_3d is not applied
        // here.
        for (double& s : sizes) s *= size_scale;
    }

    std::string title_text =
        "3D point cloud : '" + frame.xTitle + "' / '" + frame.yTitle + "' / '" + frame.zTitle + "'";
    if (has_title(frame.colorTitle)) title_text += "  colored with [" + frame.colorTitle + "]";

    Json option = echarts_gl_chart(frame, tokens, title_text);

    // One point as ECharts reads it: a bare [x, y, z], with the colour as a fourth value on
    // request. A sized point is wrapped in an object whose own symbolSize takes precedence over
    // the one of its series.
    const auto item = [&](std::size_t row, bool with_color) -> Json {
        Json value = Json::array({x[row], y[row], z[row]});
        if (with_color) value.push_back(color[row]);
        if (!has_sizes) return value;
        return {{"value", std::move(value)}, {"symbolSize", sizes[row]}};
    };
    // For a page, the items are written straight from the columns (see
    // DeferredArrays); a host is handed them as Json.
    const std::shared_ptr<DeferredArrays> deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY);
    // Filled by the first call of data_of and shared by the rows of every later series. That first
    // call also decides whether a colour column is included, so all calls for one figure must pass
    // the same with_color.
    std::shared_ptr<NumberColumns> columns;
    const auto data_of = [&](const std::vector<std::size_t>& rows, bool with_color) -> Json {
        if (deferred) {
            if (!columns) {
                columns = std::make_shared<NumberColumns>(NumberColumns{.values = {x, y, z}, .sizes = sizes});
                if (with_color) columns->values.push_back(color);
            }
            return deferred->hold(std::make_shared<NumberRows>(columns, rows));
        }
        Json data = json_array_with_room(rows.size());
        for (const std::size_t row : rows) data.push_back(item(row, with_color));
        return data;
    };

    if (frame.useDiscreteColor) {
        std::vector<std::string> categories;
        const std::optional<std::vector<std::string>> named = frame.discrete_color_categories();
        if (named && !named->empty()) {
            categories = *named;
        } else {
            // Without names the categories are the distinct codes: 10, 2, NaN, 2 gives "2", "10".
            // Sorting comes first because std::unique drops only neighbouring duplicates, and it
            // is done on numbers since as text "10" would precede "2".
            std::vector<std::int64_t> codes;
            for (const double c : color) {
                if (!std::isnan(c)) codes.push_back(trunc_to_int(c));
            }
            std::sort(codes.begin(), codes.end());
            codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
            for (const std::int64_t code : codes) categories.push_back(std::to_string(code));
        }
        const ColorLabelLookup lookup(frame);
        // Rows are looked up by label text below, so the fallback must spell a code exactly as the
        // categories do. A NaN colour leaves the row without a label.
        std::vector<std::optional<std::string>> labels(n);
        for (std::size_t row = 0; row < n; ++row) {
            if (std::isnan(color[row])) continue;
            const std::string* label = lookup.find(color[row]);
            labels[row] = label != nullptr && !label->empty() ? *label : std::to_string(trunc_to_int(color[row]));
        }
        const CategoryRows grouped(labels, order);
        // At least one colour is asked for, even when there are no categories.
        std::vector<std::string> palette = internal::category_hex(
            frame, std::max<std::int64_t>(1, static_cast<std::int64_t>(categories.size())));
        Json hex = Json::array();
        for (const std::string& c : palette) hex.push_back(c);
        option["color"] = std::move(hex);
        // A palette that gives no colour draws the categories in the
        // single-series colour.
        if (palette.empty()) palette.push_back("#5470c6");
        Json legend_data = Json::array();
        for (const std::string& category : categories)
            legend_data.push_back(category);  // labels come neutralised
        option["legend"] = {
            {"show", true},
            {"data", std::move(legend_data)},
            {"bottom", tokens.at("figure_margin_bottom")},
            {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
        // The scene's box is drawn above the legend and its title.
        place_scene_above_legend(option, tokens);
        // The palette holds at least one colour by now, which keeps the modulo defined. With three
        // colours the fourth category (i = 3) takes the first again.
        for (std::size_t i = 0; i < categories.size(); ++i) {
            const std::vector<std::size_t>& rows = grouped.rows_of(categories[i]);
            // A category without rows gets no series but still uses up its index, so the
            // categories after it keep their colours.
            if (rows.empty()) continue;
            Json data = data_of(rows, false);
            option["series"].push_back(
                {{"type", "scatter3D"},
                 {"name", categories[i]},
                 {"data", std::move(data)},
                 {"symbolSize", symbol_size},
                 {"itemStyle", {{"color", palette[i % palette.size()]}, {"opacity", opacity}}}});
        }
    } else {
        // The same flag decides whether the items carry a colour value and whether a scale is
        // added below, so the two stay in step.
        Json series = {{"type", "scatter3D"}, {"data", data_of(order, continuous)}, {"symbolSize", symbol_size}};
        Json item_style = Json::object();
        if (continuous) {
            internal::add_color_scale(option, frame, tokens, 3, true);
        } else {
            const std::vector<std::string> base = internal::palette_hex(frame, 1);
            item_style["color"] = base.empty() ? std::string("#5470c6") : base.front();
        }
        item_style["opacity"] = opacity;
        series["itemStyle"] = std::move(item_style);
        option["series"].push_back(std::move(series));
    }
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::dotglyph
