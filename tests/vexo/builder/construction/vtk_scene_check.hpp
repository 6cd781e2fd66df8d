// Helpers of the off-screen scene tests of the construction modules: a
// workspace built with one module that offers VTK alone (so that the
// driver chooses VTK), and the coloured pixels of the picture.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../driver/pages/browser_check.hpp"
#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace vtk_scene_check {

// The figures of an example workspace's specification, its mark kind drawn
// by `module` with the back ends narrowed to "vtk".
inline vexo::builder::FigureLists build_vtk_only(const std::string& example, const std::string& kind,
                                                 const std::string& module_name,
                                                 vexo::builder::construction::MarkModule module, vexo::State& state) {
    namespace fs = std::filesystem;
    const fs::path spec =
        fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / example / "specifications.xml";
    vexo::builder::VizLoader loader;
    EXPECT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
    vexo::builder::FrameList frames = *loader.current_frame();
    module.backends = {"vtk"};
    const vexo::builder::MarkTable table = {
        {kind, module_name, [&]() -> const vexo::builder::construction::MarkModule& { return module; }}};
    return vexo::builder::frames_to_figures(frames, state, nullptr, &table);
}

// The one VTK figure of the lists, with its cube axes and scalar bar, drawn
// into a 640 × 480 picture in `dir` (kept when screenshots are asked for).
inline browser_check::Picture scene_picture(const vexo::builder::FigureLists& lists,
                                            const std::filesystem::path& dir) {
    EXPECT_EQ(lists.objectTypes.size(), 1u);
    EXPECT_EQ(lists.objectTypes.at(0), "vtk");
    EXPECT_NE(lists.axes.at(0), nullptr);
    EXPECT_NE(lists.scalar_bars.at(0), nullptr);
    const auto renderer = vexo::builder::figure_scene(lists);
    EXPECT_NE(renderer, nullptr);
    const auto path = vexo::builder::write_vtk_png(dir, renderer, 640, 480);
    browser_check::keep_picture(path);
    browser_check::Picture picture = browser_check::read_png(path);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    return picture;
}

// Pixels left of column `left_of` whose channels spread by more than 60:
// the coloured geometry (axes are white and grey, the background black).
inline std::size_t colourful_pixels(const browser_check::Picture& picture, int left_of) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const browser_check::Rgb& p = picture.pixels[i];
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        if (static_cast<int>(i % static_cast<std::size_t>(picture.width)) < left_of && spread > 60) ++count;
    }
    return count;
}

}  // namespace vtk_scene_check
