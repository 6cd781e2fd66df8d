// The histogram entry, its bin count, description and slider, the hexagon
// layer of maps, and the module's C entry.
#include "vexo/builder/construction/binglyph/binglyph.hpp"

#include <array>
#include <cmath>
#include <string>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/mapgeometry/mapgeometry.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::binglyph {

// ------------------------------------------------------------ bin count

std::optional<std::int64_t> bin_count_of(const Json& candidate) {
    if (candidate.is_boolean()) return candidate.get<bool>() ? std::optional<std::int64_t>(1) : std::nullopt;
    if (candidate.is_number_integer()) {
        const auto value = candidate.get<std::int64_t>();
        return value != 0 ? std::optional<std::int64_t>(value) : std::nullopt;
    }
    if (candidate.is_number()) {
        const double value = candidate.get<double>();
        if (!std::isfinite(value) || value == 0.0) return std::nullopt;
        // Beyond the 64-bit range the count is cut later anyway.
        if (std::fabs(value) >= 9.2e18) return value > 0 ? INT64_MAX : INT64_MIN;
        return static_cast<std::int64_t>(std::trunc(value));
    }
    if (candidate.is_string()) return parse_int(candidate.get<std::string>());
    return std::nullopt;
}

Json mark_bins(const VizFrame& frame) {
    const auto* histogram = dynamic_cast<const models::Histogram*>(frame.mark.get());
    if (histogram == nullptr || !histogram->bins.is_set()) return nullptr;
    return histogram->bins.to_json();
}

std::int64_t resolve_bins(const VizFrame& frame, State& state) {
    Json candidate = state_get(state, BINS_KEY, nullptr);
    if (candidate.is_null()) candidate = frame.mark ? mark_bins(frame) : Json(DEFAULT_BINS);
    std::optional<std::int64_t> asked = bin_count_of(candidate);
    // bin_count_of answers nothing for a number that is or truncates to 0:
    // that is a count asked for all the same.
    if (!asked && candidate.is_number() && std::isfinite(candidate.get<double>())) asked = 0;
    if (!asked) return DEFAULT_BINS;
    if (*asked <= 0) {
        log_warning(state,
                    "Histogram: " + format_int(*asked) + " bins asked, " + format_int(DEFAULT_BINS) + " used");
        return DEFAULT_BINS;
    }
    if (*asked > MAX_BINS) {
        log_warning(state, "Histogram: " + format_int(*asked) + " bins asked, " + format_int(MAX_BINS) + " used");
        return MAX_BINS;
    }
    return *asked;
}

// ------------------------------------------------------------ hexagon layer

std::shared_ptr<const Table> get_deckgl_histogram_dataframe(const VizFrame& frame) {
    const std::size_t n = frame.x.size();
    if (frame.y.size() != n || frame.color.size() != n) throw ValueError("the value lists of the frame differ in length");
    const std::vector<double> x = frame.x.to_numeric();
    const std::vector<double> y = frame.y.to_numeric();
    const auto coordinate = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    std::vector<Json> positions;
    positions.reserve(n);
    for (std::size_t row = 0; row < n; ++row) positions.push_back(Json::array({coordinate(x[row]), coordinate(y[row])}));
    TableBuilder builder;
    builder.add("color", frame.color);
    builder.add("position", Column::object(std::move(positions)));
    return builder.build();
}

std::string hexagon_legend() {
    // The six colours of deck.gl's HexagonLayer when no colour range is
    // given (the layer leaves it to deck.gl), from the fewest points in a
    // cell to the most.
    static constexpr std::array<std::array<int, 3>, 6> kDefaultColours = {
        {{255, 255, 178}, {254, 217, 118}, {254, 178, 76}, {253, 141, 60}, {240, 59, 32}, {189, 0, 38}}};
    std::string swatches;
    for (const auto& c : kDefaultColours) {
        swatches += "<span style=\"flex:1;height:10px;background:rgb(" + std::to_string(c[0]) + "," +
                    std::to_string(c[1]) + "," + std::to_string(c[2]) + ");\"></span>";
    }
    return "<div style=\"background:rgba(33,33,33,0.85);color:#f5f5f5;padding:8px 12px;border-radius:6px;"
           "font-family:Inter Tight;font-size:12px;min-width:160px;\"><div style=\"font-weight:600;"
           "margin-bottom:4px;\">" +
           html_escape(HEXAGON_LEGEND_TITLE) +
           "</div><div style=\"display:flex;border-radius:3px;overflow:hidden;\">" + swatches +
           "</div><div class=\"vexo-bin-ticks\" style=\"" + std::string(KEY_TICK_ROW_STYLE) + "\">"
           "<span>" +
           html_escape(HEXAGON_LEGEND_LOW) + "</span><span>" + html_escape(HEXAGON_LEGEND_HIGH) +
           "</span></div></div>";
}

double hexagon_radius(double x_extent, std::int64_t bins) {
    // An extent that is not a positive finite number takes 0.1 degree.
    const double extent = x_extent > 0 && std::isfinite(x_extent) ? x_extent : 0.1;
    return extent / static_cast<double>(bins) * 111000.0 / 2.0;
}

