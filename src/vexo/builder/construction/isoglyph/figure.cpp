// The contour figure: settings and data from the frame and the state, then
// the band or line series and the option around them.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph_internal.hpp"
#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/enum.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/enums.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::isoglyph {

const std::string_view TOO_FEW_POSITIONS_ERROR =
    "Contour mark: fewer than three distinct point positions \u2014 the figure is empty";
const std::string_view ON_ONE_LINE_ERROR =
    "Contour mark: the points lie on one line, so no contour can be traced \u2014 the figure is empty";
const std::string_view ONE_VALUE_ERROR =
    "Contour mark: every point has the same value, so there is no contour \u2014 the figure is empty";

namespace {

// The level count of a frame without a mark (a mark's unset field takes
// the panel's default, see ContourSettings).
constexpr std::int64_t NO_MARK_DELTA = 8;

// The mark's setting, or null when the frame has no mark or the field is
// unset ("UNDEFINED").
Json mark_setting(const VizFrame& frame, const char* name) {
    if (!frame.mark) return nullptr;
    Json value = frame.mark->extra_xml_attrs().value(name, Json(nullptr));
    if (value.is_string() && value.get<std::string>() == "UNDEFINED") return nullptr;
    return value;
}

std::int64_t whole_number(const Json& value, const char* key) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            throw ValueError(std::string("cannot convert ") + format_float(d) + " to integer");
        return trunc_to_int(d);
    }
    if (value.is_string()) {
        if (const auto parsed = parse_int(value.get<std::string>())) return *parsed;
        throw ValueError("not a whole number: " + quoted_text(value.get<std::string>()));
    }
    throw TypeError(std::string(key) + " must be a number, got " + type_name_of(value));
}

double real_number(const Json& value, const char* key) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        if (const auto parsed = parse_float(value.get<std::string>())) return *parsed;
        throw ValueError("this text is not a number: " + quoted_text(value.get<std::string>()));
    }
    throw TypeError(std::string(key) + " must be a number, got " + type_name_of(value));
}

double bound(const Json& value) {
    return real_number(value, "axis bound");
}

// The ends of an axis: each declared end (a bound that is not null), else
// the data's extreme; none without data. An end at the data's extreme (a
// range widened to the data, or not declared) is rounded outward to a half
// tick step, so that its label reads well (-3, not -2.9991); a time axis
// (`dates`) places its own date ticks and keeps its ends.
std::pair<std::optional<double>, std::optional<double>> axis_ends(const std::array<Json, 2>& bounds,
                                                                  const std::vector<double>& data, bool dates) {
    std::optional<double> lo;
    std::optional<double> hi;
    if (!bounds[0].is_null()) lo = bound(bounds[0]);
    if (!bounds[1].is_null()) hi = bound(bounds[1]);
    if (data.empty()) return {lo, hi};
    const auto [low, high] = std::minmax_element(data.begin(), data.end());
    const bool lo_at_data = !lo || *lo == *low;
    const bool hi_at_data = !hi || *hi == *high;
    if (!lo) lo = *low;
    if (!hi) hi = *high;
    if (!dates && (lo_at_data || hi_at_data) && std::isfinite(*lo) && std::isfinite(*hi) && *lo < *hi) {
        const auto [round_lo, round_hi] = widen_to_half_steps(*lo, *hi);
        if (lo_at_data) lo = round_lo;
        if (hi_at_data) hi = round_hi;
    }
    return {lo, hi};
}

// Time stamps in nanoseconds as milliseconds (`dates`), other values as
// they are.
std::vector<double> in_milliseconds(std::vector<double> values, bool dates) {
    if (dates) {
        for (double& v : values) v /= static_cast<double>(NS_TO_MS);
    }
    return values;
}

std::array<Json, 2> bounds_in_milliseconds(const std::array<Json, 2>& bounds, bool dates) {
    std::array<Json, 2> out = bounds;
    if (dates) {
        for (Json& end : out) {
            if (end.is_number()) end = end.get<double>() / static_cast<double>(NS_TO_MS);
        }
    }
    return out;
}

// Numbers written as JSON: shortest round-trip text, whole numbers with ".0".
void append_paths_js(std::string& out, const std::vector<const ContourPath*>& paths) {
    out += '[';
    for (std::size_t p = 0; p < paths.size(); ++p) {
        if (p) out += ',';
        out += '[';
        for (std::size_t k = 0; k < paths[p]->points.size(); ++k) {
            if (k) out += ',';
            out += '[';
            internal::append_float(out, paths[p]->points[k][0]);
            out += ',';
            internal::append_float(out, paths[p]->points[k][1]);
            out += ']';
        }
        out += ']';
    }
    out += ']';
}

