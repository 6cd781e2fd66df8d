// Timelines: temporal file collections, timestep discovery, the parse, the
// frame builder, the timestep switch, the prefetch and stale builds.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "scenebinder_support.hpp"
#include "vexo/core/logging.hpp"

namespace {

using namespace scenebinder_test;
using namespace vexo::builder::scenebinder;
using vexo::logging::ScopedCapture;
namespace logging = vexo::logging;

// A point mark over data set 1 with fields x and t, fed by a fake engine.
struct TimelineFixture : ::testing::Test {
    DocBuilder b;
    VizLoader loader;
    // The loader gets this same engine in SetUp, so answers, options and hooks that a test changes
    // later take effect on its next fetch.
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    // Ids of the channels SetUp creates over the fields x and t. Zero stands for no channel, which
    // is how a test leaves a mark without a time axis.
    std::int64_t x = 0;
    std::int64_t t = 0;

    void SetUp() override {
        b.data(1, "series");
        b.field(1, "x");
        // The bounds 3 and 5 lie apart from most of the time values the tests feed in, so a
        // timeline read from the rows can be told from one stepped through the bounds.
        b.field(1, "t", models::DataType::INTEGER, models::Number(3), models::Number(5));
        x = b.numeric(1, "x");
        t = b.numeric(1, "t");
        loader.set_engine(engine);
        // The directory of this location is the base for the names in a collection: "t2.csv"
        // becomes "/ws/t2.csv".
        engine->declared = {
            EngineInput{.id = "1", .label = "series", .format = "CSV", .location = "/ws/a.csv"}};
    }
    // Resolves the document's references before the loader sees it. A test calls it after adding
    // its marks, and again when it adds more.
    void use() {
        b.resolve();
        loader.set_document(b.doc);
    }
    // Options are merged into those already declared, so a mode or delta from an earlier call
    // stays in force until it is overwritten. Several checks below depend on that carry-over.
    void collection(const std::string& files, std::map<std::string, std::string> extra = {}) {
        engine->declared[0].options.insert_or_assign("temporalFiles", files);
        for (auto& [k, v] : extra) engine->declared[0].options.insert_or_assign(k, v);
    }
};

TEST_F(TimelineFixture, FileCollectionsByPositionOrByTime) {
    auto mark = b.mark<models::PointMark>({.x = x});
    use();
    // Positions follow the order in which the files are listed, not a sort by name: t10 stays
    // ahead of t2. A label is the file name without directory and extension, so "sub/t3.csv" gives
    // "t3" while its path keeps the directory.
    collection("t10.csv|t2.csv|sub/t3.csv");
    auto index = loader._detect_file_collection(*mark);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->values(), (std::vector<Json>{0, 1, 2}));
    EXPECT_EQ(index->labels(), (std::vector<std::string>{"t10", "t2", "t3"}));
    EXPECT_EQ(index->source_type(), "file");
    EXPECT_EQ(index->file_for(2), "/ws/sub/t3.csv");

    // The trailing bar yields a second, empty name that still counts as an entry. Its label is
    // empty and its path is the base directory alone.
    collection("only.csv|");
    index = loader._detect_file_collection(*mark);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->count(), 2u);
    EXPECT_EQ(index->labels()[1], "");
    EXPECT_EQ(index->file_for(1), "/ws");

    // In this mode a value is the position times the delta in seconds: 0 * 3600 = 0.0 and 1 * 3600
    // = 3600.0. The file is still looked up by position, so file_for takes 1 and not 3600.
    collection("a.csv|b.csv", {{"collectionTimeMode", "time_based"}, {"collectionTimeDelta", "1h"}});
    index = loader._detect_file_collection(*mark);
    EXPECT_EQ(index->values(), (std::vector<Json>{0.0, 3600.0}));
    EXPECT_EQ(index->file_for(1), "/ws/b.csv");
    // The delta "1h" is still declared from the call above, so the mode alone decides here. The
    // match is exact: another letter case falls back to positions.
    for (const char* mode : {"Time_Based", "index"}) {
        collection("a.csv|b.csv", {{"collectionTimeMode", mode}});
        EXPECT_EQ(loader._detect_file_collection(*mark)->values(), (std::vector<Json>{0, 1}));
    }
    // An empty delta counts as none and gives positions, whereas a delta that is present but
    // cannot be read, such as "soon" below, throws.
    collection("a.csv|b.csv", {{"collectionTimeMode", "time_based"}, {"collectionTimeDelta", ""}});
    EXPECT_EQ(loader._detect_file_collection(*mark)->values(), (std::vector<Json>{0, 1}));
    collection("a.csv|b.csv", {{"collectionTimeDelta", "soon"}, {"collectionTimeMode", "time_based"}});
    EXPECT_THROW(loader._detect_file_collection(*mark), vexo::ValueError);

    // The unreadable delta "soon" is still declared, yet nothing throws: fewer than two entries
    // end the detection before the delta matters.
    for (const char* files : {"", "single.csv"}) {
        collection(files);
        EXPECT_EQ(loader._detect_file_collection(*mark), nullptr) << files;
    }
    loader.set_engine(nullptr);
    EXPECT_EQ(loader._detect_file_collection(*mark), nullptr);
}

