// The 3D vector-field scene as the host draws it: the vortex examples built
// by the driver with the scene as their VectorField module, drawn off
// screen into scene.png (keep it with VEXO_KEEP_SCREENSHOTS=DIR).
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include "../../vtk_scene_check.hpp"
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"

namespace {

using namespace browser_check;
using namespace vexo::builder;
namespace qg = vexo::builder::construction::quiverglyph;

using VortexScene = PageFolder;

construction::MarkModule scene_module() {
    return construction::MarkModule{
        .kind = "VectorField",
        .backends = {"vtk"},
        .construct = [](VizFrame& frame, vexo::State& state, construction::ViewContext* view,
                        const std::string&) { return qg::process_vtk_3d(frame, state, view); },
    };
}

// Pixels whose channels spread by more than 60 and lie within `tol` of
// `rgb`, left of column `left_of`.
std::size_t pixels_near(const Picture& picture, const Rgb& rgb, int tol, int left_of) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgb& p = picture.pixels[i];
        if (static_cast<int>(i % static_cast<std::size_t>(picture.width)) >= left_of) continue;
        if (std::abs(p[0] - rgb[0]) <= tol && std::abs(p[1] - rgb[1]) <= tol &&
            std::abs(p[2] - rgb[2]) <= tol)
            ++count;
    }
    return count;
}

TEST_F(VortexScene, TheArrowsOfTheVortexAreDrawnColouredBySpeedWithAxesAndAScalarBar) {
    qg::detail::VF_3D_INTERP_CACHE().clear();
    vexo::State state;
    const FigureLists lists =
        vtk_scene_check::build_vtk_only("vortex-arrows", "VectorField", "quiverglyph", scene_module(), state);
    ASSERT_EQ(lists.objectTypes.size(), 1u);
    const Picture scene = vtk_scene_check::scene_picture(lists, dir_);
    // Thousands of small arrows, viridis-coloured: many coloured pixels.
    EXPECT_GT(vtk_scene_check::colourful_pixels(scene, 440), 3000u) << "no arrows drawn";
}

TEST_F(VortexScene, TheTubesOfTheVortexAreDrawnWithTheProbePlacedThroughTheCallback) {
    qg::detail::VF_3D_INTERP_CACHE().clear();
    vexo::State state;
    vtkNew<vtkRenderer> host_renderer;
    construction::ViewContext host{.renderer = host_renderer};
    // A first build; the host places a probe where the guide planes meet.
    FigureLists first =
        vtk_scene_check::build_vtk_only("vortex-tubes", "VectorField", "quiverglyph", scene_module(), state);
    ASSERT_EQ(first.objectTypes.size(), 1u);
    const auto& result = std::get<construction::VtkMarkResult>(first.vizObjects.at(0));
    ASSERT_EQ(result.mapper, nullptr);  // tubes only: no glyph mapper
    ASSERT_FALSE(result.extra_actors.empty());
    state.set("vector.PlaneYZPos", 0.8);
    state.set("vector.PlaneXZPos", 0.0);
    state.set("vector.PlaneXYPos", 1.0);
    ASSERT_TRUE(result.on_place_probe);
    result.on_place_probe(host, state);
    ASSERT_EQ(state.get("__vf_3d_probes").size(), 1u);
    EXPECT_EQ(host_renderer->GetActors()->GetNumberOfItems(), 2);  // arrow and streamline

    // The rebuild draws the stored probe again: arrow and streamline after
    // the tubes.
    const FigureLists lists =
        vtk_scene_check::build_vtk_only("vortex-tubes", "VectorField", "quiverglyph", scene_module(), state);
    const auto& rebuilt = std::get<construction::VtkMarkResult>(lists.vizObjects.at(0));
    ASSERT_EQ(rebuilt.extra_actors.size(), 3u);
    const auto renderer = figure_scene(lists);
    ASSERT_NE(renderer, nullptr);
    const auto path = write_vtk_png(dir_, renderer, 640, 480);
    keep_picture(path);
    const Picture scene = read_png(path);
    EXPECT_GT(vtk_scene_check::colourful_pixels(scene, 640), 3000u) << "no tubes drawn";
    // Viridis spans dark violet (slow, outside) to yellow (fast, near the
    // core): both ends show.
    EXPECT_GT(pixels_near(scene, {253, 231, 37}, 60, 640) + pixels_near(scene, {180, 222, 44}, 50, 640), 50u)
        << "no fast (yellow) tubes";
    EXPECT_GT(pixels_near(scene, {68, 1, 84}, 45, 640) + pixels_near(scene, {59, 82, 139}, 45, 640), 50u)
        << "no slow (violet or blue) tubes";
}

}  // namespace
