// Band clipping of triangles and the filled contour bands: band edges,
// colours, names and the renderItem text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vexo/builder/construction/isoglyph/isoglyph.hpp"
#include "vexo/builder/construction/isoglyph/isoglyph_internal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace {

namespace iso = vexo::builder::construction::isoglyph;
using iso::Polygon;
using vexo::Json;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Each corner is {x, y, value}, and a clip cuts on the value. The expected lists also fix the
// order of the output: walk the edges from corner 0, write the edge's start if it is inside, then
// the crossing if the edge has one. A change that starts elsewhere or turns the other way gives
// the same shape but fails here.
TEST(BandClipping, HandCheckedCases) {
    struct Case {
        const char* what;
        bool above;
        Polygon poly;
        double level;
        Polygon expected;
    };
    // Values 0, 2, 2, so at level 1 corner 0 is alone on the low side. Edge 0 runs from value 0 to
    // 2 and crosses halfway, at (1, 0, 1); edge 2 comes back from 2 to 0 and crosses at (0, 1, 1).
    const Polygon tri = {{0, 0, 0}, {2, 0, 2}, {0, 2, 2}};
    const Case cases[] = {
        {"above: enters on edge 0, leaves on edge 2",
         true,
         tri,
         1,
         {{1, 0, 1}, {2, 0, 2}, {0, 2, 2}, {0, 1, 1}}},
        {"below: keeps vertex 0", false, tri, 1, {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}}},
        {"wholly inside", true, tri, 0, tri},
        {"wholly outside", true, tri, 3, {}},
        {"empty polygon", true, {}, 1, {}},
        {"one vertex inside", false, {{1, 1, 0}}, 1, {{1, 1, 0}}},
        {"one vertex outside", true, {{1, 1, 0}}, 1, {}},
        {"on the level counts inside for both",
         false,
         {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
         1,
         {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}},
        {"a vertex on the level is repeated by its crossing",
         true,
         {{0, 0, 1}, {2, 0, 2}, {0, 2, 0}},
         1,
         {{0, 0, 1}, {2, 0, 2}, {1, 1, 1}, {0, 0, 1}}},
        {"a hexagon alternating across the level gives a crossing on every edge",
         true,
         {{0, 0, 2}, {2, 0, 0}, {4, 0, 2}, {4, 2, 0}, {2, 2, 2}, {0, 2, 0}},
         1,
         {{0, 0, 2}, {1, 0, 1}, {3, 0, 1}, {4, 0, 2}, {4, 1, 1}, {3, 2, 1}, {2, 2, 2}, {1, 2, 1}, {0, 1, 1}}},
    };
    for (const Case& c : cases) {
        const Polygon got =
            c.above ? iso::_clip_polygon_above(c.poly, c.level) : iso::_clip_polygon_below(c.poly, c.level);
        // Exact comparison works here because the crossings in the table fall at the middle or the
        // end of an edge, which binary fractions hold without rounding.
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(BandClipping, TriangleCrossingTwoLevels) {
    // Values 0, 3, 6 along x; the band [2, 4] is a strip across the middle:
    // the first clip enters on edge 0 and leaves on edge 2, the second cuts
    // the top off.
    const Polygon skewed = {{0, 0, 0}, {6, 0, 6}, {0, 6, 3}};
    // At level 2, edge 0 (value 0 to 6) is cut a third of the way along, at x = 2, and edge 2
    // (value 3 back to 0) a third of the way down from y = 6, at y = 4. Corner 0 goes, so three
    // corners become four.
    const Polygon above = iso::_clip_polygon_above(skewed, 2);
    EXPECT_EQ(above, (Polygon{{2, 0, 2}, {6, 0, 6}, {0, 6, 3}, {0, 4, 2}}));
    // The second clip works on the result of the first. Its edge from value 6 to 3 meets level 4
    // at two thirds, giving (2, 4, 4), and the one from value 2 to 6 meets it halfway, giving (4,
    // 0, 4); the corner with value 6 is replaced by these two.
    const Polygon band = iso::_clip_polygon_below(above, 4);
    const Polygon expected = {{2, 0, 2}, {4, 0, 4}, {2, 4, 4}, {0, 6, 3}, {0, 4, 2}};
    // The sizes must agree before the loop indexes both lists. The corners are compared with a
    // tolerance because two thirds has no exact binary form.
    ASSERT_EQ(band.size(), expected.size());
    for (std::size_t k = 0; k < band.size(); ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(band[k][c], expected[k][c], 1e-12) << k;
    }
    // Both results are new lists: the triangle is unchanged for the next band.
    EXPECT_EQ(skewed, (Polygon{{0, 0, 0}, {6, 0, 6}, {0, 6, 3}}));
}

// The last digit of each colour is its index in the palette, so a colour found in a series tells
// which entry was picked.
std::vector<std::string> ten_colors() {
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i) out.push_back("#00000" + std::to_string(i));
    return out;
}

// A square of points with values rising along x from `lo` to `hi`.
struct Field {
    std::vector<double> x, y, v;
};
// 25 points, 5 by 5, each row and column slightly slanted. The value depends on x alone: x runs
// from 0 to 4.04 (i = 4, j = 4), so dividing by 4.04 maps it to lo at the first point and hi at
// the last. The bands are therefore strips across x.
Field ramp(double lo, double hi) {
    Field f;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            f.x.push_back(i + 0.01 * j);
            f.y.push_back(j + 0.02 * i);
            f.v.push_back(lo + (hi - lo) * (i + 0.01 * j) / 4.04);
        }
    }
    return f;
}

