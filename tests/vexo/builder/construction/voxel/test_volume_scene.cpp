// The volume scene: settings, blend modes, quality tiers, assembly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vtkCamera.h>
#include <vtkContourValues.h>
#include <vtkPlaneCollection.h>
#include <vtkRenderer.h>
#include <vtkRenderStepsPass.h>

#include "volume_frames.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/models/color.hpp"

namespace {

using namespace volume_frames;
using vexo::builder::construction::ViewContext;
using vexo::builder::construction::VtkMarkResult;

// Builds volumes from small files through process_voxel and checks what the build leaves behind:
// settings, previews and journal entries in the State, and the mapper, property and image in the
// result. Each test fills a State first, since a build reads its settings there and writes
// defaults back for missing or invalid ones. Most files live in the fixture's own folder. The
// camera observers are counted across the whole program, not per test, so TearDown drops them;
// otherwise a test expecting a count of 0 or 1 would also see those of an earlier test.
struct VolumeScene : ::testing::Test {
    TempFolder dir{"scene"};
    void TearDown() override { vexo::builder::clipping::cleanup_camera_observers(); }
};

// A volume built for a renderer of its own.
struct RenderedVolume {
    // Held here so the renderer lives on after the constructor: the tests ask for its pass once
    // the build is done.
    vtkSmartPointer<vtkRenderer> renderer = vtkSmartPointer<vtkRenderer>::New();
    vexo::builder::construction::ConstructionResult result;

    // The frame and the view are locals and end with the constructor, so the tests can only read
    // what result and renderer keep. The State stays the caller's, with the build's defaults
    // written into it.
    RenderedVolume(const std::string& volume, State& state) {
        VizFrame frame = voxel_frame(volume);
        ViewContext view{renderer, {}, {}};
        result = vx::process_voxel(frame, state, &view, "vtk");
    }
    // std::get throws std::bad_variant_access if the build returned another kind of object, which
    // fails the test at this point.
    [[nodiscard]] const VtkMarkResult& vtk() const { return std::get<VtkMarkResult>(result.object); }
    // SafeDownCast gives null for any other mapper class. The callers dereference the pointer
    // without a check, so they rely on the build choosing a vtkSmartVolumeMapper.
    [[nodiscard]] vtkSmartVolumeMapper* mapper() const { return vtkSmartVolumeMapper::SafeDownCast(vtk().mapper); }
};

TEST_F(VolumeScene, AnEmptyStateGetsEverySettingAndTheVolumeIsBuiltWithoutRenderer) {
    // The nullptr leaves the mark's volumetric unset, so the file's path makes this a volume. The
    // last argument is the workspace folder that the file has to lie in.
    VizFrame frame = voxel_frame(ramp_volume(dir.path).string(), nullptr, dir.path);
    State state;
    const auto result = vx::process_voxel(frame, state, nullptr, "vtk");
    EXPECT_EQ(result.kind, "vtk");
    const Json expected = Json::parse(R"({"voxel.windowWidth": 1.0, "voxel.windowLevel": 0.5,
        "space.clipping.mode": "axis", "space.clipping.xPlane": 0.0, "space.clipping.yPlane": 0.0,
        "space.clipping.zPlane": 0.0, "space.clipping.cameraDepth": 0.0,
        "rendering.scatteringAnisotropy": 0.0, "rendering.opacityDensity": 1.0,
        "GlobalIlluminationReach": 0.0, "rendering.scatteringBlending": 1.0, "voxel.IsoSurfaceValue": 0.5,
        "voxel.BlendMode": "Composite", "rendering.graphicalQuality": 2})");
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(state.get(key), value) << key;
    // Json treats 2 and 2.0 as equal, so the loop above would also accept a float. This line pins
    // the default tier to an integer.
    EXPECT_TRUE(state.get("rendering.graphicalQuality").is_number_integer());

