// The 3D route of the surface mark: the frame's samples smoothed onto the
// grids, and the grids as an ECharts GL surface with an optional colour bar.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>

#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/builder/construction/lattice.hpp"
#include "vexo/builder/construction/sheetglyph/sheetglyph.hpp"
#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/field.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::sheetglyph {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* DATE_FORMAT = "%Y-%m-%d %H:%M:%S";
// Colours of the cell palette, and of cells and surfaces without one.
constexpr std::int64_t CELL_STOPS = 64;
constexpr const char* NO_COLOR_CELL = "#888888";
constexpr const char* DEFAULT_COLOR = "#5470c6";

bool has_title(const std::string& title) {
    return !title.empty() && title != "EMPTY";
}

double bound_number(const Json& value) {
    return value.is_number() ? value.get<double>() : NaN;
}

std::vector<std::string> palette_hex(const VizFrame& frame, std::int64_t n) {
    std::vector<std::string> out;
    if (!frame.cp) throw AttributeError("the frame has no palette");
    for (const auto& color : frame.cp->sample(n)) out.push_back(color.getHexValue());
    return out;
}

// One axis's sample values: nanoseconds for a date axis, else numbers.
std::vector<double> axis_samples(const Column& column, bool is_datetime) {
    if (!is_datetime) return column.to_numeric();
    const Column ns = to_nanoseconds(column);
    std::vector<double> out(ns.size(), NaN);
    const auto values = ns.int64_values();
    for (std::size_t i = 0; i < ns.size(); ++i) {
        if (!ns.is_missing(i)) out[i] = double(values[i]);
    }
    return out;
}

std::vector<double> discrete_edges(std::size_t n) {
    std::vector<double> edges(n + 1);
    for (std::size_t i = 0; i <= n; ++i) edges[i] = double(i) - 0.5;
    return edges;
}

// Positions 0 … n-1 stably sorted by the natural key of their labels.
std::vector<std::size_t> natural_order(const std::vector<std::string>& labels) {
    std::vector<NaturalKey> keys;
    keys.reserve(labels.size());
    for (const std::string& label : labels) keys.push_back(natural_key(label));
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

ValueGrid reorder(const ValueGrid& grid, const std::vector<std::size_t>& order, bool columns) {
    ValueGrid out{grid.rows, grid.cols, std::vector<double>(grid.values.size(), NaN)};
    for (std::size_t r = 0; r < grid.rows; ++r) {
        for (std::size_t c = 0; c < grid.cols; ++c) {
            out.at(r, c) = columns ? grid.at(r, order[c]) : grid.at(order[r], c);
        }
    }
    return out;
}

// The values along one axis: labels in natural order (and the grids
// reordered), date texts of the centres, or the centres.
Json axis_values(const std::vector<std::string>& labels, bool is_discrete, bool is_datetime,
                 const std::vector<double>& centres, SurfaceGrids& grids, bool columns) {
    Json out = Json::array();
    if (is_discrete) {
        const std::vector<std::size_t> order = natural_order(labels);
        for (const std::size_t i : order) out.push_back(neutralize_text(labels[i]));
        grids.ZZ = reorder(grids.ZZ, order, columns);
        grids.CC = reorder(grids.CC, order, columns);
    } else if (is_datetime) {
        std::vector<double> whole(centres.size());
        std::transform(centres.begin(), centres.end(), whole.begin(), [](double v) { return std::trunc(v); });
        for (std::string& text : ns_to_str(whole, DATE_FORMAT)) out.push_back(std::move(text));
    } else {
        for (const double v : centres) out.push_back(v);
    }
    return out;
}

std::string quoted(const std::string& title) {
    return "\"" + title + "\"";
}

}  // namespace