// Reads the colour between the quotes after the first "fill:'" in the drawing text; the 6 is the
// length of that marker. The text must contain the marker.
std::string color_in(const Json& series) {
    const std::string ri = series["renderItem"].get<std::string>();
    const std::size_t at = ri.find("fill:'") + 6;
    return ri.substr(at, ri.find('\'', at) - at);
}

TEST(FilledBands, EdgesColoursAndNames) {
    struct Case {
        double lo, hi;
        std::int64_t levels;
        std::string title;
        std::vector<std::string> names;
        std::vector<int> colors;
    };
    // The colours follow from band middles taken with the two outer edges moved out by 1, held to
    // the data range. For 0 to 1 with 3 levels the first band is [-1, 0.25], its middle -0.375 is
    // held to 0 and picks colour 0; the next has middle 0.375, times 9 is 3.375, colour 3. For 0
    // to 100 the first middle is (-1 + 25) / 2 = 12, and 0.12 times 9 rounds to 1. The names show
    // the data's own ends, not the widened ones, in four significant digits.
    const Case cases[] = {
        {0, 100, 3, "", {"0 \u2013 25", "25 \u2013 50", "50 \u2013 75", "75 \u2013 100"}, {1, 3, 6, 8}},
        {0, 1, 3, "", {"0 \u2013 0.25", "0.25 \u2013 0.5", "0.5 \u2013 0.75", "0.75 \u2013 1"}, {0, 3, 6, 9}},
        {0,
         1,
         3,
         "Depth",
         {"Depth: 0 \u2013 0.25", "Depth: 0.25 \u2013 0.5", "Depth: 0.5 \u2013 0.75", "Depth: 0.75 \u2013 1"},
         {0, 3, 6, 9}},
        {0, 10, 0, "", {"0 \u2013 10"}, {4}},  // t 0.5 of ten colours: 4.5 rounds to 4
        {0, 123456, 1, "", {"0 \u2013 6.173e+04", "6.173e+04 \u2013 1.235e+05"}, {2, 7}},
    };
    for (const Case& c : cases) {
        const Field f = ramp(c.lo, c.hi);
        const iso::FilledBands bands =
            iso::_build_filled_contour_series(f.x, f.y, f.v, c.levels, ten_colors(), Json::object(), c.title);
        EXPECT_EQ(bands.vmin, c.lo);
        // The top value comes out of a multiplication and a division by 4.04, so it may differ
        // from hi in the last bits; the lowest is lo plus zero and is compared exactly.
        EXPECT_DOUBLE_EQ(bands.vmax, c.hi);
        // There is one band more than there are levels: n levels cut the range into n + 1 parts.
        // The check stops the test here if the count is off, since the loop below indexes by it.
        ASSERT_EQ(bands.series.size(), c.names.size()) << c.title;
        for (std::size_t b = 0; b < c.names.size(); ++b) {
            const Json& s = bands.series[b];
            EXPECT_EQ(s["name"], c.names[b]);
            EXPECT_EQ(color_in(s), ten_colors()[c.colors[b]]) << c.names[b];
            const std::string ri = s["renderItem"].get<std::string>();
            // The bands stack in the order of their values, as z2 is the band's index. The closing
            // "};" is part of the search so that an index such as 1 cannot match the start of 10.
            EXPECT_NE(ri.find("z2:" + std::to_string(b) + "};"), std::string::npos);
        }
    }
}

