// The probe side of the 3D vector-field scene: stored probes drawn again on
// every build, the guide planes, the live preview and its texts, and the
// probe callbacks of the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkNew.h>
#include <vtkPlaneSource.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include "scene_fixture.hpp"
#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"
#include "vexo/builder/construction/quiverglyph/scene/sceneaccess.hpp"
#include "vexo/builder/construction/quiverglyph/scene/sceneprobes.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace qg = vexo::builder::construction::quiverglyph;
using scene_fixture::frame_of;
using scene_fixture::vortex;
using scene_fixture::vtk_of;
using vexo::Json;
using vexo::State;
using vexo::builder::construction::ViewContext;
using vexo::builder::construction::VtkMarkResult;

Json probe(double x, double y, double z, double r) {
    return Json{{"x", x},   {"y", y}, {"z", z},   {"u", -y}, {"v", x},
                {"w", 0.2}, {"r", r}, {"g", 0.0}, {"b", 0.0}};
}

// The colour of an actor.
std::array<double, 3> colour_of(vtkProp* prop) {
    auto* actor = vtkActor::SafeDownCast(prop);
    double rgb[3];
    actor->GetProperty()->GetColor(rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

class SceneProbes : public ::testing::Test {
protected:
    scene_fixture::CleanCache clean_;
    ViewContext view_;
    State state_;
    scene_fixture::Field field_ = vortex();

    VtkMarkResult build() {
        auto frame = frame_of(field_);
        return vtk_of(qg::process_vtk_3d(frame, state_, &view_));
    }
};

TEST_F(SceneProbes, StoredProbesComeBackAsArrowAndStreamlineInOrderOnEveryBuild) {
    state_.set("vector.use_arrows", true);
    state_.set("__vf_3d_probes", Json::array({probe(0.5, 0.0, 0.5, 0.9), probe(-0.5, 0.2, 0.4, 0.3)}));
    for (const bool lines : {true, false}) {
        state_.set("vector.use_streamlines", lines);
        const VtkMarkResult vtk = build();
        const std::size_t tubes = lines ? 1 : 0;  // the scene's own tubes go first
        ASSERT_EQ(vtk.extra_actors.size(), tubes + (lines ? 4u : 2u)) << lines;
        const std::size_t per_probe = lines ? 2 : 1;
        for (std::size_t p = 0; p < 2; ++p)
            for (std::size_t k = 0; k < per_probe; ++k)
                EXPECT_DOUBLE_EQ(colour_of(vtk.extra_actors[tubes + p * per_probe + k])[0],
                                 p == 0 ? 0.9 : 0.3)
                    << "probe " << p << " actor " << k << " lines " << lines;
    }
    // A record without one of its numbers stops the build.
    state_.set("__vf_3d_probes", Json::array({Json{{"x", 0.0}}}));
    EXPECT_THROW(build(), vexo::KeyError);
}

TEST_F(SceneProbes, AProbePlacedThroughTheCallbackIsDrawnAgainUntilCleared) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", false);
    const VtkMarkResult first = build();
    ASSERT_TRUE(first.on_place_probe);
    vtkNew<vtkRenderer> renderer;
    ViewContext host{.renderer = renderer};
    state_.set("vector.PlaneYZPos", 0.5);
    state_.set("vector.PlaneXZPos", 0.0);
    state_.set("vector.PlaneXYPos", 0.5);
    first.on_place_probe(host, state_);
    ASSERT_EQ(state_.get("__vf_3d_probes").size(), 1u);
    EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 1);

    const VtkMarkResult second = build();
    ASSERT_EQ(second.extra_actors.size(), 1u);
    // The arrow starts at the probe point (0.5, 0, 0.5) and points along
    // +y, as long as v = 0.5 times the scene's glyph scale.
    const double length = 0.5 * state_.get("__vf_3d_cache")["glyph_scale"].get<double>();
    double bounds[6];
    vtkActor::SafeDownCast(second.extra_actors[0])->GetBounds(bounds);
    EXPECT_LE(bounds[0], 0.5);
    EXPECT_GE(bounds[1], 0.5);
    EXPECT_NEAR(bounds[2], 0.0, 0.15 * length);
    EXPECT_NEAR(bounds[3], length, 1e-3 * length);

    // The host shows the rebuilt scene: the restored probe joins its view.
    for (const auto& actor : second.extra_actors) renderer->AddActor(actor);
    state_.set("vector.PlaneYZPos", -0.5);
    second.on_place_probe(host, state_);
    ASSERT_EQ(state_.get("__vf_3d_probes").size(), 2u);
    EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 3);  // placed before, restored, placed now

    // Clearing takes every probe out, the restored one included, and for
    // good: the next build brings none back.
    ASSERT_TRUE(second.on_clear_probes);
    second.on_clear_probes(host, state_);
    EXPECT_EQ(renderer->GetActors()->GetNumberOfItems(), 0);
    for (const auto& actor : second.extra_actors) EXPECT_FALSE(renderer->HasViewProp(actor));
    EXPECT_TRUE(host.persistent_vtk_actors.empty());
    EXPECT_EQ(state_.get("__vf_3d_probes"), Json::array());
    EXPECT_TRUE(build().extra_actors.empty());
}

