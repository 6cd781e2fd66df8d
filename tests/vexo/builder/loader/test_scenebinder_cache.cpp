// The loader's caches, its lock discipline, the prefetch pool and close().
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "scenebinder_support.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;

// The n frames are separate default-built objects. The tests tell lists apart by pointer or by
// length, so the frames need no content.
FrameListPtr frames_of(int n) {
    auto out = std::make_shared<FrameList>();
    for (int i = 0; i < n; ++i) out->push_back(std::make_shared<VizFrame>());
    return out;
}

// Copies the keys in the cache's own iteration order, which runs from least to most recently used,
// so back() is the entry used last.
std::vector<Json> keys(const FrameCache& cache) {
    std::vector<Json> out;
    for (const auto& [k, v] : cache) out.push_back(k);
    return out;
}

TEST(FrameCache, PutReplacesEvictsLeastRecentlyUsedAndLogsEachEviction) {
    VizLoader loader;
    EXPECT_EQ(loader.frame_cache_size(), 10u);
    ScopedCapture log("vexo.builder", logging::DEBUG);
    // Keys 0 to 9 fill the cache exactly to its bound of 10, so nothing may be evicted yet.
    for (int t = 0; t < 10; ++t) loader._cache_put(t, frames_of(1));
    EXPECT_TRUE(log->empty());

    // Replacing a key keeps the size, makes it most recent and logs nothing.
    auto replacement = frames_of(2);
    loader._cache_put(0, replacement);
    EXPECT_EQ(loader.frame_cache().size(), 10u);
    EXPECT_EQ(keys(loader.frame_cache()).back(), 0);
    EXPECT_EQ(loader.frame_cache().at(0), replacement);
    EXPECT_TRUE(log->empty());

    // An eleventh key evicts the least recently used one: 1 (0 was renewed).
    loader._cache_put(10, frames_of(1));
    EXPECT_FALSE(loader.frame_cache().contains(1));
    EXPECT_TRUE(loader.frame_cache().contains(0));
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Evicted timestep 1 from frame cache"});

    // Lowering the bound takes effect at the next put, oldest first, one line each.
    log->clear();
    loader.set_frame_cache_size(3);
    // The order is now 2 to 9, 0, 10. Key 11 makes eleven entries, and cutting them to three
    // removes 2 through 9, hence eight lines.
    loader._cache_put(11, frames_of(1));
    EXPECT_EQ(keys(loader.frame_cache()), (std::vector<Json>{0, 10, 11}));
    EXPECT_EQ(log->size(), 8u);
    EXPECT_EQ(log->messages().front(), "Evicted timestep 2 from frame cache");

    // A bound of 0 evicts the new entry too.
    log->clear();
    loader.set_frame_cache_size(0);
    loader._cache_put(12, frames_of(1));
    EXPECT_TRUE(loader.frame_cache().empty());
    // The entries left from before, 0, 10 and 11, go first and 12 itself goes last, which makes
    // four lines.
    EXPECT_EQ(log->size(), 4u);
    EXPECT_EQ(log->messages().back(), "Evicted timestep 12 from frame cache");
}

TEST(FrameCache, HitReturnsTheStoredListItself) {
    VizLoader loader;
    auto stored = frames_of(1);
    loader._cache_put("a", stored);
    ScopedCapture log("vexo.builder", logging::DEBUG);
    auto hit = loader.materialize_timestep("a");
    // This compares shared pointers, so it asks for the same list object and not for an equal
    // copy. A change made through one hit is therefore visible to the next.
    EXPECT_EQ(hit, stored);
    hit->front()->vizName = "changed";
    EXPECT_EQ(loader.materialize_timestep("a")->front()->vizName, "changed");
    EXPECT_TRUE(log->contains(logging::DEBUG, "Cache hit for timestep a"));
}

// The fake engine's answers are keyed by identifier, with ":t" and the time added for a timed
// request. The tables start with different values, 1, 3 and 0, so a mixed-up key shows in the
// cell.
struct DatasetFixture : ::testing::Test {
    VizLoader loader;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    models::RawData ds7{models::RawData::Init{.id = 7, .name = "sales"}};

    void SetUp() override {
        loader.set_engine(engine);
        engine->answers["7"] = table({{"a", Column::int64({1, 2})}});
        engine->answers["7:t3"] = table({{"a", Column::int64({3})}});
        engine->answers["7:t0"] = table({{"a", Column::int64({0})}});
    }
};

