// Gaussian smoothing of scattered values (over a k-d tree of the points)
// and the point density of a frame without a colour field (over a grid of
// its rows).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include <nanoflann.hpp>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo::builder::construction::isoglyph {

namespace {

// The points as nanoflann reads them.
struct Cloud {
    const std::vector<double>& x;
    const std::vector<double>& y;
    [[nodiscard]] std::size_t kdtree_get_point_count() const { return x.size(); }
    [[nodiscard]] double kdtree_get_pt(std::size_t i, std::size_t dim) const {
        return dim == 0 ? x[i] : y[i];
    }
    template <class Box>
    bool kdtree_get_bbox(Box& /*box*/) const {
        return false;
    }
};

using Tree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 2, std::uint32_t>;

// A radius query that keeps no list: it hands every point within the
// radius (its squared distance included: <=) to a visitor.
template <class Visit>
class WithinRadius {
public:
    WithinRadius(double radius_squared, Visit& visit)
        : radius_squared_(radius_squared),
          // The tree keeps points strictly below worstDist().
          bound_(std::nextafter(radius_squared, std::numeric_limits<double>::infinity())),
          visit_(visit) {}
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool full() const { return true; }
    bool addPoint(double distance_squared, std::uint32_t index) {
        if (distance_squared <= radius_squared_) {
            visit_(distance_squared, index);
            ++count_;
        }
        return true;
    }
    [[nodiscard]] double worstDist() const { return bound_; }

private:
    double radius_squared_;
    double bound_;
    Visit& visit_;
    std::size_t count_ = 0;
};

template <class Visit>
void visit_within(const Tree& tree, const std::array<double, 2>& query, double radius, Visit& visit) {
    WithinRadius<Visit> result(radius * radius, visit);
    tree.findNeighbors(result, query.data(), nanoflann::SearchParams(32, 0.0F, false));
}

}  // namespace

std::vector<double> _smooth_scattered(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& values, double sigma) {
    if (!(sigma > 0)) return values;
    const std::size_t n = values.size();
    std::vector<double> smoothed(n);
    if (n == 0) return smoothed;
    const Cloud cloud{x, y};
    Tree tree(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    tree.buildIndex();
    const double radius = 3.0 * sigma;
    const double two_sigma2 = 2.0 * sigma * sigma;
    // Every point reads the input values only, so blocks of points run on
    // the pool; each point's sum follows the tree's own order.
    parallel_blocks(n, 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            double weighted = 0.0;
            double weights = 0.0;
            auto visit = [&](double distance_squared, std::uint32_t index) {
                const double w = std::exp(-distance_squared / two_sigma2);
                weighted += w * values[index];
                weights += w;
            };
            visit_within(tree, {x[i], y[i]}, radius, visit);
            smoothed[i] = weights > 0 ? weighted / weights : values[i];
        }
    });
    return smoothed;
}

namespace {

// The rows sorted into a grid of square cells, row-major: the rows of cell
// c are order[starts[c]] to order[starts[c + 1] - 1], so that a run of
// cells along a grid row holds one run of `order`. Beside each, in the
// same order, its x and y from the grid's corner as 4-byte floats, which
// settle all but the rows within their rounding of a circle's edge.
struct RowGrid {
    double x0 = 0.0, y0 = 0.0, side = 1.0;
    std::size_t nx = 1, ny = 1;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> order;
    std::vector<float> offsets;  // x, y of order[k] at 2k, 2k + 1

    [[nodiscard]] std::size_t column_of(double x) const {
        const double c = std::floor((x - x0) / side);
        return c <= 0.0 ? 0 : std::min(nx - 1, static_cast<std::size_t>(c));
    }
    [[nodiscard]] std::size_t row_of(double y) const {
        const double c = std::floor((y - y0) / side);
        return c <= 0.0 ? 0 : std::min(ny - 1, static_cast<std::size_t>(c));
    }
};

// The grid's cells: about two rows a cell, none narrower than 1/1024 of the
// radius (a point then spans at most 2049 grid rows) nor wider than a
// quarter of it, and at most kMaxCells of them.
constexpr double kRowsPerCell = 2.0;
constexpr double kFinestShare = 1.0 / 1024.0;
constexpr double kCoarsestShare = 0.25;
constexpr std::size_t kMaxCells = std::size_t{1} << 26;

}  // namespace

