// The flow animation: what a start collects, ticks that run only on the
// host's thread when it pumps, restarts and stops that join the old clock,
// a failing tick, and a rebuild on the host's thread while the clock runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <vtkActor.h>
#include <vtkArrowSource.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>

#include "vexo/builder/construction/quiverglyph/animation/flowanim.hpp"
#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/animation/particles.hpp"
#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"
#include "vexo/core/errors.hpp"

namespace {

using namespace vexo::builder::construction::quiverglyph;
using vexo::builder::construction::ViewContext;
using namespace std::chrono_literals;

// A transform that is the pure translation (x, 0, 0).
bool is_translation(vtkTransform* transform, double x) {
    vtkMatrix4x4* m = transform->GetMatrix();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const double expected = c == 3 && r == 0 ? x : (r == c ? 1.0 : 0.0);
            if (std::abs(m->GetElement(r, c) - expected) > 1e-12) return false;
        }
    }
    return true;
}

ViewContext view(vtkRenderer* renderer, std::function<void()> render = {}) {
    ViewContext ctx;
    ctx.renderer = renderer;
    ctx.render = std::move(render);
    return ctx;
}

// x after n ticks: 0.03 added n times.
double offset_after(int n) {
    double x = 0.0;
    for (int i = 0; i < n; ++i) x += 0.03;
    return x;
}

class FlowAnimation : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_vtk();
        renderer_ = vtkSmartPointer<vtkRenderer>::New();
        ctx_.renderer = renderer_;
        ctx_.render = [this] { ++renders_; };
    }
    void TearDown() override { stop_flow_animation(); }

    // A tube actor with a flow-texture transform, added to `renderer`.
    vtkSmartPointer<vtkTransform> add_tube(vtkRenderer* renderer) {
        auto actor = vtkSmartPointer<vtkActor>::New();
        auto transform = vtkSmartPointer<vtkTransform>::New();
        set_flow_tex_transform(actor, transform);
        renderer->AddActor(actor);
        return transform;
    }
    // A particle actor on one straight streamline, added to `renderer`.
    vtkSmartPointer<vtkActor> add_particles(vtkRenderer* renderer) {
        auto arrow = vtkSmartPointer<vtkArrowSource>::New();
        auto actor = build_arrow_particles({{{{0, 0, 0}, {10, 0, 0}}, {1.0, 1.0}}}, arrow);
        renderer->AddActor(actor);
        return actor;
    }

    vtkSmartPointer<vtkRenderer> renderer_;
    ViewContext ctx_;
    std::atomic<int> renders_{0};
};

TEST_F(FlowAnimation, NothingToAnimateStartsNothingAndStopsTheViewsRunningAnimation) {
    start_flow_animation(ctx_);
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::idle);

    add_tube(renderer_);
    start_flow_animation(ctx_);
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::running);
    // Other views with nothing to animate leave this one running.
    auto empty = vtkSmartPointer<vtkRenderer>::New();
    start_flow_animation(view(empty));
    start_flow_animation(ViewContext{});  // no renderer
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::running);
    // The same view without anything to animate stops it.
    renderer_->RemoveAllViewProps();
    start_flow_animation(ctx_);
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::idle);
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::idle);
    EXPECT_FALSE(pump_flow_animation(100ms));
}

// The host destroys its view while the animation runs, with a tick handed
// over and waiting: no tick runs after that, the view's render is never
// called again, and the animation ends by itself.
TEST_F(FlowAnimation, AnAnimationEndsWithItsView) {
    const auto transform = add_tube(renderer_);
    auto renders = std::make_shared<int>(0);
    auto doomed = std::make_unique<ViewContext>(view(renderer_, [renders] { ++*renders; }));
    start_flow_animation(*doomed);
    ASSERT_TRUE(pump_flow_animation(2s));
    std::this_thread::sleep_for(100ms);  // the next tick waits
    doomed.reset();
    EXPECT_FALSE(pump_flow_animation(200ms));
    EXPECT_EQ(*renders, 1);
    EXPECT_TRUE(is_translation(transform, 0.03)) << "no tick ran after the view was gone";
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::idle);
    EXPECT_EQ(flow_animation_offset(), 0.0);
}

