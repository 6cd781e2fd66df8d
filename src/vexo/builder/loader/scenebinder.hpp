// The scene loader: turns a ChartDoc and the data that the data-pipeline
// engine serves into frames, one VizFrame per mark and timestep.
//
//   VizLoader loader;
//   loader.vs = std::make_shared<models::ChartDoc>(doc);
//   auto timesteps = loader.parseChartDocToFrames("/ws/specifications.xml");
//   loader.currentFrame = timesteps.at(0);
//   auto frames = loader.materialize_timestep(loader.timestep_index->values().at(1));
//
// Threads. The host's thread runs construction, the parse, the timestep
// switch, the prefetch scheduling, the frame cache and close(). One worker
// thread (named "ts-prefetch_0") builds the frames of neighbouring
// timesteps. A build works on a snapshot of the loader's document, engine
// and timestep index taken on the host's thread when it starts, so the
// host may replace those members while a background build runs. The worker
// and the host share:
//   - the dataset cache, only under `_cache_lock`, which is held for map
//     operations and never across an engine call;
//   - the list of missing sources, behind its own lock (missing_sources()
//     returns a copy);
//   - the document's four spatial scalings, read and written back under a
//     lock of the document (document_lock()).
// Every parse starts a new generation. A background build started under an
// older generation still runs to its end, but what it would store in the
// dataset cache, the missing sources or the document's scalings is dropped;
// its frames never reach the frame cache.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/loader/timestep_index.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"
#include "vexo/project/project.hpp"

namespace loomwright {
class Loomwright;
}

namespace vexo::builder {

using TablePtr = std::shared_ptr<const Table>;
using FramePtr = std::shared_ptr<VizFrame>;
using FrameList = std::vector<FramePtr>;
using FrameListPtr = std::shared_ptr<FrameList>;

// ----------------------------------------------------------------- engine

// One input declaration of the data-pipeline engine.
struct EngineInput {
    Json id = nullptr;                                   // as declared: a text or an integer
    Json label = nullptr;                                // compared with a data set's name
    std::string name = {};                               // the input's own name (never compared)
    std::string format = {};                             // "CSV", "JSON", "MHD" ...
    std::optional<std::string> location = std::nullopt;  // path text of the data file
    // "temporalFiles", "collectionTimeMode", "collectionTimeDelta", ...
    OrderedMap<std::string, std::string> options = {};
};

// What the engine answers for a data set: nothing, a table, or JSON (a
// mapping is one record, a list holds records).
using EngineAnswer = std::variant<std::monostate, TablePtr, Json>;

// The loader's view of the data-pipeline engine. Implementations must serve
// inputs() and get_dataset() from two threads at once.
class VEXO_SCENEBINDER_EXPORT DataEngine {
public:
    virtual ~DataEngine();
    // Runs the pipeline.
    virtual void run() = 0;
    // The input declarations, in declaration order.
    [[nodiscard]] virtual std::vector<EngineInput> inputs() const = 0;
    // A data set by id or name; `time` selects a timestep of it (the
    // position of a file in a temporal collection).
    virtual EngineAnswer get_dataset(const std::string& identifier, const std::optional<Json>& time) = 0;
};

// Makes the engine of a workspace from its pipeline file.
using EngineFactory = std::function<std::shared_ptr<DataEngine>(const std::string& pipeline_file,
                                                                const std::filesystem::path& workspace_path)>;

// The engine of the loomwright library, from a pipeline file and its workspace.
VEXO_SCENEBINDER_EXPORT std::shared_ptr<DataEngine> make_loomwright_engine(
    const std::string& pipeline_file, const std::filesystem::path& workspace_path);

// An engine over a Loomwright the caller made (the one-call render entry
// hands its own engine to the loader this way).
VEXO_SCENEBINDER_EXPORT std::shared_ptr<DataEngine> wrap_loomwright(
    std::shared_ptr<loomwright::Loomwright> engine);

// ---------------------------------------------------------- prefetch pool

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

// ------------------------------------------------------------------ loader

// What feeds a mark: its data set, and for files that a mark's builder
// reads itself (images and volumes), the file.
struct DataSourceResolution {
    std::shared_ptr<models::Data> data_source;
    bool is_direct_format = false;
    std::optional<std::string> file_path;
};

namespace detail {
// Bound of the frame cache of a new loader (timesteps).
inline constexpr std::size_t DEFAULT_CACHE_SIZE = 10;
// Bound of the dataset cache of a new loader (tables).
inline constexpr std::size_t DEFAULT_DATASET_CACHE_SIZE = 20;
// Row count above which a frame's table is sampled, and the sample's size.
inline constexpr std::size_t SAMPLE_COUNT = 1'000'000;
}  // namespace detail

// The lock that guards a document's spatial scalings.
VEXO_SCENEBINDER_EXPORT std::mutex& document_lock(const models::ChartDoc* doc);

using FrameCache = OrderedMap<Json, FrameListPtr, JsonKeyHash>;
using DatasetCache = OrderedMap<std::string, TablePtr>;
using PrefetchMap = OrderedMap<Json, std::shared_ptr<PrefetchTask>, JsonKeyHash>;

class VEXO_SCENEBINDER_EXPORT VizLoader {
public:
    // Sets the fields below; starts no thread, opens no file, starts no engine.
    VizLoader();
    // Shuts the prefetch pool down and joins its worker (and those of pools
    // that close() let go).
    ~VizLoader();
    VizLoader(const VizLoader&) = delete;
    VizLoader& operator=(const VizLoader&) = delete;

