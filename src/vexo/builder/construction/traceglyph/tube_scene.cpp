// The part libvexo_traceglyph_vtk (traceglyph_vtk_internal.hpp): the
// tube of a line mark.
#include "vexo/builder/construction/traceglyph/traceglyph_vtk_internal.hpp"

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkTubeFilter.h>

#include "vexo/builder/construction/axis_stretch.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/export/traceglyph_vtk.h"

namespace vexo::builder::construction::traceglyph::detail {

namespace {

// Copies the values into a one-component array. The name matters, because point data finds its
// arrays by name.
vtkSmartPointer<vtkDoubleArray> named_array(const char* name, const std::vector<double>& values) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name);
    array->SetNumberOfComponents(1);
    array->SetNumberOfTuples(static_cast<vtkIdType>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) array->SetValue(static_cast<vtkIdType>(i), values[i]);
    return array;
}

// Puts all rows into one point set, cuts it into polylines by `pieces`, stretches it and only then
// sweeps the tube.
vtkSmartPointer<vtkAbstractMapper> tube(const TubePath& path, const VizFrame& frame) {
    const std::size_t rows = path.columns[0].size();
    auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(static_cast<vtkIdType>(rows));
    for (std::size_t r = 0; r < rows; ++r) {
        coordinates->SetTuple3(static_cast<vtkIdType>(r), path.columns[0][r], path.columns[1][r],
                               path.columns[2][r]);
    }
    auto vtk_points = vtkSmartPointer<vtkPoints>::New();
    vtk_points->SetData(coordinates);

    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(vtk_points);
    poly->GetPointData()->AddArray(named_array("Size Scalar", path.radii));
    // Selects by name, so the array must already be added. The tube filter takes its radius from
    // the active scalars, while the colour array is only carried along.
    poly->GetPointData()->SetActiveScalars("Size Scalar");
    poly->GetPointData()->AddArray(named_array(lut::COLOR_SCALAR_ARRAY, path.columns[3]));
    auto line = vtkSmartPointer<vtkCellArray>::New();
    // Ids index the shared points: pieces {0,1} and {2,3,4} give two polylines with no segment
    // from 1 to 2.
    for (const auto& piece : path.pieces) {
        line->InsertNextCell(static_cast<int>(piece.size()));
        for (const std::size_t id : piece) line->InsertCellPoint(static_cast<vtkIdType>(id));
    }
    poly->SetLines(line);

    // Stretching after the tube was made would flatten its round section. The radii already fit
    // scaled space: an extent of 10 scaled by 50 gives 500 / 500 = 1.
    const auto stretch = stretch_by_axes(poly, frame);

    auto tube = vtkSmartPointer<vtkTubeFilter>::New();
    tube->SetInputData(stretch->GetOutput());
    tube->SetNumberOfSides(20);
    // Absolute mode uses each scalar as the radius itself, not as a factor on a base radius.
    tube->SetVaryRadiusToVaryRadiusByAbsoluteScalar();
    tube->Update();

    auto mapper = lut::color_scalar_mapper(tube->GetOutputPort(), frame);
    mapper->Update();
    return mapper;
}

const TraceglyphVtk kTable = {.tube = &tube};

}  // namespace

}  // namespace vexo::builder::construction::traceglyph::detail

// C linkage keeps the symbol name unmangled, so it can be looked up at run time.
extern "C" VEXO_TRACEGLYPH_VTK_EXPORT const vexo::builder::construction::traceglyph::detail::TraceglyphVtk*
vexo_traceglyph_vtk_part() {
    // The table has static storage; the caller keeps a reference to it between calls.
    return &vexo::builder::construction::traceglyph::detail::kTable;
}
