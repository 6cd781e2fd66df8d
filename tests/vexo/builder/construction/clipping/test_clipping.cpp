// Clipping settings, axis planes, cropping, the camera-depth plane and the
// camera observers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkPlaneCollection.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>
#include <vtkSmartVolumeMapper.h>
#include <vtkTransform.h>

#include "vexo/builder/construction/clipping/clipping.hpp"
#include "vexo/core/errors.hpp"

namespace {

namespace cl = vexo::builder::clipping;
using vexo::Json;
using vexo::State;

// Compares three doubles read through a raw pointer, the form in which VTK hands out plane origins
// and normals. The pointer must stay valid for the whole call and have at least three elements.
// The tolerance of 1e-9 per component absorbs rounding from normalising and projecting.
void expect_vec(const double* got, const cl::Vec3& want, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " [" << i << "]";
}

// ------------------------------------------------------------ settings

TEST(ClippingSettings, AnEmptyStateGetsEveryDefault) {
    State state;
    cl::clipping_state_defaults(state);
    // The repair writes into the state it is given, so the defaults are read back from the same
    // object.
    EXPECT_EQ(state.get("space.clipping.mode"), "axis");
    for (const char* key : {"space.clipping.xPlane", "space.clipping.yPlane", "space.clipping.zPlane",
                            "space.clipping.cameraDepth"}) {
        const Json value = state.get(key);
        // The type is checked apart from the value because an integer 0 compares equal to 0.0 in
        // Json, and the line below would accept it.
        EXPECT_TRUE(value.is_number_float()) << key;
        EXPECT_EQ(value, 0.0) << key;
    }
}

// A value outside its range falls back to the default and is not clamped: xPlane 1.0000001 becomes
// 0.0, not 1. The plane keys accept -1 to 1 with both ends included, while cameraDepth accepts 0
// to 1, so -0.1 is refused there. The mode is matched with case, which is why "Axis" is replaced.
TEST(ClippingSettings, ValuesInRangeStayAndOthersBecomeTheDefaultNotTheBound) {
    struct Case {
        const char* key;
        Json stored;
        Json expected;
    };
    // Comparisons with NaN are false, so a range check written as "below the low end or above the
    // high end" would let it through. The case below pins that it becomes 0.0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"space.clipping.mode", "camera", "camera"},     {"space.clipping.mode", "Axis", "axis"},
        {"space.clipping.mode", 3, "axis"},              {"space.clipping.xPlane", -1, -1},
        {"space.clipping.xPlane", 1, 1},                 {"space.clipping.xPlane", 1.0000001, 0.0},
        {"space.clipping.xPlane", -3, 0.0},              {"space.clipping.yPlane", nullptr, 0.0},
        {"space.clipping.zPlane", nan, 0.0},             {"space.clipping.cameraDepth", -0.1, 0.0},
        {"space.clipping.cameraDepth", 1, 1},            {"space.clipping.cameraDepth", 1.5, 0.0},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps a value repaired in one case from reaching the next.
        State state;
        state.set(c.key, c.stored);
        cl::clipping_state_defaults(state);
        const Json got = state.get(c.key);
        EXPECT_EQ(got, c.expected) << c.key << " " << c.stored.dump();
        // An integer that is kept stays an integer.
        EXPECT_EQ(got.is_number_integer(), c.expected.is_number_integer()) << c.key << " " << c.stored.dump();
    }
}

// The keys are repaired in the order mode, xPlane, yPlane, zPlane, cameraDepth, and the exception
// does not roll back. The two keys before the text are already repaired, the text itself is kept,
// and zPlane keeps its out-of-range 9. A text is refused here even when it reads as a number,
// unlike in the plane builders, which parse it.
TEST(ClippingSettings, ATextStopsTheRepairAtItsKey) {
    State state;
    state.set("space.clipping.mode", "nope");
    state.set("space.clipping.xPlane", 5);
    state.set("space.clipping.yPlane", "0.5");
    state.set("space.clipping.zPlane", 9);
    EXPECT_THROW(cl::clipping_state_defaults(state), vexo::TypeError);
    EXPECT_EQ(state.get("space.clipping.mode"), "axis");
    EXPECT_EQ(state.get("space.clipping.xPlane"), 0.0);
    EXPECT_EQ(state.get("space.clipping.yPlane"), "0.5");
    EXPECT_EQ(state.get("space.clipping.zPlane"), 9);
    // An absent key shows that the loop ended at yPlane, since a full run adds cameraDepth even to
    // an empty state.
    EXPECT_FALSE(state.contains("space.clipping.cameraDepth"));
}

