// The tube of a line mark as the host draws it: the 3D line example built
// by the driver with the VTK back end, its scene (tube, cube axes, scalar
// bar) rendered off screen into scene.png. The line mark prefers ECharts,
// so the driver picks VTK only when some mark of the figure prefers it;
// here the line module offers VTK alone, which makes that choice.
#include <gtest/gtest.h>

#include "../vtk_scene_check.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"

namespace {

using namespace browser_check;
using namespace vexo::builder;

using TubeScene = PageFolder;

TEST_F(TubeScene, TheDiveIsDrawnAsAColouredTubeWithAxesAndAScalarBar) {
    vexo::State state;
    const FigureLists lists = vtk_scene_check::build_vtk_only("line3d", "LineMark", "traceglyph",
                                                              construction::traceglyph::traceglyph_module(), state);
    ASSERT_EQ(lists.objectTypes.size(), 1u);
    EXPECT_EQ(state.get("scenejournal")["frames"][0]["display_name"], "3D line");
    const Picture scene = vtk_scene_check::scene_picture(lists, dir_);
    // Coloured pixels left of the scalar bar: the tube itself. The tube is
    // thin: its widest radius is a five-hundredth of the longest axis.
    EXPECT_GT(vtk_scene_check::colourful_pixels(scene, 440), 120u) << "no tube drawn";
}

}  // namespace