TEST(FilledBands, SeriesShapeAndPolygonText) {
    // One band over one triangle: the polygon text is the triangle itself.
    const iso::FilledBands bands = iso::_build_filled_contour_series(
        {0, 2, 0}, {0, 0, 2}, {0, 1, 2}, 0, {"#AA0000", "#00BB00", "#0000CC"}, Json::object());
    ASSERT_EQ(bands.series.size(), 1u);
    const Json& s = bands.series[0];
    // The keys are compared as a list, so their order in the object is checked too, not just their
    // presence.
    std::vector<std::string> keys;
    for (const auto& item : s.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "name", "coordinateSystem", "data", "renderItem",
                                              "clip", "tooltip"}));
    EXPECT_EQ(s["type"], "custom");
    EXPECT_EQ(s["coordinateSystem"], "cartesian2d");
    EXPECT_EQ(s["clip"], true);
    EXPECT_EQ(s["tooltip"], (Json{{"show", true},
                                  {"formatter", "__JSFN__" + std::string(vexo::builder::JS_TOOLTIP_HELPERS) +
                                                    "return _escHtml(params.seriesName);"}}));
    // A custom series calls renderItem once per data item. One item is enough, because a single
    // call draws the whole band as a group.
    EXPECT_EQ(s["data"].size(), 1u);
    const std::string ri = s["renderItem"].get<std::string>();
    // rfind with position 0 matches at the start of the text or not at all, which makes this a
    // "starts with" test. The three brackets open the list of polygons, the first polygon and its
    // first point. The check of params.context makes later calls within the same rendering pass
    // return at once.
    EXPECT_EQ(
        ri.rfind("__JSFN__if(params.context.rendered)return;params.context.rendered=true;var polys=[[[", 0),
        0u);
    // The three corners, in the triangulation's counter-clockwise order.
    EXPECT_NE(ri.find("[0.0,0.0]"), std::string::npos);
    EXPECT_NE(ri.find("[2.0,0.0]"), std::string::npos);
    EXPECT_NE(ri.find("[0.0,2.0]"), std::string::npos);
    // The fill is the middle colour of three: with no levels the one band runs from -1 to 3, its
    // middle 1 is half of the range 0 to 2, and 0.5 times 2 picks index 1. The stroke has the
    // fill's colour, so neighbouring pieces show no gaps between them.
    const std::string body =
        "]]];var ch=[];for(var p=0;p<polys.length;p++){var pts=[];for(var i=0;i<polys[p].length;i++)"
        "{pts.push(api.coord(polys[p][i]));}ch.push({type:'polygon',shape:{points:pts},style:{fill:'#00BB00',"
        "stroke:'#00BB00',lineWidth:1.5}});}return {type:'group',children:ch,z2:0};";
    // Without this check a text shorter than the expected ending would make the subtraction below
    // wrap around, and substr would throw instead of failing the test plainly.
    ASSERT_GE(ri.size(), body.size());
    EXPECT_EQ(ri.substr(ri.size() - body.size()), body);
}

