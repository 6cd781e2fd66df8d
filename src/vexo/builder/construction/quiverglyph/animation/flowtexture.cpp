/*
 * Supplies the pieces that make a tube look like a row of moving dashes: a one-row RGBA strip,
 * texture coordinates that grow with distance along a line, and a fragment shader edit. The
 * coordinate s picks a texel, the repeat setting turns each whole unit of s into one dash and one
 * gap, and the shader edit drops the fragments of the gap. The functions share no state, and each
 * calls ensure_vtk before it touches a VTK object.
 */
#include "vexo/builder/construction/quiverglyph/animation/flowtexture.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkShaderProperty.h>
#include <vtkTexture.h>

#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/core/errors.hpp"

namespace vexo::builder::construction::quiverglyph {

vtkSmartPointer<vtkTexture> create_flow_texture(int size, double duty) {
    ensure_vtk();
    if (size < 1) throw ValueError("flow texture size must be at least 1, got " + std::to_string(size));
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(size, 1, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
    // With size 256 and duty 0.4 the product is 102.4, so texels 0 to 101 become opaque. A duty
    // above 1 is clamped to size and fills the whole strip. NaN is tested separately because clamp
    // would pass it through, and casting it to long is undefined.
    const double product = static_cast<double>(size) * duty;
    // Truncated toward zero; a negative or NaN duty gives no opaque texel.
    const long band = std::isnan(product) ? 0 : static_cast<long>(std::trunc(std::clamp(product, 0.0, double(size))));
    for (int i = 0; i < size; ++i) {
        const double value = i < band ? 255.0 : 0.0;
        for (int c = 0; c < 4; ++c) image->SetScalarComponentFromFloat(i, 0, 0, c, value);
    }
    auto texture = vtkSmartPointer<vtkTexture>::New();
    texture->SetInputData(image);
    texture->RepeatOn();
    // Nearest-texel lookup keeps the sampled alpha at either end of its range, so the shader's 0.5
    // threshold cuts a sharp dash edge.
    texture->InterpolateOff();
    texture->SetBlendingMode(vtkTexture::VTK_TEXTURE_BLENDING_MODE_MODULATE);
    return texture;
}

void apply_alpha_mask_shader(vtkActor* actor) {
    // The shader property is made by VTK's OpenGL factory.
    ensure_vtk();
    if (actor == nullptr) throw ValueError("alpha mask needs an actor");
    vtkShaderProperty* shaders = actor->GetShaderProperty();
    if (shaders == nullptr) throw RuntimeError("the actor has no shader property");
    // The first flag runs this edit ahead of VTK's own replacements. The new code starts with the
    // tag itself, so VTK still finds it and puts its texture code above the discard test.
    shaders->AddFragmentShaderReplacement(std::string(ALPHA_MASK_TAG), true,
                                                             std::string(ALPHA_MASK_CODE), false);
}

void add_arc_length_tcoords(vtkPolyData* polydata, double period) {
    ensure_vtk();
    if (polydata == nullptr || polydata->GetPoints() == nullptr) {
        throw ValueError("arc-length texture coordinates need poly data with points");
    }
    if (period == 0.0) throw ValueError("arc-length texture period must not be 0");
    vtkPoints* points = polydata->GetPoints();
    const vtkIdType n = points->GetNumberOfPoints();
    auto tcoords = vtkSmartPointer<vtkFloatArray>::New();
    tcoords->SetNumberOfComponents(2);
    tcoords->SetNumberOfTuples(n);
    tcoords->SetName("TCoords");
    tcoords->FillValue(0.0f);
    if (vtkCellArray* lines = polydata->GetLines()) {
        auto ids = vtkSmartPointer<vtkIdList>::New();
        lines->InitTraversal();
        while (lines->GetNextCell(ids) != 0) {
            double arc = 0.0;
            double previous[3] = {0.0, 0.0, 0.0};
            for (vtkIdType j = 0; j < ids->GetNumberOfIds(); ++j) {
                const vtkIdType pid = ids->GetId(j);
                // A bad id throws before the array is attached at the end, so the poly data keeps
                // the coordinates it had.
                if (pid < 0 || pid >= n) throw IndexError("line cell refers to point " + std::to_string(pid));
                double current[3];
                points->GetPoint(pid, current);
                if (j > 0) {
                    const double dx = current[0] - previous[0];
                    const double dy = current[1] - previous[1];
                    const double dz = current[2] - previous[2];
                    arc += std::sqrt(dx * dx + dy * dy + dz * dz);
                }
                // s is not wrapped here: with a period of 2, a point 5 units along gets 2.5, and
                // the repeating texture does the wrapping.
                tcoords->SetTuple2(pid, arc / period, 0.0);
                previous[0] = current[0];
                previous[1] = current[1];
                previous[2] = current[2];
            }
        }
    }
    polydata->GetPointData()->SetTCoords(tcoords);
}

}  // namespace vexo::builder::construction::quiverglyph
