#include "vexo/builder/construction/quiverglyph/animation/flowanim.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>

#include "vexo/builder/construction/quiverglyph/animation/markers.hpp"
#include "vexo/builder/construction/quiverglyph/animation/particles.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/lifetime.hpp"

namespace vexo::builder::construction::quiverglyph {

namespace {

// What the clocks and the host share: one mutex and one condition for every
// animation, so that a pump can wait for the first tick of any of them.
struct Signal {
    std::mutex mutex;
    std::condition_variable_any cv;
};

Signal& signal() {
    static Signal instance;
    return instance;
}

// One animation of one view: the objects found at its start, the clock
// thread and the hand-over of ticks between the clock and the host. It
// watches the view (the host's ViewContext) rather than copying it: once
// the view is destroyed no tick runs and the clock ends by itself.
class FlowAnimationTask {
public:
    FlowAnimationTask(const ViewContext& view, std::vector<vtkSmartPointer<vtkTransform>> tex_transforms,
                      std::vector<vtkSmartPointer<vtkActor>> particle_actors)
        : view_(&view, view.life),
          alive_(view.life.watch()),
          tex_transforms_(std::move(tex_transforms)),
          particle_actors_(std::move(particle_actors)),
          host_(std::this_thread::get_id()),
          clock_([this](std::stop_token stop) { run_clock(stop); }) {}

    FlowAnimationTask(const FlowAnimationTask&) = delete;
    FlowAnimationTask& operator=(const FlowAnimationTask&) = delete;

    // Stops the clock and joins it.
    ~FlowAnimationTask() { stop(); }

    void stop() {
        clock_.request_stop();
        if (clock_.joinable() && clock_.get_id() != std::this_thread::get_id()) clock_.join();
    }

    bool done() const {
        const std::lock_guard lock(signal().mutex);
        return finished_;
    }
    // With the signal's mutex held.
    bool done_locked() const { return finished_; }
    bool pending_locked() const {
        return tick_pending_ && !finished_ && !clock_.get_stop_token().stop_requested();
    }

    bool watches(const ViewContext& view) const { return view_.get() == &view; }
    bool view_gone() const { return alive_.expired(); }
    std::thread::id host() const { return host_; }
    double offset() const { return offset_; }

    // Runs the pending tick on the host's thread; false when the view is
    // gone (the animation then ends without touching anything).
    bool run_tick() {
        const ViewContext* view = view_.get();
        if (view == nullptr) {
            finish();
            return false;
        }
        try {
            tick(*view);
        } catch (...) {
            finish();
            throw;
        }
        {
            const std::lock_guard lock(signal().mutex);
            tick_pending_ = false;
        }
        signal().cv.notify_all();
        return true;
    }

private:
    void finish() {
        {
            const std::lock_guard lock(signal().mutex);
            finished_ = true;
            tick_pending_ = false;
        }
        clock_.request_stop();
        signal().cv.notify_all();
    }

    // The clock: wait one interval, hand a tick over, wait for the host to
    // run it; until stopped or the view is gone.
    void run_clock(std::stop_token stop) {
        std::unique_lock lock(signal().mutex);
        while (!stop.stop_requested()) {
            signal().cv.wait_for(lock, stop, FLOW_ANIM_INTERVAL, [] { return false; });
            if (stop.stop_requested() || alive_.expired()) break;
            tick_pending_ = true;
            signal().cv.notify_all();
            signal().cv.wait_for(lock, stop, FLOW_ANIM_INTERVAL * 30,
                                 [this] { return !tick_pending_ || alive_.expired(); });
            if (alive_.expired()) break;
        }
        finished_ = true;
        tick_pending_ = false;
        signal().cv.notify_all();
    }

    // One tick, on the host's thread.
    void tick(const ViewContext& view) {
        offset_ += FLOW_ANIM_STEP;
        for (const auto& transform : tex_transforms_) {
            transform->Identity();
            transform->Translate(offset_, 0.0, 0.0);
        }
        for (const auto& actor : particle_actors_) advance_particles(actor, FLOW_ANIM_STEP);
        if (view.render) view.render();
    }

    // Host-thread state.
    const Watched<const ViewContext> view_;
    const std::weak_ptr<const void> alive_;  // the view's token, also read by the clock
    std::vector<vtkSmartPointer<vtkTransform>> tex_transforms_;
    std::vector<vtkSmartPointer<vtkActor>> particle_actors_;
    double offset_ = 0.0;
    const std::thread::id host_;

    // Shared between the clock and the host, under signal().mutex.
    bool tick_pending_ = false;
    bool finished_ = false;

