// The VTK actors of the 3D probes: the probe arrow, the streamline traced
// from a probe, the line where two guide planes cross and the sphere that
// marks a point.
//
// Points come in data coordinates; `scaling` (the frame's x, y and z axis
// scalings) takes them into scene coordinates. Every builder makes a fresh
// pipeline, runs it once and hands the mapper the finished poly data (not a
// pipeline connection), so rendering never runs the sources again. The
// caller owns the returned actor and adds it to its renderer.
#pragma once

#include <array>

#include <vtkActor.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/construction/quiverglyph/probes/fastgrid.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

using Scaling3 = std::array<double, 3>;

// Steps of a probe streamline at most, and the share of the box diagonal
// one step covers at the top sample speed.
inline constexpr int PROBE_STREAMLINE_STEPS = 500;
inline constexpr double PROBE_STREAMLINE_DIAG_STEPS = 200.0;

// One arrow for the probe record `spec` ({"x", "y", "z", "u", "v", "w",
// "r", "g", "b"}; further keys are ignored): its tail at the scaled probe
// point, its direction and length those of the scaled vector (u·sx, v·sy,
// w·sz) times `glyph_scale`, coloured (r, g, b) with line width 3 and no
// scalar colouring. Tip and shaft resolution: the quality setting
// "probe_resolution" truncated to an integer, 12 when `quality_settings`
// is null, empty or lacks it. KeyError for a missing record key, TypeError
// or ValueError for a value that is no number and for quality settings that
// are no dictionary or a resolution that is no number.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkActor> build_probe_actor_3d(const Json& spec, double glyph_scale,
                                                                       const Scaling3& scaling,
                                                                       const Json& quality_settings = nullptr);

// The streamline downstream of the probe point (x0, y0, z0) on the fast
// grid of `interp_cache` (built from the scene record `cache` when the
// entry has none, see get_3d_fast_grid): classic RK4 steps of fixed length
// in time, one step covering 1/200 of the box diagonal at the top sample
// speed, at most 500 steps; the line ends before a step that meets a point
// without field or leaves the box. Drawn as an opaque capped tube of 6
// sides in colour (r, g, b), radius the largest scaled box extent / 300.
// Null when there is no grid, no flow (top speed 0), no box, or fewer than
// two points. Errors of the fast grid pass on.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkActor> build_probe_streamline_3d(const InterpEntry& interp_cache,
                                                                            const Json& cache, double x0,
                                                                            double y0, double z0, double r,
                                                                            double g, double b,
                                                                            const Scaling3& scaling);

// A straight segment from p1 to p2 (scaled), 2 pixels wide, 60 % opaque,
// unlit, in `color`.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkActor> build_intersection_line(const std::array<double, 3>& p1,
                                                                          const std::array<double, 3>& p2,
                                                                          const std::array<double, 3>& color,
                                                                          const Scaling3& scaling);

// A 16 x 16 sphere at the scaled point (x, y, z), 90 % opaque, white when
// `valid`, else light red (1.0, 0.2, 0.2). Radius: 0.03 times the largest
// absolute axis scaling, a scaling of 0 counting as 1 there.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkActor> build_intersection_marker(double x, double y, double z,
                                                                            const Scaling3& scaling, bool valid);

}  // namespace vexo::builder::construction::quiverglyph
