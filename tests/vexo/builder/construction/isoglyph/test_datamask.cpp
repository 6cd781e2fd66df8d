// A contour is drawn only where its points have data: on a lattice with
// cells left out (a masked raster), its bands stop at the cells without a
// value; over scattered points, they stop where no point is near.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contour_frames.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/frame/scenejournal.hpp"

namespace {

namespace iso = vexo::builder::construction::isoglyph;
using contour_frames::contour_frame;
using vexo::Json;
using vexo::State;

struct Points {
    std::vector<double> x, y, v;
};

// Every polygon the option's bands draw (the host's form: each band's
// pieces of the triangles, "var polys=[...]" in its drawing function).
std::vector<std::vector<std::array<double, 2>>> band_polygons(const Json& option) {
    std::vector<std::vector<std::array<double, 2>>> out;
    for (const Json& series : option.at("series")) {
        const std::string ri = series.at("renderItem").get<std::string>();
        const std::size_t from = ri.find("var polys=") + 10;
        const std::size_t to = ri.find(";var ch=", from);
        for (const Json& polygon : Json::parse(ri.substr(from, to - from))) {
            std::vector<std::array<double, 2>> points;
            for (const Json& p : polygon) points.push_back({p[0].get<double>(), p[1].get<double>()});
            out.push_back(std::move(points));
        }
    }
    return out;
}

std::array<double, 2> centroid(const std::vector<std::array<double, 2>>& polygon) {
    double x = 0, y = 0;
    for (const auto& p : polygon) {
        x += p[0];
        y += p[1];
    }
    return {x / static_cast<double>(polygon.size()), y / static_cast<double>(polygon.size())};
}

Json filled(const Points& points, State& state) {
    state.set("contour.fill", "FILLED");
    state.set("contour.delta", 5);
    vexo::builder::VizFrame frame = contour_frame(points.x, points.y, points.v);
    return std::get<Json>(iso::process_2D_isoglyph_echarts(frame, state).object);
}

std::vector<std::string> journal(State& state, const char* entry) {
    std::vector<std::string> out;
    for (const Json& text : vexo::builder::ensure_scenejournal(state).entry(entry)) out.push_back(text.get<std::string>());
    return out;
}

// A raster of nx × ny cells of steps dx, dy, written as x, y, value with
// the cells outside an ellipse (and a notch cut into it) left out, as a
// country's elevation model outside its border is: for several shapes,
// steps and magnitudes, every band piece lies in a cell whose corners hold
// values, the bands cover the cells that do, and the page is told what was
// left out.
TEST(ContourDataMask, BandsOfAMaskedLatticeStopAtTheCellsWithoutValues) {
    struct Shape {
        int nx, ny;
        double dx, dy, x0, y0, scale;
    };
    const Shape shapes[] = {
        {24, 16, 1.0, 1.0, 0.0, 0.0, 1.0},
        {9, 40, 0.5, 2.0, -3.0, 100.0, 1e-6},
        {40, 40, 0.001, 0.001, 45.2, 7.1, 1e5},
        {31, 7, 250.0, 30.0, 1e6, -2e3, 3.0},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.nx) + " x " + std::to_string(s.ny));
        Points points;
        std::set<std::pair<int, int>> present;
        for (int i = 0; i < s.nx; ++i) {
            for (int j = 0; j < s.ny; ++j) {
                const double u = (i + 0.5) / s.nx * 2 - 1, w = (j + 0.5) / s.ny * 2 - 1;
                const bool inside = u * u + w * w <= 1.0 && !(u > 0.2 && std::fabs(w) < 0.25);
                if (!inside) continue;
                present.insert({i, j});
                points.x.push_back(s.x0 + i * s.dx);
                points.y.push_back(s.y0 + j * s.dy);
                points.v.push_back(s.scale * (std::sin(3 * u) + w * w));
            }
        }
        State state;
        const Json option = filled(points, state);
        const auto polygons = band_polygons(option);
        ASSERT_FALSE(polygons.empty());
        double area = 0;
        for (const auto& polygon : polygons) {
            const auto [cx, cy] = centroid(polygon);
            const int i = static_cast<int>(std::floor((cx - s.x0) / s.dx));
            const int j = static_cast<int>(std::floor((cy - s.y0) / s.dy));
            int corners = 0;
            for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) corners += present.count({i + di, j + dj});
            EXPECT_GE(corners, 3) << "a band piece at (" << cx << ", " << cy << ") in a cell without values";
            for (std::size_t k = 0; k < polygon.size(); ++k) {
                const auto& a = polygon[k];
                const auto& b = polygon[(k + 1) % polygon.size()];
                area += (a[0] * b[1] - b[0] * a[1]) / 2;
            }
        }
        // The cells with four corners of values are covered whole (a
        // triangle's half of the others).
        int whole = 0;
        for (const auto& [i, j] : present) {
            whole += present.count({i + 1, j}) && present.count({i, j + 1}) && present.count({i + 1, j + 1});
        }
        EXPECT_GE(std::fabs(area), 0.98 * whole * s.dx * s.dy);
        const auto warnings = journal(state, "warnings");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("span cells of their lattice"), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(" left out"), std::string::npos) << warnings[0];
        EXPECT_EQ(journal(state, "errors"), std::vector<std::string>());
    }
}