double hexagon_elevation_scale(double x_extent, double y_extent) {
    const auto usable = [](double extent) { return extent > 0 && std::isfinite(extent) ? extent : 0.0; };
    double extent = std::max(usable(x_extent), usable(y_extent));
    if (extent <= 0) extent = 0.1;
    return extent * 111000.0 / 8.0 / HEXAGON_ELEVATION_RANGE;
}

ConstructionResult process_histogram_deckgl(VizFrame& frame, State& state, ViewContext* /*renderer*/) {
    const std::shared_ptr<const Table> df = get_deckgl_histogram_dataframe(frame);
    const std::int64_t bins = resolve_bins(frame, state);
    Json records = Json::array();
    for (std::size_t row = 0; row < df->num_rows(); ++row) {
        records.push_back({{"color", df->cell(row, "color")}, {"position", df->cell(row, "position")}});
    }
    Json layer = Json::object();
    layer["@@type"] = "HexagonLayer";
    layer["id"] = "hexagon-layer";
    layer["data"] = std::move(records);
    layer["getPosition"] = "@@=position";
    layer["getColorWeight"] = 1;
    layer["getElevationWeight"] = 1;
    // The hexagons and columns are sized on the places the data hold, the
    // ones the map's view frames (a declared field range wider than the
    // data made one hexagon cover a lone point's whole view).
    const auto span = [](const Column& column) {
        double low = INFINITY;
        double high = -INFINITY;
        for (const double v : column.to_numeric()) {
            if (!std::isfinite(v)) continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        return high >= low ? high - low : 0.0;
    };
    // Along x, the shortest arc of longitudes (across the date line where
    // that is shorter), as the map draws the places.
    const double x_span = deck::longitude_arc(frame.x.to_numeric());
    const double y_span = span(frame.y);
    layer["radius"] = hexagon_radius(x_span, bins);
    // The tallest column rises an eighth of the data's width on the ground
    // (a degree taken as 111 km), so that the view that frames the data
    // shows the columns whole, whatever the place's size.
    layer["elevationScale"] = hexagon_elevation_scale(x_span, y_span);
    layer["elevationRange"] = Json::array({0, HEXAGON_ELEVATION_RANGE});
    layer["extruded"] = true;
    layer["pickable"] = true;
    layer["autoHighlight"] = true;
    layer["coverage"] = 1;
    // The key to the cells' colours (and heights): points per cell.
    layer["description"] = hexagon_legend();
    return {std::move(layer), std::string(KIND_MAP), nullptr, nullptr};
}

// ------------------------------------------------------------ entry

ConstructionResult process_histogram(VizFrame& frame, State& state, ViewContext* renderer,
                                     const std::string& backend) {
    if (backend == BACKEND_ECHARTS) return process_histogram_echarts(frame, state);
    if (backend == BACKEND_DECKGL) return process_histogram_deckgl(frame, state, renderer);
    throw ValueError("Histogram mark does not support backend " + quoted_text(backend) +
                     " \u2014 use 'echarts' or 'deckgl'");
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend) {
    MarkDescription description{backend == BACKEND_DECKGL ? "Geo histogram" : "Histogram", {}};
    const Json bins = mark_bins(markFrame);
    if (bins.is_number() && bins.get<double>() > 0) description.extras.push_back("bins: " + text_of(bins));
    return description;
}

namespace {

Json descriptors(const std::string& tag, const Json& start) {
    Json out = Json::array();
    out.push_back({{"type", "info"}, {"title", "HistogramNoteTitle"}, {"text", "HistogramNote"}});
    out.push_back({{"type", "slider"},
                   {"key", tag + ".bins"},
                   {"label", "NumberOfBins"},
                   {"min", 2},
                   {"max", 100},
                   {"step", 1},
                   {"default", start},
                   {"icon", "histogram"},
                   {"ticks", Json::array({start})}});
    return out;
}

}  // namespace

Json histogram_widget_descriptors(const State& /*state*/, const VizFrame& markFrame) {
    if (!markFrame.mark) throw AttributeError("the frame has no mark");
    const Json bins = mark_bins(markFrame);
    return descriptors(markFrame.mark->_tag, bins.is_number() ? bins : Json(10));
}

const MarkModule& binglyph_module() {
    static const MarkModule module{
        .kind = "Histogram",
        .backends = {std::string(BACKEND_ECHARTS), std::string(BACKEND_DECKGL)},
        .construct = process_histogram,
        .describe = describe_mark,
        .insights = compute_insights,
        // Without a frame the slider starts at 10.
        .widgets = [](const State&) { return descriptors("histogram", 10); },
        .frame_widgets = [](State& state, const VizFrame& frame) { return histogram_widget_descriptors(state, frame); },
    };
    return module;
}

}  // namespace vexo::builder::construction::binglyph

VEXO_MARK_MODULE_ENTRY(binglyph, ::vexo::builder::construction::binglyph::binglyph_module())
