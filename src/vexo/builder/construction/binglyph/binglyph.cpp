// The histogram entry, its bin count, description and slider, the hexagon
// layer of maps, and the module's C entry.
#include "vexo/builder/construction/binglyph/binglyph.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/mapgeometry/mapgeometry.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/keyed_hash.hpp"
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

namespace {

// The map's flat world, as the map layers project it: a 512-unit square
// in Web Mercator, and the radius of its hexagons in its units.
constexpr double kPi = 3.141592653589793;
constexpr double kTileSize = 512.0;
constexpr double kEarthCircumference = 40.03e6;
constexpr double kDegreesToRadians = kPi / 180.0;

std::array<double, 2> world_of(double longitude, double latitude) {
    const double lambda = longitude * kDegreesToRadians;
    const double phi = latitude * kDegreesToRadians;
    return {kTileSize * (lambda + kPi) / (2 * kPi),
            kTileSize * (kPi + std::log(std::tan(kPi / 4 + phi * 0.5))) / (2 * kPi)};
}

std::array<double, 2> lng_lat_of(double x, double y) {
    const double lambda = x / kTileSize * (2 * kPi) - kPi;
    const double phi = 2 * (std::atan(std::exp(y / kTileSize * (2 * kPi) - kPi)) - kPi / 4);
    return {lambda * (180.0 / kPi), phi * (180.0 / kPi)};
}

// Rounds half up, as the page's script rounds.
double round_half_up(double v) {
    const double down = std::floor(v);
    return v - down >= 0.5 ? down + 1.0 : down;
}

constexpr double kDistX = 1.7320508075688772;  // 2 sin(pi / 3)
constexpr double kDistY = 1.5;

bool odd(double v) { return (static_cast<std::int64_t>(v) & 1) != 0; }

// The hexagon (column i, row j) that holds the world point (px, py).
std::array<double, 2> hexbin_of(double px, double py, double radius) {
    py = py / radius / kDistY;
    double pj = round_half_up(py);
    px = px / radius / kDistX - (odd(pj) ? 0.5 : 0.0);
    double pi = round_half_up(px);
    const double py1 = py - pj;
    if (std::abs(py1) * 3 > 1) {
        const double px1 = px - pi;
        const double pi2 = pi + (px < pi ? -1.0 : 1.0) / 2;
        const double pj2 = pj + (py < pj ? -1.0 : 1.0);
        const double px2 = px - pi2;
        const double py2 = py - pj2;
        if (px1 * px1 + py1 * py1 > px2 * px2 + py2 * py2) {
            pi = pi2 + (odd(pj) ? 1.0 : -1.0) / 2;
            pj = pj2;
        }
    }
    return {pi, pj};
}

std::array<double, 2> hexbin_centre(const std::array<double, 2>& bin, double radius) {
    return {(bin[0] + (odd(bin[1]) ? 0.5 : 0.0)) * radius * kDistX, bin[1] * radius * kDistY};
}

}  // namespace

