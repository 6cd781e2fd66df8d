// Contour-line extraction over the Delaunay triangulation, checked by hand
// on small point sets, and the level rule lines and bands share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "contour_frames.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace iso = vexo::builder::construction::isoglyph;
using Point = std::array<double, 2>;
using Points = std::vector<Point>;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Points reversed(Points p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// A closed path as its distinct points rotated to start at `start`, in the
// counter-clockwise direction.
Points canonical_loop(const Points& loop) {
    Points ring(loop.begin(), loop.end() - 1);
    // Counter-clockwise: positive signed area.
    double area = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        area += a[0] * b[1] - b[0] * a[1];
    }
    if (area < 0) std::reverse(ring.begin(), ring.end());
    const auto first = std::min_element(ring.begin(), ring.end());
    std::rotate(ring.begin(), first, ring.end());
    return ring;
}

TEST(ContourLevels, EvenlySpacedStrictlyInside) {
    EXPECT_EQ(iso::contour_levels(0.0, 2.0, 3), (std::vector<double>{0.5, 1.0, 1.5}));
    EXPECT_EQ(iso::contour_levels(0.0, 10.0, 4), (std::vector<double>{2.0, 4.0, 6.0, 8.0}));
    for (const std::int64_t none : {0, -1, -2, -7}) EXPECT_TRUE(iso::contour_levels(0.0, 1.0, none).empty());
}

TEST(ContourLines, FourPointsCrossingPointsInOrder) {
    const auto lines = iso::_extract_contours_delaunay({0, 4, 2, 2}, {0, 0, 3, -1}, {0, 2, 2, 0}, 1);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->vmin, 0.0);
    EXPECT_EQ(lines->vmax, 2.0);
    ASSERT_EQ(lines->paths.size(), 1u);
    EXPECT_EQ(lines->paths[0].level, 1.0);
    const Points expected = {{1.0, 1.5}, {2.0, 1.0}, {3.0, -0.5}};
    const Points& got = lines->paths[0].points;
    EXPECT_TRUE(got == expected || got == reversed(expected)) << got.size();
}

TEST(ContourLines, ClosedLoopAroundAPeakRepeatsItsFirstPoint) {
    const auto lines =
        iso::_extract_contours_delaunay({0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, {1, 0, 0, 0, 0}, 1);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->paths.size(), 1u);
    const Points& loop = lines->paths[0].points;
    ASSERT_EQ(loop.size(), 5u);
    EXPECT_EQ(loop.front(), loop.back());
    EXPECT_EQ(canonical_loop(loop), (Points{{-0.5, 0.0}, {0.0, -0.5}, {0.5, 0.0}, {0.0, 0.5}}));
}

TEST(ContourLines, NullResults) {
    struct Case {
        const char* what;
        std::vector<double> x, y, v;
        std::int64_t levels;
    };
    const Case cases[] = {
        {"two points", {0, 1}, {0, 1}, {0, 1}, 3},
        {"non-finite leaves two", {0, 1, kNan, 2}, {0, 1, 2, kInf}, {0, 1, 2, 3}, 3},
        {"one value everywhere", {0, 1, 0, 1}, {0, 0, 1, 1}, {4, 4, 4, 4}, 3},
        {"no levels", {0, 4, 2, 2}, {0, 0, 3, -1}, {0, 2, 2, 0}, 0},
        {"one triangle gives a lone segment", {0, 1, 0}, {0, 0, 1}, {0, 1, 2}, 1},
        {"two separate segments", {0, 4, 2, 2}, {0, 0, 3, -1}, {0, 0, 2, 2}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(iso::_extract_contours_delaunay(c.x, c.y, c.v, c.levels).has_value()) << c.what;
    }
}

TEST(ContourLines, NonFinitePointsTakeNoPart) {
    // A NaN value at a fifth point that would otherwise change the range.
    const auto lines =
        iso::_extract_contours_delaunay({0, 4, 2, 2, 9}, {0, 0, 3, -1, 9}, {0, 2, 2, 0, kNan}, 1);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->vmax, 2.0);
    EXPECT_EQ(lines->paths[0].points.size(), 3u);
}

