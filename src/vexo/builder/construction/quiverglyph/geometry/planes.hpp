// The guide rectangles and the axis clipping planes of the 3D vector-field
// scene, both in scene coordinates (data coordinates times the frame's
// axis scalings).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <vtkActor.h>
#include <vtkPlane.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// A faint (opacity 0.05), unlit rectangle spanning the data bounds (x min,
// x max, y min, y max, z min, z max) on two axes at `position` on the
// third: "XY" a plane of constant z coloured (0.3, 0.5, 1.0), "XZ" of
// constant y coloured (0.3, 1.0, 0.5), any other text of constant x
// coloured (1.0, 0.4, 0.4). `scaling` multiplies each axis.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkActor> build_guide_plane(std::string_view axis, double position,
                                                                    const std::array<double, 6>& data_bounds,
                                                                    const std::array<double, 3>& scaling);

// The clipping planes of the settings "space.clipping.xPlane", "yPlane" and
// "zPlane" over the range of the columns "x", "y", "z" of `df`, scaled by
// the frame's scalings: at most one per axis, in axis order, none where
// |setting| < 1e-6; a positive setting cuts that share off the high end, a
// negative one off the low end; the normals point into what stays visible.
// KeyError for a missing column, ValueError for a table without rows,
// ValueError or TypeError for a setting that is no number.
VEXO_QUIVERGLYPH_EXPORT std::vector<vtkSmartPointer<vtkPlane>> build_clipping_planes(const State& state,
                                                                                     const VizFrame& frame,
                                                                                     const Table& df);

// The same planes over data bounds (x min, x max, y min, y max, z min,
// z max) known already, scaled here by the frame's scalings.
VEXO_QUIVERGLYPH_EXPORT std::vector<vtkSmartPointer<vtkPlane>> build_clipping_planes(
    const State& state, const VizFrame& frame, const std::array<double, 6>& data_bounds);

}  // namespace vexo::builder::construction::quiverglyph
