// The probe actors: the arrow of a probe record, the streamline traced from
// a probe on the fast grid, the guide-plane intersection line and marker.
#include <gtest/gtest.h>

#include <cmath>

#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkArrowSource.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkSmartPointer.h>

#include "probe_fixture.hpp"
#include "vexo/builder/construction/quiverglyph/probes/actors.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace probe_fixture;

vtkPolyData* geometry(vtkActor* actor) { return vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput()); }

std::array<double, 6> bounds_of(vtkActor* actor) {
    std::array<double, 6> b{};
    geometry(actor)->GetBounds(b.data());
    return b;
}

Json probe(double x, double y, double z, double u, double v, double w) {
    return Json{{"x", x}, {"y", y}, {"z", z}, {"u", u}, {"v", v}, {"w", w}, {"r", 0.2}, {"g", 0.4}, {"b", 0.6}};
}

vtkIdType arrow_points(int resolution) {
    auto arrow = vtkSmartPointer<vtkArrowSource>::New();
    arrow->SetTipResolution(resolution);
    arrow->SetShaftResolution(resolution);
    arrow->Update();
    return arrow->GetOutput()->GetNumberOfPoints();
}

// The point of the geometry farthest from `from`.
Vec3 farthest(vtkPolyData* pd, const Vec3& from) {
    Vec3 best = from;
    double best_d = -1;
    for (vtkIdType i = 0; i < pd->GetNumberOfPoints(); ++i) {
        double p[3];
        pd->GetPoint(i, p);
        const double d = std::hypot(p[0] - from[0], p[1] - from[1], p[2] - from[2]);
        if (d > best_d) best_d = d, best = {p[0], p[1], p[2]};
    }
    return best;
}

// ---- Probe arrow

TEST(ProbeArrow, ResolutionFromTheQualitySettings) {
    struct Case {
        Json quality;
        int resolution;
    };
    const Case cases[] = {{nullptr, 12},
                          {Json::object(), 12},
                          {Json{{"arrow_resolution", 5}}, 12},
                          {Json{{"probe_resolution", 6}}, 6},
                          {Json{{"probe_resolution", 7.9}}, 7}};
    for (const auto& c : cases) {
        const auto actor = qg::build_probe_actor_3d(probe(0, 0, 0, 1, 0, 0), 1.0, {1, 1, 1}, c.quality);
        EXPECT_EQ(geometry(actor)->GetNumberOfPoints(), arrow_points(c.resolution)) << c.quality.dump();
    }
    EXPECT_NE(arrow_points(6), arrow_points(12));
    EXPECT_THROW(qg::build_probe_actor_3d(probe(0, 0, 0, 1, 0, 0), 1.0, {1, 1, 1}, Json::array({1})),
                 vexo::TypeError);
    EXPECT_THROW(
        qg::build_probe_actor_3d(probe(0, 0, 0, 1, 0, 0), 1.0, {1, 1, 1}, Json{{"probe_resolution", "many"}}),
        vexo::ValueError);
}

TEST(ProbeArrow, TailAtTheScaledPointAlongTheScaledVector) {
    struct Case {
        Json spec;
        double glyph_scale;
        Vec3 scaling;
        Vec3 tail;
        Vec3 tip;
    };
    const Case cases[] = {
        {probe(0, 0, 0, 1, 0, 0), 1.0, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}},
        // x doubled: the vector becomes (2, 0, 0) before the glyph scale.
        {probe(1, 2, 3, 1, 0, 0), 0.5, {2, 1, 1}, {2, 2, 3}, {3, 2, 3}},
        // y doubled: (1, 1, 0) points along (1, 2, 0).
        {probe(0, 0, 0, 1, 1, 0), 1.0, {1, 2, 1}, {0, 0, 0}, {1, 2, 0}},
        // integer components are taken as numbers
        {Json{{"x", 0}, {"y", 0}, {"z", 1}, {"u", 0}, {"v", 0}, {"w", 2}, {"r", 1}, {"g", 0}, {"b", 0}},
         1.0, {1, 1, 1}, {0, 0, 1}, {0, 0, 3}},
    };
    for (const auto& c : cases) {
        const auto actor = qg::build_probe_actor_3d(c.spec, c.glyph_scale, c.scaling);
        const Vec3 tip = farthest(geometry(actor), c.tail);
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(tip[axis], c.tip[axis], 1e-6) << c.spec.dump();
        const auto b = bounds_of(actor);
        EXPECT_LE(b[0], std::min(c.tail[0], c.tip[0]) + 0.11);
        EXPECT_GE(b[1], std::max(c.tail[0], c.tip[0]) - 1e-6);
    }
}

