/*
 * Evaluates values given at scattered points, either by linear blending over a Delaunay mesh or by
 * taking the nearest sample. Building a mesh triangulates the points, inverts each simplex's edge
 * matrix and then files the simplices in a uniform grid; a query picks one grid cell and tests the
 * simplices listed there. Interpolators hold their values apart from the shared, constant
 * geometry, so several value sets can use one mesh or one k-d tree. Values match points by
 * position, which is why their counts are compared at construction.
 */
#include "vexo/builder/construction/quiverglyph/sampling/scattered.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <nanoflann.hpp>

#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// How far outside a simplex (in barycentric terms) a point may lie and
// still count as on its boundary.
constexpr double BARYCENTRIC_EPS = 100 * DBL_EPSILON;

// The dimension is checked first because the row test, and later the point counts, divide by it.
// An empty vector passes here, as 0 is a multiple of any dimension, so callers deal with it
// themselves.
void check_points(int dim, const std::vector<double>& points) {
    if (dim != 2 && dim != 3)
        throw ValueError("scattered interpolation works in 2 or 3 dimensions, got " + std::to_string(dim));
    if (points.size() % static_cast<std::size_t>(dim) != 0)
        throw ValueError("point coordinates must come in rows of " + std::to_string(dim));
}

// The Delaunay simplices of the points (dim + 1 indices each).
std::vector<std::uint32_t> delaunay_simplices(int dim, const std::vector<double>& points) {
    const std::size_t n = points.size() / static_cast<std::size_t>(dim);
    // Corner indices are stored as 32-bit numbers, so a larger cloud could not be addressed.
    if (n > std::numeric_limits<std::uint32_t>::max() - 1u) throw ValueError("too many sample points");
    std::vector<std::uint32_t> out;
    if (dim == 2) {
        std::vector<double> x(n), y(n);
        for (std::size_t k = 0; k < n; ++k) {
            x[k] = points[2 * k];
            y[k] = points[2 * k + 1];
        }
        out = delaunay_triangles(x, y);
    } else {
        std::vector<double> coords(points.begin(), points.end());
        out = delaunay_tetrahedra(coords);
    }
    if (out.empty()) throw RuntimeError("Delaunay triangulation failed: the points span no simplex");
    return out;
}

}  // namespace

// ---- DelaunayMesh

