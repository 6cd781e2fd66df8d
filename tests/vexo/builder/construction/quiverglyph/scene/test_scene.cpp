// The 3D vector-field scene without drawing it: the data it reads, the
// interpolator cache, which layers it builds for which settings, the shared
// colour range, the tubes and their arrays, the scene cache, the clipping
// and the result, and the errors that reach the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkMapper.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPlaneCollection.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkScalarBarActor.h>
#include <vtkScalarsToColors.h>
#include <vtkRenderer.h>
#include <vtkTexture.h>
#include <vtkTransform.h>

#include "scene_fixture.hpp"
#include "vexo/builder/construction/_state.hpp"
#include "vexo/builder/construction/quiverglyph/animation/flowanim.hpp"
#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/scene/scene.hpp"
#include "vexo/builder/construction/quiverglyph/scene/sceneaccess.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace qg = vexo::builder::construction::quiverglyph;
using scene_fixture::frame_of;
using scene_fixture::vortex;
using scene_fixture::vtk_of;
using vexo::Json;
using vexo::State;
using vexo::builder::construction::ConstructionResult;
using vexo::builder::construction::ViewContext;
using vexo::builder::construction::VtkMarkResult;

// Stands for a gap in a data column and for a clipping value that is not a number.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Gives a test its own view and state and calls the vector field's entry directly or through the
// driver. The interpolator cache outlives a test and is keyed by the view's address, which a later
// fixture may get again, so it is emptied on both sides; otherwise a test could find the
// interpolators of an earlier one.
class Scene3D : public ::testing::Test {
protected:
    // Declared first, so it is built before the view and the state and destroyed after them: the
    // last clearing happens when no member can add a record any more.
    scene_fixture::CleanCache clean_;
    ViewContext view_;  // its address keys the interpolator cache
    State state_;

    // Goes round the driver, so an error of the build reaches the test as an exception instead of
    // a journal entry. The frame is not const because the build writes the shared colour range
    // into its colorBounds.
    ConstructionResult build(vexo::builder::VizFrame& frame) {
        return qg::process_vtk_3d(frame, state_, &view_);
    }

    // The frames built through the driver, with the vector field's VTK
    // entry as the only mark module.
    auto figures_of(vexo::builder::FrameList& frames) {
        vexo::builder::construction::MarkModule module{
            .kind = "VectorField",
            .backends = {"vtk"},
            .construct = [](vexo::builder::VizFrame& frame, State& state, ViewContext* view,
                            const std::string&) { return qg::process_vtk_3d(frame, state, view); },
        };
        // The table entry hands out a reference to the local module, so module and table have to
        // stay alive until frames_to_figures returns; neither may be kept beyond this call.
        const vexo::builder::MarkTable table = {
            {"VectorField", "quiverglyph",
             [&]() -> const vexo::builder::construction::MarkModule& { return module; }}};
        // The tests read errors and warnings out of the journal after the build, so it is set up
        // before the driver runs.
        vexo::builder::ensure_scenejournal(state_);
        return vexo::builder::frames_to_figures(frames, state_, &view_, &table);
    }
};

// Gives null when the mapper's input is not poly data. The mapper itself is dereferenced and must
// not be null.
vtkPolyData* input_of(vtkMapper* mapper) {
    return vtkPolyData::SafeDownCast(mapper->GetInput());
}

// ---------------------------------------------------------------- data

TEST_F(Scene3D, AFrameWithoutUOrVGivesTheEmptyResultAfterTheClippingKeysAreNormalised) {
    auto f = vortex();
    for (const char* missing : {"u", "v"}) {
        auto frame = frame_of(f);
        frame.extraData.erase(missing);
        // Set again for each missing column, because the first pass has already reset it. The 3.0
        // has to come back as 0.0, which shows that the settings are normalised even when the
        // build then stops for lack of data.
        state_.set("space.clipping.xPlane", 3.0);
        const ConstructionResult result = build(frame);
        EXPECT_EQ(result.kind, "vtk");
        const VtkMarkResult& vtk = vtk_of(result);
        EXPECT_EQ(vtk.mapper, nullptr);
        EXPECT_EQ(vtk.volume, false);
        EXPECT_TRUE(vtk.extra_actors.empty());
        EXPECT_FALSE(vtk.on_place_probe);
        EXPECT_EQ(state_.get("space.clipping.xPlane"), 0.0) << missing;
        // The test never sets the mode, so this value can only have been written by the build.
        EXPECT_EQ(state_.get("space.clipping.mode"), "axis");
        EXPECT_FALSE(state_.contains(qg::VF_3D_CACHE_KEY));
    }
}