    const auto& vtk = std::get<VtkMarkResult>(result.object);
    EXPECT_EQ(vtk.volume, true);
    ASSERT_NE(vtk.volume_property, nullptr);
    ASSERT_NE(vtk.volume_transform, nullptr);
    ASSERT_NE(vtk.image_data, nullptr);
    EXPECT_EQ(vtk.actor, nullptr);  // the host makes the volume prop
    double bounds[6];
    vtk.image_data->GetBounds(bounds);
    // VTK's bounds run from the first sample's centre to the last one's. With spacing (1, 1, 2.5)
    // these numbers mean 4 x 3 x 2 samples: z, for example, ends at (2 - 1) * 2.5 = 2.5.
    const double want[6] = {0, 3, 0, 2, 0, 2.5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], want[i]) << i;
    // Axis cropping of the whole volume, on the mapper the result hands out.
    auto* mapper = vtkSmartVolumeMapper::SafeDownCast(vtk.mapper);
    ASSERT_NE(mapper, nullptr);
    EXPECT_TRUE(mapper->GetCropping());
    // No renderer: the render callback has nothing to observe.
    ViewContext none;
    // The callback has to accept a context without a renderer, because a volume built without one
    // still carries on_render.
    vtk.on_render(none);
    EXPECT_EQ(vexo::builder::clipping::camera_observer_count(), 0u);
}

// The panel's sparkline shows the transfer-function preview the build
// leaves: both of its keys hold the preview after a volume build.
TEST_F(VolumeScene, ThePanelsSparklineReadsWhatTheBuildLeaves) {
    VizFrame frame = voxel_frame(ramp_volume(dir.path).string(), nullptr, dir.path);
    State state;
    (void)vx::process_voxel(frame, state, nullptr, "vtk");
    const Json panel = vx::voxel_widget_descriptors(state, frame);
    // Points into panel rather than copying the item, so panel must stay alive and unchanged while
    // it is used.
    const Json* sparkline = nullptr;
    for (const Json& item : panel[2]["children"])
        if (item["type"] == "sparkline") sparkline = &item;
    ASSERT_NE(sparkline, nullptr);
    // Both keys are taken from the descriptor instead of being spelled out, so the test fails if
    // the panel and the build ever disagree about a key's name.
    const Json opacities = state.get((*sparkline)["key"].get<std::string>(), nullptr);
    const Json colours = state.get((*sparkline)["gradient_key"].get<std::string>(), nullptr);
    ASSERT_TRUE(opacities.is_array());
    ASSERT_TRUE(colours.is_array());
    EXPECT_EQ(opacities.size(), 50u);
    EXPECT_EQ(colours.size(), 50u);
    EXPECT_TRUE(opacities[0].is_number());
    EXPECT_TRUE(colours[0].is_string());
}

