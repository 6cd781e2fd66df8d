// Clipping settings, axis planes, volume cropping, the camera-depth plane
// and the camera observers.
#include "vexo/builder/construction/clipping/clipping.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkWeakPointer.h>

#include "vexo/builder/construction/_state.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/lifetime.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::clipping {

using construction::state_get;
using construction::state_set;

namespace {

// Settings this close to zero add no plane. An axis setting is compared by magnitude because both
// signs mean something; the camera depth is compared with its sign.
constexpr double PLANE_EPSILON = 1e-6;

// Precondition: the value is a boolean or a number, which clip_setting checks before calling.
double number_of(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    return value.get<double>();
}

}  // namespace

// A mode other than the two known texts becomes "axis"; a known one is left as it is. Axis
// settings range from -1 to 1 because their sign picks the side that is cut, while the camera
// depth is a fraction from 0 to 1.
void clipping_state_defaults(State& state) {
    const Json mode = state_get(state, MODE_KEY);
    if (mode != Json("axis") && mode != Json("camera")) state_set(state, MODE_KEY, "axis");
    for (const std::string_view key : {X_PLANE_KEY, Y_PLANE_KEY, Z_PLANE_KEY}) {
        construction::state_keep_within(state, key, -1, 1, 0.0);
    }
    construction::state_keep_within(state, CAMERA_DEPTH_KEY, 0, 1, 0.0);
}

// The defaults here repeat the fallbacks of clipping_state_defaults, so a change to one needs the
// same change in the other.
Json clipping_widget_descriptors() {
    Json defaults = Json::object();
    defaults[std::string(MODE_KEY)] = "axis";
    Json keys = Json::array({MODE_KEY, X_PLANE_KEY, Y_PLANE_KEY, Z_PLANE_KEY, CAMERA_DEPTH_KEY});
    for (const std::string_view key : {X_PLANE_KEY, Y_PLANE_KEY, Z_PLANE_KEY, CAMERA_DEPTH_KEY}) {
        defaults[std::string(key)] = 0.0;
    }
    return {{"type", "clipping"},
            {"label", "ClippingPlanes"},
            {"icon", "clip"},
            {"keys", std::move(keys)},
            {"defaults", std::move(defaults)}};
}

// A value that is not truthy reads as 0.0 before its kind is looked at, so it never reaches the
// errors below. True counts as 1.0 and text is parsed. The result is not clamped here.
double clip_setting(const State& state, std::string_view key) {
    const Json value = state_get(state, key, 0.0);
    if (!truthy(value)) return 0.0;
    if (value.is_number() || value.is_boolean()) return number_of(value);
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (const auto parsed = parse_float(text)) return *parsed;
        throw ValueError("this text is not a number: '" + text + "'");
    }
    throw TypeError("a number was expected, not a value of type '" + type_name_of(value) + "'");
}

// Gives at most one plane per axis. All three settings are read first, so an unreadable one throws
// before a plane is made. VTK keeps the side a plane's normal points to.
std::vector<vtkSmartPointer<vtkPlane>> build_axis_clip_planes(const State& state, const Bounds6& bounds) {
    const double clips[3] = {clip_setting(state, X_PLANE_KEY), clip_setting(state, Y_PLANE_KEY),
                             clip_setting(state, Z_PLANE_KEY)};
    std::vector<vtkSmartPointer<vtkPlane>> planes;
    for (int axis = 0; axis < 3; ++axis) {
        const double v = clips[axis];
        // A setting of 0 would put its plane exactly on the lower face of the box.
        if (std::fabs(v) < PLANE_EPSILON) continue;
        const double lo = bounds[2 * axis];
        const double hi = bounds[2 * axis + 1];
        // For lo 0 and hi 10, a setting of 0.25 cuts at 7.5 with the normal pointing down, keeping
        // what lies below; -0.25 cuts at 2.5 with the normal pointing up, keeping what lies above.
        const double cut = v > 0 ? lo + (hi - lo) * (1.0 - v) : lo + (hi - lo) * (-v);
        double origin[3] = {0.0, 0.0, 0.0};
        double normal[3] = {0.0, 0.0, 0.0};
        origin[axis] = cut;
        normal[axis] = v > 0 ? -1.0 : 1.0;
        auto plane = vtkSmartPointer<vtkPlane>::New();
        plane->SetOrigin(origin);
        plane->SetNormal(normal);
        planes.push_back(plane);
    }
    return planes;
}