TEST(SceneVectorTable, ZerosStandInForAMissingWAndForFlatZAndRowsWithAGapAreDropped) {
    auto f = vortex(3, 2);
    // A gap in one column costs the whole row: of the 3 x 3 x 2 = 18 points 17 remain, and the old
    // row 2 moves up to position 1, as the check on x below shows.
    f.u[1] = NaN;
    auto frame = frame_of(f, /*with_w=*/false);
    frame.zExtent = 0.0;  // z is then not read
    const auto df = qg::vector_table(frame);
    ASSERT_NE(df, nullptr);
    EXPECT_EQ(df->num_rows(), f.x.size() - 1);
    // The jittered z of the field is not zero, so zeros here prove that the column was replaced
    // and not copied.
    for (const char* name : {"z", "w"})
        for (double value : df->column(name).float64_values()) EXPECT_EQ(value, 0.0) << name;
    EXPECT_EQ(df->column("x").float64_values()[1], f.x[2]);

    // One w value against 18 rows: a column of the wrong length is refused with an error, while a
    // missing w is filled with zeros.
    auto ragged = frame_of(f);
    ragged.extraData.insert_or_assign("w", vexo::Column::float64({1.0}));
    EXPECT_THROW(qg::vector_table(ragged), vexo::ValueError);
}

// ---------------------------------------------------------------- interpolators

TEST_F(Scene3D, InterpolatorsAreReusedWhileTheDataStayAndReplacedInPlaceWhenAnyValueChanges) {
    auto f = vortex();
    auto frame = frame_of(f);
    // The key depends on the view alone. New data under the same view therefore meet the old
    // record, and the fingerprint has to tell whether it still fits.
    const Json key = qg::renderer_cache_key(&view_);
    build(frame);
    const auto first = qg::detail::VF_3D_INTERP_CACHE().get(key);
    ASSERT_NE(first, nullptr);
    // The fingerprint is taken from the cleaned table, not from the raw frame. Its first entry is
    // the row count, here 7 x 7 x 4 = 196.
    EXPECT_EQ(first->fingerprint, qg::data_fingerprint(*qg::vector_table(frame)));
    EXPECT_EQ(first->fingerprint[0], f.x.size());

    // The same values in a new frame: the very same interpolators.
    auto again = frame_of(f);
    build(again);
    // Compares identity, not content: a rebuilt set with equal values would fail here.
    EXPECT_EQ(qg::detail::VF_3D_INTERP_CACHE().get(key), first);

    // One inner value of any column changed (the row count, the first x and
    // the last u kept): a new set that reads the new value.
    for (auto member : {&scene_fixture::Field::x, &scene_fixture::Field::y, &scene_fixture::Field::z,
                        &scene_fixture::Field::u, &scene_fixture::Field::v, &scene_fixture::Field::w}) {
        // Starts again from the unchanged field, so exactly one column differs from the first
        // build in each pass.
        auto inner = f;
        (inner.*member)[5] += 0.01;
        auto inner_frame = frame_of(inner);
        build(inner_frame);
        // Reads `first` after its record has been replaced in the cache, so the handle that get
        // returns must stay valid beyond the replacement.
        EXPECT_NE(qg::detail::VF_3D_INTERP_CACHE().get(key)->fingerprint, first->fingerprint);
    }
    auto inner = f;
    inner.v[5] += 1.0;
    auto inner_frame = frame_of(inner);
    build(inner_frame);
    // At a sample point linear interpolation returns the sample itself. Interpolators left over
    // from the earlier data would be off by the added 1.0, far more than the tolerance.
    const double at_sample[3] = {inner.x[5], inner.y[5], inner.z[5]};
    EXPECT_NEAR(qg::detail::VF_3D_INTERP_CACHE().get(key)->interp_v.at(at_sample), inner.v[5], 1e-9);

    // One more row: a new set under the same key.
    auto grown = f;
    // Adds the point (0.5, 0.5, 0.5) with all three components 0.5, which changes the row count as
    // well as the values.
    for (auto* column : {&grown.x, &grown.y, &grown.z, &grown.u, &grown.v, &grown.w}) column->push_back(0.5);
    auto grown_frame = frame_of(grown);
    build(grown_frame);
    const auto second = qg::detail::VF_3D_INTERP_CACHE().get(key);
    EXPECT_NE(second, first);
    // Still one record: the new set took the place of the old one under the view's key instead of
    // joining it.
    EXPECT_EQ(qg::detail::VF_3D_INTERP_CACHE().size(), 1u);
    // The added row breaks u = -y, with u = 0.5 at y = 0.5. The probe lies far enough away that
    // the tetrahedron round it has lattice points as corners, where u = -y gives -0.2 at y = 0.2.
    // Moving it towards the added point would spoil the exact value.
    const double centre[3] = {0.1, 0.2, 0.5};
    EXPECT_NEAR(second->interp_u.at(centre), -0.2, 1e-9);  // linear data: exact
}

