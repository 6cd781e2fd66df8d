// Data-parallel loops: every task once, errors, nesting, concurrent
// callers, block plans, the parallel first touch of vectors and the
// growth of a thread's heap.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/parallel.hpp"

namespace vexo {
namespace {

// Runs a loop of `count` tasks and checks that each ran exactly once.
void expect_each_task_once(std::size_t count) {
    std::vector<std::atomic<int>> runs(count);
    parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
}

TEST(ParallelFor, EveryTaskRunsOnceAndTheWorkSpreads) {
    for (const std::size_t count : {0, 1, 2, 7, 1000, 100000}) {
        SCOPED_TRACE(count);
        expect_each_task_once(count);
    }
    ASSERT_GE(parallel_width(), 1u);
    if (parallel_width() == 1) GTEST_SKIP() << "one CPU: nothing to spread";
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallel_for(200, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_GT(threads.size(), 1u);
}

// Runs loops with room for about two more thread stacks of 8 MB than the
// process holds, until the pool has tried to start all its workers (each
// loop waits for those that took part in it); exits 0 when every task ran
// once in every loop.
[[noreturn]] void loop_with_little_address_space() {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
    std::fclose(statm);
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{20} << 20);
    struct rlimit address_space {};
    address_space.rlim_cur = limit;
    address_space.rlim_max = limit;
    if (::setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(3);
    for (int round = 0; round < 100; ++round) {
        std::vector<std::atomic<int>> runs(100);
        parallel_for(runs.size(), [&](std::size_t i) {
            runs[i].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(10));
        });
        for (const auto& run : runs) {
            if (run.load() != 1) std::_Exit(4);
        }
    }
    std::_Exit(0);
}

// Where the system gives no more threads (here: too little address space
// for their stacks), the loops still run every task, on the threads there
// are, and the process goes on instead of ending in std::terminate.
TEST(ParallelForDeathTest, LoopsRunWhenNoMoreThreadsCanStart) {
    if (parallel_width() == 1) GTEST_SKIP() << "one CPU: the pool starts no thread";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps memory of its own as it goes, which a limit on address space denies";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose pool is not made yet
    EXPECT_EXIT(loop_with_little_address_space(), ::testing::ExitedWithCode(0), "");
}

// The workers (threads other than the caller's) that loops of tasks that
// each take a while ran on: their names, and the most that one loop took.
struct Workers {
    std::set<std::string> names;
    std::size_t most_in_a_loop = 0;
};

Workers workers_of_loops() {
    Workers out;
    const auto caller = std::this_thread::get_id();
    // A few loops: the workers a loop asks for may not be up in time for it.
    for (int round = 0; round < 3; ++round) {
        std::mutex mutex;
        std::set<std::thread::id> ids;
        parallel_for(400, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            if (std::this_thread::get_id() == caller) return;
            char name[16] = {};
            ::pthread_getname_np(::pthread_self(), name, sizeof name);
            const std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
            out.names.insert(name);
        });
        out.most_in_a_loop = std::max(out.most_in_a_loop, ids.size());
    }
    return out;
}

// In a fresh process: VEXO_THREADS sets the width, read once; a call sets
// it again for the loops after it, 0 back to the variable's; a loop uses
// no more threads than the width, each worker named. Exits 0 when all hold.
[[noreturn]] void widths_from_the_environment_and_a_call() {
    ::setenv("VEXO_THREADS", "3", 1);
    if (parallel_width() != 3) std::_Exit(2);
    ::setenv("VEXO_THREADS", "9", 1);
    if (parallel_width() != 3) std::_Exit(3);
    const auto fits = [](const Workers& workers, std::size_t width) {
        if (workers.most_in_a_loop == 0 || workers.most_in_a_loop > width - 1) return false;
        return std::all_of(workers.names.begin(), workers.names.end(),
                           [](const std::string& n) { return n.starts_with("vexo-pool-"); });
    };
    if (!fits(workers_of_loops(), 3)) std::_Exit(4);
    set_parallel_width(6);
    if (parallel_width() != 6 || !fits(workers_of_loops(), 6)) std::_Exit(5);
    set_parallel_width(1);
    if (parallel_width() != 1 || workers_of_loops().most_in_a_loop != 0) std::_Exit(6);
    set_parallel_width(0);
    if (parallel_width() != 3 || !fits(workers_of_loops(), 3)) std::_Exit(7);
    std::_Exit(0);
}

// In a fresh process: a VEXO_THREADS that names no number of threads is
// warned about by name and the CPUs' number is taken.
[[noreturn]] void a_wrong_width_in_the_environment(const char* value) {
    ::setenv("VEXO_THREADS", value, 1);
    std::string said;
    logging::get_logger("vexo").add_sink([&](const logging::LogRecord& record) { said += record.message; });
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) std::_Exit(4);
    if (parallel_width() != std::min<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&cpus)), kMaxParallelWidth))
        std::_Exit(2);
    if (said.find(std::string("VEXO_THREADS=") + value + " is not a number of threads from 1 to 64") ==
        std::string::npos)
        std::_Exit(3);
    std::_Exit(0);
}

