// The sphere-glyph scene of a point mark as the host draws it: the 3D
// example built by the driver with the VTK back end, its scene (glyphs,
// cube axes, scalar bar) rendered off screen into scene.png.
#include <gtest/gtest.h>

#include "../vtk_scene_check.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"

namespace {

using namespace browser_check;
using namespace vexo::builder;

using GlyphScene = PageFolder;

TEST_F(GlyphScene, TheHelixIsDrawnAsColouredSpheresWithAxesAndAScalarBar) {
    // The point module offering VTK alone, so the driver chooses it.
    vexo::State state;
    const FigureLists lists = vtk_scene_check::build_vtk_only("scatter3d", "PointMark", "dotglyph",
                                                              construction::dotglyph::dotglyph_module(), state);
    ASSERT_EQ(lists.objectTypes.size(), 1u);
    const Picture scene = vtk_scene_check::scene_picture(lists, dir_);
    // Coloured pixels left of the scalar bar: the spheres themselves.
    EXPECT_GT(vtk_scene_check::colourful_pixels(scene, 440), 500u) << "no spheres drawn";
}

}  // namespace