TEST(ContourLines, CollinearPointsSpanNoTriangleAndGiveNoLines) {
    // Values that differ: only the flat set stops the lines (qhull would
    // refuse it).
    EXPECT_FALSE(iso::_extract_contours_delaunay({0, 1, 2, 3}, {0, 1, 2, 3}, {1, 2, 3, 4}, 2));
    EXPECT_FALSE(iso::_extract_contours_delaunay({0, 1, 2, 3}, {5, 5, 5, 5}, {1, 2, 3, 4}, 2));
    EXPECT_TRUE(iso::_build_filled_contour_series({0, 1, 2, 3}, {1, 3, 5, 7}, {1, 2, 3, 4}, 2, {"#000000"},
                                                  vexo::Json::object())
                    .series.empty());
}

TEST(ContourLines, SharedEdgesGiveIdenticalPointsAndLevelsAscend) {
    // A smooth field on a jittered grid: every path's consecutive points
    // are distinct and every level lies strictly inside the range.
    std::vector<double> x, y, v;
    for (int i = 0; i < 15; ++i) {
        for (int j = 0; j < 15; ++j) {
            const double px = i + 0.31 * std::sin(7.0 * i + 3.0 * j);
            const double py = j + 0.27 * std::cos(5.0 * i - 2.0 * j);
            x.push_back(px);
            y.push_back(py);
            v.push_back(std::hypot(px - 7.0, py - 7.0));
        }
    }
    const auto lines = iso::_extract_contours_delaunay(x, y, v, 4);
    ASSERT_TRUE(lines.has_value());
    double previous = -1.0;
    std::size_t loops = 0;
    for (const auto& path : lines->paths) {
        EXPECT_GE(path.level, previous);
        previous = path.level;
        EXPECT_GT(path.level, lines->vmin);
        EXPECT_LT(path.level, lines->vmax);
        ASSERT_GE(path.points.size(), 3u);
        for (std::size_t k = 1; k < path.points.size(); ++k) EXPECT_NE(path.points[k], path.points[k - 1]);
        // The inner circles lie at about the level's distance from the centre.
        if (path.level < 6.0) {
            for (const auto& p : path.points)
                EXPECT_NEAR(std::hypot(p[0] - 7.0, p[1] - 7.0), path.level, 0.35);
        }
        if (path.points.front() == path.points.back()) ++loops;
    }
    // The inner circles close inside the point set.
    EXPECT_GE(loops, 2u);

    // A plane is interpolated exactly: every point lies on its level line.
    std::vector<double> plane;
    for (std::size_t k = 0; k < x.size(); ++k) plane.push_back(x[k] + 2.0 * y[k]);
    const auto straight = iso::_extract_contours_delaunay(x, y, plane, 5);
    ASSERT_TRUE(straight.has_value());
    EXPECT_EQ(straight->paths.size(), 5u);  // one open line per level, across the whole set
    for (const auto& path : straight->paths) {
        for (const auto& p : path.points) EXPECT_NEAR(p[0] + 2.0 * p[1], path.level, 1e-9);
    }
}