// Probe mode at (0.1, 0.2, 0.5) + (dx, 0, 0), drawn with arrows only.
void probe_mode_at(State& state, double dx) {
    state.set("vector.use_arrows", true);
    state.set("vector.use_streamlines", false);
    state.set("vector.AddProbes", true);
    state.set("vector.PlaneYZPos", 0.1 + dx);
    state.set("vector.PlaneXZPos", 0.2);
    state.set("vector.PlaneXYPos", 0.5);
}

// A field that changes over time on fixed sample points, the last of them
// on a wall (u = 0): the row count, the first x and the last u stay, every
// v moves by 2. The preview and the placed probe read the new field.
TEST_F(SceneProbes, ARebuildOverNewValuesOnTheSamePointsReadsTheNewField) {
    field_.u.back() = 0.0;
    probe_mode_at(state_, 0.0);
    const VtkMarkResult before = build();
    // Linear data (u = -y, v = x, w = 0.2 + 0.1 z): exact inside.
    EXPECT_EQ(state_.get("ProbePreviewComponents"), qg::probe_preview_texts(-0.2, 0.1, 0.25).first);

    for (double& v : field_.v) v += 2.0;
    const VtkMarkResult after = build();
    EXPECT_EQ(state_.get("ProbePreviewComponents"), qg::probe_preview_texts(-0.2, 2.1, 0.25).first);
    vtkNew<vtkRenderer> renderer;
    ViewContext host{.renderer = renderer};
    after.on_place_probe(host, state_);
    ASSERT_EQ(state_.get("__vf_3d_probes").size(), 1u);
    EXPECT_NEAR(state_.get("__vf_3d_probes")[0]["v"].get<double>(), 2.1, 1e-9);
}

// Two views over different data, each with its own state: each view's
// preview, domain test and placement read its own field, whichever view
// was built first.
TEST_F(SceneProbes, TwoViewsOverDifferentFieldsEachReadTheirOwn) {
    probe_mode_at(state_, 0.0);
    const VtkMarkResult a = build();
    EXPECT_EQ(state_.get("PlaceProbeDisabled"), false);

    scene_fixture::Field shifted = field_;  // the same vortex ten units along x
    for (double& x : shifted.x) x += 10.0;
    ViewContext view_b;
    State state_b;
    probe_mode_at(state_b, 10.0);
    auto frame_b = frame_of(shifted);
    const VtkMarkResult b = vtk_of(qg::process_vtk_3d(frame_b, state_b, &view_b));
    EXPECT_EQ(state_b.get("PlaceProbeDisabled"), false);
    EXPECT_EQ(state_b.get("ProbePreviewComponents"), qg::probe_preview_texts(-0.2, 0.1, 0.25).first);

    vtkNew<vtkRenderer> renderer_a, renderer_b;
    ViewContext host_a{.renderer = renderer_a}, host_b{.renderer = renderer_b};
    b.on_place_probe(host_b, state_b);
    ASSERT_EQ(state_b.get("__vf_3d_probes").size(), 1u);
    EXPECT_NEAR(state_b.get("__vf_3d_probes")[0]["x"].get<double>(), 10.1, 1e-12);
    EXPECT_NEAR(state_b.get("__vf_3d_probes")[0]["v"].get<double>(), 0.1, 1e-9);  // v = x - 10 there
    a.on_place_probe(host_a, state_);
    ASSERT_EQ(state_.get("__vf_3d_probes").size(), 1u);
    EXPECT_NEAR(state_.get("__vf_3d_probes")[0]["v"].get<double>(), 0.1, 1e-9);
}

