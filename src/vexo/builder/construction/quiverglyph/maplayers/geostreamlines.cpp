// The streamline layer of a vector field on a map (PathLayer
// "vf-streamlines"): fixed-length steps along the vector of the nearest
// data point, from a regular grid of seeds over the points' bounding box.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/scattered.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

namespace jb = journalbridge;

// A path stops where the nearest speed falls below this share of the
// largest speed.
constexpr double kWeakFlow = 0.01;

// The density actually traced: at least one seed per axis, and no more
// than the settings allow (density^2 seeds, each up to 61 lookups).
std::int64_t bounded_density(std::int64_t density, State* state) {
    // Both limits count as inside. A density of 0 or below becomes 1, which leaves a single seed
    // in the middle of the box.
    const std::int64_t bounded = std::clamp<std::int64_t>(density, 1, STREAMLINE_DENSITY_MAX);
    if (bounded != density) {
        const std::string message = "VectorField DeckGL: streamline density " + std::to_string(density) +
                                    " is outside 1 to " + std::to_string(STREAMLINE_DENSITY_MAX) + "; " +
                                    std::to_string(bounded) + " is used";
        jb::logger().logp(jb::levels().WARNING, message);
        // The journal entry needs a state; without one the log line above is the only trace of the
        // change.
        if (state != nullptr) log_warning(*state, message);
    }
    return bounded;
}

// Seed coordinates along one axis: the centres of `density` equal cells
// between the two ends.
std::vector<double> seed_axis(double low, double high, std::int64_t density) {
    // Example: from 0 to 10 with a density of 5 the step is 2 and the half step 1, giving seeds at
    // 1, 3, 5, 7 and 9. No seed lies on an end of the range unless the range has no width. The
    // density must be at least 1, which bounded_density sees to.
    const auto cells = static_cast<double>(density);
    const double step = (high - low) / cells;
    const double half = (high - low) / (2.0 * cells);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(density));
    for (std::int64_t i = 0; i < density; ++i) out.push_back(low + static_cast<double>(i) * step + half);
    return out;
}

}  // namespace

