// The point-mark entry, its description and widgets, and the module's C
// entry.
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::dotglyph {

// Takes one frame of point marks from the driver to the builder that draws it. The module record
// at the end hands the driver the entry, the description, the insights and the slider descriptors.
// The entry first settles the point size and opacity in the shared state, because the builders
// read them back from there, then chooses by back end and, for ECharts, by how many axes are flat.
// The helpers in the internal namespace serve the builders: they turn cells into doubles with NaN
// for missing values, check column lengths, order rows by colour and attach the colour scale.
const std::string_view NO_FINITE_ROWS_WARNING =
    "Point mark: no rows with finite values \u2014 the figure is empty";

namespace internal {

// The truthiness test comes first, so a stored 0 reads as 1.0 and cannot shrink the points to
// nothing or make them invisible. What is left is a number, true, or a value of another kind,
// which raises TypeError.
double point_setting(const State& state, std::string_view key) {
    const Json value = state_get(state, key, nullptr);
    if (!truthy(value)) return 1.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return 1.0;  // true
    throw TypeError("point setting '" + std::string(key) + "' must be a number, got " + type_name_of(value));
}

double cell_number(const Json& cell) {
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_boolean()) return cell.get<bool>() ? 1.0 : 0.0;
    if (cell.is_string()) {
        const std::optional<double> parsed = parse_float(cell.get<std::string>());
        // A text that does not parse becomes NaN instead of an error, so one bad cell counts as
        // missing and the rest of the column stays usable.
        return parsed.value_or(std::nan(""));
    }
    return std::nan("");
}

std::vector<double> numbers_of(const Column& column, std::size_t rows) {
    if (column.size() == 0) return std::vector<double>(rows, std::nan(""));
    return column.to_numeric();
}

// x is not in the list because the caller supplies the row count. An empty column passes, since
// numbers_of can stand in NaN values for it; any other length would let a builder index past the
// end of a column.
void require_rows(const VizFrame& frame, std::size_t rows) {
    for (const Column* column : {&frame.y, &frame.z, &frame.color, &frame.size}) {
        if (column->size() != 0 && column->size() != rows)
            throw ValueError("the value lists of the frame differ in length");
    }
}

void add_color_scale(Json& option, const VizFrame& frame, const Json& tokens, int dimension, bool with_show) {
    Json stops = Json::array();
    for (const std::string& hex : palette_hex(frame, tokens.at("visualmap_n_stops").get<std::int64_t>())) {
        stops.push_back(hex);
    }
    // Any earlier "visualMap" is replaced, while the caption below is appended, so graphics
    // already in the option stay. Without a palette the stops are an empty array.
    option["visualMap"] = Json::array(
        {continuous_visual_map(tokens, cell_number(frame.colorBounds[0]), cell_number(frame.colorBounds[1]),
                               dimension, std::move(stops), with_show)});
    if (frame.colorDataType == "DATETIME") label_key_as_times(option["visualMap"][0]);
    if (has_title(frame.colorTitle)) {
        if (!option.contains("graphic")) option["graphic"] = Json::array();
        option["graphic"].push_back(echarts_color_scale_caption(frame.colorTitle, tokens));
    }
}

std::optional<std::size_t> whole_code_count(const std::vector<double>& color) {
    // Codes up to twice the rows (and a few more) are counted; a sparser
    // spread is sorted.
    const double limit = 2.0 * static_cast<double>(color.size()) + 1024.0;
    // Starting at -1 makes an empty or all-NaN column return 0 codes rather than nullopt.
    double highest = -1;
    for (const double v : color) {
        if (std::isnan(v)) continue;
        // The range test also turns away negative values and infinities, so the casts to
        // std::size_t here and in color_order only see values that fit.
        if (!(v >= 0 && v < limit) || v != std::floor(v)) return std::nullopt;
        highest = std::max(highest, v);
    }
    return static_cast<std::size_t>(highest + 1);
}

// Returns row indices and leaves the colours themselves untouched; without sorting it is the
// identity order. Both sorting paths must give the same result, equal colours in row order and NaN
// at the end.
std::vector<std::size_t> color_order(const std::vector<double>& color, bool sort) {
    std::vector<std::size_t> order(color.size());
    if (!sort) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        return order;
    }
    // Codes (the colour positions of categories) are placed by counting:
    // the same order as the stable sort, in two passes.
    if (const std::optional<std::size_t> codes = whole_code_count(color)) {
        std::vector<std::size_t> place(*codes + 1, 0);  // the missing last
        const auto code = [&](double v) { return std::isnan(v) ? *codes : static_cast<std::size_t>(v); };
        for (const double v : color) ++place[code(v)];
        std::size_t total = 0;
        // Turns each count into the first output slot of its code. For colours {2, 0, NaN, 0}
        // there are 3 codes, the counts {2, 0, 1, 1} become the starts {0, 2, 2, 3}, and the pass
        // below yields the order {1, 3, 0, 2}.
        for (std::size_t& at : place) total += std::exchange(at, total);
        // Rows are visited in ascending order and each one advances its code's slot, which keeps
        // rows of equal colour in their original order.
        for (std::size_t row = 0; row < color.size(); ++row) order[place[code(color[row])]++] = row;
        return order;
    }
    std::iota(order.begin(), order.end(), std::size_t{0});
    // NaN has to be handled before the < comparison: it compares false with everything, which
    // would break the strict weak ordering std::stable_sort requires. Two NaN values count as
    // equal and keep their row order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (std::isnan(color[b])) return !std::isnan(color[a]);
        if (std::isnan(color[a])) return false;
        return color[a] < color[b];
    });
    return order;
}

