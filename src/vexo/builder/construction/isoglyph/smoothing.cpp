// Gaussian smoothing of scattered values and the point density of a frame
// without a colour field, both over a k-d tree of the points.
#include <algorithm>
#include <cmath>
#include <limits>

#include <nanoflann.hpp>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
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

std::vector<double> point_density(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    std::vector<double> density(n, 0.0);
    if (n == 0) return density;
    const auto [x_lo, x_hi] = std::minmax_element(x.begin(), x.end());
    const auto [y_lo, y_hi] = std::minmax_element(y.begin(), y.end());
    const double span = std::max(*x_hi - *x_lo, *y_hi - *y_lo);
    const double radius = span > 0 ? span / 10.0 : 1.0;
    const double area = 3.141592653589793 * radius * radius;
    const Cloud cloud{x, y};
    Tree tree(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    tree.buildIndex();
    parallel_blocks(n, 256, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            std::size_t count = 0;
            auto visit = [&](double /*distance_squared*/, std::uint32_t /*index*/) { ++count; };
            visit_within(tree, {x[i], y[i]}, radius, visit);
            density[i] = static_cast<double>(count) / area;
        }
    });
    return density;
}

}  // namespace vexo::builder::construction::isoglyph
