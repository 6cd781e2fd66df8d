#include "vexo/builder/driver/deckbuilder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "vexo/core/errors.hpp"

namespace vexo::builder::deck {

Json view_state(const Json& latitude, const Json& longitude, const Json& zoom) {
    Json out = Json::object();
    out["latitude"] = latitude;
    out["longitude"] = longitude;
    out["zoom"] = zoom;
    return out;
}

namespace {

constexpr double kPi = 3.14159265358979323846;
// deck.gl draws a place at its own latitude up to 89.9 degrees, past the
// square world's edge at 85.05 (the page's view may reach past that edge).
constexpr double kMaxLatitude = 89.9;

// Web Mercator's y of a latitude, in degrees of longitude at the equator.
double mercator_y(double latitude) {
    const double phi = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * kPi / 180.0;
    return std::log(std::tan(kPi / 4.0 + phi / 2.0)) * 180.0 / kPi;
}

double latitude_of(double y) {
    return (2.0 * std::atan(std::exp(y * kPi / 180.0)) - kPi / 2.0) * 180.0 / kPi;
}

}  // namespace

namespace {

// The box of positions on the Web Mercator map, grown one position at a
// time (no copy of the positions is kept). Along x it is the shortest arc
// of the circle of longitudes that holds them: the circle less its widest
// empty stretch, across the date line where that is shorter. Longitudes are
// kept per degree (the lowest and highest of each), which finds that
// stretch exactly whenever it is wider than a degree; a narrower one leaves
// the positions all round the world, shown whole at zoom 0 either way.
struct ViewBox {
    static constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 360> low, high;
    // Web Mercator's y rises with the latitude: the box's ends along y are
    // those of its lowest and highest latitudes, projected once.
    double min_lat = inf, max_lat = -inf;
    bool any = false;

    ViewBox() {
        low.fill(inf);
        high.fill(-inf);
    }

    void add(const Json& p) {
        if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return;
        add(p[0].get<double>(), p[1].get<double>());
    }

    void add(double lon, double lat) {
        if (!std::isfinite(lon) || !std::isfinite(lat)) return;
        any = true;
        const double x = wrapped_longitude(lon);
        const auto degree = static_cast<std::size_t>(std::clamp(std::floor(x + 180.0), 0.0, 359.0));
        low[degree] = std::min(low[degree], x);
        high[degree] = std::max(high[degree], x);
        min_lat = std::min(min_lat, lat);
        max_lat = std::max(max_lat, lat);
    }

    // The west end and the span in degrees of the shortest arc. Of arcs
    // alike, the one that does not cross the date line.
    [[nodiscard]] std::pair<double, double> arc() const {
        std::vector<std::size_t> held;
        for (std::size_t d = 0; d < low.size(); ++d) {
            if (low[d] <= high[d]) held.push_back(d);
        }
        double west = low[held.front()];
        double gap = low[held.front()] + 360.0 - high[held.back()];
        for (std::size_t i = 1; i < held.size(); ++i) {
            const double between = low[held[i]] - high[held[i - 1]];
            if (between > gap) {
                gap = between;
                west = low[held[i]];
            }
        }
        return {west, 360.0 - gap};
    }

    // {"west", "south", "east", "north"}: east lies past 180 where the arc
    // crosses the date line; null without a place.
    [[nodiscard]] Json box() const {
        if (!any) return nullptr;
        const auto [west, lon_span] = arc();
        Json out = Json::object();
        out["west"] = west;
        out["south"] = min_lat;
        out["east"] = west + lon_span;
        out["north"] = max_lat;
        return out;
    }

    [[nodiscard]] Json view() const {
        if (!any) return view_state(0, 0, 1);
        const auto [west, lon_span] = arc();
        const double min_y = mercator_y(min_lat), max_y = mercator_y(max_lat);
        const double y_span = max_y - min_y;
        std::int64_t zoom = 12;
        if (lon_span > 0 || y_span > 0) {
            // At zoom z the 360 degrees of the world span 512 * 2^z pixels; the
            // box may take 720 x 540 of the 800 x 600.
            const double fit_x = lon_span > 0 ? 720.0 * 360.0 / (512.0 * lon_span) : inf;
            const double fit_y = y_span > 0 ? 540.0 * 360.0 / (512.0 * y_span) : inf;
            zoom = static_cast<std::int64_t>(std::floor(std::log2(std::min(fit_x, fit_y))));
            zoom = std::clamp<std::int64_t>(zoom, 0, 20);
        }
        // One latitude stays as given rather than through the projection and back.
        const double latitude = min_lat == max_lat ? min_lat : latitude_of((min_y + max_y) / 2.0);
        return view_state(latitude, wrapped_longitude(west + lon_span / 2.0), zoom);
    }

