#include "vexo/builder/construction/quiverglyph/figures/echarts2d.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/lattice.hpp"
#include "vexo/builder/construction/quiverglyph/figures/axes.hpp"
#include "vexo/builder/construction/quiverglyph/figures/probes2d.hpp"
#include "vexo/builder/construction/quiverglyph/figures/scripts.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/cache.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/colorscale.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/json_number.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/streamlines.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/subsample.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/lifetime.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// The most lattice points per axis a flow's texture takes one pixel each.
constexpr std::size_t kMaxFlowLattice = 4096;
// The points a side of the lattice that scattered vectors are read at for
// a flow.
constexpr std::size_t kFlowSideMin = 16;
constexpr std::size_t kFlowSideMax = 256;

// The arrow program around its scale.
constexpr std::string_view ARROW_JS_PREFIX =
    "__JSFN__var x  = api.value(0);var y  = api.value(1);var dx = api.value(2);var dy = api.value(3);var s  = ";
// clang-format off
constexpr std::string_view ARROW_JS_SUFFIX =
    ";var base = api.coord([x, y]);var tip  = api.coord([x + dx * s, y + dy * s]);var sx = tip[0] - base[0];"
    "var sy = tip[1] - base[1];var len = Math.sqrt(sx * sx + sy * sy);if (len < 1) return null;var nx = sx / len;"
    "var ny = sy / len;var headLen = len * 0.25;var headW   = len * 0.12;var hx = tip[0] - nx * headLen;"
    "var hy = tip[1] - ny * headLen;var c = api.visual('color');return {  type: 'group',  children: [    "
    "{type: 'line', shape: {x1: base[0], y1: base[1], x2: hx, y2: hy},     style: {lineWidth: 1.5, stroke: c}},"
    "    {type: 'polygon', shape: {points: [      [tip[0], tip[1]],      [hx - ny * headW, hy + nx * headW],"
    "      [hx + ny * headW, hy - nx * headW]    ]}, style: {fill: c}},  ],};";

// The tooltip program between and after the two titles.
constexpr std::string_view TOOLTIP_JS_HEAD =
    R"js(__JSFN__var d = params.data;)js"
    R"js(if (d === null || d === undefined || d === '' || (Array.isArray(d) && d.length === 0)) return '';)js"
    R"js(var vals = Array.isArray(d) ? d : ((typeof d === 'object' && 'value' in d) ? d.value : d);)js"
    R"js(function fmt(v) {  if (typeof v !== 'number' || isNaN(v)) return '\u2013';)js"
    R"js(  var s = v === 0 ? '0' : String(+v.toPrecision(15));  if (s.indexOf('e') >= 0) return s;)js"
    R"js(  var neg = s.charAt(0) === '-';  var parts = (neg ? s.slice(1) : s).split('.');)js"
    R"js(  parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');)js"
    R"js(  return (neg ? '-' : '') + parts.join('.');})js"
    R"js(var labels = [)js";
constexpr std::string_view TOOLTIP_JS_TAIL =
    R"js(, 'u', 'v', 'mag'];)js"
    R"js(if (!Array.isArray(vals)) return '<b>mean mag:</b> ' + fmt(vals);)js"
    R"js(var lines = [];)js"
    R"js(for (var i = 0; i < 5; i++) {)js"
    R"js(  lines.push('<b>' + labels[i] + ':</b> ' + fmt(Array.isArray(vals) ? vals[i] : undefined));})js"
    R"js(return lines.join('<br/>');)js";
// clang-format on

ConstructionResult empty_result() {
    return {Json{{"series", Json::array()}}, std::string(KIND_ECHARTS), nullptr, nullptr};
}

Json row_of(double x, double y, double u, double v, double mag) { return Json::array({x, y, u, v, mag}); }

