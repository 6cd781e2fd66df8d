// The dashed flow texture of animated streamline tubes.
//
// The texture is a strip of RGBA texels, opaque white for the first `duty`
// of each period and transparent black for the rest, repeated along the
// first texture coordinate and blended by modulation, so a dash keeps the
// tube's colour and a gap gets alpha 0. The scene gives the texture a
// vtkTransform (vtkTexture::SetTransform), which VTK applies to the texture
// coordinates before the lookup: translating it by (offset, 0, 0) scrolls
// the dashes along the tubes (the flow animation does so on every tick).
//
// apply_alpha_mask_shader turns the transparent stripes into real gaps: a
// fragment-shader replacement that discards every fragment whose alpha is
// below 0.5 right after VTK has applied the textures (at the tag
// "//VTK::TCoord::Impl" of VTK's polydata fragment shader).
#pragma once

#include <string_view>

#include <vtkSmartPointer.h>

#include "vexo/export/quiverglyph.h"

class vtkActor;
class vtkPolyData;
class vtkTexture;

namespace vexo::builder::construction::quiverglyph {

// The fragment-shader tag after which the alpha mask runs, and the code put
// there (the tag itself, then the discard test, then an empty line).
inline constexpr std::string_view ALPHA_MASK_TAG = "//VTK::TCoord::Impl";
inline constexpr std::string_view ALPHA_MASK_CODE =
    "//VTK::TCoord::Impl\n  if (gl_FragData[0].a < 0.5) discard;\n";

// A new texture of `size` texels of which the first trunc(size * duty) are
// opaque; repeat on, interpolation off, modulate blending, no transform.
// Throws ValueError when size < 1.
VEXO_QUIVERGLYPH_EXPORT vtkSmartPointer<vtkTexture> create_flow_texture(int size = 256, double duty = 0.4);

// Adds the alpha-mask replacement to the actor's shader property (applied
// before VTK's own replacements, first occurrence only). Throws ValueError
// for a null actor.
VEXO_QUIVERGLYPH_EXPORT void apply_alpha_mask_shader(vtkActor* actor);

// Gives line poly data the texture coordinates "TCoords": s is the arc
// length from the first point of the line cell that last wrote the point,
// divided by `period`; t is 0. Points of no line cell get (0, 0). Throws
// ValueError for poly data without points or a period of 0; then nothing
// is attached.
VEXO_QUIVERGLYPH_EXPORT void add_arc_length_tcoords(vtkPolyData* polydata, double period = 1.0);

}  // namespace vexo::builder::construction::quiverglyph