    // ---- Fields, in the order construction sets them
    std::shared_ptr<project::Project> project;  // closed by close()
    std::shared_ptr<models::ChartDoc> vs;       // the document being built
    Json resulting_symbols;                     // held for the host
    std::optional<std::vector<FrameListPtr>> timesteps;
    FrameListPtr currentFrame;
    std::shared_ptr<DataEngine> loomwright;
    std::shared_ptr<const TimestepIndex> timestep_index;
    FrameCache frame_cache;  // least recently used first
    std::size_t max_cache_size = detail::DEFAULT_CACHE_SIZE;
    DatasetCache _dataset_cache;  // guarded by _cache_lock
    std::size_t _dataset_cache_max = detail::DEFAULT_DATASET_CACHE_SIZE;
    std::mutex _cache_lock;
    std::unique_ptr<PrefetchPool> _prefetch_executor;
    PrefetchMap _prefetch_futures;

    // Set by each parse: the document's seed.
    std::optional<std::int64_t> _seed;
    // User-facing texts of the last parse (the build driver moves them to
    // the journal): warnings, and errors such as a failed engine start.
    std::vector<std::string> user_warnings;
    std::vector<std::string> user_errors;
    // Makes the engine when a parse starts one; make_loomwright_engine by default.
    EngineFactory engine_factory;

    // Labels of the data sets the engine did not serve, each once, since the
    // last parse began. A copy; safe while a background build adds to it.
    [[nodiscard]] std::vector<std::string> missing_sources() const;

    // ---- Shutdown
    // Shuts the prefetch pool down without waiting (queued and running
    // builds still run; with `wait`, waits for them), then closes the
    // attached project with close_project(false). The loader stays usable.
    void close(bool wait = false);

    // ---- Engine
    void _ensure_loomwright(const std::string& spec_file);
    [[nodiscard]] std::optional<EngineInput> _find_loomwright_input(const models::Data& data_source) const;

    // ---- Names
    [[nodiscard]] static std::string _get_data_type_str(models::DataType data_type);
    [[nodiscard]] static std::string _get_data_type_str(const Json& data_type);
    [[nodiscard]] static std::string _format_label(const std::optional<std::string>& label);
    static void computeMarkName(VizFrame& vf, const models::Mark& mark);

