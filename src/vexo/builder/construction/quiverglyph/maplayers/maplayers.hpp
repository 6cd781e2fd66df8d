// The map output of a vector field: deck.gl layers over longitude/latitude.
//
// A geographic frame's x values are longitudes and its y values latitudes,
// in degrees; its extra columns "u" and "v" hold the two components at each
// point. The output is a list of up to three layers, always in this order:
//
//   "vf-shafts"       LineLayer     one straight shaft per sampled arrow
//   "vf-heads"        PolygonLayer  one triangular head per arrow of length
//   "vf-streamlines"  PathLayer     streamlines traced over every point
//
// Layers are described as the engine's layer builder describes them (see
// figurepages.hpp, deck_layers_json): {"type": <deck.gl class>, "id": ...,
// "data": [records], ...}, snake_case property names, and a "get_" property
// holding the name of the record key that carries the value. Positions are
// [longitude, latitude]; lengths are plain degrees (no latitude factor);
// colours are [r, g, b, alpha] whole numbers in 0 to 255. No layer answers
// hover or click, and no layer carries text taken from the data.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The most steps one geographic streamline takes.
inline constexpr int GEO_STREAMLINE_STEPS = 60;
// The step of a geographic streamline, as a fraction of the diagonal of the
// points' bounding box.
inline constexpr double GEO_STEP_FRACTION = 0.025;

// The map output of a VectorField frame: {layers, "map", no handlers}.
//
// Rows whose longitude, latitude, u or v is not a finite number are left
// out first (a journal warning says how many). The arrows show a spatially
// even sample ("vector.VectorSampleCount", at most VF_HARD_MAX), scaled by
// compute_geo_scale and coloured by magnitude with the frame's palette at
// alpha 200 (orange [255, 165, 0, 200] without a palette); the streamlines
// ("vector.streamlineDensity" seeds per axis) see every point. A frame
// without "u" or "v" gives an empty list and a warning, as do both display
// switches off. ValueError when "u", "v", x and y differ in length, or when
// streamlines are asked for a frame without points.
VEXO_QUIVERGLYPH_EXPORT ConstructionResult process_quiverglyph_deckgl(const VizFrame& frame, State& state);

// Degrees of arrow per unit of magnitude: the strongest vector gets 5 % of
// the diagonal of the points' bounding box, times `scale_slider`:
// ((scale_slider * diag) * 0.05) / max_mag, with a diagonal of exactly 0
// counting as 1 and a largest magnitude of 0 counting as 1. No points:
// scale_slider * 0.05.
VEXO_QUIVERGLYPH_EXPORT double compute_geo_scale(const std::vector<double>& lon, const std::vector<double>& lat,
                                                 const std::vector<double>& u, const std::vector<double>& v,
                                                 double scale_slider);

// The shaft layer and the head layer of the arrows, in that order, also for
// no arrows. Arrow i runs from (lon, lat) to (lon + u * scale, lat + v * scale);
// its shaft record is {"source": [lon, lat, 0], "target": [tip_lon, tip_lat, 0],
// "color": colors[i]}. An arrow of length 1e-12 degrees or more also gets a
// head {"polygon": [tip, left, right, tip], "color": colors[i]}: a triangle
// 0.3 x the length long and 0.24 x the length wide whose point is the tip.
// An arrow whose foot, components or scale are not finite gets neither
// record, nor does one that would reach past a pole (a latitude of its tip
// or head outside -90 to 90, which the map cannot place); `off_map`, when
// given, receives how many of those there were. ValueError when the six
// inputs differ in length.
VEXO_QUIVERGLYPH_EXPORT std::pair<Json, Json> build_arrow_layers_geo(const std::vector<double>& lon,
                                                                     const std::vector<double>& lat,
                                                                     const std::vector<double>& u,
                                                                     const std::vector<double>& v,
                                                                     const std::vector<Json>& colors, double scale,
                                                                     std::size_t* off_map = nullptr);

// The streamline layer. Seeds sit at the centres of a density x density
// grid over the points' bounding box, longitude-major; each advances up to
// GEO_STREAMLINE_STEPS steps of GEO_STEP_FRACTION x the box diagonal along
// the direction of the nearest point's vector (a k-d tree over all points),
// stopping when it has left the box (edges count as inside) or where the
// nearest speed is below 1 % of the largest. A path that never moved is
// dropped; the others are {"path": [[lon, lat], ...], "color": [r, 60, b, 200]}
// with r = trunc(220 * norm), b = trunc(220 * (1 - norm)), norm the speed at
// the seed's nearest point over the largest speed. `geo_scale` does not
// change the result. Points with a coordinate or component that is not
// finite take no part. A density outside 1 to STREAMLINE_DENSITY_MAX is
// clamped into it, with a warning in the journal of `state` (when given)
// and the log. ValueError when the inputs differ in length or no point is
// left.
VEXO_QUIVERGLYPH_EXPORT Json build_streamlines_geo(const std::vector<double>& lon, const std::vector<double>& lat,
                                                   const std::vector<double>& u, const std::vector<double>& v,
                                                   std::int64_t density, double geo_scale, State* state = nullptr);

}  // namespace vexo::builder::construction::quiverglyph
