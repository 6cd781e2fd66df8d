/*
 * Feeds a vector-field table into VTK in two stages that meet in the transform filter. The first
 * stage packs the columns into point arrays and hands the finished dataset to the axis stretch;
 * the second reads the filter's output and instances one source shape over its points. The second
 * stage does not update the filter, so the filter must have run before it is called. The
 * magnitudes travel both as a plain vector, whose maximum sets the glyph size, and as a point
 * array, which supplies the colours.
 */
#include "vexo/builder/construction/quiverglyph/geometry/dataset.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <vtkArrowSource.h>
#include <vtkConeSource.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkPointData.h>
#include <vtkPoints.h>

#include "vexo/builder/construction/axis_stretch.hpp"
#include "vexo/builder/construction/quiverglyph/geometry/geometry_internal.hpp"
#include "vexo/builder/construction/quiverglyph/sampling/settings.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

constexpr std::int64_t DEFAULT_RESOLUTION = 12;
constexpr double CONE_RADIUS = 0.15;
constexpr double CONE_HEIGHT = 1.0;
// At scale 1 a vector of the largest magnitude is drawn one fifteenth of the largest scaled extent
// long.
constexpr double EXTENT_DIVISOR = 15.0;
constexpr double NORM_GUARD = 1e-12;

// Three columns side by side as a 3-component double array.
vtkSmartPointer<vtkDoubleArray> triple_array(const std::vector<double>& a, const std::vector<double>& b,
                                             const std::vector<double>& c) {
    auto array = vtkSmartPointer<vtkDoubleArray>::New();
    array->SetNumberOfComponents(3);
    array->SetNumberOfTuples(static_cast<vtkIdType>(a.size()));
    double* out = array->GetPointer(0);
    // The length comes from a alone, so b and c must hold at least as many values.
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i * 3] = a[i];
        out[i * 3 + 1] = b[i];
        out[i * 3 + 2] = c[i];
    }
    return array;
}

}  // namespace

QuiverDataset build_vtk_quiverglyph(const Table& df, const VizFrame& frame) {
    const std::vector<double> u = detail::numeric_column(df, "u");
    const std::vector<double> v = detail::numeric_column(df, "v");
    const std::vector<double> w = detail::numeric_column(df, "w");
    QuiverDataset out;
    out.magnitude = compute_magnitude(u, v, std::span<const double>(w));

    auto points = vtkSmartPointer<vtkPoints>::New();
    // Handing over a double array keeps the coordinates in double precision; vtkPoints would
    // otherwise store floats.
    points->SetData(triple_array(detail::numeric_column(df, "x"), detail::numeric_column(df, "y"),
                                 detail::numeric_column(df, "z")));
    auto vectors = triple_array(u, v, w);
    vectors->SetName("Vectors");
    auto magnitude = vtkSmartPointer<vtkDoubleArray>::New();
    magnitude->SetName("Magnitude");
    magnitude->SetNumberOfComponents(1);
    magnitude->SetNumberOfTuples(static_cast<vtkIdType>(out.magnitude.size()));
    // An empty table may leave both pointers null, and memcpy does not allow null even for zero
    // bytes.
    if (!out.magnitude.empty()) {
        std::memcpy(magnitude->GetPointer(0), out.magnitude.data(), out.magnitude.size() * sizeof(double));
    }

    out.poly_data = vtkSmartPointer<vtkPolyData>::New();
    out.poly_data->SetPoints(points);
    out.poly_data->GetPointData()->SetVectors(vectors);
    out.poly_data->GetPointData()->AddArray(magnitude);
    // AddArray only attaches the array; this call makes it the active scalars, which the glyph
    // filter later colours by.
    out.poly_data->GetPointData()->SetActiveScalars("Magnitude");

    // Runs last because the returned filter is already updated: arrays attached to the points
    // afterwards would be absent from its output.
    out.transform_filter = stretch_by_axes(out.poly_data, frame);
    return out;
}