// Probe mode: guide planes at the middle of the data unless set, their
// intersection lines, the preview arrow and the published texts.
TEST_F(SceneProbes, ProbeModeAddsPlanesLinesAndAPreviewAtTheirCrossing) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", false);
    state_.set("vector.AddProbes", true);
    state_.set("vector.ShowPlanePreview", true);
    state_.set("vector.PlaneXYPos", 0.5);
    const VtkMarkResult vtk = build();
    // XY, XZ, YZ planes, three lines, the preview arrow.
    ASSERT_EQ(vtk.extra_actors.size(), 7u);
    const std::array<double, 3> plane_colours[] = {{0.3, 0.5, 1.0}, {0.3, 1.0, 0.5}, {1.0, 0.4, 0.4}};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(colour_of(vtk.extra_actors[i]), plane_colours[i]) << i;
    // The YZ plane at the middle of x.
    const auto [xmin, xmax] = std::minmax_element(field_.x.begin(), field_.x.end());
    double bounds[6];
    vtkActor::SafeDownCast(vtk.extra_actors[2])->GetBounds(bounds);
    EXPECT_NEAR(bounds[0], (*xmin + *xmax) / 2, 1e-6);
    const std::array<double, 3> line_colours[] = {{0.5, 0.9, 0.9}, {0.8, 0.6, 0.85}, {0.8, 0.85, 0.6}};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(colour_of(vtk.extra_actors[3 + i]), line_colours[i]) << i;
    auto* preview = vtkActor::SafeDownCast(vtk.extra_actors[6]);
    EXPECT_DOUBLE_EQ(preview->GetProperty()->GetOpacity(), 0.5);

    const double ym = (*std::min_element(field_.y.begin(), field_.y.end()) +
                       *std::max_element(field_.y.begin(), field_.y.end())) /
                      2;
    const double xm = (*xmin + *xmax) / 2;
    // The field is linear (u = -y, v = x, w = 0.2 + 0.1 z): exact inside.
    const auto [components, magnitude] = qg::probe_preview_texts(-ym, xm, 0.25);
    for (const char* prefix : {"", "vector."}) {
        const std::string p = prefix;
        EXPECT_EQ(state_.get(p + "PlaceProbeDisabled"), false) << p;
        EXPECT_EQ(state_.get(p + "ProbePreviewComponents"), components) << p;
        EXPECT_EQ(state_.get(p + "ProbePreviewMagnitude"), magnitude) << p;
    }
}

TEST_F(SceneProbes, APreviewOutsideTheDataIsRefusedAndDrawsNoArrow) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", false);
    state_.set("vector.AddProbes", true);
    state_.set("vector.ShowPlanePreview", false);
    state_.set("vector.PlaneYZPos", 5.0);  // far outside x
    const VtkMarkResult vtk = build();
    EXPECT_TRUE(vtk.extra_actors.empty());
    EXPECT_EQ(state_.get("PlaceProbeDisabled"), true);
    EXPECT_EQ(state_.get("ProbePreviewComponents"), "Out of domain");
    EXPECT_EQ(state_.get("ProbePreviewMagnitude"), "");
    EXPECT_EQ(state_.get("vector.PlaceProbeDisabled"), true);
}

// A colour scale whose colours carry an alpha part cannot be sampled: the
// preview falls back to orange and goes on.
TEST_F(SceneProbes, APreviewColourThatCannotBeWorkedOutFallsBackToOrange) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", false);
    build();
    Json cache = qg::scene_state_get(state_, qg::VF_3D_CACHE_KEY);
    cache["colorscale"] =
        Json::array({Json::array({0.0, "rgba(1,2,3,0.5)"}), Json::array({1.0, "rgba(4,5,6,0.5)"})});
    vexo::builder::construction::state_set(state_, qg::VF_3D_CACHE_KEY, cache);
    std::vector<vtkSmartPointer<vtkProp>> actors;
    const qg::ProbeScene scene{
        .state = state_, .cache_key = qg::renderer_cache_key(&view_), .scaling = {1, 1, 1}};
    qg::preview_probe(scene, {0.0, 0.0, 0.5}, {-1, 1, -1, 1, 0, 1}, false, actors);
    ASSERT_EQ(actors.size(), 1u);
    EXPECT_EQ(colour_of(actors[0]), (std::array<double, 3>{1.0, 0.5, 0.0}));
    EXPECT_EQ(state_.get("PlaceProbeDisabled"), false);
}

}  // namespace
