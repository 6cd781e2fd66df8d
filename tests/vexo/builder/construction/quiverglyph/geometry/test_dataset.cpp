/*
 * Runs a small table through the quiver geometry and checks the numbers that come out. The table
 * and a VizFrame go into build_vtk_quiverglyph, which returns point data in data coordinates, the
 * vector magnitudes, and a transform filter holding an axis-scaled copy. That filter and the
 * magnitudes then go into build_glyph_polydata, which places one arrow or cone per point. The
 * tests keep the two coordinate systems apart, and check that glyph building leaves the filter's
 * output alone, since the same filter feeds two builds here.
 */
#include "vexo/builder/construction/quiverglyph/geometry/dataset.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vtkArrowSource.h>
#include <vtkConeSource.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>

#include "vexo/core/errors.hpp"

namespace {

namespace qg = vexo::builder::construction::quiverglyph;
using vexo::Column;
using vexo::Json;
using vexo::builder::VizFrame;

// Three rows; x is an integer column.
std::shared_ptr<const vexo::Table> rows() {
    vexo::TableBuilder builder;
    builder.add("x", Column::int64({0, 1, 2}));
    builder.add("y", Column::float64({0, 2, 4}));
    builder.add("z", Column::float64({1, 1, 3}));
    // Read down the columns: row 0 is the vector (3, 4, 0) of magnitude 5, row 1 is (0.15, 0, 0),
    // short and along x, and row 2 is the zero vector. The expected sizes in both tests depend on
    // these three cases.
    builder.add("u", Column::float64({3, 0.15, 0}));
    builder.add("v", Column::float64({4, 0, 0}));
    builder.add("w", Column::float64({0, 0, 0}));
    builder.add("extra", Column::string({"a", "b", "c"}));
    return builder.build();
}

TEST(QuiverDataset, PointsVectorsMagnitudeAndScaledCopy) {
    VizFrame frame;
    frame.xScaling = 2, frame.yScaling = 1, frame.zScaling = 0.5;
    const qg::QuiverDataset ds = qg::build_vtk_quiverglyph(*rows(), frame);
    EXPECT_EQ(ds.magnitude, (std::vector<double>{5, 0.15, 0}));
    ASSERT_EQ(ds.poly_data->GetNumberOfPoints(), 3);
    double p[3];
    // The unscaled points must survive: row 2 stays at x = 2, z = 3 although the frame scales
    // those axes by 2 and 0.5.
    ds.poly_data->GetPoint(2, p);
    EXPECT_EQ(p[0], 2.0);
    EXPECT_EQ(p[2], 3.0);
    vtkPointData* pd = ds.poly_data->GetPointData();
    EXPECT_STREQ(pd->GetVectors()->GetName(), "Vectors");
    EXPECT_EQ(pd->GetVectors()->GetTuple3(0)[1], 4.0);
    EXPECT_STREQ(pd->GetScalars()->GetName(), "Magnitude");
    EXPECT_EQ(pd->GetScalars()->GetTuple1(0), 5.0);
    EXPECT_EQ(pd->GetScalars()->GetDataType(), VTK_DOUBLE);

    // The test calls no Update, so the builder has to return a filter that has already executed;
    // otherwise its output would hold no points.
    vtkPolyData* scaled = ds.transform_filter->GetOutput();
    scaled->GetPoint(2, p);
    EXPECT_EQ(p[0], 4.0);
    EXPECT_EQ(p[1], 4.0);
    EXPECT_EQ(p[2], 1.5);

    auto missing = rows()->select({"x", "y", "z", "u", "v"});
    EXPECT_THROW(qg::build_vtk_quiverglyph(*missing, frame), vexo::KeyError);
    vexo::TableBuilder texts;
    // The text "1" looks numeric but is not converted; a string column is a TypeError, while an
    // absent column is a KeyError.
    for (const char* name : {"x", "y", "z", "u", "v", "w"}) texts.add(name, Column::string({"1"}));
    EXPECT_THROW(qg::build_vtk_quiverglyph(*texts.build(), frame), vexo::TypeError);
}

TEST(GlyphPolyData, SizesLengthensAndNamesScalars) {
    VizFrame frame;
    frame.xExtent = 2, frame.yExtent = 4, frame.zExtent = 2;
    frame.zScaling = 3;  // the z term wins: max_extent 6
    const qg::QuiverDataset ds = qg::build_vtk_quiverglyph(*rows(), frame);
    // Kept as a raw pointer so that the later check can compare identity as well as values:
    // replacing the array would fail even if the numbers matched.
    vtkDataArray* before = ds.transform_filter->GetOutput()->GetPointData()->GetVectors();
    const double short_before = before->GetTuple3(1)[0];

    const auto arrows = qg::build_glyph_polydata(ds.transform_filter, ds.magnitude, 1.0, false, frame);
    ASSERT_GT(arrows->GetNumberOfPoints(), 0);
    EXPECT_STREQ(arrows->GetPointData()->GetScalars()->GetName(), "Magnitude");
    // The filter's output is left as it was.
    EXPECT_EQ(ds.transform_filter->GetOutput()->GetPointData()->GetVectors(), before);
    EXPECT_EQ(before->GetTuple3(1)[0], short_before);

    // Arrow source with default resolution 12: points per glyph.
    auto arrow = vtkSmartPointer<vtkArrowSource>::New();
    arrow->SetTipResolution(12);
    arrow->SetShaftResolution(12);
    arrow->Update();
    // The zero vector still contributes a full set of points, so the count is three glyphs, not
    // two.
    EXPECT_EQ(arrows->GetNumberOfPoints(), 3 * arrow->GetOutput()->GetNumberOfPoints());

    // Cones of resolution 7 (from 7.9). The longest glyph (|v| = 5) is
    // 6 / 15 long, the stretched one (0.15 -> 0.3 x 5) 0.3 times that; the
    // zero vector collapses.
    const auto cones = qg::build_glyph_polydata(ds.transform_filter, ds.magnitude, 1.0, true, frame,
                                                Json{{"cone_resolution", 7.9}});
    auto cone = vtkSmartPointer<vtkConeSource>::New();
    cone->SetResolution(7);
    cone->Update();
    const vtkIdType per = cone->GetOutput()->GetNumberOfPoints();
    ASSERT_EQ(cones->GetNumberOfPoints(), 3 * per);
    // Glyph points are laid out in input order, per points each, so a glyph starts at row x per.
    // The extent along x equals the length only for a glyph pointing along x, which is why row 1
    // is measured and the oblique row 0 is not.
    const auto glyph_length = [&](vtkIdType first) {
        double lo = INFINITY, hi = -INFINITY;
        for (vtkIdType i = first; i < first + per; ++i) {
            double p[3];
            cones->GetPoint(i, p);
            lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
        }
        return hi - lo;
    };
    // Worked through: 6 / 15 = 0.4 for the longest glyph, and 0.3 of that is 0.12. Without the
    // stretch the ratio would be 0.15 / 5 = 0.03, giving 0.012.
    EXPECT_NEAR(glyph_length(per), 0.3 * 6.0 / 15.0, 1e-6);  // along x: the stretched (0.15, 0, 0)
    EXPECT_NEAR(glyph_length(2 * per), 0.0, 1e-12);
    // The magnitudes must match the points in number; an empty list against three points is
    // rejected.
    EXPECT_THROW(qg::build_glyph_polydata(ds.transform_filter, {}, 1.0, true, frame), vexo::ValueError);
}

}  // namespace