TEST(ClippingSettings, TheControlIsOneDescriptorMadeAnewEachCall) {
    Json first = cl::clipping_widget_descriptors();
    const Json second = cl::clipping_widget_descriptors();
    const Json expected = Json::parse(R"({"type": "clipping", "label": "ClippingPlanes", "icon": "clip",
        "keys": ["space.clipping.mode", "space.clipping.xPlane", "space.clipping.yPlane",
                 "space.clipping.zPlane", "space.clipping.cameraDepth"],
        "defaults": {"space.clipping.mode": "axis", "space.clipping.xPlane": 0.0,
                     "space.clipping.yPlane": 0.0, "space.clipping.zPlane": 0.0,
                     "space.clipping.cameraDepth": 0.0}})");
    EXPECT_EQ(first, expected);
    // Changing one result must reach neither the copy taken earlier nor a later call, so a
    // descriptor shared between calls would fail here.
    first["keys"].push_back("extra");
    EXPECT_EQ(second, expected);
    EXPECT_EQ(cl::clipping_widget_descriptors(), expected);
}

// ------------------------------------------------------------ axis planes

struct PlaneWant {
    // A mapper keeps the side its clipping plane's normal points to, so the sign of the normal
    // matters as much as the origin.
    cl::Vec3 origin;
    cl::Vec3 normal;
};

// A positive setting s puts the plane at hi - s * (hi - lo) with the normal towards the low end,
// so 0.25 over 0..10 gives 7.5 and keeps 0..7.5. A negative one puts it at lo + |s| * (hi - lo)
// with the normal towards the high end, so -0.25 gives 2.5 and keeps 2.5..10. Settings smaller
// than 1e-6 in size give no plane, but 1e-6 itself does. The planes come in x, y, z order, with
// zero in the origin's other coordinates.
TEST(AxisPlanes, EachAxisSettingGivesItsPlane) {
    struct Case {
        Json x, y, z;
        cl::Bounds6 bounds;
        std::vector<PlaneWant> planes;
    };
    const Case cases[] = {
        {0, 0, 0, {0, 10, 0, 10, 0, 10}, {}},
        {0.25, 0, 0, {0, 10, 0, 1, 0, 1}, {{{7.5, 0, 0}, {-1, 0, 0}}}},
        {-0.25, 0, 0, {0, 10, 0, 1, 0, 1}, {{{2.5, 0, 0}, {1, 0, 0}}}},
        {1, 0, 0, {2, 10, 0, 1, 0, 1}, {{{2, 0, 0}, {-1, 0, 0}}}},
        {-1, 0, 0, {2, 10, 0, 1, 0, 1}, {{{10, 0, 0}, {1, 0, 0}}}},
        {0, 0, 0.5, {0, 1, 0, 1, -2, 2}, {{{0, 0, 0}, {0, 0, -1}}}},
        {-0.5, 0.5, 0, {0, 4, 0, 8, 0, 1}, {{{2, 0, 0}, {1, 0, 0}}, {{0, 4, 0}, {0, -1, 0}}}},
        {1e-06, 0, 0, {0, 1, 0, 1, 0, 1}, {{{1 - 1e-06, 0, 0}, {-1, 0, 0}}}},
        {9.9e-07, -9.9e-07, false, {0, 1, 0, 1, 0, 1}, {}},
        {"0.5", 0, 0, {0, 10, 0, 1, 0, 1}, {{{5, 0, 0}, {-1, 0, 0}}}},
    };
    for (const Case& c : cases) {
        State state;
        state.set("space.clipping.xPlane", c.x);
        state.set("space.clipping.yPlane", c.y);
        state.set("space.clipping.zPlane", c.z);
        const auto planes = cl::build_axis_clip_planes(state, c.bounds);
        // The sizes must match before the loop, because it indexes the expected planes by the
        // position of the built ones.
        ASSERT_EQ(planes.size(), c.planes.size()) << c.x.dump() << c.y.dump() << c.z.dump();
        for (std::size_t i = 0; i < planes.size(); ++i) {
            expect_vec(planes[i]->GetOrigin(), c.planes[i].origin, "origin");
            expect_vec(planes[i]->GetNormal(), c.planes[i].normal, "normal");
        }
    }
}

