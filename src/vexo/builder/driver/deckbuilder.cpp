#include "vexo/builder/driver/deckbuilder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::builder::deck {

Json view_state(const Json& latitude, const Json& longitude, const Json& zoom) {
    Json out = Json::object();
    out["latitude"] = latitude;
    out["longitude"] = longitude;
    out["zoom"] = zoom;
    return out;
}

Json fit_view(const std::vector<Json>& positions) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double min_lon = inf, max_lon = -inf, min_lat = inf, max_lat = -inf;
    bool any = false;
    for (const Json& p : positions) {
        if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
        const double lon = p[0].get<double>();
        const double lat = p[1].get<double>();
        if (!std::isfinite(lon) || !std::isfinite(lat)) continue;
        any = true;
        min_lon = std::min(min_lon, lon);
        max_lon = std::max(max_lon, lon);
        min_lat = std::min(min_lat, lat);
        max_lat = std::max(max_lat, lat);
    }
    if (!any) return view_state(0, 0, 1);
    const double lon_span = max_lon - min_lon;
    const double lat_span = max_lat - min_lat;
    std::int64_t zoom = 12;
    if (lon_span > 0 || lat_span > 0) {
        // At zoom z one 512-pixel tile spans 360 / 2^z degrees of longitude;
        // latitude counts double so tall boxes fit as well.
        const double span = std::max(lon_span, 2.0 * lat_span);
        zoom = static_cast<std::int64_t>(std::floor(std::log2(360.0 / span)));
        zoom = std::clamp<std::int64_t>(zoom, 0, 20);
    }
    return view_state((min_lat + max_lat) / 2.0, (min_lon + max_lon) / 2.0, zoom);
}

Json make_deck(std::vector<Json> layers, Json view) {
    Json out = Json::object();
    out["initialViewState"] = std::move(view);
    out["layers"] = Json(std::move(layers));
    return out;
}

}  // namespace vexo::builder::deck