HexagonCounts count_hexagons(const std::vector<double>& longitudes, const std::vector<double>& latitudes,
                             double radius_metres) {
    HexagonCounts out;
    const std::size_t n = std::min(longitudes.size(), latitudes.size());
    std::vector<std::size_t> placed;
    placed.reserve(n);
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    std::size_t extreme[4] = {0, 0, 0, 0};  // rows of the lowest and highest longitude, latitude
    for (std::size_t row = 0; row < n; ++row) {
        const double lng = longitudes[row];
        const double lat = latitudes[row];
        if (!std::isfinite(lng) || !std::isfinite(lat) || lat < -90.0 || lat > 90.0 ||
            !std::isfinite(world_of(lng, lat)[1])) {
            ++out.unplaced;
            continue;
        }
        placed.push_back(row);
        if (lng < low[0]) low[0] = lng, extreme[0] = row;
        if (lng > high[0]) high[0] = lng, extreme[1] = row;
        if (lat < low[1]) low[1] = lat, extreme[2] = row;
        if (lat > high[1]) high[1] = lat, extreme[3] = row;
    }
    if (placed.empty()) return out;
    // The grid the layer lays over its places: its radius taken at the
    // middle of their bounds, its origin the centre of the hexagon there.
    const double middle_lng = (low[0] + high[0]) / 2;
    const double middle_lat = (low[1] + high[1]) / 2;
    const double radius = kTileSize / kEarthCircumference / std::cos(middle_lat * kDegreesToRadians) * radius_metres;
    const auto middle = world_of(middle_lng, middle_lat);
    const auto centre_ll = [&] {
        const auto c = hexbin_centre(hexbin_of(middle[0], middle[1], radius), radius);
        return lng_lat_of(c[0], c[1]);
    }();
    const auto centre = world_of(centre_ll[0], centre_ll[1]);
    const double origin[2] = {static_cast<double>(static_cast<float>(centre[0])),
                              static_cast<double>(static_cast<float>(centre[1]))};
    struct Cell {
        std::size_t row;
        double distance;
        std::int64_t count;
    };
    vexo::KeyedMap<std::uint64_t, std::size_t> index;
    std::vector<Cell> cells;
    for (const std::size_t row : placed) {
        const auto w = world_of(longitudes[row], latitudes[row]);
        const double x = w[0] - origin[0];
        const double y = w[1] - origin[1];
        const auto bin = hexbin_of(x, y, radius);
        const auto c = hexbin_centre(bin, radius);
        const double distance = std::hypot(x - c[0], y - c[1]);
        const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(bin[0]))) << 32) |
                                  static_cast<std::uint32_t>(static_cast<std::int64_t>(bin[1]));
        const auto [at, fresh] = index.emplace(key, cells.size());
        if (fresh) {
            cells.push_back({row, distance, 0});
        } else if (distance < cells[at->second].distance) {
            cells[at->second].row = row;
            cells[at->second].distance = distance;
        }
        ++cells[at->second].count;
    }
    for (const Cell& cell : cells) {
        out.rows.push_back(cell.row);
        out.counts.push_back(cell.count);
    }
    // The rows that hold the bounds go along with no weight: the layer lays
    // its grid from its places' bounds, which stay the data's.
    for (const std::size_t row : extreme) {
        if (std::find(out.rows.begin(), out.rows.end(), row) != out.rows.end()) continue;
        out.rows.push_back(row);
        out.counts.push_back(0);
    }
    return out;
}

ConstructionResult process_histogram_deckgl(VizFrame& frame, State& state, ViewContext* /*renderer*/) {
    const std::size_t n = frame.x.size();
    if (frame.y.size() != n || frame.color.size() != n) throw ValueError("the value lists of the frame differ in length");
    const std::int64_t bins = resolve_bins(frame, state);
    const std::vector<double> longitudes = frame.x.to_numeric();
    const std::vector<double> latitudes = frame.y.to_numeric();
    // Along x, the shortest arc of longitudes (across the date line where
    // that is shorter), as the map draws the places.
    const double x_span = deck::longitude_arc(longitudes);
    // Every point counts: the hexagons are counted here, as the layer lays
    // them, and the layer gets one place per hexagon weighing its points.
    const HexagonCounts counted = count_hexagons(longitudes, latitudes, hexagon_radius(x_span, bins));
    if (counted.unplaced > 0) {
        log_warning(state, "Histogram map: " + std::to_string(counted.unplaced) + " of " + std::to_string(n) +
                               " points have no place on the map (a longitude or latitude that is missing or not "
                               "finite) and are left out of the hexagons");
    }
    Json records = Json::array();
    for (std::size_t k = 0; k < counted.rows.size(); ++k) {
        const std::size_t row = counted.rows[k];
        records.push_back({{"position", Json::array({longitudes[row], latitudes[row]})}, {"count", counted.counts[k]}});
    }
    Json layer = Json::object();
    layer["@@type"] = "HexagonLayer";
    layer["id"] = "hexagon-layer";
    layer["data"] = std::move(records);
    layer["getPosition"] = "@@=position";
    layer["getColorWeight"] = "@@=count";
    layer["getElevationWeight"] = "@@=count";
    layer["colorAggregation"] = "SUM";
    layer["elevationAggregation"] = "SUM";
    // Counted in double precision, as the hexagons were counted here.
    layer["gpuAggregation"] = false;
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