std::size_t distinct_positions(const std::vector<double>& x, const std::vector<double>& y) {
    std::set<std::pair<double, double>> seen;
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) continue;
        seen.emplace(x[k], y[k]);
        if (seen.size() >= 3) break;
    }
    return seen.size();
}

// The line series, one per level, in ascending level order.
void add_line_series(Json& series_list, const ContourLines& lines, const std::vector<std::string>& palette,
                     const std::string& white_color, bool palette_colors, const std::string& color_title) {
    std::vector<double> levels;
    for (const ContourPath& path : lines.paths) {
        if (std::find(levels.begin(), levels.end(), path.level) == levels.end()) levels.push_back(path.level);
    }
    std::sort(levels.begin(), levels.end());
    for (const double level : levels) {
        std::vector<const ContourPath*> paths;
        for (const ContourPath& path : lines.paths) {
            if (path.level == level) paths.push_back(&path);
        }
        const double t = lines.vmax > lines.vmin ? (level - lines.vmin) / (lines.vmax - lines.vmin) : 0.5;
        const std::string& color = internal::palette_at(palette, t);
        const std::string lc = internal::js_quoted_body(palette_colors ? color : white_color);
        std::string ri = internal::shapes_render_item(
            "lines", [&](std::string& out) { append_paths_js(out, paths); }, "polyline",
            "stroke:'" + lc + "',lineWidth:1.5,fill:'none'", "");
        const Json first = paths.front()->points.empty()
                               ? Json::array({0, 0})
                               : Json::array({paths.front()->points[0][0], paths.front()->points[0][1]});
        const std::string number = format_g(level, 4);
        const std::string label = color_title.empty() ? number : color_title + ": " + number;
        series_list.push_back(internal::shape_series(neutralize_text(label), first, std::move(ri)));
    }
}

Json color_scale(double vmin, double vmax, const std::vector<std::string>& palette, const Json& tokens) {
    Json scale = Json::object();
    scale["type"] = "continuous";
    scale["min"] = vmin;
    scale["max"] = vmax;
    scale["calculable"] = true;
    scale["orient"] = "vertical";
    for (const char* key : {"align", "right", "top"}) scale[key] = tokens.at(std::string("visualmap_") + key);
    scale["itemWidth"] = tokens.at("visualmap_item_width");
    scale["itemHeight"] = tokens.at("visualmap_item_height");
    scale["precision"] = tokens.at("visualmap_precision");
    scale["inRange"] = {{"color", palette}};
    scale["textStyle"] = token_text_style(tokens, "visualmap_text");
    // Tied to no contour series: the bands and lines carry their own colours.
    scale["seriesIndex"] = Json::array({99});
    return scale;
}

}  // namespace

ContourSettings read_contour_settings(const VizFrame& frame, const State& state) {
    ContourSettings settings;
    const Json delta = state_get(state, "contour.delta", nullptr);
    if (!delta.is_null()) {
        settings.delta = whole_number(delta, "contour.delta");
        settings.delta_setting = "contour.delta";
    } else if (!frame.mark) {
        settings.delta = NO_MARK_DELTA;
    } else if (const Json field = mark_setting(frame, "delta"); !field.is_null()) {
        settings.delta = whole_number(field, "delta");
        settings.delta_setting = "delta";
    }

    const Json fill = state_get(state, "contour.fill", nullptr);
    if (fill.is_string()) {
        settings.fill = std::string(to_text(from_text<models::ContourFillMode>(fill.get<std::string>())));
    } else if (const Json field = mark_setting(frame, "fill"); field.is_string()) {
        settings.fill = field.get<std::string>();
    }

    // Smoothing runs only when asked for: a state value (0 included, which
    // turns it off) or the mark's own influence; unset, the values stay.
    const Json influence = state_get(state, "contour.influence", nullptr);
    if (!influence.is_null()) {
        settings.influence = real_number(influence, "contour.influence");
    } else if (const Json field = mark_setting(frame, "influence"); !field.is_null()) {
        settings.influence = real_number(field, "influence");
    }

    if (settings.influence > 0) {
        const Json resolution = state_get(state, "contour.resolution", nullptr);
        if (!resolution.is_null()) {
            if (!resolution.is_number()) {
                throw TypeError("contour.resolution must be a number, got " + type_name_of(resolution));
            }
            settings.resolution = round_to_int(resolution.get<double>());
        } else if (const Json field = mark_setting(frame, "resolution"); !field.is_null()) {
            settings.resolution = whole_number(field, "resolution");
        }
    }
    return settings;
}