DelaunayMesh::DelaunayMesh(int dim, std::vector<double> points) : dim_(dim), points_(std::move(points)) {
    check_points(dim_, points_);
    // This has to precede triangulation and the grid, whose extents and cell sizes are computed
    // from these coordinates.
    for (const double c : points_)
        if (!std::isfinite(c)) throw ValueError("sample coordinates must be finite");
    simplices_ = delaunay_simplices(dim_, points_);
    const auto d = static_cast<std::size_t>(dim_);
    const std::size_t count = num_simplices();
    // NaN is the marker for a simplex that cannot be used. Flat simplices leave the loop before
    // writing anything, and build_buckets recognises them by their first entry.
    transforms_.assign(count * (d * d + d), NaN);
    for (std::size_t s = 0; s < count; ++s) {
        const std::uint32_t* corner = &simplices_[s * (d + 1)];
        const double* last = &points_[corner[d] * d];
        double* t = &transforms_[s * (d * d + d)];
        // Edge matrix E: column k = corner k - last corner.
        double e[3][3] = {};
        for (std::size_t k = 0; k < d; ++k)
            for (std::size_t r = 0; r < d; ++r) e[r][k] = points_[corner[k] * d + r] - last[r];
        // The largest edge component gives the flatness test its unit. The determinant grows with
        // the square of the lengths in 2D and the cube in 3D, so multiplying by the same power of
        // scale makes the verdict independent of the coordinates' units.
        double scale = 0.0;
        for (std::size_t r = 0; r < d; ++r)
            for (std::size_t k = 0; k < d; ++k) scale = std::max(scale, std::fabs(e[r][k]));
        if (d == 2) {
            const double det = e[0][0] * e[1][1] - e[0][1] * e[1][0];
            // The comparison is negated so that a NaN determinant also counts as flat. With a
            // scale of 0.001 the threshold is 1e-19, so a determinant of 1e-20 is rejected
            // although the same value could be fine for smaller triangles.
            if (!(std::fabs(det) > 1e-13 * scale * scale)) continue;  // flat: never holds a point
            t[0] = e[1][1] / det;
            t[1] = -e[0][1] / det;
            t[2] = -e[1][0] / det;
            t[3] = e[0][0] / det;
        } else {
            // These cofactors of the first row serve twice: they expand the determinant, and
            // divided by it they form the first column of the inverse.
            const double c00 = e[1][1] * e[2][2] - e[1][2] * e[2][1];
            const double c01 = e[1][2] * e[2][0] - e[1][0] * e[2][2];
            const double c02 = e[1][0] * e[2][1] - e[1][1] * e[2][0];
            const double det = e[0][0] * c00 + e[0][1] * c01 + e[0][2] * c02;
            if (!(std::fabs(det) > 1e-13 * scale * scale * scale)) continue;
            t[0] = c00 / det;
            t[1] = (e[0][2] * e[2][1] - e[0][1] * e[2][2]) / det;
            t[2] = (e[0][1] * e[1][2] - e[0][2] * e[1][1]) / det;
            t[3] = c01 / det;
            t[4] = (e[0][0] * e[2][2] - e[0][2] * e[2][0]) / det;
            t[5] = (e[0][2] * e[1][0] - e[0][0] * e[1][2]) / det;
            t[6] = c02 / det;
            t[7] = (e[0][1] * e[2][0] - e[0][0] * e[2][1]) / det;
            t[8] = (e[0][0] * e[1][1] - e[0][1] * e[1][0]) / det;
        }
        // The origin of the local coordinates sits right behind the matrix, so locate reads one
        // block per simplex: 6 numbers in 2D, 12 in 3D.
        for (std::size_t r = 0; r < d; ++r) t[d * d + r] = last[r];
    }
    // Comes last because it reads the finished simplices and relies on the NaN markers in the
    // transforms.
    build_buckets();
}

std::size_t DelaunayMesh::num_simplices() const {
    return simplices_.size() / static_cast<std::size_t>(dim_ + 1);
}

// Maps a coordinate to a cell and pulls anything outside the box to the nearest end cell. With 4
// cells over 0 to 10, 2.5 scales to 1 and lands in cell 1, while 10 scales to 4 and is put in cell
// 3. The negated test sends NaN to cell 0 as well, before the integer cast.
std::int64_t DelaunayMesh::cell_of(int axis, double value) const {
    const double scaled = (value - lo_[axis]) * inv_cell_[axis];
    if (!(scaled > 0.0)) return 0;
    if (scaled >= static_cast<double>(cells_[axis])) return cells_[axis] - 1;
    return static_cast<std::int64_t>(scaled);
}

