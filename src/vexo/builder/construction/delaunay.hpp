// The Delaunay triangulation of scattered points, for the construction
// modules that contour or interpolate samples: triangles in the plane by
// CGAL (exact predicates), tetrahedra in space by qhull. A module that
// includes this header links vexo_delaunay.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexo::builder::construction {

// Whether the points (x[k], y[k]) lie on one line: none, one position, one
// x or one y value among them, or, with each axis measured in its own span,
// every point within a distance of 1e-12 times the set's extent from the
// line through the first point and the point farthest from it. Such a set
// spans no triangle.
bool on_one_line(std::span<const double> x, std::span<const double> y);

// The triangles of the Delaunay triangulation of the points (x[k], y[k])
// (x and y of one length, every coordinate finite): three point indices
// per triangle, each triple counter-clockwise. Of points at one position
// only the first (the lowest index) takes part. Among equal triangulations
// (four or more points on one circle) one is taken; the triangles come in
// no particular order. RuntimeError "Delaunay triangulation failed:
// <cause>" for fewer than three points, points on one line, or a
// coordinate that is not finite; ValueError for x and y of different
// lengths or more points than 32-bit indices reach.
std::vector<std::uint32_t> delaunay_triangles(std::span<const double> x, std::span<const double> y);

// The tetrahedra of the Delaunay triangulation of the points in `coords`
// (rows of x, y, z; qhull may scale them in place): four point indices per
// tetrahedron. RuntimeError "Delaunay triangulation failed: <qhull's first
// error line>" when qhull refuses the set (too few points, points spanning
// no tetrahedron).
std::vector<std::uint32_t> delaunay_tetrahedra(std::vector<double>& coords);

}  // namespace vexo::builder::construction
