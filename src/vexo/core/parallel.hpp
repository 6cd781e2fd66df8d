// Data-parallel loops over a process-wide pool of worker threads.
//
// The pool starts on first use with one thread fewer than the CPUs the
// process may run on; the calling thread does its share of the work. One
// loop runs on the pool at a time: a loop started from inside a loop body,
// or while another thread's loop holds the pool, runs its tasks on the
// calling thread alone. Either way every task runs exactly once before the
// call returns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

#include "vexo/export/core.h"

namespace vexo {

// The number of threads a loop may use, the calling thread included
// (at least 1).
VEXO_CORE_EXPORT std::size_t parallel_width();

// Calls body(i) once for each i in [0, count), spread over the pool, and
// returns when every call has returned. Calls run in no fixed order and at
// the same time. When calls throw, the tasks not yet started are skipped
// and one of the exceptions is rethrown here.
VEXO_CORE_EXPORT void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

// Splits [0, n) into consecutive blocks of at least `grain` items (the
// last may be shorter), at most parallel_width() of them, and calls
// body(begin, end) for each through parallel_for.
template <class Body>
void parallel_blocks(std::size_t n, std::size_t grain, Body&& body) {
    if (n == 0) return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t blocks = std::clamp<std::size_t>(n / grain, 1, parallel_width());
    const std::size_t step = (n + blocks - 1) / blocks;
    if (blocks == 1) {
        body(std::size_t{0}, n);
        return;
    }
    parallel_for(blocks, [&](std::size_t b) {
        const std::size_t begin = b * step;
        if (begin < n) body(begin, std::min(n, begin + step));
    });
}

}  // namespace vexo
