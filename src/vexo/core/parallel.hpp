// Data-parallel loops over a process-wide pool of worker threads.
//
// A loop runs on parallel_width() threads: the calling thread, which does
// its share of the work, and as many workers of the pool less one. The
// pool starts its workers when a loop first needs them, each named
// "vexo-pool-<n>" (as ps and debuggers show it). One loop runs on the pool
// at a time: a loop started from inside a loop body, or while another
// thread's loop holds the pool, runs its tasks on the calling thread
// alone. Either way every task runs exactly once before the call returns.
//
// The width is one thread per CPU the process may run on (at most
// kMaxParallelWidth), unless the environment variable VEXO_THREADS names
// another (a whole number from 1 to kMaxParallelWidth; read once, when the
// width is first asked for; a value outside that is warned about on the
// logger "vexo" and the CPUs' number is taken), unless the host sets it by
// set_parallel_width().
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "vexo/export/core.h"

namespace vexo {

// The most threads a loop may use.
inline constexpr std::size_t kMaxParallelWidth = 64;

// The number of threads a loop may use, the calling thread included
// (at least 1).
VEXO_CORE_EXPORT std::size_t parallel_width();

// Sets parallel_width() for the loops that start from now on: `threads`
// from 1 (every loop on its calling thread, no worker started) to
// kMaxParallelWidth, or 0 for the default (VEXO_THREADS, else one thread
// per CPU). ValueError for more than kMaxParallelWidth. Workers already
// started stay, asleep, when the width falls below them.
VEXO_CORE_EXPORT void set_parallel_width(std::size_t threads);

// Calls body(i) once for each i in [0, count), spread over the pool, and
// returns when every call has returned. Calls run in no fixed order and at
// the same time. When calls throw, the tasks not yet started are skipped
// and one of the exceptions is rethrown here.
VEXO_CORE_EXPORT void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

// [0, n) cut into `count` consecutive blocks of `step` items (the last may
// be shorter): at most `per_thread` * parallel_width() blocks of at least
// `grain` items, one block when n < 2 * grain. More blocks than threads let
// the threads that finish early take over the work of one that is held up.
// Two loops over the same blocks see the same cuts, so a first loop can
// count what a second one writes.
struct Blocks {
    std::size_t n = 0;
    std::size_t count = 0;
    std::size_t step = 0;

    [[nodiscard]] std::size_t begin(std::size_t b) const { return std::min(n, b * step); }
    [[nodiscard]] std::size_t end(std::size_t b) const { return std::min(n, (b + 1) * step); }
};

inline Blocks plan_blocks(std::size_t n, std::size_t grain, std::size_t per_thread = 1) {
    if (n == 0) return {};
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t count =
        std::clamp<std::size_t>(n / grain, 1, std::max<std::size_t>(per_thread, 1) * parallel_width());
    const std::size_t step = (n + count - 1) / count;
    return {n, (n + step - 1) / step, step};
}

// Calls body(begin, end) for each block of plan_blocks(n, grain) through
// parallel_for; a single block runs on the calling thread.
template <class Body>
void parallel_blocks(std::size_t n, std::size_t grain, Body&& body) {
    const Blocks blocks = plan_blocks(n, grain);
    if (blocks.count == 1) {
        body(std::size_t{0}, n);
        return;
    }
    parallel_for(blocks.count, [&](std::size_t b) { body(blocks.begin(b), blocks.end(b)); });
}

// Asks for huge pages over the whole 2 MiB pages inside a large region,
// where the system gives them only on request: its first touch then takes
// one fault per 2 MiB instead of one per 4 KiB. A refusal changes nothing.
// parallel_zero asks it for each region.
VEXO_CORE_EXPORT void advise_huge_pages(std::span<std::byte> region);

// Writes zero bytes over each region, spread over the pool in blocks of
// about 1 MiB. The first write to freshly allocated memory costs a page
// fault per page, which several threads take in a fraction of the time
// one thread needs; a later value-initialisation then finds the pages
// present.
VEXO_CORE_EXPORT void parallel_zero(std::span<const std::span<std::byte>> regions);

// The raw storage of an empty vector after reserve(n), as a region for
// parallel_zero; the elements are constructed later (resize).
template <class T>
std::span<std::byte> reserved_storage(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    return {reinterpret_cast<std::byte*>(v.data()), n * sizeof(T)};
}

// Grows the calling thread's heap by about `bytes` ahead of many small
// allocations. glibc grows the heap of a thread's own arena one page at a
// time, each step an mprotect that takes the process's memory-map lock, so
// workers that each allocate millions of small objects spend most of their
// time queueing on that lock. Allocating the room here in chunks below the
// mmap threshold and freeing it again grows the heap in large steps; the
// freed pages go back to the system but stay mapped for the allocations
// that follow. Costs a few allocations where the heap has room already.
VEXO_CORE_EXPORT void grow_thread_heap(std::size_t bytes);

// Gives an empty vector n value-initialised elements, its memory first
// touched by parallel_zero.
template <class T>
void parallel_resize(std::vector<T>& v, std::size_t n) {
    const std::span<std::byte> region = reserved_storage(v, n);
    parallel_zero({&region, 1});
    v.resize(n);
}

}  // namespace vexo
