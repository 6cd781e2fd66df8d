/*
 * Turns a vector count into five whole-number detail settings by working on its base-10 logarithm,
 * so tenfold more vectors costs a fixed step of detail. Each linear falloff goes through one
 * helper that rounds and clamps.
 */
#include "vexo/builder/construction/quiverglyph/sampling/quality.hpp"

#include <algorithm>
#include <cmath>

#include "vexo/core/text.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// (base - a * lod) - b * pressure, rounded half to even, then clamped.
std::int64_t tier(double base, double a, double b, double lod, double pressure, std::int64_t low,
                  std::int64_t high) {
    const double raw = (base - a * lod) - b * pressure;
    const auto rounded = round_to_int(raw);
    return std::clamp(rounded, low, high);
}

}  // namespace

Json compute_vtk_quality_settings(std::int64_t vector_count) {
    const std::int64_t safe_count = vector_count < 1 ? 1 : vector_count;
    const double lod = std::log10(static_cast<double>(safe_count));
    // The extra penalty starts above 1,000 vectors. For 10,000, lod is 4 and the pressure 1, so
    // steps come to 180 - 96 - 28 = 56; for 100,000 they come to 4 and the clamp lifts them to 48.
    const double heavy_pressure = std::max(lod - 3.0, 0.0);
    const std::int64_t arrow = tier(16, 3.0, 2.5, lod, heavy_pressure, 4, 14);
    const std::int64_t cone = tier(18, 3.0, 2.5, lod, heavy_pressure, 5, 16);
    const std::int64_t probe = std::clamp<std::int64_t>(std::max<std::int64_t>(arrow, 5), 5, 16);
    const std::int64_t tube = tier(10, 1.8, 1.5, lod, heavy_pressure, 4, 10);
    const std::int64_t steps = tier(180, 24, 28, lod, heavy_pressure, 48, 180);
    Json out = Json::object();
    out["arrow_resolution"] = arrow;
    out["cone_resolution"] = cone;
    out["probe_resolution"] = probe;
    out["tube_sides"] = tube;
    out["streamline_steps"] = steps;
    return out;
}

}  // namespace vexo::builder::construction::quiverglyph
