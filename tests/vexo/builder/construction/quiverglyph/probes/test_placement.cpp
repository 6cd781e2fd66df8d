// Placing probes where the guide planes cross and clearing them: what ends
// up in the renderer, the view's persistent actors, the stored probe
// records and the construction log.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "probe_fixture.hpp"
#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/builder/construction/quiverglyph/probes/placement.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace probe_fixture;
using vexo::builder::construction::ViewContext;

// Captures below open on this channel and most expect an exact number of records, so one more line
// logged here during a placement or clearing breaks them.
constexpr const char* CHANNEL = "vexo.builder.construction";
// Three min, max pairs: x from -2 to 2, y from -2 to 4, z from -4 to 2. The origin lies inside, x
// = 2 is on the far face and x = 10 is outside; the tests below rely on all three.
const std::array<double, 6> BOX{-2, 2, -2, 4, -4, 2};
// The key of the scene whose callbacks place and clear the probes.
const Json KEY("renderer");

// Gives each test a view with a real renderer, a state and a redraw counter. The members are
// public because the case lambdas of QuietReturnsLogTheirReason reach them through a Placement&,
// which protected access from a derived test class would not allow.
class Placement : public CacheTest {
public:
    void SetUp() override {
        CacheTest::SetUp();
        // Runs before the first VTK object of the fixture is created on the next line.
        qg::ensure_vtk();
        renderer = vtkSmartPointer<vtkRenderer>::New();
        view.renderer = renderer;
        // Counts redraws instead of drawing. The lambda holds this, which is sound because the
        // view belongs to the same fixture object.
        view.render = [this] { ++redraws; };
    }

    // A scene of the uniform field (a, b, c): its record in the state and
    // its interpolators in the cache.
    void scene(double a, double b, double c) {
        // The record is kept in a member so that a test can change it and set it in the state
        // again. The interpolators cached below stay as they were built from the unchanged record.
        record = scene_record(BOX, 4, uniform(a, b, c));
        state.set(qg::VF_3D_CACHE_KEY, record);
        put_entry(KEY, record);
    }

    // A YZ plane is fixed in x, so its position supplies the probe's x; likewise the XZ plane
    // supplies y and the XY plane z.
    void at(double x, double y, double z) {
        state.set("vector.PlaneYZPos", x);
        state.set("vector.PlaneXZPos", y);
        state.set("vector.PlaneXYPos", z);
    }

    // Asks the fixture's renderer, not the view's, so it still works after a test sets
    // view.renderer to null. It also counts actors that no probe owns.
    int actors_in_renderer() const { return renderer->GetActors()->GetNumberOfItems(); }

    Json probes() const { return state.get(qg::VF_3D_PROBES_KEY); }

    // The colour of the single stored probe, on the 0..255 scale.
    std::array<double, 3> colour255() const {
        // Takes the last record, so a caller that wants the colour of one placement must have just
        // made it. The factor 255 makes the stored 0..1 channels comparable with rgb(...) stops.
        const Json p = probes().back();
        return {p["r"].get<double>() * 255.0, p["g"].get<double>() * 255.0, p["b"].get<double>() * 255.0};
    }

    // Nothing drawn, stored or redrawn.
    void expect_untouched() const {
        // The probes key must be absent altogether. The empty array that a clearing leaves behind
        // would fail here.
        EXPECT_EQ(actors_in_renderer(), 0);
        EXPECT_TRUE(view.persistent_vtk_actors.empty());
        EXPECT_FALSE(state.contains(qg::VF_3D_PROBES_KEY));
        EXPECT_EQ(redraws, 0);
    }

    vexo::State state;
    Json record;
    // A second handle beside view.renderer: tests can take the view's away, still count the actors
    // and later give it back.
    vtkSmartPointer<vtkRenderer> renderer;
    ViewContext view;
    int redraws = 0;
};