TEST(ParallelWidthDeathTest, TheEnvironmentSetsItOnceAndACallSetsItAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose width is not read yet
    EXPECT_EXIT(widths_from_the_environment_and_a_call(), ::testing::ExitedWithCode(0), "");
    for (const char* value : {"0", "65", "many", "-2", "4x"}) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(a_wrong_width_in_the_environment(value), ::testing::ExitedWithCode(0), "");
    }
}

TEST(ParallelWidth, ACallPastTheBoundIsRefused) {
    const std::size_t before = parallel_width();
    EXPECT_THROW(set_parallel_width(kMaxParallelWidth + 1), ValueError);
    EXPECT_EQ(parallel_width(), before);
}

TEST(ParallelFor, AnExceptionReachesTheCallerAndThePoolStaysUsable) {
    EXPECT_THROW(parallel_for(64,
                              [](std::size_t i) {
                                  if (i % 10 == 3) throw std::runtime_error("task failed");
                              }),
                 std::runtime_error);
    try {
        parallel_for(1, [](std::size_t) { throw std::logic_error("alone"); });
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "alone");
    }
    expect_each_task_once(1000);
}

TEST(ParallelFor, NestedLoopsRunOnTheBodysThreadAndConcurrentCallersAllFinish) {
    std::atomic<int> foreign{0};
    std::vector<std::atomic<int>> inner(16 * 50);
    parallel_for(16, [&](std::size_t outer) {
        const auto self = std::this_thread::get_id();
        parallel_for(50, [&](std::size_t i) {
            inner[outer * 50 + i].fetch_add(1);
            if (std::this_thread::get_id() != self) foreign.fetch_add(1);
        });
    });
    EXPECT_TRUE(std::all_of(inner.begin(), inner.end(), [](const auto& n) { return n.load() == 1; }));
    EXPECT_EQ(foreign.load(), 0);

    std::vector<std::thread> callers;
    std::vector<std::vector<std::atomic<int>>> runs(4);
    for (auto& r : runs) r = std::vector<std::atomic<int>>(5000);
    for (std::size_t c = 0; c < runs.size(); ++c) {
        callers.emplace_back([&, c] {
            for (int repeat = 0; repeat < 20; ++repeat) {
                parallel_for(250, [&](std::size_t i) { runs[c][repeat * 250 + i].fetch_add(1); });
            }
        });
    }
    for (auto& t : callers) t.join();
    for (const auto& r : runs) {
        EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](const auto& n) { return n.load() == 1; }));
    }
}

