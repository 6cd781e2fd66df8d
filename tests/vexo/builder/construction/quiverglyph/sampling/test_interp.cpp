// Scattered interpolation (linear over Delaunay, nearest sample), the 2D
// vector evaluation with its fallback, the probe read-out and 3D points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "vexo/builder/construction/quiverglyph/sampling/interp.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/random.hpp"

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Json;
using vexo::State;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

qg::Interpolators2D corner_field(std::vector<double> u = {0, 1, 0}) {
    return qg::build_2d_interpolators({0, 1, 0}, {0, 0, 1}, u, {0, 0, 1});
}

}  // namespace

TEST(ScatteredInterpolation, LinearFieldsAreReproducedInsideAndNaNOutside) {
    for (const int dim : {2, 3}) {
        vexo::Random rng(static_cast<std::uint64_t>(dim));
        const std::size_t n = 400;
        std::vector<double> points(n * dim), values(n);
        const auto f = [dim](const double* p) {
            return 2 * p[0] - 3 * p[1] + 1 + (dim == 3 ? 0.5 * p[2] : 0.0);
        };
        for (std::size_t i = 0; i < n; ++i) {
            for (int a = 0; a < dim; ++a) points[i * dim + a] = rng.uniform() * 4 - 2;
            values[i] = f(&points[i * dim]);
        }
        const qg::LinearInterpolator linear(dim, points, values);
        const qg::NearestInterpolator nearest(dim, points, values);
        // Queries: inside a small central box (surely in the hull), and far outside.
        std::vector<double> queries;
        for (int k = 0; k < 200; ++k)
            for (int a = 0; a < dim; ++a) queries.push_back(rng.uniform() - 0.5);
        for (int a = 0; a < dim; ++a) queries.push_back(5.0);
        const auto got = linear(queries);
        const auto near = nearest(queries);
        ASSERT_EQ(got.size(), 201u);
        for (std::size_t k = 0; k < 200; ++k) {
            EXPECT_NEAR(got[k], f(&queries[k * dim]), 1e-9) << dim << " " << k;
            // Nearest sample, checked by brute force.
            std::size_t best = 0;
            double best_d = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < n; ++i) {
                double d = 0;
                for (int a = 0; a < dim; ++a) d += std::pow(points[i * dim + a] - queries[k * dim + a], 2);
                if (d < best_d) best_d = d, best = i;
            }
            EXPECT_EQ(near[k], values[best]);
        }
        EXPECT_TRUE(std::isnan(got[200]));
        EXPECT_FALSE(std::isnan(near[200]));
        // The sample points themselves give their own values.
        for (std::size_t i = 0; i < 20; ++i) EXPECT_NEAR(linear.at(&points[i * dim]), values[i], 1e-9);
    }
}

TEST(ScatteredInterpolation, LongSliversOfAFanStillLocate) {
    // 2,000 points on a circle and its centre: every triangle runs from the
    // centre to the rim, so each covers many cells of the location grid.
    std::vector<double> points{0.0, 0.0}, values{1.0};
    for (int k = 0; k < 2000; ++k) {
        const double a = 2 * M_PI * k / 2000;
        points.push_back(std::cos(a));
        points.push_back(std::sin(a));
        values.push_back(1 + 2 * std::cos(a) - std::sin(a));
    }
    const qg::LinearInterpolator linear(2, points, values);
    vexo::Random rng(9);
    for (int k = 0; k < 500; ++k) {
        const double r = 0.99 * std::sqrt(rng.uniform());
        const double a = 2 * M_PI * rng.uniform();
        const double p[2] = {r * std::cos(a), r * std::sin(a)};
        EXPECT_NEAR(linear.at(p), 1 + 2 * p[0] - p[1], 1e-9);
    }
    const double outside[2] = {0.8, 0.8};
    EXPECT_TRUE(std::isnan(linear.at(outside)));
}