// Three views fill the cache, the first is rebuilt with changed data, then a fourth arrives. The
// keys left are b, c, d: there is room for three, and replacing a record keeps its old place in
// the queue, so a is still the one to go although its data are the newest.
TEST_F(Scene3D, TheOldestRendererLeavesTheCacheFirstEvenWhenItsRecordWasReplaced) {
    auto f = vortex(5, 3);
    // All four live at the same time, so their addresses, and with them their cache keys, are
    // distinct.
    ViewContext a, b, c, d;
    auto frame = frame_of(f);
    for (ViewContext* view : {&a, &b, &c}) qg::process_vtk_3d(frame, state_, view);
    auto changed = f;
    // Without a changed value the second build for a would merely reuse its record, and the
    // replacement would not be tested.
    changed.u.back() += 1.0;
    auto changed_frame = frame_of(changed);
    qg::process_vtk_3d(changed_frame, state_, &a);
    qg::process_vtk_3d(frame, state_, &d);
    const auto keys = qg::detail::VF_3D_INTERP_CACHE().keys();
    EXPECT_EQ(keys, (std::vector<Json>{qg::renderer_cache_key(&b), qg::renderer_cache_key(&c),
                                       qg::renderer_cache_key(&d)}));
}

// Points the interpolators cannot be built on: the build fails with an
// error (never inside qhull) and the cache stays as it was.
TEST_F(Scene3D, PointsWithoutATetrahedronFailTheBuildWithAnErrorAndLeaveTheCache) {
    // Two ways to have no tetrahedron: fewer than the four points one needs, and 4 x 4 x 2 = 32
    // points that all share z = 0.25.
    auto three = vortex(3, 2);
    for (auto* column : {&three.x, &three.y, &three.z, &three.u, &three.v, &three.w}) column->resize(3);
    auto flat = vortex(4, 2);
    for (double& z : flat.z) z = 0.25;  // every point in one plane
    for (const auto& [name, field] : {std::pair{"three points", three}, std::pair{"one plane", flat}}) {
        auto frame = frame_of(field);
        frame.zExtent = 1.0;  // the dispatcher's 3D case
        try {
            build(frame);
            // Reached only when the build returned normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << name << ": no error";
        } catch (const vexo::RuntimeError& error) {
            EXPECT_NE(std::string(error.what()).find("Delaunay"), std::string::npos) << error.what();
        }
        // The fixture starts with an empty cache, so a size of 0 means that the failed build left
        // no half-made record for the next one to find.
        EXPECT_EQ(qg::detail::VF_3D_INTERP_CACHE().size(), 0u) << name;
    }
}

