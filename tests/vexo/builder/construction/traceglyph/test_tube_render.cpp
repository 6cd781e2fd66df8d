// The tube of a line mark as the host draws it: the 3D line example built
// by the driver with the VTK back end, its scene (tube, cube axes, scalar
// bar) rendered off screen into scene.png. The line mark prefers ECharts,
// so the driver picks VTK only when some mark of the figure prefers it;
// here the line module offers VTK alone, which makes that choice.
#include <gtest/gtest.h>

#include "../vtk_scene_check.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace {

using namespace browser_check;
using namespace vexo::builder;

using TubeScene = PageFolder;

TEST_F(TubeScene, TheDiveIsDrawnAsAColouredTubeWithAxesAndAScalarBar) {
    vexo::State state;
    const FigureLists lists = vtk_scene_check::build_vtk_only("line3d", "LineMark", "traceglyph",
                                                              construction::traceglyph::traceglyph_module(), state);
    ASSERT_EQ(lists.objectTypes.size(), 1u);
    EXPECT_EQ(lists.objectTypes[0], "vtk");
    EXPECT_EQ(state.get("scenejournal")["frames"][0]["display_name"], "3D line");
    EXPECT_NE(lists.axes[0], nullptr);
    EXPECT_NE(lists.scalar_bars[0], nullptr);

    const auto renderer = figure_scene(lists);
    ASSERT_NE(renderer, nullptr);
    const auto picture = write_vtk_png(dir_, renderer, 640, 480);
    keep_picture(picture);
    const Picture scene = read_png(picture);
    EXPECT_EQ(scene.width, 640);
    EXPECT_EQ(scene.height, 480);
    // Coloured pixels left of the scalar bar: the tube itself. The tube is
    // thin: its widest radius is a five-hundredth of the longest axis.
    EXPECT_GT(vtk_scene_check::colourful_pixels(scene, 440), 120u) << "no tube drawn";
}

}  // namespace