ConstructionResult process_2D_isoglyph_echarts(VizFrame& frame, State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);

    // Points: rows whose x, y or colour is missing or infinite are dropped
    // (an infinite value would spread through the smoothing).
    const std::size_t rows = frame.x.size();
    if (frame.y.size() != rows || (frame.color.size() != 0 && frame.color.size() != rows)) {
        throw ValueError("the value lists of the frame differ in length");
    }
    // Times are held in nanoseconds and placed on time axes in
    // milliseconds.
    const bool x_dates = frame.xDataType == "DATETIME";
    const bool y_dates = frame.yDataType == "DATETIME";
    const std::vector<double> xs = in_milliseconds(frame.x.to_numeric(), x_dates);
    const std::vector<double> ys = in_milliseconds(frame.y.to_numeric(), y_dates);
    const std::vector<double> cs =
        frame.color.size() == 0 ? std::vector<double>(rows, 0.0) : frame.color.to_numeric();
    std::vector<double> x_raw;
    std::vector<double> y_raw;
    std::vector<double> values;
    for (std::size_t k = 0; k < rows; ++k) {
        if (!std::isfinite(xs[k]) || !std::isfinite(ys[k]) || !std::isfinite(cs[k])) continue;
        x_raw.push_back(xs[k]);
        y_raw.push_back(ys[k]);
        values.push_back(cs[k]);
    }
    const std::size_t n = x_raw.size();
    const bool has_valid_color = std::any_of(values.begin(), values.end(), [](double v) { return v != 0.0; });
    std::string color_title = frame.colorTitle;
    if (!has_valid_color) {
        // A frame drawn through a sample of its rows counts the density
        // over every row, in the units its points are drawn in.
        const double ms = static_cast<double>(NS_TO_MS);
        if (const std::optional<DensityRows> every = every_row_of(frame, x_dates ? ms : 1.0, y_dates ? ms : 1.0)) {
            values = point_density(x_raw, y_raw, *every);
            std::size_t counted = 0;
            for (std::size_t i = 0; i < every->x.size(); ++i) {
                counted += std::isfinite(every->x[i]) && std::isfinite(every->y[i]) ? 1 : 0;
            }
            log_page_note(state, fmt::format("Contour mark: the point density is counted over all {} rows; the "
                                             "contours are traced through the {} rows drawn",
                                             counted, n));
        } else {
            values = point_density(x_raw, y_raw);
        }
        color_title = "Point Density";
        // The insights speak of the same density, in the frame's units.
        if (!x_dates && !y_dates) {
            frame.extraData.insert_or_assign(std::string(framekeys::POINT_DENSITY), Column::float64(values));
        }
    }

    ContourSettings settings = read_contour_settings(frame, state);
    if (settings.delta > MAX_CONTOUR_LEVELS) {
        log_warning(state, fmt::format("Contour mark: {} {} asks for more levels than a contour figure draws; "
                                       "the most, {}, are drawn",
                                       settings.delta_setting, settings.delta, MAX_CONTOUR_LEVELS));
        settings.delta = MAX_CONTOUR_LEVELS;
    }
    // Each level is traced across every triangle of the points' mesh (up
    // to two a point): the levels over all triangles are held together.
    const std::uint64_t triangles = 2 * static_cast<std::uint64_t>(n);
    if (settings.delta > 1 && triangles > 0 &&
        static_cast<std::uint64_t>(settings.delta) > MAX_CONTOUR_CROSSINGS / triangles) {
        const std::int64_t used =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(MAX_CONTOUR_CROSSINGS / triangles));
        log_warning(state, fmt::format("Contour mark: {} {} levels over the up to {} triangles of {} points would "
                                       "trace {} level crossings, more than the {} a contour figure traces; {} "
                                       "levels are drawn",
                                       settings.delta_setting.empty() ? "the default" : settings.delta_setting,
                                       settings.delta, triangles, n,
                                       static_cast<std::uint64_t>(settings.delta) * triangles,
                                       MAX_CONTOUR_CROSSINGS, used));
        settings.delta = used;
    }
    const bool show_fill = settings.fill == "FILLED";
    const bool palette_lines = settings.fill == "HYBRID";

    std::string smoothing_note;
    if (settings.influence > 0) {
        const auto span = [n](const std::vector<double>& v) {
            if (n <= 1) return 1.0;
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            return *hi - *lo;
        };
        const std::int64_t resolution = std::max<std::int64_t>(settings.resolution, 1);
        const double bin_width = std::max(span(x_raw), span(y_raw)) / static_cast<double>(resolution);
        const double sigma = settings.influence * bin_width;
        std::vector<double> smoothed = _smooth_scattered(x_raw, y_raw, values, sigma);
        smoothing_note = _contour_smoothing_note(settings.influence, resolution, sigma, values, smoothed);
        values = std::move(smoothed);
    }

    std::vector<std::string> palette;
    const std::int64_t stops = tokens.at("visualmap_n_stops").get<std::int64_t>();
    if (frame.cp) {
        for (const auto& color : frame.cp->sample(stops)) palette.push_back(color.getHexValue());
    }
    // Without a palette of its own (a density of points has no colour
    // channel) the levels take the theme's sequential palette, so that the
    // bands and the key tell the levels apart.
    if (palette.empty()) {
        if (const auto fallback = themes::resolve_theme_palette(state, models::ColorPaletteCategory::SEQUENTIAL)) {
            for (const auto& color : fallback->sample(stops)) palette.push_back(color.getHexValue());
        }
    }
    // A palette that samples no colour draws everything in one colour.
    if (palette.empty()) palette.emplace_back(FALLBACK_COLOR);

    // Series, when the points span the plane and their values differ.
    std::optional<std::string_view> no_contour;
    if (distinct_positions(x_raw, y_raw) < 3) {
        no_contour = TOO_FEW_POSITIONS_ERROR;
    } else if (on_one_line(x_raw, y_raw)) {
        no_contour = ON_ONE_LINE_ERROR;
    } else if (std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end()) {
        no_contour = ONE_VALUE_ERROR;
    }
    // Nothing asked for is drawn: an error of the build, so the page does
    // not say "ok" and the run does not end as done.
    if (no_contour) log_error(state, std::string(*no_contour));
    const bool enough_positions = !no_contour;
    Json series_list = Json::array();
    double vmin = 0.0;
    double vmax = 1.0;
    // The mesh of the points, where they have data: a contour is not drawn
    // over the places between them that hold none.
    const internal::FinitePoints pts = internal::finite_points(x_raw, y_raw, values);
    DataMask mesh;
    if (enough_positions) {
        mesh = mask_triangles_without_data(delaunay(pts.x, pts.y));
        if (mesh.kept.triangles.empty()) {
            log_error(state, "Contour mark: every triangle between the points spans a place without data, so no "
                             "contour can be traced \u2014 the figure is empty");
        } else if (mesh.dropped > 0) {
            const std::size_t all = mesh.dropped + mesh.kept.triangles.size();
            log_warning(state,
                        mesh.lattice
                            ? fmt::format("Contour mark: {} of the {} triangles between the points ({}% of their "
                                          "area) span cells of their lattice ({} by {}) that hold no value and are "
                                          "left out: the contours stop where the data do",
                                          mesh.dropped, all, format_g(100.0 * mesh.dropped_share, 2),
                                          format_g(mesh.steps[0], 4), format_g(mesh.steps[1], 4))
                            : fmt::format("Contour mark: {} of the {} triangles between the points ({}% of their "
                                          "area) are longer than {} times the points' typical spacing ({}) and are "
                                          "left out: the contours stop where the points do",
                                          mesh.dropped, all, format_g(100.0 * mesh.dropped_share, 2),
                                          format_g(CONTOUR_GAP_SPACINGS, 4), format_g(mesh.spacing, 4)));
        }
    }
    const bool traced = enough_positions && !mesh.kept.triangles.empty();
    if (show_fill) {
        FilledBands bands;
        if (traced && state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY)) {
            // A page draws each band as its own rings, merged from the
            // band's pieces of the triangles; a host gets the pieces.
            bands = merged_filled_contour_bands(mesh.kept, pts.values, settings.delta, palette, color_title);
        } else if (traced) {
            bands = filled_contour_bands(mesh.kept, pts.values, settings.delta, palette, color_title);
        }
        for (Json& series : bands.series) series_list.push_back(std::move(series));
        vmin = bands.vmin;
        vmax = bands.vmax;
        const std::string message = "Contour fill: " + std::to_string(bands.series.size()) + " bands at " +
                                    std::to_string(settings.delta) + " levels from " + std::to_string(n) +
                                    " points (vmin=" + format_g(vmin, 3) + ", vmax=" + format_g(vmax, 3) +
                                    ")";
        const auto& levels = journalbridge::levels();
        journalbridge::logger().logp(bands.series.empty() ? levels.WARNING : levels.INFO, message);
    } else if (traced) {
        if (const std::optional<ContourLines> lines = contour_lines(mesh.kept, pts.values, settings.delta)) {
            vmin = lines->vmin;
            vmax = lines->vmax;
            add_line_series(series_list, *lines, palette, tokens.at("text_primary").get<std::string>(),
                            palette_lines, color_title);
        }
    }
    if (series_list.empty()) {
        vmin = 0.0;
        vmax = 1.0;
        smoothing_note.clear();  // nothing drawn, nothing smoothed to tell
    }

    // Option.
    const std::string title_text = "Contour chart of \"" + frame.xTitle + "\" by \"" + frame.yTitle +
                                   "\" contoured by \"" + color_title + "\"";
    // The axes span the frame's bounds (the loader widens a declared range
    // to hold the data); an end not declared takes the data's extreme.
    const auto [x_lo, x_hi] = axis_ends(bounds_in_milliseconds(frame.xBounds, x_dates), x_raw, x_dates);
    const auto [y_lo, y_hi] = axis_ends(bounds_in_milliseconds(frame.yBounds, y_dates), y_raw, y_dates);
    Json x_axis = build_axis_2d(frame.xTitle, tokens, {.data_type = x_dates ? "DATETIME" : ""});
    if (x_lo) x_axis["min"] = *x_lo;
    if (x_hi) x_axis["max"] = *x_hi;
    Axis2dOptions y_options;
    y_options.auto_rotate_labels = false;
    y_options.vertical = true;
    if (y_dates) y_options.data_type = "DATETIME";
    if (y_lo && y_hi) y_options.span = std::make_pair(*y_lo, *y_hi);
    Json y_axis = build_axis_2d(frame.yTitle, tokens, y_options);
    if (y_lo) y_axis["min"] = *y_lo;
    if (y_hi) y_axis["max"] = *y_hi;

    Json option = Json::object();
    option["renderer"] = "svg";
    option["backgroundColor"] = tokens.at("background");
    option["textStyle"] = token_text_style(tokens, "text_secondary");
    Json title_style = token_text_style(tokens, "title_text", "font_size_title");
    title_style["fontWeight"] = "600";
    option["title"] = {{"text", neutralize_text(title_text)}, {"textStyle", std::move(title_style)}};
    option["xAxis"] = std::move(x_axis);
    option["yAxis"] = std::move(y_axis);
    option["tooltip"] = echarts_tooltip(tokens, "item");
    // An empty figure has no values to scale: no colour bar, no caption.
    // Lines drawn in one colour keep the colour bar and its caption, hidden
    // ("show" false, an invisible caption): shown, they would be a key to
    // colours the figure does not draw.
    const bool has_values = !series_list.empty();
    const bool keyed = show_fill || palette_lines;
    if (has_values) {
        Json scale = color_scale(vmin, vmax, palette, tokens);
        if (!keyed) scale["show"] = false;
        option["visualMap"] = Json::array({std::move(scale)});
    }
    option["legend"] = {{"show", false}};
    option["series"] = std::move(series_list);
    if (has_values && !color_title.empty()) {
        Json caption = echarts_color_scale_caption(color_title, tokens);
        if (!keyed) caption["invisible"] = true;
        option["graphic"] = Json::array({std::move(caption)});
    }
    option["dataZoom"] =
        build_data_zoom({.x_datetime = false, .y_datetime = false, .inside_x = true, .inside_y = true});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    tell_smoothing(option, state, smoothing_note);
    // A page shows its bands at once: their entry animation, which holds
    // the page's "ok" back by a second, draws nothing the last frame does
    // not show.
    if (show_fill && state.object<DeferredArrays>(DEFERRED_ARRAYS_KEY)) option["animation"] = false;
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

std::string _contour_smoothing_note(double influence, std::int64_t resolution, double sigma,
                                    const std::vector<double>& before, const std::vector<double>& after) {
    std::string note = "Smoothed: each point's value is the Gaussian-weighted mean of the values within " +
                       short_number(3.0 * sigma) + " of it (σ = " + short_number(sigma) + ": influence " +
                       short_number(influence) + " × the larger extent ÷ resolution " +
                       std::to_string(resolution) + ")";
    const std::string change = range_change(before, after, "values");
    if (!change.empty()) note += "; " + change;
    return note + ". An influence of 0 (contour.influence, or the mark's influence) or none at all draws the values "
                  "unsmoothed.";
}

}  // namespace vexo::builder::construction::isoglyph