// The driver keeps building when a vector field cannot be triangulated:
// the failing mark goes to the journal with the reason, the next is drawn.
TEST_F(Scene3D, TheDriverJournalsAFieldWithoutTetrahedraAndBuildsTheOtherMark) {
    namespace fs = std::filesystem;
    // The examples directory is looked up two levels above the test data directory.
    const fs::path spec = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" /
                          "vortex-arrows" / "specifications.xml";
    vexo::builder::VizLoader loader;
    ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
    // Copies the list, so the insertion below does not alter the loader's own frames.
    vexo::builder::FrameList frames = *loader.current_frame();
    ASSERT_EQ(frames.size(), 1u);
    // A copy of the frame with its first three points only, drawn first.
    auto bad = std::make_shared<vexo::builder::VizFrame>(*frames[0]);
    // All six columns are cut to the same rows. If u, v and w kept their full length, the build
    // would fail on the unequal lengths and never get as far as the triangulation.
    const std::vector<std::size_t> rows{0, 1, 2};
    bad->x = bad->x.take(rows);
    bad->y = bad->y.take(rows);
    bad->z = bad->z.take(rows);
    for (const char* key : {"u", "v", "w"})
        bad->extraData.insert_or_assign(key, std::get<vexo::Column>(bad->extraData.at(key)).take(rows));
    // The failing frame goes first, so the object that comes out below proves that the loop went
    // on after the error.
    frames.insert(frames.begin(), bad);

    const auto lists = figures_of(frames);
    // Two frames go in and one object comes out: a failed mark leaves no empty entry in the list.
    ASSERT_EQ(lists.vizObjects.size(), 1u);
    EXPECT_NE(std::get<VtkMarkResult>(lists.vizObjects[0]).mapper, nullptr);
    const std::string errors = state_.get("scenejournal")["errors"].dump();
    EXPECT_NE(errors.find("Building the mark of type 'VectorField' failed"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Delaunay"), std::string::npos) << errors;
}

// The colour bar of a vector scene keys what its colours show: the vector's
// length where the arrows and tubes are drawn (along the lines, between the
// data's points), not the colour channel's column. The example's channel,
// titled "Speed", holds those lengths and titles the bar (its lowest value
// lies above the lowest drawn length); a channel that holds anything else
// is not drawn, the bar says "Magnitude" and the journal names the channel.
TEST_F(Scene3D, TheColourBarIsTitledAndRangedByTheDrawnMagnitudes) {
    namespace fs = std::filesystem;
    for (const char* example : {"vortex-tubes", "vortex-arrows"}) {
        SCOPED_TRACE(example);
        const fs::path spec = fs::path(VEXO_TEST_DATA_DIR).parent_path().parent_path() / "examples" / example /
                              "specifications.xml";
        vexo::builder::VizLoader loader;
        ASSERT_TRUE(vexo::builder::parse_and_load_frames(loader, spec).ok);
        vexo::builder::FrameList frames = *loader.current_frame();
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_EQ(frames[0]->colorTitle, "Speed");
        const auto not_drawn = [&] {
            const vexo::Json journal = state_.get("scenejournal", vexo::Json::object());
            return journal.value("warnings", vexo::Json::array()).dump().find("is not drawn") != std::string::npos;
        };
        // The state lives through both examples, and the heights case at the end of a pass leaves
        // a warning. Without this the second pass would find that warning and fail the check
        // below.
        state_.erase("scenejournal");
        const auto lists = figures_of(frames);
        ASSERT_EQ(lists.scalar_bars.size(), 1u);
        ASSERT_NE(lists.scalar_bars[0], nullptr);
        EXPECT_STREQ(lists.scalar_bars[0]->GetTitle(), "Speed");
        EXPECT_FALSE(not_drawn());
        // The bar spans the range the colours are mapped over.
        const VtkMarkResult& vtk = std::get<VtkMarkResult>(lists.vizObjects[0]);
        // The static glyphs' mapper is the main one. It is null when there are none, as with tubes
        // alone, and the loop then takes the mapper of the first extra prop that is an actor.
        vtkMapper* mapper = vtkMapper::SafeDownCast(vtk.mapper);
        for (std::size_t i = 0; mapper == nullptr && i < vtk.extra_actors.size(); ++i) {
            if (auto* actor = vtkActor::SafeDownCast(vtk.extra_actors[i])) mapper = actor->GetMapper();
        }
        ASSERT_NE(mapper, nullptr);
        EXPECT_STREQ(mapper->GetArrayName(), "Magnitude");
        // The bar's lookup table and the mapper must hold the very same two numbers, so that a
        // colour read off the bar means the length drawn in the scene.
        const double* bar = lists.scalar_bars[0]->GetLookupTable()->GetRange();
        EXPECT_EQ(bar[0], mapper->GetScalarRange()[0]);
        EXPECT_EQ(bar[1], mapper->GetScalarRange()[1]);

        // The channel holding the heights instead.
        auto heights = std::make_shared<vexo::builder::VizFrame>(*frames[0]);
        // Changes a copy, so the loaded frame keeps its Speed channel. Title and values are
        // changed together: the journal names the channel by its title, while the heights are what
        // no longer match the drawn lengths.
        heights->colorTitle = "height";
        heights->color = heights->z;
        vexo::builder::FrameList others{heights};
        const auto other = figures_of(others);
        ASSERT_EQ(other.scalar_bars.size(), 1u);
        EXPECT_STREQ(other.scalar_bars[0]->GetTitle(), "Magnitude");
        const std::string warnings = state_.get("scenejournal")["warnings"].dump();
        EXPECT_NE(warnings.find("the colour channel 'height' is not drawn"), std::string::npos) << warnings;
    }
}

// ---------------------------------------------------------------- layers

// Which layers come out for the render mode and the animation flag.
TEST_F(Scene3D, TheLayersFollowTheRenderModeAndTheAnimationFlag) {
    // The first four flags are the settings, the last four the parts expected from them. Here
    // `glyphs` means the static ones behind the main mapper; moving glyphs count as `particles`.
    struct Case {
        bool arrows, lines, cones, animate;
        bool glyphs, tubes, particles, textured;
    };
    const Case cases[] = {
        {true, false, false, false, true, false, false, false},
        {true, false, false, true, false, false, true, false},  // arrows move as particles only
        {false, false, true, true, true, false, true, false},   // cones: static and moving
        {false, true, false, false, false, true, false, false},
        {false, true, false, true, false, true, false, true},
        {true, true, false, true, false, true, true, true},
        {false, false, false, true, false, false, false, false},  // geometry for nothing drawn
    };
    auto f = vortex();
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.arrows) + std::to_string(c.lines) +
                                  std::to_string(c.cones) + std::to_string(c.animate);
        // All four settings are written in each pass because the state is shared by the cases and
        // a leftover flag would change the next one.
        state_.set("vector.use_arrows", c.arrows);
        state_.set("vector.use_streamlines", c.lines);
        state_.set("vector.useCones", c.cones);
        state_.set("vector.animateFlow", c.animate);
        auto frame = frame_of(f);
        // vtk_of returns a copy, and binding it to the reference keeps that copy alive to the end
        // of the pass. A reference into the build's temporary result would dangle.
        const VtkMarkResult& vtk = vtk_of(build(frame));
        EXPECT_EQ(vtk.mapper != nullptr, c.glyphs) << label;
        // Walks the extra props in their fixed order, particles before tubes. With arrows, lines
        // and animation the particles are at 0 and the tubes at 1; with lines alone the tubes are
        // at 0.
        std::size_t index = 0;
        const auto& extras = vtk.extra_actors;
        const bool has_particles = !extras.empty() && qg::particle_data(extras[0]) != nullptr;
        EXPECT_EQ(has_particles, c.particles) << label;
        if (has_particles) ++index;
        // Being an actor is not enough to count as tubes; the prop must also carry no particle
        // data.
        const bool has_tubes = index < extras.size() && vtkActor::SafeDownCast(extras[index]) != nullptr &&
                               qg::particle_data(extras[index]) == nullptr;
        EXPECT_EQ(has_tubes, c.tubes) << label;
        // The size must match exactly, so an extra prop of another kind would show up here.
        EXPECT_EQ(extras.size(), index + (c.tubes ? 1u : 0u)) << label;
        if (has_tubes) {
            auto* tubes = vtkActor::SafeDownCast(extras[index]);
            EXPECT_EQ(qg::flow_tex_transform(tubes) != nullptr, c.textured) << label;
            EXPECT_EQ(tubes->GetTexture() != nullptr, c.textured) << label;
        }
        // The flag alone does not bring a callback: in the last case animation is on but nothing
        // is drawn, so there is nothing to move.
        EXPECT_EQ(static_cast<bool>(vtk.on_render), c.animate && (c.glyphs || c.tubes || c.particles))
            << label;
        const bool drawn = c.glyphs || c.tubes || c.particles;
        EXPECT_EQ(static_cast<bool>(vtk.on_place_probe), drawn) << label;
        EXPECT_EQ(static_cast<bool>(vtk.on_clear_probes), drawn) << label;
    }
}