Vec3 _scene_center(const Bounds6& bounds) {
    return {(bounds[0] + bounds[1]) * 0.5, (bounds[2] + bounds[3]) * 0.5, (bounds[4] + bounds[5]) * 0.5};
}

namespace {

// z varies fastest and x slowest: corner 1 is (x0, y0, z1) and corner 4 is (x1, y0, z0).
std::array<Vec3, 8> data_corners(const Bounds6& b) {
    std::array<Vec3, 8> corners{};
    int row = 0;
    for (const double x : {b[0], b[1]}) {
        for (const double y : {b[2], b[3]}) {
            for (const double z : {b[4], b[5]}) corners[row++] = {x, y, z};
        }
    }
    return corners;
}

Vec3 transformed(vtkLinearTransform* transform, const Vec3& p) {
    double out[3];
    transform->TransformPoint(p.data(), out);
    return {out[0], out[1], out[2]};
}

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

}  // namespace

// Each corner is moved by itself, so a rotated box keeps its true outline instead of growing to an
// axis-aligned one. A linear transform takes midpoints to midpoints, so the moved centre is still
// the middle of the moved corners. Without a transform the data coordinates are returned.
std::pair<std::array<Vec3, 8>, Vec3> _bounds_corners_world(const Bounds6& bounds, vtkLinearTransform* transform) {
    std::array<Vec3, 8> corners = data_corners(bounds);
    Vec3 center = _scene_center(bounds);
    if (transform != nullptr) {
        for (Vec3& corner : corners) corner = transformed(transform, corner);
        center = transformed(transform, center);
    }
    return {corners, center};
}