TEST_F(FlowAnimation, TicksRunOnlyWhenTheHostPumpsAndNeverPileUp) {
    const auto transform = add_tube(renderer_);
    const auto particles = add_particles(renderer_);
    // An actor whose transform marker is cleared is not collected.
    auto cleared = vtkSmartPointer<vtkActor>::New();
    auto unused = vtkSmartPointer<vtkTransform>::New();
    set_flow_tex_transform(cleared, unused);
    set_flow_tex_transform(cleared, nullptr);
    renderer_->AddActor(cleared);
    on_vtk_render(ctx_);

    // Several intervals pass; the clock alone changes nothing.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(is_translation(transform, 0.0));
    EXPECT_EQ(particle_data(particles)->offset, 0.0);
    EXPECT_EQ(renders_, 0);

    // One tick waits, not six.
    EXPECT_TRUE(pump_flow_animation());
    EXPECT_FALSE(pump_flow_animation());
    EXPECT_TRUE(is_translation(transform, 0.03));
    EXPECT_DOUBLE_EQ(particle_data(particles)->offset, 0.03);
    EXPECT_EQ(renders_, 1);

    for (int n = 2; n <= 5; ++n) ASSERT_TRUE(pump_flow_animation(2s)) << "tick " << n;
    EXPECT_TRUE(is_translation(transform, offset_after(5))) << "the translation must not compound";
    EXPECT_EQ(flow_animation_offset(), offset_after(5));
    EXPECT_DOUBLE_EQ(particle_data(particles)->offset, offset_after(5));
    EXPECT_TRUE(is_translation(unused, 0.0));
    EXPECT_EQ(renders_, 5);
}

TEST_F(FlowAnimation, AtMostThirtyTicksASecond) {
    add_tube(renderer_);
    start_flow_animation(ctx_);
    const auto begin = std::chrono::steady_clock::now();
    int ticks = 0;
    while (std::chrono::steady_clock::now() - begin < 500ms) ticks += pump_flow_animation(10ms) ? 1 : 0;
    EXPECT_LE(ticks, 16);
    EXPECT_GE(ticks, 1);
}

TEST_F(FlowAnimation, ARestartOfAViewJoinsItsOldClockWhichNeverTicksAgain) {
    const auto first = add_tube(renderer_);
    start_flow_animation(ctx_);
    ASSERT_TRUE(pump_flow_animation(2s));
    // One actor carrying both markers is scrolled and advanced.
    const auto both = add_particles(renderer_);
    auto both_transform = vtkSmartPointer<vtkTransform>::New();
    set_flow_tex_transform(both, both_transform);
    start_flow_animation(ctx_);
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::running);
    EXPECT_EQ(flow_animation_offset(ctx_), 0.0) << "a new animation starts from offset 0";

    ASSERT_TRUE(pump_flow_animation(2s));
    EXPECT_TRUE(is_translation(first, 0.03)) << "one animation of the view scrolls it, from 0";
    EXPECT_TRUE(is_translation(both_transform, 0.03));
    EXPECT_DOUBLE_EQ(particle_data(both)->offset, 0.03);
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(pump_flow_animation(2s));
    EXPECT_TRUE(is_translation(first, offset_after(4)));
    EXPECT_EQ(renders_, 5);
}

// Two 3D views animate side by side; stopping or destroying one leaves the
// other's animation running.
TEST_F(FlowAnimation, EachViewHasAnAnimationOfItsOwn) {
    const auto first = add_tube(renderer_);
    start_flow_animation(ctx_);
    auto other_renderer = vtkSmartPointer<vtkRenderer>::New();
    const auto second = add_tube(other_renderer);
    int other_renders = 0;
    auto other = std::make_unique<ViewContext>(view(other_renderer, [&] { ++other_renders; }));
    start_flow_animation(*other);
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::running);
    EXPECT_EQ(flow_animation_state(*other), FlowAnimationState::running);

    const auto begin = std::chrono::steady_clock::now();
    while ((renders_ < 2 || other_renders < 2) && std::chrono::steady_clock::now() - begin < 5s)
        pump_flow_animation(50ms);
    EXPECT_GE(renders_, 2);
    EXPECT_GE(other_renders, 2);
    EXPECT_TRUE(is_translation(second, flow_animation_offset(*other)));

    stop_flow_animation(*other);
    EXPECT_EQ(flow_animation_state(*other), FlowAnimationState::idle);
    EXPECT_EQ(flow_animation_state(ctx_), FlowAnimationState::running);
    const int stopped_at = other_renders;
    const int before = renders_;
    ASSERT_TRUE(pump_flow_animation(2s));
    EXPECT_EQ(renders_, before + 1);
    EXPECT_EQ(other_renders, stopped_at);

    start_flow_animation(*other);
    other.reset();
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(pump_flow_animation(2s)) << "tick " << n;
    EXPECT_EQ(renders_, before + 4);
    EXPECT_EQ(other_renders, stopped_at);
    EXPECT_TRUE(is_translation(first, flow_animation_offset(ctx_)));
}

