/*
 * Checks the numeric steps behind streamlines, mostly against values worked out by hand. Scattered
 * samples are averaged onto a regular grid from their four nearest neighbours, and GridVelocity
 * interpolates linearly between the nodes. Seeds from a lattice are then integrated through that
 * field in both directions, the two traces are joined into one line, and the line is given travel
 * times. NaN carries the meaning "outside" or "stopped" from the field lookup into the traces, so
 * many checks look for NaN instead of an error.
 */
#include "vexo/builder/construction/quiverglyph/geometry/streamfield.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "vexo/core/errors.hpp"

namespace {

namespace qg = vexo::builder::construction::quiverglyph;
using qg::Point3;
using qg::Points;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A field given by a function, on the nodes of a regular grid (planar over
// x and y when `gz` is empty).
qg::GridVelocity field_on_grid(const std::vector<double>& gx, const std::vector<double>& gy,
                               const std::vector<double>& gz, Point3 (*f)(double, double, double)) {
    std::vector<double> u, v, w;
    // A planar field still needs one pass of the inner loop, so z is fixed at 0 for evaluation
    // while the axis itself is left out below. The loops run x slowest and z fastest, the order in
    // which GridVelocity reads the values.
    const std::vector<double> zs = gz.empty() ? std::vector<double>{0.0} : gz;
    for (const double x : gx) {
        for (const double y : gy) {
            for (const double z : zs) {
                const Point3 value = f(x, y, z);
                u.push_back(value[0]);
                v.push_back(value[1]);
                w.push_back(value[2]);
            }
        }
    }
    std::vector<std::vector<double>> axes = {gx, gy};
    if (!gz.empty()) axes.push_back(gz);
    return qg::GridVelocity(axes, u, v, w);
}

Point3 rotation(double x, double y, double /*z*/) {
    return {-y, x, 0.0};
}
// Each component is linear in x, y and z taken one at a time, products included, so linear
// interpolation reproduces it exactly up to rounding.
Point3 bilinear(double x, double y, double z) {
    return {1 + 2 * x - y + 0.5 * x * y, x * y * z, 3 - z};
}
Point3 constant_x(double, double, double) {
    return {1.0, 0.0, 0.0};
}

TEST(StreamGrid, ResolutionAndNodeOrder) {
    const struct {
        std::int64_t density, grid_res;
    } cases[] = {{8, 25}, {9, 27}, {10, 30}, {0, 25}, {-4, 25}};
    // The resolution is three times the density with a floor of 25: 8 gives 24 and is raised to
    // 25, while 9 gives 27. Zero and negative densities land on the floor as well.
    for (const auto& c : cases) EXPECT_EQ(qg::streamline_grid_res(c.density), c.grid_res) << c.density;

    const qg::Box6 box = {0, 24, 10, 34, 2, 50};
    const qg::ResamplingGrid flat = qg::make_resampling_grid(box, 25, true);
    // The flat grid has 25 x 25 nodes, with z held at the box's lower bound of 2 and y varying
    // fastest. Node 624 is 24 x 25 + 24, the last in both x and y.
    ASSERT_EQ(flat.node_count(), 625u);
    EXPECT_EQ(flat.node(0), (Point3{0, 10, 2}));
    EXPECT_EQ(flat.node(1), (Point3{0, 11, 2}));
    EXPECT_EQ(flat.node(25), (Point3{1, 10, 2}));
    EXPECT_EQ(flat.node(624), (Point3{24, 34, 2}));

    const qg::ResamplingGrid full = qg::make_resampling_grid(box, 25, false);
    ASSERT_EQ(full.node_count(), 15625u);
    // With the third axis present z varies fastest, in steps of (50 - 2) / 24 = 2, so node 25 is
    // the first one with the next y.
    EXPECT_EQ(full.node(1), (Point3{0, 10, 4}));
    EXPECT_EQ(full.node(25), (Point3{0, 11, 2}));
    EXPECT_EQ(full.node(15624), (Point3{24, 34, 50}));
    // The last axis value is the bound itself.
    EXPECT_EQ(qg::evenly_spaced(0.1, 0.7, 7).back(), 0.7);
    EXPECT_THROW(qg::evenly_spaced(0, 1, -1), vexo::ValueError);
}

TEST(StreamGrid, NearestFourByHand) {
    // Samples 0..4; the query at the origin sits on sample 0.
    const std::vector<double> x = {0, 1, 0, 0, 5};
    const std::vector<double> y = {0, 0, 2, 0, 5};
    const std::vector<double> z = {0, 0, 0, 4, 5};
    const qg::NearestFour near = qg::nearest_four(x, y, z, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(near.dist[0], (std::array<double, 4>{0, 1, 2, 4}));
    EXPECT_EQ(near.idx[0], (std::array<std::int64_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(near.dist[1][0], 0.0);
    // Neighbours are ordered by distance, not by index: from (1, 0, 0) sample 1 is at distance 0
    // and sample 0 at 1, then come samples 2 and 3. Sample 4 is the farthest from both queries and
    // never appears.
    EXPECT_EQ(near.idx[1], (std::array<std::int64_t, 4>{1, 0, 2, 3}));
    EXPECT_DOUBLE_EQ(near.dist[1][2], std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(near.dist[1][3], std::sqrt(17.0));

    // Three samples: the fourth place is empty (infinite, index 3), and
    // averaging through it fails.
    const qg::NearestFour three = qg::nearest_four({0, 1, 2}, {0, 0, 0}, {0, 0, 0}, {{0, 0, 0}});
    EXPECT_TRUE(std::isinf(three.dist[0][3]));
    EXPECT_EQ(three.idx[0][3], 3);
    // The placeholder index 3 equals the sample count, so it points one past the last value. Its
    // weight from an infinite distance does not excuse it from the range check.
    EXPECT_THROW(qg::idw_average({1, 2, 3}, three.idx, qg::idw_weights(three.dist)), vexo::IndexError);
}

TEST(StreamGrid, InverseDistanceWeightsByHand) {
    // Weights are reciprocal distances divided by their sum: 1, 2, 4, 4 give 1 + 0.5 + 0.25 + 0.25
    // = 2, hence 0.5, 0.25, 0.125, 0.125. A zero distance counts as 1e-12, which avoids dividing
    // by zero and lets that sample dominate with 1e12.
    const auto weights = qg::idw_weights({{1, 2, 4, 4}, {3, 3, 3, 3}, {0, 1, 2, 4}, {0, 0, 5, 5}});
    EXPECT_EQ(weights[0], (std::array<double, 4>{0.5, 0.25, 0.125, 0.125}));
    EXPECT_EQ(weights[1], (std::array<double, 4>{0.25, 0.25, 0.25, 0.25}));
    EXPECT_DOUBLE_EQ(weights[2][0], 1e12 / (1e12 + 1.75));
    const std::vector<double> u = {2, 4, 8, 8, 1, 3};
    const auto averaged =
        qg::idw_average(u, {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {4, 5, 0, 1}}, weights);
    // 2 x 0.5 + 4 x 0.25 + 8 x 0.125 + 8 x 0.125 = 4.
    EXPECT_DOUBLE_EQ(averaged[0], 4.0);
    EXPECT_DOUBLE_EQ(averaged[1], 5.5);  // the plain mean
    // The other three samples still leak in by (2 x 1 + 6 x 0.5 + 6 x 0.25) / 1e12 = 6.5e-12, so
    // this result is close to 2 but not exact.
    EXPECT_NEAR(averaged[2], 2.0, 3.5e-12 * 8);
    EXPECT_NEAR(averaged[3], 2.0, 1e-11);  // two samples on the node share it
    // A NaN among the four makes the node NaN.
    EXPECT_TRUE(std::isnan(qg::idw_average({NaN, 1, 1, 1}, {{0, 1, 2, 3}}, {weights[1]})[0]));
}

TEST(GridVelocity, LinearLookupAndOutside) {
    const std::vector<double> gx = {0, 1, 2}, gy = {-1, 0.5, 2}, gz = {0, 1, 3};
    const qg::GridVelocity field = field_on_grid(gx, gy, gz, bilinear);
    // A field linear in each coordinate is reproduced everywhere inside.
    for (const Point3 p :
         {Point3{0.3, -0.2, 2.5}, Point3{1.7, 1.9, 0.1}, Point3{2, 2, 3}, Point3{0, -1, 0}}) {
        // The last two points are corners of the grid, so the bounds themselves count as inside.
        const Point3 got = field.at(p);
        const Point3 want = bilinear(p[0], p[1], p[2]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-12) << p[0] << " " << p[1] << " " << p[2];
    }
    for (const Point3 p :
         {Point3{2.0000001, 0, 1}, Point3{-1e-9, 0, 1}, Point3{1, 0, 3.5}, Point3{NaN, 0, 1}}) {
        // There is no extrapolation and no tolerance at the edge: being 1e-9 below the first node
        // is enough to make the three components NaN. A NaN coordinate is treated the same way.
        const Point3 got = field.at(p);
        EXPECT_TRUE(std::isnan(got[0]) && std::isnan(got[1]) && std::isnan(got[2]));
    }
    // Planar: z is not looked at.
    const qg::GridVelocity planar = field_on_grid(gx, gy, {}, rotation);
    // NaN never equals itself, so this comparison also proves that both lookups returned real
    // values.
    EXPECT_EQ(planar.at({1.5, 0.25, -7}), planar.at({1.5, 0.25, 40}));
    EXPECT_DOUBLE_EQ(planar.at({1.5, 0.25, 0})[0], -0.25);

    // The 3 x 2 nodes match the six values, leaving the repeated x coordinate as the reason for
    // the error.
    EXPECT_THROW(qg::GridVelocity({{0, 0, 0}, {0, 1}}, std::vector<double>(6), std::vector<double>(6),
                                  std::vector<double>(6)),
                 vexo::ValueError);
}

TEST(GridVelocity, ResampledFromScatteredSamples) {
    // Samples on the nodes: every node takes its own sample's value.
    qg::ResamplingGrid grid;
    grid.gx = {0, 1, 2};
    grid.gy = {0, 1, 2};
    grid.gz = {0, 1, 2};
    std::vector<double> x, y, z, u, v, w;
    for (int r = 0; r < 27; ++r) {
        const Point3 p = grid.node(static_cast<std::size_t>(r));
        x.push_back(p[0]), y.push_back(p[1]), z.push_back(p[2]);
        const Point3 value = bilinear(p[0], p[1], p[2]);
        u.push_back(value[0]), v.push_back(value[1]), w.push_back(value[2]);
    }
    const qg::GridVelocity field = qg::resample_field(x, y, z, u, v, w, grid);
    // The probe lies between nodes, so it exercises averaging and interpolation together. Each
    // node's own sample is at distance 0 and outweighs neighbours at distance 1 or more by about
    // 1e12, hence the 1e-9 tolerance.
    const Point3 got = field.at({1.5, 0.5, 1.25});
    const Point3 want = bilinear(1.5, 0.5, 1.25);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1e-9);

    // All samples at one x: the x axis repeats a value.
    qg::ResamplingGrid same_x = qg::make_resampling_grid({1, 1, 0, 2, 0, 2}, 25, false);
    EXPECT_THROW(qg::resample_field({1, 1, 1, 1}, {0, 1, 2, 0}, {0, 1, 2, 2}, u, v, w, same_x),
                 vexo::ValueError);
}

// Radius of a trace row about the z axis.
double radius(const double* p) {
    return std::hypot(p[0], p[1]);
}

TEST(Rk4Trace, RotationStaysOnItsCircleBothWays) {
    const std::vector<double> g = qg::evenly_spaced(-2, 2, 9);
    for (const bool planar : {false, true}) {
        const qg::GridVelocity field =
            field_on_grid(g, g, planar ? std::vector<double>{} : qg::evenly_spaced(0, 1, 3), rotation);
        qg::TraceSetup setup;
        // The setup stores only a pointer, so the field has to stay alive until integrate has
        // returned.
        setup.field = &field;
        setup.seeds = {{1, 0, 0.5}, {0, 1.5, 0.5}};
        setup.dt = 0.02;
        setup.n_steps = 300;  // six radians
        setup.box = {-2, 2, -2, 2, 0, 1};
        for (const double sign : {1.0, -1.0}) {
            const qg::Trace trace = qg::integrate(setup, sign);
            ASSERT_EQ(trace.n_steps, 300u);
            for (std::size_t s = 0; s < 2; ++s) {
                const double r0 = radius(trace.row(0, s));
                for (std::size_t step = 1; step <= 300; ++step) {
                    const double* p = trace.row(step, s);
                    ASSERT_FALSE(std::isnan(p[0])) << step;
                    // The field is linear, so interpolation adds no error and only the integrator
                    // drifts. A fourth-order step shrinks the radius by about dt^6 / 144, roughly
                    // 1e-10 after 300 steps, far below the tolerance.
                    EXPECT_NEAR(radius(p), r0, 1e-7);
                    EXPECT_EQ(p[2], 0.5);
                }
                // One step turns by dt radians, counter-clockwise downstream.
                const double* p0 = trace.row(0, s);
                const double* p1 = trace.row(1, s);
                // The signed angle from p0 to p1, taken from their cross and dot products, so a
                // wrong direction shows up as a wrong sign.
                const double turn = std::atan2(p0[0] * p1[1] - p0[1] * p1[0], p0[0] * p1[0] + p0[1] * p1[1]);
                EXPECT_NEAR(turn, sign * 0.02, 1e-9);
            }
        }
    }
}

TEST(Rk4Trace, StopsAtTheBoxAndKeepsTheSeeds) {
    const std::vector<double> g = {0, 0.5, 1};
    const qg::GridVelocity field = field_on_grid(g, g, g, constant_x);
    qg::TraceSetup setup;
    setup.field = &field;
    setup.seeds = {{0, 0.5, 0.5}, {0.9, 0.2, 0.2}};
    setup.dt = 0.25;
    setup.n_steps = 6;
    setup.box = {0, 1, 0, 1, 0, 1};
    const qg::Trace fwd = qg::integrate(setup, 1.0);
    // Seed 0 moves 0.25 per step and is accepted on the face x = 1.
    for (std::size_t step = 0; step <= 4; ++step) EXPECT_DOUBLE_EQ(fwd.row(step, 0)[0], 0.25 * step);
    // The fifth step would reach x = 1.25. From there on the rows stay NaN; a stopped trace does
    // not resume.
    EXPECT_TRUE(std::isnan(fwd.row(5, 0)[0]));
    EXPECT_TRUE(std::isnan(fwd.row(6, 0)[2]));
    // Seed 1 leaves on its first step: only its seed row.
    EXPECT_EQ(fwd.row(0, 1)[0], 0.9);
    EXPECT_TRUE(std::isnan(fwd.row(1, 1)[0]));

    // Going upstream the roles swap: seed 0 starts on the face x = 0 and leaves at once, while
    // seed 1 passes 0.65 and 0.4 to reach 0.15 and would next be at -0.1.
    const qg::Trace bwd = qg::integrate(setup, -1.0);
    EXPECT_EQ(bwd.row(0, 0)[0], 0.0);
    EXPECT_TRUE(std::isnan(bwd.row(1, 0)[0]));
    EXPECT_DOUBLE_EQ(bwd.row(3, 1)[0], 0.15);
    EXPECT_EQ(setup.seeds[0], (Point3{0, 0.5, 0.5}));

    // Two-way line: upstream points farthest first, the seed once.
    const Points line = qg::join_line(fwd, bwd, 1);
    ASSERT_EQ(line.size(), 4u);  // 0.15, 0.4, 0.65 upstream, then the seed
    EXPECT_DOUBLE_EQ(line[0][0], 0.15);
    EXPECT_DOUBLE_EQ(line[2][0], 0.65);
    EXPECT_EQ(line[3][0], 0.9);
    // Seed 0 has nothing upstream, so its line is the seed plus four downstream points. NaN rows
    // are dropped.
    EXPECT_EQ(qg::join_line(fwd, bwd, 0).size(), 5u);

    setup.n_steps = 0;
    const qg::Trace none = qg::integrate(setup, 1.0);
    // With no steps the trace still holds the seed row: 1 row x 2 seeds x 3 coordinates.
    EXPECT_EQ(none.xyz.size(), 6u);
    EXPECT_EQ(qg::join_line(none, none, 0).size(), 1u);
    setup.n_steps = -1;
    EXPECT_THROW(qg::integrate(setup, 1.0), vexo::ValueError);
}

TEST(Seeding, CountsPositionsAndStep) {
    const struct {
        std::int64_t density;
        bool flat;
        std::size_t seeds;
    } counts[] = {{10, true, 100}, {10, false, 500}, {7, false, 147},
                  {1, false, 2},   {2, false, 8},    {0, false, 0}};
    const qg::Box6 box = {0, 10, 0, 20, 0, 4};
    // A flat lattice has density x density seeds. Otherwise z gets half the density, rounded down
    // but at least 2: 7 gives 7 x 7 x 3 = 147 and 1 gives 1 x 1 x 2 = 2. Density 0 yields an empty
    // lattice, not an error.
    for (const auto& c : counts) {
        EXPECT_EQ(qg::seed_lattice(box, c.density, c.flat).size(), c.seeds) << c.density << " " << c.flat;
    }
    // Seeds keep a margin of 5% of the box on each side, so x runs from 0.5 to 9.5 in a box from 0
    // to 10. Each x value spans 3 x 2 = 6 seeds, which puts the second x at index 6.
    const Points three = qg::seed_lattice(box, 3, false);
    ASSERT_EQ(three.size(), 18u);
    // z fastest, x slowest: sx 0.5, 5, 9.5; sy 1, 10, 19; sz 0.2, 3.8.
    EXPECT_EQ(three[0], (Point3{0.5, 1, 0.2}));
    EXPECT_EQ(three[1], (Point3{0.5, 1, 3.8}));
    EXPECT_EQ(three[2], (Point3{0.5, 10, 0.2}));
    EXPECT_EQ(three[6], (Point3{5, 1, 0.2}));
    EXPECT_EQ(three[17], (Point3{9.5, 19, 3.8}));
    // A single position on an axis sits at the lower margin, not in the middle.
    EXPECT_EQ(qg::seed_lattice(box, 1, false)[0], (Point3{0.5, 1, 0.2}));
    for (const Point3& s : qg::seed_lattice(box, 4, true)) EXPECT_EQ(s[2], 0.0);
    EXPECT_THROW(qg::seed_lattice(box, -1, false), vexo::ValueError);

    // 15 / (150 x 2.5) = 0.04.
    EXPECT_DOUBLE_EQ(qg::trace_time_step(15, 150, 2.5), 0.04);
}

TEST(TravelTime, StraightLineAtConstantSpeed) {
    const Points line = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}, {6, 0, 0}};
    const std::vector<double> two(5, 2.0), zero(5, 0.0);
    const qg::LineTiming t = qg::time_line(line, two, zero, zero, 2.0, std::nullopt, 7.0);
    EXPECT_EQ(t.mag, two);
    // Segment lengths 1, 2, 3, 0 at speed 2 take 0.5, 1, 1.5 and 0, added up from the start time
    // 7. The repeated last point adds no time.
    EXPECT_EQ(t.travel_time, (std::vector<double>{7, 7.5, 8.5, 10, 10}));

    // s_min = s_max: times proportional to the length, whatever the speeds.
    const qg::LineTiming fixed =
        qg::time_line(line, {0, 3, 0, 1, 1}, zero, zero, 4.0, std::pair{0.5, 0.5}, 0.0);
    // Both ends of the range are 0.5, so each segment runs at 0.5 x 4 = 2 and takes 0.5 per unit
    // of length.
    EXPECT_EQ(fixed.travel_time, (std::vector<double>{0, 0.5, 1.5, 3, 3}));

    // The scene's range (0.2, 1) with top speed 2: still segments take 2.5
    // per unit, segments at the top speed 0.5.
    const Points unit = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    const qg::LineTiming ranged =
        qg::time_line(unit, {0, 0, 2}, zero, {NaN, NaN, 0}, 2.0, std::pair{0.2, 1.0}, 0.0);
    EXPECT_DOUBLE_EQ(ranged.travel_time[1], 2.5);
    // A segment's speed is the mean of its end points, here (0 + 2) / 2 = 1, or half the top
    // speed. That maps to 0.2 + 0.5 x 0.8 = 0.6 of the top speed 2, so the unit segment moves at
    // 1.2.
    EXPECT_DOUBLE_EQ(ranged.travel_time[2], 2.5 + 1 / 1.2);

    // NaN components count as 0; a still segment is timed at 1e-12.
    const qg::LineTiming still =
        qg::time_line(unit, {NaN, 0, 0}, {NaN, 0, 0}, {NaN, 0, 0}, 2.0, std::nullopt, 0.0);
    EXPECT_EQ(still.mag[0], 0.0);
    EXPECT_DOUBLE_EQ(still.travel_time[1], 1e12);
    const double inf = std::numeric_limits<double>::infinity();
    // Only NaN is replaced by 0; an infinite component passes through into the magnitude.
    EXPECT_EQ(qg::time_line(unit, {inf, 0, 0}, zero, zero, 2.0, std::nullopt, 0.0).mag[0], inf);
}

}  // namespace
