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
        if (box.any() && view["zoom"].is_number_integer()) {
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

Json make_deck(Json layers, Json view) {
    Json out = Json::object();
    out["initialViewState"] = std::move(view);
    out["layers"] = std::move(layers);
    return out;
}

}  // namespace vexo::builder::deck
