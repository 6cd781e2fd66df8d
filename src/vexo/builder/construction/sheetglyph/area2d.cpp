// The 2D route of the surface mark: the mean y per distinct x, joined by a
// weighted smoothing spline and drawn as a filled line.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::sheetglyph {

// Logged when the finite rows share a single x. The degree then comes out as 0, so no spline is
// fitted and the series holds one point.
const std::string_view MEAN_LINE_NOTE =
    "Surface mark: every row has the same x value, so there is no area \u2014 its mean is drawn as a point";
const std::string_view NO_ROWS_NOTE = "Surface mark: no rows with finite x and y values \u2014 the figure is empty";

namespace {

// Used only when the palette yields no sample. Six hex digits after the "#" are what _fill_rgba
// needs to derive the fill from it.
constexpr const char* DEFAULT_COLOR = "#5470c6";
constexpr double FILL_ALPHA = 0.25;
// Keeps the smoothing amount above zero when all means are equal but smoothing was asked for.
constexpr double VARIANCE_FLOOR = 1e-12;
// The curve gets five points per mean, held between these two bounds: 10 means give 300 points,
// 100 give 500 and 1000 give 2000.
constexpr std::size_t MIN_CURVE_POINTS = 300;
constexpr std::size_t MAX_CURVE_POINTS = 2000;
constexpr std::size_t POINTS_PER_MEAN = 5;

// Mean y per distinct x (ascending) and the row count behind each.
struct MeanLine {
    // Strictly ascending, which the spline fit relies on. The three vectors run in step: entry i
    // of each describes the same x.
    std::vector<double> xu;
    std::vector<double> yu;
    std::vector<double> count;
};

// Sorts the finite rows by x, then closes one group per run of equal x. For x = 2, 1, 2 and y = 4,
// 3, 6 the result is xu = 1, 2, yu = 3, 5 and count = 1, 2. Without finite rows all three vectors
// stay empty.
MeanLine mean_line(const VizFrame& frame) {
    const std::vector<double> x = frame.x.to_numeric();
    const std::vector<double> y = frame.y.to_numeric();
    if (x.size() != y.size()) throw ValueError("x and y must be of the same length");
    // The finite rows by x, rows of one x in their own order: each row's
    // x beside its number, sorted as pairs (the x read in place, not
    // through the row).
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Dropping NaN here also protects the sort, whose comparison is no valid ordering once a
        // NaN takes part.
        if (std::isfinite(x[i]) && std::isfinite(y[i])) order.emplace_back(x[i], i);
    }
    // std::sort is not stable, so the row number breaks ties. The sums then add up in a fixed
    // order and round the same way on each run.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    MeanLine line;
    double sum = 0.0;
    for (const auto& [xv, row] : order) {
        if (line.xu.empty() || xv != line.xu.back()) {
            // The finished group's mean must be pushed before the new count, while count.back()
            // still belongs to that group.
            if (!line.xu.empty()) line.yu.push_back(sum / line.count.back());
            line.xu.push_back(xv);
            line.count.push_back(0.0);
            sum = 0.0;
        }
        sum += y[row];
        line.count.back() += 1.0;
    }
    // The last group has no following x to close it, so its mean is added here.
    if (!line.xu.empty()) line.yu.push_back(sum / line.count.back());
    return line;
}

// Divides by n, not n - 1, and needs at least one value. The one call passes two or more means.
double population_variance(const std::vector<double>& values) {
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double acc = 0.0;
    for (const double v : values) acc += (v - mean) * (v - mean);
    return acc / double(values.size());
}

}  // namespace

// Turns "#5470c6" into "rgba(84,112,198," followed by the alpha. A text without exactly six
// characters after its leading "#" signs, such as the short form "#abc", gives grey, while six
// characters that are not all hex digits throw.
std::string _fill_rgba(const std::string& hex_color, double alpha) {
    // For a text that is empty or all "#" the search returns npos. The min turns that into the
    // size, so substr gives an empty text and does not throw.
    const std::string s = hex_color.substr(std::min(hex_color.find_first_not_of('#'), hex_color.size()));
    if (s.size() != 6) return "rgba(128,128,128," + format_float(alpha) + ")";
    std::string out = "rgba(";
    for (std::size_t i = 0; i < 6; i += 2) {
        const std::string pair = s.substr(i, 2);
        // Checked beforehand because std::stoi would accept a sign, a leading blank or a pair
        // whose second character is no digit.
        if (!std::all_of(pair.begin(), pair.end(), [](unsigned char ch) { return std::isxdigit(ch) != 0; }))
            throw ValueError("not a pair of hexadecimal colour digits: " + quoted_text(pair));
        out += std::to_string(std::stoi(pair, nullptr, 16)) + ",";
    }
    return out + format_float(alpha) + ")";
}

