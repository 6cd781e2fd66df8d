// The arrow layers of a vector field on a map: one straight shaft per arrow
// (LineLayer "vf-shafts") and one filled triangular head per arrow that is
// not degenerate (PolygonLayer "vf-heads").
#include <cmath>
#include <cstddef>
#include <string>

#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// Shorter arrows get no head: their direction is not defined.
constexpr double kMinHeadLength = 1e-12;
// The head's length and half width, as fractions of the arrow's length.
constexpr double kHeadLength = 0.3;
constexpr double kHeadHalfWidth = 0.12;

}  // namespace

std::pair<Json, Json> build_arrow_layers_geo(const std::vector<double>& lon, const std::vector<double>& lat,
                                             const std::vector<double>& u, const std::vector<double>& v,
                                             const std::vector<Json>& colors, double scale, std::size_t* off_map) {
    const std::size_t n = lon.size();
    if (lat.size() != n || u.size() != n || v.size() != n || colors.size() != n) {
        throw ValueError("arrow layers need one latitude, u, v and colour per longitude: " + std::to_string(n) +
                         " longitudes, " + std::to_string(lat.size()) + " latitudes, " + std::to_string(u.size()) +
                         " u, " + std::to_string(v.size()) + " v, " + std::to_string(colors.size()) + " colours");
    }
    Json shaft_records = Json::array();
    Json head_records = Json::array();
    const auto on_map = [](double latitude) { return latitude >= -90.0 && latitude <= 90.0; };
    std::size_t past_a_pole = 0;
    if (off_map != nullptr) *off_map = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = u[i] * scale;
        const double dy = v[i] * scale;
        const double tip_x = lon[i] + dx;
        const double tip_y = lat[i] + dy;
        // An arrow that cannot be placed is left out as a whole, so that the
        // map is not handed coordinates that are not numbers.
        if (!std::isfinite(lon[i]) || !std::isfinite(lat[i]) || !std::isfinite(tip_x) || !std::isfinite(tip_y)) {
            continue;
        }
        // The latitudes of the head's two base corners (see below).
        const double length = std::sqrt(dx * dx + dy * dy);
        const bool headed = length >= kMinHeadLength;
        const double base_y = headed ? tip_y - dy / length * length * kHeadLength : tip_y;
        const double spread = headed ? dx / length * length * kHeadHalfWidth : 0.0;
        if (!on_map(lat[i]) || !on_map(tip_y) || !on_map(base_y + spread) || !on_map(base_y - spread)) {
            ++past_a_pole;
            continue;
        }
        Json shaft = Json::object();
        shaft["source"] = Json::array({lon[i], lat[i], 0});
        shaft["target"] = Json::array({tip_x, tip_y, 0});
        shaft["color"] = colors[i];
        shaft_records.push_back(std::move(shaft));

        if (length < kMinHeadLength) continue;
        const double head_len = length * kHeadLength;
        const double half_width = length * kHeadHalfWidth;
        const double ux = dx / length;
        const double uy = dy / length;
        // A quarter turn counter-clockwise: the left of the arrow.
        const double px = -uy;
        const double py = ux;
        const double base_cx = tip_x - ux * head_len;
        const double base_cy = tip_y - uy * head_len;
        const Json tip = Json::array({tip_x, tip_y});
        const Json left = Json::array({base_cx + px * half_width, base_cy + py * half_width});
        const Json right = Json::array({base_cx - px * half_width, base_cy - py * half_width});
        Json head = Json::object();
        head["polygon"] = Json::array({tip, left, right, tip});
        head["color"] = colors[i];
        head_records.push_back(std::move(head));
    }

    if (off_map != nullptr) *off_map = past_a_pole;
    Json shaft_layer = Json::object();
    shaft_layer["type"] = "LineLayer";
    shaft_layer["id"] = "vf-shafts";
    shaft_layer["data"] = std::move(shaft_records);
    shaft_layer["get_source_position"] = "source";
    shaft_layer["get_target_position"] = "target";
    shaft_layer["get_color"] = "color";
    shaft_layer["get_width"] = 2;
    shaft_layer["width_min_pixels"] = 1;
    shaft_layer["pickable"] = false;

    Json head_layer = Json::object();
    head_layer["type"] = "PolygonLayer";
    head_layer["id"] = "vf-heads";
    head_layer["data"] = std::move(head_records);
    head_layer["get_polygon"] = "polygon";
    head_layer["get_fill_color"] = "color";
    head_layer["get_line_color"] = "color";
    head_layer["stroked"] = false;
    head_layer["filled"] = true;
    head_layer["pickable"] = false;
    return {std::move(shaft_layer), std::move(head_layer)};
}

}  // namespace vexo::builder::construction::quiverglyph
