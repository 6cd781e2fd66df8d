/*
 * Checks the two kinds of plane made for a quiver scene. Guide planes are faint coloured
 * rectangles, read back through the actor's mapper to compare corners and look. Clipping planes
 * are derived from signed fractions in the State together with the data range of each column and
 * the frame's scaling. In both cases positions are given in data terms and the results are
 * expected in scaled scene coordinates.
 */
#include "vexo/builder/construction/quiverglyph/geometry/planes.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkActor.h>
#include <vtkPlane.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

#include "vexo/core/errors.hpp"

namespace {

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::State;
using vexo::builder::VizFrame;
using Vec3 = std::array<double, 3>;

Vec3 vec(const double* p) {
    return {p[0], p[1], p[2]};
}

Vec3 point_of(vtkActor* actor, vtkIdType i) {
    // The cast yields null for anything but poly data, and the next lines do not check it, so this
    // helper only suits actors whose mapper input is a vtkPolyData.
    auto* poly = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput());
    Vec3 p{};
    poly->GetPoint(i, p.data());
    return p;
}

TEST(GuidePlane, CornersColourAndLook) {
    const std::array<double, 6> bounds = {0, 10, 0, 5, 0, 2};
    const struct {
        std::string axis;
        double position;
        std::array<double, 3> scaling;
        Vec3 origin, point1, point2, color;
    } cases[] = {
        {"XY", 1, {1, 1, 1}, {0, 0, 1}, {10, 0, 1}, {0, 5, 1}, {0.3, 0.5, 1.0}},
        {"XY", 1, {2, 1, 3}, {0, 0, 3}, {20, 0, 3}, {0, 5, 3}, {0.3, 0.5, 1.0}},
        {"XZ", 2.5, {1, 1, 1}, {0, 2.5, 0}, {10, 2.5, 0}, {0, 2.5, 2}, {0.3, 1.0, 0.5}},
        {"YZ", 4, {1, 1, 1}, {4, 0, 0}, {4, 5, 0}, {4, 0, 2}, {1.0, 0.4, 0.4}},
        {"xy", 12, {1, 1, 1}, {12, 0, 0}, {12, 5, 0}, {12, 0, 2}, {1.0, 0.4, 0.4}},
    };
    // Bounds and position are both multiplied by the axis scaling: in the second case z = 1 x 3 =
    // 3 and the x edge reaches 10 x 2 = 20. The last case shows that axis names are
    // case-sensitive, with "xy" taking the YZ geometry and colour, and that position 12 is not
    // clamped to the x bound of 10.
    for (const auto& c : cases) {
        const auto actor = qg::build_guide_plane(c.axis, c.position, bounds, c.scaling);
        // A 1 x 1 plane source lists origin, point 1, point 2, far corner.
        EXPECT_EQ(point_of(actor, 0), c.origin) << c.axis;
        EXPECT_EQ(point_of(actor, 1), c.point1) << c.axis;
        EXPECT_EQ(point_of(actor, 2), c.point2) << c.axis;
        Vec3 color{};
        actor->GetProperty()->GetColor(color.data());
        EXPECT_EQ(color, c.color) << c.axis;
        EXPECT_EQ(actor->GetProperty()->GetOpacity(), 0.05);
        EXPECT_FALSE(actor->GetProperty()->GetLighting());
    }
}

TEST(ClippingPlanes, FromTheStateInSceneCoordinates) {
    vexo::TableBuilder builder;
    builder.add("x", Column::float64({0, 10, 4}));
    builder.add("y", Column::int64({2, 6, 3}));
    builder.add("z", Column::float64({-1, 1, 0}));
    const auto df = builder.build();
    VizFrame frame;
    frame.xScaling = 2;

    State state;
    EXPECT_TRUE(qg::build_clipping_planes(state, frame, *df).empty());
    state.set("space.clipping.yPlane", -0.25);
    auto planes = qg::build_clipping_planes(state, frame, *df);
    ASSERT_EQ(planes.size(), 1u);
    // A negative fraction cuts from the low end: y spans 2 to 6, so the origin is 2 + 0.25 x 4 = 3
    // and the normal points up the axis.
    EXPECT_EQ(vec(planes[0]->GetOrigin()), (Vec3{0, 3, 0}));
    EXPECT_EQ(vec(planes[0]->GetNormal()), (Vec3{0, 1, 0}));

    state.set("space.clipping.xPlane", 0.25);
    // Text that parses as a number is accepted. A positive fraction cuts from the high end with
    // the normal reversed: z spans -1 to 1, so 1 - 0.5 x 2 = 0.
    state.set("space.clipping.zPlane", "0.5");
    planes = qg::build_clipping_planes(state, frame, *df);
    ASSERT_EQ(planes.size(), 3u);
    EXPECT_EQ(planes[0]->GetOrigin()[0], 15.0);  // 20 x 0.75: twice the data cut
    EXPECT_EQ(planes[0]->GetNormal()[0], -1.0);
    EXPECT_EQ(planes[2]->GetOrigin()[2], 0.0);
    EXPECT_EQ(planes[2]->GetNormal()[2], -1.0);

    // Fractions close to zero count as unset: 0.0000005 gives no plane, while a size of 0.000001
    // does. The y plane is still set from above, so the result is y then z, and index 1 is the z
    // plane.
    state.set("space.clipping.xPlane", 0.0000005);
    state.set("space.clipping.zPlane", -0.000001);
    planes = qg::build_clipping_planes(state, frame, *df);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[1]->GetNormal()[2], 1.0);

    state.set("space.clipping.xPlane", "abc");
    EXPECT_THROW(qg::build_clipping_planes(state, frame, *df), vexo::ValueError);
    // The z column is required even when the state asks for no plane at all.
    EXPECT_THROW(qg::build_clipping_planes(State(), frame, *df->select({"x", "y"})), vexo::KeyError);
}

}  // namespace