TEST_F(Placement, PlacesArrowAndStreamlineRecordsAndLogs) {
    // The three components differ in size and sign, so a swapped or negated axis shows up in the
    // record and in the log line.
    scene(0.1, 0.2, -0.3);
    at(1, 2.5, -3);
    vexo::logging::ScopedCapture capture(CHANNEL, vexo::logging::DEBUG);
    qg::place_vector_probe_3d(view, state, KEY);

    // One probe makes two actors, the arrow and its streamline. Both must also be in the
    // persistent list, since clearing works from that list.
    EXPECT_EQ(actors_in_renderer(), 2);
    ASSERT_EQ(view.persistent_vtk_actors.size(), 2u);
    EXPECT_TRUE(renderer->HasViewProp(view.persistent_vtk_actors[0]));
    EXPECT_TRUE(renderer->HasViewProp(view.persistent_vtk_actors[1]));
    EXPECT_EQ(redraws, 1);

    const Json stored = probes();
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 1u);
    const Json& spec = stored[0];
    // The keys are compared in sequence. Sorted keys would begin with b, so this also requires the
    // record to keep the order in which its fields were written.
    std::vector<std::string> keys;
    for (const auto& item : spec.items()) {
        keys.push_back(item.key());
        // Whole values such as x = 1 must be stored as floats too, not as integers.
        EXPECT_TRUE(item.value().is_number_float()) << item.key();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "z", "u", "v", "w", "r", "g", "b"}));
    EXPECT_DOUBLE_EQ(spec["x"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(spec["y"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(spec["z"].get<double>(), -3.0);
    EXPECT_NEAR(spec["u"].get<double>(), 0.1, 1e-12);
    EXPECT_NEAR(spec["v"].get<double>(), 0.2, 1e-12);
    EXPECT_NEAR(spec["w"].get<double>(), -0.3, 1e-12);

    // The magnitude in the message is sqrt(0.01 + 0.04 + 0.09) = sqrt(0.14), or 0.3742 with four
    // decimals; the vector has three decimals and the position two.
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].level, vexo::logging::INFO);
    EXPECT_EQ(capture->records()[0].message,
              "VectorField: Probe placed at (1.00, 2.50, -3.00), vec=(0.100, 0.200, -0.300), mag=0.3742");
}

TEST_F(Placement, ColourFollowsTheMagnitudeOnTheScale) {
    // |(0.3, 0.4, 0)| = 0.5 on a scale from blue (0) to red (1).
    struct Case {
        const char* name;
        // The bounds are Json rather than double so that a case can give them as text.
        Json mag_min;
        Json mag_max;
        Json colorscale;
        std::array<double, 3> rgb;
    };
    const Json blue_red =
        Json::array({Json::array({0.0, "rgb(0,0,255)"}), Json::array({1.0, "rgb(255,0,0)"})});
    // The position on the scale is (0.5 - min) / (max - min), held to 0..1: range 0..0.25 gives 2,
    // so the red end; 0.75..1 gives -1, so the blue end; 0.5..1.5 gives 0. An empty range would
    // divide by zero and takes the middle instead. The middle of blue and red is 127.5 per
    // channel, rounded to 128. Stops that cannot be read give red rather than an error.
    const Case cases[] = {
        {"middle of the range", 0.0, 1.0, blue_red, {128, 0, 128}},
        {"above the range", 0.0, 0.25, blue_red, {255, 0, 0}},
        {"below the range", 0.75, 1.0, blue_red, {0, 0, 255}},
        {"empty range: middle of the scale", 0.5, 0.5, blue_red, {128, 0, 128}},
        {"reversed range", 1.0, 0.0, blue_red, {128, 0, 128}},
        {"range given as text", "0.5", "1.5", blue_red, {0, 0, 255}},
        {"no scale: grey", 0.0, 1.0, nullptr, {128, 128, 128}},
        {"empty scale: grey", 0.0, 1.0, Json::array(), {128, 128, 128}},
        {"colour with alpha: red",
         0.0,
         1.0,
         Json::array({Json::array({0.0, "rgba(0,0,255,1)"}), Json::array({1.0, "rgba(0,255,0,1)"})}),
         {255, 0, 0}},
        {"unreadable stop: red", 0.0, 1.0, Json::array({Json::array({"low", "rgb(0,0,255)"})}), {255, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no cached entry and no stored probe, so the record read back is
        // the one just placed.
        qg::detail::VF_3D_INTERP_CACHE().clear();
        state.erase(qg::VF_3D_PROBES_KEY);
        scene(0.3, 0.4, 0.0);
        // Changed after scene() has filled the cache, so the new range and scale reach the
        // placement only through the record set in the state below.
        record["mag_min"] = c.mag_min;
        record["mag_max"] = c.mag_max;
        // A null in the table stands for a record without the key; the empty array is a case of
        // its own.
        if (c.colorscale.is_null())
            record.erase("colorscale");
        else
            record["colorscale"] = c.colorscale;
        state.set(qg::VF_3D_CACHE_KEY, record);
        qg::place_vector_probe_3d(view, state, KEY);
        const auto rgb = colour255();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-9) << i;
        // The arrow shows the probe's colour.
        double shown[3];
        // The arrow is the first actor a placement adds. That is why the list is emptied at the
        // end of each round: otherwise front() would still be the arrow of the first case.
        vtkActor::SafeDownCast(view.persistent_vtk_actors.front().Get())->GetProperty()->GetColor(shown);
        EXPECT_NEAR(shown[0] * 255.0, c.rgb[0], 1e-9);
        view.persistent_vtk_actors.clear();
    }
}

TEST_F(Placement, QuietReturnsLogTheirReason) {
    struct Case {
        const char* name;
        // Runs after the common reset, so a case can override the record or the plane positions
        // set there.
        std::function<void(Placement&)> prepare;
        int level;
        const char* message;
    };
    const Case cases[] = {
        {"null record", [](Placement& t) { t.state.set(qg::VF_3D_CACHE_KEY, nullptr); },
         vexo::logging::WARNING, "VectorField: No 3D cache for Place Probe"},
        {"empty record", [](Placement& t) { t.state.set(qg::VF_3D_CACHE_KEY, Json::object()); },
         vexo::logging::WARNING, "VectorField: No 3D cache for Place Probe"},
        {"empty interpolator cache",
         [](Placement& t) {
             // The scene is set up in full first, so that the record is present and only the
             // interpolators are lacking.
             t.scene(1, 0, 0);
             qg::detail::VF_3D_INTERP_CACHE().clear();
         },
         vexo::logging::WARNING, "VectorField: No interpolator cache for Place Probe"},
        {"cache holding no interpolators",
         [](Placement& t) {
             t.scene(1, 0, 0);
             qg::detail::VF_3D_INTERP_CACHE().clear();
             // The cache is not empty here, but its one entry is a null pointer, and that must
             // count as no interpolators.
             qg::cache_put(qg::detail::VF_3D_INTERP_CACHE(), Json("gone"), qg::InterpEntry());
         },
         vexo::logging::WARNING, "VectorField: No interpolator cache for Place Probe"},
        {"point outside the data",
         [](Placement& t) {
             t.scene(1, 0, 0);
             // x = 10 is beyond the box's upper limit of 2. A point without data is reported at
             // INFO, while a lacking record or cache is a WARNING.
             t.at(10, 0, 0);
         },
         vexo::logging::INFO, "VectorField: Place Probe interpolation failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qg::detail::VF_3D_INTERP_CACHE().clear();
        state.erase(qg::VF_3D_CACHE_KEY);
        at(0, 0, 0);
        c.prepare(*this);
        // Opened after the preparation, so only the placement's own line can be counted.
        vexo::logging::ScopedCapture capture(CHANNEL, vexo::logging::DEBUG);
        qg::place_vector_probe_3d(view, state, KEY);
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].level, c.level);
        EXPECT_EQ(capture->records()[0].message, c.message);
        expect_untouched();
    }
}

TEST_F(Placement, ErrorsReachTheCallerBeforeAnythingIsDrawn) {
    // No scene record at all.
    EXPECT_THROW(qg::place_vector_probe_3d(view, state, KEY), vexo::KeyError);
    // From here on record and interpolators are valid, and each step spoils one thing.
    scene(1, 0, 0);
    state.set("vector.PlaneYZPos", "left");
    EXPECT_THROW(qg::place_vector_probe_3d(view, state, KEY), vexo::ValueError);
    // Numeric positions again; otherwise the text left in the state could cause the next errors
    // instead of the scaling.
    at(0, 0, 0);
    // Two and four factors bracket the accepted length of three. A wrong length is a ValueError, a
    // missing key below a KeyError.
    for (const Json& scaling : {Json::array({1.0, 1.0}), Json::array({1.0, 1.0, 1.0, 1.0})}) {
        record["scaling"] = scaling;
        state.set(qg::VF_3D_CACHE_KEY, record);
        EXPECT_THROW(qg::place_vector_probe_3d(view, state, KEY), vexo::ValueError);
    }
    record.erase("scaling");
    state.set(qg::VF_3D_CACHE_KEY, record);
    EXPECT_THROW(qg::place_vector_probe_3d(view, state, KEY), vexo::KeyError);
    // One check at the end is enough, because nothing is reset between the failing calls.
    expect_untouched();
}

TEST_F(Placement, TheScenesOwnEntryAnswersWithDefaultsAndStreamlineSwitch) {
    // Another view's field, older in the cache, is never read.
    put_entry(Json("other view"), scene_record(BOX, 4, uniform(0, 1, 0)));
    // This field points along x and the older one along y, so u = 1 and v = 0 below show which
    // entry was read.
    scene(1, 0, 0);
    // No plane positions: the probe sits at the origin.
    qg::place_vector_probe_3d(view, state, KEY);
    const Json first = probes().at(0);
    EXPECT_EQ(first["x"], 0.0);
    EXPECT_EQ(first["y"], 0.0);
    EXPECT_EQ(first["z"], 0.0);
    EXPECT_NEAR(first["u"].get<double>(), 1.0, 1e-12);
    EXPECT_NEAR(first["v"].get<double>(), 0.0, 1e-12);
    EXPECT_EQ(view.persistent_vtk_actors.size(), 2u);

    // Streamlines off: the arrow alone; the new record goes last.
    state.set("vector.use_streamlines", false);
    // The second probe adds one actor to the two already there, and its record is appended after
    // the first.
    at(1, 1, 1);
    qg::place_vector_probe_3d(view, state, KEY);
    EXPECT_EQ(view.persistent_vtk_actors.size(), 3u);
    EXPECT_EQ(actors_in_renderer(), 3);
    ASSERT_EQ(probes().size(), 2u);
    EXPECT_EQ(probes()[1]["x"], 1.0);
    EXPECT_EQ(redraws, 2);

    // A probe whose streamline cannot be traced (on the far face, flowing
    // out) is still drawn and recorded.
    state.set("vector.use_streamlines", true);
    // x = 2 is the upper face of the box and the flow is (1, 0, 0), so a step forward leaves the
    // data at once. Only the arrow is added: 3 + 1 = 4 actors, yet the third record is stored.
    at(2, 0, 0);
    qg::place_vector_probe_3d(view, state, KEY);
    EXPECT_EQ(view.persistent_vtk_actors.size(), 4u);
    EXPECT_EQ(probes().size(), 3u);
}

TEST_F(Placement, WithoutRendererNothingIsDrawnStoredOrLogged) {
    // A complete scene, so the missing renderer is the only thing that can stop the placement.
    scene(1, 0, 0);
    view.renderer = nullptr;
    vexo::logging::ScopedCapture capture(CHANNEL, vexo::logging::DEBUG);
    qg::place_vector_probe_3d(view, state, KEY);
    EXPECT_TRUE(capture->records().empty());
    expect_untouched();
}

TEST_F(Placement, WithoutRedrawCallPlacementGoesOn) {
    scene(1, 0, 0);
    // The redraw call is optional; leaving it unset must not cost the actors or the record.
    view.render = nullptr;
    qg::place_vector_probe_3d(view, state, KEY);
    EXPECT_EQ(probes().size(), 1u);
    EXPECT_EQ(actors_in_renderer(), 2);
}

// ---- Clearing

TEST_F(Placement, ClearingTakesThePlacedActorsOutAndEmptiesTheRecords) {
    scene(1, 0, 0);
    const vtkSmartPointer<vtkActor> other = vtkSmartPointer<vtkActor>::New();
    renderer->AddActor(other);  // an actor of the scene itself stays
    qg::place_vector_probe_3d(view, state, KEY);
    at(1, 1, 1);
    qg::place_vector_probe_3d(view, state, KEY);
    ASSERT_EQ(view.persistent_vtk_actors.size(), 4u);
    const auto* list = &view.persistent_vtk_actors;
    // Drops the two redraws of the placements, so that the 1 expected below belongs to the
    // clearing.
    redraws = 0;

    vexo::logging::ScopedCapture capture(CHANNEL, vexo::logging::DEBUG);
    qg::clear_quiverglyph_probes(view, state);
    EXPECT_EQ(actors_in_renderer(), 1);
    EXPECT_TRUE(renderer->HasViewProp(other));
    EXPECT_EQ(&view.persistent_vtk_actors, list);
    EXPECT_TRUE(view.persistent_vtk_actors.empty());
    EXPECT_EQ(redraws, 1);
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].level, vexo::logging::INFO);
    // Two probes are reported although four actors were removed, so the number is not a count of
    // actors.
    EXPECT_EQ(capture->records()[0].message, "VectorField: Cleared 2 3D probes");
    // The key stays in the state with an empty array; it is not erased.
    EXPECT_EQ(probes(), Json::array());

    // A second clearing finds nothing: no redraw, no line.
    qg::clear_quiverglyph_probes(view, state);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(capture->records().size(), 1u);

    // Placement starts the emptied list again.
    qg::place_vector_probe_3d(view, state, KEY);
    EXPECT_EQ(view.persistent_vtk_actors.size(), 2u);
    EXPECT_EQ(probes().size(), 1u);
}

