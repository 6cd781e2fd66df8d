// Settings of the vector-field marks, the description of a vector-field
// frame, and vector magnitudes with the range of the arrow-scale slider.
//
// A setting comes from the construction state first (a stored null counts
// as absent, and a null state supplies nothing), then from the mark's own
// field where the setting has one, then from a fixed default. Counts that
// size work (streamline density, vector sample count) are clamped to a safe
// range, with a journal warning when a stored value was out of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::models {
class ColorPalette;
class Mark;
}

namespace vexo::builder::construction::quiverglyph {

// Streamline density when the state gives none.
inline constexpr std::int64_t DEFAULT_STREAMLINE_DENSITY = 10;
// The densest streamline seeding a stored setting may ask for: density^2
// seeds, each traced up to 1,000 steps.
inline constexpr std::int64_t STREAMLINE_DENSITY_MAX = 50;
// Vector sample count when the state gives none.
inline constexpr std::int64_t DEFAULT_VECTOR_SAMPLE_COUNT = 5000;

// Whether arrows, streamlines and cones are drawn.
struct RenderMode {
    bool arrows = false;
    bool streamlines = true;
    bool cones = false;
    friend bool operator==(const RenderMode&, const RenderMode&) = default;
};

// The display name ("Geo vector field" on deck.gl, "3D Vector Field" when
// zExtent > 0, else "Vector Field") and, when the frame carries "u" and
// "v", the line "components: u, v" (", w" added when it carries "w").
VEXO_QUIVERGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The arrow scale: "vector.scale" as a double (numbers, booleans as 1/0,
// decimal text; ValueError for other text, TypeError for other kinds),
// else the mark's `scale` when set, else 1.0. No range is applied.
VEXO_QUIVERGLYPH_EXPORT double get_scale(const State* state, const models::Mark* mark);

// Arrows / streamlines / cones: start false / true / false, the mark's
// `use_arrows` and `use_streamlines` when set, then "vector.use_arrows",
// "vector.use_streamlines" and "vector.useCones" by truthiness when stored.
VEXO_QUIVERGLYPH_EXPORT RenderMode get_render_mode(const State* state, const models::Mark* mark = nullptr);

// "vector.streamlineDensity" as a whole number (floats truncated, decimal
// text parsed), 10 when unset. A stored value outside 1 to
// STREAMLINE_DENSITY_MAX is clamped into it, with a journal warning.
VEXO_QUIVERGLYPH_EXPORT std::int64_t get_streamline_density(State* state);

// How many of n_total vectors survive subsampling: the stored
// "vector.VectorSampleCount", else min(n_total, 5000); then capped by
// VF_HARD_MAX and n_total. A stored value below 0 or above VF_HARD_MAX is
// clamped into that range with a journal warning; a stored text is a
// TypeError, a stored NaN a ValueError.
VEXO_QUIVERGLYPH_EXPORT std::int64_t get_vector_sample_count(State* state, std::int64_t n_total);

// Element-wise length of (u, v) or (u, v, w): sqrt(u^2 + v^2) or
// sqrt((u^2 + v^2) + w^2); NaN stays NaN, overflow gives +inf. ValueError
// when the lengths differ.
VEXO_QUIVERGLYPH_EXPORT std::vector<double> compute_magnitude(
    std::span<const double> u, std::span<const double> v,
    std::optional<std::span<const double>> w = std::nullopt);

// Range and step of the arrow-scale slider: {"min", "max", "step"} (doubles)
// from the frame's "u", "v" (and "w" when zExtent > 0), its extents and
// scalings, and the mark's default scale.
VEXO_QUIVERGLYPH_EXPORT Json compute_scale_slider_config(const VizFrame& mark_frame, double default_scale);

// The palette the browser figures colour magnitudes with: the frame's, or,
// when the frame's holds no colours (the loader's palette of a mark without
// a colour channel), the theme's sequential palette. Null stays null.
VEXO_QUIVERGLYPH_EXPORT std::shared_ptr<models::ColorPalette> magnitude_palette(const VizFrame& frame,
                                                                                const State& state);

}  // namespace vexo::builder::construction::quiverglyph