TEST_F(Scene3D, NothingDrawableGivesTheEmptyResultAndNoSceneCache) {
    state_.set("vector.use_arrows", false);
    state_.set("vector.use_streamlines", false);
    auto frame = frame_of(vortex());
    const VtkMarkResult& vtk = vtk_of(build(frame));
    EXPECT_EQ(vtk.mapper, nullptr);
    EXPECT_EQ(vtk.volume, false);
    EXPECT_FALSE(vtk.on_place_probe);
    EXPECT_FALSE(state_.contains(qg::VF_3D_CACHE_KEY));
    // The colour range is set all the same: the arrows' speeds.
    EXPECT_GT(frame.colorBounds[1].get<double>(), frame.colorBounds[0].get<double>());
}

// Arrows and tubes share one colour range, the union of both, which also
// becomes the frame's colorBounds; the tubes carry the arrays of the flow
// texture and sit in scene coordinates.
TEST_F(Scene3D, GlyphsAndTubesShareOneColourRangeAndTheTubesCarryTheirArraysScaled) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", true);
    state_.set("vector.animateFlow", true);
    // With animation on, plain arrows appear as particles only and the main mapper would be null.
    // Cones keep static glyphs as well, which gives the test a glyph range to compare with the
    // tubes.
    state_.set("vector.useCones", true);
    auto frame = frame_of(vortex());
    frame.xScaling = 2.0;
    const VtkMarkResult& vtk = vtk_of(build(frame));
    ASSERT_NE(vtk.mapper, nullptr);
    ASSERT_GE(vtk.extra_actors.size(), 2u);
    auto* tubes = vtkActor::SafeDownCast(vtk.extra_actors[1]);
    ASSERT_NE(tubes, nullptr);
    vtkPolyData* tube_data = input_of(tubes->GetMapper());
    ASSERT_NE(tube_data, nullptr);
    for (const char* name : {"Magnitude", "TravelTime"})
        EXPECT_NE(tube_data->GetPointData()->GetArray(name), nullptr) << name;
    ASSERT_NE(tube_data->GetPointData()->GetTCoords(), nullptr);
    EXPECT_STREQ(tube_data->GetPointData()->GetTCoords()->GetName(), "TCoords");
    double bounds[6];
    tube_data->GetBounds(bounds);
    // The jitter stays within 0.04, so x spans at most 2.08 before scaling and 4.16 after it. The
    // lower limit of 3.0 lies above an unscaled field, and the upper one of 4.4 leaves room for
    // the tubes' thickness but not for scaling twice.
    EXPECT_GT(bounds[1] - bounds[0], 2.0 * 1.5);  // x doubled: wider than the unscaled data
    EXPECT_LT(bounds[1] - bounds[0], 2.0 * 2.2);

    double glyph_range[2], tube_range[2];
    input_of(vtkMapper::SafeDownCast(vtk.mapper))
        ->GetPointData()
        ->GetArray("Magnitude")
        ->GetRange(glyph_range);
    tube_data->GetPointData()->GetArray("Magnitude")->GetRange(tube_range);
    // The union is needed because the tubes are coloured at points between the samples, so neither
    // range has to contain the other.
    const double lo = std::min(glyph_range[0], tube_range[0]);
    const double hi = std::max(glyph_range[1], tube_range[1]);
    EXPECT_EQ(frame.colorBounds[0], lo);
    EXPECT_EQ(frame.colorBounds[1], hi);
    for (vtkMapper* mapper : {vtkMapper::SafeDownCast(vtk.mapper), tubes->GetMapper()}) {
        EXPECT_EQ(mapper->GetScalarRange()[0], lo);
        EXPECT_EQ(mapper->GetScalarRange()[1], hi);
        EXPECT_STREQ(mapper->GetArrayName(), "Magnitude");
    }
    // The dash texture: 256 texels, the first 89 opaque.
    vtkImageData* texels = vtkImageData::SafeDownCast(tubes->GetTexture()->GetInput());
    ASSERT_NE(texels, nullptr);
    EXPECT_EQ(texels->GetDimensions()[0], 256);
    // Component 3 is the opacity. Texel 88 is the last of the 89 opaque ones and 89 the first
    // clear one, so a dash fills about 35 % of the pattern's length.
    EXPECT_EQ(texels->GetScalarComponentAsDouble(88, 0, 0, 3), 255.0);
    EXPECT_EQ(texels->GetScalarComponentAsDouble(89, 0, 0, 3), 0.0);
}