// The results are signed distances from the centre only when the axis has unit length; otherwise
// they scale with it. A box from 0 to 2 on each side with its midpoint as centre gives -1 and 1
// along x.
std::pair<double, double> _project_bounds_on_axis(const Bounds6& bounds, const Vec3& center, const Vec3& axis) {
    double low = INFINITY;
    double high = -INFINITY;
    for (const Vec3& corner : data_corners(bounds)) {
        const double d = dot(minus(corner, center), axis);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    return {low, high};
}

// The normal is the viewing direction, so the part nearer to the camera is cut away. Mappers take
// clipping planes in world coordinates, which is why the box goes through the transform first.
vtkSmartPointer<vtkPlane> build_camera_clip_plane(vtkRenderer* renderer, const Bounds6& bounds, double depth,
                                                  vtkLinearTransform* transform) {
    if (renderer == nullptr) throw ValueError("the camera-depth plane needs a renderer");
    vtkCamera* camera = renderer->GetActiveCamera();
    Vec3 position{};
    Vec3 focal{};
    camera->GetPosition(position.data());
    camera->GetFocalPoint(focal.data());
    Vec3 view = minus(focal, position);
    const double length = std::sqrt(dot(view, view));
    // With the camera at its focal point there is no direction to normalise, and the division
    // would give unusable numbers; looking down -z stands in.
    if (length < 1e-12) {
        view = {0.0, 0.0, -1.0};
    } else {
        for (double& c : view) c /= length;
    }
    const auto [corners, center] = _bounds_corners_world(bounds, transform);
    double near = INFINITY;
    double far = -INFINITY;
    for (const Vec3& corner : corners) {
        const double d = dot(minus(corner, center), view);
        near = std::min(near, d);
        far = std::max(far, d);
    }
    // The lower limit keeps the span positive for a box that is flat along the view.
    const double span = std::max(far - near, 1e-9);
    // Depth 0 is the nearest corner and 1 the farthest: with near -5, far 5 and depth 0.3, t is
    // -2, two units before the centre.
    const double t = near + depth * span;
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetNormal(view[0], view[1], view[2]);
    plane->SetOrigin(center[0] + t * view[0], center[1] + t * view[1], center[2] + t * view[2]);
    return plane;
}

std::pair<double, double> clip_range(double clip, double lo, double hi) {
    if (clip >= 0) return {lo, lo + (hi - lo) * (1.0 - clip)};
    return {lo + (hi - lo) * (-clip), hi};
}

// Cropping is switched on even when the settings are all zero; the region is then the full bounds.
void _apply_volume_cropping(vtkVolumeMapper* volume_mapper, const Bounds6& bounds, const State& state) {
    volume_mapper->CroppingOn();
    const auto [x0, x1] = clip_range(clip_setting(state, X_PLANE_KEY), bounds[0], bounds[1]);
    const auto [y0, y1] = clip_range(clip_setting(state, Y_PLANE_KEY), bounds[2], bounds[3]);
    const auto [z0, z1] = clip_range(clip_setting(state, Z_PLANE_KEY), bounds[4], bounds[5]);
    volume_mapper->SetCroppingRegionPlanes(x0, x1, y0, y1, z0, z1);
}

namespace {

// SafeDownCast gives null for another kind of mapper, which becomes an error here rather than a
// null dereference in the callers.
vtkVolumeMapper* volume_mapper_of(vtkAbstractMapper* mapper) {
    auto* volume = vtkVolumeMapper::SafeDownCast(mapper);
    if (volume == nullptr) throw TypeError("volume clipping needs volume mappers");
    return volume;
}

// The camera branch: cropping off (volumes), then one shared plane when
// the depth is above 1e-6. The planes were removed before.
void clip_at_camera_depth(const std::vector<vtkAbstractMapper*>& mappers, const Bounds6& bounds,
                          const State& state, vtkRenderer* renderer, const ClipOptions& options) {
    // Cropping left over from axis mode would go on cutting the volume, so it is switched off even
    // when the depth adds no plane.
    if (options.volume) {
        for (vtkAbstractMapper* mapper : mappers) volume_mapper_of(mapper)->CroppingOff();
    }
    const double depth = clip_setting(state, CAMERA_DEPTH_KEY);
    // Written as a negation so that a NaN depth also returns here.
    if (!(depth > PLANE_EPSILON)) return;
    const vtkSmartPointer<vtkPlane> plane = build_camera_clip_plane(renderer, bounds, depth, options.transform);
    for (vtkAbstractMapper* mapper : mappers) mapper->AddClippingPlane(plane);
}

bool camera_mode(const State& state) {
    return state_get(state, MODE_KEY, "axis") == Json("camera");
}

}  // namespace

// The old planes are removed first, otherwise repeated calls would pile them up. This clears every
// clipping plane of the mappers, whoever added it.
void apply_clipping(const std::vector<vtkAbstractMapper*>& mappers, const Bounds6& bounds, const State& state,
                    vtkRenderer* renderer, const ClipOptions& options) {
    const bool camera = camera_mode(state);
    for (vtkAbstractMapper* mapper : mappers) mapper->RemoveAllClippingPlanes();
    // The depth plane needs a camera, so camera mode without a renderer falls through to the axis
    // settings.
    if (camera && renderer != nullptr) {
        clip_at_camera_depth(mappers, bounds, state, renderer, options);
        return;
    }
    if (options.volume) {
        for (vtkAbstractMapper* mapper : mappers) _apply_volume_cropping(volume_mapper_of(mapper), bounds, state);
        return;
    }
    for (const auto& plane : build_axis_clip_planes(state, bounds)) {
        for (vtkAbstractMapper* mapper : mappers) mapper->AddClippingPlane(plane);
    }
}

// ------------------------------------------------------------ observers

namespace {

// The depth plane follows the view, so it is rebuilt whenever the camera changes. Mode and depth
// are read afresh at each event, but the bounds are those given at registration; new bounds need a
// new registration.
class CameraClipCommand final : public vtkCommand {
public:
    static CameraClipCommand* New() { return new CameraClipCommand; }

    // The host's view and State: once either is gone the events do nothing.
    vtkWeakPointer<vtkRenderer> renderer;
    Watched<const State> state;
    std::vector<vtkSmartPointer<vtkAbstractMapper>> mappers;
    Bounds6 bounds{};
    bool volume = false;
    // Shared rather than copied, so later changes to the transform count at the next event.
    vtkSmartPointer<vtkLinearTransform> transform;

    void Execute(vtkObject* /*caller*/, unsigned long /*event*/, void* /*data*/) override {
        const State* settings = state.get();
        // Leaving early outside camera mode also protects the axis planes that apply_clipping has
        // set, which the removal below would wipe.
        if (renderer == nullptr || settings == nullptr || !camera_mode(*settings)) return;
        std::vector<vtkAbstractMapper*> raw;
        for (const auto& mapper : mappers) raw.push_back(mapper.Get());
        for (vtkAbstractMapper* mapper : raw) mapper->RemoveAllClippingPlanes();
        clip_at_camera_depth(raw, bounds, *settings, renderer, ClipOptions{volume, transform.Get()});
    }
};

// A tag is valid only on the camera that issued it, so the two are kept together, even if the
// renderer later gets another active camera.
struct ObserverEntry {
    vtkSmartPointer<vtkCamera> camera;
    unsigned long tag = 0;
};

// By renderer, in registration order.
std::mutex registry_mutex;
// Hold registry_mutex while using the result. The renderer pointers serve only as keys and are not
// dereferenced.
std::vector<std::pair<const vtkRenderer*, ObserverEntry>>& registry() {
    static std::vector<std::pair<const vtkRenderer*, ObserverEntry>> observers;
    return observers;
}

}  // namespace

// Registering again for a renderer replaces its earlier observer. Only the camera active now is
// watched; after a switch to another camera, this has to be called again.
void register_camera_clip_observer(vtkRenderer* renderer, std::vector<vtkSmartPointer<vtkAbstractMapper>> mappers,
                                   const Bounds6& bounds, const State& state, const ClipOptions& options) {
    if (renderer == nullptr) throw ValueError("a camera observer needs a renderer");
    vtkCamera* camera = renderer->GetActiveCamera();
    std::optional<ObserverEntry> old;
    {
        const std::lock_guard lock(registry_mutex);
        auto& entries = registry();
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == renderer; });
        if (found != entries.end()) {
            old = found->second;
            entries.erase(found);
        }
    }
    // Done after the lock is released, so no VTK call runs while the registry is locked.
    if (old && old->camera) old->camera->RemoveObserver(old->tag);

    auto command = vtkSmartPointer<CameraClipCommand>::New();
    command->renderer = renderer;
    command->mappers = std::move(mappers);
    command->bounds = bounds;
    command->state = Watched<const State>(&state, state.life_token());
    command->volume = options.volume;
    command->transform = options.transform;
    // The camera keeps its own reference to the command, which therefore outlives the local
    // pointer.
    const unsigned long tag = camera->AddObserver(vtkCommand::ModifiedEvent, command);
    const std::lock_guard lock(registry_mutex);
    registry().emplace_back(renderer, ObserverEntry{camera, tag});
}

// The entries are copied out and the registry emptied under the lock, then the observers are
// removed outside it. The copies keep the cameras alive until then, and a second call finds
// nothing to do.
void cleanup_camera_observers() {
    std::vector<ObserverEntry> entries;
    {
        const std::lock_guard lock(registry_mutex);
        for (const auto& [renderer, entry] : registry()) entries.push_back(entry);
        registry().clear();
    }
    for (const ObserverEntry& entry : entries) {
        if (entry.camera) entry.camera->RemoveObserver(entry.tag);
    }
}

// An entry counts until it is replaced or cleaned up, even if its renderer has gone.
std::size_t camera_observer_count() {
    const std::lock_guard lock(registry_mutex);
    return registry().size();
}

}  // namespace vexo::builder::clipping