// The two failures differ in kind: a text that cannot be parsed is a ValueError, while a value of
// an unsuitable type, such as an array, is a TypeError.
TEST(AxisPlanes, ATextThatIsNoNumberFails) {
    State state;
    state.set("space.clipping.xPlane", "abc");
    EXPECT_THROW(cl::build_axis_clip_planes(state, {0, 1, 0, 1, 0, 1}), vexo::ValueError);
    state.set("space.clipping.xPlane", Json::array({1}));
    EXPECT_THROW(cl::build_axis_clip_planes(state, {0, 1, 0, 1, 0, 1}), vexo::TypeError);
}

// ------------------------------------------------------------ cropping

TEST(Cropping, ClipRangeCutsFromTheEndTheSignNames) {
    // The signs work as for the axis planes, but the result is the interval that is kept: 0.25
    // over 0..100 keeps 0..75, and -0.25 keeps 25..100. Nothing is clamped, so 1.5 gives an upper
    // end of 100 - 150 = -50, below the lower one. Callers that need an ordered interval must keep
    // the setting within -1..1.
    struct Case {
        double clip, lo, hi;
    };
    const std::pair<Case, std::pair<double, double>> cases[] = {
        {{0, 0, 100}, {0, 100}},    {{0.25, 0, 100}, {0, 75}}, {{-0.25, 0, 100}, {25, 100}},
        {{1, 0, 100}, {0, 0}},      {{-1, 0, 100}, {100, 100}}, {{-0.0, 0, 100}, {0, 100}},
        {{1.5, 0, 100}, {0, -50}},
    };
    for (const auto& [c, want] : cases) EXPECT_EQ(cl::clip_range(c.clip, c.lo, c.hi), want) << c.clip;
}

TEST(Cropping, AVolumeIsCroppedByTheAxisSettings) {
    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    // A plane left from earlier use. Volumes in the axis mode are cut by the cropping region
    // instead of planes, so the call has to remove this one or both cuts would apply.
    auto stray = vtkSmartPointer<vtkPlane>::New();
    mapper->AddClippingPlane(stray);
    State state;
    state.set("space.clipping.xPlane", 0.5);
    // A numeric text is accepted when clipping is applied: "-0.5" over 0..30 moves the low end to
    // 15.
    state.set("space.clipping.zPlane", "-0.5");
    cl::apply_clipping({mapper}, {0, 10, 0, 20, 0, 30}, state, nullptr, {.volume = true});
    EXPECT_TRUE(mapper->GetCropping());
    double planes[6];
    mapper->GetCroppingRegionPlanes(planes);
    // The order is xmin, xmax, ymin, ymax, zmin, zmax, as in the bounds. The y pair is untouched
    // because yPlane was never set.
    const double want[6] = {0, 5, 0, 20, 15, 30};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(planes[i], want[i]) << i;
    // The mapper may have no plane collection at all, so a null pointer counts as zero planes.
    EXPECT_EQ(mapper->GetClippingPlanes() ? mapper->GetClippingPlanes()->GetNumberOfItems() : 0, 0);

    // Without settings the region is the whole volume, cropping still on.
    State empty;
    // The same mapper is used again, so the region of the first call must be overwritten and not
    // merely left alone when no setting is present.
    cl::apply_clipping({mapper}, {0, 10, 0, 20, 0, 30}, empty, nullptr, {.volume = true});
    mapper->GetCroppingRegionPlanes(planes);
    const double whole[6] = {0, 10, 0, 20, 0, 30};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(planes[i], whole[i]) << i;
}

TEST(Cropping, GeometryMappersGetTheSharedAxisPlanesOnceWhateverTheCalls) {
    auto a = vtkSmartPointer<vtkPolyDataMapper>::New();
    auto b = vtkSmartPointer<vtkPolyDataMapper>::New();
    State state;
    state.set("space.clipping.xPlane", 0.5);
    state.set("space.clipping.yPlane", -0.5);
    // The camera mode without a renderer is the axis mode.
    state.set("space.clipping.mode", "camera");
    // The second call must replace the planes of the first. If it appended them, each mapper would
    // end up with four instead of two.
    for (int call = 0; call < 2; ++call) cl::apply_clipping({a, b}, {0, 1, 0, 1, 0, 1}, state);
    ASSERT_EQ(a->GetClippingPlanes()->GetNumberOfItems(), 2);
    ASSERT_EQ(b->GetClippingPlanes()->GetNumberOfItems(), 2);
    // This compares pointers, not values: both mappers hold the very same plane object, so moving
    // it for one moves it for the other.
    EXPECT_EQ(a->GetClippingPlanes()->GetItem(0), b->GetClippingPlanes()->GetItem(0));
    // The volume option needs a mapper that can crop, and a polygon mapper is refused with an
    // error instead of being given planes.
    EXPECT_THROW(cl::apply_clipping({a}, {0, 1, 0, 1, 0, 1}, state, nullptr, {.volume = true}), vexo::TypeError);
}