// A streamline density far beyond what the tube builder takes is bounded on
// the way (with a journal warning), so the build stays small.
TEST_F(Scene3D, AHugeStoredStreamlineDensityIsBoundedWithAWarning) {
    // This test calls the build without the driver, so it has to set up the journal itself before
    // a warning can be read from it.
    vexo::builder::ensure_scenejournal(state_);
    state_.set("vector.use_streamlines", true);
    state_.set("vector.streamlineDensity", 1000000);
    auto frame = frame_of(vortex());
    const VtkMarkResult& vtk = vtk_of(build(frame));
    // The density is cut down and not refused: tubes still come out.
    ASSERT_FALSE(vtk.extra_actors.empty());
    const Json warnings = state_.get("scenejournal")["warnings"];
    EXPECT_FALSE(warnings.empty()) << state_.get("scenejournal").dump();
}

// ---------------------------------------------------------------- scene cache

TEST_F(Scene3D, TheSceneCacheHoldsEveryCleanedRowTheBoundsAndTheFlippedColourScale) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.VectorSampleCount", 20);  // the glyphs see a sample only
    state_.set("FlipPalette", true);
    auto f = vortex();
    // Drops one of the 196 rows, so the cache must hold 195: neither the raw count nor the 20 of
    // the glyphs' sample.
    f.w[3] = NaN;
    auto frame = frame_of(f);
    frame.yScaling = 2.0;
    build(frame);
    const Json cache = qg::scene_state_get(state_, qg::VF_3D_CACHE_KEY);
    std::vector<std::string> keys;
    for (const auto& [key, value] : cache.items()) keys.push_back(key);
    // Compares the names in order, so a renamed, added or moved key fails here.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"x", "y", "z", "u", "v", "w", "scaling", "colorscale", "mag_min",
                                        "mag_max", "glyph_scale", "quality_settings", "data_bounds"}));
    EXPECT_EQ(cache["x"].size(), f.x.size() - 1);
    EXPECT_EQ(cache["scaling"], Json::array({1.0, 2.0, 1.0}));
    // The expected limits are worked out again from the raw field, leaving out row 3 because its
    // missing w removes its x too.
    double xmin = 1e9, xmax = -1e9;
    for (std::size_t i = 0; i < f.x.size(); ++i)
        if (i != 3) xmin = std::min(xmin, f.x[i]), xmax = std::max(xmax, f.x[i]);
    EXPECT_EQ(cache["data_bounds"][0], xmin);
    EXPECT_EQ(cache["data_bounds"][1], xmax);
    // The cache repeats the range that the build wrote to the frame, so whatever is drawn later
    // from the cache gets the same colours.
    EXPECT_EQ(cache["mag_min"], frame.colorBounds[0]);
    EXPECT_EQ(cache["mag_max"], frame.colorBounds[1]);
    // Flipped: red first, blue last, positions kept.
    ASSERT_EQ(cache["colorscale"].size(), 11u);
    // The palette's three colours become 11 stops, and flipping swaps the colours at the two ends
    // while the positions still run from 0 to 1.
    EXPECT_EQ(cache["colorscale"][0], Json::array({0.0, "rgb(255,0,0)"}));
    EXPECT_EQ(cache["colorscale"][10], Json::array({1.0, "rgb(0,0,255)"}));
    EXPECT_TRUE(cache["quality_settings"]["arrow_resolution"].is_number_integer());
}

// A stored null counts as a value. A caller that passes a default must still expect null, and one
// that passes none cannot tell a stored null from an absent key.
TEST(SceneStateAccess, AStoredNullComesBackAsItIsAndOnlyAnAbsentKeyGivesTheDefault) {
    State state;
    EXPECT_EQ(qg::scene_state_get(state, "k", 7), 7);
    EXPECT_TRUE(qg::scene_state_get(state, "k").is_null());
    vexo::builder::construction::state_set(state, "k", nullptr);
    EXPECT_TRUE(qg::scene_state_get(state, "k", 7).is_null());
    vexo::builder::construction::state_set(state, "k", Json::array({1, 2}));
    EXPECT_EQ(qg::scene_state_get(state, "k"), Json::array({1, 2}));
}

// ---------------------------------------------------------------- clipping

