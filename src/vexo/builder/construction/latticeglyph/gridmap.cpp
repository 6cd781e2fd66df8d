// The map heatmap of a uniform-grid mark: one deck.gl heatmap layer over
// the points (density or colour value), with its HTML colour legend and the
// compact tick texts.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/random.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::latticeglyph {

namespace {

// Fixed notation with trailing zeros, then a trailing point, removed.
std::string stripped_fixed(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Exponent form with one decimal and at least two exponent digits.
std::string exponent_text(double value) {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.1e", value);
    return buffer.data();
}

}  // namespace

std::string _format_compact_number(double v) {
    if (std::isnan(v)) return "";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0) return "0";
    const double abs_v = std::fabs(v);
    static const std::array<std::pair<double, const char*>, 4> suffixes = {
        {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1000.0, "k"}}};
    for (const auto& [threshold, suffix] : suffixes) {
        if (abs_v < threshold) continue;
        const double scaled = v / threshold;
        const double abs_s = std::fabs(scaled);
        std::string s;
        if (abs_s >= 100) {
            s = format_fixed(scaled, 0);
        } else if (abs_s >= 10) {
            s = stripped_fixed(scaled, 1);
        } else {
            s = stripped_fixed(scaled, 2);
        }
        return s + suffix;
    }
    if (abs_v >= 100) return format_fixed(v, 0);
    if (abs_v >= 1) return stripped_fixed(v, 2);
    if (abs_v >= 0.01) return stripped_fixed(v, 3);
    if (abs_v >= 0.0001) return stripped_fixed(v, 5);
    return exponent_text(v);
}

std::string _format_compact_number(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_boolean()) return _format_compact_number(value.get<bool>() ? 1.0 : 0.0);
    if (value.is_number()) return _format_compact_number(value.get<double>());
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (const std::optional<double> parsed = parse_float(text)) return _format_compact_number(*parsed);
        return text;
    }
    return text_of(value);
}

namespace {

Json rgb_list(models::ColorPalette& palette, std::int64_t n) {
    Json out = Json::array();
    if (n <= 0) return out;
    for (const auto& color : palette.sample(n)) out.push_back(Json::array({color.r, color.g, color.b}));
    return out;
}

// The frame's palette, or the theme's sequential one for a frame whose
// palette gives no colour (no colour channel).
Json layer_colors(const VizFrame& frame, const State& state) {
    if (frame.cp) {
        Json colors = rgb_list(*frame.cp, 256);
        if (!colors.empty()) return colors;
    }
    return rgb_list(*themes::resolve_theme_palette(state, models::ColorPaletteCategory::SEQUENTIAL), 256);
}

}  // namespace

Json _palette_rgb_list(const VizFrame& frame, std::int64_t n) {
    if (!frame.cp) throw AttributeError("the frame has no colour palette");
    return rgb_list(*frame.cp, n);
}

std::optional<std::string> _deckgl_legend_html(const VizFrame& frame, const Json& palette_rgb,
                                               const std::optional<std::string>& title) {
    if (!palette_rgb.is_array() || palette_rgb.empty()) return std::nullopt;
    std::string gradient_css;
    for (const Json& c : palette_rgb) {
        if (!gradient_css.empty()) gradient_css += ", ";
        gradient_css += "rgb(" + text_of(c.at(0)) + "," + text_of(c.at(1)) + "," + text_of(c.at(2)) + ")";
    }
    const auto bound = [](const Json& b) { return b.is_number() ? b.get<double>() : std::nan(""); };
    const double min_val = bound(frame.colorBounds[0]);
    const double max_val = bound(frame.colorBounds[1]);
    const double step = (max_val - min_val) / 4.0;
    std::string tick_html;
    for (int i = 0; i < 5; ++i) {
        const double t = i < 4 ? static_cast<double>(i) * step + min_val : max_val;
        const bool time = frame.colorDataType == "DATETIME";
        tick_html += "<span>" + html_escape(time ? key_time_text(t) : _format_compact_number(t)) + "</span>";
    }
    const std::string label_title = title && !title->empty() ? *title : frame.colorTitle;
    return "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
           "font-family:Inter Tight;font-size:12px;min-width:160px;\"><div style=\"font-weight:600;"
           "margin-bottom:4px;\">" +
           html_escape(label_title) +
           "</div><div style=\"height:10px;border-radius:3px;background:linear-gradient(to right," +
           gradient_css +
           ");\"></div><div style=\"display:flex;justify-content:space-between;margin-top:4px;\">" +
           tick_html + "</div></div>";
}

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::max();
// The weight of the legend's lower end, where the colour domain starts.
constexpr double kWeightFloor = 0.05;

struct MapPoint {
    double x;
    double y;
    double color;  // NaN when missing
};

// The layer pieces both variants share.
Json heatmap_layer(State& state, Json records, const Json& colors) {
    const double radius =
        stored_setting(state, "unigrid.radius", RADIUS_MIN, RADIUS_MAX).value_or(DEFAULT_RADIUS);
    const double intensity =
        stored_setting(state, "unigrid.influence", -kNoLimit, kNoLimit).value_or(DEFAULT_MAP_INFLUENCE);
    return {{"@@type", "HeatmapLayer"},
            {"id", "heatmaplayer"},
            {"data", std::move(records)},
            {"getPosition", "@@=position"},
            {"getWeight", "@@=color"},
            {"colorRange", colors},
            {"radiusPixels", trunc_to_int(radius * 2.0)},
            {"intensity", intensity}};
}

