// The Delaunay triangulation shared by the contour and vector-field marks:
// the triangles of scattered, gridded and repeated points are Delaunay,
// counter-clockwise and cover the hull; sets that span no triangle are
// refused with their cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vexo/builder/construction/delaunay.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"

namespace {

using vexo::builder::construction::delaunay_tetrahedra;
using vexo::builder::construction::delaunay_triangles;
using vexo::builder::construction::on_one_line;

using Point = std::array<double, 2>;

// Twice the signed area of the triangle o, a, b: positive when it turns counter-clockwise, zero
// when the three lie on one line. For (0, 0), (1, 0), (0, 1) it is 1.
double cross(const Point& o, const Point& a, const Point& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The area of the convex hull (monotone chain).
double hull_area(std::vector<Point> p) {
    // The chain needs the points in order of x, then y. Repeats are dropped after sorting, which
    // puts them side by side; 0 and -0.0 compare equal and merge too.
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    // Each of the two passes pushes a point at most once, so twice the point count is room enough.
    std::vector<Point> hull(2 * p.size());
    std::size_t k = 0;
    // Lower chain, left to right: the last point is popped while the turn to the new one is not
    // strictly left, which also drops points in the middle of an edge.
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
        hull[k++] = p[i];
    }
    // Upper chain, right to left from the point before the last. The bound t keeps this pass from
    // popping the finished lower chain.
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
        hull[k++] = p[i - 1];
    }
    // The upper chain ends on the starting point, which is already at index 0, so its second copy
    // is cut off.
    hull.resize(k - 1);
    double area = 0.0;
    // Shoelace sum: each edge adds twice the signed area of its triangle with the origin, and the
    // modulo closes the last edge back to the first point.
    for (std::size_t i = 0; i < hull.size(); ++i) area += cross({0, 0}, hull[i], hull[(i + 1) % hull.size()]);
    return area / 2;
}

// Whether d lies strictly inside the circle through a, b, c (counter-clockwise),
// beyond a rounding margin.
bool inside_circle(const Point& a, const Point& b, const Point& c, const Point& d) {
    // With d moved to the origin, the sign of a 3 × 3 determinant decides: positive inside the
    // circle, zero on it, negative outside. For the corners (0, 0), (1, 0), (0, 1) and d = (1, 1)
    // the terms are -2 + 1 + 1 = 0, since d lies on the circle.
    const double adx = a[0] - d[0], ady = a[1] - d[1];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1];
    const double det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
                       (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
                       (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
    // The margin is absolute, so a point on the circle whose determinant rounds to slightly above
    // zero still counts as not inside.
    return det > 1e-9;
}

// Checks the triangles of the points: indices in range, each counter-
// clockwise, none holding another point in its circumcircle, together
// covering the hull; returns the indices that take part.
std::vector<bool> check_delaunay(const std::vector<double>& x, const std::vector<double>& y,
                                 const std::vector<std::uint32_t>& corners) {
    const std::size_t n = x.size();
    std::vector<Point> points(n);
    for (std::size_t k = 0; k < n; ++k) points[k] = {x[k], y[k]};
    EXPECT_EQ(corners.size() % 3, 0u);
    std::vector<bool> used(n, false);
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_LT(corners[t + c], n);
            if (corners[t + c] < n) used[corners[t + c]] = true;
        }
        const Point& a = points[corners[t]];
        const Point& b = points[corners[t + 1]];
        const Point& c = points[corners[t + 2]];
        const double twice = cross(a, b, c);
        // Strictly positive, so a flat triangle fails as well as a clockwise one.
        EXPECT_GT(twice, 0.0) << "triangle " << t / 3 << " is not counter-clockwise";
        area += twice / 2;
        // The triangle's own corners need no exception: with d equal to a corner the determinant
        // is 0. The same holds for a repeat of a corner.
        for (std::size_t k = 0; k < n; ++k)
            EXPECT_FALSE(inside_circle(a, b, c, points[k])) << "point " << k << " in triangle " << t / 3;
    }
    // A missing triangle makes the sum too small and an overlapping one makes it too large, which
    // the circle test alone would not show.
    EXPECT_NEAR(area, hull_area(points), 1e-9 * std::max(1.0, hull_area(points)));
    return used;
}

}  // namespace