    // Whether the box's corners lie inside the middle 720 x 540 of an
    // 800 x 600 picture at `zoom`, looking down at `pitch` degrees from
    // the vertical, as deck.gl's Web Mercator view projects them (the
    // camera 1.5 picture heights above the view's centre, no bearing).
    [[nodiscard]] bool corners_inside(double zoom, double pitch) const {
        constexpr double kWidth = 800.0, kHeight = 600.0, kAltitude = 1.5;
        const auto [west, lon_span] = arc();
        const double min_y = mercator_y(min_lat), max_y = mercator_y(max_lat);
        const double scale = std::exp2(zoom) * 512.0 / 360.0 / kHeight;  // a degree, in picture heights
        const double tilt = pitch * kPi / 180.0;
        for (const double dx : {-lon_span / 2.0, lon_span / 2.0}) {
            for (const double dy : {(min_y - max_y) / 2.0, (max_y - min_y) / 2.0}) {
                const double x = dx * scale, y = dy * scale;
                const double depth = kAltitude + y * std::sin(tilt);
                if (!(depth > 0)) return false;
                const double half = depth * 0.5 / kAltitude;  // half the picture's height at that depth
                const double px = (1.0 + x / (half * kWidth / kHeight)) / 2.0 * kWidth;
                const double py = (1.0 - y * std::cos(tilt) / half) / 2.0 * kHeight;
                if (px < 0.05 * kWidth || px > 0.95 * kWidth || py < 0.05 * kHeight || py > 0.95 * kHeight) return false;
            }
        }
        return true;
    }
};

}  // namespace

double wrapped_longitude(double longitude) {
    if (longitude >= -180.0 && longitude < 180.0) return longitude;
    const double x = std::fmod(longitude + 180.0, 360.0);
    return (x < 0 ? x + 360.0 : x) - 180.0;
}

double longitude_near(double longitude, double centre) {
    double x = wrapped_longitude(longitude);
    const double middle = wrapped_longitude(centre);
    if (x < middle - 180.0) x += 360.0;
    if (x >= middle + 180.0) x -= 360.0;
    return x;
}

double longitude_arc(const std::vector<double>& longitudes) {
    ViewBox box;
    for (const double lon : longitudes) box.add(lon, 0.0);
    return box.any ? box.arc().second : 0.0;
}

Json fit_view(const std::vector<Json>& positions) {
    ViewBox box;
    for (const Json& p : positions) box.add(p);
    return box.view();
}

Json fit_view(const std::vector<double>& longitudes, const std::vector<double>& latitudes) {
    ViewBox box;
    for (std::size_t i = 0; i < longitudes.size() && i < latitudes.size(); ++i) box.add(longitudes[i], latitudes[i]);
    return box.view();
}

namespace {

// Where positions go: as the Json pair they are, or as two numbers (the
// places of a layer's PlaceColumns).
struct PositionSink {
    std::function<void(const Json&)> json;
    std::function<void(double, double)> pair;
    void operator()(const Json& p) const { json(p); }
};

// The coordinate pairs of a GeoJSON value: every array of two or more
// numbers inside it, in order; the features of a page's map (a
// placeholder of `deferred`) by their geometries.
void geojson_positions(const Json& value, const DeferredArrays* deferred, const PositionSink& out) {
    if (value.is_array()) {
        if (value.size() >= 2 && value[0].is_number() && value[1].is_number()) {
            out(value);
            return;
        }
        for (const Json& item : value) geojson_positions(item, deferred, out);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (key == "properties") continue;
            geojson_positions(item, deferred, out);
        }
    } else if (const DeferredArray* array = deferred != nullptr ? deferred->find(value) : nullptr) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (const Json* part = array->json_part(i)) geojson_positions(*part, deferred, out);
        }
    }
}

