// The dashed flow texture, the alpha-mask replacement and the arc-length
// texture coordinates (what they draw is checked in test_flow_render.cpp).
#include <gtest/gtest.h>

#include <string>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkShaderProperty.h>
#include <vtkSmartPointer.h>
#include <vtkTexture.h>

#include "vexo/builder/construction/quiverglyph/animation/flowtexture.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace vexo::builder::construction::quiverglyph;

// Each case builds a one-row RGBA texture and reads back all its texels, so both the dash length
// and the clamping of out-of-range duties are pinned down.
TEST(FlowTexture, OpaqueWhiteForTheTruncatedDutyThenTransparentBlack) {
    struct Case {
        int size;
        double duty;
        // Number of opaque texels at the start of the row, and so also the index of the first
        // transparent one.
        int band;
    };
    // The band is size times duty, cut to a whole number and held within 0..size: 256 * 0.35 =
    // 89.6 gives 89, while 256 * 1.7 = 435.2 gives the full 256 and a negative duty gives 0.
    const Case cases[] = {
        {256, 0.4, 102},  // 102.4 truncated
        {256, 0.35, 89},  // the scene's duty
        {256, 0.0, 0},    {256, -0.5, 0}, {256, 1.0, 256}, {256, 1.7, 256},
        {1, 0.4, 0},      // a single transparent texel
        {10, 0.5, 5},     // an exact product
        {4, 0.25, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " duty " + std::to_string(c.duty));
        const vtkSmartPointer<vtkTexture> texture = create_flow_texture(c.size, c.duty);
        auto* image = vtkImageData::SafeDownCast(texture->GetInputDataObject(0, 0));
        ASSERT_NE(image, nullptr);
        int dims[3];
        image->GetDimensions(dims);
        EXPECT_EQ(dims[0], c.size);
        EXPECT_EQ(dims[1], 1);
        EXPECT_EQ(dims[2], 1);
        EXPECT_EQ(image->GetScalarType(), VTK_UNSIGNED_CHAR);
        ASSERT_EQ(image->GetNumberOfScalarComponents(), 4);
        for (int i = 0; i < c.size; ++i) {
            // One value serves all four components, since opaque white is 255 throughout and
            // transparent black is 0 throughout.
            const double expected = i < c.band ? 255.0 : 0.0;
            for (int comp = 0; comp < 4; ++comp) {
                // A fatal assertion ends the test at the first wrong texel instead of reporting up
                // to 1024 components.
                ASSERT_EQ(image->GetScalarComponentAsDouble(i, 0, 0, comp), expected) << "texel " << i;
            }
        }
        // Repeating lets coordinates beyond 1 start another dash, and without interpolation the
        // edge between dash and gap stays sharp.
        EXPECT_TRUE(texture->GetRepeat());
        EXPECT_FALSE(texture->GetInterpolate());
        EXPECT_EQ(texture->GetBlendingMode(), vtkTexture::VTK_TEXTURE_BLENDING_MODE_MODULATE);
        // The texture comes without a transform; a caller that wants scrolling attaches its own.
        EXPECT_EQ(texture->GetTransform(), nullptr);
    }
}

