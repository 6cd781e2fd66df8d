// The VTK tube of a line mark: one polyline through the points, its radius
// following the sizes and its colour the frame's lookup table.
#include <algorithm>
#include <cmath>
#include <map>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>
#include <vtkTubeFilter.h>

#include "vexo/builder/construction/axis_stretch.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph_internal.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::traceglyph {

namespace {

// The five columns of the tube, one entry per kept row.
struct TubePoints {
    std::array<std::vector<double>, 5> columns;  // x, y, z, color, size
    [[nodiscard]] std::size_t rows() const { return columns[0].size(); }
};

// One row per distinct value of column `key`, ascending, every column the
// mean of the rows that share it.
TubePoints average_by(const TubePoints& points, std::size_t key) {
    std::map<double, std::pair<std::array<double, 5>, std::size_t>> groups;
    for (std::size_t r = 0; r < points.rows(); ++r) {
        auto& [sums, count] = groups[points.columns[key][r]];
        for (std::size_t c = 0; c < 5; ++c) sums[c] += points.columns[c][r];
        ++count;
    }
    TubePoints out;
    for (const auto& [value, group] : groups) {
        for (std::size_t c = 0; c < 5; ++c) {
            out.columns[c].push_back(group.first[c] / static_cast<double>(group.second));
        }
    }
    return out;
}

vtkSmartPointer<vtkDoubleArray> named_array(const char* name, const std::vector<double>& values) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetName(name);
    array->SetNumberOfComponents(1);
    array->SetNumberOfTuples(static_cast<vtkIdType>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) array->SetValue(static_cast<vtkIdType>(i), values[i]);
    return array;
}

}  // namespace

std::vector<double> tube_radii(const std::vector<double>& sizes, const std::array<double, 3>& extents,
                               const std::array<double, 3>& scalings) {
    const double target =
        std::max({extents[0] * scalings[0], extents[1] * scalings[1], extents[2] * scalings[2]}) / 500.0;
    std::vector<double> out(sizes.size(), target);
    if (sizes.empty()) return out;
    const auto [low, high] = std::minmax_element(sizes.begin(), sizes.end());
    if (*high - *low != 0.0) {
        double largest = 0.0;
        for (const double s : sizes) largest = std::max(largest, std::fabs(s));
        for (std::size_t i = 0; i < sizes.size(); ++i) out[i] = sizes[i] * (target / largest);
    }
    return out;
}

ConstructionResult _process_traceglyph_vtk(const VizFrame& frame) {
    const std::size_t n = frame.x.size();
    const Column* sources[5] = {&frame.x, &frame.y, &frame.z, &frame.color, &frame.size};
    std::array<std::vector<double>, 5> raw;
    for (std::size_t c = 0; c < 5; ++c) {
        if (sources[c]->size() != n) throw ValueError("the value lists of the frame differ in length");
        raw[c] = sources[c]->to_numeric();
    }
    TubePoints points;
    std::vector<std::size_t> source_rows;  // the frame's row of each point
    for (std::size_t r = 0; r < n; ++r) {
        bool complete = true;
        for (std::size_t c = 0; c < 5; ++c) complete = complete && !std::isnan(raw[c][r]);
        if (!complete) continue;
        for (std::size_t c = 0; c < 5; ++c) points.columns[c].push_back(raw[c][r]);
        source_rows.push_back(r);
    }
    if (points.rows() < n) {
        journalbridge::logger().log(journalbridge::levels().WARNING,
                                    std::to_string(n - points.rows()) + " rows were dropped due to NaN values.");
    }
    const bool averaged = frame.xDataType == "DATETIME" || frame.yDataType == "DATETIME";
    if (frame.xDataType == "DATETIME") {
        points = average_by(points, 0);
    } else if (frame.yDataType == "DATETIME") {
        points = average_by(points, 1);
    }
    const std::size_t rows = points.rows();

    auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(static_cast<vtkIdType>(rows));
    for (std::size_t r = 0; r < rows; ++r) {
        coordinates->SetTuple3(static_cast<vtkIdType>(r), points.columns[0][r], points.columns[1][r],
                               points.columns[2][r]);
    }
    auto vtk_points = vtkSmartPointer<vtkPoints>::New();
    vtk_points->SetData(coordinates);
    const auto radii = tube_radii(points.columns[4], {frame.xExtent, frame.yExtent, frame.zExtent},
                                  {frame.xScaling, frame.yScaling, frame.zScaling});

    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(vtk_points);
    poly->GetPointData()->AddArray(named_array("Size Scalar", radii));
    poly->GetPointData()->SetActiveScalars("Size Scalar");
    poly->GetPointData()->AddArray(named_array(lut::COLOR_SCALAR_ARRAY, points.columns[3]));
    // The tube is a path through the rows in their order, broken where
    // rows were left out (by the loader, or here for a missing value): one
    // polyline per piece. Rows averaged over their time are in the order
    // of their x, and break where a row left out lies between two x values.
    std::vector<double> gaps;
    if (const Column* gap_x = frame.extra_column("gap_x"); gap_x != nullptr && averaged) {
        for (const double g : gap_x->to_numeric()) {
            if (!std::isnan(g)) gaps.push_back(g);
        }
        std::sort(gaps.begin(), gaps.end());
    }
    const auto hole_between = [&](double a, double b) {
        const auto it = std::upper_bound(gaps.begin(), gaps.end(), std::min(a, b));
        return it != gaps.end() && *it < std::max(a, b);
    };
    const internal::RowGaps row_gaps(frame, {});
    const auto breaks_before = [&](std::size_t r) {
        if (averaged) return hole_between(points.columns[0][r - 1], points.columns[0][r]);
        return source_rows[r] - source_rows[r - 1] > 1 || row_gaps.between(source_rows[r - 1], source_rows[r], nullptr);
    };
    std::vector<std::vector<vtkIdType>> pieces(1);
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0 && breaks_before(r)) pieces.emplace_back();
        pieces.back().push_back(static_cast<vtkIdType>(r));
    }
    auto line = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& piece : pieces) {
        line->InsertNextCell(static_cast<int>(piece.size()));
        for (const vtkIdType id : piece) line->InsertCellPoint(id);
    }
    poly->SetLines(line);

    const auto stretch = stretch_by_axes(poly, frame);

    auto tube = vtkSmartPointer<vtkTubeFilter>::New();
    tube->SetInputData(stretch->GetOutput());
    tube->SetNumberOfSides(20);
    tube->SetVaryRadiusToVaryRadiusByAbsoluteScalar();
    tube->Update();

    auto mapper = lut::color_scalar_mapper(tube->GetOutputPort(), frame);
    mapper->Update();
    return {VtkMarkResult{.mapper = mapper, .volume = false}, std::string(KIND_VTK), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::traceglyph