// Chooses the grid size, coarsens it if simplices overlap too many cells, then writes the lists in
// compressed form: cell_start_ holds offsets and cell_items_ the simplex numbers.
void DelaunayMesh::build_buckets() {
    const auto d = static_cast<std::size_t>(dim_);
    const std::size_t n = num_points();
    for (std::size_t a = 0; a < d; ++a) {
        lo_[a] = std::numeric_limits<double>::infinity();
        hi_[a] = -std::numeric_limits<double>::infinity();
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t a = 0; a < d; ++a) {
            lo_[a] = std::min(lo_[a], points_[i * d + a]);
            hi_[a] = std::max(hi_[a], points_[i * d + a]);
        }
    double largest = 0.0;
    for (std::size_t a = 0; a < d; ++a) largest = std::max(largest, hi_[a] - lo_[a]);
    // The margin is relative to the largest extent. It widens both the simplex boxes here and the
    // hull box in locate, so a point that rounding puts just outside still reaches its candidates.
    slack_ = largest * 1e-12;
    // About two simplices per cell, cells as close to cubes as the box allows.
    const double target_cells = std::max(1.0, static_cast<double>(num_simplices()) / 2.0);
    double volume = 1.0;
    // A very thin axis counts as at least a millionth of the largest one, which keeps the volume,
    // and so the cell side, from collapsing to zero.
    for (std::size_t a = 0; a < d; ++a) volume *= std::max(hi_[a] - lo_[a], largest * 1e-6);
    // For 200 triangles in a 10 by 10 box, the target is 100 cells, the volume 100 and the side 1,
    // giving 10 cells per axis.
    const double side = std::pow(volume / target_cells, 1.0 / static_cast<double>(d));
    const std::int64_t max_per_axis = d == 2 ? 4096 : 256;
    for (std::size_t a = 0; a < d; ++a) {
        const double extent = hi_[a] - lo_[a];
        const double wanted = side > 0 ? std::ceil(extent / side) : 1.0;
        // The cap at 1e9 is applied while the number is still a double, so the cast to an integer
        // stays in range.
        cells_[a] =
            std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(wanted, 1e9)), 1, max_per_axis);
        inv_cell_[a] = extent > 0 ? static_cast<double>(cells_[a]) / extent : 0.0;
    }
    const std::size_t count = num_simplices();
    // The cell range of every usable simplex's box, widened by the slack.
    std::vector<std::array<std::int64_t, 6>> ranges(count);
    const auto for_cells = [&](const std::array<std::int64_t, 6>& r, auto&& visit) {
        for (std::int64_t i = r[0]; i <= r[1]; ++i)
            for (std::int64_t j = r[2]; j <= r[3]; ++j)
                for (std::int64_t k = r[4]; k <= r[5]; ++k)
                    visit(static_cast<std::size_t>((i * cells_[1] + j) * cells_[2] + k));
    };
    // Long slivers (a fan around a centre, a hull of nearly collinear points)
    // can cover many cells each: the grid is coarsened until the lists hold
    // at most 16 entries per simplex, which bounds the memory.
    while (true) {
        std::size_t entries = 0;
        for (std::size_t s = 0; s < count; ++s) {
            auto& r = ranges[s];
            // Starts as an empty range, 0 to -1 on the first axis, so a flat simplex skipped below
            // is visited in no cell. The third axis stays 0 to 0, which lets the same triple loop
            // serve 2D.
            r = {0, -1, 0, 0, 0, 0};
            if (std::isnan(transforms_[s * (d * d + d)])) continue;
            std::size_t covered = 1;
            for (std::size_t a = 0; a < d; ++a) {
                double low = std::numeric_limits<double>::infinity();
                double high = -low;
                for (std::size_t c = 0; c <= d; ++c) {
                    const double v = points_[simplices_[s * (d + 1) + c] * d + a];
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                // cell_of never decreases as the coordinate grows, so the cells of the two box
                // ends enclose the cell of every point between them.
                r[2 * a] = cell_of(static_cast<int>(a), low - slack_);
                r[2 * a + 1] = cell_of(static_cast<int>(a), high + slack_);
                covered *= static_cast<std::size_t>(r[2 * a + 1] - r[2 * a] + 1);
            }
            entries += covered;
        }
        const bool coarser = cells_[0] > 1 || cells_[1] > 1 || cells_[2] > 1;
        // With 100 simplices up to 2,624 entries are accepted. Otherwise each axis is halved and
        // all ranges are recomputed; a grid of one cell ends the loop whatever its entry count.
        if (entries <= 16 * count + 1024 || !coarser) break;
        for (std::size_t a = 0; a < d; ++a) {
            cells_[a] = std::max<std::int64_t>(1, cells_[a] / 2);
            const double extent = hi_[a] - lo_[a];
            inv_cell_[a] = extent > 0 ? static_cast<double>(cells_[a]) / extent : 0.0;
        }
    }
    const auto cell_count = static_cast<std::size_t>(cells_[0] * cells_[1] * cells_[2]);
    // The first pass counts entries one slot to the right, so the running sum turns counts into
    // start offsets. Cells with 2, 0 and 3 entries give 0, 2, 0, 3 and then 0, 2, 2, 5.
    std::vector<std::uint32_t> counts(cell_count + 1, 0);
    for (std::size_t s = 0; s < count; ++s)
        for_cells(ranges[s], [&](std::size_t cell) { ++counts[cell + 1]; });
    for (std::size_t c = 0; c < cell_count; ++c) counts[c + 1] += counts[c];
    // The offsets are copied before the fill, because the second pass advances counts as write
    // positions. Going through the simplices in the same order keeps each cell's list ascending.
    cell_start_ = counts;
    cell_items_.assign(cell_start_.back(), 0);
    for (std::size_t s = 0; s < count; ++s)
        for_cells(ranges[s],
                  [&](std::size_t cell) { cell_items_[counts[cell]++] = static_cast<std::uint32_t>(s); });
}