// ------------------------------------------------------------ camera plane

vtkSmartPointer<vtkRenderer> renderer_looking(const cl::Vec3& from, const cl::Vec3& at) {
    // Asking for the active camera creates one when the renderer has none, so the position and
    // focal point are set on a camera the renderer already owns.
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    renderer->GetActiveCamera()->SetFocalPoint(at.data());
    renderer->GetActiveCamera()->SetPosition(from.data());
    return renderer;
}

TEST(CameraPlane, SitsAtTheDepthOfTheSceneAlongTheView) {
    struct Case {
        cl::Vec3 from, at;
        cl::Bounds6 bounds;
        double depth;
        PlaneWant want;
    };
    const double r3 = 1.0 / std::sqrt(3.0);
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 0}, {0, 1, 0, 1, 0, 1}, 0, {{0.5, 0.5, 1.0}, {0, 0, -1}}},
        {{0, 0, 1}, {0, 0, 0}, {0, 1, 0, 1, 0, 1}, 0.25, {{0.5, 0.5, 0.75}, {0, 0, -1}}},
        {{0, 0, 30}, {0, 0, 0}, {0, 1, 0, 1, 0, 1}, 1, {{0.5, 0.5, 0.0}, {0, 0, -1}}},
        {{0, 0, 3}, {0, 0, 0}, {0, 1, 0, 1, 0, 1}, 2, {{0.5, 0.5, -1.0}, {0, 0, -1}}},
        {{1, 1, 1}, {0, 0, 0}, {0, 1, 0, 1, 0, 1}, 0.5, {{0.5, 0.5, 0.5}, {-r3, -r3, -r3}}},
        {{2, 0, 0}, {0, 0, 0}, {0, 2, 0, 1, 0, 4}, 0.5, {{1.0, 0.5, 2.0}, {-1, 0, 0}}},
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0, 1, 2, 2}, 0.3, {{0.5, 0.5, 2 - 3e-10}, {0, 0, -1}}},
    };
    for (const Case& c : cases) {
        const auto renderer = renderer_looking(c.from, c.at);
        const auto plane = cl::build_camera_clip_plane(renderer, c.bounds, c.depth);
        expect_vec(plane->GetOrigin(), c.want.origin, "origin at depth " + std::to_string(c.depth));
        expect_vec(plane->GetNormal(), c.want.normal, "normal at depth " + std::to_string(c.depth));
    }
}

// The bounds are in the mark's own coordinates and are moved by the transform before the depth is
// measured. The box 0..1 in x becomes 10..11, hence the centre at 10.5. Without the transform the
// origin would stay at 0.5.
TEST(CameraPlane, FollowsTheTransformOfTheMark) {
    auto shift = vtkSmartPointer<vtkTransform>::New();
    shift->Translate(10, 0, 0);
    const auto renderer = renderer_looking({10, 0, 1}, {10, 0, 0});
    const auto plane = cl::build_camera_clip_plane(renderer, {0, 1, 0, 1, 0, 1}, 0.5, shift);
    expect_vec(plane->GetOrigin(), {10.5, 0.5, 0.5}, "origin");
    expect_vec(plane->GetNormal(), {0, 0, -1}, "normal");

    // With no transform the corners are the bounds themselves, with x changing slowest and z
    // fastest.
    const auto [corners, center] = cl::_bounds_corners_world({0, 1, 0, 1, 0, 1});
    const std::array<cl::Vec3, 8> want = {{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                           {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}}};
    EXPECT_EQ(corners, want);
    EXPECT_EQ(center, (cl::Vec3{0.5, 0.5, 0.5}));
    // The axis is used as given and not normalised: corners 0.5 either side of the centre, times
    // an axis of length 2, give -1 and 1. Callers wanting real distances must pass a unit axis.
    EXPECT_EQ(cl::_project_bounds_on_axis({0, 1, 0, 1, 0, 1}, {0.5, 0.5, 0.5}, {2, 0, 0}),
              (std::pair<double, double>{-1.0, 1.0}));
}