TEST(DelaunayTriangles, ScatteredGriddedAndRepeatedPoints) {
    struct Case {
        std::string name;
        std::vector<double> x, y;
    };
    std::vector<Case> cases;
    {
        Case scattered{"scattered", {}, {}};
        // The fixed seed gives the same 300 points on every run, so a failure can be repeated.
        vexo::Random rng(7);
        for (int k = 0; k < 300; ++k) {
            scattered.x.push_back(rng.uniform() * 6 - 3);
            scattered.y.push_back(rng.uniform() * 2 + 100);  // off the origin, not square
        }
        cases.push_back(scattered);
    }
    {
        // Every cell of a grid has four points on one circle: one of the two
        // diagonals is taken, either is Delaunay.
        Case grid{"grid", {}, {}};
        // Steps of 0.5 and 0.25 are exact in binary, so the four corners of a cell lie exactly on
        // one circle and the ties are real ones.
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 9; ++j) {
                grid.x.push_back(i * 0.5);
                grid.y.push_back(j * 0.25);
            }
        cases.push_back(grid);
    }
    cases.push_back({"one triangle", {0, 1, 0}, {0, 0, 1}});
    // The centre lies inside the circle through the corners, so no triangle of three corners is
    // allowed; four triangles meet at the centre.
    cases.push_back({"a square and its centre", {0, 1, 1, 0, 0.5}, {0, 0, 1, 1, 0.5}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto corners = delaunay_triangles(c.x, c.y);
        const auto used = check_delaunay(c.x, c.y, corners);
        // No position repeats in these cases, so every point has to be a corner, including those
        // along a straight hull edge that hull_area leaves out.
        EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    }
}

TEST(DelaunayTriangles, OfRepeatedPositionsTheFirstTakesPart) {
    // Points 4 and 6 repeat points 1 and 4; point 5 lies at -0.0 where point 0 lies at 0.
    const std::vector<double> x{0, 1, 1, 0, 1, 0.0, 1, 0.5};
    const std::vector<double> y{0, 0, 1, 1, 0, -0.0, 0, 0.4};
    const auto corners = delaunay_triangles(x, y);
    const auto used = check_delaunay(x, y, corners);
    // Eight points hold five positions. The area and circle checks accept whichever copy is used,
    // so only this comparison pins the choice to the lowest index.
    EXPECT_EQ(used, (std::vector<bool>{true, true, true, true, false, false, false, true}));
}

TEST(DelaunayTriangles, SetsSpanningNoTriangleAreRefusedWithTheirCause) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        std::vector<double> x, y;
        std::string message;
    };
    // The full message is compared, so rewording an error means changing it here too. Three cases
    // share the one-line cause: a single position, a sloped line and a vertical one.
    const std::vector<Case> cases = {
        {"no point", {}, {}, "Delaunay triangulation failed: fewer than three points"},
        {"two points", {0, 1}, {0, 1}, "Delaunay triangulation failed: fewer than three points"},
        {"one position", {2, 2, 2, 2}, {3, 3, 3, 3}, "Delaunay triangulation failed: the points lie on one line"},
        {"collinear", {0, 1, 2, 3, 4}, {1, 3, 5, 7, 9}, "Delaunay triangulation failed: the points lie on one line"},
        {"one x", {5, 5, 5}, {0, 2, 1}, "Delaunay triangulation failed: the points lie on one line"},
        {"not finite", {0, 1, nan}, {0, 0, 1}, "Delaunay triangulation failed: a coordinate is not finite"},
        {"infinite", {0, 1, 0}, {0, 0, inf}, "Delaunay triangulation failed: a coordinate is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)delaunay_triangles(c.x, c.y);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const vexo::RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The message picks out the cases that on_one_line has to agree with; the others fail for
        // a different cause and are not asked.
        if (c.message.find("one line") != std::string::npos) {
            EXPECT_TRUE(on_one_line(c.x, c.y));
        }
    }
    // Lists of different length are a caller's mistake and raise ValueError, unlike the
    // RuntimeError for points that span no triangle.
    EXPECT_THROW((void)delaunay_triangles(std::vector<double>{0, 1, 0}, std::vector<double>{0, 0}),
                 vexo::ValueError);
    EXPECT_FALSE(on_one_line(std::vector<double>{0, 1, 0}, std::vector<double>{0, 0, 1}));
    // Axes of very different scales: days as nanosecond time stamps against
    // a few metres.
    const double day = 86400e9;
    const double march1 = 1709251200e9;
    struct Scaled {
        const char* name;
        std::vector<double> x, y;
        bool one_line;
    };
    // The x values are near 1.7e18 and differ by about 1e14, while y differs by single metres, so
    // the answer must not depend on the units. In the second set y rises by 3 each day, which is a
    // line; in the first, two heights on the same day rule one out.
    const Scaled scaled[] = {
        {"a plane of days by metres", {march1, march1 + day, march1, march1 + 2 * day}, {0, 0, 9, 4}, false},
        {"days along a sloped line", {march1, march1 + day, march1 + 2 * day}, {1, 4, 7}, true},
        {"one day", {march1, march1, march1}, {0, 2, 9}, true},
    };
    for (const Scaled& c : scaled) EXPECT_EQ(on_one_line(c.x, c.y), c.one_line) << c.name;
    const std::vector<double> days{march1, march1 + day, march1, march1 + 2 * day};
    EXPECT_EQ(delaunay_triangles(days, std::vector<double>{0, 0, 9, 4}).size() % 3, 0u);
    // An empty result would also pass the divisibility check above, hence this separate one.
    EXPECT_FALSE(delaunay_triangles(days, std::vector<double>{0, 0, 9, 4}).empty());
}