// Scattered points with a hole, and points in an L: no band reaches into
// the hole or across the L's inner corner; points spread evenly over a
// square lose no more than a sliver along their hull.
TEST(ContourDataMask, BandsOverScatteredPointsStopWhereNoPointIsNear) {
    std::uint64_t seed = 42;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
    };
    enum class Region { Ring, Ell, Square };
    for (const Region region : {Region::Ring, Region::Ell, Region::Square}) {
        for (const int n : {400, 3000}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(region)) + " of " + std::to_string(n));
            Points points;
            while (points.x.size() < static_cast<std::size_t>(n)) {
                const double x = next() * 10, y = next() * 10;
                const bool in_hole = std::hypot(x - 5, y - 5) < 3;
                const bool off_ell = x > 4 && y > 4;
                if ((region == Region::Ring && in_hole) || (region == Region::Ell && off_ell)) continue;
                points.x.push_back(x);
                points.y.push_back(y);
                points.v.push_back(std::sin(x) + std::cos(y));
            }
            State state;
            const Json option = filled(points, state);
            const auto polygons = band_polygons(option);
            ASSERT_FALSE(polygons.empty());
            for (const auto& polygon : polygons) {
                const auto [cx, cy] = centroid(polygon);
                if (region == Region::Ring) {
                    EXPECT_GT(std::hypot(cx - 5, cy - 5), 2.0) << "a band in the hole";
                }
                if (region == Region::Ell) {
                    EXPECT_FALSE(cx > 5 && cy > 5) << "a band across the L's corner";
                }
            }
            const auto warnings = journal(state, "warnings");
            if (region == Region::Square) {
                // No hole inside: every place a unit or more inside the
                // square lies in a band; what is left out are slivers
                // along the hull.
                for (double px = 1.25; px < 9; px += 0.5) {
                    for (double py = 1.25; py < 9; py += 0.5) {
                        const bool covered = std::any_of(polygons.begin(), polygons.end(), [&](const auto& polygon) {
                            bool in = false;
                            for (std::size_t a = 0, b = polygon.size() - 1; a < polygon.size(); b = a++) {
                                if ((polygon[a][1] > py) != (polygon[b][1] > py) &&
                                    px < (polygon[b][0] - polygon[a][0]) * (py - polygon[a][1]) /
                                                 (polygon[b][1] - polygon[a][1]) + polygon[a][0])
                                    in = !in;
                            }
                            return in;
                        });
                        EXPECT_TRUE(covered) << "a hole at (" << px << ", " << py << ")";
                    }
                }
                for (const std::string& warning : warnings) {
                    const std::size_t open = warning.find("points (");
                    ASSERT_NE(open, std::string::npos) << warning;
                    EXPECT_LT(std::stod(warning.substr(open + 8)), 5.0) << warning;
                }
            } else {
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_NE(warnings[0].find("times the points' typical spacing"), std::string::npos) << warnings[0];
            }
        }
    }
}

// Contour lines keep to the same mesh: no line crosses the hole.
TEST(ContourDataMask, LinesStopWhereTheBandsDo) {
    Points points;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) {
            if (std::hypot(i - 14.5, j - 14.5) < 8) continue;
            points.x.push_back(i);
            points.y.push_back(j);
            points.v.push_back(i + 0.3 * j);
        }
    }
    State state;
    state.set("contour.fill", "LINES");
    vexo::builder::VizFrame frame = contour_frame(points.x, points.y, points.v);
    const Json option = std::get<Json>(iso::process_2D_isoglyph_echarts(frame, state).object);
    ASSERT_FALSE(option.at("series").empty());
    for (const Json& series : option.at("series")) {
        const std::string ri = series.at("renderItem").get<std::string>();
        const std::size_t from = ri.find("var lines=") + 10;
        for (const Json& line : Json::parse(ri.substr(from, ri.find(";var ch=", from) - from))) {
            for (const Json& p : line) {
                EXPECT_GE(std::hypot(p[0].get<double>() - 14.5, p[1].get<double>() - 14.5), 7.0 - 1e-9);
            }
        }
    }
}

// A lattice whose every cell misses a corner (points on a checkerboard)
// is no lattice of cells; its points are contoured as scattered points.
TEST(ContourDataMask, ACheckerboardIsContouredAsScatteredPoints) {
    Points points;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            if ((i + j) % 2 != 0) continue;
            points.x.push_back(i);
            points.y.push_back(j);
            points.v.push_back(i * j);
        }
    }
    const iso::DataMask mask = iso::mask_triangles_without_data(iso::delaunay(points.x, points.y));
    EXPECT_FALSE(mask.lattice);
    EXPECT_EQ(mask.dropped, 0u);
}

}  // namespace
