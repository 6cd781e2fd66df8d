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

namespace vexo::builder::construction::quiverglyph {

namespace {

// One animation: the objects found at its start, the clock thread and the
// hand-over of ticks between the clock and the host.
class FlowAnimationTask {
public:
    FlowAnimationTask(ViewContext ctx, std::vector<vtkSmartPointer<vtkTransform>> tex_transforms,
                      std::vector<vtkSmartPointer<vtkActor>> particle_actors)
        : ctx_(std::move(ctx)),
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
        const std::lock_guard lock(mutex_);
        return finished_;
    }

    double offset() const { return offset_; }

    bool pump(std::chrono::milliseconds wait) {
        if (std::this_thread::get_id() != host_) {
            throw RuntimeError("the flow animation runs its ticks on the thread that started it");
        }
        {
            std::unique_lock lock(mutex_);
            if (wait.count() > 0) {
                cv_.wait_for(lock, wait, [this] { return tick_pending_ || finished_; });
            }
            if (!tick_pending_ || finished_ || clock_.get_stop_token().stop_requested()) return false;
        }
        try {
            tick();
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                finished_ = true;
                tick_pending_ = false;
            }
            clock_.request_stop();
            cv_.notify_all();
            throw;
        }
        {
            const std::lock_guard lock(mutex_);
            tick_pending_ = false;
        }
        cv_.notify_all();
        return true;
    }

private:
    // The clock: wait one interval, hand a tick over, wait for the host to
    // run it; until stopped.
    void run_clock(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            cv_.wait_for(lock, stop, FLOW_ANIM_INTERVAL, [] { return false; });
            if (stop.stop_requested()) break;
            tick_pending_ = true;
            cv_.notify_all();
            cv_.wait(lock, stop, [this] { return !tick_pending_; });
        }
        finished_ = true;
        tick_pending_ = false;
        cv_.notify_all();
    }

    // One tick, on the host's thread.
    void tick() {
        offset_ += FLOW_ANIM_STEP;
        for (const auto& transform : tex_transforms_) {
            transform->Identity();
            transform->Translate(offset_, 0.0, 0.0);
        }
        for (const auto& actor : particle_actors_) advance_particles(actor, FLOW_ANIM_STEP);
        if (ctx_.render) ctx_.render();
    }

    // Host-thread state.
    ViewContext ctx_;
    std::vector<vtkSmartPointer<vtkTransform>> tex_transforms_;
    std::vector<vtkSmartPointer<vtkActor>> particle_actors_;
    double offset_ = 0.0;
    const std::thread::id host_;

    // Shared between the clock and the host.
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool tick_pending_ = false;
    bool finished_ = false;

    // Last member: started after everything above exists, and stopped and
    // joined (by stop() in the destructor) before anything above goes.
    std::jthread clock_;
};

// The one animation of the process. The record is guarded by its mutex; a
// pump holds its own reference, so a start or stop from inside a tick (the
// host's render calling on_render again) cannot free the running task.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<FlowAnimationTask> task;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void on_vtk_render(ViewContext& ctx) { start_flow_animation(ctx); }

void start_flow_animation(const ViewContext& ctx) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (reg.task && !reg.task->done()) {
        // Stopped and joined before anything new starts.
        reg.task->stop();
        reg.task.reset();
    }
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
    reg.task = std::make_shared<FlowAnimationTask>(ctx, std::move(tex_transforms), std::move(particle_actors));
}

void stop_flow_animation() {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (reg.task) reg.task->stop();
    reg.task.reset();
}

bool pump_flow_animation(std::chrono::milliseconds wait) {
    std::shared_ptr<FlowAnimationTask> task;
    {
        Registry& reg = registry();
        const std::lock_guard lock(reg.mutex);
        task = reg.task;
    }
    if (!task) return false;
    return task->pump(wait);
}

FlowAnimationState flow_animation_state() {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (!reg.task) return FlowAnimationState::idle;
    return reg.task->done() ? FlowAnimationState::ended : FlowAnimationState::running;
}

double flow_animation_offset() {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    return reg.task ? reg.task->offset() : 0.0;
}

}  // namespace vexo::builder::construction::quiverglyph
