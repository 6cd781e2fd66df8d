// Clipping of 3D VTK scenes: the five clipping settings of the state with
// their validation and control, axis-aligned clipping planes, volume
// cropping, the plane that faces the camera at a chosen depth, and the
// camera observers that keep that plane facing the viewer.
//
// The settings live in the construction state and are read at every use:
//   "space.clipping.mode"        "axis" (default) or "camera"
//   "space.clipping.xPlane"      -1..1, signed share of the x extent cut away
//   "space.clipping.yPlane"      the same along y
//   "space.clipping.zPlane"      the same along z
//   "space.clipping.cameraDepth" 0..1, depth of the camera-facing plane
// A positive plane value cuts from the high end, a negative one from the
// low end. Mappers keep the half-space into which a plane's normal points
// (VTK's convention). Corners of a Bounds6 are listed with x varying
// slowest and z fastest.
//
// Threads: everything runs on the thread that builds or draws the scene;
// the observer registry has a lock of its own, held for map operations only.
#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <vtkAbstractMapper.h>
#include <vtkLinearTransform.h>
#include <vtkPlane.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkVolumeMapper.h>

#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/clipping.h"

namespace vexo::builder::clipping {

// x min, x max, y min, y max, z min, z max (VTK's order of bounds).
using Bounds6 = std::array<double, 6>;
using Vec3 = std::array<double, 3>;

inline constexpr std::string_view MODE_KEY = "space.clipping.mode";
inline constexpr std::string_view X_PLANE_KEY = "space.clipping.xPlane";
inline constexpr std::string_view Y_PLANE_KEY = "space.clipping.yPlane";
inline constexpr std::string_view Z_PLANE_KEY = "space.clipping.zPlane";
inline constexpr std::string_view CAMERA_DEPTH_KEY = "space.clipping.cameraDepth";

// ---- Settings

// Repairs the five settings in this order and writes them back: a mode
// other than "axis" or "camera" becomes "axis" (a valid mode is not
// written); the three planes are kept within -1..1, the depth within 0..1,
// each else 0.0, and written on every call. A setting that is no number
// raises TypeError naming it (construction::state_keep_within), and leaves
// the keys before it written and the rest unchanged.
VEXO_CLIPPING_EXPORT void clipping_state_defaults(State& state);

// The one descriptor of the clipping control: {"type": "clipping", "label":
// "ClippingPlanes", "icon": "clip", "keys": [the five keys], "defaults":
// {mode "axis", the four numbers 0.0}}. A new value on every call.
VEXO_CLIPPING_EXPORT Json clipping_widget_descriptors();

// A clipping setting as a number: 0.0 when it is missing or false (null,
// 0, false, ""), a number as it is, a text read as a decimal number
// (ValueError when it is none), anything else TypeError.
VEXO_CLIPPING_EXPORT double clip_setting(const State& state, std::string_view key);

// ---- Axis planes

// At most one plane per axis, in the order x, y, z, for the plane settings
// of the state: none where |v| < 1e-6; v > 0 keeps lo..lo + (hi - lo)(1 - v)
// (origin at the cut, normal -axis); v < 0 keeps lo + (hi - lo)|v|..hi
// (normal +axis). Values out of -1..1 are taken as they are.
VEXO_CLIPPING_EXPORT std::vector<vtkSmartPointer<vtkPlane>> build_axis_clip_planes(const State& state,
                                                                                   const Bounds6& bounds);

// ---- Camera-depth plane

// The centre of the bounds.
Vec3 _scene_center(const Bounds6& bounds);

// The eight corners (x slowest, z fastest) and the centre, both passed
// through `transform` when one is given (the centre is the transformed
// data centre).
VEXO_CLIPPING_TESTED std::pair<std::array<Vec3, 8>, Vec3> _bounds_corners_world(
    const Bounds6& bounds, vtkLinearTransform* transform = nullptr);

// (min, max) of (corner - center) . axis over the eight data corners; the
// axis is not normalised.
VEXO_CLIPPING_TESTED std::pair<double, double> _project_bounds_on_axis(const Bounds6& bounds, const Vec3& center,
                                                                        const Vec3& axis);

// A new plane across the camera's viewing direction (its unit normal,
// pointing away from the camera; (0, 0, -1) when the camera stands on its
// focal point) at `depth` of the (transformed) bounds' extent along it,
// counted from the corner nearest the camera. `depth` is not clamped.
// ValueError for a null renderer.
VEXO_CLIPPING_EXPORT vtkSmartPointer<vtkPlane> build_camera_clip_plane(vtkRenderer* renderer, const Bounds6& bounds,
                                                                       double depth,
                                                                       vtkLinearTransform* transform = nullptr);

// ---- Application

// Options of apply_clipping and register_camera_clip_observer.
struct ClipOptions {
    bool volume = false;                    // the mappers are volume mappers
    vtkLinearTransform* transform = nullptr;  // data-to-world transform of the mark
};

// The cut of one axis: clip >= 0 gives (lo, lo + (hi - lo)(1 - clip)), a
// negative clip (lo + (hi - lo)(-clip), hi). No clamping.
VEXO_CLIPPING_EXPORT std::pair<double, double> clip_range(double clip, double lo, double hi);

// Cropping on, then the cropping-region planes of the three plane settings.
void _apply_volume_cropping(vtkVolumeMapper* volume_mapper, const Bounds6& bounds,
                            const State& state);

// Puts the settings on the mappers: every mapper first loses its clipping
// planes; then, in the "camera" mode with a renderer, volume mappers lose
// their cropping and every mapper gets one shared camera plane when the
// depth is above 1e-6; otherwise volume mappers are cropped and other
// mappers get the axis planes. TypeError when `volume` is set and a mapper
// is no volume mapper.
VEXO_CLIPPING_EXPORT void apply_clipping(const std::vector<vtkAbstractMapper*>& mappers, const Bounds6& bounds,
                                         const State& state, vtkRenderer* renderer = nullptr,
                                         const ClipOptions& options = {});

// ---- Camera observers

// Adds one observer to the renderer's active camera ("ModifiedEvent"):
// on every change in the "camera" mode it redoes the camera branch of
// apply_clipping with the current settings. One observer per renderer: an
// earlier one is removed first (from the camera it was put on; a failure to
// remove it is ignored). The observer keeps the mappers and the transform
// alive and watches `state` and the renderer: once either is destroyed the
// observer does nothing. ValueError for a null renderer.
VEXO_CLIPPING_EXPORT void register_camera_clip_observer(vtkRenderer* renderer,
                                                        std::vector<vtkSmartPointer<vtkAbstractMapper>> mappers,
                                                        const Bounds6& bounds, const State& state,
                                                        const ClipOptions& options = {});

// Removes every registered observer and empties the registry.
VEXO_CLIPPING_EXPORT void cleanup_camera_observers();

// The number of renderers with an observer.
VEXO_CLIPPING_EXPORT std::size_t camera_observer_count();

}  // namespace vexo::builder::clipping