// Here the threshold is exclusive: a depth of exactly 1e-6 gives no plane, whereas an axis setting
// of 1e-6 does give one.
TEST(CameraPlane, TheCameraModeWithARendererPutsOneSharedPlaneAboveTheThreshold) {
    const auto renderer = renderer_looking({0, 0, 1}, {0, 0, 0});
    auto volume = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    auto other = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    State state;
    state.set("space.clipping.mode", "camera");
    for (const double depth : {0.0, 1e-6}) {
        state.set("space.clipping.cameraDepth", depth);
        // Cropping is switched on again before each call, so finding it off afterwards is the work
        // of that call, even when no plane is added.
        volume->CroppingOn();
        cl::apply_clipping({volume, other}, {0, 1, 0, 1, 0, 1}, state, renderer, {.volume = true});
        EXPECT_FALSE(volume->GetCropping()) << depth;
        EXPECT_EQ(volume->GetClippingPlanes() ? volume->GetClippingPlanes()->GetNumberOfItems() : 0, 0) << depth;
    }
    // The depth may also be a numeric text, and 2e-6 is just above the threshold.
    state.set("space.clipping.cameraDepth", "2e-6");
    cl::apply_clipping({volume, other}, {0, 1, 0, 1, 0, 1}, state, renderer, {.volume = true});
    ASSERT_EQ(volume->GetClippingPlanes()->GetNumberOfItems(), 1);
    EXPECT_EQ(volume->GetClippingPlanes()->GetItem(0), other->GetClippingPlanes()->GetItem(0));
}

// ------------------------------------------------------------ observers

struct Observers : ::testing::Test {
    // The observers are kept in a registry shared by the whole process, so each test empties it.
    // Otherwise an entry left behind would falsify the exact counts in the next test and could
    // react to objects that no longer exist.
    void TearDown() override { cl::cleanup_camera_observers(); }
};

TEST_F(Observers, TheCameraPlaneFollowsACameraMoveInTheCameraModeOnly) {
    const auto renderer = renderer_looking({0, 0, 1}, {0, 0, 0});
    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    State state;
    state.set("space.clipping.mode", "camera");
    state.set("space.clipping.cameraDepth", 0.5);
    cl::register_camera_clip_observer(renderer, {mapper}, {0, 1, 0, 1, 0, 1}, state, {.volume = true});
    // Cropping is turned on after the registration, so only the callback of the camera move can
    // turn it off again.
    mapper->CroppingOn();

    // Setting the position raises the camera's modified event synchronously, so the mapper is
    // already updated when the next line runs.
    renderer->GetActiveCamera()->SetPosition(2, 0, 0);  // now looking down -x
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);
    EXPECT_FALSE(mapper->GetCropping());
    auto* plane = vtkPlane::SafeDownCast(mapper->GetClippingPlanes()->GetItemAsObject(0));
    expect_vec(plane->GetNormal(), {-1, 0, 0}, "normal after the move");
    expect_vec(plane->GetOrigin(), {0.5, 0.5, 0.5}, "origin after the move");

    // Depth 0: every plane goes, none comes back.
    state.set("space.clipping.cameraDepth", 0.0);
    // The state is read at each move, not copied at registration: the new depth takes effect
    // without registering again.
    renderer->GetActiveCamera()->SetPosition(0, 2, 0);
    EXPECT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 0);

    // The axis mode: the mapper keeps what it has.
    auto kept = vtkSmartPointer<vtkPlane>::New();
    // In the axis mode the callback must leave the mapper alone. Removing this plane would destroy
    // axis planes that were put there by other calls.
    mapper->AddClippingPlane(kept);
    state.set("space.clipping.mode", "axis");
    renderer->GetActiveCamera()->SetPosition(0, 0, 3);
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);
    EXPECT_EQ(mapper->GetClippingPlanes()->GetItemAsObject(0), kept.Get());
}