TEST(ParallelBlocks, BlocksCoverTheRangeInOrder) {
    struct Case {
        std::size_t n, grain, per_thread = 1;
    };
    const Case cases[] = {{0, 10},   {1, 10},         {19, 10},           {20, 10},     {1000, 1},
                          {1000, 0}, {1 << 20, 1000}, {1 << 20, 1000, 4}, {1000, 1, 4}, {1000, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " / " + std::to_string(c.grain) + " x " +
                     std::to_string(c.per_thread));
        const Blocks blocks = plan_blocks(c.n, c.grain, c.per_thread);
        if (c.n == 0) {
            EXPECT_EQ(blocks.count, 0u);
            continue;
        }
        ASSERT_GE(blocks.count, 1u);
        const std::size_t most = std::max<std::size_t>(c.per_thread, 1) * parallel_width();
        EXPECT_LE(blocks.count, most);
        // Items enough for more blocks than threads: they get them.
        if (c.per_thread > 1 && parallel_width() > 1 && c.n / std::max<std::size_t>(c.grain, 1) >= most) {
            EXPECT_GT(blocks.count, parallel_width());
        }
        if (c.n < 2 * std::max<std::size_t>(c.grain, 1)) {
            EXPECT_EQ(blocks.count, 1u);
        }
        EXPECT_EQ(blocks.begin(0), 0u);
        EXPECT_EQ(blocks.end(blocks.count - 1), c.n);
        for (std::size_t b = 0; b < blocks.count; ++b) {
            EXPECT_LT(blocks.begin(b), blocks.end(b));
            if (b + 1 < blocks.count) {
                EXPECT_EQ(blocks.end(b), blocks.begin(b + 1));
                EXPECT_GE(blocks.end(b) - blocks.begin(b), std::max<std::size_t>(c.grain, 1));
            }
        }
        std::vector<std::atomic<int>> seen(c.n);
        parallel_blocks(c.n, c.grain, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
        });
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& k) { return k.load() == 1; }));
    }
}

// The writable size of the mapping that holds `address`, from /proc/self/maps.
std::size_t writable_mapping_around(const void* address) {
    std::ifstream maps("/proc/self/maps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, perms) != 3) continue;
        if (at >= from && at < to) return perms[1] == 'w' ? to - from : 0;
    }
    return 0;
}

TEST(GrowThreadHeap, AThreadsHeapStaysGrownForTheAllocationsThatFollow) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the heap's growth is glibc's";
#else
    // A fresh thread gets an arena of its own with a small heap; grown, its
    // next small allocation lies in a writable mapping of at least the
    // asked size, though the room was freed again.
    constexpr std::size_t kGrowth = std::size_t{16} << 20;
    std::size_t before = 0, after = 0;
    std::thread([&] {
        void* first = std::malloc(64);
        before = writable_mapping_around(first);
        grow_thread_heap(kGrowth);
        void* next = std::malloc(64);
        after = writable_mapping_around(next);
        std::free(next);
        std::free(first);
    }).join();
    EXPECT_LT(before, kGrowth);
    EXPECT_GE(after, kGrowth);
#endif
}

TEST(ParallelZero, RegionsAreZeroedAndVectorsValueInitialised) {
    std::vector<unsigned char> a(3 * (1 << 20) + 123, 0xFF);
    std::vector<unsigned char> b(10, 0xFF);
    const std::span<std::byte> regions[] = {std::as_writable_bytes(std::span(a)),
                                            std::as_writable_bytes(std::span(b).first(7)),
                                            std::span<std::byte>()};
    parallel_zero(regions);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](unsigned char c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 7, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(b[7], 0xFF);  // outside the region

    std::vector<double> numbers;
    parallel_resize(numbers, 3'000'000);
    ASSERT_EQ(numbers.size(), 3'000'000u);
    EXPECT_TRUE(std::all_of(numbers.begin(), numbers.end(), [](double d) { return d == 0.0; }));
    std::vector<std::string> texts;
    parallel_resize(texts, 1'000'000);
    ASSERT_EQ(texts.size(), 1'000'000u);
    EXPECT_TRUE(std::all_of(texts.begin(), texts.end(), [](const std::string& s) { return s.empty(); }));
    texts[5] = std::string(100, 'x');  // a usable string, on the heap
    EXPECT_EQ(texts[5].size(), 100u);
}

}  // namespace
}  // namespace vexo