ConstructionResult process_2D_sheetglyph_echarts(const VizFrame& frame, State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const double s = read_influence(state);
    const bool x_is_datetime = frame.xDataType == "DATETIME";
    const MeanLine means = mean_line(frame);
    const std::size_t n_unique = means.xu.size();
    // The spline's degree is at most 3 and one less than the number of means: 2 means give 1, 3
    // give 2, 4 or more give 3. The cast comes before the subtraction so that no means give -1 and
    // not a wrapped unsigned number.
    const int k = std::min(3, int(n_unique) - 1);

    std::vector<double> x_line, y_line;
    if (k < 1) {
        x_line = means.xu;
        y_line = means.yu;
        log_warning(state, std::string(n_unique == 0 ? NO_ROWS_NOTE : MEAN_LINE_NOTE));
    } else {
        std::vector<double> w(n_unique);
        // A mean of 9 rows gets weight 3, so well-supported means pull harder on the curve than
        // single rows.
        std::transform(means.count.begin(), means.count.end(), w.begin(), [](double c) { return std::sqrt(c); });
        double s_val = 0.0;
        // The smoothing grows with the number of means and their variance, so one intensity acts
        // alike on any y scale: s = 0.5, 10 means and variance 4 give 20. Zero intensity leaves it
        // at 0.
        if (s > 0) s_val = s * double(n_unique) * std::max(population_variance(means.yu), VARIANCE_FLOOR);
        const SmoothingSpline spline = fit_smoothing_spline(means.xu, means.yu, w, k, s_val);
        const std::size_t n = std::min(MAX_CURVE_POINTS, std::max(MIN_CURVE_POINTS, POINTS_PER_MEAN * n_unique));
        const double lo = means.xu.front();
        const double hi = means.xu.back();
        const double step = (hi - lo) / double(n - 1);
        x_line.resize(n);
        y_line.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The last point is set to hi itself, since lo plus the summed steps could round past
            // the fitted range.
            x_line[i] = i + 1 == n ? hi : lo + double(i) * step;
            y_line[i] = spline(x_line[i]);
        }
    }

    Json pairs = json_array_with_room(x_line.size());
    for (std::size_t i = 0; i < x_line.size(); ++i) {
        if (x_is_datetime) {
            // Datetime positions become whole numbers, cut towards zero by trunc.
            pairs.push_back(Json::array({static_cast<std::int64_t>(std::trunc(x_line[i] / double(NS_TO_MS))), y_line[i]}));
        } else {
            pairs.push_back(Json::array({x_line[i], y_line[i]}));
        }
    }

    std::string color = DEFAULT_COLOR;
    // Checked before sampling, so a frame without a palette throws even when it has no rows to
    // draw.
    if (!frame.cp) throw AttributeError("the frame has no palette");
    const auto sampled = frame.cp->sample(1);
    if (!sampled.empty()) color = sampled.front().getHexValue();
    const std::string fill_color = _fill_rgba(color, FILL_ALPHA);

    Json option = json_object_with_room(16);
    option["renderer"] = "svg";
    option["backgroundColor"] = tokens.at("background");
    option["textStyle"] = token_text_style(tokens, "text_secondary");
    option["title"] = echarts_title(tokens, "Filled area of averaged \"" + frame.yTitle + "\" by \"" + frame.xTitle + "\"");
    Axis2dOptions x_axis;
    x_axis.data_type = frame.xDataType;
    Axis2dOptions y_axis;
    y_axis.auto_rotate_labels = false;
    y_axis.vertical = true;
    y_axis.span = bounds_span(frame.yBounds);
    option["xAxis"] = build_axis_2d(frame.xTitle, tokens, x_axis);
    option["yAxis"] = build_axis_2d(frame.yTitle, tokens, y_axis);
    Json tooltip = echarts_tooltip(tokens, "axis");
    tooltip["valueFormatter"] = std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS);
    option["tooltip"] = std::move(tooltip);
    option["legend"] = {{"show", false}};

    Json series = json_object_with_room(8);
    series["type"] = "line";
    series["name"] = frame.yTitle.empty() ? std::string("value") : neutralize_text(frame.yTitle);
    // pairs is empty of meaning after this move, which is why the symbol test below counts x_line.
    series["data"] = std::move(pairs);
    // A single mean is no line: its symbol is all there is to see.
    series["showSymbol"] = x_line.size() == 1;
    // The points already sample the spline, so letting the chart smooth them again would bend the
    // line away from it.
    series["smooth"] = false;
    series["lineStyle"] = {{"color", color}, {"width", 2}};
    series["itemStyle"] = {{"color", color}};
    series["areaStyle"] = {{"color", fill_color}};
    option["series"] = Json::array();
    option["series"].push_back(std::move(series));

    keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::sheetglyph