TEST_F(DatasetFixture, KeysHoldTheTimeAndAHitAsksNoEngine) {
    const auto plain = loader._get_dataset(ds7);
    const auto t3 = loader._get_dataset(ds7, Json(3));
    // Time 0 needs its own key, "7:t0". If it were taken for no time, the result would be the
    // plain table, whose first cell is 1.
    const auto t0 = loader._get_dataset(ds7, Json(0));
    EXPECT_EQ(loader.dataset_cache_keys(), (std::vector<std::string>{"7", "7:t3", "7:t0"}));
    EXPECT_EQ(t0->column("a").cell(0), 0);
    EXPECT_EQ(t3->column("a").cell(0), 3);
    EXPECT_EQ(engine->calls().size(), 3u);
    // The engine got the id as text, and the time as given.
    EXPECT_EQ(engine->calls()[1].identifier, "7");
    EXPECT_EQ(engine->calls()[1].time, Json(3));

    // A hit returns the stored table, moves it to the recent end, asks nothing.
    EXPECT_EQ(loader._get_dataset(ds7), plain);
    EXPECT_EQ(loader.dataset_cache_keys().back(), "7");
    EXPECT_EQ(engine->calls().size(), 3u);
    // ... even without an engine.
    loader.set_engine(nullptr);
    // With the engine gone, the table can come from the cache alone, so the lookup has to happen
    // before an engine is needed.
    EXPECT_EQ(loader._get_dataset(ds7, Json(3)), t3);
}

TEST_F(DatasetFixture, EmptyTablesAreCachedAndAbsentAnswersAreNot) {
    // An empty JSON list becomes a table with no rows, which counts as an answer and is cached,
    // unlike the null result for data set 9 below.
    engine->answers["8"] = Json::array();
    models::RawData ds8{models::RawData::Init{.id = 8, .name = "empty"}};
    const auto empty = loader._get_dataset(ds8);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->num_rows(), 0u);
    EXPECT_TRUE(has_dataset(loader, "8"));

    models::RawData ds9{models::RawData::Init{.id = 9, .name = "nothing"}};
    ScopedCapture log("vexo.builder");
    EXPECT_EQ(loader._get_dataset(ds9), nullptr);
    EXPECT_EQ(loader._get_dataset(ds9), nullptr);
    EXPECT_FALSE(has_dataset(loader, "9"));
    EXPECT_EQ(engine->calls().size(), 5u);  // 8 once; 9 by id and by name, twice
    // A missing answer is not a failure, so the four requests for 9 leave no line in the log.
    EXPECT_TRUE(log->empty());
}

TEST_F(DatasetFixture, StoringATwentyFirstKeyEvictsTheLeastRecentlyUsedSilently) {
    for (int id = 1; id <= 20; ++id)
        engine->answers[std::to_string(id)] = table({{"v", Column::int64({id})}});
    std::vector<models::RawData> sets;
    for (int id = 1; id <= 21; ++id) sets.emplace_back(models::RawData::Init{.id = id});
    engine->answers["21"] = table({{"v", Column::int64({21})}});
    // Stores keys 1 to 20, which is exactly the bound. Once key 1 has been read again, key 2 is
    // the oldest, so storing key 21 pushes out 2.
    for (int id = 1; id <= 20; ++id) loader._get_dataset(sets[id - 1]);
    loader._get_dataset(sets[0]);  // key 1 becomes the most recent
    ScopedCapture log("vexo.builder", logging::DEBUG);
    loader._get_dataset(sets[20]);
    EXPECT_EQ(loader.dataset_cache_keys().size(), 20u);
    EXPECT_TRUE(has_dataset(loader, "1"));
    EXPECT_FALSE(has_dataset(loader, "2"));
    EXPECT_TRUE(log->empty());

    loader.set_dataset_cache_size(0);
    // With a bound of 0, the entry being stored is dropped along with the older ones.
    loader._cache_dataset("x", table({}));
    EXPECT_TRUE(loader.dataset_cache_keys().empty());
}