void attach_legend(Json& layer, const VizFrame& frame, const Json& colors) {
    const std::optional<std::string> legend = _deckgl_legend_html(frame, colors);
    layer["description"] = legend ? Json(*legend) : Json(nullptr);
}

Json record(const MapPoint& p, double weight) {
    return {{"position", Json::array({p.x, p.y})}, {"color", weight}};
}

ConstructionResult density_layer(const std::vector<MapPoint>& points, const VizFrame& frame, State& state,
                                 double resolution) {
    log_message(state, "We will use density for colors since you did not specify any other variable.");
    auto& lg = journalbridge::logger();
    lg.logp(journalbridge::levels().INFO, "DeckGL Heatmap: No color data \u2192 Using point density");
    Json records = Json::array();
    for (const MapPoint& p : points) records.push_back(record(p, 1.0));
    const Json colors = layer_colors(frame, state);
    Json layer = heatmap_layer(state, std::move(records), colors);
    layer["threshold"] = std::max(0.01, std::min(0.95, (105.0 - resolution) / 100.0));
    layer["aggregation"] = "SUM";
    layer["pickable"] = false;
    attach_legend(layer, frame, colors);
    return {std::move(layer), std::string(KIND_MAP), nullptr, nullptr};
}

ConstructionResult variable_layer(const std::vector<MapPoint>& points, const VizFrame& frame, State& state) {
    // Weights run over the data's own span: the lowest value weighs the
    // floor, the highest 1, whatever range the legend declares (a wider
    // declared range would only dim the map).
    double cmin = INFINITY;
    double cmax = -INFINITY;
    for (const MapPoint& p : points) {
        if (std::isnan(p.color)) continue;
        cmin = std::min(cmin, p.color);
        cmax = std::max(cmax, p.color);
    }
    // A point without a colour value has no weight to average: it is left
    // out rather than handed to the map as NaN.
    Json records = Json::array();
    std::size_t dropped = 0;
    for (const MapPoint& p : points) {
        if (std::isnan(p.color)) {
            ++dropped;
            continue;
        }
        // The lowest value weighs the colour domain's floor, not 0: a
        // weight of 0 draws nothing, and the place would vanish.
        const double t = cmax > cmin ? std::clamp((p.color - cmin) / (cmax - cmin), 0.0, 1.0) : 0.5;
        records.push_back(record(p, kWeightFloor + (1.0 - kWeightFloor) * t));
    }
    if (dropped > 0) {
        log_message(state, "DeckGL Heatmap: " + std::to_string(dropped) +
                               " points without a colour value were left out of the heatmap.");
    }
    const Json colors = layer_colors(frame, state);
    Json layer = heatmap_layer(state, std::move(records), colors);
    layer["threshold"] = 0;
    layer["aggregation"] = "MEAN";
    layer["colorDomain"] = Json::array({kWeightFloor, 1});
    layer["pickable"] = false;
    attach_legend(layer, frame, colors);
    return {std::move(layer), std::string(KIND_MAP), nullptr, nullptr};
}

}  // namespace

ConstructionResult process_unigrid_deckgl(const VizFrame& frame, State& state) {
    const std::size_t n = frame.x.size();
    if (frame.y.size() != n || (frame.color.size() != 0 && frame.color.size() != n))
        throw ValueError("the value lists of the frame differ in length");
    const std::vector<double> xs = frame.x.to_numeric();
    const std::vector<double> ys = frame.y.to_numeric();
    const std::vector<double> cs =
        frame.color.size() == 0 ? std::vector<double>(n, std::nan("")) : frame.color.to_numeric();
    std::vector<std::size_t> rows(n);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    if (n > MAX_MAP_POINTS) {
        log_warning(state, "Heatmap map: " + std::to_string(n) + " points, more than the " +
                               std::to_string(MAX_MAP_POINTS) + " a heat map layer draws; a sample of " +
                               std::to_string(MAX_MAP_POINTS) + " of them is drawn");
        Random random(std::random_device{}());
        rows = random.ordered_sample(n, MAX_MAP_POINTS);
    }
    // A position that is not a pair of finite numbers cannot be drawn.
    std::vector<MapPoint> points;
    points.reserve(rows.size());
    std::size_t unplaced = 0;
    for (const std::size_t row : rows) {
        if (!std::isfinite(xs[row]) || !std::isfinite(ys[row])) {
            ++unplaced;
            continue;
        }
        const double c = std::isfinite(cs[row]) ? cs[row] : std::nan("");
        points.push_back({xs[row], ys[row], c});
    }
    if (unplaced > 0) {
        log_message(state, "DeckGL Heatmap: " + std::to_string(unplaced) +
                               " points without a finite position were left out of the heatmap.");
    }
    // No colour data: every value missing, or every value 0.
    const bool no_color =
        std::all_of(points.begin(), points.end(), [](const MapPoint& p) { return std::isnan(p.color); }) ||
        std::all_of(points.begin(), points.end(), [](const MapPoint& p) { return p.color == 0.0; });
    const double resolution = stored_setting(state, "unigrid.resolution", RESOLUTION_MIN, RESOLUTION_MAX)
                                  .value_or(DEFAULT_RESOLUTION);
    if (no_color) return density_layer(points, frame, state, resolution);
    return variable_layer(points, frame, state);
}

}  // namespace vexo::builder::construction::latticeglyph
