// The VTK tube of a line mark: radii, dropped and averaged rows, and the
// pipeline that colours the tube through the frame's lookup table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <vtkAlgorithm.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkTubeFilter.h>

#include "line_frames.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace line_frames;
namespace construction = vexo::builder::construction;

// The polyline before the tube: the tube filter's input.
vtkPolyData* line_of(const construction::ConstructionResult& result) {
    const auto& vtk = std::get<construction::VtkMarkResult>(result.object);
    auto* mapper = vtkPolyDataMapper::SafeDownCast(vtk.mapper);
    auto* tube = vtkTubeFilter::SafeDownCast(mapper->GetInputAlgorithm());
    return vtkPolyData::SafeDownCast(tube->GetInputDataObject(0, 0));
}

TEST(LineTube, RadiiFollowTheLargestScaledExtent) {
    struct Case {
        std::vector<double> sizes;
        std::array<double, 3> extents, scalings;
        std::vector<double> radii;
    };
    const Case cases[] = {
        {{1, 2, 4}, {1000, 10, 10}, {1, 1, 1}, {0.5, 1.0, 2.0}},
        {{-2, 1}, {1000, 0, 0}, {1, 1, 1}, {-2.0, 1.0}},
        {{7, 7}, {10, 10, 10}, {2, 1, 1}, {0.04, 0.04}},
        {{0, 0, 0}, {500, 0, 0}, {1, 1, 1}, {1.0, 1.0, 1.0}},
        {{1, 2}, {0, 0, 0}, {1, 1, 1}, {0.0, 0.0}},
    };
    for (const Case& c : cases) EXPECT_EQ(tg::tube_radii(c.sizes, c.extents, c.scalings), c.radii);
}

// A row with a missing value is dropped and the tube breaks there: the
// rows before and after it are pieces of their own, in row order.
TEST(LineTube, DropsIncompleteRowsAndBreaksThereInRowOrder) {
    VizFrame frame = frame_of({0, 3, 1, 2}, {0, 1, 2, 3}, {0, 1, 1, 0});
    frame.color = Column::float64({1, std::nan(""), 3, 4});
    frame.size = Column::float64({1, 1, 2, 4});
    frame.xScaling = 2.0;
    vexo::logging::ScopedCapture capture("vexo.builder.construction", vexo::logging::DEBUG);
    const auto result = tg::_process_traceglyph_vtk(frame);
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].level, vexo::logging::WARNING);
    EXPECT_EQ(capture->records()[0].message, "1 rows were dropped due to NaN values.");
    EXPECT_EQ(result.kind, "vtk");
    EXPECT_EQ(std::get<construction::VtkMarkResult>(result.object).volume, false);
    vtkPolyData* line = line_of(result);
    ASSERT_EQ(line->GetNumberOfPoints(), 3);
    EXPECT_EQ(line->GetNumberOfLines(), 2);
    EXPECT_EQ(line->GetLines()->GetCellSize(0), 1);
    EXPECT_EQ(line->GetLines()->GetCellSize(1), 2);
    double p[3];
    line->GetPoint(1, p);
    EXPECT_EQ(p[0], 2.0);  // x = 1 stretched by the scaling, in row order
    EXPECT_EQ(line->GetPointData()->GetScalars()->GetName(), std::string("Size Scalar"));
    vtkDataArray* colors = line->GetPointData()->GetArray("Color Scalar");
    EXPECT_EQ(colors->GetTuple1(1), 3.0);
    // Largest scaled extent 3 × 2 = 6: target 0.012, sizes 1, 2, 4.
    vtkDataArray* radii = line->GetPointData()->GetArray("Size Scalar");
    EXPECT_DOUBLE_EQ(radii->GetTuple1(2), 6.0 / 500.0);
    EXPECT_DOUBLE_EQ(radii->GetTuple1(0), 6.0 / 500.0 / 4.0);
    auto* mapper = vtkPolyDataMapper::SafeDownCast(std::get<construction::VtkMarkResult>(result.object).mapper);
    EXPECT_EQ(std::string(mapper->GetArrayName()), "Color Scalar");
    EXPECT_NE(mapper->GetLookupTable(), nullptr);
    EXPECT_GT(mapper->GetInput()->GetNumberOfPolys() + mapper->GetInput()->GetNumberOfStrips(), 0);
}

TEST(LineTube, ADateTimeXAveragesTheRowsThatShareIt) {
    VizFrame frame = frame_of({5, 5, 1}, {2, 4, 0}, {1, 3, 0});
    frame.xDataType = "DATETIME";
    frame.yDataType = "DATETIME";  // only x is averaged
    vexo::logging::ScopedCapture capture("vexo.builder.construction", vexo::logging::DEBUG);
    const auto result = tg::_process_traceglyph_vtk(frame);
    vtkPolyData* line = line_of(result);
    ASSERT_EQ(line->GetNumberOfPoints(), 2);
    double p[3];
    line->GetPoint(1, p);
    EXPECT_EQ(p[0], 5.0);
    EXPECT_EQ(p[1], 3.0);
    EXPECT_EQ(p[2], 2.0);
    EXPECT_TRUE(capture->empty());  // merged rows are not reported
}

// The tube is a path through the rows in their order, broken where rows
// were left out (before the rows under "gap_row"), whichever way x runs; a
// hole before the first row or after the last, or none, leaves one
// polyline, and the x values of the holes ("gap_x") break nothing then.
// Rows averaged over a date-time x run along x and break at "gap_x".
TEST(LineTube, BreaksWhereRowsWereLeftOut) {
    struct Case {
        std::vector<double> xs;
        std::vector<double> gap_rows, gap_xs;
        std::vector<vtkIdType> pieces;  // the points of each polyline
        bool dates = false;
    };
    const Case cases[] = {
        {{0, 1, 2, 5, 6}, {3}, {3, 4}, {3, 2}},
        {{6, 5, 2, 1, 0}, {2}, {3}, {2, 3}},
        {{0, 1, 3, 4, 7}, {2, 4}, {2, 5}, {2, 2, 1}},
        {{0, 2, 1, 3}, {2}, {}, {2, 2}},        // back along x: the break follows the rows
        {{0, 2, 1, 3}, {}, {1.5}, {4}},         // an x between neighbours is no hole of the path
        {{0, 1, 2}, {0, 3}, {9}, {3}},
        {{0, 1, 2}, {}, {}, {3}},
        {{0, 0, 1, 2}, {}, {1.5}, {2, 1}, true},  // averaged: along x
    };
    for (const Case& c : cases) {
        const std::vector<double> zeros(c.xs.size(), 0.0);
        VizFrame frame = frame_of(c.xs, c.xs, c.xs);
        if (c.dates) frame.xDataType = "DATETIME";
        frame.color = Column::float64(zeros);
        frame.size = Column::float64(std::vector<double>(c.xs.size(), 1.0));
        if (!c.gap_rows.empty()) frame.extraData.insert_or_assign("gap_row", Column::float64(c.gap_rows));
        if (!c.gap_xs.empty()) frame.extraData.insert_or_assign("gap_x", Column::float64(c.gap_xs));
        const auto result = tg::_process_traceglyph_vtk(frame);  // holds the pipeline
        vtkPolyData* line = line_of(result);
        std::vector<vtkIdType> pieces;
        vtkCellArray* cells = line->GetLines();
        for (vtkIdType cell = 0; cell < cells->GetNumberOfCells(); ++cell) pieces.push_back(cells->GetCellSize(cell));
        EXPECT_EQ(pieces, c.pieces) << ::testing::PrintToString(c.xs) << ::testing::PrintToString(c.gap_rows);
    }
}

}  // namespace