TEST(ScatteredInterpolation, RejectsWhatCannotBeTriangulated) {
    EXPECT_THROW(qg::build_2d_interpolators({0, 1}, {0, 1}, {1, 1}, {1, 1}), vexo::RuntimeError);
    EXPECT_THROW(qg::build_2d_interpolators({0, 1, 2, 3}, {0, 1, 2, 3}, {1, 1, 1, 1}, {1, 1, 1, 1}),
                 vexo::RuntimeError);
    EXPECT_THROW(qg::build_2d_interpolators({0, 1, 0}, {0, 0}, {1, 1, 1}, {1, 1, 1}), vexo::ValueError);
    EXPECT_THROW(qg::LinearInterpolator(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {1, 2, 3, 4}),
                 vexo::RuntimeError);
    const qg::LinearInterpolator ok(2, {0, 0, 1, 0, 0, 1}, {1, 2, 3});
    EXPECT_THROW(ok(std::vector<double>{0.1, 0.1, 0.2}), vexo::ValueError);
    EXPECT_THROW(qg::LinearInterpolator(2, {0, 0, 1, 0, 0, 1}, {1, 2}), vexo::ValueError);
}

TEST(Vector2D, LinearInsideNearestOutsideNullWhereNaN) {
    const auto field = corner_field();
    const auto inside = qg::interpolate_vector_2d_fast(field, 0.25, 0.25);
    ASSERT_TRUE(inside);
    EXPECT_NEAR((*inside)[0], 0.25, 1e-12);
    EXPECT_NEAR((*inside)[1], 0.25, 1e-12);
    // On the hull's edge: the linear value, not a nearest sample's.
    const auto edge = qg::interpolate_vector_2d_fast(field, 0.5, 0.5);
    ASSERT_TRUE(edge);
    EXPECT_NEAR((*edge)[0], 0.5, 1e-12);
    EXPECT_NEAR((*edge)[1], 0.5, 1e-12);
    // Outside the hull: the nearest sample, (1, 0).
    const auto outside = qg::interpolate_vector_2d_fast(field, 2.0, 0.5);
    ASSERT_TRUE(outside);
    EXPECT_EQ(*outside, (std::array<double, 2>{1.0, 0.0}));

    // u NaN at (0, 0): the linear u is NaN inside, the nearest sample (0, 0)
    // has NaN too, so no value.
    const auto holed = corner_field({NaN, 1, 0});
    EXPECT_FALSE(qg::interpolate_vector_2d_fast(holed, 0.25, 0.25));
    // Near (1, 0) the nearest sample has numbers: both components come from it.
    const auto fallback = qg::interpolate_vector_2d_fast(holed, 0.9, 0.05);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback, (std::array<double, 2>{1.0, 0.0}));
}