TEST(SceneClipBound, TheVisiblePartOfAnAxisRangeUnderAClippingValue) {
    // x data 0..10 with xScaling 2: the scaled range 0..20.
    const struct {
        // A positive value cuts that share off the upper end, a negative one off the lower end:
        // 0.25 gives 20 - 0.25 * 20 = 15 as the new top, -0.25 gives 0 + 5 as the new bottom. At 1
        // and -1 the range shrinks to a single point, and 0 and NaN leave it whole.
        double v, lo, hi;
    } cases[] = {{0.25, 0.0, 15.0},  {-0.25, 5.0, 20.0}, {0.5, 0.0, 10.0}, {1.0, 0.0, 0.0},
                 {-1.0, 20.0, 20.0}, {0.0, 0.0, 20.0},   {NaN, 0.0, 20.0}};
    for (const auto& c : cases) {
        const auto [lo, hi] = qg::clip_bound(c.v, 0.0, 20.0);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.v;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.v;
    }
    // A tiny value still cuts, here 1e-7 * 20 = 0.000002 off the top; it is not rounded to "no
    // clipping".
    EXPECT_DOUBLE_EQ(qg::clip_bound(1e-7, 0.0, 20.0).second, 19.999998);
}

TEST_F(Scene3D, ClippingPlanesReplaceThoseOfTheLastBuildAndTheParticlesGetTheSameBox) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", true);
    state_.set("vector.animateFlow", true);
    state_.set("vector.useCones", true);
    state_.set("space.clipping.xPlane", 0.25);
    state_.set("space.clipping.zPlane", -0.5);
    auto f = vortex();
    auto frame = frame_of(f);
    frame.xScaling = 2.0;
    const VtkMarkResult vtk = vtk_of(build(frame));
    auto* glyphs = vtkMapper::SafeDownCast(vtk.mapper);
    auto* tubes = vtkActor::SafeDownCast(vtk.extra_actors.at(1))->GetMapper();
    // One plane for each axis with a value other than zero: x and z here, while y was never set.
    EXPECT_EQ(glyphs->GetClippingPlanes()->GetNumberOfItems(), 2);
    EXPECT_EQ(tubes->GetClippingPlanes()->GetNumberOfItems(), 2);
    // The particles are limited by a box stored with their prop, not by mapper planes, so it is
    // checked separately against the same settings.
    const auto box = qg::clip_bounds(vtk.extra_actors.at(0));
    ASSERT_TRUE(box.has_value());
    const auto [xmin, xmax] = std::minmax_element(f.x.begin(), f.x.end());
    const auto [zmin, zmax] = std::minmax_element(f.z.begin(), f.z.end());
    // The box is in scene coordinates. With 0.25 on x it keeps the lower 75 % of the doubled
    // range, and with -0.5 on z the upper half of the unscaled one.
    EXPECT_DOUBLE_EQ(box->x.first, *xmin * 2.0);
    EXPECT_DOUBLE_EQ(box->x.second, *xmin * 2.0 + (*xmax - *xmin) * 2.0 * 0.75);
    EXPECT_DOUBLE_EQ(box->z.first, *zmin + (*zmax - *zmin) * 0.5);
    EXPECT_DOUBLE_EQ(box->z.second, *zmax);

    // Settings back to zero: the next build's mappers carry no plane.
    state_.set("space.clipping.xPlane", 0.0);
    // A null setting has to act like 0.0. The same frame is built again, so a plane left over from
    // the first build would show.
    state_.set("space.clipping.zPlane", nullptr);
    const VtkMarkResult again = vtk_of(build(frame));
    auto* planes = vtkMapper::SafeDownCast(again.mapper)->GetClippingPlanes();
    // VTK may hold no plane collection at all or an empty one; both mean unclipped.
    EXPECT_TRUE(planes == nullptr || planes->GetNumberOfItems() == 0);
}

// ---------------------------------------------------------------- small pieces

