// The prefetch pool, its futures and the scheduling of neighbouring timesteps.
#include "vexo/builder/loader/prefetcher.hpp"

#include <pthread.h>

#include <cstdint>

#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::log;

// Runs frame builds ahead of time on one worker thread and hands their results back through
// futures. A task goes from Pending to Running to Finished or Failed, or from Pending straight to
// Cancelled, and its mutex guards that state together with the frames or the exception. The pool's
// queue carries tasks from the submitting thread to the worker. The prefetcher keeps its futures
// by timestep value without a lock, so its calls belong on one thread. Scheduling first collects
// ended builds, then queues the missing neighbours.
CancelledError::CancelledError(const std::string& message) : RuntimeError(message) {}
CancelledError::~CancelledError() = default;

// ------------------------------------------------------------------ task

PrefetchTask::PrefetchTask(std::function<FrameListPtr()> work) : work_(std::move(work)) {}

PrefetchTask::Status PrefetchTask::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool PrefetchTask::done() const {
    const Status s = status();
    return s == Status::Finished || s == Status::Failed || s == Status::Cancelled;
}

bool PrefetchTask::running() const {
    return status() == Status::Running;
}

bool PrefetchTask::cancelled() const {
    return status() == Status::Cancelled;
}

bool PrefetchTask::cancel() {
    std::lock_guard lock(mutex_);
    if (status_ == Status::Pending) {
        status_ = Status::Cancelled;
        // Releases what the work captured right away; the task itself can stay queued until the
        // worker pops it, and run() then returns at its status check.
        work_ = nullptr;
        ended_.notify_all();
        return true;
    }
    return status_ == Status::Cancelled;
}

void PrefetchTask::wait() const {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return status_ != Status::Pending && status_ != Status::Running; });
}

FrameListPtr PrefetchTask::result() const {
    wait();
    // Locking again after wait() leaves no gap that matters, since an ended status never changes:
    // cancel() and run() both act on Pending only.
    std::lock_guard lock(mutex_);
    if (status_ == Status::Cancelled) throw CancelledError("the background build was cancelled");
    if (failure_) std::rethrow_exception(failure_);
    return frames_;
}

void PrefetchTask::run() {
    std::function<FrameListPtr()> work;
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::Pending) return;
        status_ = Status::Running;
        work = std::move(work_);
    }
    FrameListPtr frames;
    std::exception_ptr failure;
    try {
        // The build runs with the mutex released, so status() and cancel() answer at once during a
        // long build.
        frames = work();
    } catch (...) {
        // An exception leaving the worker thread would terminate the process, so it is kept for
        // result() to rethrow in the caller.
        failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    frames_ = std::move(frames);
    failure_ = failure;
    status_ = failure ? Status::Failed : Status::Finished;
    ended_.notify_all();
}

// ------------------------------------------------------------------ pool

PrefetchPool::PrefetchPool(std::string thread_name_prefix)
    : thread_name_(std::move(thread_name_prefix) + "_0") {
    // Started in the body, once the mutex, the queue and the flag exist, because loop() uses them
    // straight away.
    worker_ = std::thread([this] {
        // Thread names are at most 15 bytes on Linux.
        const std::string name = thread_name_.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
        loop();
    });
}

PrefetchPool::~PrefetchPool() {
    join();
}

std::shared_ptr<PrefetchTask> PrefetchPool::submit(std::function<FrameListPtr()> work) {
    auto task = std::make_shared<PrefetchTask>(std::move(work));
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) throw RuntimeError("cannot schedule new futures after shutdown");
        queue_.push_back(task);
    }
    wake_.notify_one();
    return task;
}

void PrefetchPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    wake_.notify_all();
}

void PrefetchPool::join() {
    shutdown();
    // A thread cannot join itself, hence the id test; joinable() is false after the first join, so
    // repeated calls are harmless.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void PrefetchPool::loop() {
    for (;;) {
        std::shared_ptr<PrefetchTask> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return shutdown_ || !queue_.empty(); });
            if (queue_.empty()) return;  // shut down and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task->run();
    }
}

// ------------------------------------------------------------ prefetcher

Prefetcher::~Prefetcher() {
    if (pool_) pool_->join();
    for (auto& pool : retired_) pool->join();
}

void Prefetcher::ensure_pool() {
    if (!pool_) pool_ = std::make_unique<PrefetchPool>("ts-prefetch");
}

std::shared_ptr<PrefetchTask> Prefetcher::submit(const Json& value, std::function<FrameListPtr()> work) {
    ensure_pool();
    auto task = pool_->submit(std::move(work));
    // A second build of the same value replaces the first one's future; the first still runs, but
    // take() no longer finds it.
    futures_.insert_or_assign(value, task);
    return task;
}

std::shared_ptr<PrefetchTask> Prefetcher::take(const Json& value) {
    const auto it = futures_.find(value);
    if (it == futures_.end()) return nullptr;
    std::shared_ptr<PrefetchTask> task = it->second;
    futures_.erase(value);
    return task;
}

void Prefetcher::cancel_all() {
    for (auto& [value, task] : futures_) task->cancel();
    futures_.clear();
}

void Prefetcher::schedule(const TimestepIndex& index, const Json& current,
                          const std::function<bool(const Json&)>& cached,
                          const std::function<void(const Json&, FrameListPtr)>& adopt,
                          const std::function<std::function<FrameListPtr()>(const Json&)>& build) {
    // Signed, so that the neighbour before timestep 0 is -1 and gets skipped below instead of
    // wrapping to a huge index.
    const auto idx = static_cast<std::int64_t>(index.index_of(current));
    ensure_pool();

    // The values are gathered first because take() erases from futures_, which must not happen
    // while iterating over it.
    std::vector<Json> finished;
    for (const auto& [value, task] : futures_) {
        if (task->done()) finished.push_back(value);
    }
    for (const Json& value : finished) {
        const std::shared_ptr<PrefetchTask> task = take(value);
        try {
            FrameListPtr frames = task->result();
            if (frames && !cached(value)) adopt(value, std::move(frames));
        } catch (...) {
            // The build is lost; the timestep is built again when asked for.
        }
    }

    const auto count = static_cast<std::int64_t>(index.count());
    for (const int offset : {+1, -1}) {
        const std::int64_t n = idx + offset;
        if (n < 0 || n >= count) continue;
        const Json value = index.values()[static_cast<std::size_t>(n)];
        // A queued or running build still has its future and is not submitted twice; a failed one
        // lost it above, so a neighbour is queued again.
        if (cached(value) || futures_.contains(value)) continue;
        log().debug("Pre-fetching timestep {} (offset {:+d})", text_of(value), offset);
        submit(value, build(value));
    }
}

void Prefetcher::shutdown(bool wait) {
    if (pool_) {
        pool_->shutdown();
        // Leaves pool_ null, so a later submit() starts a fresh pool instead of meeting the
        // shutdown error.
        retired_.push_back(std::move(pool_));
    }
    if (wait) {
        for (auto& pool : retired_) pool->join();
    }
}

}  // namespace vexo::builder
