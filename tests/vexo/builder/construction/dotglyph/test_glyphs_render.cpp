// The sphere-glyph scene of a point mark as the host draws it: the 3D
// example built by the driver with the VTK back end, its scene (glyphs,
// cube axes, scalar bar) rendered off screen into scene.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../driver/pages/browser_check.hpp"
#include "vexo/builder/construction/dotglyph/dotglyph.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace {

using namespace browser_check;
using namespace vexo::builder;
namespace fs = std::filesystem;

using GlyphScene = PageFolder;

TEST_F(GlyphScene, TheHelixIsDrawnAsColouredSpheresWithAxesAndAScalarBar) {
    const fs::path spec =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / "scatter3d" / "specifications.xml";
    VizLoader loader;
    ASSERT_TRUE(parse_and_load_frames(loader, spec).ok);
    FrameList frames = *loader.current_frame();

    // The point module offering VTK alone, so the driver chooses it.
    construction::MarkModule vtk_only = construction::dotglyph::dotglyph_module();
    vtk_only.backends = {"vtk"};
    const MarkTable table = {{"PointMark", "dotglyph", [&]() -> const construction::MarkModule& { return vtk_only; }}};
    vexo::State state;
    const FigureLists lists = frames_to_figures(frames, state, nullptr, &table);
    ASSERT_EQ(lists.objectTypes.size(), 1u);
    EXPECT_EQ(lists.objectTypes[0], "vtk");
    EXPECT_NE(lists.axes[0], nullptr);
    EXPECT_NE(lists.scalar_bars[0], nullptr);

    const auto renderer = figure_scene(lists);
    ASSERT_NE(renderer, nullptr);
    const fs::path picture = write_vtk_png(dir_, renderer, 640, 480);
    keep_picture(picture);
    const Picture scene = read_png(picture);
    EXPECT_EQ(scene.width, 640);
    EXPECT_EQ(scene.height, 480);
    // Coloured pixels left of the scalar bar: the spheres themselves (the
    // axes are white and grey, the background black).
    std::size_t sphere_pixels = 0;
    for (std::size_t i = 0; i < scene.pixels.size(); ++i) {
        const Rgb& p = scene.pixels[i];
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        if (static_cast<int>(i % 640) < 440 && spread > 60) ++sphere_pixels;
    }
    EXPECT_GT(sphere_pixels, 500u) << "no spheres drawn";
}

}  // namespace