std::vector<double> point_density(const std::vector<double>& x, const std::vector<double>& y,
                                  const DensityRows& rows) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<double> density(n, 0.0);
    const std::size_t total = std::min(rows.x.size(), rows.y.size());
    if (n == 0 || total == 0) return density;
    if (total >= std::numeric_limits<std::uint32_t>::max()) {
        throw ValueError("a point density counts at most 4294967294 rows; this frame holds " + std::to_string(total) +
                         ": filter the rows, or colour the contours by a field");
    }
    const auto row_x = [&](std::size_t i) { return rows.x[i] / rows.x_divisor; };
    const auto row_y = [&](std::size_t i) { return rows.y[i] / rows.y_divisor; };
    const auto counted = [&](std::size_t i) { return std::isfinite(row_x(i)) && std::isfinite(row_y(i)); };
    // The rows' box.
    double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
    std::size_t finite = 0;
    for (std::size_t i = 0; i < total; ++i) {
        if (!counted(i)) continue;
        ++finite;
        x_lo = std::min(x_lo, row_x(i));
        x_hi = std::max(x_hi, row_x(i));
        y_lo = std::min(y_lo, row_y(i));
        y_hi = std::max(y_hi, row_y(i));
    }
    if (finite == 0) return density;
    const double span = std::max(x_hi - x_lo, y_hi - y_lo);
    const double radius = span > 0 ? span / 10.0 : 1.0;
    const double radius_squared = radius * radius;
    const double area = 3.141592653589793 * radius * radius;

    RowGrid grid;
    grid.x0 = x_lo;
    grid.y0 = y_lo;
    const double width = x_hi - x_lo, height = y_hi - y_lo;
    double side = std::sqrt(width * height * kRowsPerCell / static_cast<double>(finite));
    side = std::clamp(std::isfinite(side) ? side : 0.0, radius * kFinestShare, radius * kCoarsestShare);
    const auto cells_along = [](double extent, double s) { return static_cast<std::size_t>(extent / s) + 1; };
    while (static_cast<double>(cells_along(width, side)) * static_cast<double>(cells_along(height, side)) >
           static_cast<double>(kMaxCells)) {
        side *= 2.0;
    }
    grid.side = side;
    grid.nx = cells_along(width, side);
    grid.ny = cells_along(height, side);
    const std::size_t cells = grid.nx * grid.ny;
    // Sorted by counting: each row's cell counted, the counts summed into
    // the cells' starts, then each row put in place.
    grid.starts.assign(cells + 1, 0);
    for (std::size_t i = 0; i < total; ++i) {
        if (counted(i)) ++grid.starts[grid.row_of(row_y(i)) * grid.nx + grid.column_of(row_x(i)) + 1];
    }
    std::partial_sum(grid.starts.begin(), grid.starts.end(), grid.starts.begin());
    grid.order.resize(finite);
    grid.offsets.resize(2 * finite);
    {
        std::vector<std::uint32_t> next(grid.starts.begin(), grid.starts.end() - 1);
        for (std::size_t i = 0; i < total; ++i) {
            if (!counted(i)) continue;
            const std::uint32_t k = next[grid.row_of(row_y(i)) * grid.nx + grid.column_of(row_x(i))]++;
            grid.order[k] = static_cast<std::uint32_t>(i);
            grid.offsets[2 * k] = static_cast<float>(row_x(i) - x_lo);
            grid.offsets[2 * k + 1] = static_cast<float>(row_y(i) - y_lo);
        }
    }
    // How far a squared distance from the floats may lie from the exact
    // one near the circle's edge: each float within 2^-24 of its offset
    // (at most the box's width or height), the rest within the doubles'
    // rounding.
    const double rounding = std::ldexp(width + height, -23);
    const double unsure = 4.0 * (radius + rounding) * rounding + 2.0 * rounding * rounding + 1e-12 * radius_squared;
    // A cell is taken whole only when it lies inside the circle by this
    // much to spare: a row's cell, found by rounding, may lie a few units
    // of the last place beyond its cell's edge.
    const double spare = 1e-9 * radius + 1e-12 * (std::fabs(x_lo) + std::fabs(y_lo) + width + height);
    parallel_blocks(n, 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t q = begin; q < end; ++q) {
            const double qx = x[q], qy = y[q];
            if (!std::isfinite(qx) || !std::isfinite(qy)) continue;
            std::size_t count = 0;
            // The rows within the radius of cells [a, b] of grid row `line`.
            const double ux = qx - x_lo, uy = qy - y_lo;
            const auto test = [&](std::size_t line, std::size_t a, std::size_t b) {
                const std::size_t base = line * grid.nx;
                for (std::uint32_t k = grid.starts[base + a]; k < grid.starts[base + b + 1]; ++k) {
                    const double fx = grid.offsets[2 * k] - ux, fy = grid.offsets[2 * k + 1] - uy;
                    const double rough = fx * fx + fy * fy;
                    if (rough < radius_squared - unsure) {
                        ++count;
                    } else if (rough <= radius_squared + unsure) {
                        const std::size_t i = grid.order[k];
                        const double dx = row_x(i) - qx, dy = row_y(i) - qy;
                        if (dx * dx + dy * dy <= radius_squared) ++count;
                    }
                }
            };
            const std::size_t first = grid.row_of(qy - radius), last = grid.row_of(qy + radius);
            for (std::size_t line = first; line <= last; ++line) {
                const double bottom = grid.y0 + static_cast<double>(line) * grid.side, top = bottom + grid.side;
                const double near = qy < bottom ? bottom - qy : qy > top ? qy - top : 0.0;
                const double far = std::max(std::fabs(qy - bottom), std::fabs(top - qy));
                if (near > radius + spare) continue;
                const double reach = std::sqrt(std::max(0.0, radius_squared - near * near)) + spare;
                const std::size_t a = grid.column_of(qx - reach), b = grid.column_of(qx + reach);
                // The cells wholly inside the circle: within `inside` of qx
                // along x, over the cell's whole height.
                const double inside = far < radius ? std::sqrt(radius_squared - far * far) - spare : -1.0;
                std::ptrdiff_t in_a = 0, in_b = -1;
                if (inside > 0.0) {
                    in_a = static_cast<std::ptrdiff_t>(std::ceil((qx - inside - grid.x0) / grid.side));
                    in_b = static_cast<std::ptrdiff_t>(std::floor((qx + inside - grid.x0) / grid.side)) - 1;
                    in_a = std::max(in_a, static_cast<std::ptrdiff_t>(a));
                    in_b = std::min(in_b, static_cast<std::ptrdiff_t>(b));
                }
                if (in_a > in_b) {
                    test(line, a, b);
                    continue;
                }
                const std::size_t base = line * grid.nx;
                count += grid.starts[base + static_cast<std::size_t>(in_b) + 1] -
                         grid.starts[base + static_cast<std::size_t>(in_a)];
                if (static_cast<std::size_t>(in_a) > a) test(line, a, static_cast<std::size_t>(in_a) - 1);
                if (static_cast<std::size_t>(in_b) < b) test(line, static_cast<std::size_t>(in_b) + 1, b);
            }
            density[q] = static_cast<double>(count) / area;
        }
    });
    return density;
}

std::vector<double> point_density(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    return point_density(x, y, DensityRows{std::span<const double>(x.data(), n), std::span<const double>(y.data(), n)});
}

std::optional<DensityRows> every_row_of(const VizFrame& frame, double x_divisor, double y_divisor) {
    const Column* x = frame.extra_column(framekeys::X_EVERY_ROW);
    const Column* y = frame.extra_column(framekeys::Y_EVERY_ROW);
    if (x == nullptr || y == nullptr || x->type() != ColumnType::Float64 || y->type() != ColumnType::Float64 ||
        x->size() != y->size()) {
        return std::nullopt;
    }
    return DensityRows{x->float64_values(), y->float64_values(), x_divisor, y_divisor};
}

}  // namespace vexo::builder::construction::isoglyph