TEST(FilledBands, EarlyResultsAndNonFinitePoints) {
    const std::vector<std::string> pal = {"#000000"};
    // Runs the builder with 3 levels and expects no series, but still a range. When the points
    // cannot be triangulated the range falls back to 0 and 1; when they can but hold one value,
    // that value is both ends.
    const auto empty_with = [&](const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& v, double vmin, double vmax) {
        const iso::FilledBands b = iso::_build_filled_contour_series(x, y, v, 3, pal, Json::object());
        EXPECT_TRUE(b.series.empty());
        EXPECT_EQ(b.vmin, vmin);
        EXPECT_EQ(b.vmax, vmax);
    };
    // Two points make no triangle.
    empty_with({0, 1}, {0, 1}, {0, 1}, 0.0, 1.0);
    empty_with({0, 1, 2, 3}, {5, 5, 5, 5}, {0, 1, 2, 3}, 0.0, 1.0);          // no spread in y
    empty_with({0, 1, 0, 1}, {0, 0, 1, 1}, {4.5, 4.5, 4.5, 4.5}, 4.5, 4.5);  // one value
    empty_with({0, 1, kNan, 0}, {0, 0, 1, 1}, {1, 2, 3, kNan}, 0.0, 1.0);    // two finite points

    // A non-finite point takes no part in the range.
    const iso::FilledBands b = iso::_build_filled_contour_series({0, 1, 0, 1, 7}, {0, 0, 1, 1, 7},
                                                                 {1, 2, 3, 4, kNan}, 1, pal, Json::object());
    EXPECT_EQ(b.vmin, 1.0);
    EXPECT_EQ(b.vmax, 4.0);
    // An empty palette has no colour to pick for a band, which is reported as an IndexError once
    // the input is otherwise good enough to draw.
    EXPECT_THROW(
        (void)iso::_build_filled_contour_series({0, 1, 0}, {0, 0, 1}, {0, 1, 2}, 1, {}, Json::object()),
        vexo::IndexError);
}

TEST(FilledBands, NamesFromDataStayTextAndColoursStayInTheirStrings) {
    // The name is shown as written; the band's tooltip escapes it.
    const iso::FilledBands b = iso::_build_filled_contour_series({0, 1, 0}, {0, 0, 1}, {0, 1, 2}, 0, {"#1'2"},
                                                                 Json::object(), "<b>T&C</b>");
    ASSERT_EQ(b.series.size(), 1u);
    // The title goes in front with ": ", and the range 0 to 2 comes from the three values, since
    // zero levels give one band over all of them.
    EXPECT_EQ(b.series[0]["name"], "<b>T&C</b>: 0 \u2013 2");
    // A colour cannot close its JavaScript string.
    EXPECT_NE(b.series[0]["renderItem"].get<std::string>().find("fill:'#1\\u00272'"), std::string::npos);
}

}  // namespace

namespace {

TEST(FilledBands, PolygonCoordinatesRoundToFourDecimals) {
    // One band over one triangle whose corners need rounding: the text holds
    // each coordinate as round_to(value, 4) in its shortest form.
    const std::vector<std::vector<double>> corners = {{1.00005, 0.00015, 12345.67895},
                                                      {-0.00004, 2.67455, 7.123456789}};
    for (const auto& xs : corners) {
        // These y values have few decimals, so rounding leaves them alone and the expected text
        // below can format them directly.
        const std::vector<double> ys = {0.0, 0.5, 3.0};
        const iso::FilledBands b =
            iso::_build_filled_contour_series(xs, ys, {0, 1, 2}, 0, {"#000000"}, Json::object());
        ASSERT_EQ(b.series.size(), 1u);
        const std::string ri = b.series[0]["renderItem"].get<std::string>();
        // With no levels the triangle is not cut, so its three corners appear as they are. Each
        // pair is searched for by itself because the triangulation may start at another corner
        // than the input does.
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string pair =
                "[" + vexo::format_float(vexo::round_to(xs[k], 4)) + "," + vexo::format_float(ys[k]) + "]";
            EXPECT_NE(ri.find(pair), std::string::npos) << pair;
        }
    }
}

}  // namespace