void visit_positions(const Json& layers, const DeferredArrays* deferred, const PositionSink& sink) {
    const auto visit = [&](const Json& layer, const auto& self) -> void {
        if (layer.is_array()) {
            for (const Json& item : layer) self(item, self);
            return;
        }
        if (!layer.is_object()) return;
        const auto data = layer.find("data");
        // ---- GeoJSON data (a feature collection): every coordinate pair
        // of its geometries.
        if (data != layer.end() && data->is_object() && data->contains("features")) {
            geojson_positions(*data, deferred, sink);
            return;
        }
        // ---- A page's records left as columns: their places.
        if (const DeferredArray* array = data != layer.end() && deferred != nullptr ? deferred->find(*data) : nullptr) {
            if (const auto* places = dynamic_cast<const PlaceColumns*>(array)) {
                for (std::size_t i = 0; i < places->size(); ++i) {
                    sink.pair(places->longitudes()[i], places->latitudes()[i]);
                }
            }
            return;
        }
        if (data == layer.end() || !data->is_array()) return;
        // The record keys that hold places: "position", and whatever keys
        // the layer's position, source/target, path and polygon accessors
        // name (a path or polygon holds a list of coordinate pairs).
        std::vector<std::string> keys{"position"};
        for (const char* accessor :
             {"get_position", "get_source_position", "get_target_position", "get_path", "get_polygon"}) {
            const auto named = layer.find(accessor);
            if (named != layer.end() && named->is_string() &&
                std::find(keys.begin(), keys.end(), named->get<std::string>()) == keys.end()) {
                keys.push_back(named->get<std::string>());
            }
        }
        for (const Json& record : *data) {
            if (!record.is_object()) continue;
            for (const std::string& key : keys) {
                const auto place = record.find(key);
                if (place != record.end()) geojson_positions(*place, deferred, sink);
            }
        }
    };
    visit(layers, visit);
}

}  // namespace

std::vector<Json> positions_of(const Json& layers) {
    std::vector<Json> positions;
    visit_positions(layers, nullptr, {[&](const Json& p) { positions.push_back(p); },
                                      [&](double lon, double lat) { positions.push_back(Json::array({lon, lat})); }});
    return positions;
}

namespace {

PositionSink box_sink(ViewBox& box) {
    return {[&box](const Json& p) { box.add(p); }, [&box](double lon, double lat) { box.add(lon, lat); }};
}

}  // namespace

Json fit_layers_view(const Json& layers, const DeferredArrays* deferred) {
    ViewBox box;
    visit_positions(layers, deferred, box_sink(box));
    Json view = box.view();
    const auto extruded = [](const Json& layer, const auto& self) -> bool {
        if (layer.is_array()) {
            return std::any_of(layer.begin(), layer.end(), [&](const Json& item) { return self(item, self); });
        }
        if (!layer.is_object()) return false;
        const auto found = layer.find("extruded");
        return found != layer.end() && found->is_boolean() && found->get<bool>();
    };
    if (extruded(layers, extruded)) {
        // Looking down at a slant draws the near half of the box larger:
        // the zoom is lowered until its corners lie inside the picture.
        constexpr double kPitch = 40.0;
        view["pitch"] = static_cast<std::int64_t>(kPitch);
        if (box.any && view["zoom"].is_number_integer()) {
            std::int64_t zoom = view["zoom"].get<std::int64_t>();
            while (zoom > 0 && !box.corners_inside(static_cast<double>(zoom), kPitch)) --zoom;
            view["zoom"] = zoom;
        }
    }
    return view;
}

Json fit_layers_box(const Json& layers, const DeferredArrays* deferred) {
    ViewBox box;
    visit_positions(layers, deferred, box_sink(box));
    return box.box();
}

PlaceColumns::PlaceColumns(std::vector<double> longitudes, std::vector<double> latitudes, std::string weight_key,
                           std::vector<double> weights)
    : longitudes_(std::move(longitudes)),
      latitudes_(std::move(latitudes)),
      weight_key_(std::move(weight_key)),
      weights_(std::move(weights)) {
    if (latitudes_.size() != longitudes_.size() || weights_.size() != longitudes_.size()) {
        throw ValueError("the place columns differ in length");
    }
}

PlaceColumns::~PlaceColumns() = default;

void PlaceColumns::write_item(std::size_t i, JsonTextWriter& out) const {
    constexpr std::string_view kPosition = "{\"position\":[";
    char buffer[kPosition.size() + 3 * JsonTextWriter::kNumberRoom + 8];
    char* at = std::copy(kPosition.begin(), kPosition.end(), buffer);
    at = JsonTextWriter::format_number(longitudes_[i], at);
    *at++ = ',';
    at = JsonTextWriter::format_number(latitudes_[i], at);
    *at++ = ']';
    *at++ = ',';
    out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
    out.string(weight_key_);
    at = buffer;
    *at++ = ':';
    at = JsonTextWriter::format_number(weights_[i], at);
    *at++ = '}';
    out.raw(std::string_view(buffer, static_cast<std::size_t>(at - buffer)));
}

Json PlaceColumns::record(std::size_t i) const {
    Json out = Json::object();
    out["position"] = Json::array({longitudes_[i], latitudes_[i]});
    out[weight_key_] = weights_[i];
    return out;
}

Json PlaceColumns::records() const {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(record(i));
    return out;
}

Json make_deck(Json layers, Json view) {
    Json out = Json::object();
    out["initialViewState"] = std::move(view);
    out["layers"] = std::move(layers);
    return out;
}

}  // namespace vexo::builder::deck
