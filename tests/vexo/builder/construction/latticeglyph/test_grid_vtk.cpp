// The 3D grid of cubes: where the cells lie, how many there are, and what
// colours them on the interpolation and the density paths.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkScalarsToColors.h>

#include "grid_frames.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace grid_frames;

// The cubes the mapper draws.
vtkPolyData* cubes_of(const vexo::builder::construction::ConstructionResult& result) {
    const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(result.object);
    EXPECT_EQ(vtk.volume, false);
    auto* mapper = vtkPolyDataMapper::SafeDownCast(vtk.mapper);
    return mapper->GetInput();
}

constexpr vtkIdType kCubePoints = 24;  // points of one cube source

TEST(GridVtk, CubesTileTheScaledBoxOnBothPaths) {
    for (const bool with_color : {true, false}) {
        // x from 100 to 200 in 4 cells of 25, drawn twice as wide.
        VizFrame frame =
            frame_of({100, 200, 150, 120}, {0, 4, 2, 1},
                     with_color ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{}, {0, 8, 4, 2});
        frame.xScaling = 2.0;
        frame.mark = mark(4, 50.0, 10.0);
        State state;
        const auto result = lg::_process_latticeglyph_vtk(frame, state);
        EXPECT_EQ(result.kind, "vtk");
        vtkPolyData* cubes = cubes_of(result);
        EXPECT_EQ(cubes->GetNumberOfPoints(), 4 * 4 * 4 * kCubePoints) << with_color;
        std::array<double, 6> bounds{};
        cubes->GetBounds(bounds.data());
        EXPECT_NEAR(bounds[0], 200.0, 1e-9);
        EXPECT_NEAR(bounds[1], 400.0, 1e-9);
        EXPECT_NEAR(bounds[4], 0.0, 1e-9);
        EXPECT_NEAR(bounds[5], 8.0, 1e-9);
    }
}

// A resolution past the most cells a 3D grid draws, from the state (--set)
// or from the mark, is limited to it with a warning naming the setting:
// the grid has at most that many cubes a side.
TEST(GridVtk, AResolutionPastTheBoundIsLimitedWithAWarning) {
    struct Case {
        bool on_mark;
        double asked;
    };
    for (const Case c : {Case{false, 100}, Case{true, 1000}}) {
        SCOPED_TRACE(c.asked);
        VizFrame frame = frame_of({0, 10, 0, 10}, {0, 0, 10, 10}, {2, 4, 6, 8}, {0, 10, 10, 0});
        frame.mark = mark(c.on_mark ? c.asked : 3, 20.0, 10.0);  // smoothed: every cell is drawn
        State state;
        if (!c.on_mark) state.set("unigrid.resolution", c.asked);
        const auto result = lg::_process_latticeglyph_vtk(frame, state);
        const double side = lg::MAX_GRID_CELLS_PER_SIDE_3D;
        EXPECT_EQ(cubes_of(result)->GetNumberOfPoints(), static_cast<vtkIdType>(side * side * side) * kCubePoints);
        EXPECT_EQ(vexo::builder::ensure_scenejournal(state).entry("warnings"),
                  Json::array({std::string("3D grid: ") + (c.on_mark ? "resolution " : "unigrid.resolution ") +
                               (c.on_mark ? "1000" : "100") +
                               " asks for more cells than a 3D grid draws; the most, 50 per side, are used"}));
    }
}

TEST(GridVtk, DiscreteAxesGetOneCellPerCategory) {
    VizFrame frame = frame_of({0, 4, 2}, {0, 3, 1}, {1, 2, 3}, {0, 3, 1});
    frame.isXDiscrete = true;  // bounds [0, 4]: five categories
    State state;
    state.set("unigrid.resolution", 3);
    state.set("unigrid.influence", 10);  // smoothed: every cell is drawn
    const auto result = lg::_process_latticeglyph_vtk(frame, state);
    EXPECT_EQ(cubes_of(result)->GetNumberOfPoints(), 5 * 3 * 3 * kCubePoints);
}