namespace {

// A bumpy field on n × n jittered points, with one point made non-finite.
struct Bumps {
    std::vector<double> x, y, v;
};
// The sine and cosine offsets stay within 0.37 and 0.29 of a step, so the points are irregular yet
// the same on every run. The value is a product of waves, which gives hills and pits, plus a
// slight slope along x.
Bumps bumps(int n) {
    Bumps f;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double px = i + 0.37 * std::sin(7.0 * i + 3.0 * j);
            const double py = j + 0.29 * std::cos(5.0 * i - 2.0 * j);
            f.x.push_back(px);
            f.y.push_back(py);
            f.v.push_back(std::sin(px / 3.0) * std::cos(py / 4.0) + 0.01 * px);
        }
    }
    // Index 5 is the point i = 0, j = 5 for the sizes used here. Its position stays finite and its
    // value alone is not a number, so the tests filter on v.
    f.v[5] = kNan;
    return f;
}

// The polygon text of a band series' renderItem.
std::string polygons_of(const Json& series) {
    // Returns the text from after "var polys=", which is 10 characters long, up to the ";var ch="
    // that follows the array.
    const std::string ri = series["renderItem"].get<std::string>();
    const std::size_t start = ri.find("var polys=") + 10;
    return ri.substr(start, ri.find(";var ch=") - start);
}

TEST(FilledBands, OneTriangulationServesLinesAndBands) {
    // Lines and bands on a triangulation made once are those that the two
    // operations make from the points, each triangulating them itself.
    const Bumps f = bumps(20);
    const std::vector<std::string> pal = {"#000000", "#777777", "#FFFFFF"};
    std::vector<double> x, y, v;
    // Drops the non-finite point and keeps the others in order. The shared triangulation refers to
    // points by index, so x, y and v must be filtered together, and the same order is needed for
    // results that compare equal exactly.
    for (std::size_t k = 0; k < f.x.size(); ++k) {
        if (!std::isfinite(f.v[k])) continue;
        x.push_back(f.x[k]);
        y.push_back(f.y[k]);
        v.push_back(f.v[k]);
    }
    const iso::Triangulation tri = iso::delaunay(x, y);
    // Level count 0 is included because it is the edge case where a field has no lines to trace
    // but still one band.
    for (const int levels : {0, 1, 6}) {
        const auto own_lines = iso::_extract_contours_delaunay(f.x, f.y, f.v, levels);
        const auto shared_lines = iso::contour_lines(tri, v, levels);
        ASSERT_EQ(own_lines.has_value(), shared_lines.has_value()) << levels;
        if (own_lines) {
            EXPECT_EQ(shared_lines->vmin, own_lines->vmin);
            EXPECT_EQ(shared_lines->vmax, own_lines->vmax);
            ASSERT_EQ(shared_lines->paths.size(), own_lines->paths.size());
            for (std::size_t p = 0; p < own_lines->paths.size(); ++p) {
                EXPECT_EQ(shared_lines->paths[p].level, own_lines->paths[p].level);
                EXPECT_EQ(shared_lines->paths[p].points, own_lines->paths[p].points);
            }
        }
        const iso::FilledBands own_bands =
            iso::_build_filled_contour_series(f.x, f.y, f.v, levels, pal, Json::object(), "H");
        const iso::FilledBands shared_bands = iso::filled_contour_bands(tri, v, levels, pal, "H");
        EXPECT_EQ(shared_bands.series, own_bands.series) << levels;
        EXPECT_EQ(shared_bands.vmin, own_bands.vmin);
        EXPECT_EQ(shared_bands.vmax, own_bands.vmax);
        EXPECT_EQ(own_bands.series.size(), static_cast<std::size_t>(levels) + 1);
    }
    // Guards against the loop passing with no lines on either side: with six levels this field
    // must have some.
    EXPECT_TRUE(iso::contour_lines(tri, v, 6).has_value());

    // One value everywhere, and values that do not match the points.
    const std::vector<double> flat(v.size(), 2.5);
    // A flat field has no range to put levels in, so there are no lines, and the bands come back
    // empty with the one value as both ends, as they do when built from points.
    EXPECT_FALSE(iso::contour_lines(tri, flat, 3).has_value());
    const iso::FilledBands flat_bands = iso::filled_contour_bands(tri, flat, 3, pal);
    EXPECT_TRUE(flat_bands.series.empty());
    EXPECT_EQ(flat_bands.vmin, 2.5);
    EXPECT_EQ(flat_bands.vmax, 2.5);
    // One value less than the points. Values are matched to points by index, so a wrong length is
    // refused with a ValueError by both operations.
    const std::vector<double> short_values(v.begin(), v.end() - 1);
    EXPECT_THROW((void)iso::contour_lines(tri, short_values, 3), vexo::ValueError);
    EXPECT_THROW((void)iso::filled_contour_bands(tri, short_values, 3, pal), vexo::ValueError);
}