TEST_F(TimelineFixture, TimestepDiscoveryFromDataOrBounds) {
    auto mark = b.mark<models::PointMark>({.x = x, .time = t});
    use();
    const auto time_ch = b.channel(t);
    // Duplicates and NaN are dropped and the rest is sorted, so 3, 1, NaN, 3, 2 becomes 1, 2, 3.
    engine->answers["1"] = table({{"t", Column::float64({3, 1, std::nan(""), 3, 2})}});
    EXPECT_EQ(loader._discover_timestep_values(time_ch), (std::vector<Json>{1.0, 2.0, 3.0}));
    EXPECT_TRUE(has_dataset(loader, "1"));  // fetched without a time

    // Without this the table fetched before would be served from the cache and the new answer
    // would not be seen.
    loader.clear_dataset_cache();
    engine->answers["1"] = table({{"t", Column::string({"b", "a", "c"})}});
    EXPECT_EQ(loader._discover_timestep_values(time_ch), (std::vector<Json>{"a", "b", "c"}));
    // A column with only NaN and a table without the column both give the single step 0. The
    // field's bounds 3 to 5 are not used as a substitute once a table has been fetched.
    for (auto answer :
         {table({{"t", Column::float64({std::nan("")})}}), table({{"other", Column::int64({1})}})}) {
        loader.clear_dataset_cache();
        engine->answers["1"] = answer;
        EXPECT_EQ(loader._discover_timestep_values(time_ch), std::vector<Json>{0});
    }
    EXPECT_EQ(loader._discover_timestep_values(nullptr), std::vector<Json>{0});

    // A time channel that no mark holds, in a document whose first mark has
    // no data set: the field's bounds, truncated.
    auto bare = std::make_shared<models::PointMark>(models::PointMark::Init{.id = 9, .name = "bare"});
    b.doc->marks.insert(b.doc->marks.begin(), bare);
    const auto unheld = b.channel(b.numeric(1, "t"));
    b.resolve();
    struct Bounds {
        std::optional<models::Number> lo, hi;
        std::vector<Json> want;
    };
    // Truncation goes toward zero: 2.7 to 5.9 steps from 2 to 5, and -1.5 starts at -1 rather than
    // -2. Reversed bounds or a missing one give the single step 0.
    const Bounds bounds[] = {{3, 5, {3, 4, 5}},     {7, 7, {7}}, {2.7, 5.9, {2, 3, 4, 5}},
                             {-1.5, 1, {-1, 0, 1}}, {5, 3, {0}}, {std::nullopt, 5, {0}}};
    for (const auto& c : bounds) {
        unheld->field()->field_min = c.lo;
        unheld->field()->field_max = c.hi;
        EXPECT_EQ(loader._discover_timestep_values(unheld), c.want);
    }

    // A range no host could step through is refused, also where its span
    // exceeds int64; ranges at the top of int64 step without overflow.
    struct Refused {
        double lo, hi;
        const char* message;
    };
    // The second span, 1.84e19, is beyond the int64 maximum of about 9.22e18, while the third,
    // about 9.2e18, still fits and is refused for its length alone. The messages print the bounds
    // as whole numbers, not with an exponent.
    const Refused refused[] = {
        {0, 1e6, "the time range 0 to 1000000 has too many timesteps"},
        {-9.2e18, 9.2e18, "the time range -9200000000000000000 to 9200000000000000000 has too many timesteps"},
        {-9.2e18, 1, "the time range -9200000000000000000 to 1 has too many timesteps"}};
    for (const auto& c : refused) {
        unheld->field()->field_min = models::Number(c.lo);
        unheld->field()->field_max = models::Number(c.hi);
        try {
            (void)loader._discover_timestep_values(unheld);
            ADD_FAILURE() << c.message;
        } catch (const vexo::ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Three steps that end exactly at the maximum. A loop that increments once more after the last
    // value would overflow here.
    const std::int64_t top = std::numeric_limits<std::int64_t>::max();
    unheld->field()->field_min = models::Number(top - 2);
    unheld->field()->field_max = models::Number(top);
    EXPECT_EQ(loader._discover_timestep_values(unheld), (std::vector<Json>{top - 2, top - 1, top}));

    // "__partition__" takes the values of a file-based index.
    time_ch->field()->name = "__partition__";
    // The cached table has no column of that name, so 0, 1, 2 can come only from this index; the
    // data would give the single step 0.
    loader.set_timestep_index(std::make_shared<TimestepIndex>(
        TimestepIndexInit{.values = {0, 1, 2}, .labels = {"a", "b", "c"}, .source_type = "file"}));
    EXPECT_EQ(loader._discover_timestep_values(time_ch), (std::vector<Json>{0, 1, 2}));
}

// A label that starts with "__JSFN__" gets the guard in front. One that already carries the guard
// gets a second, so two different values cannot end up with the same label. Other labels, such as
// "a", stay as they are.
TEST_F(TimelineFixture, TimestepLabelsAreNeutralisedWhileValuesStayAsFound) {
    const std::string guard = "\xE2\x80\x8B";
    b.field(1, "__partition__");
    b.mark<models::PointMark>({.x = x, .time = t});
    use();
    // Text time values: the labels are neutralised, the values filter the rows.
    engine->answers["1"] =
        table({{"x", Column::float64({1, 2, 3})}, {"t", Column::string({"__JSFN__b", guard + "__JSFN__b", "a"})}});
    auto frames = loader.parseChartDocToFrames();
    // The order is by bytes: the underscore (0x5F) sorts before "a" (0x61), and the guard's first
    // byte, 0xE2, after both.
    EXPECT_EQ(loader.timestep_index()->values(),
              (std::vector<Json>{"__JSFN__b", "a", guard + "__JSFN__b"}));
    EXPECT_EQ(loader.timestep_index()->labels(),
              (std::vector<std::string>{guard + "__JSFN__b", "a", guard + guard + "__JSFN__b"}));
    // The first step is "__JSFN__b", found in the row with x = 1. Its label equals the raw value
    // of the second row, so filtering by label instead of value would wrongly give x = 2.
    EXPECT_EQ(numbers(frames[0]->front()->x), std::vector<double>{1});

    // A collection's file names, with and without a time channel.
    for (auto time : {t, std::int64_t{0}}) {
        b.doc->marks.clear();
        // The loop variable serves only as a switch here: non-zero binds a new channel over
        // "__partition__", zero leaves the mark without a time channel.
        b.mark<models::PointMark>({.x = x, .time = time ? b.numeric(1, "__partition__") : 0});
        use();
        collection("__JSFN__d0.csv|" + guard + "__JSFN__d1.csv");
        engine->answers["1:t0"] = table({{"x", Column::float64({0})}});
        engine->answers["1:t1"] = table({{"x", Column::float64({1})}});
        frames = loader.parseChartDocToFrames();
        const std::vector<std::string> both = {guard + "__JSFN__d0", guard + guard + "__JSFN__d1"};
        // With a time channel both files are steps. Without one the index shrinks to the last
        // file, so only its label remains.
        EXPECT_EQ(loader.timestep_index()->labels(),
                  time ? both : std::vector<std::string>{both.back()});
    }
    collection("__JSFN__a.csv|b.csv", {{"collectionTimeMode", "time_based"}, {"collectionTimeDelta", "1h"}});
    EXPECT_EQ(loader._detect_file_collection(*b.doc->marks.front())->labels(),
              (std::vector<std::string>{guard + "__JSFN__a", "b"}));
    loader.close(true);
}

TEST_F(TimelineFixture, ParseBuildsTheFirstTimestepAndResetsEverything) {
    auto mark = b.mark<models::PointMark>({.x = x, .time = t});
    use();
    engine->answers["1"] = table({{"x", Column::float64({1, 2, 3, 4})}, {"t", Column::int64({5, 5, 6, 7})}});
    // Leftovers in both caches, under a key and a timestep that the document does not have, show
    // that the parse clears them.
    loader._cache_dataset("stale", table({}));
    loader._cache_put(99, std::make_shared<FrameList>());
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto result = loader.parseChartDocToFrames();
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0]->size(), 1u);
    const VizFrame& vf = *result[0]->front();
    EXPECT_EQ(vf.timestep, 5);
    EXPECT_EQ(vf.vizName, "UserFile_5");
    // Only the rows whose t equals the first step, 5, are kept: the first two of the four.
    EXPECT_EQ(numbers(vf.x), (std::vector<double>{1, 2}));
    EXPECT_EQ(vf.markType, "PointMark");
    EXPECT_EQ(vf.xDataType, "FLOAT");
    EXPECT_EQ(vf.coordinateSystem, "UNDEFINED");
    EXPECT_EQ(loader.timestep_index()->values(), (std::vector<Json>{5, 6, 7}));
    EXPECT_EQ(loader.timestep_index()->time_column(), "t");
    // The seed depends on the document's name, so parsing the same document again gives the same
    // seed.
    EXPECT_EQ(loader.seed(), document_seed("UserFile"));
    EXPECT_FALSE(has_dataset(loader, "stale"));
    EXPECT_EQ(loader.frame_cache().size(), 1u);
    // Both sides are pointers: the cache holds the very list that was returned, so a change to one
    // shows in the other.
    EXPECT_EQ(loader.frame_cache().at(5), result[0]);
    EXPECT_TRUE(log->contains(logging::INFO, "TimestepIndex built: 3 timesteps, source_type=column"));

    // A time step that occurs in no row skips the mark; a document without marks aborts.
    EXPECT_TRUE(loader._build_frames_for_timestep(42, 0)->empty());
    b.doc->marks.clear();
    log->clear();
    EXPECT_TRUE(loader.parseChartDocToFrames().empty());
    EXPECT_TRUE(log->contains(logging::ERROR, "No marks defined in ChartDoc. Aborting"));
    // The caches are reset before the check for marks, so an aborted parse also leaves no frames
    // of the previous document behind.
    EXPECT_TRUE(loader.frame_cache().empty());
}