// A probe handler that watches the host's State and view: the host may
// destroy either before its last event, and the handler then does nothing.
// Without a view from the start it works on the State alone.
std::function<Json(const Json&)> watched_probe_handler(
    State& state, ViewContext* ctx, std::shared_ptr<const ProbeFigure> figure,
    Json (*handle)(ViewContext*, const Json&, State&, const ProbeFigure&)) {
    const Watched<State> kept_state(&state, state.life_token());
    const Watched<ViewContext> kept_view = ctx != nullptr ? Watched<ViewContext>(ctx, ctx->life) : Watched<ViewContext>();
    const bool with_view = ctx != nullptr;
    return [kept_state, kept_view, with_view, figure = std::move(figure), handle](const Json& event) -> Json {
        State* live_state = kept_state.get();
        ViewContext* live_view = kept_view.get();
        if (live_state == nullptr || (with_view && live_view == nullptr)) return nullptr;
        return handle(live_view, event, *live_state, *figure);
    };
}

}  // namespace

std::string arrow_render_item_js(double scale) {
    if (!std::isfinite(scale)) throw ValueError("arrow scale must be finite");
    std::string out(ARROW_JS_PREFIX);
    out += format_float(scale);
    out += ARROW_JS_SUFFIX;
    return out;
}

std::string vector_tooltip_js(const std::string& x_title, const std::string& y_title) {
    std::string out(TOOLTIP_JS_HEAD);
    out += js_string(html_escape(x_title));
    out += ", ";
    out += js_string(html_escape(y_title));
    out += TOOLTIP_JS_TAIL;
    return out;
}

std::int64_t particle_density_for(std::int64_t density) {
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(density - 3) / 22.0 * 224.0 + 32.0));
}

std::string field_cache_key(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& u,
                            const std::vector<double>& v) {
    return "vf2d:" + std::to_string(x.size()) + ":" + columns_digest({x, y, u, v});
}

