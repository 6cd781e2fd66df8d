// VTK colour lookup tables: the colour and opacity points of a palette and
// the lookup table of one frame's colouring.
//
// Colour components here are floating-point numbers from 0.0 to 1.0: the
// palette's 0-255 channels divided by 255.0, neither rounded nor clamped.
// Nothing here keeps state; each call makes new VTK objects.
#pragma once

#include <array>
#include <vector>

#include <vtkDiscretizableColorTransferFunction.h>
#include <vtkPolyDataMapper.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/export/lut.h"
#include "vexo/models/color.hpp"

namespace vexo::builder::lut {

// The points of a VTK colour transfer function and opacity function.
struct VtkColorOpacity {
    std::vector<std::array<double, 4>> color_points;    // (position, red, green, blue)
    std::vector<std::array<double, 2>> opacity_points;  // (position, opacity)
    // True: positions are data values (control points); false: fractions
    // 0..1 of the range the caller maps the palette onto.
    bool is_absolute = false;
};

// The colour and opacity points of a palette.
//
// A palette with colour control points (after resolving a control-point
// preset by name) gives its points at their own values, with its opacity
// points or, without any, opacity 1.0 at the first and last colour point;
// `flip` mirrors each list within its own first-to-last range (first and
// last in list order) and reverses it. Any other palette gives its base
// colours at i / max(N - 1, 1) with their alpha as opacity; `flip` reverses
// the colours and keeps the positions. The palette's own lists never change;
// the only lasting effect is its cached resolution of its base colours.
VEXO_LUT_EXPORT VtkColorOpacity _palette_to_vtk_color_opacity(models::ColorPalette& palette,
                                                              bool flip = false);

// The lookup table of a frame: for discrete colour, one indexed colour
// (the palette's i-th base colour, whatever `flip`) and one annotation
// (the label) per category, and black for NaN; for every frame the
// palette's colour points (relative ones spread over colorBounds), an
// opacity function when an opacity is below 1.0, and black below and above
// the range. The table is built before it is returned.
//
// Errors: AttributeError when the frame has no palette; KeyError for a
// category position missing from labelToColor; IndexError when the palette
// has fewer base colours than there are categories; TypeError when relative
// points meet colour bounds that are not numbers.
VEXO_LUT_EXPORT vtkSmartPointer<vtkDiscretizableColorTransferFunction> build_lut(const VizFrame& frame,
                                                                                 bool flip = false);

// ---- Mappers coloured through a frame's lookup table

// The name of the point array by which mark geometry is coloured.
inline constexpr const char* COLOR_SCALAR_ARRAY = "Color Scalar";

// A poly-data mapper on `input` that colours by the point array "Color
// Scalar" through build_lut(frame) (no scalar range set, not updated).
VEXO_LUT_EXPORT vtkSmartPointer<vtkPolyDataMapper> color_scalar_mapper(vtkAlgorithmOutput* input,
                                                                       const VizFrame& frame);

}  // namespace vexo::builder::lut