Json build_streamlines_geo(const std::vector<double>& lon, const std::vector<double>& lat, const std::vector<double>& u,
                           const std::vector<double>& v, std::int64_t density, double /*geo_scale*/, State* state) {
    const std::size_t n_all = lon.size();
    if (lat.size() != n_all || u.size() != n_all || v.size() != n_all) {
        throw ValueError("streamlines need one latitude, u and v per longitude: " + std::to_string(n_all) +
                         " longitudes, " + std::to_string(lat.size()) + " latitudes, " + std::to_string(u.size()) +
                         " u, " + std::to_string(v.size()) + " v");
    }
    // Has to run before the seed axes are built, since they divide by the density and reserve room
    // for it.
    density = bounded_density(density, state);

    // The points that can steer a streamline: all four values finite.
    std::vector<double> points;
    std::vector<double> us;
    std::vector<double> vs;
    // Longitude and latitude are stored interleaved, so point i sits at 2 * i and 2 * i + 1 and
    // shares its index i with us and vs. The nearest-point lookups below rely on that match.
    points.reserve(2 * n_all);
    for (std::size_t i = 0; i < n_all; ++i) {
        if (!std::isfinite(lon[i]) || !std::isfinite(lat[i]) || !std::isfinite(u[i]) || !std::isfinite(v[i])) continue;
        points.push_back(lon[i]);
        points.push_back(lat[i]);
        us.push_back(u[i]);
        vs.push_back(v[i]);
    }
    const std::size_t n = us.size();
    // The bounding box starts from the first point, so at least one must exist here.
    if (n == 0) throw ValueError("streamlines need at least one point with finite coordinates and components");

    double min_lon = points[0], max_lon = points[0], min_lat = points[1], max_lat = points[1];
    for (std::size_t i = 1; i < n; ++i) {
        min_lon = std::min(min_lon, points[2 * i]);
        max_lon = std::max(max_lon, points[2 * i]);
        min_lat = std::min(min_lat, points[2 * i + 1]);
        max_lat = std::max(max_lat, points[2 * i + 1]);
    }
    const double bbox_diag = std::sqrt((max_lon - min_lon) * (max_lon - min_lon) + (max_lat - min_lat) * (max_lat - min_lat));
    // One step length serves all paths. It depends on the extent of the data, not on the speed, so
    // a box with a diagonal of 40 degrees gives steps of 1 degree.
    const double step_size = GEO_STEP_FRACTION * bbox_diag;

    // The coordinates are moved into the index, so the bounding box must be finished before this
    // line and points must not be read after it.
    const NearestIndex tree(2, std::move(points));

    std::vector<double> mag_full(n);
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mag_full[i] = std::sqrt(us[i] * us[i] + vs[i] * vs[i]);
        largest = std::max(largest, mag_full[i]);
    }
    // With no movement anywhere the divisor becomes 1. The weak-flow limit is then 0.01, each
    // speed of 0 falls below it, and no path gets past its seed.
    const double max_mag = largest > 0.0 ? largest : 1.0;

    const std::vector<double> seed_lons = seed_axis(min_lon, max_lon, density);
    const std::vector<double> seed_lats = seed_axis(min_lat, max_lat, density);

    Json path_records = Json::array();
    for (const double seed_lon : seed_lons) {
        for (const double seed_lat : seed_lats) {
            double at[2] = {seed_lon, seed_lat};
            Json path = Json::array();
            path.push_back(Json::array({at[0], at[1]}));
            for (int step = 0; step < GEO_STREAMLINE_STEPS; ++step) {
                // The test comes before the lookup and looks at the position reached by the
                // previous step. A path that leaves the box therefore keeps its first point
                // outside and ends there.
                if (!(min_lon <= at[0] && at[0] <= max_lon && min_lat <= at[1] && at[1] <= max_lat)) break;
                const std::size_t idx = tree.nearest(at);
                const double ui = us[idx];
                const double vi = vs[idx];
                const double mag = std::sqrt(ui * ui + vi * vi);
                // This also keeps vectors of length zero away from the divisions below.
                if (mag < kWeakFlow * max_mag) break;
                // Dividing by the speed leaves only the direction. A vector of (3, 4) has speed 5
                // and moves the point by 0.6 and 0.8 of the step length, the same distance as a
                // vector of (30, 40).
                at[0] += ui / mag * step_size;
                at[1] += vi / mag * step_size;
                path.push_back(Json::array({at[0], at[1]}));
            }
            // Only the seed is in the path: the flow there was too weak for a first step, and one
            // point makes no line.
            if (path.size() < 2) continue;
            // The tracing loop has moved the point in at, so the colour needs the seed's own
            // position again.
            const double seed[2] = {seed_lon, seed_lat};
            // The whole path takes one colour from the speed at its seed. With a speed of 5 and a
            // largest speed of 10, norm is 0.5 and red and blue are both 110; at the largest speed
            // red is 220 and blue 0.
            const double norm = mag_full[tree.nearest(seed)] / max_mag;
            // Magnitudes beyond the double range make norm NaN: trunc_to_int names it.
            const std::int64_t r = trunc_to_int(220.0 * norm);
            const std::int64_t b = trunc_to_int(220.0 * (1.0 - norm));
            Json record = Json::object();
            record["path"] = std::move(path);
            record["color"] = Json::array({r, 60, b, 200});
            path_records.push_back(std::move(record));
        }
    }

    // The getter values must match the record keys "path" and "color" written above. The layer is
    // returned even when every path was dropped, with an empty data list.
    Json layer = Json::object();
    layer["type"] = "PathLayer";
    layer["id"] = "vf-streamlines";
    layer["data"] = std::move(path_records);
    layer["get_path"] = "path";
    layer["get_color"] = "color";
    layer["get_width"] = 2;
    layer["width_min_pixels"] = 1;
    layer["pickable"] = false;
    return layer;
}

}  // namespace vexo::builder::construction::quiverglyph