TEST(ProbeArrow, ColourLineWidthStaticInputAndRecordUnchanged) {
    Json spec = probe(1, 1, 1, 0, 1, 0);
    spec["extra"] = "ignored";
    const Json before = spec;
    const auto actor = qg::build_probe_actor_3d(spec, 2.0, {1, 1, 1}, Json{{"probe_resolution", 8}});
    double rgb[3];
    actor->GetProperty()->GetColor(rgb);
    EXPECT_DOUBLE_EQ(rgb[0], 0.2);
    EXPECT_DOUBLE_EQ(rgb[1], 0.4);
    EXPECT_DOUBLE_EQ(rgb[2], 0.6);
    EXPECT_EQ(actor->GetProperty()->GetLineWidth(), 3.0f);
    EXPECT_FALSE(actor->GetMapper()->GetScalarVisibility());
    // The mapper holds finished poly data, not a connection to the glyphs.
    ASSERT_NE(actor->GetMapper()->GetInputAlgorithm(), nullptr);
    EXPECT_TRUE(actor->GetMapper()->GetInputAlgorithm()->IsA("vtkTrivialProducer"));
    EXPECT_EQ(spec, before);
    // Two calls give two distinct actors.
    EXPECT_NE(qg::build_probe_actor_3d(spec, 2.0, {1, 1, 1}).Get(), actor.Get());
}

TEST(ProbeArrow, MissingRecordEntriesFail) {
    for (const char* key : {"x", "w", "b"}) {
        Json spec = probe(0, 0, 0, 1, 0, 0);
        spec.erase(key);
        EXPECT_THROW(qg::build_probe_actor_3d(spec, 1.0, {1, 1, 1}), vexo::KeyError) << key;
    }
}

// ---- Probe streamline

class ProbeStreamline : public CacheTest {};

const std::array<double, 6> UNIT{0, 1, 0, 1, 0, 1};

TEST_F(ProbeStreamline, UniformFlowRunsStraightToTheBoxFace) {
    const Json record = scene_record(UNIT, 3, uniform(1, 0, 0));
    const qg::InterpEntry entry = make_entry(record);
    const auto actor = qg::build_probe_streamline_3d(entry, record, 0.0, 0.5, 0.5, 0.1, 0.8, 0.3, {1, 1, 1});
    ASSERT_NE(actor, nullptr);
    // Steps of diagonal / 200 along x; the point past x = 1 is not kept.
    const double step = std::sqrt(3.0) / 200;
    const auto b = bounds_of(actor);
    EXPECT_NEAR(b[0], 0.0, 1e-9);
    EXPECT_NEAR(b[1], std::floor(1.0 / step) * step, 1e-9);
    // The tube: radius 1/300 around the line at y = z = 0.5.
    EXPECT_LE(b[3] - 0.5, 1.0 / 300 + 1e-9);
    EXPECT_GE(b[3] - 0.5, 1.0 / 300 * std::cos(M_PI / 6) - 1e-9);
    double rgb[3];
    actor->GetProperty()->GetColor(rgb);
    EXPECT_DOUBLE_EQ(rgb[1], 0.8);
    EXPECT_EQ(actor->GetProperty()->GetOpacity(), 1.0);
    EXPECT_TRUE(actor->GetMapper()->GetInputAlgorithm()->IsA("vtkTrivialProducer"));
    // The grid is now kept in the entry.
    EXPECT_NE(qg::stored_fast_grid(entry), nullptr);

    // Scaled x: every point's x doubled, radius from the largest scaled extent.
    const auto scaled = qg::build_probe_streamline_3d(entry, record, 0.0, 0.5, 0.5, 0.1, 0.8, 0.3, {2, 1, 1});
    const auto sb = bounds_of(scaled);
    EXPECT_NEAR(sb[1], 2 * b[1], 1e-9);
    EXPECT_LE(sb[3] - 0.5, 2.0 / 300 + 1e-9);
    EXPECT_GE(sb[3] - 0.5, 2.0 / 300 * std::cos(M_PI / 6) - 1e-9);
}

TEST_F(ProbeStreamline, NoLineWhereNothingCanBeTraced) {
    const Json record = scene_record(UNIT, 3, uniform(1, 0, 0));
    // Outside the grid: only the probe point.
    EXPECT_EQ(qg::build_probe_streamline_3d(make_entry(record), record, 1.5, 0.5, 0.5, 1, 0, 0, {1, 1, 1}), nullptr);
    // Starting on the far face: the first step leaves the box.
    EXPECT_EQ(qg::build_probe_streamline_3d(make_entry(record), record, 1.0, 0.5, 0.5, 1, 0, 0, {1, 1, 1}), nullptr);
    // No flow.
    const Json still = scene_record(UNIT, 3, uniform(0, 0, 0));
    EXPECT_EQ(qg::build_probe_streamline_3d(make_entry(still), still, 0.5, 0.5, 0.5, 1, 0, 0, {1, 1, 1}), nullptr);
    // No bounds: no grid.
    Json unbounded = record;
    unbounded.erase("data_bounds");
    EXPECT_EQ(qg::build_probe_streamline_3d(make_entry(record), unbounded, 0.5, 0.5, 0.5, 1, 0, 0, {1, 1, 1}),
              nullptr);
}