    // ---- Per-frame steps
    void computeLegend(VizFrame& vf, const models::Mark& mark);
    void computeScales(VizFrame& vf, const models::Mark& mark);
    TablePtr computeVectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered,
                            std::int64_t primary_data_id = -1);
    bool computeColoring(VizFrame& vf, const TablePtr& df_filtered, const models::Mark& mark,
                         std::int64_t primary_data_id = -1);
    void computeAdditionnalVectors(VizFrame& vf, const models::Mark& mark,
                                   const TablePtr& df_filtered = nullptr);
    std::optional<Column> _load_supplementary_channel_data(const std::shared_ptr<models::Channel>& channel,
                                                           VizFrame& vf, std::size_t primary_row_count);
    void _load_choropleth_geometry(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);
    void _load_node_vectors(VizFrame& vf, const models::Mark& mark);
    void _load_extra_channel(VizFrame& vf, const std::shared_ptr<models::Channel>& channel,
                             const std::string& attr_name, const TablePtr& df_filtered);
    void _load_candle_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);
    void _load_line_band_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);
    void _load_flow_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);
    void _load_parallel_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);
    void _load_partition_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);
    void _load_quiverglyph_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered);

    // ---- Data
    void _cache_dataset(const std::string& key, TablePtr df);
    TablePtr _get_dataset(const models::Data& data_source, const std::optional<Json>& time = std::nullopt);
    [[nodiscard]] DataSourceResolution _resolve_data_source(const models::Mark& mark) const;

    // ---- Timesteps and frames
    FrameListPtr _build_frames_for_timestep(const Json& time_step, std::int64_t seed);
    std::shared_ptr<TimestepIndex> _detect_file_collection(const models::Mark& first_mark) const;
    std::vector<Json> _discover_timestep_values(const std::shared_ptr<models::Channel>& time_ch);
    std::vector<FrameListPtr> parseChartDocToFrames(
        const std::optional<std::string>& spec_file = std::nullopt);
    FrameListPtr materialize_timestep(const Json& timestep_value);
    void _schedule_prefetch(const Json& current_value);
    void _cache_put(const Json& key, FrameListPtr frames);

private:
    // What one build reads of the loader, taken on the host's thread.
    struct Context {
        std::shared_ptr<models::ChartDoc> vs;
        std::shared_ptr<DataEngine> engine;
        std::shared_ptr<const TimestepIndex> index;
        std::uint64_t generation = 0;
    };
    struct Discovery {
        std::vector<Json> values;
        bool datetime = false;
    };

    [[nodiscard]] Context context() const;

    [[nodiscard]] std::optional<EngineInput> find_input(const Context& ctx, const models::Data& ds) const;
    [[nodiscard]] DataSourceResolution resolve(const Context& ctx, const models::Mark& mark) const;
    [[nodiscard]] std::shared_ptr<TimestepIndex> detect_collection(const Context& ctx,
                                                                   const models::Mark& first_mark) const;
    Discovery discover(const Context& ctx, const std::shared_ptr<models::Channel>& time_ch);
    TablePtr get_dataset(const Context& ctx, const models::Data& ds, const std::optional<Json>& time);
    void cache_dataset(const std::string& key, TablePtr df, std::uint64_t generation);
    void add_missing_source(const Context& ctx, const std::string& label);
    FrameListPtr build_frames(const Context& ctx, const Json& time_step, std::int64_t seed);

    TablePtr vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df,
                     std::int64_t primary_data_id, bool colouring_follows);
    bool coloring(const Context& ctx, VizFrame& vf, const TablePtr& df, const models::Mark& mark,
                  std::int64_t primary_data_id);
    void scales(const Context& ctx, VizFrame& vf, const models::Mark& mark);
    void legend(const Context& ctx, VizFrame& vf, const models::Mark& mark) const;
    void additional(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    std::optional<Column> supplementary(const Context& ctx, const std::shared_ptr<models::Channel>& channel,
                                        VizFrame& vf, std::size_t primary_row_count);
    void extra_channel(const Context& ctx, VizFrame& vf, const std::shared_ptr<models::Channel>& channel,
                       const std::string& attr_name, const TablePtr& df);
    void node_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark);
    void choropleth_geometry(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    void candle_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    void line_band_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    void flow_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    void parallel_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    void partition_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);
    void quiverglyph_vectors(const Context& ctx, VizFrame& vf, const models::Mark& mark, const TablePtr& df);

    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex missing_mutex_;
    std::vector<std::string> missing_sources_;
    // Pools that close() shut down; their workers are joined at destruction.
    std::vector<std::unique_ptr<PrefetchPool>> retired_pools_;
};