namespace {

// The samples of a surface frame: only rows with all four values finite
// take part, as one infinite sample would make every cell it reaches
// infinite.
struct Samples {
    std::vector<double> x, y, z, c;
};

Samples surface_samples(const VizFrame& frame, bool x_is_datetime, bool y_is_datetime) {
    const std::size_t rows = frame.x.size();
    if (frame.y.size() != rows || frame.z.size() != rows || frame.color.size() != rows)
        throw ValueError("the value lists of the frame differ in length");
    const std::vector<double> xs = axis_samples(frame.x, x_is_datetime);
    const std::vector<double> ys = axis_samples(frame.y, y_is_datetime);
    const std::vector<double> zs = frame.z.to_numeric();
    const std::vector<double> cs = frame.color.to_numeric();
    Samples out;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]) || !std::isfinite(zs[i]) || !std::isfinite(cs[i]))
            continue;
        out.x.push_back(xs[i]);
        out.y.push_back(ys[i]);
        out.z.push_back(zs[i]);
        out.c.push_back(cs[i]);
    }
    return out;
}

// The grid lines of scattered samples: per axis, one line per lattice
// point where the axis's samples lie on a regular lattice, else
// _scatter_lines evenly spaced lines (on a number axis also through the
// samples of the smallest and the largest z, so that the drawn heights
// reach the data's). Empty when the samples lie on a lattice along both
// axes, have fewer than two distinct values along one, or when an axis is
// discrete: such samples are gridded by cells.
struct ScatterLines {
    std::vector<double> xs, ys;
};

std::optional<ScatterLines> scatter_lines(const Samples& samples, bool x_is_datetime, bool y_is_datetime) {
    const auto distinct = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
    };
    // Five sorts of the samples, independent of one another: each by a
    // task of its own.
    std::size_t x_distinct = 0;
    std::size_t y_distinct = 0;
    std::size_t positions = 0;
    std::optional<std::vector<double>> x_lattice;
    std::optional<std::vector<double>> y_lattice;
    parallel_for(5, [&](std::size_t task) {
        switch (task) {
            case 0: x_distinct = distinct(samples.x); break;
            case 1: y_distinct = distinct(samples.y); break;
            case 2: {
                std::vector<std::pair<double, double>> at(samples.x.size());
                for (std::size_t k = 0; k < at.size(); ++k) at[k] = {samples.x[k], samples.y[k]};
                std::sort(at.begin(), at.end());
                positions = static_cast<std::size_t>(std::unique(at.begin(), at.end()) - at.begin());
                break;
            }
            case 3: x_lattice = lattice_edges(samples.x, static_cast<std::size_t>(RESOLUTION_MAX)); break;
            default: y_lattice = lattice_edges(samples.y, static_cast<std::size_t>(RESOLUTION_MAX));
        }
    });
    if (x_distinct < 2 || y_distinct < 2) return std::nullopt;
    if (x_lattice && y_lattice) {
        // Samples on a lattice along both axes that fill at least half of
        // its points are the data's own grid; fewer are scattered samples
        // that were rounded, on no lattice of their own.
        const double points = static_cast<double>(x_lattice->size() - 1) * static_cast<double>(y_lattice->size() - 1);
        if (2.0 * static_cast<double>(positions) >= points) return std::nullopt;
        x_lattice.reset();
        y_lattice.reset();
    }
    const std::int64_t lines = _scatter_lines(positions);
    const auto [z_lo, z_hi] = std::minmax_element(samples.z.begin(), samples.z.end());
    const auto lo = static_cast<std::size_t>(z_lo - samples.z.begin());
    const auto hi = static_cast<std::size_t>(z_hi - samples.z.begin());
    const auto axis = [&](const std::vector<double>& values, const std::optional<std::vector<double>>& lattice,
                          bool is_datetime) {
        if (lattice) {
            std::vector<double> centres(lattice->size() - 1);
            for (std::size_t k = 0; k + 1 < lattice->size(); ++k) centres[k] = 0.5 * ((*lattice)[k] + (*lattice)[k + 1]);
            return centres;
        }
        // A date axis is drawn as a category axis, evenly: no line is added.
        const std::vector<double> through =
            is_datetime ? std::vector<double>{} : std::vector<double>{values[lo], values[hi]};
        return _scatter_axis(values, lines, through);
    };
    return ScatterLines{axis(samples.x, x_lattice, x_is_datetime), axis(samples.y, y_lattice, y_is_datetime)};
}