// A volume of one value everywhere, a huge one, is drawn over a colour
// range whose ends read apart: the journal says so, and the panel's preview
// holds colours (no sample is converted from a number that is none).
TEST_F(VolumeScene, AConstantVolumeIsDrawnWithAWarningAndAColourRange) {
    // The header announces 2 x 2 x 2 floats in a companion file. The unnamed stream closes at the
    // end of its statement, so the text is on disk before the build reads it.
    std::ofstream(dir.path / "flat.mhd") << "NDims = 3\nDimSize = 2 2 2\nElementType = MET_FLOAT\nElementDataFile = flat.raw\n";
    // Eight values for the eight samples, 32 bytes in all. At this size a double cannot tell
    // 1.3e36 from 1.3e36 + 1, so a range widened by a fixed small step would still have equal
    // ends.
    const std::vector<float> values(8, 1.3e36f);
    std::ofstream(dir.path / "flat.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    VizFrame frame = voxel_frame((dir.path / "flat.mhd").string(), nullptr, dir.path);
    State state;
    (void)vx::process_voxel(frame, state, nullptr, "vtk");
    // The journal lives inside the State, so the warning is read from the same object the build
    // was given.
    const Json warnings = vexo::builder::ensure_scenejournal(state).entry("warnings");
    ASSERT_TRUE(warnings.is_array());
    ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
    // The upper end lies a tenth of the value above it: 1.3e36 + 0.13e36 = 1.43e36.
    EXPECT_NE(warnings[0].get<std::string>().find("holds the one value 1.3e+36 everywhere; its colour range is set to "
                                                  "1.3e+36 to 1.43e+36"),
              std::string::npos)
        << warnings[0];
    const Json colours = state.get(std::string(vx::WINDOW_COLOR_VALUES_KEY), nullptr);
    ASSERT_TRUE(colours.is_array());
    EXPECT_EQ(colours.size(), 50u);
    EXPECT_NE(colours.front(), colours.back());  // the palette's two ends
}

// The build writes the corrected value back under the same key. Nothing is thrown for a number out
// of range or for an unknown blend mode.
TEST_F(VolumeScene, SettingsOutOfRangeBecomeTheirDefaults) {
    struct Case {
        const char* key;
        Json stored;
        Json expected;
    };
    // The ends of a range belong to it: width 2, density 0.1 and anisotropy -1 stay, while 3, 0.05
    // and -1.5 are replaced. NaN is a number but lies in no range, so the level falls back to 0.5.
    // Blend modes must match exactly, including case. A tier of true must come back as true, which
    // Json does not hold equal to 1.
    const Case cases[] = {
        {"voxel.windowWidth", 2, 2},
        {"voxel.windowWidth", 3, 1.0},
        {"voxel.windowWidth", -0.1, 1.0},
        {"voxel.windowLevel", std::numeric_limits<double>::quiet_NaN(), 0.5},
        {"rendering.opacityDensity", 0.1, 0.1},
        {"rendering.opacityDensity", 0.05, 1.0},
        {"rendering.scatteringAnisotropy", -1, -1},
        {"rendering.scatteringAnisotropy", -1.5, 0.0},
        {"rendering.graphicalQuality", 2.5, 2.5},
        {"rendering.graphicalQuality", 0, 2},
        {"rendering.graphicalQuality", 4, 2},
        {"rendering.graphicalQuality", true, true},  // counts as tier 1
        {"voxel.BlendMode", "Maximum Intensity", "Maximum Intensity"},
        {"voxel.BlendMode", "maximum intensity", "Composite"},
        {"voxel.BlendMode", 3, "Composite"},
    };
    const std::string volume = ramp_volume(dir.path).string();
    for (const Case& c : cases) {
        VizFrame frame = voxel_frame(volume);
        // A new State for each case, because the build fills in every setting and the next case
        // would otherwise start from the previous one's values.
        State state;
        state.set(c.key, c.stored);
        (void)vx::process_voxel(frame, state, nullptr, "vtk");
        EXPECT_EQ(state.get(c.key), c.expected) << c.key << " " << c.stored.dump();
    }
}

TEST_F(VolumeScene, TheMarksWindowSeedsAStateWithoutOne) {
    const std::string volume = ramp_volume(dir.path).string();
    VizFrame frame = voxel_frame(volume);
    // This mark replaces the one voxel_frame made. It names a window but no volumetric, so the
    // choice of a volume still rests on the path.
    vexo::models::Voxel::Init init{.id = 1, .name = "v", .windowWidth = 0.4, .windowLevel = 0.25};
    frame.mark = std::make_shared<vexo::models::Voxel>(vexo::models::Voxel(init));
    State fresh;
    (void)vx::process_voxel(frame, fresh, nullptr, "vtk");
    EXPECT_EQ(fresh.get("voxel.windowWidth"), 0.4);
    EXPECT_EQ(fresh.get("voxel.windowLevel"), 0.25);
    // The black-to-white ramp now starts at a quarter less half the width.
    EXPECT_EQ(fresh.get("window_color_values")[2], "#000000");
    // The window spans 0.25 - 0.2 = 0.05 to 0.25 + 0.2 = 0.45. Sample 2 of the 50 sits near 0.04,
    // just below the window, and is black; sample 49 is at the upper end of the range, far above
    // it, and is white.
    EXPECT_EQ(fresh.get("window_color_values")[49], "#FFFFFF");
    // A value the user set wins.
    State chosen;
    // Only the width is set. The level asserted below still comes from the mark, so precedence is
    // settled for each setting by itself: the State, then the mark, then the default.
    chosen.set("voxel.windowWidth", 1.5);
    (void)vx::process_voxel(frame, chosen, nullptr, "vtk");
    EXPECT_EQ(chosen.get("voxel.windowWidth"), 1.5);
    EXPECT_EQ(chosen.get("voxel.windowLevel"), 0.25);
}

TEST_F(VolumeScene, ATextSettingStopsBeforeAnythingIsRead) {
    // This file is never written. Had the build reached the reader, the error would be the
    // RuntimeError expected further down and not the TypeError.
    VizFrame frame = voxel_frame((dir.path / "never.nii").string());
    State state;
    state.set("voxel.windowLevel", "0.5");
    // The error names the volume's setting, not a clipping position.
    try {
        (void)vx::process_voxel(frame, state, nullptr, "vtk");
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test through GoogleTest.
        ADD_FAILURE() << "no TypeError";
    } catch (const vexo::TypeError& error) {
        EXPECT_NE(std::string(error.what()).find("'voxel.windowLevel'"), std::string::npos) << error.what();
    }
    // Settings are checked and stored one after another: the width was already written when the
    // level failed, while the clipping keys had not been reached. A failed build can therefore
    // leave a partly filled State.
    EXPECT_EQ(state.get("voxel.windowWidth"), 1.0);
    EXPECT_FALSE(state.contains("space.clipping.mode"));
    // An unsupported file: the settings are written, then the reader's error.
    State other;
    EXPECT_THROW((void)vx::process_voxel(frame, other, nullptr, "vtk"), vexo::RuntimeError);
    EXPECT_EQ(other.get("voxel.BlendMode"), "Composite");
}

TEST_F(VolumeScene, TheFiveBlendModesAndTheirLighting) {
    const std::string volume = ramp_volume(dir.path).string();
    struct Case {
        const char* label;
        int vtk_mode;
    };
    const Case cases[] = {
        {"Composite", vtkVolumeMapper::COMPOSITE_BLEND},
        {"Maximum Intensity", vtkVolumeMapper::MAXIMUM_INTENSITY_BLEND},
        {"Average Intensity", vtkVolumeMapper::AVERAGE_INTENSITY_BLEND},
        {"Additive", vtkVolumeMapper::ADDITIVE_BLEND},
        {"Isosurface", vtkVolumeMapper::ISOSURFACE_BLEND},
    };
    // Ties the table to BLEND_MODES: a mode added there fails the test until it gets a case here.
    ASSERT_EQ(std::size(cases), vx::BLEND_MODES.size());
    for (const Case& c : cases) {
        State state;
        state.set("voxel.BlendMode", c.label);
        // Set for every mode, though only the Isosurface case checks it. The setting is a fraction
        // of the scalar range, not a scalar value.
        state.set("voxel.IsoSurfaceValue", 0.25);
        const RenderedVolume built(volume, state);
        const VtkMarkResult& vtk = built.vtk();
        vtkRenderer* renderer = built.renderer;
        EXPECT_EQ(built.mapper()->GetBlendMode(), c.vtk_mode) << c.label;
        // Only Composite is shaded. The other modes expect ambient 1 and diffuse 0, so that light
        // direction does not alter the projected colours.
        const bool composite = std::string(c.label) == "Composite";
        EXPECT_EQ(vtk.volume_property->GetShade(), composite ? 1 : 0) << c.label;
        EXPECT_EQ(vtk.volume_property->GetAmbient(), composite ? 0.4 : 1.0) << c.label;
        EXPECT_EQ(vtk.volume_property->GetDiffuse(), composite ? 0.8 : 0.0) << c.label;
        EXPECT_EQ(renderer->GetPass(), nullptr) << c.label << ": the host's renderer is left as it was";
        if (std::string(c.label) == "Isosurface") {
            // A quarter of the range 0..230.
            EXPECT_EQ(vtk.volume_property->GetIsoSurfaceValues()->GetValue(0), 57.5);
        }
    }
}

// The mapper and property settings expected for one value of rendering.graphicalQuality. The tier
// is a double because the build accepts fractions such as 2.5.
struct Tier {
    double tier;
    int render_mode;
    double sample_distance;  // < 0: automatic
    int interpolation;
};

TEST_F(VolumeScene, QualityTiers) {
    // Spacing (1, 1, 2.5): smallest 1, mean 1.5.
    const std::string volume = ramp_volume(dir.path).string();
    // Tier 2 samples at the smallest spacing, 1.0, and tier 3 at half of it, 0.5. Tier 2.5 gets
    // the settings of tier 2, so a fraction does not reach the next tier early.
    const Tier tiers[] = {
        {1, vtkSmartVolumeMapper::DefaultRenderMode, -1, VTK_NEAREST_INTERPOLATION},
        {2, vtkSmartVolumeMapper::GPURenderMode, 1.0, VTK_LINEAR_INTERPOLATION},
        {2.5, vtkSmartVolumeMapper::GPURenderMode, 1.0, VTK_LINEAR_INTERPOLATION},
        {3, vtkSmartVolumeMapper::GPURenderMode, 0.5, VTK_LINEAR_INTERPOLATION},
    };
    for (const Tier& t : tiers) {
        State state;
        state.set("rendering.graphicalQuality", t.tier);
        // The density scales the opacity unit distance: 2 times the mean spacing of 1.5 gives the
        // 3.0 asserted below, the same in every tier.
        state.set("rendering.opacityDensity", 2);
        const RenderedVolume built(volume, state);
        const VtkMarkResult& vtk = built.vtk();
        vtkRenderer* renderer = built.renderer;
        vtkSmartVolumeMapper* mapper = built.mapper();
        // The requested mode is compared, not the one used last, because nothing is rendered here
        // and the request does not depend on the machine having a GPU.
        EXPECT_EQ(mapper->GetRequestedRenderMode(), t.render_mode) << t.tier;
        EXPECT_TRUE(mapper->GetInteractiveAdjustSampleDistances());
        EXPECT_EQ(mapper->GetInteractiveUpdateRate(), 15.0);
        if (t.sample_distance < 0) {
            EXPECT_TRUE(mapper->GetAutoAdjustSampleDistances()) << t.tier;
        } else {
            // The mapper stores this distance as a float, hence the cast and the float comparison.
            EXPECT_FLOAT_EQ(mapper->GetSampleDistance(), static_cast<float>(t.sample_distance)) << t.tier;
        }
        EXPECT_EQ(vtk.volume_property->GetInterpolationType(), t.interpolation) << t.tier;
        EXPECT_DOUBLE_EQ(vtk.volume_property->GetScalarOpacityUnitDistance(), 3.0) << t.tier;
        // VTK 9.1's SSAO pass draws no volume: no tier sets one.
        EXPECT_EQ(renderer->GetPass(), nullptr) << t.tier;
    }
}

// A host's renderer with a pass of its own keeps it, whatever the blend
// mode and tier: a build changes nothing of it but what it is asked to add.
TEST_F(VolumeScene, TheHostsRendererKeepsItsOwnPass) {
    const std::string volume = ramp_volume(dir.path).string();
    for (const char* mode : {"Composite", "Maximum Intensity"}) {
        for (const double tier : {1.0, 2.0, 3.0}) {
            State state;
            state.set("voxel.BlendMode", mode);
            state.set("rendering.graphicalQuality", tier);
            auto renderer = vtkSmartPointer<vtkRenderer>::New();
            auto own = vtkSmartPointer<vtkRenderStepsPass>::New();
            renderer->SetPass(own);
            // Read after SetPass, which itself raises the modification time. From here on, a
            // setter that changes the renderer would raise it again, so equal times after the
            // build show that none did.
            const vtkMTimeType before = renderer->GetMTime();
            VizFrame frame = voxel_frame(volume);
            ViewContext view{renderer, {}, {}};
            (void)vx::process_voxel(frame, state, &view, "vtk");
            EXPECT_EQ(renderer->GetPass(), own.Get()) << mode << ", tier " << tier;
            EXPECT_EQ(renderer->GetMTime(), before) << mode << ", tier " << tier;
        }
    }
}

TEST_F(VolumeScene, PresetShadingAndGradientOpacityFromTheState) {
    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    auto image = vtkSmartPointer<vtkImageData>::New();
    // The image holds no samples. Spacing is set because the sample distance and the opacity unit
    // distance are derived from it.
    image->SetSpacing(1, 1, 1);
    State state;
    // Presets are kept in the State as shared C++ objects through set_object, apart from the Json
    // settings. This test puts them there by hand and calls the quality step directly, without a
    // file.
    state.set_object("_preset_shading", std::make_shared<const vexo::models::ShadingParams>(
                                            vexo::models::ShadingParams({.ambient = 0.1, .diffuse = 0.7,
                                                                          .specular = 0.2, .specular_power = 9})));
    state.set_object("_preset_gradient_opacity",
                     std::make_shared<const std::vector<vexo::models::GradientOpacityPoint>>(
                         std::vector<vexo::models::GradientOpacityPoint>{
                             vexo::models::GradientOpacityPoint({.gradient = 0, .opacity = 0}),
                             vexo::models::GradientOpacityPoint({.gradient = 90, .opacity = 1})}));
    for (const double tier : {1.0, 2.0}) {
        // A new property for each tier, so that tier 2's gradient curve cannot come from, or leak
        // into, another pass of the loop. The mapper is shared.
        auto property = vtkSmartPointer<vtkVolumeProperty>::New();
        vx::_configure_rendering_quality(mapper, property, nullptr, image, {0, 1, 0, 1, 0, 1}, tier, state);
        EXPECT_EQ(property->GetAmbient(), 0.1);
        EXPECT_EQ(property->GetSpecularPower(), 9.0);
        // The preset's gradient curve (0 at gradient 0) from tier 2 on;
        // below, VTK's own (1 everywhere).
        EXPECT_EQ(property->GetStoredGradientOpacity()->GetValue(0.0), tier >= 2 ? 0.0 : 1.0) << tier;
    }
}

TEST_F(VolumeScene, OnRenderKeepsOneCameraObserverPerRenderer) {
    VizFrame frame = voxel_frame(ramp_volume(dir.path).string());
    State state;
    state.set("space.clipping.mode", "camera");
    state.set("space.clipping.cameraDepth", 0.5);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->GetActiveCamera()->SetFocalPoint(0, 0, 0);
    // Above the origin on z and aimed at it, so the view direction is (0, 0, -1), the normal
    // expected of the camera plane.
    renderer->GetActiveCamera()->SetPosition(0, 0, 10);
    ViewContext view{renderer, {}, {}};
    const auto result = vx::process_voxel(frame, state, &view, "vtk");
    const auto& vtk = std::get<VtkMarkResult>(result.object);
    auto* mapper = vtkSmartVolumeMapper::SafeDownCast(vtk.mapper);
    EXPECT_FALSE(mapper->GetCropping());
    // The build has already placed the plane, before the first on_render. Camera mode clips with
    // this plane and leaves axis cropping off.
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);
    vtk.on_render(view);
    // A host calls on_render for every frame. The second call must find the observer already
    // there; otherwise each frame would add one more.
    vtk.on_render(view);
    EXPECT_EQ(vexo::builder::clipping::camera_observer_count(), 1u);
    EXPECT_EQ(mapper->GetClippingPlanes()->GetItem(0)->GetNormal()[2], -1.0);  // looking down -z
    // No on_render follows this move: the observer on the camera updates the plane by itself. It
    // has to replace the old plane, since a second one would clip the volume twice.
    renderer->GetActiveCamera()->SetPosition(10, 0, 0);
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);
    EXPECT_DOUBLE_EQ(mapper->GetClippingPlanes()->GetItem(0)->GetNormal()[0], -1.0);  // now down -x

    // A second build of the same file shares the volume, not the objects.
    VizFrame again = voxel_frame(frame.frameFilePath);
    const auto second = vx::process_voxel(again, state, nullptr, "other");
    const auto& vtk2 = std::get<VtkMarkResult>(second.object);
    // Both results point to the same vtkImageData, so a change made to it in place would show in
    // both volumes.
    EXPECT_EQ(vtk2.image_data, vtk.image_data);
    EXPECT_NE(vtk2.mapper, vtk.mapper);
    EXPECT_NE(vtk2.volume_transform, vtk.volume_transform);
}