    // Last member: started after everything above exists, and stopped and
    // joined (by stop() in the destructor) before anything above goes.
    std::jthread clock_;
};

using TaskPtr = std::shared_ptr<FlowAnimationTask>;

// The animations of the process, one per view, in the order they started.
// The list is guarded by its mutex (taken before the signal's, never
// after); a pump holds its own references, so a start or stop from inside
// a tick (the host's render calling on_render again) cannot free the
// running task. An animation whose view is gone is dropped on the next
// call.
struct Registry {
    std::mutex mutex;
    std::vector<TaskPtr> tasks;

    void drop_gone() {
        std::erase_if(tasks, [](const TaskPtr& task) {
            if (!task->view_gone()) return false;
            task->stop();
            return true;
        });
    }
    TaskPtr of(const ViewContext& view) const {
        for (const auto& task : tasks)
            if (task->watches(view)) return task;
        return nullptr;
    }
    void remove(const TaskPtr& task) {
        task->stop();
        std::erase(tasks, task);
    }
};

Registry& registry() {
    signal();  // made first, so that it outlives the registry's clocks at exit
    static Registry instance;
    return instance;
}

FlowAnimationState state_of(const FlowAnimationTask& task) {
    return task.done() ? FlowAnimationState::ended : FlowAnimationState::running;
}

}  // namespace

void on_vtk_render(ViewContext& ctx) { start_flow_animation(ctx); }

void start_flow_animation(const ViewContext& ctx) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    reg.drop_gone();
    // The view's running animation is stopped and joined before anything
    // new starts; other views' go on.
    if (TaskPtr old = reg.of(ctx)) reg.remove(old);
    std::vector<vtkSmartPointer<vtkTransform>> tex_transforms;
    std::vector<vtkSmartPointer<vtkActor>> particle_actors;
    if (ctx.renderer != nullptr) {
        vtkActorCollection* actors = ctx.renderer->GetActors();
        actors->InitTraversal();
        const int count = actors->GetNumberOfItems();
        for (int i = 0; i < count; ++i) {
            vtkActor* actor = actors->GetNextActor();
            if (actor == nullptr) continue;
            if (vtkTransform* transform = flow_tex_transform(actor)) tex_transforms.emplace_back(transform);
            if (particle_data(actor) != nullptr) particle_actors.emplace_back(actor);
        }
    }
    if (tex_transforms.empty() && particle_actors.empty()) return;
    reg.tasks.push_back(std::make_shared<FlowAnimationTask>(ctx, std::move(tex_transforms), std::move(particle_actors)));
}

void stop_flow_animation(const ViewContext& ctx) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (TaskPtr task = reg.of(ctx)) reg.remove(task);
    reg.drop_gone();
}

void stop_flow_animation() {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    for (const auto& task : reg.tasks) task->stop();
    reg.tasks.clear();
}

bool pump_flow_animation(std::chrono::milliseconds wait) {
    std::vector<TaskPtr> mine;
    {
        Registry& reg = registry();
        const std::lock_guard lock(reg.mutex);
        reg.drop_gone();
        if (reg.tasks.empty()) return false;
        for (const auto& task : reg.tasks)
            if (task->host() == std::this_thread::get_id()) mine.push_back(task);
        if (mine.empty()) throw RuntimeError("the flow animation runs its ticks on the thread that started it");
    }
    std::vector<TaskPtr> due;
    {
        std::unique_lock lock(signal().mutex);
        const auto ready = [&] {
            bool all_done = true;
            for (const auto& task : mine) {
                if (task->pending_locked()) return true;
                all_done &= task->done_locked() || task->view_gone();
            }
            return all_done;
        };
        if (wait.count() > 0) signal().cv.wait_for(lock, wait, ready);
        for (const auto& task : mine)
            if (task->pending_locked()) due.push_back(task);
    }
    bool ran = false;
    for (const auto& task : due) ran |= task->run_tick();
    return ran;
}

FlowAnimationState flow_animation_state(const ViewContext& ctx) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    const TaskPtr task = reg.of(ctx);
    return task ? state_of(*task) : FlowAnimationState::idle;
}

FlowAnimationState flow_animation_state() {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    reg.drop_gone();
    FlowAnimationState out = FlowAnimationState::idle;
    for (const auto& task : reg.tasks) {
        const FlowAnimationState state = state_of(*task);
        if (state == FlowAnimationState::running) return state;
        out = state;
    }
    return out;
}

double flow_animation_offset(const ViewContext& ctx) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    const TaskPtr task = reg.of(ctx);
    return task ? task->offset() : 0.0;
}

double flow_animation_offset() {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    return reg.tasks.empty() ? 0.0 : reg.tasks.back()->offset();
}

}  // namespace vexo::builder::construction::quiverglyph