TEST(FlowTexture, DefaultsAndBadSize) {
    const vtkSmartPointer<vtkTexture> texture = create_flow_texture();
    auto* image = vtkImageData::SafeDownCast(texture->GetInputDataObject(0, 0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetDimensions()[0], 256);
    // The default duty puts the edge at 102: texel 101 is the last opaque one.
    EXPECT_EQ(image->GetScalarComponentAsDouble(101, 0, 0, 3), 255.0);
    EXPECT_EQ(image->GetScalarComponentAsDouble(102, 0, 0, 3), 0.0);
    EXPECT_THROW(create_flow_texture(0, 0.4), vexo::ValueError);
}

TEST(FlowTexture, AlphaMaskIsOneReplacementAtATagOfVtkPolydataFragmentShader) {
    auto actor = vtkSmartPointer<vtkActor>::New();
    apply_alpha_mask_shader(actor);
    vtkShaderProperty* shaders = actor->GetShaderProperty();
    ASSERT_EQ(shaders->GetNumberOfShaderReplacements(), 1);
    std::string name;
    // Both flags start as the opposite of what is expected below, so a call that failed to fill
    // them in would fail the test.
    bool first = false;
    std::string value;
    bool all = true;
    shaders->GetNthShaderReplacement(0, name, first, value, all);
    EXPECT_EQ(shaders->GetNthShaderReplacementTypeAsString(0), "Fragment");
    EXPECT_EQ(name, "//VTK::TCoord::Impl");
    EXPECT_TRUE(first);
    // The replacement repeats its own tag, so VTK still finds it and puts its texture code there,
    // and the discard then tests the alpha after texturing. The comparison is strict: an alpha of
    // exactly 0.5 is kept.
    EXPECT_EQ(value, "//VTK::TCoord::Impl\n  if (gl_FragData[0].a < 0.5) discard;\n");
    EXPECT_FALSE(all);
    EXPECT_THROW(apply_alpha_mask_shader(nullptr), vexo::ValueError);
}

// Each cell lists indices into `points`; an empty `cells` gives a polydata with points but no
// lines.
vtkSmartPointer<vtkPolyData> lines_through(const std::vector<std::array<double, 3>>& points,
                                           const std::vector<std::vector<vtkIdType>>& cells) {
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    auto pts = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : points) pts->InsertNextPoint(p.data());
    pd->SetPoints(pts);
    auto lines = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& cell : cells) lines->InsertNextCell(static_cast<vtkIdType>(cell.size()), cell.data());
    pd->SetLines(lines);
    return pd;
}

std::vector<double> s_of(vtkPolyData* pd) {
    vtkDataArray* tcoords = pd->GetPointData()->GetTCoords();
    EXPECT_NE(tcoords, nullptr);
    // ASSERT_NE can't be used in a function that returns a value, so the failure is recorded above
    // and an empty list is returned rather than reading through null.
    if (tcoords == nullptr) return {};
    EXPECT_STREQ(tcoords->GetName(), "TCoords");
    EXPECT_EQ(tcoords->GetNumberOfComponents(), 2);
    std::vector<double> s;
    for (vtkIdType i = 0; i < tcoords->GetNumberOfTuples(); ++i) {
        s.push_back(tcoords->GetComponent(i, 0));
        EXPECT_EQ(tcoords->GetComponent(i, 1), 0.0);
    }
    return s;
}

TEST(ArcLengthTCoords, SGrowsWithTheArcLengthOverThePeriod) {
    const auto pd = lines_through({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}, {{0, 1, 2}});
    add_arc_length_tcoords(pd);
    // The segments measure 5 (a 3-4-5 triangle) and 12, so s is 0, 5, 17; these values and their
    // halves are exact in binary, which allows comparing with ==.
    EXPECT_EQ(s_of(pd), (std::vector<double>{0.0, 5.0, 17.0}));
    // A second call on the same polydata replaces the earlier coordinates.
    add_arc_length_tcoords(pd, 2.0);
    EXPECT_EQ(s_of(pd), (std::vector<double>{0.0, 2.5, 8.5}));
}

TEST(ArcLengthTCoords, SharedPointsSinglePointCellsAndNoLines) {
    // Point 1 ends both lines: the later line (length 2 to it) wins.
    const auto shared = lines_through({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {7, 7, 7}}, {{0, 1}, {2, 1}, {3}});
    add_arc_length_tcoords(shared);
    // Point 1 gets 1 from the first line, then 2 from the second; points 0 and 2 start their lines
    // and point 3 is alone in its cell, so all three are 0.
    EXPECT_EQ(s_of(shared), (std::vector<double>{0.0, 2.0, 0.0, 0.0}));

    const auto no_lines = lines_through({{0, 0, 0}, {1, 0, 0}}, {});
    add_arc_length_tcoords(no_lines);
    // Without lines the array is still attached, with one zero entry per point.
    EXPECT_EQ(s_of(no_lines), (std::vector<double>{0.0, 0.0}));
}

TEST(ArcLengthTCoords, NoPointsOrAZeroPeriodAttachNothing) {
    auto empty = vtkSmartPointer<vtkPolyData>::New();
    EXPECT_THROW(add_arc_length_tcoords(empty), vexo::ValueError);
    const auto pd = lines_through({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    EXPECT_THROW(add_arc_length_tcoords(pd, 0.0), vexo::ValueError);
    // The rejected period left the polydata as it was, with no partly filled array.
    EXPECT_EQ(pd->GetPointData()->GetTCoords(), nullptr);
}

}  // namespace