// The sentence under the title of a surface read from its triangulation.
std::string interpolation_note(const std::vector<double>& samples, const std::vector<double>& cells,
                               std::size_t columns, std::size_t rows) {
    std::string note = "Interpolated: the " + std::to_string(samples.size()) +
                       " scattered samples are joined by their Delaunay triangulation and read at a " +
                       std::to_string(columns) + " \u00d7 " + std::to_string(rows) +
                       " grid, linearly within each triangle (the surface passes through the samples and ends at "
                       "their hull)";
    const std::string change = range_change(samples, cells, "z values");
    const auto from = finite_range(samples);
    const auto to = finite_range(cells);
    if (!change.empty() && from && to && (from->first != to->first || from->second != to->second)) note += "; " + change;
    return note + ". A surface.resolution averages the samples onto cells instead.";
}

}  // namespace

std::int64_t _unset_resolution(const VizFrame& frame) {
    const bool x_is_discrete = frame.isXDiscrete && !frame.xDiscreteLabels.empty();
    const bool y_is_discrete = frame.isYDiscrete && !frame.yDiscreteLabels.empty();
    if (x_is_discrete && y_is_discrete) return RESOLUTION_FALLBACK;
    const bool x_is_datetime = frame.xDataType == "DATETIME";
    const bool y_is_datetime = frame.yDataType == "DATETIME";
    const Samples samples = surface_samples(frame, x_is_datetime, y_is_datetime);
    if (samples.x.empty()) return RESOLUTION_FALLBACK;
    // Scattered samples that span a triangle are read at their grid lines.
    if (!x_is_discrete && !y_is_discrete && !on_one_line(samples.x, samples.y)) {
        if (const auto lines = scatter_lines(samples, x_is_datetime, y_is_datetime)) {
            return static_cast<std::int64_t>(std::max(lines->xs.size(), lines->ys.size()));
        }
    }
    const SimpleGrid grid = _data_grid(samples.x, samples.y, RESOLUTION_FALLBACK);
    const auto cells = [](const std::vector<double>& edges) { return static_cast<std::int64_t>(edges.size()) - 1; };
    if (x_is_discrete) return cells(grid.ye);
    if (y_is_discrete) return cells(grid.xe);
    return std::max(cells(grid.xe), cells(grid.ye));
}