// Rejects points outside the widened box, then returns the first listed simplex that accepts the
// point. On a shared edge that is the lowest-numbered one. `weights` is written only on success.
std::int64_t DelaunayMesh::locate(const double* p, double* weights) const {
    const auto d = static_cast<std::size_t>(dim_);
    std::array<std::int64_t, 3> cell{0, 0, 0};
    for (std::size_t a = 0; a < d; ++a) {
        if (!std::isfinite(p[a])) return -1;
        if (p[a] < lo_[a] - slack_ || p[a] > hi_[a] + slack_) return -1;
        cell[a] = cell_of(static_cast<int>(a), p[a]);
    }
    // Must use the same axis order as for_cells in build_buckets. In 2D the third axis has one
    // cell and index 0, so it drops out.
    const auto index = static_cast<std::size_t>((cell[0] * cells_[1] + cell[1]) * cells_[2] + cell[2]);
    for (std::uint32_t item = cell_start_[index]; item < cell_start_[index + 1]; ++item) {
        const std::uint32_t s = cell_items_[item];
        const double* t = &transforms_[s * (d * d + d)];
        const double* last = t + d * d;
        double lambda[4];
        double rest = 1.0;
        bool inside = true;
        for (std::size_t r = 0; r < d; ++r) {
            double sum = 0.0;
            // The inverse matrix applied to the offset from the last corner gives the weights of
            // the other corners, and the last corner takes what remains of 1. With corners (1,0),
            // (0,1) and last (0,0), the point (0.25, 0.25) gets 0.25, 0.25 and 0.5.
            for (std::size_t k = 0; k < d; ++k) sum += t[r * d + k] * (p[k] - last[k]);
            lambda[r] = sum;
            rest -= sum;
            if (sum < -BARYCENTRIC_EPS) {
                inside = false;
                break;
            }
        }
        // Accepted weights are passed on unclamped, so one on the boundary can be negative by a
        // rounding error.
        if (!inside || rest < -BARYCENTRIC_EPS) continue;
        lambda[d] = rest;
        for (std::size_t r = 0; r <= d; ++r) weights[r] = lambda[r];
        return static_cast<std::int64_t>(s);
    }
    return -1;
}

// ---- LinearInterpolator

LinearInterpolator::LinearInterpolator(std::shared_ptr<const DelaunayMesh> mesh, std::vector<double> values)
    : mesh_(std::move(mesh)), values_(std::move(values)) {
    // The pointer test must come before the size test, which dereferences the mesh.
    if (!mesh_) throw ValueError("a linear interpolator needs a triangulation");
    if (values_.size() != mesh_->num_points())
        throw ValueError("one value per sample point is needed: " + std::to_string(mesh_->num_points()) +
                         " points, " + std::to_string(values_.size()) + " values");
}

LinearInterpolator::LinearInterpolator(int dim, std::vector<double> points, std::vector<double> values)
    : LinearInterpolator(std::make_shared<const DelaunayMesh>(dim, std::move(points)), std::move(values)) {}

double LinearInterpolator::at(const double* p) const {
    // Left uninitialised on purpose: when locate returns -1 it has not filled them, and blend
    // returns before reading them.
    double weights[4];
    return blend(mesh_->locate(p, weights), weights);
}

// Corner order must match the order in which locate wrote the weights. Weights 0.25, 0.25, 0.5 on
// values 10, 20, 30 give 22.5. A NaN corner spoils the sum even at weight 0, since 0 times NaN is
// NaN.
double LinearInterpolator::blend(std::int64_t s, const double* weights) const {
    if (s < 0) return NaN;
    const auto d = static_cast<std::size_t>(mesh_->dim());
    const std::uint32_t* corner = &mesh_->simplices()[static_cast<std::size_t>(s) * (d + 1)];
    double sum = 0.0;
    for (std::size_t c = 0; c <= d; ++c) sum += weights[c] * values_[corner[c]];
    return sum;
}