TEST(FilledBands, ManyTrianglesKeepTheTriangleOrderInEveryBand) {
    // Enough triangles to be clipped in several blocks: every band holds the
    // polygons that clipping each triangle in turn gives, in triangle order.
    const Bumps f = bumps(80);
    std::vector<double> x, y, v;
    for (std::size_t k = 0; k < f.x.size(); ++k) {
        if (!std::isfinite(f.v[k])) continue;
        x.push_back(f.x[k]);
        y.push_back(f.y[k]);
        v.push_back(f.v[k]);
    }
    const iso::Triangulation tri = iso::delaunay(x, y);
    // 6399 finite points give close to twice as many triangles (2n - 2 less the points on the
    // hull). The test means little with few triangles, so it stops if this ever falls to 10000 or
    // below.
    ASSERT_GT(tri.triangles.size(), 10000u);
    const int levels = 5;
    const iso::FilledBands bands = iso::filled_contour_bands(tri, v, levels, {"#000000"});
    ASSERT_EQ(bands.series.size(), static_cast<std::size_t>(levels) + 1);

    // Five levels between two outer edges make seven edges and six bands. The outer edges lie 1
    // beyond the data, so clipping at them leaves a triangle as it is.
    std::vector<double> edges{bands.vmin - 1.0};
    for (const double level : iso::contour_levels(bands.vmin, bands.vmax, levels)) edges.push_back(level);
    edges.push_back(bands.vmax + 1.0);
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        std::string text = "[";
        // The corner that the series should carry as its one data item: the first corner of the
        // band's first polygon, unrounded, unlike the polygon text. While it is empty no polygon
        // has been written, so it also tells when a comma is needed.
        std::vector<double> first;
        for (const auto& corners : tri.triangles) {
            Polygon triangle;
            for (const auto k : corners) triangle.push_back({tri.points[k][0], tri.points[k][1], v[k]});
            const Polygon above = iso::_clip_polygon_above(triangle, edges[band]);
            // Fewer than three corners enclose no area. A triangle that touches the band in one
            // corner can leave such a remnant, and it must not appear in the text.
            if (above.size() < 3) continue;
            const Polygon inside = iso::_clip_polygon_below(above, edges[band + 1]);
            if (inside.size() < 3) continue;
            if (first.empty()) {
                first = {inside[0][0], inside[0][1]};
            } else {
                text += ',';
            }
            text += '[';
            for (std::size_t k = 0; k < inside.size(); ++k) {
                if (k) text += ',';
                text += "[" + vexo::format_float(vexo::round_to(inside[k][0], 4)) + "," +
                        vexo::format_float(vexo::round_to(inside[k][1], 4)) + "]";
            }
            text += ']';
        }
        text += ']';
        const Json& series = bands.series[band];
        // Compared as a plain truth value so that a mismatch names the band without printing two
        // very long texts.
        EXPECT_TRUE(polygons_of(series) == text) << "band " << band;
        EXPECT_EQ(series["data"], Json::array({Json(first)})) << "band " << band;
    }
}