vtkSmartPointer<vtkPolyData> build_glyph_polydata(vtkPolyDataAlgorithm* transform_filter,
                                                  const std::vector<double>& magnitude, double scale,
                                                  bool use_cones, const VizFrame& frame,
                                                  const Json& quality_settings) {
    detail::check_quality_settings(quality_settings);
    vtkSmartPointer<vtkPolyDataAlgorithm> source;
    if (use_cones) {
        auto cone = vtkSmartPointer<vtkConeSource>::New();
        // The VTK cone is centred on its origin, while the arrow below starts there, so cones
        // straddle their data point and arrows leave from it. Both point along x with length 1, so
        // the scale factor times the vector length is the drawn length.
        cone->SetResolution(
            static_cast<int>(detail::quality_int(quality_settings, "cone_resolution", DEFAULT_RESOLUTION)));
        cone->SetRadius(CONE_RADIUS);
        cone->SetHeight(CONE_HEIGHT);
        source = cone;
    } else {
        auto arrow = vtkSmartPointer<vtkArrowSource>::New();
        const auto resolution =
            static_cast<int>(detail::quality_int(quality_settings, "arrow_resolution", DEFAULT_RESOLUTION));
        arrow->SetTipResolution(resolution);
        arrow->SetShaftResolution(resolution);
        source = arrow;
    }

    double max_extent = frame.xExtent * frame.xScaling;
    const double y_term = frame.yExtent * frame.yScaling;
    const double z_term = frame.zExtent > 0 ? frame.zExtent * frame.zScaling : 0.0;
    if (y_term > max_extent) max_extent = y_term;
    if (z_term > max_extent) max_extent = z_term;

    // Must precede front(), which is undefined on an empty vector.
    if (magnitude.empty())
        throw ValueError("zero-size array to reduction operation maximum which has no identity");
    double max_mag = magnitude.front();
    for (const double m : magnitude) {
        // std::max would silently drop a NaN met after the first value, so the scan stops on it;
        // the test below then turns the NaN into 1.0. One NaN row therefore sets the size
        // reference for the whole field.
        if (std::isnan(m)) {
            max_mag = m;
            break;
        }
        max_mag = std::max(max_mag, m);
    }
    if (!(max_mag > 0)) max_mag = 1.0;
    // With scale 1, max_extent 30 and max_mag 4 this gives 30 / 60 = 0.5, so a vector of length 4
    // is drawn 2 units long, which is 30 / 15.
    const double glyph_scale = scale * max_extent / (max_mag * EXTENT_DIVISOR);

    vtkPolyData* input = transform_filter->GetOutput();
    vtkDataArray* vectors = input->GetPointData()->GetVectors();
    vtkSmartPointer<vtkPolyData> glyph_input = input;
    if (vectors != nullptr) {
        auto clamped = vtkSmartPointer<vtkPolyData>::New();
        // The lengthening works on a deep copy so the filter's output keeps its true vectors. The
        // copied "Magnitude" array is not touched either, so a lengthened glyph still shows its
        // real magnitude as colour.
        clamped->DeepCopy(input);
        vtkDataArray* copied = clamped->GetPointData()->GetVectors();
        const double floor = max_mag * MIN_ARROW_FRAC;
        vtkSmartPointer<vtkDataArray> lengthened;
        // CreateDataArray returns an object the caller already owns; TakeReference adopts that
        // reference instead of adding a second one.
        lengthened.TakeReference(vtkDataArray::CreateDataArray(copied->GetDataType()));
        lengthened->SetNumberOfComponents(3);
        lengthened->SetNumberOfTuples(copied->GetNumberOfTuples());
        lengthened->SetName("Vectors");
        for (vtkIdType i = 0; i < copied->GetNumberOfTuples(); ++i) {
            double vec[3];
            copied->GetTuple(i, vec);
            const double m = std::sqrt(vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2]);
            // With max_mag 4 the floor is 1.2, so a vector of length 0.3 gets factor 4 and ends at
            // 1.2 with its direction kept. A zero vector stays zero: the guard makes the factor
            // finite, where dividing by 0 would give infinity and then NaN components.
            const double factor = m < floor ? floor / std::max(m, NORM_GUARD) : 1.0;
            for (double& c : vec) c *= factor;
            lengthened->SetTuple(i, vec);
        }
        clamped->GetPointData()->SetVectors(lengthened);
        glyph_input = clamped;
    }

    auto glyph = vtkSmartPointer<vtkGlyph3D>::New();
    glyph->SetInputData(glyph_input);
    glyph->SetSourceConnection(source->GetOutputPort());
    glyph->SetVectorModeToUseVector();
    glyph->SetScaleModeToScaleByVector();
    glyph->SetScaleFactor(glyph_scale);
    glyph->SetColorModeToColorByScalar();
    glyph->OrientOn();
    glyph->Update();
    // The smart pointer keeps the result alive after the local glyph filter is released.
    vtkSmartPointer<vtkPolyData> output = glyph->GetOutput();
    vtkDataArray* scalars = output->GetPointData()->GetScalars();
    // The activation below looks the array up by name, so the scalars must carry that name first.
    if (scalars != nullptr &&
        (scalars->GetName() == nullptr || std::string(scalars->GetName()) != "Magnitude")) {
        scalars->SetName("Magnitude");
    }
    output->GetPointData()->SetActiveScalars("Magnitude");
    return output;
}

}  // namespace vexo::builder::construction::quiverglyph
