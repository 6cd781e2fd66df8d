// The 3D line chart of a line mark on ECharts GL.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "vexo/builder/construction/number_rows.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::traceglyph {

ConstructionResult process_3D_traceglyph_echarts(const VizFrame& frame, const State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const std::size_t n = frame.x.size();
    for (const Column* column : {&frame.y, &frame.z, &frame.color}) {
        if (column->size() != n) throw ValueError("the value lists of the frame differ in length");
    }
    // A time axis reads epoch milliseconds (the frame holds nanoseconds).
    const std::vector<double> x = axis_positions(frame.x.to_numeric(), frame.xDataType);
    const std::vector<double> y = axis_positions(frame.y.to_numeric(), frame.yDataType);
    const std::vector<double> z = axis_positions(frame.z.to_numeric(), frame.zDataType);
    const std::vector<double> color = frame.color.to_numeric();
    // A 3D line is a path: its rows are drawn in their own order (a
    // trajectory, an orbit, a track need not rise along x).
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});

    const bool has_color = internal::has_title(frame.colorTitle);
    std::string title_text =
        "3D line chart : '" + frame.zTitle + "' by '" + frame.xTitle + "' and '" + frame.yTitle + "'";
    if (has_color) title_text += "  colored with [" + frame.colorTitle + "]";

    Json option = echarts_gl_chart(frame, tokens, title_text);

    // One label per row (none for a missing colour value), then the groups.
    std::vector<std::string> categories;
    std::optional<CategoryRows> grouped;
    if (has_color) {
        std::vector<std::optional<std::string>> row_labels(n);
        const ColorLabelLookup lookup(frame);
        for (std::size_t row = 0; row < n; ++row) {
            const double v = color[row];
            if (std::isnan(v)) continue;
            if (lookup.has_labels()) {
                const std::string* label = lookup.find(v);
                row_labels[row] = label != nullptr && !label->empty() ? *label : format_int(trunc_to_int(v));
            } else {
                row_labels[row] = format_g(v);
            }
        }
        grouped.emplace(row_labels, order);
        const std::optional<std::vector<std::string>> named = frame.discrete_color_categories();
        if (named && !named->empty()) {
            categories = *named;
        } else {
            categories = in_category_order(grouped->texts, frame);
        }
    } else {
        categories = {"line"};
    }
    const std::vector<std::string> palette = internal::palette_or_fallback(
        frame, std::max<std::int64_t>(1, static_cast<std::int64_t>(categories.size())));

    if (has_color) {
        Json hex = Json::array();
        for (const std::string& c : palette) hex.push_back(c);
        option["color"] = std::move(hex);
        Json legend_data = Json::array();
        for (const std::string& category : categories)
            legend_data.push_back(category);  // labels come neutralised
        // The legend at the foot, below its title, and the scene's box
        // above both.
        option["legend"] = {
            {"show", true},
            {"data", std::move(legend_data)},
            {"bottom", tokens.at("figure_margin_bottom")},
            {"textStyle", {{"color", tokens.at("legend_text")}, {"fontFamily", tokens.at("font_family")}}}};
        place_scene_above_legend(option, tokens);
    }
    // Where rows were left out the path breaks: each piece between two
    // holes is a series of its own, under the group's name.
    const internal::RowGaps gaps(frame, categories);
    // For a page, the points are written straight from the columns (see
    // DeferredArrays); a host is handed them as Json.
    const std::shared_ptr<DeferredArrays> deferred = state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY);
    const std::shared_ptr<const NumberColumns> columns =
        deferred ? std::make_shared<NumberColumns>(NumberColumns{.values = {x, y, z}, .sizes = {}}) : nullptr;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        std::vector<std::vector<std::size_t>> pieces(1);
        std::optional<std::size_t> last;
        for (const std::size_t row : grouped ? grouped->rows_of(categories[i]) : order) {
            if (last && gaps.between(*last, row, has_color ? &categories[i] : nullptr)) pieces.emplace_back();
            pieces.back().push_back(row);
            last = row;
        }
        for (std::vector<std::size_t>& rows : pieces) {
            if (rows.empty()) continue;
            Json data;
            if (deferred) {
                data = deferred->hold(std::make_shared<NumberRows>(columns, std::move(rows)));
            } else {
                data = json_array_with_room(rows.size());
                for (const std::size_t row : rows) data.push_back(Json::array({x[row], y[row], z[row]}));
            }
            option["series"].push_back(
                {{"type", "line3D"},
                 {"name", categories[i]},
                 {"data", std::move(data)},
                 {"lineStyle", {{"color", palette[i % palette.size()]}, {"width", 3}, {"opacity", 0.95}}}});
        }
    }
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::traceglyph