TEST(JsonNumbers, QuickWritersGiveTheTextsOfTheGeneralOnes) {
    // Shortest round-trip text, whole numbers with ".0", an exponent outside
    // [1e-4, 1e16); rounded to four decimals first for round4.
    std::vector<double> values = {0.0,        -0.0,
                                  1.0,        -3.0,
                                  0.1,        1e-4,
                                  9.99e-5,    1e-5,
                                  -2.5e-5,    5e-5,
                                  0.00015,    0.5,
                                  1.0 / 3,    2.0 / 3,
                                  1e11,       99999999999.99995,
                                  1e15,       999999999999999.9,
                                  1e16,       1.5e14,
                                  123456.789, 12345.00005,
                                  1.00005,    -7.123456789,
                                  1e300,      5e-324,
                                  2.67455,    0.30000000000000004};
    // A fixed non-zero start gives the same sequence on every run. Zero would not do, as shifts
    // and exclusive-ors keep it at zero.
    std::uint64_t state = 88172645463325252ull;
    for (int k = 0; k < 20000; ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Shifting by 11 leaves 53 bits, the precision of a double, and the divisor is 2 to the
        // power 53, so the quotient lies in [0, 1) and the mantissa in [-1, 1). The power of ten
        // then runs from -20 to 19, which covers both sides of the limits where the text changes
        // to an exponent.
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        values.push_back(mantissa * std::pow(10.0, static_cast<int>(state % 40) - 20));
    }
    for (const double value : values) {
        std::string fast;
        iso::internal::append_float(fast, value);
        EXPECT_EQ(fast, vexo::format_float(value)) << value;
        std::string rounded;
        // The quick writer must give what rounding first and formatting afterwards gives.
        iso::internal::append_round4(rounded, value);
        EXPECT_EQ(rounded, vexo::format_float(iso::internal::round4(value))) << value;
    }
}

// The signed area of a ring or polygon of points.
template <class Points>
double signed_area(const Points& ring) {
    // Sums the cross products of neighbouring points, the last joined to the first, and halves the
    // sum. It is positive for a counter-clockwise ring and negative for a clockwise one: (0,0),
    // (2,0), (0,2) gives 0 + 4 + 0, so 2. Just x and y are read, so polygons that carry a value as
    // third number work too.
    double twice = 0.0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto& a = ring[k];
        const auto& b = ring[(k + 1) % ring.size()];
        twice += a[0] * b[1] - b[0] * a[1];
    }
    return twice / 2;
}