TEST_F(Placement, ClearingWithoutRendererOrRedrawCall) {
    scene(1, 0, 0);
    // Without streamlines a probe is a single actor, which keeps the counts below at one.
    state.set("vector.use_streamlines", false);
    qg::place_vector_probe_3d(view, state, KEY);
    redraws = 0;
    vexo::logging::ScopedCapture capture(CHANNEL, vexo::logging::DEBUG);

    // Without a renderer the records go, the actors wait for one.
    view.renderer = nullptr;
    // The actor has to stay in the list: it is still in the fixture's renderer, and dropping it
    // here would leave nothing by which a later clearing could find it.
    qg::clear_quiverglyph_probes(view, state);
    EXPECT_EQ(probes(), Json::array());
    EXPECT_EQ(view.persistent_vtk_actors.size(), 1u);
    EXPECT_EQ(actors_in_renderer(), 1);
    EXPECT_EQ(redraws, 0);
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].message, "VectorField: Cleared 1 3D probes");

    view.renderer = renderer;
    view.render = nullptr;
    qg::clear_quiverglyph_probes(view, state);
    EXPECT_EQ(actors_in_renderer(), 0);
    EXPECT_TRUE(view.persistent_vtk_actors.empty());
    ASSERT_EQ(capture->records().size(), 2u);
    // The records were already emptied by the first call, so this 1 cannot come from them. An
    // actor still waiting in the list is enough for a clearing to act and log.
    EXPECT_EQ(capture->records()[1].message, "VectorField: Cleared 1 3D probes");
}

}  // namespace