TEST_F(Observers, ACameraThatOutlivesItsRendererChangesNothing) {
    auto renderer = renderer_looking({0, 0, 1}, {0, 0, 0});
    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    State state;
    state.set("space.clipping.mode", "camera");
    state.set("space.clipping.cameraDepth", 0.5);
    // This reference keeps the camera alive after the renderer is released. Without it the later
    // move would go through a dangling pointer.
    vtkSmartPointer<vtkCamera> camera = renderer->GetActiveCamera();
    cl::register_camera_clip_observer(renderer, {mapper}, {0, 1, 0, 1, 0, 1}, state);
    // This must be the last owner of the renderer. An observer that held it strongly would still
    // find it and add a plane at the next move.
    renderer = nullptr;  // the host's view is gone
    camera->SetPosition(3, 0, 0);
    EXPECT_EQ(mapper->GetClippingPlanes() ? mapper->GetClippingPlanes()->GetNumberOfItems() : 0, 0);
}

TEST_F(Observers, ACameraMoveAfterTheStateIsGoneChangesNothing) {
    const auto renderer = renderer_looking({0, 0, 1}, {0, 0, 0});
    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    // The state is on the heap so that it can be destroyed while the renderer, its camera and the
    // mapper live on.
    auto state = std::make_unique<State>();
    state->set("space.clipping.mode", "camera");
    state->set("space.clipping.cameraDepth", 0.5);
    cl::register_camera_clip_observer(renderer, {mapper}, {0, 1, 0, 1, 0, 1}, *state, {.volume = true});
    renderer->GetActiveCamera()->SetPosition(2, 0, 0);
    ASSERT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 1);  // observing while the state lives

    // The planes are cleared first, so any plane found after the next move must have come from the
    // callback.
    mapper->RemoveAllClippingPlanes();
    state.reset();  // the host destroys its state; the camera still moves
    renderer->GetActiveCamera()->SetPosition(0, 2, 0);
    EXPECT_EQ(mapper->GetClippingPlanes()->GetNumberOfItems(), 0);
    // The end of the state makes the observer inactive but does not remove its entry, so a host
    // that replaces its state still has to call the clean-up.
    EXPECT_EQ(cl::camera_observer_count(), 1u);  // still registered, until the clean-up
}

TEST_F(Observers, OnePerRendererUntilTheCleanUp) {
    const auto first = renderer_looking({0, 0, 1}, {0, 0, 0});
    const auto second = renderer_looking({0, 0, 1}, {0, 0, 0});
    auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
    State state;
    state.set("space.clipping.mode", "camera");
    state.set("space.clipping.cameraDepth", 0.5);
    // Held here: once the observer lets it go, nothing else keeps it.
    vtkSmartPointer<vtkCamera> old_camera = first->GetActiveCamera();
    cl::register_camera_clip_observer(first, {mapper}, {0, 1, 0, 1, 0, 1}, state);
    // A new camera, then a second registration: the old camera is let go.
    auto new_camera = vtkSmartPointer<vtkCamera>::New();
    new_camera->SetPosition(0, 0, 1);
    first->SetActiveCamera(new_camera);
    // Registering the same renderer again replaces its entry instead of adding one, which is why
    // three registrations count as two.
    cl::register_camera_clip_observer(first, {mapper}, {0, 1, 0, 1, 0, 1}, state);
    cl::register_camera_clip_observer(second, {mapper}, {0, 1, 0, 1, 0, 1}, state);
    EXPECT_EQ(cl::camera_observer_count(), 2u);
    // The observer sits on the camera that was active at registration, so replacing the entry has
    // to detach it from that old camera, not from the renderer's present one.
    EXPECT_FALSE(old_camera->HasObserver(vtkCommand::ModifiedEvent));
    EXPECT_TRUE(new_camera->HasObserver(vtkCommand::ModifiedEvent));

    cl::cleanup_camera_observers();
    EXPECT_EQ(cl::camera_observer_count(), 0u);
    EXPECT_FALSE(new_camera->HasObserver(vtkCommand::ModifiedEvent));
    mapper->RemoveAllClippingPlanes();
    // The position differs from the current one, so the camera does raise its event. No plane may
    // appear, because nothing listens any more.
    new_camera->SetPosition(3, 0, 0);
    EXPECT_EQ(mapper->GetClippingPlanes() ? mapper->GetClippingPlanes()->GetNumberOfItems() : 0, 0);
    cl::cleanup_camera_observers();  // a second clean-up does nothing
    EXPECT_THROW(cl::register_camera_clip_observer(nullptr, {mapper}, {0, 1, 0, 1, 0, 1}, state),
                 vexo::ValueError);
    // The refused null renderer must leave no half-made entry in the registry.
    EXPECT_EQ(cl::camera_observer_count(), 0u);
}

}  // namespace
