#include "vexo/core/parallel.hpp"

#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vexo {

namespace {

constexpr std::size_t kMaxWidth = 64;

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

// Workers sleep until a loop opens, take task numbers from a shared
// counter, and report when they leave. The thread that opened the loop
// takes tasks too, closes the loop when the counter runs out, and waits
// for the workers still inside; a worker that wakes after the close stays
// out, so no worker touches a loop body after its call has returned.
class Pool {
public:
    // The workers start on a thread of their own, so that the first loop
    // need not wait for them: it runs on the threads already up. Where the
    // system gives no more threads (a limit on processes or on address
    // space), the pool works with those it has, none at all in the end:
    // the thread that opens a loop runs every task no worker takes.
    explicit Pool(std::size_t workers) : workers_(workers) {
        try {
            std::thread([this, workers] {
                for (std::size_t i = 0; i < workers; ++i) {
                    try {
                        std::thread([this] { work(); }).detach();
                    } catch (const std::system_error&) {
                        return;
                    }
                }
            }).detach();
        } catch (const std::system_error&) {
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs the loop; false, without running anything, when the pool holds
    // another loop.
    bool run(std::size_t count, const std::function<void(std::size_t)>& body) {
        bool expected = false;
        if (!busy_.compare_exchange_strong(expected, true)) return false;
        {
            const std::lock_guard lock(mutex_);
            body_ = &body;
            count_ = count;
            next_.store(0);
            failed_.store(false);
            error_ = nullptr;
            ++generation_;
            open_ = true;
        }
        // Wake no more workers than there are tasks for.
        const std::size_t helpers = std::min(count - 1, workers_);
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
            wake_.wait(lock, [&] { return open_ && generation_ != seen; });
            seen = generation_;
            ++active_;
            lock.unlock();
            drain();
            lock.lock();
            if (--active_ == 0) left_.notify_all();
        }
    }

    const std::size_t workers_;
    std::atomic<bool> busy_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    // The open loop; written under mutex_ before open_ is set.
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0;
    std::uint64_t generation_ = 0;
    bool open_ = false;
    std::size_t active_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::mutex error_mutex_;
    std::exception_ptr error_;
};

Pool& pool() {
    // Never destroyed: the workers sleep through the exit of the process,
    // and a loop run while statics are destroyed still finds its pool.
    static Pool* const instance = new Pool(parallel_width() - 1);
    return *instance;
}

constexpr std::size_t kZeroBlock = std::size_t{1} << 20;
// Below glibc's smallest mmap threshold (128 KiB), so that every chunk
// comes from the thread's heap.
constexpr std::size_t kHeapChunk = std::size_t{112} << 10;

}  // namespace

std::size_t parallel_width() {
    static const std::size_t width = std::min(cpu_count(), kMaxWidth);
    return width;
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    if (count > 1 && parallel_width() > 1 && pool().run(count, body)) return;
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
