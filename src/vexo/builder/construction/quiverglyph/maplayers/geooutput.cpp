// The map output of a vector-field frame: the arrow layers over a spatially
// even sample of the points, then the streamline layer over all of them,
// each as the display switches ask.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "vexo/builder/construction/quiverglyph/maplayers/maplayers.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/columns.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/subsample.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

namespace jb = journalbridge;

// Both ways out of process_quiverglyph_deckgl come through here, so an early exit with an empty
// list has the same kind and the same two null fields as a full result.
ConstructionResult map_result(Json layers) { return {std::move(layers), std::string(KIND_MAP), nullptr, nullptr}; }

}  // namespace

// Example: points spanning 3 degrees of longitude and 4 of latitude have a diagonal of 5. With a
// slider of 1 and a largest magnitude of 10 the result is 1 * 5 * 0.05 / 10 = 0.025, so the
// strongest arrow is 0.25 degrees long, 5 % of the diagonal.
double compute_geo_scale(const std::vector<double>& lon, const std::vector<double>& lat, const std::vector<double>& u,
                         const std::vector<double>& v, double scale_slider) {
    // Must come before the longitude iterators are dereferenced: on an empty vector minmax_element
    // returns the end iterator twice.
    if (lon.empty()) return scale_slider * 0.05;
    const auto [min_lon, max_lon] = std::minmax_element(lon.begin(), lon.end());
    const auto [min_lat, max_lat] = std::minmax_element(lat.begin(), lat.end());
    const double span_lon = *max_lon - *min_lon;
    // Latitudes may be empty although longitudes are not, and then their iterators must not be
    // read.
    const double span_lat = lat.empty() ? 0.0 : *max_lat - *min_lat;
    double bbox_diag = std::sqrt(span_lon * span_lon + span_lat * span_lat);
    // A single point, or several at one position, would otherwise give a scale of 0 and shrink
    // every arrow to nothing.
    if (bbox_diag == 0.0) bbox_diag = 1.0;
    const std::vector<double> mag = compute_magnitude(u, v);
    double max_mag = mag.empty() ? 1.0 : *std::max_element(mag.begin(), mag.end());
    // A field that is zero everywhere would otherwise divide by zero below.
    if (max_mag == 0.0) max_mag = 1.0;
    return ((scale_slider * bbox_diag) * 0.05) / max_mag;
}