// The timeline is that of the first mark with a time channel, whichever
// place it holds, read from its own data set; the time channels of other
// marks over other fields add their values.
TEST_F(TimelineFixture, ATimeChannelOnAnyMarkGivesTheTimeline) {
    b.data(2, "steps");
    b.field(2, "y");
    // The bounds 0 to 9 would give ten steps. The shorter timelines expected below show that the
    // rows are read instead.
    b.field(2, "s", models::DataType::INTEGER, models::Number(0), models::Number(9));
    b.field(2, "u", models::DataType::INTEGER, models::Number(0), models::Number(9));
    const std::int64_t y = b.numeric(2, "y"), s = b.numeric(2, "s"), u = b.numeric(2, "u");
    b.mark<models::PointMark>({.x = x});
    b.mark<models::PointMark>({.x = y, .time = s});
    use();
    engine->declared.push_back(EngineInput{.id = "2", .label = "steps", .format = "CSV", .location = "/ws/b.csv"});
    // The values 7, 8 and 9 of t must not reach the timeline, because no mark binds that field.
    engine->answers["1"] = table({{"x", Column::float64({1, 2, 3})}, {"t", Column::int64({7, 8, 9})}});
    engine->answers["2"] = table({{"y", Column::float64({1, 2, 3, 4})}, {"s", Column::int64({4, 2, 4, 3})},
                                  {"u", Column::int64({9, 2, 1, 1})}});
    const auto frames = loader.parseChartDocToFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(loader.timestep_index()->values(), (std::vector<Json>{2, 3, 4}));
    EXPECT_EQ(loader.timestep_index()->time_column(), "s");
    // The first step: every row of the mark without a time channel, the
    // rows of the first step of the other.
    ASSERT_EQ(frames[0]->size(), 2u);
    EXPECT_EQ(numbers((*frames[0])[0]->x), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(numbers((*frames[0])[1]->x), (std::vector<double>{2}));

    // A third mark over another time field adds its steps.
    b.mark<models::PointMark>({.x = y, .time = u});
    use();
    (void)loader.parseChartDocToFrames();
    // The union of both fields, sorted: s gives 2, 3, 4 and u gives 1, 2, 9. The shared value 2
    // appears once.
    EXPECT_EQ(loader.timestep_index()->values(), (std::vector<Json>{1, 2, 3, 4, 9}));
}

TEST_F(TimelineFixture, MissingSourcesAreListedOnceAndMarksWithoutDataAreLeftOut) {
    // The engine has no answer for this data set. Two marks use it, yet it is listed once; the
    // fourth mark has no channel at all. Of the four marks only the first yields a frame.
    b.data(2, "");
    b.field(2, "v");
    b.mark<models::PointMark>({.x = x});
    b.mark<models::PointMark>({.x = b.numeric(2, "v")});
    b.mark<models::PointMark>({.x = b.numeric(2, "v")});
    b.mark<models::PointMark>({});
    use();
    engine->answers["1"] = table({{"x", Column::float64({1})}});
    const auto frames = loader.parseChartDocToFrames();
    EXPECT_EQ(frames[0]->size(), 1u);
    EXPECT_EQ(loader.missing_sources(), std::vector<std::string>{"2"});  // empty name: the id
    // A switch to another timestep after the parse must not add the same source a second time.
    loader.materialize_timestep(7);
    EXPECT_EQ(loader.missing_sources(), std::vector<std::string>{"2"});
}

TEST_F(TimelineFixture, ACollectionWithoutTimeChannelShowsTheLastFileItNames) {
    auto mark = b.mark<models::PointMark>({.x = x});
    use();
    collection("day0.csv|day1.csv|day2.csv");
    engine->answers["1:t0"] = table({{"x", Column::float64({0})}});
    engine->answers["1:t1"] = table({{"x", Column::float64({1})}});
    engine->answers["1:t2"] = table({{"x", Column::float64({2})}});
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto frames = loader.parseChartDocToFrames();
    ASSERT_EQ(loader.user_warnings().size(), 1u);
    EXPECT_EQ(
        loader.user_warnings()[0],
        "The input is a temporal file collection with 3 files, but no mark has its time channel bound to the "
        "__partition__ field. Only the last file (day2) was loaded. The user should be told that their data "
        "was detected as a sequence but the visualization is showing a single frame. To fix this, set the "
        "time channel to __partition__.");
    EXPECT_TRUE(log->contains(logging::WARNING, "Only the last file (day2) was loaded."));
    // The narrowed index keeps the value 2 but has a single position. file_for therefore takes
    // position 0, while the engine is asked for time 2; mixing up the two would load the wrong
    // file.
    EXPECT_EQ(loader.timestep_index()->values(), std::vector<Json>{2});
    EXPECT_EQ(loader.timestep_index()->file_for(0), "/ws/day2.csv");
    // The frame comes from day2, the file the warning names.
    ASSERT_EQ(frames[0]->size(), 1u);
    EXPECT_EQ(numbers(frames[0]->front()->x), std::vector<double>{2});
    EXPECT_EQ(engine->calls().back().time, Json(2));
}

TEST_F(TimelineFixture, ACollectionWithATimeChannelIsTheTimeline) {
    b.field(1, "__partition__");
    b.mark<models::PointMark>({.x = x, .time = b.numeric(1, "__partition__")});
    use();
    collection("day0.csv|day1.csv");
    engine->answers["1:t0"] = table({{"x", Column::float64({0})}});
    engine->answers["1:t1"] = table({{"x", Column::float64({1, 1})}});
    ScopedCapture log("vexo.builder", logging::INFO);
    const auto frames = loader.parseChartDocToFrames();
    EXPECT_TRUE(loader.user_warnings().empty());
    EXPECT_TRUE(log->contains(logging::INFO, "TimestepIndex built from file collection: 2 timesteps"));
    EXPECT_EQ(numbers(frames[0]->front()->x), std::vector<double>{0});
    // Only the second file has two rows, so the size shows which file the switch loaded.
    EXPECT_EQ(loader.materialize_timestep(1)->front()->x.size(), 2u);
    loader.close(true);
}

TEST_F(TimelineFixture, PrefetchSubmitsNextThenPreviousAndSwitchesUseTheFinishedBuild) {
    b.mark<models::PointMark>({.x = x, .time = t});
    use();
    std::vector<std::int64_t> ts = {0, 1, 2, 3, 4};
    engine->answers["1"] = table({{"x", Column::float64({0, 1, 2, 3, 4})}, {"t", Column::int64(ts)}});
    loader.parseChartDocToFrames();
    EXPECT_EQ(loader.prefetch_pool(), nullptr);  // the parse prefetches nothing

    ScopedCapture log("vexo.builder", logging::DEBUG);
    auto at2 = loader.materialize_timestep(2);
    EXPECT_EQ(numbers(at2->front()->x), std::vector<double>{2});
    const auto msgs = log->messages();
    const auto next = std::find(msgs.begin(), msgs.end(), "Pre-fetching timestep 3 (offset +1)");
    const auto previous = std::find(msgs.begin(), msgs.end(), "Pre-fetching timestep 1 (offset -1)");
    ASSERT_NE(next, msgs.end());
    ASSERT_NE(previous, msgs.end());
    EXPECT_LT(next, previous);
    ASSERT_EQ(loader.prefetch_futures().size(), 2u);
    // Both builds must be finished here. Otherwise the switch to 3 could find its task still
    // running, and the harvest of 1 would depend on timing.
    for (auto& [value, task] : loader.prefetch_futures()) task->wait();

    // A finished background build is taken as it is: no build, no cache hit.
    log->clear();
    const std::size_t calls_before = engine->calls().size();
    auto at3 = loader.materialize_timestep(3);
    // Background builds carry the seed of the parse, so a frame does not depend on which thread
    // built it.
    EXPECT_EQ(at3->front()->seed, *loader.seed());
    EXPECT_EQ(numbers(at3->front()->x), std::vector<double>{3});
    EXPECT_FALSE(log->contains("Cache hit"));
    EXPECT_TRUE(loader.frame_cache().contains(1));  // harvested by the scheduling
    EXPECT_TRUE(loader.prefetch_futures().contains(4));
    EXPECT_FALSE(loader.prefetch_futures().contains(2));  // cached: not submitted again
    EXPECT_EQ(engine->calls().size(), calls_before);     // every build read the cached table

    // At the last position only the previous one is a candidate, and it is cached.
    loader.prefetch_futures().at(4)->wait();
    // The cached neighbour is 3, put there by the switch above. With no position 5 there is
    // nothing left to submit, hence no message.
    log->clear();
    loader.materialize_timestep(4);
    EXPECT_FALSE(log->contains("Pre-fetching"));
    loader.close(true);
}

// A collection of four files whose first mark has its time channel on
// "__partition__", and a second mark on data set 2.
struct CollectionFixture : TimelineFixture {
    void SetUp() override {
        TimelineFixture::SetUp();
        b.data(2, "d2");
        b.field(2, "v");
        b.field(1, "__partition__");
        b.mark<models::PointMark>({.x = x, .time = b.numeric(1, "__partition__")});
        b.mark<models::PointMark>({.x = b.numeric(2, "v")});
        use();
        collection("a.csv|b.csv|c.csv|d.csv");
        // Each file's x equals its position, so a frame shows which file it came from.
        for (int pos = 0; pos < 4; ++pos) {
            engine->answers["1:t" + std::to_string(pos)] = table({{"x", Column::float64({double(pos)})}});
        }
        engine->answers["2"] = table({{"v", Column::float64({9})}});
    }
};

TEST_F(CollectionFixture, BackgroundBuildsRunOnTheNamedWorkerThread) {
    loader.parseChartDocToFrames();
    // Drops the calls of the parse, which has already built step 0, so that only those of the
    // switch and its background builds are counted.
    engine->clear_calls();
    loader.materialize_timestep(1);  // built here; 2 then 0 in the background, 0 being cached already
    // Waits for the worker to finish what was submitted, so the list of calls is complete before
    // it is read.
    loader.close(true);
    std::vector<std::pair<std::string, bool>> seen;  // key, on this thread
    for (const auto& call : engine->calls()) {
        seen.emplace_back(call.identifier + ":t" + vexo::text_of(*call.time),
                          call.thread == std::this_thread::get_id());
        if (call.thread != std::this_thread::get_id()) {
            EXPECT_EQ(call.thread_name, "ts-prefetch_0");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"1:t1", true}, {"2:t1", true}, {"1:t2", false}, {"2:t2", false}}));
}

