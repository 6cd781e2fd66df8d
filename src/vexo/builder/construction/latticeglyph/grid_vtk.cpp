// The 3D grid of a uniform-grid mark for VTK: the box of the frame's axes
// cut into cells, each drawn as a cube coloured by the mean colour value of
// its points (cells without points are left out), by the Gaussian-kernel
// interpolation of the colour values around its centre when the state or
// the mark asks for smoothing, or by the point density when the frame has
// no colour data.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <cmath>

#include <fmt/format.h>

#include <vtkCubeSource.h>
#include <vtkDataArray.h>
#include <vtkDiscretizableColorTransferFunction.h>
#include <vtkDoubleArray.h>
#include <vtkGaussianKernel.h>
#include <vtkGlyph3D.h>
#include <vtkImageData.h>
#include <vtkImageDataGeometryFilter.h>
#include <vtkPointData.h>
#include <vtkPointDensityFilter.h>
#include <vtkPointInterpolator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTrivialProducer.h>

#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/frame/journalbridge.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::latticeglyph {

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::max();
constexpr double kMaxCells = MAX_GRID_CELLS_PER_SIDE_3D;

std::vector<double> values_or_zeros(const Column& column, std::size_t rows) {
    if (column.size() == 0) return std::vector<double>(rows, 0.0);
    if (column.size() != rows) throw ValueError("the value lists of the frame differ in length");
    return column.to_numeric();
}

double lower_bound_of(const Bounds& bounds) {
    return bounds[0].is_number() ? bounds[0].get<double>() : 0.0;
}

// The plan of one axis: cell count, half cell and lower bound.
struct AxisPlan {
    int cells = 0;
    double half = 0.0;
    double last = 0.0;  // offset of the last centre from the lower bound
    double lower = 0.0;
    double extent = 0.0;
    double scaling = 1.0;
    [[nodiscard]] double spacing() const { return extent / cells; }
};

AxisPlan plan_axis(bool discrete, const Bounds& bounds, double extent, double scaling, double resolution) {
    AxisPlan plan;
    const double count = discrete ? std::trunc((bounds[1].is_number() ? bounds[1].get<double>() : 0.0) + 1.0)
                                  : std::trunc(resolution);
    if (!(count >= 1.0)) throw ValueError("a grid axis needs at least one cell, got " + format_float(count));
    plan.cells = static_cast<int>(count);
    plan.half = extent / (2.0 * count);
    plan.last = extent - plan.half;
    plan.lower = lower_bound_of(bounds);
    plan.extent = extent;
    plan.scaling = scaling;
    return plan;
}

}  // namespace