// Axes of categories have a cell for each: 60 × 60 categories over 50
// cells of z are more cells than a 3D grid of 50 a side draws, refused
// naming the counts and the bound.
TEST(GridVtk, CategoryAxesAreBoundedTogether) {
    VizFrame frame = frame_of({0, 59, 2}, {0, 59, 1}, {1, 2, 3}, {0, 3, 1});
    frame.isXDiscrete = frame.isYDiscrete = true;
    State state;
    state.set("unigrid.resolution", 50);
    state.set("unigrid.influence", 10);
    try {
        (void)lg::_process_latticeglyph_vtk(frame, state);
        ADD_FAILURE() << "180000 cells were drawn";
    } catch (const vexo::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "3D grid: 60 x cells × 60 y cells × 50 z cells are more than the 125000 "
                                         "cells a 3D grid draws; show fewer categories on an axis, or filter the "
                                         "data");
    }
}

TEST(GridVtk, InterpolatedCellsCarryTheColourValues) {
    VizFrame frame = frame_of({0, 10, 0, 10}, {0, 0, 10, 10}, {2, 4, 6, 8}, {0, 10, 10, 0});
    frame.mark = mark(3, 20.0, 10.0);
    State state;
    const auto result = lg::_process_latticeglyph_vtk(frame, state);  // keeps the pipeline alive
    vtkPolyData* cubes = cubes_of(result);
    vtkDataArray* scalars = cubes->GetPointData()->GetArray("Color Scalar");
    ASSERT_NE(scalars, nullptr);
    std::array<double, 2> range{};
    scalars->GetRange(range.data());
    EXPECT_GE(range[0], 2.0 - 1e-9);
    EXPECT_LE(range[1], 8.0 + 1e-9);
    EXPECT_GT(range[1], range[0]);
    EXPECT_EQ(vexo::builder::SceneJournal(state, "scenejournal").entry("messages"), Json(nullptr));
}

TEST(GridVtk, WithoutSmoothingEachFilledCellShowsTheMeanOfItsPoints) {
    // Two points in the first of 2 × 2 × 2 cells (values 2 and 4), one in
    // the last (value 9): unset, or with an intensity of 0, the cells show
    // 3 and 9 and the six empty cells are not drawn; an intensity asked for
    // spreads the values over every cell.
    VizFrame frame = frame_of({0, 1, 10}, {0, 1, 10}, {2, 4, 9}, {0, 1, 10});
    frame.mark = mark(2);
    struct Case {
        const char* what;
        Json influence;
        vtkIdType cubes;
    };
    for (const Case& c : {Case{"unset", nullptr, 2}, Case{"0", 0, 2}, Case{"asked", 10, 8}}) {
        State state;
        if (!c.influence.is_null()) state.set("unigrid.influence", c.influence);
        const auto result = lg::_process_latticeglyph_vtk(frame, state);
        vtkPolyData* cubes = cubes_of(result);
        EXPECT_EQ(cubes->GetNumberOfPoints(), c.cubes * kCubePoints) << c.what;
        if (c.cubes != 2) continue;
        vtkDataArray* scalars = cubes->GetPointData()->GetArray("Color Scalar");
        ASSERT_NE(scalars, nullptr);
        EXPECT_EQ(scalars->GetTuple1(0), 3.0) << c.what;
        EXPECT_EQ(scalars->GetTuple1(kCubePoints), 9.0) << c.what;
    }
}