bool has_title(const std::string& title) {
    return !title.empty() && title != "EMPTY";
}

std::vector<std::string> palette_hex(const VizFrame& frame, std::int64_t n) {
    std::vector<std::string> out;
    if (!frame.cp) return out;
    for (const auto& color : frame.cp->sample(n)) out.push_back(color.getHexValue());
    return out;
}

std::vector<std::string> category_hex(const VizFrame& frame, std::int64_t n) {
    std::vector<std::string> out;
    if (!frame.cp) return out;
    for (const auto& color : frame.cp->category_colors(n)) out.push_back(color.getHexValue());
    return out;
}

}  // namespace internal

namespace {

// Stops at the first row where x and y are both finite; z plays no part. The loop ends at the
// shorter column, so an empty one gives false.
bool has_finite_position(const VizFrame& frame) {
    const std::vector<double> x = internal::numbers_of(frame.x);
    const std::vector<double> y = internal::numbers_of(frame.y);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (std::isfinite(x[i]) && std::isfinite(y[i])) return true;
    }
    return false;
}

void seed_setting(State& state, std::string_view key, double seed) {
    if (state_get(state, key, nullptr).is_null()) state_set(state, key, seed);
}

// The largest size factor drawn: points thousands of pixels wide, already
// larger than any page. A larger one (1e308, say) would make sizes that
// overflow to infinity, which the page cannot draw.
constexpr double kMaxPointSize = 1000.0;

// The capped value is written back to the state because the builders read the size from there. A
// size of exactly 1000 passes without a warning, and a value that is not a number is left for
// point_setting to judge.
void limit_point_size(State& state) {
    const Json value = state_get(state, "point.pointSize", nullptr);
    if (!value.is_number() || value.get<double>() <= kMaxPointSize) return;
    log_warning(state, "Point mark: pointSize " + format_g(value.get<double>()) +
                           " would draw points larger than any page; " + format_g(kMaxPointSize) +
                           " is used");
    state_set(state, "point.pointSize", kMaxPointSize);
}

}  // namespace

