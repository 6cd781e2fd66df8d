// The loader's data access: the engine, the least-recently-used cache of
// the data sets it served, the parse generation, the sources it did not
// serve, and the resolution of a mark's data source.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/loader/dataengine.hpp"
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

// What feeds a mark: its data set, and for files that a mark's builder
// reads itself (images and volumes), the file.
struct DataSourceResolution {
    std::shared_ptr<models::Data> data_source;
    bool is_direct_format = false;
    std::optional<std::string> file_path;
};

// The engine input of a data set: the first whose id text is the data
// set's id, else the first labelled like its name; none without an engine.
VEXO_SCENEBINDER_EXPORT std::optional<EngineInput> find_engine_input(DataEngine* engine,
                                                                     const models::Data& data_source);

// The data set of a mark: the first of its x, y, z, colour and size
// channels bound to one, then the first of all its resolved slots, then
// (for a Voxel) the document's first data set; a direct format when the
// engine declares it in one of the image and volume formats.
VEXO_SCENEBINDER_EXPORT DataSourceResolution resolve_data_source(const StepInput& in, const models::Mark& mark);

using DatasetCache = OrderedMap<std::string, TablePtr>;

// Thread rules: set_engine, set_capacity, begin_generation, clear and
// ensure_engine belong to the host's thread; get, put, peek, the views,
// the missing sources and the read errors and warnings may be used from any
// thread. The cache is guarded by one lock, held for map operations and
// never across an engine call.
class VEXO_SCENEBINDER_EXPORT DatasetStore {
public:
    // ---- Host's thread
    // An engine set with `workspace` is the store's own, started from that
    // workspace folder's pipeline; one set without is the host's.
    void set_engine(std::shared_ptr<DataEngine> engine, std::optional<std::filesystem::path> workspace = std::nullopt);
    [[nodiscard]] const std::shared_ptr<DataEngine>& engine() const { return engine_; }
    // The workspace folder the store's own engine was started for; nullopt
    // for the host's engine and without an engine.
    [[nodiscard]] const std::optional<std::filesystem::path>& engine_workspace() const { return engine_workspace_; }
    // Starts the engine of the specification's workspace from the pipeline
    // file beside it, unless the host's engine or one of that workspace
    // runs: an own engine of another workspace is dropped first, so a
    // specification is never read through another workspace's pipeline.
    // The user-facing error when it fails.
    std::optional<std::string> ensure_engine(const std::string& spec_file, const EngineFactory& factory);
    // The bound of the cache, applied at the next store.
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    // Starts a new parse generation: the cache and the missing sources are
    // emptied, and what builds of earlier generations would store is dropped.
    void begin_generation();
    [[nodiscard]] std::uint64_t generation() const { return generation_.load(); }
    // Empties the cache.
    void clear();

    // ---- Any thread
    // The table of a data set (at a timestep of a collection), cached under
    // "<id>" or "<id>:t<time>"; asked of `engine` by id text, then by name.
    TablePtr get(DataEngine* engine, std::uint64_t generation, const models::Data& data_source,
                 const std::optional<Json>& time);
    // Stores a table as most recent, evicting the least recently used ones
    // beyond the bound; nothing when `generation` is not the current one.
    void put(const std::string& key, TablePtr df, std::uint64_t generation);
    // A cached table without touching its recency; null when absent.
    [[nodiscard]] TablePtr peek(const std::string& key) const;
    // The cached keys, least recently used first.
    [[nodiscard]] std::vector<std::string> keys() const;
    // Lists a label once, unless `generation` is not the current one.
    void add_missing(const std::string& label, std::uint64_t generation);
    [[nodiscard]] std::vector<std::string> missing() const;
    // Why a mark is not drawn, by mark id: the first reason each, kept
    // for the current generation, in the order they came.
    void add_mark_error(std::int64_t mark_id, const std::string& text, std::uint64_t generation);
    [[nodiscard]] std::vector<std::pair<std::int64_t, std::string>> mark_errors() const;
    // Why the engine served no table for a data set ("the data set points
    // cannot be read: <the engine's error>"), by the label add_missing
    // takes; kept for the current generation, the first error each.
    [[nodiscard]] OrderedMap<std::string, std::string> read_errors() const;
    // The engine's warnings of the current generation ("the data set
    // points: <the engine's warning>"), each once.
    [[nodiscard]] std::vector<std::string> read_warnings() const;

private:
    // Records what `get` learnt from the engine, unless `generation` is not
    // the current one.
    void add_read_error(const std::string& label, const std::string& error, std::uint64_t generation);
    void add_read_warnings(std::vector<std::string> warnings, std::uint64_t generation);

    std::shared_ptr<DataEngine> engine_;
    std::optional<std::filesystem::path> engine_workspace_;
    std::atomic<std::size_t> capacity_{detail::DEFAULT_DATASET_CACHE_SIZE};
    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex cache_mutex_;
    DatasetCache cache_;
    mutable std::mutex missing_mutex_;  // also guards the read errors and warnings
    std::vector<std::string> missing_;
    OrderedMap<std::string, std::string> read_errors_;
    std::vector<std::string> read_warnings_;
    std::vector<std::pair<std::int64_t, std::string>> mark_errors_;
};

}  // namespace vexo::builder