ConstructionResult process_quiverglyph_deckgl(const VizFrame& frame, State& state) {
    jb::logger().logp(jb::levels().INFO, "Processing geo vector field (DeckGL)...");
    std::vector<double> lon = column_as_doubles(frame.x);
    std::vector<double> lat = column_as_doubles(frame.y);
    const Column* u_raw = frame.extra_column("u");
    const Column* v_raw = frame.extra_column("v");
    // Missing components end the call with an empty layer list and a log line, not an exception.
    if (u_raw == nullptr || v_raw == nullptr) {
        jb::logger().logp(jb::levels().WARNING, "VectorField DeckGL: missing u or v component \u2014 skipping");
        return map_result(Json::array());
    }
    std::vector<double> u_full = column_as_doubles(*u_raw);
    std::vector<double> v_full = column_as_doubles(*v_raw);
    // The loop below uses one index for all four columns, so equal lengths have to be settled
    // first.
    if (lat.size() != lon.size() || u_full.size() != lon.size() || v_full.size() != lon.size()) {
        throw ValueError("VectorField DeckGL: x, y, u and v must have one value per point: " +
                         std::to_string(lon.size()) + " x, " + std::to_string(lat.size()) + " y, " +
                         std::to_string(u_full.size()) + " u, " + std::to_string(v_full.size()) + " v");
    }

    // A point that cannot be placed or has no direction is left out, so that
    // the scale, the colours and the layers see numbers only.
    std::size_t kept = 0;
    // Compacts the four columns in place. kept never runs ahead of i, so a write cannot hit a row
    // that is still to be read. Example: with rows 0, 1, 2 and a NaN in row 1, row 2 moves to slot
    // 1 and kept ends at 2.
    for (std::size_t i = 0; i < lon.size(); ++i) {
        if (!std::isfinite(lon[i]) || !std::isfinite(lat[i]) || !std::isfinite(u_full[i]) ||
            !std::isfinite(v_full[i])) {
            continue;
        }
        lon[kept] = lon[i];
        lat[kept] = lat[i];
        u_full[kept] = u_full[i];
        v_full[kept] = v_full[i];
        ++kept;
    }
    // After the loop the slots from kept onwards still hold old rows; resizing all four columns
    // cuts them off and keeps the lengths equal. When nothing was dropped the columns are already
    // right.
    if (kept < lon.size()) {
        const std::string message = "VectorField DeckGL: " + std::to_string(lon.size() - kept) +
                                    " points without finite coordinates and components were left out";
        jb::logger().logp(jb::levels().WARNING, message);
        log_warning(state, message);
        for (std::vector<double>* column : {&lon, &lat, &u_full, &v_full}) column->resize(kept);
    }

    const models::Mark* mark = frame.mark.get();
    const auto n_total = static_cast<std::int64_t>(lon.size());
    // Counted after the incomplete rows are gone, so the sample size is worked out from the points
    // that can be drawn.
    const std::int64_t n_sample = get_vector_sample_count(&state, n_total);
    const auto [lon_s, lat_s, u_s, v_s] = sample_vectors_spatial(lon, lat, u_full, v_full, n_sample);
    const double scale_slider = get_scale(&state, mark);
    // The scale comes from the sample, not from all points: its bounding box and its strongest
    // vector decide the arrow length, so a different sample size can change how long the arrows
    // are.
    const double geo_scale = compute_geo_scale(lon_s, lat_s, u_s, v_s, scale_slider);
    const std::vector<double> magnitude_s = compute_magnitude(u_s, v_s);

    std::vector<Json> colors;
    colors.reserve(lon_s.size());
    // Without a colour channel the loader's palette holds no colours, and
    // arrows coloured from it would be transparent.
    if (const auto palette = magnitude_palette(frame, state)) {
        // One colour per sampled arrow, looked up by unscaled magnitude. build_arrow_layers_geo
        // throws when the number of colours differs from the number of arrows, so both branches
        // must fill the list to the sample's length.
        for (const auto& row : palette->map_values(magnitude_s, {.alpha = 200.0})) {
            colors.push_back(Json::array({row[0], row[1], row[2], row[3]}));
        }
    } else {
        colors.assign(lon_s.size(), Json::array({255, 165, 0, 200}));
    }

    const RenderMode mode = get_render_mode(&state, mark);
    Json layers = Json::array();
    if (mode.arrows) {
        std::size_t off_map = 0;
        auto [shaft_layer, head_layer] = build_arrow_layers_geo(lon_s, lat_s, u_s, v_s, colors, geo_scale, &off_map);
        // Arrows past a pole are missing from the layers but do not stop the build, so the user
        // learns of them through both the log and the journal.
        if (off_map > 0) {
            const std::string message = "VectorField DeckGL: " + std::to_string(off_map) +
                                        (off_map == 1 ? " arrow was" : " arrows were") +
                                        " left out, reaching past a pole (a latitude outside -90 to 90); a smaller "
                                        "arrow scale keeps them on the map";
            jb::logger().logp(jb::levels().WARNING, message);
            log_warning(state, message);
        }
        layers.push_back(std::move(shaft_layer));
        layers.push_back(std::move(head_layer));
    }
    if (mode.streamlines) {
        const std::int64_t density = get_streamline_density(&state);
        // Takes the full columns, not the sample, so thinning the arrows does not alter the
        // streamlines. If no row survived the finite check, this call throws ValueError, whereas
        // the arrow layers simply come out empty.
        layers.push_back(build_streamlines_geo(lon, lat, u_full, v_full, density, geo_scale, &state));
    }
    // Reached only with both switches off: the arrow branch adds its two layers even when they
    // hold no records.
    if (layers.empty()) {
        jb::logger().logp(jb::levels().WARNING, "VectorField DeckGL: nothing to render (arrows and lines both off)");
    }
    return map_result(std::move(layers));
}

}  // namespace vexo::builder::construction::quiverglyph