// Which plot the ECharts back end draws, by the number of flat axes:
//   2 or 3   the row position against x when x is not flat, else y when y
//            is not flat, else z
//   1        the two other axes (flat z: x-y, flat y: x-z, flat x: y-z)
//   0        the 3D scatter
// An axis is flat when its extent equals 0 exactly; NaN is not flat.
ConstructionResult process_dotglyph(VizFrame& frame, State& state, ViewContext* renderer,
                                    const std::string& backend) {
    // Seeding and capping must precede every dispatch below, since no builder receives the two
    // settings as arguments.
    seed_setting(state, "point.pointSize", POINT_SIZE_SEED);
    seed_setting(state, "point.pointOpacity", POINT_OPACITY_SEED);
    limit_point_size(state);
    if (backend != BACKEND_ECHARTS && backend != BACKEND_DECKGL && backend != BACKEND_VTK) {
        throw ValueError("Point mark does not support backend " + quoted_text(backend) +
                         " \u2014 use 'echarts', 'deckgl' or 'vtk'");
    }
    if (backend == BACKEND_VTK) return _process_dotglyph_vtk(frame, state);
    // Only a warning: the build continues and yields a figure without points.
    if (!has_finite_position(frame)) log_warning(state, std::string(NO_FINITE_ROWS_WARNING));
    if (backend == BACKEND_DECKGL) {
        // This branch only reports the cut; the rows are chosen when the layer's table is built.
        // With 10250 points the message gives 250 as left out, and exactly 10000 points log
        // nothing.
        if (frame.x.size() > MAX_MAP_POINTS) {
            log_warning(state, "Point map: " + std::to_string(frame.x.size()) + " points, more than the " +
                                   std::to_string(MAX_MAP_POINTS) + " a point map draws; a sample of " +
                                   std::to_string(MAX_MAP_POINTS) + " of them (the same in every build) is drawn, the other " +
                                   std::to_string(frame.x.size() - MAX_MAP_POINTS) + " are left out");
        }
        return process_dotglyph_deckgl(frame, state, renderer);
    }

    const bool x_flat = frame.xExtent == 0.0;
    const bool y_flat = frame.yExtent == 0.0;
    const bool z_flat = frame.zExtent == 0.0;
    const int flat_count = int(x_flat) + int(y_flat) + int(z_flat);
    if (flat_count >= 2) {
        const char* axis = !x_flat ? "x" : (!y_flat ? "y" : "z");
        // The builder takes the state as const, so the warnings pointer is its way to log to the
        // journal.
        return process_2D_dotglyph_echarts(frame, state, {.non_flat_axis = std::string(axis), .warnings = &state});
    }
    if (flat_count == 1) {
        const char* axis = z_flat ? "z" : (y_flat ? "y" : "x");
        return process_2D_dotglyph_echarts(frame, state, {.flat_axis = axis, .warnings = &state});
    }
    return process_3D_dotglyph_echarts(frame, state);
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend) {
    MarkDescription description;
    if (backend == BACKEND_DECKGL) {
        description.display_name = "Geo scatter plot";
    } else if (backend == BACKEND_VTK) {
        description.display_name = "3D point cloud";
    } else if (markFrame.zExtent > 0) {
        description.display_name = "3D scatter plot";
    } else {
        description.display_name = "Scatter plot";
    }
    // An extent of 0 or NaN fails the test, so the size line appears only when the sizes differ.
    if (markFrame.sizeExtent > 0) description.extras.push_back("size: \"" + markFrame.sizeTitle + "\"");
    return description;
}

namespace {

// The start value serves both as the default and as the single tick, which marks the starting
// position on the track.
Json slider(const std::string& key, const char* label, double min, double max, double step, const Json& start,
            const char* icon) {
    return {{"type", "slider"}, {"key", key},   {"label", label},
            {"min", min},       {"max", max},   {"step", step},
            {"default", start}, {"icon", icon}, {"ticks", Json::array({start})}};
}

// The tag becomes the prefix of the setting keys: "point" gives "point.pointSize", the key the
// entry seeds and caps.
Json descriptors(const std::string& tag, const Json& size_default, const Json& opacity_default) {
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "PointNoteTitle"}, {"text", "PointNote"}});
    out.push_back(
        slider(tag + ".pointSize", "PointSizeScalingFactor", 0.001, 2.0, 0.01, size_default, "resize"));
    out.push_back(slider(tag + ".pointOpacity", "PointOpacity", 0.05, 1.0, 0.05, opacity_default, "opacity"));
    return out;
}

}  // namespace

Json point_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    // The mark is dereferenced on the next line, so a frame without one has to be refused here.
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const models::Mark& mark = *markFrame.mark;
    return descriptors(mark._tag, mark.number_setting("pointSize", POINT_SIZE_SEED),
                       mark.number_setting("pointOpacity", POINT_OPACITY_SEED));
}

const MarkModule& dotglyph_module() {
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid until the program ends.
    static const MarkModule module{
        .kind = "PointMark",
        .backends = {std::string(BACKEND_ECHARTS), std::string(BACKEND_DECKGL), std::string(BACKEND_VTK)},
        .construct = process_dotglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the sliders start at the seeds.
        .widgets = [](const State&) { return descriptors("point", POINT_SIZE_SEED, POINT_OPACITY_SEED); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return point_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::dotglyph

// The macro is used at global scope, outside the module's namespace, hence the fully qualified
// name.
VEXO_MARK_MODULE_ENTRY(dotglyph, ::vexo::builder::construction::dotglyph::dotglyph_module())