SurfaceGrids _compute_surface_grids(const VizFrame& frame, State& state) {
    const SurfaceSettings settings = surface_settings(state);
    SurfaceGrids grids;
    grids.x_is_discrete = frame.isXDiscrete && !frame.xDiscreteLabels.empty();
    grids.y_is_discrete = frame.isYDiscrete && !frame.yDiscreteLabels.empty();
    grids.x_is_datetime = frame.xDataType == "DATETIME";
    grids.y_is_datetime = frame.yDataType == "DATETIME";

    Samples samples = surface_samples(frame, grids.x_is_datetime, grids.y_is_datetime);
    const std::vector<double>& x_data = samples.x;
    const std::vector<double>& y_data = samples.y;
    const std::vector<double>& z = samples.z;
    const std::vector<double>& c = samples.c;

    // Scattered samples without a resolution or a smoothing asked for: the
    // surface passes through them, read from their triangulation.
    if (!grids.x_is_discrete && !grids.y_is_discrete && !settings.resolution_asked && settings.s == 0.0 &&
        !x_data.empty()) {
        if (const auto lines = scatter_lines(samples, grids.x_is_datetime, grids.y_is_datetime)) {
            if (auto read = _interpolate_on_grid(x_data, y_data, {&z, &c}, lines->xs, lines->ys)) {
                grids.ZZ = std::move((*read)[0]);
                grids.CC = std::move((*read)[1]);
                grids.smoothing_note = interpolation_note(z, grids.ZZ.values, lines->xs.size(), lines->ys.size());
                grids.XX = axis_values(frame.xDiscreteLabels, false, grids.x_is_datetime, lines->xs, grids, true);
                grids.YY = axis_values(frame.yDiscreteLabels, false, grids.y_is_datetime, lines->ys, grids, false);
                return grids;
            }
        }
    }

    std::optional<SimpleGrid> simple;
    if (!settings.resolution_asked) {
        // An axis whose values lie on a lattice of more points than an
        // axis draws cells takes even cells (see _data_grid): said here.
        for (const auto& [discrete, data, letter, title] :
             {std::tuple{grids.x_is_discrete, &x_data, "x", &frame.xTitle},
              std::tuple{grids.y_is_discrete, &y_data, "y", &frame.yTitle}}) {
            std::size_t past_bound = 0;
            if (discrete || data->empty()) continue;
            (void)lattice_edges(*data, static_cast<std::size_t>(RESOLUTION_MAX), &past_bound);
            if (past_bound == 0) continue;
            log_warning(state, "Surface: the " + std::string(letter) + " values ('" + *title + "') lie on a lattice of " +
                                   std::to_string(past_bound) + " points, more than the " + format_g(RESOLUTION_MAX) +
                                   " cells an axis draws one per point; " + std::to_string(settings.resolution) +
                                   " even cells are used (set resolution to choose another count)");
        }
    }
    if (!grids.x_is_discrete || !grids.y_is_discrete) {
        simple = settings.resolution_asked ? _simple_grid(x_data, y_data, settings.resolution)
                                           : _data_grid(x_data, y_data, settings.resolution);
    }
    const std::vector<double> xe = grids.x_is_discrete ? discrete_edges(frame.xDiscreteLabels.size()) : simple->xe;
    const std::vector<double> ye = grids.y_is_discrete ? discrete_edges(frame.yDiscreteLabels.size()) : simple->ye;
    // A discrete axis has no neighbourhood to smooth over.
    const double effective_s = grids.x_is_discrete || grids.y_is_discrete ? 0.0 : settings.s;
    grids.ZZ = _grid_kernel_regression_simple(x_data, y_data, z, xe, ye, effective_s);
    grids.CC = _grid_kernel_regression_simple(x_data, y_data, c, xe, ye, effective_s);
    if (simple) {
        const auto distinct = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return static_cast<std::int64_t>(std::unique(v.begin(), v.end()) - v.begin());
        };
        // The cells that hold a sample, counted before any blur fills more.
        const ValueGrid placed =
            effective_s > 0.0 ? _grid_kernel_regression_simple(x_data, y_data, z, xe, ye, 0.0) : grids.ZZ;
        const auto occupied = static_cast<std::size_t>(std::count_if(
            placed.values.begin(), placed.values.end(), [](double v) { return std::isfinite(v); }));
        grids.smoothing_note =
            _surface_smoothing_note(z, grids.ZZ.values, occupied,
                                    static_cast<std::int64_t>(xe.size()) - 1,
                                    static_cast<std::int64_t>(ye.size()) - 1, effective_s,
                                    grids.x_is_discrete ? frame.xDiscreteLabels.size() : distinct(x_data),
                                    grids.y_is_discrete ? frame.yDiscreteLabels.size() : distinct(y_data));
    }

    static const std::vector<double> no_centres;
    grids.XX = axis_values(frame.xDiscreteLabels, grids.x_is_discrete, grids.x_is_datetime,
                           simple ? simple->XX : no_centres, grids, true);
    grids.YY = axis_values(frame.yDiscreteLabels, grids.y_is_discrete, grids.y_is_datetime,
                           simple ? simple->YY : no_centres, grids, false);
    return grids;
}

std::string _surface_smoothing_note(const std::vector<double>& samples, const std::vector<double>& cells,
                                    std::size_t occupied, std::int64_t x_cells, std::int64_t y_cells,
                                    double s_norm, std::int64_t distinct_x, std::int64_t distinct_y) {
    const double sigma_cells = 8.0 * std::clamp(s_norm, 0.0, 1.0);
    const bool blurred = sigma_cells > 0.0;
    const bool averaged = occupied > 0 && samples.size() > occupied;
    if (!blurred && !averaged) return "";
    std::string note = "Smoothed: the " + std::to_string(samples.size()) + " samples are " +
                       (averaged ? "averaged onto" : "placed on") + " a " + std::to_string(x_cells) +
                       " \u00d7 " + std::to_string(y_cells) + " grid";
    if (averaged) {
        note += " (about " +
                short_number(static_cast<double>(samples.size()) / static_cast<double>(occupied)) +
                " per filled cell)";
    }
    if (blurred) note += ", then blurred by a Gaussian of \u03c3 = " + short_number(sigma_cells) + " cells";
    const std::string change = range_change(samples, cells, "z values");
    if (!change.empty()) note += "; " + change;
    note += ".";
    if (blurred) note += " A surface.influence of 0 leaves out the blur.";
    if (averaged) {
        // Samples on a regular grid get a cell each once the grid has as
        // many cells per axis as the samples have distinct values.
        const bool regular = distinct_x > 0 && distinct_y > 0 &&
                             static_cast<double>(distinct_x) * static_cast<double>(distinct_y) <=
                                 static_cast<double>(samples.size());
        const std::int64_t needed = std::max(distinct_x, distinct_y);
        if (regular && needed > std::min(x_cells, y_cells)) {
            note += " Without a surface.resolution, the samples of a regular grid (here " +
                    std::to_string(distinct_x) + " \u00d7 " + std::to_string(distinct_y) +
                    " values) get a cell each.";
        } else {
            note += " A larger surface.resolution averages fewer samples per cell.";
        }
    }
    return note;
}