TEST_F(VolumeScene, OnRenderAfterTheStateIsGoneDoesNothing) {
    VizFrame frame = voxel_frame(ramp_volume(dir.path).string());
    // Held by pointer so the State can be destroyed while the result and its on_render callback
    // live on.
    auto state = std::make_unique<State>();
    state->set("space.clipping.mode", "camera");
    state->set("space.clipping.cameraDepth", 0.5);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->GetActiveCamera()->SetFocalPoint(0, 0, 0);
    renderer->GetActiveCamera()->SetPosition(0, 0, 10);
    ViewContext view{renderer, {}, {}};
    const auto result = vx::process_voxel(frame, *state, &view, "vtk");
    const auto& vtk = std::get<VtkMarkResult>(result.object);
    auto* mapper = vtkSmartVolumeMapper::SafeDownCast(vtk.mapper);
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);

    state.reset();  // the host destroys its state, then renders once more
    vtk.on_render(view);
    // The callback has to notice that its State is gone and return before it registers an
    // observer.
    EXPECT_EQ(vexo::builder::clipping::camera_observer_count(), 0u);
    // With no observer in place this move has no effect, so the plane keeps the direction it was
    // built with.
    renderer->GetActiveCamera()->SetPosition(10, 0, 0);
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);
    EXPECT_EQ(mapper->GetClippingPlanes()->GetItem(0)->GetNormal()[2], -1.0);  // as built: looking down -z
}

}  // namespace
