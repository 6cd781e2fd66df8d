#include "vexo/core/parallel.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"

namespace vexo {

namespace {

constexpr const char* kWidthVariable = "VEXO_THREADS";

std::size_t cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// The width VEXO_THREADS names, or nullopt when it is unset or empty; a
// value that is no whole number from 1 to kMaxParallelWidth is warned
// about and passed over.
std::optional<std::size_t> width_from_environment() {
    const char* text = std::getenv(kWidthVariable);
    if (text == nullptr || *text == '\0') return std::nullopt;
    const std::string_view value(text);
    std::size_t width = 0;
    bool whole = value.size() <= 3;
    for (const char c : value) {
        whole = whole && c >= '0' && c <= '9';
        if (whole) width = width * 10 + static_cast<std::size_t>(c - '0');
    }
    if (whole && width >= 1 && width <= kMaxParallelWidth) return width;
    logging::get_logger("vexo").warning(fmt::format("{}={} is not a number of threads from 1 to {}: the loops use one "
                                           "thread per CPU ({})",
                                           kWidthVariable, value, kMaxParallelWidth,
                                           std::min(cpu_count(), kMaxParallelWidth)));
    return std::nullopt;
}

// The width without a call of set_parallel_width, found once.
std::size_t default_width() {
    static const std::size_t width = [] {
        const std::optional<std::size_t> asked = width_from_environment();
        return asked ? *asked : std::min(cpu_count(), kMaxParallelWidth);
    }();
    return width;
}

// The width set_parallel_width set; 0 for the default.
std::atomic<std::size_t> set_width{0};

// Names the calling thread (at most 15 characters, as the system keeps).
void name_thread(const std::string& name) {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

// Workers sleep until a loop opens, take task numbers from a shared
// counter, and report when they leave. The thread that opened the loop
// takes tasks too, closes the loop when the counter runs out, and waits
// for the workers still inside; a worker that wakes after the close stays
// out, so no worker touches a loop body after its call has returned. A
// loop admits no more workers than its width allows.
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs the loop on up to `width` threads; false, without running
    // anything, when the pool holds another loop.
    bool run(std::size_t count, std::size_t width, const std::function<void(std::size_t)>& body) {
        bool expected = false;
        if (!busy_.compare_exchange_strong(expected, true)) return false;
        start_workers(width - 1);
        std::size_t helpers = 0;
        {
            const std::lock_guard lock(mutex_);
            body_ = &body;
            count_ = count;
            next_.store(0);
            failed_.store(false);
            error_ = nullptr;
            ++generation_;
            // Wake no more workers than there are tasks for; a worker that
            // comes up while the loop is open joins it, up to the width.
            helpers = std::min(count - 1, width - 1);
            allowed_ = helpers;
            admitted_ = 0;
            open_ = true;
        }
        for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
        drain();
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex_);
            open_ = false;
            left_.wait(lock, [this] { return active_ == 0; });
            body_ = nullptr;
            error = std::exchange(error_, nullptr);
        }
        busy_.store(false);
        if (error) std::rethrow_exception(error);
        return true;
    }

private:
    // Starts workers, on a thread of their own so that this loop need not
    // wait for them (it runs on the threads already up), until `workers`
    // have been asked for. Where the system gives no more threads (a limit
    // on processes or on address space), the pool works with those it
    // has, none at all in the end: the thread that opens a loop runs every
    // task no worker takes. Called by the loop that holds the pool.
    void start_workers(std::size_t workers) {
        if (workers <= asked_ || refused_.load()) return;
        const std::size_t first = asked_;
        asked_ = workers;
        try {
            std::thread([this, first, workers] {
                name_thread("vexo-pool-start");
                for (std::size_t i = first; i < workers; ++i) {
                    try {
                        std::thread([this, i] {
                            name_thread("vexo-pool-" + std::to_string(i + 1));
                            work();
                        }).detach();
                    } catch (const std::system_error&) {
                        refused_.store(true);
                        return;
                    }
                }
            }).detach();
        } catch (const std::system_error&) {
            refused_.store(true);
        }
    }

    void drain() {
        while (!failed_.load(std::memory_order_relaxed)) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= count_) return;
            try {
                (*body_)(i);
            } catch (...) {
                const std::lock_guard lock(error_mutex_);
                if (!error_) error_ = std::current_exception();
                failed_.store(true);
            }
        }
    }

    void work() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return open_ && generation_ != seen && admitted_ < allowed_; });
            seen = generation_;
            ++admitted_;
            ++active_;
            lock.unlock();
            drain();
            lock.lock();
            if (--active_ == 0) left_.notify_all();
        }
    }

    std::atomic<bool> busy_{false};
    // Workers asked for so far (touched by the loop that holds the pool),
    // and whether the system refused one.
    std::size_t asked_ = 0;
    std::atomic<bool> refused_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    // The open loop; written under mutex_ before open_ is set.
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::uint64_t generation_ = 0;
    bool open_ = false;
    std::size_t allowed_ = 0;   // workers the open loop takes
    std::size_t admitted_ = 0;  // workers that joined it
    std::size_t active_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex error_mutex_;
    std::exception_ptr error_;
};

Pool& pool() {
    // Never destroyed: the workers sleep through the exit of the process,
    // and a loop run while statics are destroyed still finds its pool.
    static Pool* const instance = new Pool();
    return *instance;
}

constexpr std::size_t kZeroBlock = std::size_t{1} << 20;
// Below glibc's smallest mmap threshold (128 KiB), so that every chunk
// comes from the thread's heap.
constexpr std::size_t kHeapChunk = std::size_t{112} << 10;

}  // namespace

std::size_t parallel_width() {
    const std::size_t width = set_width.load(std::memory_order_relaxed);
    return width != 0 ? width : default_width();
}

void set_parallel_width(std::size_t threads) {
    if (threads > kMaxParallelWidth) {
        throw ValueError(fmt::format("set_parallel_width({}): a loop runs on at most {} threads", threads,
                                     kMaxParallelWidth));
    }
    set_width.store(threads, std::memory_order_relaxed);
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    const std::size_t width = parallel_width();
    if (count > 1 && width > 1 && pool().run(count, width, body)) return;
    for (std::size_t i = 0; i < count; ++i) body(i);
}

void advise_huge_pages(std::span<std::byte> region) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (region.size() < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(region.data());
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + region.size()) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)region;
#endif
}

void grow_thread_heap(std::size_t bytes) {
    std::vector<void*> chunks;
    chunks.reserve(bytes / kHeapChunk + 1);
    for (std::size_t held = 0; held < bytes; held += kHeapChunk) {
        void* chunk = std::malloc(kHeapChunk);
        if (chunk == nullptr) break;
        chunks.push_back(chunk);
    }
    for (void* chunk : chunks) std::free(chunk);
}

void parallel_zero(std::span<const std::span<std::byte>> regions) {
    // Blocks over all regions, so that small regions share the threads.
    std::vector<std::span<std::byte>> blocks;
    for (const std::span<std::byte> region : regions) {
        advise_huge_pages(region);
        for (std::size_t at = 0; at < region.size(); at += kZeroBlock) {
            blocks.push_back(region.subspan(at, std::min(kZeroBlock, region.size() - at)));
        }
    }
    parallel_for(blocks.size(), [&](std::size_t b) { std::memset(blocks[b].data(), 0, blocks[b].size()); });
}

}  // namespace vexo