Json build_axis_3d(const std::string& title, const Json& tokens, const std::vector<std::string>& labels) {
    Json data = Json::array();
    for (const std::string& label : labels) data.push_back(label);
    return {{"type", "category"},
            {"name", neutralize_text(title)},
            {"data", std::move(data)},
            {"nameTextStyle", {{"color", tokens.at("axis_name")}, {"fontFamily", tokens.at("font_family")}}},
            {"axisLine", {{"lineStyle", {{"color", tokens.at("axis_line")}}}}},
            {"axisLabel", {{"color", tokens.at("axis_label")}}},
            {"splitLine", {{"lineStyle", {{"color", tokens.at("split_line")}}}}}};
}

ConstructionResult _render_surface_echarts(const VizFrame& frame, const State& state, const SurfaceGrids& grids) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const Json& XX = grids.XX;
    const Json& YY = grids.YY;
    const ValueGrid& ZZ = grids.ZZ;
    const ValueGrid& CC = grids.CC;
    // A date axis is drawn as a category axis over its texts.
    const bool x_is_discrete = grids.x_is_discrete || grids.x_is_datetime;
    const bool y_is_discrete = grids.y_is_discrete || grids.y_is_datetime;
    const auto x_of = [&](std::size_t i) -> Json { return x_is_discrete ? XX.at(i) : Json(XX.at(i).get<double>()); };
    const auto y_of = [&](std::size_t j) -> Json { return y_is_discrete ? YY.at(j) : Json(YY.at(j).get<double>()); };

    const bool has_colorbar = has_title(frame.colorTitle) &&
                              bound_number(frame.colorBounds[1]) > bound_number(frame.colorBounds[0]);
    double c_vmin = 0.0, c_vmax = 1.0;
    std::vector<std::string> stops;
    std::optional<double> cc_min, cc_max;  // over the finite colour values
    if (has_colorbar) {
        for (const double v : CC.values) {
            if (!std::isfinite(v)) continue;
            cc_min = cc_min ? std::min(*cc_min, v) : v;
            cc_max = cc_max ? std::max(*cc_max, v) : v;
        }
        if (cc_min) {
            c_vmin = *cc_min;
            c_vmax = *cc_max > *cc_min ? *cc_max : *cc_min + 1.0;
        }
        stops = palette_hex(frame, CELL_STOPS);
        if (stops.empty()) stops.emplace_back(DEFAULT_COLOR);
    }

    // ECharts GL reads a surface's data as rows of its lattice, one row per
    // y, each running along x, and takes the row and column counts from
    // "dataShape" (without it, it guesses the shape from where x falls back,
    // which only a square lattice survives). The cells are written in that
    // order, and the shape is given.
    Json data = json_array_with_room(ZZ.rows * ZZ.cols);
    for (std::size_t j = 0; j < ZZ.rows; ++j) {
        for (std::size_t i = 0; i < ZZ.cols; ++i) {
            const double z_cell = ZZ.at(j, i);
            Json z_val = std::isnan(z_cell) ? Json(nullptr) : Json(z_cell);
            Json value = Json::array({x_of(i), y_of(j), std::move(z_val)});
            if (!has_colorbar) {
                data.push_back(std::move(value));
                continue;
            }
            const double c_cell = CC.at(j, i);
            std::string color_hex = NO_COLOR_CELL;
            if (!std::isnan(c_cell)) {
                // Equal colour values of 2^53 or more: adding 1.0 left the span empty.
                if (c_vmax == c_vmin) throw ValueError("float division by zero");
                // An infinite span (values near both ends of the double range) gives NaN here,
                // which has no stop: round_to_int names it.
                const double t = std::clamp((c_cell - c_vmin) / (c_vmax - c_vmin), 0.0, 1.0);
                color_hex = stops[static_cast<std::size_t>(round_to_int(t * double(stops.size() - 1)))];
            }
            data.push_back({{"value", std::move(value)}, {"itemStyle", {{"color", std::move(color_hex)}}}});
        }
    }

    std::string title_text = "Surface of " + quoted(frame.zTitle) + " by " + quoted(frame.xTitle) + " and by " +
                             quoted(frame.yTitle);
    if (has_title(frame.colorTitle)) title_text += " colored by " + quoted(frame.colorTitle);

    Json scene = build_scene_3d(frame, tokens);
    if (x_is_discrete) scene["xAxis3D"] = build_axis_3d(frame.xTitle, tokens, XX.get<std::vector<std::string>>());
    if (y_is_discrete) scene["yAxis3D"] = build_axis_3d(frame.yTitle, tokens, YY.get<std::vector<std::string>>());

    Json option = json_object_with_room(16);
    option["renderer"] = "canvas";
    option["backgroundColor"] = tokens.at("background");
    option["textStyle"] = token_text_style(tokens, "text_secondary");
    option["title"] = echarts_title(tokens, title_text);
    option["tooltip"] = echarts_tooltip(tokens, "item");
    option["tooltip"]["valueFormatter"] = std::string(themes::ECHARTS_NUMBER_VALUE_FORMATTER_JS);
    for (auto& [key, value] : scene.items()) option[key] = std::move(value);

    Json series = json_object_with_room(7);
    series["type"] = "surface";
    series["name"] = has_title(frame.colorTitle) ? neutralize_text(frame.colorTitle) : std::string("surface");
    series["data"] = std::move(data);
    series["dataShape"] = Json::array({ZZ.rows, ZZ.cols});
    series["wireframe"] = {{"show", true}};
    series["shading"] = "color";
    if (has_colorbar) {
        series["itemStyle"] = {{"opacity", 1}};
    } else {
        const std::vector<std::string> plain = palette_hex(frame, 1);
        series["itemStyle"] = {{"opacity", 0.95}, {"color", plain.empty() ? std::string(DEFAULT_COLOR) : plain[0]}};
    }
    option["series"] = Json::array();
    option["series"].push_back(std::move(series));

    if (has_colorbar) {
        const auto time_ch = frame.mark ? frame.mark->time_channel() : nullptr;
        const bool has_time = time_ch && time_ch->field() && time_ch->field()->name != "EMPTY" &&
                              time_ch->field()->name != "UNDEFINED";
        // A timed mark keeps its bar over the bounds of all timesteps.
        double vmin = bound_number(frame.colorBounds[0]);
        double vmax = bound_number(frame.colorBounds[1]);
        const bool finite_span = cc_min && cc_max && std::isfinite(*cc_min) && std::isfinite(*cc_max);
        const bool all_finite = std::all_of(CC.values.begin(), CC.values.end(),
                                            [](double v) { return std::isnan(v) || std::isfinite(v); });
        if (!has_time && finite_span && all_finite && *cc_max > *cc_min) {
            vmin = *cc_min;
            vmax = *cc_max;
        }
        Json bar_colors = Json::array();
        for (const std::string& hex : palette_hex(frame, tokens.at("visualmap_n_stops").get<std::int64_t>()))
            bar_colors.push_back(hex);
        Json bar = json_object_with_room(16);
        bar["type"] = "continuous";
        bar["min"] = vmin;
        bar["max"] = vmax;
        bar["dimension"] = 0;
        bar["show"] = true;
        bar["seriesIndex"] = Json::array({99});
        append_color_bar_layout(bar, tokens, std::move(bar_colors));
        option["visualMap"] = Json::array({std::move(bar)});
        if (!option.contains("graphic")) option["graphic"] = Json::array();
        option["graphic"].push_back(echarts_color_scale_caption(frame.colorTitle, tokens));
    }
    keyhelpers::apply_legend(option, frame, {.backend = std::string(BACKEND_ECHARTS)});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::sheetglyph