TEST(SceneSizes, ParticlesPerLineAndTheProbeGlyphScale) {
    // The sample count is shared out among the lines and rounded down, 100 / 3 = 33, but a line
    // gets at least 2: 5 / 3 = 1 becomes 2. With no lines the division is by 1, so 10 stays 10.
    const struct {
        std::int64_t n_sample;
        std::size_t n_trajs;
        std::int64_t expected;
    } cases[] = {{100, 3, 33}, {9, 3, 3}, {6, 3, 2}, {5, 3, 2}, {0, 3, 2}, {10, 0, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(qg::particles_per_line(c.n_sample, c.n_trajs), c.expected)
            << c.n_sample << "/" << c.n_trajs;

    vexo::builder::VizFrame frame;
    frame.xExtent = 10;
    frame.yExtent = 5;
    frame.zExtent = 8;
    frame.yScaling = 3;
    // The longest scaled side counts: x 10, y 5 * 3 = 15, z 8. The scale is that side over 15
    // times the largest magnitude, and 1 replaces a magnitude of zero so that nothing is divided
    // by zero.
    EXPECT_DOUBLE_EQ(qg::probe_glyph_scale(frame, 1.0, {0.0, 0.0}), 15.0 / 15.0);  // extent 15, magnitude 1
    frame.yScaling = 6;                                                            // extent 30
    EXPECT_DOUBLE_EQ(qg::probe_glyph_scale(frame, 1.0, {0.0}), 2.0);
    // The first factor multiplies the result and the largest magnitude is 4: 2 * 30 / (15 * 4) =
    // 1.
    EXPECT_DOUBLE_EQ(qg::probe_glyph_scale(frame, 2.0, {0.5, 4.0}), 2.0 * 30.0 / 60.0);
    frame.zExtent = 0.0;
    frame.zScaling = 100.0;  // flat: z does not count
    // If the flat z counted with its scaling of 100 the result could differ; y still gives 30, so
    // 30 / 15 = 2.
    EXPECT_DOUBLE_EQ(qg::probe_glyph_scale(frame, 1.0, {1.0}), 2.0);
}

TEST(SceneColourScale, FlippingReversesTheColoursAndKeepsThePositions) {
    const Json scale =
        Json::array({Json::array({0.0, "A"}), Json::array({0.5, "B"}), Json::array({1.0, "C"})});
    EXPECT_EQ(qg::flip_colorscale(scale),
              Json::array({Json::array({0.0, "C"}), Json::array({0.5, "B"}), Json::array({1.0, "A"})}));
    // An empty scale is valid and stays empty, but a stop with a position and no colour is an
    // error.
    EXPECT_EQ(qg::flip_colorscale(Json::array()), Json::array());
    EXPECT_THROW(qg::flip_colorscale(Json::array({Json::array({0.0})})), vexo::ValueError);
}

TEST(SceneProbeTexts, ComponentsWithThreeDecimalsAndTheMagnitudeWithFour) {
    EXPECT_EQ(qg::probe_preview_texts(0.12345, -1.5, 2.0),
              (std::pair<std::string, std::string>{"u: 0.123    v: -1.500    w: 2.000", "|V|: 2.5030"}));
    // A small negative component keeps its sign after rounding, so "-0.000" is expected text.
    EXPECT_EQ(qg::probe_preview_texts(-0.0001, 0.0, 0.0).first, "u: -0.000    v: 0.000    w: 0.000");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(qg::probe_preview_texts(inf, 0.0, 0.0),
              (std::pair<std::string, std::string>{"u: inf    v: 0.000    w: 0.000", "|V|: inf"}));
}

}  // namespace

namespace {

// The host calls on_render once the scene's actors are in its renderer:
// the animation then scrolls the dash texture and moves the particles on
// every tick the host pumps; a rebuild without animation stops it.
TEST_F(Scene3D, OnRenderAnimatesTheTubesAndParticlesUntilABuildWithoutAnimation) {
    state_.set("vector.use_arrows", true);
    state_.set("vector.use_streamlines", true);
    state_.set("vector.animateFlow", true);
    auto frame = frame_of(vortex());
    // The copy keeps the props alive through both builds.
    const VtkMarkResult vtk = vtk_of(build(frame));
    ASSERT_TRUE(vtk.on_render);
    ASSERT_EQ(vtk.extra_actors.size(), 2u);
    vtkNew<vtkRenderer> renderer;
    // Props first, callback second: the scene has to be in the renderer before on_render starts
    // the animation.
    for (const auto& prop : vtk.extra_actors) renderer->AddViewProp(prop);
    int renders = 0;
    view_.renderer = renderer;
    // Captures a local by reference while view_ outlives the test body, so nothing may call it
    // after the body ends. The build without animation at the end also sees to that by leaving the
    // view idle.
    view_.render = [&renders]() { ++renders; };
    vtk.on_render(view_);
    EXPECT_EQ(qg::flow_animation_state(), qg::FlowAnimationState::running);
    // One successful pump is one tick: a single render, and below one step for both the texture
    // and the particles.
    ASSERT_TRUE(qg::pump_flow_animation(std::chrono::milliseconds(2000)));
    EXPECT_EQ(renders, 1);
    vtkTransform* scroll = qg::flow_tex_transform(vtk.extra_actors[1]);
    ASSERT_NE(scroll, nullptr);
    // Row 0, column 3 of the matrix is the shift along the texture's first coordinate, the
    // direction in which the dashes run.
    EXPECT_DOUBLE_EQ(scroll->GetMatrix()->GetElement(0, 3), qg::FLOW_ANIM_STEP);
    EXPECT_DOUBLE_EQ(qg::particle_data(vtk.extra_actors[0])->offset, qg::FLOW_ANIM_STEP);

    // The rebuild stops the animation by itself. It returns no on_render, so the host has no
    // callback through which it could do so.
    state_.set("vector.animateFlow", false);
    const VtkMarkResult still = vtk_of(build(frame));
    EXPECT_FALSE(still.on_render);
    EXPECT_EQ(qg::flow_animation_state(view_), qg::FlowAnimationState::idle);
}

}  // namespace