// Colour values at the ends of the doubles (1e308 and -1e308): their span
// passes the largest double, which no colour scale spreads over; the cells
// are drawn within a quarter of it either way, with finite means and a
// finite scale, and a warning names the rows; on both colour paths.
TEST(GridVtk, ColourValuesWhoseSpanPassesTheLargestDoubleKeepAFiniteScale) {
    VizFrame frame = frame_of({0, 1, 10, 10}, {0, 1, 10, 10}, {1e308, 1e308, -1e308, 5}, {0, 1, 10, 10});
    frame.mark = mark(2);
    const double edge = std::numeric_limits<double>::max() / 4;
    for (const Json& influence : {Json(nullptr), Json(10)}) {
        State state;
        if (!influence.is_null()) state.set("unigrid.influence", influence);
        const auto result = lg::_process_latticeglyph_vtk(frame, state);
        vtkDataArray* scalars = cubes_of(result)->GetPointData()->GetArray("Color Scalar");
        ASSERT_NE(scalars, nullptr);
        for (vtkIdType k = 0; k < scalars->GetNumberOfTuples(); ++k) {
            EXPECT_TRUE(std::isfinite(scalars->GetTuple1(k))) << k;
            EXPECT_LE(std::fabs(scalars->GetTuple1(k)), edge) << k;
        }
        auto* mapper = vtkPolyDataMapper::SafeDownCast(std::get<vexo::builder::construction::VtkMarkResult>(result.object).mapper);
        const double* range = mapper->GetLookupTable()->GetRange();
        EXPECT_EQ(range[0], -edge);
        EXPECT_EQ(range[1], edge);
        EXPECT_TRUE(std::isfinite(range[1] - range[0]));
        const Json warnings = vexo::builder::SceneJournal(state, "scenejournal").entry("warnings");
        ASSERT_TRUE(warnings.is_array());
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(warnings.back().get<std::string>().find("the values of rows 1, 2, 3 of the mark's data are drawn as"),
                  std::string::npos)
            << warnings.dump();
    }
    // Values of a span a double holds are drawn as they are, without a word.
    VizFrame plain = frame_of({0, 1, 10}, {0, 1, 10}, {1e308, 1e308, 0}, {0, 1, 10});
    plain.mark = mark(2);
    State state;
    const auto result = lg::_process_latticeglyph_vtk(plain, state);
    vtkDataArray* scalars = cubes_of(result)->GetPointData()->GetArray("Color Scalar");
    EXPECT_EQ(scalars->GetTuple1(0), 1e308);
    EXPECT_FALSE(vexo::builder::SceneJournal(state, "scenejournal").entry("warnings").is_array());
}

TEST(GridVtk, DensityCubesAreColouredFromTheDensityArray) {
    // No colour: the density path, with its notice; the cubes are coloured
    // from the array the density filter made, which varies over the grid.
    VizFrame frame = frame_of({0, 0.5, 1, 9, 10}, {0, 0.5, 1, 9, 10}, {}, {0, 0.5, 1, 9, 10});
    frame.mark = mark(4, 3.0);
    State state;
    const auto result = lg::_process_latticeglyph_vtk(frame, state);
    const auto& vtk = std::get<vexo::builder::construction::VtkMarkResult>(result.object);
    auto* mapper = vtkPolyDataMapper::SafeDownCast(vtk.mapper);
    const std::string array = mapper->GetArrayName();
    EXPECT_EQ(array, "ImageScalars");  // the density filter's own name on VTK 9.1
    EXPECT_EQ(vtk.colour_bar_title, "Points per\nunit volume");  // not the "EMPTY" of no colour channel
    vtkDataArray* density = mapper->GetInput()->GetPointData()->GetArray(array.c_str());
    ASSERT_NE(density, nullptr) << array;
    std::array<double, 2> range{};
    density->GetRange(range.data());
    EXPECT_GT(range[1], range[0]);
    // The lookup table spans the densities, so the cubes take its colours.
    const double* table = mapper->GetLookupTable()->GetRange();
    EXPECT_NEAR(table[0], range[0], 1e-12);
    EXPECT_NEAR(table[1], range[1], 1e-12);
    EXPECT_EQ(vexo::builder::SceneJournal(state, "scenejournal").entry("messages"),
              Json::array({"We will use density for colors since you did not specify any other variable."}));
}

}  // namespace
