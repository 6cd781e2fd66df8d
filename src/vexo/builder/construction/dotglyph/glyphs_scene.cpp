// The part libvexo_dotglyph_vtk (dotglyph_vtk_internal.hpp): the sphere
// glyphs of a point mark.
#include "vexo/builder/construction/dotglyph/dotglyph_vtk_internal.hpp"

#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSphereSource.h>

#include "vexo/builder/construction/axis_stretch.hpp"
#include "vexo/builder/styling/lut.hpp"
#include "vexo/export/dotglyph_vtk.h"
#include "vexo/models/channel.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::dotglyph::detail {

namespace {

// Builds the sphere glyphs of a point mark as one VTK pipeline. The positions, colour values and
// radii are copied into arrays on a vtkPolyData, stretch_by_axes moves the points, vtkGlyph3D sets
// a sphere on each of them, and a mapper colours the result. The loop runs over the count of xyz,
// so color and radii must hold at least as many entries. Callers reach the function through the
// constant table that the exported function at the end returns.
vtkSmartPointer<vtkAbstractMapper> sphere_glyphs(const GlyphPoints& in, const VizFrame& frame) {
    const std::size_t n = in.xyz.size();
    auto coordinates = vtkSmartPointer<vtkDoubleArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(static_cast<vtkIdType>(n));
    auto colors = vtkSmartPointer<vtkDoubleArray>::New();
    colors->SetName("Color Scalar");
    colors->SetNumberOfComponents(1);
    colors->SetNumberOfTuples(static_cast<vtkIdType>(n));
    auto scales = vtkSmartPointer<vtkDoubleArray>::New();
    scales->SetName("Size Scalar");
    scales->SetNumberOfComponents(3);
    scales->SetNumberOfTuples(static_cast<vtkIdType>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const auto id = static_cast<vtkIdType>(k);
        const std::array<double, 3>& at = in.xyz[k];
        coordinates->SetTuple3(id, at[0], at[1], at[2]);
        colors->SetValue(id, in.color[k]);
        scales->SetTuple3(id, in.radii[k], in.radii[k], in.radii[k]);
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coordinates);
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(points);
    poly->GetPointData()->AddArray(scales);
    poly->GetPointData()->AddArray(colors);

    // The positions are stretched before the glyphs are placed, so the
    // spheres stay round whatever the axis scalings.
    const auto stretch = stretch_by_axes(poly, frame);

    // One number sets both directions of the sphere. sphere_resolution yields 9 for up to 20000
    // points and falls to 0 from 50000 on; vtkSphereSource raises anything under 3 to 3, so large
    // scenes still get a closed shape.
    const int quality = in.quality;
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetThetaResolution(quality);
    sphere->SetPhiResolution(quality);

    auto glyphs = vtkSmartPointer<vtkGlyph3D>::New();
    glyphs->SetInputConnection(stretch->GetOutputPort());
    glyphs->SetSourceConnection(sphere->GetOutputPort());
    // Slot 0 is the glyph filter's scalars and slot 1 its vectors. Colour is read from the first
    // and scale from the second, which is why each radius is stored three times, once per
    // direction.
    glyphs->SetInputArrayToProcess(0, 0, 0, 0, "Color Scalar");
    glyphs->SetInputArrayToProcess(1, 0, 0, 0, "Size Scalar");
    glyphs->SetScaleModeToScaleByVectorComponents();
    glyphs->SetColorModeToColorByScalar();
    // vtkSphereSource makes a sphere of radius 0.5 by default, so doubling turns the stored value
    // into the radius: 0.3 gives 0.5 * 0.3 * 2.0 = 0.3.
    glyphs->SetScaleFactor(2.0);
    glyphs->Update();

    auto mapper = lut::color_scalar_mapper(glyphs->GetOutputPort(), frame);
    if (frame.mark) {
        if (const auto channel = frame.mark->color_channel()) {
            // Set after the mapper is made so that the channel's bounds win; without a mark, a
            // colour channel or bounds, the mapper keeps the range it came with.
            if (const auto bounds = channel->bounds()) mapper->SetScalarRange((*bounds)[0], (*bounds)[1]);
        }
    }
    mapper->Update();
    return mapper;

}

const DotglyphVtk kTable = {.sphere_glyphs = &sphere_glyphs};

}  // namespace

}  // namespace vexo::builder::construction::dotglyph::detail

extern "C" VEXO_DOTGLYPH_VTK_EXPORT const vexo::builder::construction::dotglyph::detail::DotglyphVtk*
vexo_dotglyph_vtk_part() {
    // The table has static storage, so the pointer stays valid while the library is loaded;
    // _process_dotglyph_vtk keeps a static reference to its part.
    return &vexo::builder::construction::dotglyph::detail::kTable;
}