TEST_F(DatasetFixture, TheLockIsNeverHeldDuringAnEngineCall) {
    // The engine checks from another thread whether the dataset cache can
    // be read (which takes the loader's lock) while it is being called.
    std::vector<bool> free_during_call;
    std::vector<std::thread> probes;
    engine->on_call = [&](const EngineCall&) {
        // The promise is shared with the probe thread because the wait below may time out, and the
        // probe must then still be able to set it after this callback has returned.
        auto read = std::make_shared<std::promise<void>>();
        auto done = read->get_future();
        probes.emplace_back([&loader = loader, read] {
            (void)loader.dataset_cache_keys();
            read->set_value();
        });
        // If the loader held its lock here, the probe could not finish until the engine call
        // returned. The time limit turns that deadlock into a false entry which the test can
        // report.
        free_during_call.push_back(done.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    };
    engine->fail["7"] = "id lookup failed";  // id request fails, name request follows
    engine->answers["sales"] = table({{"a", Column::int64({5})}});
    ScopedCapture log("vexo.builder");
    const auto df = loader._get_dataset(ds7);
    ASSERT_NE(df, nullptr);
    EXPECT_EQ(df->column("a").cell(0), 5);
    for (auto& probe : probes) probe.join();
    // One entry belongs to the failed request by id, the other to the request by name that follows
    // it.
    EXPECT_EQ(free_during_call, (std::vector<bool>{true, true}));
    // Found by name, cached under the id.
    EXPECT_TRUE(has_dataset(loader, "7"));
    EXPECT_EQ(log->messages(), std::vector<std::string>{"Failed to load dataset ID '7': id lookup failed"});
}

// -------------------------------------------------------------- the pool

TEST(PrefetchPool, RunsOneTaskAtATimeOnItsNamedWorkerAndCancelsQueuedWork) {
    PrefetchPool pool("ts-prefetch");
    EXPECT_EQ(pool.thread_name(), "ts-prefetch_0");
    Gate gate;
    std::vector<std::string> names;
    std::mutex names_mutex;
    auto record = [&] {
        std::lock_guard lock(names_mutex);
        names.push_back(thread_name());
    };
    auto first = pool.submit([&] {
        record();
        gate.wait();
        return frames_of(1);
    });
    auto second = pool.submit([&] {
        record();
        return frames_of(2);
    });
    auto third = pool.submit([&] {
        record();
        return frames_of(3);
    });
    // Until the first task stands at the gate it might still be queued, and then running() would
    // be false and cancel() would succeed.
    gate.await_waiters(1);
    EXPECT_TRUE(first->running());
    EXPECT_FALSE(first->cancel());  // started: runs on
    EXPECT_TRUE(second->cancel());  // queued: stopped
    EXPECT_TRUE(second->done());
    EXPECT_THROW((void)second->result(), CancelledError);
    gate.open();
    // The third task is the last to run, so once its result is here the worker has finished
    // writing to names.
    EXPECT_EQ(third->result()->size(), 3u);
    EXPECT_EQ(first->result()->size(), 1u);
    EXPECT_EQ(names, (std::vector<std::string>{"ts-prefetch_0", "ts-prefetch_0"}));

    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    auto failing = pool.submit([]() -> FrameListPtr { throw vexo::ValueError("bad build"); });
    failing->wait();
    EXPECT_EQ(failing->status(), PrefetchTask::Status::Failed);
    EXPECT_THROW((void)failing->result(), vexo::ValueError);

    pool.shutdown();
    EXPECT_THROW(pool.submit([] { return frames_of(0); }), vexo::RuntimeError);
}

// Notes the save flag of each close_project call, then passes the call on so that the project is
// really closed.
class RecordingProject : public vexo::project::Project {
public:
    explicit RecordingProject(const std::filesystem::path& root) : Project("Project", "owner", root) {}
    void close_project(bool save) override {
        saves.push_back(save);
        Project::close_project(save);
    }
    std::vector<bool> saves;
};

TEST(Close, ShutsThePoolDownWithoutWaitingAndClosesTheProject) {
    VizLoader fresh;
    fresh.close();  // no pool, no project: nothing happens
    EXPECT_EQ(fresh.prefetch_pool(), nullptr);

    VizLoader loader;
    auto project = std::make_shared<RecordingProject>(std::filesystem::temp_directory_path());
    loader.set_project(project);
    Gate gate;
    std::atomic<bool> finished{false};
    auto running = loader._submit_prefetch(0, [&] {
        gate.wait();
        finished = true;
        return frames_of(1);
    });
    auto queued = loader._submit_prefetch(1, [&] { return frames_of(2); });
    EXPECT_NE(loader.prefetch_pool(), nullptr);
    // The first task must have started before close() is called, so that the test meets one
    // running and one queued task.
    gate.await_waiters(1);

    const auto start = std::chrono::steady_clock::now();
    loader.close();  // returns while the task still runs
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The gate is still shut, so the task cannot have finished. A close that joined the worker
    // would not have returned at all.
    EXPECT_FALSE(finished);
    EXPECT_EQ(loader.prefetch_pool(), nullptr);
    EXPECT_EQ(project->saves, std::vector<bool>{false});
    EXPECT_EQ(loader.project(), project);  // stays attached

    loader.close();  // a second close only closes the project again
    EXPECT_EQ(project->saves, (std::vector<bool>{false, false}));

    // Queued and running work still completes; close(true) joins the worker.
    gate.open();
    // The pool pointer has been null since the first close, yet this call still joins the old
    // worker, so the loader has to keep hold of a pool it has shut down. The gate must be open
    // first, or the join would not end.
    loader.close(/*wait=*/true);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(queued->done());
    EXPECT_EQ(queued->result()->size(), 2u);
}

}  // namespace
