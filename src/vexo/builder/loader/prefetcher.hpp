// Background builds of neighbouring timesteps: a one-thread pool, the
// futures of its builds, and the scheduling of the neighbours of a timestep.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/loader/timestep_index.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/scenebinder.h"

namespace vexo::builder {

using FramePtr = std::shared_ptr<VizFrame>;
using FrameList = std::vector<FramePtr>;
using FrameListPtr = std::shared_ptr<FrameList>;

// The result of a cancelled background build.
class VEXO_SCENEBINDER_EXPORT CancelledError : public RuntimeError {
public:
    explicit CancelledError(const std::string& message);
    ~CancelledError() override;
};

// The future of one background build.
class VEXO_SCENEBINDER_EXPORT PrefetchTask {
public:
    enum class Status { Pending, Running, Finished, Failed, Cancelled };

    explicit PrefetchTask(std::function<FrameListPtr()> work);

    [[nodiscard]] Status status() const;
    // Finished, failed or cancelled.
    [[nodiscard]] bool done() const;
    [[nodiscard]] bool running() const;
    [[nodiscard]] bool cancelled() const;
    // Stops a task that has not started; true when it is (now) cancelled,
    // false when it is running or done.
    bool cancel();
    // Waits for the task to end, then gives its frames; rethrows its
    // failure; CancelledError for a cancelled task.
    [[nodiscard]] FrameListPtr result() const;
    // Waits for the task to end.
    void wait() const;

private:
    friend class PrefetchPool;
    // Runs the work unless the task was cancelled.
    void run();

    std::function<FrameListPtr()> work_;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    Status status_ = Status::Pending;
    FrameListPtr frames_;
    std::exception_ptr failure_;
};

// A pool with one worker thread, named "<prefix>_0". Tasks run one at a
// time in submission order.
class VEXO_SCENEBINDER_EXPORT PrefetchPool {
public:
    explicit PrefetchPool(std::string thread_name_prefix);
    // Shuts the pool down and joins its worker.
    ~PrefetchPool();
    PrefetchPool(const PrefetchPool&) = delete;
    PrefetchPool& operator=(const PrefetchPool&) = delete;

    // RuntimeError "cannot schedule new futures after shutdown" once the
    // pool is shut down.
    std::shared_ptr<PrefetchTask> submit(std::function<FrameListPtr()> work);
    // Accepts no more work and returns at once; queued and running tasks
    // still run, then the worker ends.
    void shutdown();
    // Waits for the worker to end (shuts the pool down first).
    void join();
    [[nodiscard]] const std::string& thread_name() const { return thread_name_; }
    [[nodiscard]] std::thread::id worker_id() const { return worker_.get_id(); }

private:
    void loop();

    std::string thread_name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<PrefetchTask>> queue_;
    bool shutdown_ = false;
    std::thread worker_;
};

using PrefetchMap = OrderedMap<Json, std::shared_ptr<PrefetchTask>, JsonKeyHash>;

// The pool ("ts-prefetch_0", started on first use) and the futures of the
// builds it was given, by timestep value. Used from the host's thread only.
class VEXO_SCENEBINDER_EXPORT Prefetcher {
public:
    Prefetcher() = default;
    // Joins the worker of the pool and of the pools shutdown() let go.
    ~Prefetcher();
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // The futures of the builds not yet taken, in submission order.
    [[nodiscard]] const PrefetchMap& futures() const { return futures_; }
    // The running pool; null before the first build and after shutdown().
    [[nodiscard]] const PrefetchPool* pool() const { return pool_.get(); }

    // Hands `work` to the pool (started if needed) as the build of `value`.
    std::shared_ptr<PrefetchTask> submit(const Json& value, std::function<FrameListPtr()> work);
    // Removes the build of `value` and gives it; null when there is none.
    std::shared_ptr<PrefetchTask> take(const Json& value);
    // Cancels the builds that have not started and forgets every build.
    void cancel_all();
    // The neighbours of `current` in `index`: the frames of finished builds
    // go to `adopt` (unless `cached` already holds their value), then the
    // next and the previous timesteps that are neither cached nor pending
    // are handed to the pool, built by `build`.
    void schedule(const TimestepIndex& index, const Json& current,
                  const std::function<bool(const Json&)>& cached,
                  const std::function<void(const Json&, FrameListPtr)>& adopt,
                  const std::function<std::function<FrameListPtr()>(const Json&)>& build);
    // Shuts the pool down without waiting (queued and running builds still
    // run; with `wait`, waits for them).
    void shutdown(bool wait);

private:
    void ensure_pool();

    std::unique_ptr<PrefetchPool> pool_;
    PrefetchMap futures_;
    // Pools that shutdown() let go; their workers are joined at destruction.
    std::vector<std::unique_ptr<PrefetchPool>> retired_;
};

}  // namespace vexo::builder