// ------------------------------------------------------- loader helpers

// The small computations of the loader's per-frame steps, exposed for tests
// and for the builders that mirror them.
namespace scenebinder {

// Label text -> position (0.0, 1.0 ...), as the discrete steps build it.
using LabelMap = std::unordered_map<std::string, double>;

// A scaling value as a number: integers (booleans as 1 or 0) and floating-
// point numbers as doubles; -1.0 for anything else ("UNDEFINED", null,
// texts, even numeric ones).
VEXO_SCENEBINDER_EXPORT double _to_num(const Json& val);

// High minus low bound of a channel; 0.0 without a channel or a bound.
VEXO_SCENEBINDER_EXPORT double get_extent_from_channel(const models::Channel* channel);

// Second minus first element of a two-element array of numbers; 0.0 for
// null, another length or a null element.
VEXO_SCENEBINDER_EXPORT double get_extent_from_bounds(const Json& bounds);

// Whether the channel's field belongs to the primary data set (or to none).
VEXO_SCENEBINDER_EXPORT bool _is_primary_channel(const models::Channel* channel,
                                                 std::int64_t primary_data_id);

// The text form discrete values sort by.
VEXO_SCENEBINDER_EXPORT std::string _text_sort_key(const Json& x);

// The code of a value in a label map; 0.0 when its text is not there.
VEXO_SCENEBINDER_EXPORT double _label_code(const Json& x, const LabelMap& l_map);

// The seed of a document: 64-bit FNV-1a of the name's bytes, masked with
// 2147483647. The same name gives the same seed in every run and build.
VEXO_SCENEBINDER_EXPORT std::int64_t document_seed(std::string_view name);

// "a|b||c" -> "a", "b", "", "c": every entry kept, none trimmed.
VEXO_SCENEBINDER_EXPORT std::vector<std::string> split_entries(std::string_view text);

// The folder part of a path text, lexically ("/data/in/a.csv" -> "/data/in",
// "a.csv" -> ".").
VEXO_SCENEBINDER_EXPORT std::string parent_text(std::string_view path);

// A folder and an entry joined lexically: "." components and empty ones
// vanish, ".." components stay, an absolute entry stands for itself.
VEXO_SCENEBINDER_EXPORT std::string join_lexically(std::string_view base, std::string_view entry);

// The last component of a path without its last suffix ("day1.tar.gz" ->
// "day1.tar"); a leading dot is no suffix (".hidden" stays whole).
VEXO_SCENEBINDER_EXPORT std::string path_stem(std::string_view path);

// A GeoJSON-like geometry mapping ("type" and "coordinates", or
// "geometries" for a collection) of a WKB geometry given as bytes or as
// hexadecimal text, read through GEOS. ValueError when GEOS cannot read it.
VEXO_SCENEBINDER_EXPORT Json wkb_to_mapping(std::string_view wkb);
VEXO_SCENEBINDER_EXPORT Json hex_wkb_to_mapping(std::string_view hex);

}  // namespace scenebinder

}  // namespace vexo::builder
