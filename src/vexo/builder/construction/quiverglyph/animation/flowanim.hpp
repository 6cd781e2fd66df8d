// The flow animation of animated 3D vector-field scenes.
//
// One animation per view. The scene puts on_vtk_render under its result's
// `on_render`; the host calls it with its ViewContext, which (re)starts
// that view's animation for the actors of the view's renderer: the
// streamline tubes carrying a flow-texture transform and the arrow-particle
// actors carrying a particle record (markers.hpp), found once at the start.
// The animation watches the view the way the click and hover handlers do
// (its LifeToken), and holds no copy of it: once the host destroys the
// view, no tick runs, the view's `render` is never called again and the
// clock ends by itself. Views are told apart by their ViewContext object;
// starting or stopping one view's animation leaves the others running.
//
// Threads. Each animation owns one stoppable thread, its clock. A clock
// never touches VTK: every 1/30 s it hands one tick over to the host and
// waits until the host has run it, then waits the next 1/30 s. The host
// runs the handed-over ticks on the thread that started the animations by
// calling pump_flow_animation() from its event loop; a tick scrolls the
// texture transforms by (offset, 0, 0) with offset growing by 0.03 per
// tick, advances the particles by 0.03 and calls the view's `render`.
// So every change to VTK objects happens on the host's thread, between its
// own renders and scene rebuilds, never at the same time. A host that does
// not pump sees no change and no ticks pile up (at most one per view waits).
//
// A start stops the view's running animation and joins its clock before
// the new one begins, so an old animation never ticks after a restart; a
// stop does the same and leaves the transforms and particles where they are.
#pragma once

#include <chrono>

#include "vexo/builder/construction/api.hpp"
#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The texture and particle step of one tick, and the wait between ticks.
inline constexpr double FLOW_ANIM_STEP = 0.03;
inline constexpr std::chrono::duration<double> FLOW_ANIM_INTERVAL{1.0 / 30.0};

enum class FlowAnimationState {
    idle,     // no animation recorded
    running,  // an animation whose clock runs
    ended,    // an animation that a failing tick ended; kept until the next start or stop
};

// The scene's `on_render`: starts the animation of the view `ctx`.
VEXO_QUIVERGLYPH_EXPORT void on_vtk_render(ViewContext& ctx);

// Replaces the view's running animation with one for the actors of
// ctx.renderer. Without textured or particle actors (or without a
// renderer) no new animation starts, and the view's running one is
// stopped. The view is watched, not copied: keep it alive for as long as
// it should animate.
VEXO_QUIVERGLYPH_EXPORT void start_flow_animation(const ViewContext& ctx);

// Stops the view's animation, if any, and clears its record; other views'
// animations go on. Harmless when nothing runs.
VEXO_QUIVERGLYPH_EXPORT void stop_flow_animation(const ViewContext& ctx);
// Stops every animation of the process.
VEXO_QUIVERGLYPH_EXPORT void stop_flow_animation();

// Runs the ticks the clocks have handed over (one per view at most),
// waiting up to `wait` for one. Returns whether a tick ran. Call it on the
// thread that started the animations; when every animation was started on
// other threads it throws RuntimeError. An error of a tick (a particle
// advance, a VTK call, the view's render) ends that view's animation and
// passes to the caller; what the tick did before the error stays.
VEXO_QUIVERGLYPH_EXPORT bool pump_flow_animation(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// The view's animation: idle (none, or its view is gone), running or ended.
VEXO_QUIVERGLYPH_EXPORT FlowAnimationState flow_animation_state(const ViewContext& ctx);
// Of all views: running when one runs, else ended when one ended, else idle.
VEXO_QUIVERGLYPH_EXPORT FlowAnimationState flow_animation_state();

// The texture offset of the view's animation (0.0 when there is none):
// 0.03 added once per tick that has run. Read it on the host's thread.
VEXO_QUIVERGLYPH_EXPORT double flow_animation_offset(const ViewContext& ctx);
// The offset of the animation started last (0.0 when there is none).
VEXO_QUIVERGLYPH_EXPORT double flow_animation_offset();

}  // namespace vexo::builder::construction::quiverglyph