TEST_F(CollectionFixture, AParseCancelsQueuedBuildsAndDropsWhatStaleBuildsWouldStore) {
    Gate gate;
    std::atomic<int> worker_calls{0};
    // Acts on the worker's calls only, so that the parse on this thread runs undisturbed. The
    // first such call blocks at the gate; later ones for data set 2 fail, whether it is asked for
    // by id or by name.
    engine->on_call = [&](const EngineCall& call) {
        if (call.thread_name != "ts-prefetch_0") return;
        if (worker_calls++ == 0) gate.wait();
        if (call.identifier == "2" || call.identifier == "d2") throw vexo::RuntimeError("stale build");
    };
    loader.parseChartDocToFrames();
    loader.materialize_timestep(2);  // the worker starts 3 and blocks inside the engine; 1 waits
    // Makes sure the worker is inside build 3 before the queue is examined. As there is one
    // worker, build 1 cannot start while that call is held.
    gate.await_waiters(1);
    // A handle of its own, because the parse empties the map and the task's state is checked
    // afterwards.
    const auto queued = loader.prefetch_futures().at(1);
    EXPECT_EQ(queued->status(), PrefetchTask::Status::Pending);

    // This parse runs while the worker is still blocked, so it must not wait for the running
    // build: the gate opens only further down, and the test would hang.
    loader.parseChartDocToFrames();
    EXPECT_TRUE(queued->cancelled());
    EXPECT_TRUE(loader.prefetch_futures().empty());
    const auto scalings_after_parse = b.doc->space.to_json();
    // With the scalings back at their defaults, a late write by the stale build would show up in
    // the check below.
    b.doc->space = models::Space::defaults();

    // The stale build now gets data set 1 at time 3 (which it would cache and
    // whose scalings it would write back) and no data set 2 (which it would
    // list as missing).
    gate.open();
    // The gate has to be open before this wait, or the worker would stay blocked and the call
    // would not return. The hook refers to the gate and the counter on this stack, so the worker
    // must be done before they go out of scope.
    loader.close(true);
    // The cancelled build of step 1 would have raised this count.
    EXPECT_EQ(worker_calls.load(), 3);  // 1:t3, then 2 by id and by name
    EXPECT_TRUE(loader.missing_sources().empty());
    EXPECT_FALSE(has_dataset(loader, "1:t3"));
    // The table fetched by the newer parse stays cached; only what the stale build brought is
    // dropped.
    EXPECT_TRUE(has_dataset(loader, "1:t0"));
    EXPECT_FALSE(b.doc->space.xSpatialScaling.is_set());
    // Confirms that a build of this document does settle a number here, so the unset scaling above
    // is not simply the normal outcome.
    EXPECT_TRUE(scalings_after_parse["xSpatialScaling"].is_number());
}