TEST_F(ProbeStreamline, CirculatingFlowStopsAfterFiveHundredSteps) {
    // A slow rotation about the box centre never leaves the box: the line
    // keeps the probe point and 500 more.
    const std::array<double, 6> box{-1, 1, -1, 1, -1, 1};
    const Json record = scene_record(box, 5, [](double x, double y, double) { return Vec3{-y, x, 0.0}; });
    const auto actor =
        qg::build_probe_streamline_3d(make_entry(record), record, 0.3, 0.0, 0.0, 1, 1, 0, {1, 1, 1});
    ASSERT_NE(actor, nullptr);
    // 6 sides per line point, plus the two caps of 6 points each.
    EXPECT_EQ(geometry(actor)->GetNumberOfPoints(), 501 * 6 + 2 * 6);
}

// ---- Intersection line and marker

TEST(IntersectionLine, ScaledEndsAndFixedLook) {
    const auto plain = qg::build_intersection_line({1, 2, 3}, {4, 2, 3}, {0.5, 0.9, 0.9}, {1, 1, 1});
    EXPECT_EQ(bounds_of(plain), (std::array<double, 6>{1, 4, 2, 2, 3, 3}));
    const auto scaled = qg::build_intersection_line({1, 2, 3}, {4, 2, 5}, {0.8, 0.6, 0.85}, {2, 1, 0.5});
    EXPECT_EQ(bounds_of(scaled), (std::array<double, 6>{2, 8, 2, 2, 1.5, 2.5}));
    EXPECT_EQ(geometry(scaled)->GetNumberOfLines(), 1);
    double rgb[3];
    scaled->GetProperty()->GetColor(rgb);
    EXPECT_DOUBLE_EQ(rgb[2], 0.85);
    EXPECT_EQ(scaled->GetProperty()->GetLineWidth(), 2.0f);
    EXPECT_DOUBLE_EQ(scaled->GetProperty()->GetOpacity(), 0.6);
    EXPECT_FALSE(scaled->GetProperty()->GetLighting());
    // Equal ends are allowed: a line of zero length.
    EXPECT_EQ(bounds_of(qg::build_intersection_line({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1})),
              (std::array<double, 6>{1, 1, 1, 1, 1, 1}));
}

TEST(IntersectionMarker, CentreRadiusAndColour) {
    struct Case {
        Vec3 scaling;
        Vec3 centre;
        double radius;
    };
    const Case cases[] = {{{1, 1, 1}, {2, 3, 4}, 0.03},       {{2, 0.5, 10}, {4, 1.5, 40}, 0.3},
                          {{-3, 1, 1}, {-6, 3, 4}, 0.09},     {{0.1, 0.1, 0}, {0.2, 0.3, 0}, 0.03},
                          {{0.1, 0.1, 0.1}, {0.2, 0.3, 0.4}, 0.003}, {{0, 0, 0}, {0, 0, 0}, 0.03}};
    for (const auto& c : cases) {
        const auto actor = qg::build_intersection_marker(2, 3, 4, c.scaling, true);
        const auto b = bounds_of(actor);
        // The poles of the sphere lie on the z axis through the centre.
        EXPECT_NEAR((b[4] + b[5]) / 2, c.centre[2], 1e-6);
        EXPECT_NEAR((b[5] - b[4]) / 2, c.radius, 1e-6);
        EXPECT_NEAR((b[0] + b[1]) / 2, c.centre[0], 1e-6);
        EXPECT_NEAR((b[2] + b[3]) / 2, c.centre[1], 1e-6);
    }
    double rgb[3];
    const auto valid = qg::build_intersection_marker(0, 0, 0, {1, 1, 1}, true);
    valid->GetProperty()->GetColor(rgb);
    EXPECT_EQ((Vec3{rgb[0], rgb[1], rgb[2]}), (Vec3{1.0, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(valid->GetProperty()->GetOpacity(), 0.9);
    const auto invalid = qg::build_intersection_marker(0, 0, 0, {1, 1, 1}, false);
    invalid->GetProperty()->GetColor(rgb);
    EXPECT_EQ((Vec3{rgb[0], rgb[1], rgb[2]}), (Vec3{1.0, 0.2, 0.2}));
    EXPECT_DOUBLE_EQ(invalid->GetProperty()->GetOpacity(), 0.9);
    // 16 x 16: two poles and 14 rings of 16 points.
    EXPECT_EQ(geometry(invalid)->GetNumberOfPoints(), 2 + 14 * 16);
}

}  // namespace