ConstructionResult process_echarts_2d(const VizFrame& frame, State& state, ViewContext* ctx) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);

    // ---- The components and the finite rows
    const Column* u_column = frame.extra_column("u");
    const Column* v_column = frame.extra_column("v");
    if (u_column == nullptr || v_column == nullptr) {
        journalbridge::logger().logp(journalbridge::levels().WARNING, "VectorField: Missing u or v component data");
        return empty_result();
    }
    const std::vector<double> x_all = column_as_doubles(frame.x);
    const std::vector<double> y_all = column_as_doubles(frame.y);
    const std::vector<double> u_all = column_as_doubles(*u_column);
    const std::vector<double> v_all = column_as_doubles(*v_column);
    const std::size_t rows = x_all.size();
    if (y_all.size() != rows || u_all.size() != rows || v_all.size() != rows)
        throw ValueError("x, y, u and v must have the same length");
    std::vector<double> x, y, u, v;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!std::isfinite(x_all[i]) || !std::isfinite(y_all[i]) || !std::isfinite(u_all[i]) ||
            !std::isfinite(v_all[i]))
            continue;
        x.push_back(x_all[i]);
        y.push_back(y_all[i]);
        u.push_back(u_all[i]);
        v.push_back(v_all[i]);
    }
    const std::size_t n = x.size();
    if (n == 0) return empty_result();
    state_set(state, "__vf_is_echarts_2d", true);

    // ---- Settings
    const models::Mark* mark = frame.mark.get();
    const double scale = get_scale(&state, mark);
    const RenderMode mode = get_render_mode(&state, mark);
    const bool animate_flow = truthy(state_get(state, "vector.animateFlow", false));
    const bool flip_palette = truthy(state_get(state, "FlipPalette", false));
    const Json line_width_raw = state_get(state, "vector.tubeDiameter", nullptr);
    const double line_width =
        line_width_raw.is_null() ? 1.5 : detail::json_float(line_width_raw, "vector.tubeDiameter");
    const std::int64_t density_raw = get_streamline_density(&state);
    const std::int64_t particle_density = particle_density_for(density_raw);
    const Json anim_speed_raw = state_get(state, "vector.animationSpeed", nullptr);
    const double particle_speed = !animate_flow ? 0.0
                                  : anim_speed_raw.is_null()
                                      ? 2.0
                                      : detail::json_float(anim_speed_raw, "vector.animationSpeed");

    // ---- Interpolators of the field, shared with the probe handlers and
    // built when the static streamlines or the first probe need them
    const std::string cache_key = field_cache_key(x, y, u, v);
    const auto field_source = std::make_shared<const LazyField2D>(cache_key, x, y, u, v);
    cache_put(detail::VF_2D_FIELDS(), cache_key, field_source);

    // ---- Sampled arrows, magnitudes and the arrow length
    const std::int64_t n_sample = get_vector_sample_count(&state, static_cast<std::int64_t>(n));
    const auto [xs, ys, us, vs] = sample_vectors_spatial(x, y, u, v, n_sample);
    const std::vector<double> magnitude = compute_magnitude(u, v);
    const std::vector<double> magnitude_s = compute_magnitude(us, vs);
    const auto [mag_lo, mag_hi] = std::minmax_element(magnitude.begin(), magnitude.end());
    const double mag_min = *mag_lo;
    const double mag_max = *mag_hi == *mag_lo ? *mag_lo + 1.0 : *mag_hi;
    const auto [x_lo, x_hi] = std::minmax_element(x.begin(), x.end());
    const auto [y_lo, y_hi] = std::minmax_element(y.begin(), y.end());
    const double x_min = *x_lo, x_max = *x_hi, y_min = *y_lo, y_max = *y_hi;
    const double x_extent = x_max - x_min == 0.0 ? 1.0 : x_max - x_min;
    const double y_extent = y_max - y_min == 0.0 ? 1.0 : y_max - y_min;
    const double max_extent = std::max(x_extent, y_extent);
    const double norm_factor = mag_max > 0.0 ? 0.1 * max_extent / mag_max : 1.0;
    const double effective_scale = scale * norm_factor;

    // ---- Series: streamlines first, then the arrows
    Json series_list = Json::array();
    if (mode.streamlines) {
        if (animate_flow) {
            Json flow_data = Json::array();
            for (std::size_t i = 0; i < n; ++i) flow_data.push_back(row_of(x[i], y[i], u[i], v[i], magnitude[i]));
            Json flow = Json{{"type", "flowGL"},
                                       {"name", "Streamlines"},
                                       {"coordinateSystem", "cartesian2d"},
                                       {"data", std::move(flow_data)},
                                       {"particleDensity", particle_density},
                                       {"particleSpeed", particle_speed},
                                       {"particleType", "line"},
                                       {"particleSize", std::max(line_width, 1.0)},
                                       {"particleTrail", 2},
                                       {"supersampling", 4},
                                       {"itemStyle", {{"opacity", 1}}}};
            // ECharts GL lays the vectors into a texture of gridWidth ×
            // gridHeight pixels and, unless told, guesses that shape from the
            // data's extents, which holds only for lattices of equal steps:
            // vectors on a lattice get one pixel per lattice point.
            // Scattered vectors would leave most pixels empty (no flow), so
            // the field is read at a lattice over them instead, inside their
            // hull, √n points a side.
            std::size_t x_past = 0;
            std::size_t y_past = 0;
            const auto x_lattice = lattice_edges(x, kMaxFlowLattice, &x_past);
            const auto y_lattice = lattice_edges(y, kMaxFlowLattice, &y_past);
            // A lattice of more points than the texture takes is read as
            // scattered vectors are, and said.
            for (const auto& [past, letter] : {std::pair{x_past, "x"}, std::pair{y_past, "y"}}) {
                if (past == 0) continue;
                log_warning(state, "Vector field: the " + std::string(letter) + " values lie on a lattice of " +
                                       std::to_string(past) + " points, more than the " +
                                       std::to_string(kMaxFlowLattice) +
                                       " a flow takes one pixel each; the flow is read at a lattice of at most " +
                                       std::to_string(kFlowSideMax) + " points a side instead");
            }
            if (x_lattice && y_lattice) {
                flow["gridWidth"] = x_lattice->size() - 1;
                flow["gridHeight"] = y_lattice->size() - 1;
            } else if (const auto field = field_source->get(); field && x_max > x_min && y_max > y_min) {
                const auto side = static_cast<std::size_t>(std::clamp(
                    std::ceil(std::sqrt(static_cast<double>(n))), double(kFlowSideMin), double(kFlowSideMax)));
                Json lattice = Json::array();
                for (std::size_t j = 0; j < side; ++j) {
                    const double py = y_min + (y_max - y_min) * double(j) / double(side - 1);
                    for (std::size_t i = 0; i < side; ++i) {
                        const double px = x_min + (x_max - x_min) * double(i) / double(side - 1);
                        if (!inside_samples(*field, px, py)) continue;
                        const auto uv = interpolate_vector_2d_fast(*field, px, py);
                        if (!uv) continue;
                        lattice.push_back(row_of(px, py, (*uv)[0], (*uv)[1], std::hypot((*uv)[0], (*uv)[1])));
                    }
                }
                flow["data"] = std::move(lattice);
                flow["gridWidth"] = side;
                flow["gridHeight"] = side;
            }
            series_list.push_back(std::move(flow));
        } else if (const auto field = field_source->get()) {
            const std::int64_t density = std::max<std::int64_t>(3, density_raw);
            const auto streamlines = compute_field_streamlines(field->interp_u, field->interp_v, field->nearest_u,
                                                               field->nearest_v, {x_min, x_max}, {y_min, y_max},
                                                               density);
            Json static_lines = Json::array();
            for (const Streamline2D& line : streamlines) {
                if (line.xs.size() < 2) continue;
                const std::size_t points = std::min(line.xs.size(), line.ys.size());
                double sum = 0.0;
                std::size_t counted = 0;
                Json coords = Json::array();
                for (std::size_t k = 0; k < points; ++k) {
                    if (const auto uv = interpolate_vector_2d_fast(*field, line.xs[k], line.ys[k])) {
                        sum += std::hypot((*uv)[0], (*uv)[1]);
                        ++counted;
                    }
                    coords.push_back(Json::array({line.xs[k], line.ys[k]}));
                }
                static_lines.push_back(
                    Json{{"coords", std::move(coords)}, {"value", counted == 0 ? 0.0 : sum / counted}});
            }
            if (!static_lines.empty()) {
                series_list.push_back(Json{{"type", "lines"},
                                           {"name", "Streamlines"},
                                           {"coordinateSystem", "cartesian2d"},
                                           {"data", std::move(static_lines)},
                                           {"polyline", true},
                                           {"lineStyle", {{"width", line_width}, {"opacity", 0.85}}},
                                           {"progressive", 200},
                                           {"animation", false}});
            }
        }
    }
    if (mode.arrows) {
        Json arrow_data = Json::array();
        for (std::size_t j = 0; j < xs.size(); ++j)
            arrow_data.push_back(row_of(xs[j], ys[j], us[j], vs[j], magnitude_s[j]));
        series_list.push_back(Json{{"type", "custom"},
                                   {"name", "Arrows"},
                                   {"coordinateSystem", "cartesian2d"},
                                   {"data", std::move(arrow_data)},
                                   {"encode", {{"x", 0}, {"y", 1}}},
                                   {"renderItem", arrow_render_item_js(effective_scale)}});
    }

    // ---- The option
    // An axis without width (one point, or points on one vertical or
    // horizontal line) maps every position to the same place and the arrows
    // vanish: it is widened around its value, and the journal says so.
    for (const auto& [lo, hi, letter] : {std::tuple{x_min, x_max, "x"}, std::tuple{y_min, y_max, "y"}}) {
        if (!(hi > lo)) {
            log_warning(state, std::string("Vector field: every point has the same ") + letter + " value, so the " +
                                   letter + " axis has no width \u2014 it is widened around that value");
        }
    }
    // The axes also reach the tips of the arrows drawn at the edges, so that
    // no arrow leaves the plot.
    auto [x_from, x_to] = axis_with_width(x_min, x_max);
    auto [y_from, y_to] = axis_with_width(y_min, y_max);
    if (mode.arrows) {
        for (std::size_t j = 0; j < xs.size(); ++j) {
            const double tip_x = xs[j] + us[j] * effective_scale;
            const double tip_y = ys[j] + vs[j] * effective_scale;
            if (std::isfinite(tip_x)) x_from = std::min(x_from, tip_x), x_to = std::max(x_to, tip_x);
            if (std::isfinite(tip_y)) y_from = std::min(y_from, tip_y), y_to = std::max(y_to, tip_y);
        }
    }
    if (mode.arrows) {
        // Whole half steps at the ends, so that their labels read well.
        std::tie(x_from, x_to) = widen_to_half_steps(x_from, x_to);
        std::tie(y_from, y_to) = widen_to_half_steps(y_from, y_to);
    }
    Json x_axis = axis(tokens, frame.xTitle);
    x_axis["min"] = x_from;
    x_axis["max"] = x_to;
    Json y_axis = axis(tokens, frame.yTitle);
    y_axis["min"] = y_from;
    y_axis["max"] = y_to;
    y_axis["nameGap"] = std::max(40, axis_name_gap(value_tick_labels(y_from, y_to), true));
    const std::string title_text = "Vector field of \"" + frame.xTitle + "\" by \"" + frame.yTitle + "\"";
    Json option = echarts_option_head(tokens, title_text, {.renderer = "canvas"});
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] = echarts_tooltip(tokens, "item", vector_tooltip_js(frame.xTitle, frame.yTitle));
    option["legend"] = Json{{"show", false}};
    // Colour bars without colours break the chart in the page: a mark
    // without a colour channel takes the theme's palette.
    const VizFrame* coloured = &frame;
    VizFrame themed;
    if (const auto palette = magnitude_palette(frame, state); palette != frame.cp) {
        themed = frame;
        themed.cp = palette;
        coloured = &themed;
    }
    // ---- Probes placed earlier, drawn last with this build's arrow length
    // and coloured by magnitude like the arrows
    const std::string probe_ri = probe_arrow_render_item_js(effective_scale);
    Json cached_probes = state_get(state, "__vf_2d_probes", nullptr);
    bool has_probes = false;
    if (truthy(cached_probes)) {
        if (!cached_probes.is_array())
            throw TypeError("__vf_2d_probes must be a list, not '" + type_name_of(cached_probes) + "'");
        series_list.push_back(probe_series(cached_probes, probe_ri));
        has_probes = true;
    }
    option["visualMap"] = build_2d_visualmaps(series_list, mag_min, mag_max, *coloured, tokens,
                                              {.has_flow = mode.streamlines && animate_flow,
                                               .has_static_lines = mode.streamlines && !animate_flow,
                                               .has_custom_arrows = mode.arrows || has_probes,
                                               .flip_palette = flip_palette});
    const bool has_series = !series_list.empty();
    option["series"] = std::move(series_list);
    if (has_series) {
        option["graphic"] = Json::array({echarts_color_scale_caption("Magnitude", tokens)});
    }

    // ---- What the probe handlers read back
    if (!coloured->cp) throw AttributeError("the frame has no colour palette");
    Json colorscale = palette_to_colorscale(*coloured->cp);
    auto to_list = [](const std::vector<double>& values) {
        Json list = Json::array();
        for (double value : values) list.push_back(value);
        return list;
    };
    state_set(state, "__vf_cache",
              Json{{"cache_key", cache_key},
                   {"x", to_list(x)},
                   {"y", to_list(y)},
                   {"u", to_list(u)},
                   {"v", to_list(v)},
                   {"colorscale", colorscale},
                   {"mag_min", mag_min},
                   {"mag_max", mag_max},
                   {"bounds", Json::array({x_min, x_max, y_min, y_max})}});

    // The handlers read this figure's own field, whatever was built after it.
    auto figure = std::make_shared<const ProbeFigure>(
        ProbeFigure{probe_ri, field_source,
                    Json{{"colorscale", std::move(colorscale)}, {"mag_min", mag_min}, {"mag_max", mag_max}}});
    ClickHandler on_click = watched_probe_handler(state, ctx, figure, on_click_2d);
    HoverHandler on_hover = watched_probe_handler(state, ctx, figure, on_hover_2d);

    option["dataZoom"] = build_data_zoom({.inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
    return {std::move(option), std::string(KIND_ECHARTS), std::move(on_click), std::move(on_hover)};
}

}  // namespace vexo::builder::construction::quiverglyph
