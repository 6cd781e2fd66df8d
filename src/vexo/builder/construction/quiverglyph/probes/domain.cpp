/*
 * Answers the inside test by tetrahedron lookup when there is an entry and by a box comparison
 * when there is none. The first lookup reads the record, builds the triangulation and leaves it,
 * or a null pointer for a failure, in the entry's slot through store_hull. Later ones begin at
 * stored_hull and go straight to located. A failed build does not fall back to the box.
 */
#include "vexo/builder/construction/quiverglyph/probes/domain.hpp"

#include <array>
#include <exception>
#include <memory>
#include <vector>

#include "vexo/builder/construction/quiverglyph/probes/fastgrid.hpp"
#include "vexo/builder/construction/quiverglyph/probes/record_internal.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

bool located(const DelaunayMesh& hull, double x, double y, double z) {
    const double point[3] = {x, y, z};
    double weights[4];
    return hull.locate(point, weights) >= 0;
}

}  // namespace

bool is_point_in_domain(const Json& cache, const InterpEntry& entry, double x, double y, double z) {
    if (entry) {
        if (const HullSlot hull = stored_hull(entry)) {
            // An empty optional means not tried and falls through to the build; a held null
            // pointer means a failed build, so it must be tested before the double dereference.
            return *hull != nullptr && located(**hull, x, y, z);
        }
        const std::vector<double> xs = detail::float_list(detail::record_at(cache, "x"), "x");
        const std::vector<double> ys = detail::float_list(detail::record_at(cache, "y"), "y");
        const std::vector<double> zs = detail::float_list(detail::record_at(cache, "z"), "z");
        // Thrown outside the try block below, so a malformed record reaches the caller, and the
        // slot stays untried.
        if (ys.size() != xs.size() || zs.size() != xs.size())
            throw ValueError("the scene record's x, y and z lists differ in length");
        if (xs.size() <= 3) {
            store_hull(entry, nullptr);
            return false;
        }
        std::vector<double> points;
        points.reserve(xs.size() * 3);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            points.push_back(xs[i]);
            points.push_back(ys[i]);
            points.push_back(zs[i]);
        }
        try {
            auto built = std::make_shared<const DelaunayMesh>(3, std::move(points));
            store_hull(entry, built);
            return located(*built, x, y, z);
        } catch (const std::exception&) {
            store_hull(entry, nullptr);
            return false;
        }
    }

    const Json bounds = detail::record_get(cache, "data_bounds", nullptr);
    if (!truthy(bounds)) return false;
    const auto [x_min, x_max, y_min, y_max, z_min, z_max] = detail::unpack_floats<6>(bounds, "data_bounds");
    // A NaN coordinate fails these comparisons and so counts as outside.
    return x_min <= x && x <= x_max && y_min <= y && y <= y_max && z_min <= z && z <= z_max;
}

}  // namespace vexo::builder::construction::quiverglyph