ConstructionResult _process_latticeglyph_vtk(const VizFrame& frame, State& state) {
    // Point table without rows that miss a value.
    const std::size_t n = frame.x.size();
    const std::vector<double> xs = values_or_zeros(frame.x, n);
    const std::vector<double> ys = values_or_zeros(frame.y, n);
    const std::vector<double> zs = values_or_zeros(frame.z, n);
    std::vector<double> cs = values_or_zeros(frame.color, n);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isnan(xs[i]) && !std::isnan(ys[i]) && !std::isnan(zs[i]) && !std::isnan(cs[i]))
            kept.push_back(i);
    }
    // Colour values whose span passes the largest double (-1e308 to 1e308)
    // have no colour scale VTK can spread: they are drawn within a quarter
    // of it either way, with a warning naming the rows.
    std::optional<VizFrame> limited;
    {
        constexpr double kEdge = std::numeric_limits<double>::max() / 4.0;
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const std::size_t i : kept) {
            if (!std::isfinite(cs[i])) continue;
            low = std::min(low, cs[i]);
            high = std::max(high, cs[i]);
        }
        if (low <= high && !std::isfinite(high - low)) {
            std::vector<std::size_t> rows;
            for (const std::size_t i : kept) {
                if (std::isfinite(cs[i]) && std::fabs(cs[i]) > kEdge) {
                    rows.push_back(i);
                    cs[i] = std::clamp(cs[i], -kEdge, kEdge);
                }
            }
            std::string named;
            for (std::size_t k = 0; k < rows.size() && k < 10; ++k) named += (k > 0 ? ", " : "") + std::to_string(rows[k] + 1);
            if (rows.size() > 10) named += fmt::format(" and {} more", rows.size() - 10);
            log_warning(state, fmt::format("3D grid: the colour values run from {} to {}, a span past the largest "
                                           "number; the {} of rows {} of the mark's data are drawn as {} to {}",
                                           format_g(low), format_g(high), rows.size() == 1 ? "value" : "values",
                                           named, format_g(std::max(low, -kEdge)), format_g(std::min(high, kEdge))));
            limited = frame;
            limited->colorBounds = {std::max(low, -kEdge), std::min(high, kEdge)};
        }
    }
    const VizFrame& coloured = limited ? *limited : frame;
    std::array<double, 2> value_range{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const std::size_t i : kept) {
        value_range[0] = std::min(value_range[0], cs[i]);
        value_range[1] = std::max(value_range[1], cs[i]);
    }
    const bool no_color =
        kept.empty() || std::all_of(kept.begin(), kept.end(), [&](std::size_t i) { return cs[i] == 0.0; });
    if (no_color) {
        log_message(state, "We will use density for colors since you did not specify any other variable.");
        journalbridge::logger().logp(journalbridge::levels().INFO,
                                     "VTK 3D: No color data \u2192 Using point density volume");
    }

    // Source points with their "Color Scalar".
    auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(static_cast<vtkIdType>(kept.size()));
    auto colors = vtkSmartPointer<vtkDoubleArray>::New();
    colors->SetName("Color Scalar");
    colors->SetNumberOfComponents(1);
    colors->SetNumberOfTuples(static_cast<vtkIdType>(kept.size()));
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const std::size_t i = kept[k];
        coordinates->SetTuple3(static_cast<vtkIdType>(k), xs[i], ys[i], zs[i]);
        colors->SetValue(static_cast<vtkIdType>(k), no_color ? 1.0 : cs[i]);
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coordinates);
    auto source = vtkSmartPointer<vtkPolyData>::New();
    source->SetPoints(points);
    source->GetPointData()->AddArray(colors);
    source->GetPointData()->SetActiveScalars("Color Scalar");

    // Resolution, at most kMaxCells cells per continuous axis: each cell is
    // a cube of 24 points, and past that a grid costs gigabytes. A larger
    // resolution is limited with a warning naming it.
    const double asked =
        grid_setting(state, frame, {"unigrid.resolution", "resolution", DEFAULT_RESOLUTION, false}, RESOLUTION_MIN,
                     RESOLUTION_MAX);
    const double resolution = limit_grid_resolution(state, asked, kMaxCells, "3D grid", "3D grid");
    const AxisPlan px =
        plan_axis(frame.isXDiscrete, frame.xBounds, frame.xExtent, frame.xScaling, resolution);
    const AxisPlan py =
        plan_axis(frame.isYDiscrete, frame.yBounds, frame.yExtent, frame.yScaling, resolution);
    const AxisPlan pz =
        plan_axis(frame.isZDiscrete, frame.zBounds, frame.zExtent, frame.zScaling, resolution);
    // An axis of categories has a cell for each: the cells of all three
    // axes together are held to what a grid of kMaxCells a side draws.
    const auto cells_a_side = static_cast<std::uint64_t>(kMaxCells);
    const std::uint64_t most_cells = cells_a_side * cells_a_side * cells_a_side;
    const auto cells_of = [](const AxisPlan& p) { return static_cast<std::uint64_t>(p.cells); };
    if (cells_of(px) * cells_of(py) > most_cells || cells_of(px) * cells_of(py) * cells_of(pz) > most_cells) {
        throw ValueError(fmt::format("3D grid: {} x cells × {} y cells × {} z cells are more than the {} cells a "
                                     "3D grid draws; show fewer categories on an axis, or filter the data",
                                     px.cells, py.cells, pz.cells, most_cells));
    }

    vtkSmartPointer<vtkAlgorithm> cells;
    vtkSmartPointer<vtkDiscretizableColorTransferFunction> lut;
    std::string scalar_name = "Color Scalar";
    // The colour values are spread over the cells by a kernel only when the
    // state or the mark asks for it with an intensity or a range; an
    // intensity or a range of 0 keeps them apart too.
    const SettingSource influence_source{"unigrid.influence", "influence", DEFAULT_INFLUENCE, false};
    const SettingSource radius_source{"unigrid.radius", "radius", DEFAULT_RADIUS, false};
    const bool by_color = frame.isDefinedColorField && !no_color;
    const bool smoothing_asked = by_color && (setting_stated(state, frame, influence_source) ||
                                              setting_stated(state, frame, radius_source));
    const double influence =
        smoothing_asked ? grid_setting(state, frame, influence_source, -kNoLimit, kNoLimit) : 0.0;
    const double radius =
        smoothing_asked ? grid_setting(state, frame, radius_source, RADIUS_MIN, RADIUS_MAX) : 0.0;
    const bool kernel_spread = influence != 0.0 && radius > 0.0;
    if (by_color && !kernel_spread) {
        // Each cell that holds points is drawn with the mean of their
        // colour values; a cell without points is not drawn.
        const std::array<const AxisPlan*, 3> plans{&px, &py, &pz};
        const std::array<const std::vector<double>*, 3> coords{&xs, &ys, &zs};
        const auto cell_count = static_cast<std::size_t>(px.cells) * static_cast<std::size_t>(py.cells) *
                                static_cast<std::size_t>(pz.cells);
        std::vector<double> sums(cell_count, 0.0);
        std::vector<std::size_t> counts(cell_count, 0);
        constexpr std::size_t kNoCell = std::numeric_limits<std::size_t>::max();
        std::vector<std::size_t> cell_of(n, kNoCell);
        for (const std::size_t i : kept) {
            std::array<std::size_t, 3> at{};
            bool inside = std::isfinite(cs[i]);
            for (std::size_t a = 0; a < 3 && inside; ++a) {
                const AxisPlan& plan = *plans[a];
                const double v = (*coords[a])[i];
                const double offset = plan.extent > 0.0 ? (v - plan.lower) / plan.spacing() : 0.0;
                const double tolerance = 1e-9 * static_cast<double>(plan.cells);
                inside = std::isfinite(offset) && offset >= -tolerance &&
                         offset <= static_cast<double>(plan.cells) + tolerance;
                at[a] = static_cast<std::size_t>(
                    std::clamp(std::floor(inside ? offset : 0.0), 0.0, static_cast<double>(plan.cells - 1)));
            }
            if (!inside) continue;
            const std::size_t cell =
                (at[2] * static_cast<std::size_t>(py.cells) + at[1]) * static_cast<std::size_t>(px.cells) + at[0];
            sums[cell] += cs[i];
            ++counts[cell];
            cell_of[i] = cell;
        }
        // A cell whose sum passed the largest double is summed again with
        // its values scaled down by 2^64, exactly: its mean is finite.
        std::vector<char> overflowed(cell_count, 0);
        for (std::size_t cell = 0; cell < cell_count; ++cell) {
            if (counts[cell] > 0 && !std::isfinite(sums[cell])) {
                overflowed[cell] = 1;
                sums[cell] = 0.0;
            }
        }
        for (const std::size_t i : kept) {
            if (cell_of[i] != kNoCell && overflowed[cell_of[i]] != 0) sums[cell_of[i]] += std::ldexp(cs[i], -64);
        }

        auto centres = vtkSmartPointer<vtkPoints>::New();
        auto means = vtkSmartPointer<vtkDoubleArray>::New();
        means->SetName("Color Scalar");
        means->SetNumberOfComponents(1);
        for (std::size_t cell = 0; cell < cell_count; ++cell) {
            if (counts[cell] == 0) continue;
            const std::size_t ix = cell % static_cast<std::size_t>(px.cells);
            const std::size_t iy = (cell / static_cast<std::size_t>(px.cells)) % static_cast<std::size_t>(py.cells);
            const std::size_t iz = cell / (static_cast<std::size_t>(px.cells) * static_cast<std::size_t>(py.cells));
            centres->InsertNextPoint(px.lower + px.half + static_cast<double>(ix) * px.spacing(),
                                     py.lower + py.half + static_cast<double>(iy) * py.spacing(),
                                     pz.lower + pz.half + static_cast<double>(iz) * pz.spacing());
            const double mean = sums[cell] / static_cast<double>(counts[cell]);
            // A mean lies within its values; rounding keeps it there.
            means->InsertNextValue(
                std::clamp(overflowed[cell] != 0 ? std::ldexp(mean, 64) : mean, value_range[0], value_range[1]));
        }
        auto filled = vtkSmartPointer<vtkPolyData>::New();
        filled->SetPoints(centres);
        filled->GetPointData()->AddArray(means);
        filled->GetPointData()->SetActiveScalars("Color Scalar");
        auto producer = vtkSmartPointer<vtkTrivialProducer>::New();
        producer->SetOutput(filled);
        lut = lut::build_lut(coloured);
        cells = producer;
    } else if (by_color) {
        auto image = vtkSmartPointer<vtkImageData>::New();
        image->SetDimensions(px.cells, py.cells, pz.cells);
        // The spacing between centres is the cell size E / n (also for a
        // single cell, where the centres' span is empty).
        image->SetSpacing(px.spacing(), py.spacing(), pz.spacing());
        auto geometry = vtkSmartPointer<vtkImageDataGeometryFilter>::New();
        geometry->SetInputData(image);
        geometry->Update();
        auto shift = vtkSmartPointer<vtkTransform>::New();
        shift->PostMultiply();
        shift->Translate(px.half + px.lower, py.half + py.lower, pz.half + pz.lower);
        auto centres = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
        centres->SetInputConnection(geometry->GetOutputPort());
        centres->SetTransform(shift);
        centres->Update();

        auto kernel = vtkSmartPointer<vtkGaussianKernel>::New();
        kernel->SetKernelFootprintToRadius();
        kernel->SetSharpness(20.0 - influence);
        kernel->SetRadius(radius);
        auto interpolator = vtkSmartPointer<vtkPointInterpolator>::New();
        interpolator->SetSourceData(source);
        interpolator->SetInputConnection(centres->GetOutputPort());
        interpolator->SetKernel(kernel);
        interpolator->SetNullPointsStrategyToMaskPoints();
        interpolator->Update();
        lut = lut::build_lut(coloured);
        cells = interpolator;
    } else {
        auto density = vtkSmartPointer<vtkPointDensityFilter>::New();
        density->SetInputData(source);
        density->SetSampleDimensions(px.cells, py.cells, pz.cells);
        density->SetModelBounds(px.lower + px.half, px.lower + px.last, py.lower + py.half,
                                py.lower + py.last, pz.lower + pz.half, pz.lower + pz.last);
        density->SetAdjustDistance(0.0);
        // The density radius is the mark's own (the widgets' default when unset).
        const double mark_radius =
            frame.mark
                ? number_member_or(frame.mark->extra_xml_attrs(), "radius", DEFAULT_RADIUS).get<double>()
                : DEFAULT_RADIUS;
        density->SetRadius(mark_radius);
        density->SetDensityFormToVolumeNormalized();
        density->SetDensityEstimateToFixedRadius();
        density->Update();
        // The density filter names its estimate itself ("ImageScalars" on
        // this VTK): the cubes are coloured from that array, over the range
        // of the densities.
        vtkDataArray* estimate = density->GetOutput()->GetPointData()->GetScalars();
        double range[2] = {0.0, 1.0};
        if (estimate != nullptr) {
            if (estimate->GetName() != nullptr) scalar_name = estimate->GetName();
            estimate->GetRange(range);
        }
        if (!(range[1] > range[0])) range[1] = range[0] + 1.0;
        VizFrame scale = frame;
        scale.useDiscreteColor = false;
        scale.colorBounds = {range[0], range[1]};
        if (!scale.cp || scale.cp->sample(2).empty())
            scale.cp = themes::resolve_theme_palette(state, models::ColorPaletteCategory::SEQUENTIAL);
        lut = lut::build_lut(scale);
        auto geometry = vtkSmartPointer<vtkImageDataGeometryFilter>::New();
        geometry->SetInputConnection(density->GetOutputPort());
        geometry->Update();
        cells = geometry;
    }

    // Cubes at the scaled centres.
    auto cube = vtkSmartPointer<vtkCubeSource>::New();
    cube->SetXLength(px.scaling * px.extent / px.cells);
    cube->SetYLength(py.scaling * py.extent / py.cells);
    cube->SetZLength(pz.scaling * pz.extent / pz.cells);
    auto scale = vtkSmartPointer<vtkTransform>::New();
    scale->PostMultiply();
    scale->Scale(px.scaling, py.scaling, pz.scaling);
    auto scaled = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    scaled->SetInputConnection(cells->GetOutputPort());
    scaled->SetTransform(scale);
    scaled->Update();
    auto glyphs = vtkSmartPointer<vtkGlyph3D>::New();
    glyphs->SetInputConnection(scaled->GetOutputPort());
    glyphs->SetSourceConnection(cube->GetOutputPort());
    glyphs->SetInputArrayToProcess(0, 0, 0, 0, scalar_name.c_str());
    glyphs->SetScaleModeToScaleByVectorComponents();
    glyphs->SetColorModeToColorByScalar();
    glyphs->Update();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(glyphs->GetOutputPort());
    mapper->SetScalarModeToUsePointFieldData();
    mapper->SelectColorArray(scalar_name.c_str());
    mapper->SetColorModeToMapScalars();
    mapper->SetLookupTable(lut);
    mapper->Update();

    VtkMarkResult result;
    result.mapper = mapper;
    result.volume = false;
    // The density filter counts the points within the mark's radius per
    // unit of the sphere's volume: the bar says so (the frame's colour title
    // names no field here), on two lines that the bar can show legibly.
    if (!by_color) result.colour_bar_title = "Points per\nunit volume";
    return {std::move(result), std::string(KIND_VTK), nullptr, nullptr};
}

}  // namespace vexo::builder::construction::latticeglyph
