// The VTK sphere glyphs of a point mark.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>

#include "point_frames.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"

namespace {

using namespace point_frames;

TEST(SphereGlyphs, ResolutionFallsWithThePointCount) {
    struct Case {
        std::size_t n;
        int resolution;
    };
    const Case cases[] = {{0, 9},     {20000, 9}, {20001, 8}, {25000, 7}, {30000, 6}, {33333, 5},
                          {33334, 4}, {40000, 2}, {45000, 1}, {46667, 0}, {50000, 0}, {90000, 0}};
    for (const Case& c : cases) EXPECT_EQ(dg::sphere_resolution(c.n), c.resolution) << c.n;
}

TEST(SphereGlyphs, RadiiShareTheTargetSize) {
    struct Case {
        std::vector<double> sizes;
        std::array<double, 3> extents, scalings;
        double factor;
        std::vector<double> radii;
    };
    // Differing sizes in proportion to their magnitudes, the largest at the
    // target (one fiftieth of the longest axis: 50 / 50 = 1), none below a
    // fifth of it: a column of 1 to 1000 draws its smallest sphere a fifth of
    // the largest across, not a thousandth; 0 and values below 0 are drawn.
    const Case cases[] = {
        {{1, 2, 4}, {50, 0, 0}, {1, 1, 1}, 1.0, {0.25, 0.5, 1.0}},
        {{1, 2, 4}, {50, 0, 0}, {1, 1, 1}, 0.5, {0.125, 0.25, 0.5}},
        {{1, 1000}, {50, 0, 0}, {1, 1, 1}, 1.0, {0.2, 1.0}},
        {{0, 0}, {10, 5, 0}, {1, 2, 1}, 1.0, {0.2, 0.2}},  // equal sizes: the target, 10 / 50
        {{-2, 0, 1}, {50, 0, 0}, {1, 1, 1}, 1.0, {1.0, 0.2, 0.5}},
        {{1, 3}, {0, 0, 0}, {1, 1, 1}, 1.0, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> radii = dg::glyph_sizes(c.sizes, c.extents, c.scalings, c.factor);
        ASSERT_EQ(radii.size(), c.radii.size());
        for (std::size_t i = 0; i < radii.size(); ++i) EXPECT_DOUBLE_EQ(radii[i], c.radii[i]);
    }
}

vtkPolyData* glyph_geometry(const vexo::builder::construction::ConstructionResult& result) {
    const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(result.object);
    auto* mapper = vtkPolyDataMapper::SafeDownCast(vtk.mapper);
    return mapper == nullptr ? nullptr : mapper->GetInput();
}

TEST(SphereGlyphs, OneSpherePerCompletePointStretchedButRound) {
    VizFrame frame = frame_of({0, 10, std::nan("")}, {0, 0, 0}, {0, 5, 1});
    frame.color = Column::float64({0.0, 1.0, 0.5});
    frame.size = Column::float64({0.0, 0.0, 0.0});
    frame.xExtent = 10;
    frame.zScaling = 10;
    State state;
    state.set("point.pointSize", 0.5);
    const auto result = dg::_process_dotglyph_vtk(frame, state);
    EXPECT_EQ(result.kind, "vtk");
    const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(result.object);
    EXPECT_EQ(vtk.volume, false);
    EXPECT_FALSE(result.on_click);
    vtkPolyData* geometry = glyph_geometry(result);
    ASSERT_NE(geometry, nullptr);
    // Extents 10, 0, 5 stretched by 1, 1, 10: target 50 / 50 = 1, halved.
    const double radius = 0.5;
    double bounds[6];
    geometry->GetBounds(bounds);
    EXPECT_NEAR(bounds[4], -radius, 0.05);      // float geometry, tilted spheres
    EXPECT_NEAR(bounds[5], 50 + radius, 0.05);  // z stretched ten times, the sphere not
    EXPECT_NEAR(bounds[1], 10 + radius, 0.05);
    EXPECT_GT(geometry->GetNumberOfPoints(), 0);
    // The NaN row draws nothing: two spheres' worth of points.
    VizFrame one = frame_of({0}, {0}, {0});
    one.color = Column::float64({0.0});
    one.size = Column::float64({0.0});
    one.xExtent = 10;
    EXPECT_EQ(geometry->GetNumberOfPoints(),
              2 * glyph_geometry(dg::_process_dotglyph_vtk(one, state))->GetNumberOfPoints());
    // No colour channel on the mark: the default scalar range.
    double range[2];
    vtkPolyDataMapper::SafeDownCast(vtk.mapper)->GetScalarRange(range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 1.0);
}

}  // namespace
