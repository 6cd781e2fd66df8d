// Insights of a vector-field frame: the mean and largest vector magnitude,
// the mean direction, how well the directions agree and where the largest
// vector sits.
#pragma once

#include <memory>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::models {
class Mark;
}

namespace vexo::builder::construction::quiverglyph {

// The insight records of the frame, from its extraData "u" and "v" and its
// x and y; `df` and `mark` are not read. Only (u, v) counts, so a 3D field
// is summarised by its first two components. A row is valid when u and v
// are both finite; with fewer than two valid rows (or "u" or "v" absent or
// empty) the list is empty. Otherwise, in order:
//   {"type": "mean_magnitude", "value": mean, "max": largest}  (4 decimals)
//   {"type": "mean_direction", "angle_rad", "angle_deg"}       (4 / 1 decimals)
//   {"type": "directional_coherence", "value": R (3 decimals),
//    "interpretation": "highly coherent" (R > 0.7), "moderately coherent"
//    (R > 0.3) or "random"}
//   {"type": "max_magnitude_location", "x", "y"}                (4 decimals)
// Directions are the mean of the unit vectors (every vector weighs the
// same): θ = atan2(mean sin, mean cos), measured from +u towards +v, and R
// is the length of that mean. The location is the first valid row of
// largest magnitude; it is left out when x or y is not as long as u, or
// when that row's position is not finite.
// ValueError when u and v differ in length or a text cell is no number;
// TypeError for cells or extraData entries that are not numbers.
VEXO_QUIVERGLYPH_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                              const models::Mark* mark);

}  // namespace vexo::builder::construction::quiverglyph
