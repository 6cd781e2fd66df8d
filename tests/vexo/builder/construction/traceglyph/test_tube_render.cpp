// The tube of a line mark as the host draws it: the 3D line example built
// by the driver with the VTK back end, its scene (tube, cube axes, scalar
// bar) rendered off screen into scene.png. The line mark prefers ECharts,
// so the driver picks VTK only when some mark of the figure prefers it;
// here the line module offers VTK alone, which makes that choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../driver/pages/browser_check.hpp"
#include "vexo/builder/construction/traceglyph/traceglyph.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace {

using namespace browser_check;
using namespace vexo::builder;
namespace fs = std::filesystem;

using TubeScene = PageFolder;

TEST_F(TubeScene, TheDiveIsDrawnAsAColouredTubeWithAxesAndAScalarBar) {
    const fs::path spec =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "line3d" / "specifications.xml";
    VizLoader loader;
    ASSERT_TRUE(parse_and_load_frames(loader, spec).ok);
    FrameList frames = *loader.current_frame();

    construction::MarkModule vtk_only = construction::traceglyph::traceglyph_module();
    vtk_only.backends = {"vtk"};
    const MarkTable table = {{"LineMark", "traceglyph", [&]() -> const construction::MarkModule& { return vtk_only; }}};
    vexo::State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);
    ASSERT_EQ(lists.objectTypes.size(), 1u);
    EXPECT_EQ(lists.objectTypes[0], "vtk");
    EXPECT_EQ(state.get("scenejournal")["frames"][0]["display_name"], "3D line");
    EXPECT_NE(lists.axes[0], nullptr);
    EXPECT_NE(lists.scalar_bars[0], nullptr);

    const auto renderer = figure_scene(lists);
    ASSERT_NE(renderer, nullptr);
    const fs::path picture = write_vtk_png(dir_, renderer, 640, 480);
    keep_picture(picture);
    const Picture scene = read_png(picture);
    EXPECT_EQ(scene.width, 640);
    EXPECT_EQ(scene.height, 480);
    // Coloured pixels left of the scalar bar: the tube itself (the axes are
    // white and grey, the background black). The tube is thin: its widest
    // radius is a five-hundredth of the longest axis.
    std::size_t tube_pixels = 0;
    for (std::size_t i = 0; i < scene.pixels.size(); ++i) {
        const Rgb& p = scene.pixels[i];
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        if (static_cast<int>(i % 640) < 440 && spread > 60) ++tube_pixels;
    }
    EXPECT_GT(tube_pixels, 120u) << "no tube drawn";
}

}  // namespace
