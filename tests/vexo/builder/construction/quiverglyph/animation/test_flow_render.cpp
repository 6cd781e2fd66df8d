// The flow texture as VTK 9.1 draws it, off screen, with no factory set up
// by the test itself (ensure_vtk does it): the dashes scroll along the
// texture coordinate as the animation translates the texture's transform,
// and the alpha mask cuts fragments below alpha 0.5 out of the surface.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkImageData.h>
#include <vtkPlaneSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTexture.h>
#include <vtkTransform.h>

#include "vexo/builder/construction/quiverglyph/animation/flowanim.hpp"
#include "vexo/builder/construction/quiverglyph/animation/flowtexture.hpp"
#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/core/gl_driver.hpp"

namespace {

using namespace vexo::builder::construction::quiverglyph;
using vexo::builder::construction::ViewContext;
using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

constexpr int SIZE = 100;
const Rgb RED{255, 0, 0};
const Rgb BLUE{0, 0, 255};

// A unit square whose first texture coordinate runs 0..1 from left to
// right, filling a 100 x 100 off-screen window over a blue background,
// drawn red (lighting off) under `texture`.
class TexturedSquare {
public:
    explicit TexturedSquare(vtkTexture* texture) {
        ensure_vtk();
        auto plane = vtkSmartPointer<vtkPlaneSource>::New();
        plane->SetOrigin(0, 0, 0);
        plane->SetPoint1(1, 0, 0);
        plane->SetPoint2(0, 1, 0);
        plane->SetXResolution(20);
        auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        mapper->SetInputConnection(plane->GetOutputPort());
        mapper->ScalarVisibilityOff();
        actor = vtkSmartPointer<vtkActor>::New();
        actor->SetMapper(mapper);
        actor->SetTexture(texture);
        actor->GetProperty()->SetColor(1, 0, 0);
        actor->GetProperty()->LightingOff();
        renderer = vtkSmartPointer<vtkRenderer>::New();
        renderer->AddActor(actor);
        renderer->SetBackground(0, 0, 1);
        vtkCamera* camera = renderer->GetActiveCamera();
        camera->ParallelProjectionOn();
        camera->SetFocalPoint(0.5, 0.5, 0);
        camera->SetPosition(0.5, 0.5, 5);
        camera->SetViewUp(0, 1, 0);
        camera->SetParallelScale(0.5);
        renderer->ResetCameraClippingRange();
        window = vtkSmartPointer<vtkRenderWindow>::New();
        window->SetOffScreenRendering(1);
        window->SetSize(SIZE, SIZE);
        window->AddRenderer(renderer);
    }

    // The window closes its display: the driver it used stays loaded.
    ~TexturedSquare() { vexo::keep_gl_driver_loaded(); }
    TexturedSquare(const TexturedSquare&) = delete;
    TexturedSquare& operator=(const TexturedSquare&) = delete;

    // The colour at the fraction u of the square's width, on its middle row.
    Rgb at(double u) {
        const int x = static_cast<int>(u * SIZE);
        unsigned char* pixels = window->GetPixelData(x, SIZE / 2, x, SIZE / 2, 1);
        const Rgb rgb{pixels[0], pixels[1], pixels[2]};
        delete[] pixels;
        return rgb;
    }

    vtkSmartPointer<vtkActor> actor;
    vtkSmartPointer<vtkRenderer> renderer;
    vtkSmartPointer<vtkRenderWindow> window;
};

// Opaque on [0, 0.5) of each period: red there, blue elsewhere, for the
// texture coordinate u + offset.
Rgb dash_colour(double u, double offset) {
    double s = u + offset;
    s -= static_cast<double>(static_cast<long>(s));
    return s < 0.5 ? RED : BLUE;
}

TEST(FlowRender, EnsureVtkAloneLetsTheModuleRenderOffScreen) {
    TexturedSquare square(create_flow_texture(256, 0.5));
    square.window->Render();
    EXPECT_TRUE(square.window->IsA("vtkOpenGLRenderWindow"));
    EXPECT_EQ(square.at(0.25), RED);
    EXPECT_EQ(square.at(0.75), BLUE);
}

TEST(FlowRender, TheAnimationScrollsTheTextureCoordinates) {
    const auto texture = create_flow_texture(256, 0.5);
    auto transform = vtkSmartPointer<vtkTransform>::New();
    texture->SetTransform(transform);
    TexturedSquare square(texture);
    apply_alpha_mask_shader(square.actor);
    set_flow_tex_transform(square.actor, transform);
    const std::vector<double> probes{0.05, 0.2, 0.35, 0.45, 0.55, 0.65, 0.8, 0.95};

    square.window->Render();
    for (const double u : probes) EXPECT_EQ(square.at(u), dash_colour(u, 0.0)) << "before any tick, u " << u;

    // The host renders on every tick, on its own thread, as it pumps.
    ViewContext ctx;
    ctx.renderer = square.renderer;
    ctx.render = [&] { square.window->Render(); };
    on_vtk_render(ctx);
    for (int tick = 1; tick <= 10; ++tick) ASSERT_TRUE(pump_flow_animation(2s)) << "tick " << tick;
    const double offset = flow_animation_offset();
    EXPECT_NEAR(offset, 0.3, 1e-12);
    for (const double u : probes) EXPECT_EQ(square.at(u), dash_colour(u, offset)) << "after 10 ticks, u " << u;
    // Not a mirror or a freeze: the dash moved towards smaller u.
    EXPECT_EQ(square.at(0.35), BLUE);
    EXPECT_EQ(square.at(0.8), RED);

    for (int tick = 11; tick <= 20; ++tick) ASSERT_TRUE(pump_flow_animation(2s)) << "tick " << tick;
    for (const double u : probes) {
        EXPECT_EQ(square.at(u), dash_colour(u, flow_animation_offset())) << "after 20 ticks, u " << u;
    }
    stop_flow_animation();
}

// A texture whose left half has alpha 127/255 (below 0.5) and right half
// alpha 128/255 (above), white otherwise.
vtkSmartPointer<vtkTexture> half_translucent() {
    ensure_vtk();  // before the texture: vtkTexture::New() must give the OpenGL texture
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(2, 1, 1);
    image->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
    for (int i = 0; i < 2; ++i) {
        for (int c = 0; c < 3; ++c) image->SetScalarComponentFromFloat(i, 0, 0, c, 255);
        image->SetScalarComponentFromFloat(i, 0, 0, 3, i == 0 ? 127 : 128);
    }
    auto texture = vtkSmartPointer<vtkTexture>::New();
    texture->SetInputData(image);
    texture->InterpolateOff();
    texture->SetBlendingMode(vtkTexture::VTK_TEXTURE_BLENDING_MODE_MODULATE);
    return texture;
}

TEST(FlowRender, TheAlphaMaskDiscardsBelowOneHalfAndKeepsTheRest) {
    TexturedSquare plain(half_translucent());
    plain.window->Render();
    // Without the mask both halves blend red over blue.
    EXPECT_NE(plain.at(0.25), BLUE);
    EXPECT_NE(plain.at(0.75), BLUE);

    TexturedSquare masked(half_translucent());
    apply_alpha_mask_shader(masked.actor);
    masked.window->Render();
    EXPECT_EQ(masked.at(0.25), BLUE) << "alpha 0.498 must be cut out";
    const Rgb kept = masked.at(0.75);
    EXPECT_GT(kept[0], 100) << "alpha 0.502 must be drawn";
    EXPECT_EQ(kept, plain.at(0.75));
}

}  // namespace