TEST(ContourLines, RegularGridsAndRepeatedPositions) {
    // A regular grid (every cell co-circular) with a repeated position: the
    // triangulation still covers the grid and the repeat takes no part.
    auto [x, y, v] = contour_frames::grid_points(
        10, [](int i, int j) { return (i - 4.5) * (i - 4.5) + (j - 4.5) * (j - 4.5); });
    x.push_back(3.0);
    y.push_back(3.0);
    v.push_back(20.0);
    const iso::Triangulation tri = iso::delaunay(x, y);
    EXPECT_EQ(tri.triangles.size(), 2u * 9u * 9u);
    for (const auto& t : tri.triangles) {
        for (const auto k : t) EXPECT_LT(k, 100u);
        // Counter-clockwise.
        const auto& a = tri.points[t[0]];
        const auto& b = tri.points[t[1]];
        const auto& c = tri.points[t[2]];
        EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0);
    }
    const auto lines = iso::_extract_contours_delaunay(x, y, v, 3);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->vmin, 0.5);
    EXPECT_EQ(lines->vmax, 40.5);
    // Level 10.5 closes around the centre; 30.5 leaves the grid and falls
    // apart into four arcs. 20.5 is the grid's own value at (0, 4), (0, 5)
    // and the like: it meets each side at two corners and runs along the
    // side between them, where the values are 20.5 all along, so that it
    // closes too.
    ASSERT_EQ(lines->paths.size(), 6u);
    for (const auto& path : lines->paths) {
        EXPECT_EQ(path.points.front() == path.points.back(), path.level != 30.5) << path.level;
        for (const auto& p : path.points) {
            EXPECT_GE(p[0], 0.0);
            EXPECT_LE(p[0], 9.0);
        }
    }
}

}  // namespace

namespace {

// Levels that pass through the data's own values: whole-number heights on a
// whole-number level (a cone of |i - 7| + |j - 7| on a 15 × 15 grid, levels
// 2, 4, ..., 12). Each inner level is one closed diamond through the grid's
// corners, every point of it on the level, instead of falling apart where
// it meets a corner.
TEST(ContourLines, LevelsThroughCornersOfTheDataStayWhole) {
    const auto [x, y, v] =
        contour_frames::grid_points(15, [](int i, int j) { return std::abs(i - 7) + std::abs(j - 7); });
    const auto lines = iso::_extract_contours_delaunay(x, y, v, 6);
    ASSERT_TRUE(lines.has_value());
    for (const double level : {2.0, 4.0, 6.0}) {
        std::vector<const iso::ContourPath*> paths;
        for (const auto& path : lines->paths) {
            if (path.level == level) paths.push_back(&path);
        }
        ASSERT_EQ(paths.size(), 1u) << "level " << level;
        const Points& loop = paths[0]->points;
        EXPECT_EQ(loop.front(), loop.back()) << "level " << level;
        for (const Point& p : loop) {
            EXPECT_NEAR(std::abs(p[0] - 7.0) + std::abs(p[1] - 7.0), level, 1e-9) << "level " << level;
        }
        // The diamond reaches its four tips, corners of the grid.
        for (const Point tip : {Point{7.0 - level, 7.0}, Point{7.0 + level, 7.0}, Point{7.0, 7.0 - level},
                                Point{7.0, 7.0 + level}}) {
            EXPECT_NE(std::find(loop.begin(), loop.end(), tip), loop.end()) << "level " << level;
        }
    }
}

TEST(ContourLines, ALevelThroughTwoOfFivePointsRunsThroughThem) {
    // A centre of 2 and outer values 0, 1, 0, 1: level 1 runs through the
    // two outer points of value 1 and the midpoints towards the zeros,
    // instead of being left out.
    const auto lines =
        iso::_extract_contours_delaunay({0, 1, 0, -1, 0}, {0, 0, 1, 0, -1}, {2, 0, 1, 0, 1}, 1);
    ASSERT_TRUE(lines.has_value());
    // The two points lie on the outer edge, where the line meets the edge
    // and turns back: two arcs, from one of them to the other, that
    // together go round the centre.
    ASSERT_EQ(lines->paths.size(), 2u);
    std::set<Point> middles;
    for (const auto& path : lines->paths) {
        ASSERT_EQ(path.points.size(), 3u);
        EXPECT_EQ((std::set<Point>{path.points.front(), path.points.back()}),
                  (std::set<Point>{{0.0, 1.0}, {0.0, -1.0}}));
        middles.insert(path.points[1]);
    }
    EXPECT_EQ(middles, (std::set<Point>{{-0.5, 0.0}, {0.5, 0.0}}));
}

}  // namespace
