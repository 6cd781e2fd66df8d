// Interpolation of scattered samples in 2D or 3D, built once from the
// sample points and evaluated at many query points.
//
//   auto mesh = std::make_shared<const DelaunayMesh>(2, points);   // x0 y0 x1 y1 ...
//   LinearInterpolator u(mesh, u_values), v(mesh, v_values);
//   NearestInterpolator nu(std::make_shared<const NearestIndex>(2, points), u_values);
//   std::vector<double> out = u(queries);                          // NaN outside the hull
//
// LinearInterpolator is piecewise linear over the Delaunay triangulation
// of the points (CGAL in 2D, qhull in 3D): inside the convex hull, boundary included, the
// barycentric blend of the values at the corners of the triangle or
// tetrahedron holding the point; NaN outside, and NaN where a corner value
// is NaN. Coordinates are used as given, without rescaling. Point location
// goes through a uniform bucket grid over the simplices, so one query costs
// a handful of barycentric tests.
// NearestInterpolator gives the value of the nearest sample (Euclidean
// distance of the raw coordinates; a k-d tree from nanoflann), everywhere.
// All objects are immutable after construction and may be evaluated from
// any number of threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

class VEXO_QUIVERGLYPH_EXPORT DelaunayMesh {
public:
    // `points` holds n rows of `dim` coordinates (dim 2 or 3), row-major.
    // ValueError for another dim, a size that is not a multiple of dim or
    // non-finite coordinates; RuntimeError "Delaunay triangulation failed:
    // ..." when the points span no triangle (tetrahedron): too few, or all
    // on one line (plane).
    DelaunayMesh(int dim, std::vector<double> points);

    [[nodiscard]] int dim() const { return dim_; }
    [[nodiscard]] std::size_t num_points() const { return points_.size() / static_cast<std::size_t>(dim_); }
    [[nodiscard]] std::size_t num_simplices() const;
    // dim + 1 point indices per simplex.
    [[nodiscard]] const std::vector<std::uint32_t>& simplices() const { return simplices_; }
    [[nodiscard]] const std::vector<double>& points() const { return points_; }

    // The simplex holding `p` (dim coordinates), boundary included, with its
    // dim + 1 barycentric weights written to `weights`; -1 when p lies
    // outside the hull or is not finite.
    std::int64_t locate(const double* p, double* weights) const;

private:
    void build_buckets();
    [[nodiscard]] std::int64_t cell_of(int axis, double value) const;

    int dim_;
    std::vector<double> points_;
    std::vector<std::uint32_t> simplices_;
    // Per simplex: the inverse of its edge matrix (dim x dim, row-major)
    // followed by its last corner (dim values); NaN for a flat simplex.
    std::vector<double> transforms_;
    std::array<double, 3> lo_{};
    std::array<double, 3> hi_{};
    std::array<double, 3> inv_cell_{};
    std::array<std::int64_t, 3> cells_{1, 1, 1};
    double slack_ = 0.0;
    std::vector<std::uint32_t> cell_start_;
    std::vector<std::uint32_t> cell_items_;
};

class VEXO_QUIVERGLYPH_EXPORT LinearInterpolator {
public:
    // One value per mesh point; ValueError otherwise.
    LinearInterpolator(std::shared_ptr<const DelaunayMesh> mesh, std::vector<double> values);
    // Triangulates the points itself.
    LinearInterpolator(int dim, std::vector<double> points, std::vector<double> values);

    // The value at one point of dim coordinates.
    [[nodiscard]] double at(const double* p) const;
    // The value blended with the weights that the mesh's locate gave for
    // `simplex`; NaN for a simplex below 0 (outside the mesh). Interpolators
    // of one mesh locate a point once and blend their values alike.
    [[nodiscard]] double blend(std::int64_t simplex, const double* weights) const;
    // The values at m query points given as m rows of dim coordinates;
    // ValueError when the size is not a multiple of dim.
    [[nodiscard]] std::vector<double> operator()(std::span<const double> queries) const;

    [[nodiscard]] const std::shared_ptr<const DelaunayMesh>& mesh() const { return mesh_; }
    [[nodiscard]] int dim() const { return mesh_->dim(); }

private:
    std::shared_ptr<const DelaunayMesh> mesh_;
    std::vector<double> values_;
};

// The k-d tree of the sample points of a nearest-sample interpolator.
class VEXO_QUIVERGLYPH_EXPORT NearestIndex {
public:
    // ValueError for a dim other than 2 or 3, a size that is not a multiple
    // of dim, or no points.
    NearestIndex(int dim, std::vector<double> points);
    ~NearestIndex();
    NearestIndex(const NearestIndex&) = delete;
    NearestIndex& operator=(const NearestIndex&) = delete;

    [[nodiscard]] int dim() const { return dim_; }
    [[nodiscard]] std::size_t num_points() const { return points_.size() / static_cast<std::size_t>(dim_); }
    // The index of the sample nearest to `p`.
    [[nodiscard]] std::size_t nearest(const double* p) const;

private:
    struct Tree;
    int dim_;
    std::vector<double> points_;
    std::unique_ptr<Tree> tree_;
};

class VEXO_QUIVERGLYPH_EXPORT NearestInterpolator {
public:
    NearestInterpolator(std::shared_ptr<const NearestIndex> index, std::vector<double> values);
    NearestInterpolator(int dim, std::vector<double> points, std::vector<double> values);

    [[nodiscard]] double at(const double* p) const;
    // The value of sample `i` of the index (as its nearest() gives it).
    [[nodiscard]] double value(std::size_t i) const { return values_[i]; }
    [[nodiscard]] std::vector<double> operator()(std::span<const double> queries) const;
    [[nodiscard]] int dim() const { return index_->dim(); }
    [[nodiscard]] const std::shared_ptr<const NearestIndex>& index() const { return index_; }

private:
    std::shared_ptr<const NearestIndex> index_;
    std::vector<double> values_;
};

}  // namespace vexo::builder::construction::quiverglyph