std::vector<double> LinearInterpolator::operator()(std::span<const double> queries) const {
    const auto d = static_cast<std::size_t>(mesh_->dim());
    if (queries.size() % d != 0)
        throw ValueError("query coordinates must come in rows of " + std::to_string(d));
    std::vector<double> out(queries.size() / d);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = at(&queries[i * d]);
    return out;
}

// ---- NearestIndex

namespace {

// Presents the flat row-major vector to nanoflann through the member names it requires. It holds a
// pointer, so the vector must outlive the tree.
struct Cloud {
    const std::vector<double>* points;
    std::size_t dim;
    [[nodiscard]] std::size_t kdtree_get_point_count() const { return points->size() / dim; }
    [[nodiscard]] double kdtree_get_pt(std::size_t i, std::size_t axis) const {
        return (*points)[i * dim + axis];
    }
    template <class Box>
    bool kdtree_get_bbox(Box& /*box*/) const {
        // Returning false tells nanoflann to compute the bounding box itself.
        return false;
    }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, -1,
                                                   std::uint32_t>;

}  // namespace

// `cloud` must be declared before `tree`: members are initialised in that order, and the tree
// keeps a reference to the cloud.
struct NearestIndex::Tree {
    Cloud cloud;
    KdTree tree;
    Tree(const std::vector<double>* points, int dim)
        : cloud{points, static_cast<std::size_t>(dim)},
          tree(dim, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {
        tree.buildIndex();
    }
};

NearestIndex::NearestIndex(int dim, std::vector<double> points) : dim_(dim), points_(std::move(points)) {
    check_points(dim_, points_);
    if (points_.empty()) throw ValueError("a nearest-sample interpolator needs at least one sample");
    if (num_points() > std::numeric_limits<std::uint32_t>::max()) throw ValueError("too many sample points");
    // The tree points at this object's own points_, so the index is built only after the vector
    // has been moved into place, and that vector must not change afterwards.
    tree_ = std::make_unique<Tree>(&points_, dim_);
}

// Defined here, where Tree is a complete type, because destroying the unique_ptr needs its
// definition.
NearestIndex::~NearestIndex() = default;

// Runs a search for one neighbour and drops the distance. The index starts at 0, a valid sample
// since the constructor refuses an empty cloud.
std::size_t NearestIndex::nearest(const double* p) const {
    std::uint32_t index = 0;
    double distance = 0.0;
    nanoflann::KNNResultSet<double, std::uint32_t> result(1);
    result.init(&index, &distance);
    tree_->tree.findNeighbors(result, p, nanoflann::SearchParams());
    return index;
}

// ---- NearestInterpolator

NearestInterpolator::NearestInterpolator(std::shared_ptr<const NearestIndex> index,
                                         std::vector<double> values)
    : index_(std::move(index)), values_(std::move(values)) {
    if (!index_) throw ValueError("a nearest-sample interpolator needs its sample index");
    if (values_.size() != index_->num_points())
        throw ValueError("one value per sample point is needed: " + std::to_string(index_->num_points()) +
                         " points, " + std::to_string(values_.size()) + " values");
}

NearestInterpolator::NearestInterpolator(int dim, std::vector<double> points, std::vector<double> values)
    : NearestInterpolator(std::make_shared<const NearestIndex>(dim, std::move(points)), std::move(values)) {}

double NearestInterpolator::at(const double* p) const {
    return values_[index_->nearest(p)];
}

std::vector<double> NearestInterpolator::operator()(std::span<const double> queries) const {
    const auto d = static_cast<std::size_t>(index_->dim());
    if (queries.size() % d != 0)
        throw ValueError("query coordinates must come in rows of " + std::to_string(d));
    std::vector<double> out(queries.size() / d);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = at(&queries[i * d]);
    return out;
}

}  // namespace vexo::builder::construction::quiverglyph