TEST_F(TimelineFixture, BackgroundBuildsReadTheScalingsOfTheirSnapshotAndNeverWriteTheDocument) {
    b.field(1, "y");
    b.mark<models::PointMark>({.x = x, .y = b.numeric(1, "y"), .time = t});
    use();
    std::vector<std::int64_t> ts = {0, 1, 2};
    engine->answers["1"] = table({{"x", Column::float64({0, 4, 8})},
                                  {"y", Column::float64({0, 1, 2})},
                                  {"t", Column::int64(ts)}});
    auto& space = b.doc->space;
    // One scaling is given and the other left undefined: the parse must keep 3.0 and fill in only
    // the y scaling.
    space.set("xSpatialScaling", 3.0);
    loader.parseChartDocToFrames();
    // The parse settled the undefined scalings into the document.
    EXPECT_EQ(space.xSpatialScaling.value(), 3.0);
    ASSERT_TRUE(space.ySpatialScaling.is_set());
    const double settled_y = space.ySpatialScaling.value();

    loader.materialize_timestep(1);  // the worker builds 2 from the snapshot taken here
    // The reference leads into the document, so this wipes the live scalings. The frames of step 2
    // must still carry 3.0 and the settled y value, which by then exist only in the snapshot.
    space = models::Space::defaults();
    ASSERT_TRUE(loader.prefetch_futures().contains(2));
    const auto frames = loader.prefetch_futures().at(2)->result();
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ(frames->front()->xScaling, 3.0);
    EXPECT_EQ(frames->front()->yScaling, settled_y);
    loader.close(true);
    EXPECT_FALSE(space.xSpatialScaling.is_set());
    EXPECT_FALSE(space.ySpatialScaling.is_set());
}

