// Probes as the host's view shows them: two probes placed into a renderer
// (arrow and streamline tube each, in the colour of their magnitude),
// drawn off screen into a picture, then cleared and drawn again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <vtkCamera.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "../../../driver/pages/browser_check.hpp"
#include "probe_fixture.hpp"
#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/builder/construction/quiverglyph/probes/placement.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"

namespace {

using namespace probe_fixture;
using browser_check::Picture;

// Pixels whose red and blue both stand clearly above green: the purple
// shades between the scale's blue and red ends.
std::size_t purple_pixels(const Picture& picture) {
    return static_cast<std::size_t>(
        std::count_if(picture.pixels.begin(), picture.pixels.end(),
                      [](const auto& p) { return p[0] > p[1] + 40 && p[2] > p[1] + 40; }));
}

std::size_t lit_pixels(const Picture& picture) {
    return static_cast<std::size_t>(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                                  [](const auto& p) { return p[0] + p[1] + p[2] > 60; }));
}

class ProbesRender : public PageFolder {
protected:
    void SetUp() override {
        PageFolder::SetUp();
        qg::detail::VF_3D_INTERP_CACHE().clear();
    }
    void TearDown() override {
        qg::detail::VF_3D_INTERP_CACHE().clear();
        PageFolder::TearDown();
    }

    Picture draw(vtkRenderer* renderer, const std::string& name) {
        const auto dir = dir_ / name;
        std::filesystem::create_directories(dir);
        const auto path = vexo::builder::write_vtk_png(dir, renderer, 640, 480);
        browser_check::keep_picture(path, name);
        return browser_check::read_png(path);
    }
};

TEST_F(ProbesRender, PlacedProbesShowInTheirColourAndClearingRemovesThem) {
    qg::ensure_vtk();
    // A swirl about the z axis with a steady rise.
    Json record = scene_record({-1, 1, -1, 1, -1, 1}, 6, [](double x, double y, double) {
        return Vec3{-y, x, 0.3};
    });
    record["mag_max"] = 1.5;
    record["glyph_scale"] = 1.0;
    vexo::State state;
    state.set(qg::VF_3D_CACHE_KEY, record);
    put_entry(Json("view"), record);

    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->SetBackground(0, 0, 0);
    vexo::builder::construction::ViewContext view;
    view.renderer = renderer;
    int redraws = 0;
    view.render = [&] { ++redraws; };

    const Vec3 points[] = {{0.5, 0.0, -0.8}, {-0.3, 0.4, -0.5}};
    for (const Vec3& p : points) {
        state.set("vector.PlaneYZPos", p[0]);
        state.set("vector.PlaneXZPos", p[1]);
        state.set("vector.PlaneXYPos", p[2]);
        qg::place_vector_probe_3d(view, state, Json("view"));
    }
    ASSERT_EQ(view.persistent_vtk_actors.size(), 4u);
    EXPECT_EQ(redraws, 2);
    // Both probes lie in the purple middle of the blue-to-red scale.
    for (const Json& probe : state.get(qg::VF_3D_PROBES_KEY)) {
        EXPECT_GT(probe["r"].get<double>(), 0.2);
        EXPECT_GT(probe["b"].get<double>(), 0.2);
        EXPECT_EQ(probe["g"].get<double>(), 0.0);
    }

    renderer->GetActiveCamera()->Elevation(-60);
    renderer->ResetCamera();
    const Picture placed = draw(renderer, "placed");
    ASSERT_EQ(placed.width, 640);
    // The tubes spiral around the axis; the arrows sit at their starts.
    EXPECT_GT(purple_pixels(placed), 2000u);

    qg::clear_quiverglyph_probes(view, state);
    const Picture cleared = draw(renderer, "cleared");
    ASSERT_EQ(cleared.width, 640);
    EXPECT_EQ(lit_pixels(cleared), 0u);
}

}  // namespace