TEST_F(FlowAnimation, AStopLeavesEverythingWhereItIs) {
    const auto transform = add_tube(renderer_);
    ctx_.render = nullptr;  // a view without an update call still animates
    start_flow_animation(ctx_);
    ASSERT_TRUE(pump_flow_animation(2s));
    ASSERT_TRUE(pump_flow_animation(2s));
    stop_flow_animation();
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::idle);
    EXPECT_FALSE(pump_flow_animation(200ms));
    EXPECT_TRUE(is_translation(transform, offset_after(2)));
    stop_flow_animation();  // twice is harmless
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::idle);
}

TEST_F(FlowAnimation, TicksBelongToTheStartingThread) {
    add_tube(renderer_);
    start_flow_animation(ctx_);
    bool threw = false;
    std::thread other([&] {
        try {
            pump_flow_animation(500ms);
        } catch (const vexo::RuntimeError&) {
            threw = true;
        }
    });
    other.join();
    EXPECT_TRUE(threw);
    EXPECT_EQ(renders_, 0);
}

TEST_F(FlowAnimation, AFailingTickEndsTheAnimationAndReachesTheHost) {
    const auto transform = add_tube(renderer_);
    ctx_.render = [] { throw std::runtime_error("view gone"); };
    start_flow_animation(ctx_);
    EXPECT_THROW(pump_flow_animation(2s), std::runtime_error);
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::ended);
    EXPECT_TRUE(is_translation(transform, 0.03)) << "work before the error stays";
    EXPECT_FALSE(pump_flow_animation(200ms));
    // A start with nothing to animate leaves the ended record; a stop clears it.
    start_flow_animation(ViewContext{});
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::ended);
    stop_flow_animation();
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::idle);
}

TEST_F(FlowAnimation, AViewWhoseRenderCallsOnRenderAgainRestartsWithoutDeadlock) {
    const auto transform = add_tube(renderer_);
    ViewContext ctx = view(renderer_);
    int renders = 0;
    ctx.render = [&] {
        ++renders;
        if (renders == 1) on_vtk_render(ctx);
    };
    start_flow_animation(ctx);
    ASSERT_TRUE(pump_flow_animation(2s));
    EXPECT_EQ(flow_animation_state(), FlowAnimationState::running);
    EXPECT_EQ(flow_animation_offset(), 0.0) << "the restarted animation has not ticked yet";
    ASSERT_TRUE(pump_flow_animation(2s));
    EXPECT_TRUE(is_translation(transform, 0.03));
    EXPECT_EQ(renders, 2);
}

TEST_F(FlowAnimation, ARebuildOnTheHostThreadNeverRacesTheRunningAnimation) {
    // The host's loop: it pumps ticks and, between them, rebuilds its scene
    // (new particle actors, a changed clipping box, restarts), while the
    // clock keeps running. Run under ThreadSanitizer this must report no race.
    add_tube(renderer_);
    auto particles = add_particles(renderer_);
    start_flow_animation(ctx_);
    int ticks = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int round = 0; std::chrono::steady_clock::now() - begin < 600ms; ++round) {
        ticks += pump_flow_animation(5ms) ? 1 : 0;
        set_clip_bounds(particles, ClipBounds{{0.0, 5.0 + round % 5}, {-1.0, 1.0}, {-1.0, 1.0}});
        advance_particles(particles, 0.01);
        if (round % 20 == 19) {
            renderer_->RemoveActor(particles);
            particles = add_particles(renderer_);
            start_flow_animation(ctx_);
        }
    }
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(renders_, ticks);
}

TEST_F(FlowAnimation, AProcessEndingWithARunningAnimationStopsItsClockCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            add_tube(renderer_);
            start_flow_animation(ctx_);
            pump_flow_animation(2s);
            std::exit(flow_animation_state() == FlowAnimationState::running ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