TEST_F(TimelineFixture, AFailedBackgroundBuildIsBuiltAgainOnRequest) {
    auto mark = b.mark<models::PointMark>({.x = x, .time = t});
    use();
    std::vector<std::int64_t> ts = {0, 1};
    engine->answers["1"] = table({{"x", Column::float64({0, 1})}, {"t", Column::int64(ts)}});
    loader.parseChartDocToFrames();
    // The exception stays in the task: waiting for it does not throw, and the switch below builds
    // the step itself instead of passing the error on.
    loader._submit_prefetch(1, []() -> FrameListPtr { throw vexo::RuntimeError("worker failed"); });
    loader.prefetch_futures().at(1)->wait();
    const auto frames = loader.materialize_timestep(1);
    EXPECT_EQ(numbers(frames->front()->x), std::vector<double>{1});
    EXPECT_TRUE(loader.frame_cache().contains(1));
    loader.close(true);
}

TEST_F(TimelineFixture, AFinishedBuildReplacesACachedEntryButTheHarvestKeepsIt) {
    b.mark<models::PointMark>({.x = x, .time = t});
    use();
    std::vector<std::int64_t> ts = {0, 1, 2, 3};
    engine->answers["1"] = table({{"x", Column::float64({0, 1, 2, 3})}, {"t", Column::int64(ts)}});
    loader.parseChartDocToFrames();
    // These lists are all empty, so only their addresses tell them apart. The checks below compare
    // pointers.
    const auto cached1 = std::make_shared<FrameList>();
    const auto cached3 = std::make_shared<FrameList>();
    loader._cache_put(1, cached1);
    loader._cache_put(3, cached3);
    const auto built1 = std::make_shared<FrameList>();
    const auto built3 = std::make_shared<FrameList>();
    loader._submit_prefetch(1, [&] { return built1; });
    loader._submit_prefetch(3, [&] { return built3; });
    loader.prefetch_futures().at(1)->wait();
    loader.prefetch_futures().at(3)->wait();

    // A finished task for the requested step takes precedence over the cache. For the other steps
    // the harvest only fills gaps: step 3 keeps its cached list, and its task is removed all the
    // same.
    EXPECT_EQ(loader.materialize_timestep(1), built1);  // taken, replacing the cached list
    EXPECT_EQ(loader.frame_cache().at(1), built1);
    EXPECT_EQ(loader.frame_cache().at(3), cached3);  // harvested, but 3 was cached already
    EXPECT_FALSE(loader.prefetch_futures().contains(3));
    loader.close(true);
}

TEST_F(TimelineFixture, WithoutAnIndexTheFrameCacheKeepsTheLastTen) {
    auto mark = b.mark<models::PointMark>({.x = x});
    use();
    engine->answers["1"] = table({{"x", Column::float64({1})}});
    ScopedCapture log("vexo.builder", logging::DEBUG);
    // Eleven steps against a limit of ten, so adding 10 pushes out 0, the oldest. As no parse has
    // made an index, there are no neighbours to prefetch and no pool is created.
    for (int v = 0; v < 11; ++v) loader.materialize_timestep(v);
    EXPECT_EQ(loader.frame_cache().size(), 10u);
    EXPECT_FALSE(loader.frame_cache().contains(0));
    EXPECT_TRUE(log->contains(logging::DEBUG, "Evicted timestep 0 from frame cache"));
    EXPECT_EQ(loader.prefetch_pool(), nullptr);
    // Without a parse the seed is the current time in seconds.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Step 10 was built last, so its seed lies closest to the present. The tolerance of five
    // seconds covers the time between the build and this check.
    EXPECT_NEAR(static_cast<double>(loader.frame_cache().at(10)->front()->seed), static_cast<double>(now), 5.0);
}

}  // namespace