// A page draws each band as its own rings, merged from the band's pieces
// of the triangles: for fields with hills and pits (bands with holes and
// several parts), a field with values exactly on the levels and a ramp
// (every band one strip), the rings' signed areas sum to the area of the
// pieces clipping gives, band by band, every band but the outer ones is a
// handful of rings, not a piece per triangle, and a ring around a pit or
// hill inside a band runs clockwise (a hole). The series carry the host's
// names and colours.
TEST(MergedBands, RingsHoldTheAreaOfTheirPiecesWithTheirHoles) {
    struct Case {
        const char* name;
        std::vector<double> x, y, v;
        int levels;
        bool holes;
    };
    std::vector<Case> cases;
    {
        const Bumps f = bumps(80);
        Case c{"bumps", {}, {}, {}, 5, true};
        for (std::size_t k = 0; k < f.x.size(); ++k) {
            if (!std::isfinite(f.v[k])) continue;
            c.x.push_back(f.x[k]);
            c.y.push_back(f.y[k]);
            c.v.push_back(f.v[k]);
        }
        cases.push_back(std::move(c));
    }
    {
        // A bowl: its bands are rings around the lowest point; values on a
        // lattice, many exactly on a level (0.25 steps of x*x + y*y).
        Case c{"bowl on its levels", {}, {}, {}, 3, true};
        for (int i = -20; i <= 20; ++i) {
            for (int j = -20; j <= 20; ++j) {
                c.x.push_back(i / 10.0);
                c.y.push_back(j / 10.0);
                // Rounds x*x + y*y to quarters. The values run from 0 to 8, so three levels fall
                // at 2, 4 and 6, which are quarters themselves: i = j = 10 gives 200 / 100 = 2,
                // exactly on a level. Such points test that merging copes with repeated corners
                // and pieces that only touch.
                c.v.push_back(std::round((i * i + j * j) / 100.0 * 4) / 4);
            }
        }
        cases.push_back(std::move(c));
    }
    {
        const Field f = ramp(0, 10);
        cases.push_back({"ramp", f.x, f.y, f.v, 4, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const iso::Triangulation tri = iso::delaunay(c.x, c.y);
        const auto [lo, hi] = std::minmax_element(c.v.begin(), c.v.end());
        std::vector<double> edges{*lo - 1.0};
        for (const double level : iso::contour_levels(*lo, *hi, c.levels)) edges.push_back(level);
        edges.push_back(*hi + 1.0);
        // Takes the edges rather than a level count, so the test must build them as above; the
        // result has one entry for each pair of neighbouring edges.
        const std::vector<iso::BandRings> bands = iso::merged_band_rings(tri, c.v, edges);
        ASSERT_EQ(bands.size(), edges.size() - 1);
        double whole = 0.0;
        bool any_hole = false;
        for (std::size_t band = 0; band < bands.size(); ++band) {
            double pieces = 0.0;
            std::size_t piece_count = 0;
            for (const auto& corners : tri.triangles) {
                Polygon triangle;
                for (const auto k : corners) triangle.push_back({tri.points[k][0], tri.points[k][1], c.v[k]});
                // The first clip may return nothing; the second then gets an empty polygon and
                // returns an empty one, which the size check drops.
                const Polygon inside =
                    iso::_clip_polygon_below(iso::_clip_polygon_above(triangle, edges[band]), edges[band + 1]);
                if (inside.size() < 3) continue;
                pieces += signed_area(inside);
                ++piece_count;
            }
            // Holes count as negative, so the sum is the band's net area. A hole turned the wrong
            // way would be added instead of taken off, and the comparison with the pieces would
            // fail.
            double rings = 0.0;
            for (const auto& ring : bands[band].rings) {
                const double area = signed_area(ring);
                rings += area;
                any_hole = any_hole || area < 0;
            }
            // The tolerance grows with the area but does not fall below 1e-9, so small and empty
            // bands are not held to an impossible precision.
            EXPECT_NEAR(rings, pieces, 1e-9 * std::max(1.0, std::fabs(pieces))) << "band " << band;
            // Bands of few pieces cannot show that merging took place. Above 50 pieces the rings
            // must number less than a twentieth: 200 pieces allow at most 9 rings.
            if (piece_count > 50) {
                EXPECT_LT(bands[band].rings.size() * 20, piece_count) << "band " << band;
            }
            whole += rings;
        }
        EXPECT_GT(whole, 0.0);
        // Checked in both directions: the hilly fields must give at least one clockwise ring, and
        // the ramp, whose bands are plain strips, must give none.
        EXPECT_EQ(any_hole, c.holes);
    }
}

TEST(MergedBands, TheSeriesNameAndColourTheBandsAsTheHostsDo) {
    const Field f = ramp(0, 10);
    const iso::Triangulation tri = iso::delaunay(f.x, f.y);
    const std::vector<std::string> pal = {"#000000", "#777777", "#FFFFFF"};
    const iso::FilledBands host = iso::filled_contour_bands(tri, f.v, 3, pal, "H");
    const iso::FilledBands page = iso::merged_filled_contour_bands(tri, f.v, 3, pal, "H");
    ASSERT_EQ(page.series.size(), host.series.size());
    EXPECT_EQ(page.vmin, host.vmin);
    EXPECT_EQ(page.vmax, host.vmax);
    for (std::size_t k = 0; k < host.series.size(); ++k) {
        EXPECT_EQ(page.series[k]["name"], host.series[k]["name"]);
        EXPECT_EQ(page.series[k]["tooltip"], host.series[k]["tooltip"]);
        const std::string ri = page.series[k]["renderItem"].get<std::string>();
        const std::string colour = host.series[k]["renderItem"].get<std::string>();
        const std::size_t fill = colour.find("fill:'");
        ASSERT_NE(fill, std::string::npos);
        // The 15 characters are "fill:'" (6), a colour such as #777777 (7) and the closing quote
        // with its comma (2), so the whole colour is compared and not a prefix of it.
        EXPECT_NE(ri.find(colour.substr(fill, 15)), std::string::npos) << ri.substr(ri.size() - 200);
        EXPECT_NE(ri.find("z2:" + std::to_string(k)), std::string::npos);
    }
    // Two values for 25 points: the merged form refuses a wrong length just as the other form
    // does.
    EXPECT_THROW((void)iso::merged_filled_contour_bands(tri, {1.0, 2.0}, 3, pal), vexo::ValueError);
}

}  // namespace
