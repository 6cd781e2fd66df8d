// The sphere-glyph scene of a point mark as the host draws it: the 3D
// example built by the driver with the VTK back end, its scene (glyphs,
// cube axes, scalar bar) rendered off screen into scene.png.
#include <gtest/gtest.h>

#include "../vtk_scene_check.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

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
    EXPECT_EQ(lists.objectTypes[0], "vtk");
    EXPECT_NE(lists.axes[0], nullptr);
    EXPECT_NE(lists.scalar_bars[0], nullptr);

    const auto renderer = figure_scene(lists);
    ASSERT_NE(renderer, nullptr);
    const auto picture = write_vtk_png(dir_, renderer, 640, 480);
    keep_picture(picture);
    const Picture scene = read_png(picture);
    EXPECT_EQ(scene.width, 640);
    EXPECT_EQ(scene.height, 480);
    // Coloured pixels left of the scalar bar: the spheres themselves.
    EXPECT_GT(vtk_scene_check::colourful_pixels(scene, 440), 500u) << "no spheres drawn";
}

}  // namespace