TEST(DelaunayTetrahedra, CubeCornersAndAFlatSet) {
    std::vector<double> cube;
    // The three bits of i are the x, y and z of a corner: i = 5 gives (1, 0, 1).
    for (int i = 0; i < 8; ++i) {
        cube.push_back(i & 1);
        cube.push_back((i >> 1) & 1);
        cube.push_back((i >> 2) & 1);
    }
    // The eight corners lie on one sphere; the centre, as point 8, lies inside it.
    cube.insert(cube.end(), {0.5, 0.5, 0.5});
    const auto tetrahedra = delaunay_tetrahedra(cube);
    ASSERT_EQ(tetrahedra.size() % 4, 0u);
    // The volumes fill the cube.
    double volume = 0.0;
    // Same order as cube, because the returned indices are used to look up coordinates here.
    std::vector<double> points;
    for (int i = 0; i < 8; ++i) points.insert(points.end(), {double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
    points.insert(points.end(), {0.5, 0.5, 0.5});
    for (std::size_t t = 0; t < tetrahedra.size(); t += 4) {
        const double* a = &points[3 * tetrahedra[t]];
        double e[3][3];
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 3; ++r) e[k][r] = points[3 * tetrahedra[t + 1 + k] + r] - a[r];
        // A sixth of the determinant of the three edges from the first corner is the volume. The
        // absolute value is taken because the order of the corners is not under test.
        volume += std::abs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                           e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) /
                  6;
    }
    EXPECT_NEAR(volume, 1.0, 1e-12);
    // Points on one plane, or too few, enclose no space: the error says so
    // in those terms.
    struct Case {
        const char* what;
        std::vector<double> coords;
    };
    // The first set has five points, enough in number, but all at z = 0; the second has too few.
    // Both must give the same message apart from the count.
    const Case failing[] = {
        {"a flat set", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5, 0.5, 0}},
        {"three points", {0, 0, 0, 1, 1, 1, 2, 2, 2}},
    };
    for (Case c : failing) {
        // Three coordinates make a point, so 15 numbers are 5 points and 9 are 3; the message
        // quotes this count.
        const std::size_t n = c.coords.size() / 3;
        try {
            (void)delaunay_tetrahedra(c.coords);
            ADD_FAILURE() << c.what << " was divided";
        } catch (const vexo::RuntimeError& e) {
            EXPECT_STREQ(e.what(), ("Delaunay triangulation failed: the " + std::to_string(n) +
                                    " points are fewer than five or lie on one plane, so they enclose no space to "
                                    "interpolate in")
                                       .c_str())
                << c.what;
        }
    }
}