TEST(Vector3D, InsideTheTetrahedronOnlyAndNoFallback) {
    const std::vector<double> pts{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto mesh = std::make_shared<const qg::DelaunayMesh>(3, pts);
    const qg::LinearInterpolator iu(mesh, {0, 1, 0, 0}), iv(mesh, {0, 0, 1, 0}), iw(mesh, {0, 0, 0, 1});
    const auto inside = qg::interpolate_vector_3d(iu, iv, iw, 0.1, 0.2, 0.3);
    ASSERT_TRUE(inside);
    EXPECT_NEAR((*inside)[0], 0.1, 1e-12);
    EXPECT_NEAR((*inside)[1], 0.2, 1e-12);
    EXPECT_NEAR((*inside)[2], 0.3, 1e-12);
    EXPECT_EQ(qg::interpolate_vector_3d(iu, iv, iw, 1, 0, 0), (std::array<double, 3>{1.0, 0.0, 0.0}));
    EXPECT_TRUE(qg::interpolate_vector_3d(iu, iv, iw, 0.5, 0.5, 0.0));  // on a face
    EXPECT_FALSE(qg::interpolate_vector_3d(iu, iv, iw, 1, 1, 1));
    const qg::LinearInterpolator iw_nan(mesh, {0, 0, 0, NaN});
    EXPECT_FALSE(qg::interpolate_vector_3d(iu, iv, iw_nan, 0.1, 0.2, 0.3));
}

TEST(Probe2D, ReadsTheCachesAndColoursTheMagnitude) {
    qg::detail::VF_2D_CACHE().put(17, std::make_shared<const qg::Interpolators2D>(corner_field()));
    const Json grey_ramp =
        Json::array({Json::array({0.0, "rgb(0,0,0)"}), Json::array({1.0, "rgb(255,255,255)"})});
    State state;
    state.set("__vf_cache",
              {{"cache_key", 17}, {"colorscale", grey_ramp}, {"mag_min", 0.0}, {"mag_max", 1.0}});
    auto probe = qg::interpolate_and_color(state, 0.25, 0.25);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->magnitude, std::sqrt(0.125), 1e-12);
    EXPECT_EQ(probe->scale, 1.0);
    EXPECT_EQ(probe->color, "rgb(90,90,90)");  // 255 * 0.35355

    state.set("vector.scale", 2.5);
    state.set("__vf_cache",
              {{"cache_key", 17}, {"colorscale", grey_ramp}, {"mag_min", 2.0}, {"mag_max", 2.0}});
    probe = qg::interpolate_and_color(state, 0.25, 0.25);
    EXPECT_EQ(probe->scale, 2.5);
    EXPECT_EQ(probe->color, "rgb(128,128,128)");  // equal bounds: t = 0.5

    // No colour scale: the default text "Viridis" is no list of stops and
    // samples to grey; a scale that cannot be read gives "red".
    state.set("__vf_cache", {{"cache_key", 17}});
    EXPECT_EQ(qg::interpolate_and_color(state, 0.25, 0.25)->color, "rgb(128,128,128)");
    state.set("__vf_cache",
              {{"cache_key", 17}, {"colorscale", Json::array({Json::array({0.0, "rgba(1,2,3,4)"})})}});
    EXPECT_EQ(qg::interpolate_and_color(state, 0.25, 0.25)->color, "red");

    // Missing record, missing key, unknown key: no reading.
    State empty;
    EXPECT_FALSE(qg::interpolate_and_color(empty, 0.25, 0.25));
    state.set("__vf_cache", {{"colorscale", grey_ramp}});
    EXPECT_FALSE(qg::interpolate_and_color(state, 0.25, 0.25));
    state.set("__vf_cache", {{"cache_key", 999}});
    EXPECT_FALSE(qg::interpolate_and_color(state, 0.25, 0.25));
    // The 2D cache keeps the three newest figures: a fourth evicts key 17.
    for (const int key : {18, 19, 20})
        qg::detail::VF_2D_CACHE().put(key, std::make_shared<const qg::Interpolators2D>(corner_field()));
    EXPECT_EQ(qg::detail::VF_2D_CACHE().size(), qg::VF_CACHE_MAX);
    state.set("__vf_cache", {{"cache_key", 17}});
    EXPECT_FALSE(qg::interpolate_and_color(state, 0.25, 0.25));
    state.set("__vf_cache", {{"cache_key", 20}});
    EXPECT_TRUE(qg::interpolate_and_color(state, 0.25, 0.25));
    qg::detail::VF_2D_CACHE().put(17, std::make_shared<const qg::Interpolators2D>(corner_field()));
    // Unusable numbers in the record are errors.
    state.set("__vf_cache", {{"cache_key", 17}, {"mag_min", "low"}});
    EXPECT_THROW(qg::interpolate_and_color(state, 0.25, 0.25), vexo::ValueError);
}

// A probe is measured inside the hull of the samples, edge included, and
// refused outside it, where only a nearest sample could stand in.
TEST(Probe2D, OutsideTheSamplesNoReading) {
    const auto field = corner_field();
    EXPECT_TRUE(qg::inside_samples(field, 0.25, 0.25));
    EXPECT_TRUE(qg::inside_samples(field, 0.5, 0.5));
    EXPECT_FALSE(qg::inside_samples(field, 2.0, 0.5));
    EXPECT_FALSE(qg::inside_samples(field, NaN, 0.5));
    const State state;
    const Json record = {{"mag_min", 0.0}, {"mag_max", 1.0}};
    EXPECT_TRUE(qg::interpolate_and_color(record, field, state, 0.5, 0.5));
    EXPECT_FALSE(qg::interpolate_and_color(record, field, state, 2.0, 0.5));
    qg::detail::VF_2D_CACHE().put(21, std::make_shared<const qg::Interpolators2D>(field));
    State with_record;
    with_record.set("__vf_cache", {{"cache_key", 21}});
    EXPECT_FALSE(qg::interpolate_and_color(with_record, 2.0, 0.5));
    EXPECT_TRUE(qg::interpolate_and_color(with_record, 0.25, 0.25));
}
