// The scene loader: turns a ChartDoc and the data that the data-pipeline
// engine serves into frames, one VizFrame per mark and timestep.
//
//   VizLoader loader;
//   loader.set_document(std::make_shared<models::ChartDoc>(doc));
//   auto timesteps = loader.parseChartDocToFrames("/ws/specifications.xml");
//   loader.set_current_frame(timesteps.at(0));
//   auto frames = loader.materialize_timestep(loader.timestep_index()->values().at(1));
//
// Its parts, each usable on its own:
//   DatasetStore  the engine, the dataset cache, the parse generation and
//                 the missing sources (datasetstore.hpp);
//   Timeline      file collections, timestep discovery, the timestep index
//                 (timeline.hpp);
//   Prefetcher    the worker thread and the futures of its builds
//                 (prefetcher.hpp);
//   the steps     build_frames and the per-frame steps, free functions over
//                 a StepInput (framesteps.hpp); the keys they write into a
//                 frame's extraData are in vexo/builder/frame/framekeys.hpp.
//
// Threads. One host thread at a time runs the methods of the loader: the
// setters, the parse, the timestep switch, the prefetch scheduling, the
// frame cache and close(). A build (a parse, a timestep switch, a build
// entry of the driver) holds the loader for its thread while it runs
// (LoaderUse); the setters, the parse, the switch and close() called from
// another thread meanwhile throw BuildError with the code `loader_in_use`
// and touch nothing. Between builds the loader may pass from one thread to
// another. One worker thread (named "ts-prefetch_0") builds the frames
// of neighbouring timesteps. A build works on a snapshot (BuildContext)
// taken on the host's thread when it starts: the document, the engine, the
// timestep index and the document's four spatial scalings; so the host may
// replace the document, the engine or the index while a background build
// runs. A build only reads the document, and never its space: the
// scalings are settled into the document by the host, after the builds it
// runs itself (the parse's first timestep among them) and in
// computeScales, and a background build uses those of its snapshot. The
// host may change the document's space at any time, but nothing else of a
// document while a background build reads it. The worker and the host share only the DatasetStore:
//   - the dataset cache, under the store's lock, which is held for map
//     operations and never across an engine call;
//   - the list of missing sources, behind its own lock (missing_sources()
//     returns a copy).
// Every parse starts a new generation. A background build started under an
// older generation still runs to its end, but what it would store in the
// dataset cache or the missing sources is dropped; its frames never reach
// the frame cache.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/loader/build_error.hpp"
#include "vexo/builder/loader/dataengine.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/framesteps.hpp"
#include "vexo/builder/loader/prefetcher.hpp"
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/builder/loader/timeline.hpp"
#include "vexo/builder/loader/timestep_index.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"
#include "vexo/project/project.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder {

using FrameCache = OrderedMap<Json, FrameListPtr, JsonKeyHash>;

class VizLoader;

// Holds a loader for the calling thread while it lives: the thread's build
// owns the loader, and may take it again inside (a callback of the build
// that uses the loader). Made while another thread holds the loader, it
// throws BuildError with the code `loader_in_use`, having changed nothing.
class VEXO_SCENEBINDER_EXPORT LoaderUse {
public:
    explicit LoaderUse(const VizLoader& loader);
    ~LoaderUse();
    LoaderUse(const LoaderUse&) = delete;
    LoaderUse& operator=(const LoaderUse&) = delete;

private:
    const VizLoader& loader_;
};

class VEXO_SCENEBINDER_EXPORT VizLoader {
public:
    // Starts no thread, opens no file, starts no engine.
    VizLoader();
    // Joins the prefetch worker (and those of pools that close() let go).
    ~VizLoader();
    VizLoader(const VizLoader&) = delete;
    VizLoader& operator=(const VizLoader&) = delete;

    // ---- What the host sets
    // The project close() closes.
    void set_project(std::shared_ptr<project::Project> project) {
        const LoaderUse use(*this);
        project_ = std::move(project);
    }
    [[nodiscard]] const std::shared_ptr<project::Project>& project() const { return project_; }
    // The document being built.
    void set_document(std::shared_ptr<models::ChartDoc> doc) {
        const LoaderUse use(*this);
        vs_ = std::move(doc);
    }
    [[nodiscard]] const std::shared_ptr<models::ChartDoc>& document() const { return vs_; }
    // The data-pipeline engine. One the host sets is used for every parse
    // and never replaced by the loader. Without one, a parse of a
    // specification file starts the engine of the file's workspace (the
    // pipeline file beside it) as the loader's own, and a later parse of a
    // file of another workspace starts that workspace's in its place. An
    // engine set with `workspace` is the loader's own for that folder, as
    // if the loader had started it there.
    void set_engine(std::shared_ptr<DataEngine> engine, std::optional<std::filesystem::path> workspace = std::nullopt) {
        const LoaderUse use(*this);
        datasets_.set_engine(std::move(engine), std::move(workspace));
    }
    [[nodiscard]] const std::shared_ptr<DataEngine>& engine() const { return datasets_.engine(); }
    // Whether the engine is the loader's own (started for a workspace) rather than the host's.
    [[nodiscard]] bool owns_engine() const { return datasets_.engine_workspace().has_value(); }
    // Makes the engine when a parse starts one; make_loomwright_engine by default.
    void set_engine_factory(EngineFactory factory) {
        const LoaderUse use(*this);
        engine_factory_ = std::move(factory);
    }
    // The timestep index; each parse builds its own.
    void set_timestep_index(std::shared_ptr<const TimestepIndex> index) {
        const LoaderUse use(*this);
        timeline_.set_index(std::move(index));
    }
    [[nodiscard]] const std::shared_ptr<const TimestepIndex>& timestep_index() const { return timeline_.index(); }
    // Bounds of the frame cache (timesteps) and of the dataset cache
    // (tables), applied at the next store.
    void set_frame_cache_size(std::size_t size) {
        const LoaderUse use(*this);
        max_cache_size_ = size;
    }
    [[nodiscard]] std::size_t frame_cache_size() const { return max_cache_size_; }
    void set_dataset_cache_size(std::size_t size) {
        const LoaderUse use(*this);
        datasets_.set_capacity(size);
    }
    [[nodiscard]] std::size_t dataset_cache_size() const { return datasets_.capacity(); }
    // Held for the host: the frames of the parse, the frames shown, the
    // solver's symbols.
    void set_timesteps(std::optional<std::vector<FrameListPtr>> timesteps) {
        const LoaderUse use(*this);
        timesteps_ = std::move(timesteps);
    }
    [[nodiscard]] const std::optional<std::vector<FrameListPtr>>& timesteps() const { return timesteps_; }
    void set_current_frame(FrameListPtr frames) {
        const LoaderUse use(*this);
        currentFrame_ = std::move(frames);
    }
    [[nodiscard]] const FrameListPtr& current_frame() const { return currentFrame_; }
    void set_resulting_symbols(Json symbols) {
        const LoaderUse use(*this);
        resulting_symbols_ = std::move(symbols);
    }
    [[nodiscard]] const Json& resulting_symbols() const { return resulting_symbols_; }

    // ---- What the host reads
    // The seed of the last parse (the document's).
    [[nodiscard]] std::optional<std::int64_t> seed() const { return _seed; }
    // User-facing texts of the last parse (the build driver moves them to
    // the journal): warnings, and errors such as a failed engine start.
    [[nodiscard]] const std::vector<std::string>& user_warnings() const { return user_warnings_; }
    [[nodiscard]] const std::vector<std::string>& user_errors() const { return user_errors_; }
    // The failure of the last build of this loader (parse_and_load_frames),
    // null after a build that succeeded: a BuildError with its cause nested,
    // set before an error callback runs, so the callback (and the host after
    // a history-aware build) can read its code, reasons and cause
    // (build_error_texts) beyond the message it is handed.
    [[nodiscard]] const std::exception_ptr& last_failure() const { return last_failure_; }
    void set_last_failure(std::exception_ptr failure) {
        const LoaderUse use(*this);
        last_failure_ = std::move(failure);
    }
    // Labels of the data sets the engine did not serve, each once, since the
    // last parse began. A copy; safe while a background build adds to it.
    [[nodiscard]] std::vector<std::string> missing_sources() const { return datasets_.missing(); }
    // Why marks are not drawn (a channel, data set, field or column they
    // name is not there), by mark id, each once, since the last parse
    // began. A copy; safe while a background build adds to it.
    [[nodiscard]] std::vector<std::pair<std::int64_t, std::string>> mark_errors() const {
        return datasets_.mark_errors();
    }
    // Why the engine served none of them where it failed, by label (a copy).
    [[nodiscard]] OrderedMap<std::string, std::string> source_errors() const {
        return datasets_.read_errors();
    }
    // The frame cache, least recently used first.
    [[nodiscard]] const FrameCache& frame_cache() const { return frame_cache_; }
    // The keys of the dataset cache, least recently used first (a copy).
    [[nodiscard]] std::vector<std::string> dataset_cache_keys() const { return datasets_.keys(); }
    // The background builds not yet taken, by timestep value.
    [[nodiscard]] const PrefetchMap& prefetch_futures() const { return prefetcher_.futures(); }
    // The prefetch pool; null before the first background build and after close().
    [[nodiscard]] const PrefetchPool* prefetch_pool() const { return prefetcher_.pool(); }

    // ---- Shutdown
    // Shuts the prefetch pool down without waiting (queued and running
    // builds still run; with `wait`, waits for them), then closes the
    // attached project with close_project(false). The loader stays usable.
    void close(bool wait = false);

    // ---- Engine
    VEXO_SCENEBINDER_TESTED void _ensure_loomwright(const std::string& spec_file);
    [[nodiscard]] VEXO_SCENEBINDER_TESTED std::optional<EngineInput> _find_loomwright_input(
        const models::Data& data_source) const;

    // ---- Names
    [[nodiscard]] static VEXO_SCENEBINDER_TESTED std::string _get_data_type_str(models::DataType data_type);
    [[nodiscard]] static VEXO_SCENEBINDER_TESTED std::string _get_data_type_str(const Json& data_type);
    [[nodiscard]] static VEXO_SCENEBINDER_TESTED std::string _format_label(
        const std::optional<std::string>& label);
    static void computeMarkName(VizFrame& vf, const models::Mark& mark);

    // ---- Per-frame steps over the loader's document, engine and index
    void computeLegend(VizFrame& vf, const models::Mark& mark) const;
    // Settles the frame's scalings into the document.
    void computeScales(VizFrame& vf, const models::Mark& mark);
    TablePtr computeVectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered,
                            std::int64_t primary_data_id = -1);
    bool computeColoring(VizFrame& vf, const TablePtr& df_filtered, const models::Mark& mark,
                         std::int64_t primary_data_id = -1);
    void computeAdditionnalVectors(VizFrame& vf, const models::Mark& mark,
                                   const TablePtr& df_filtered = nullptr);
    VEXO_SCENEBINDER_TESTED std::optional<Column> _load_supplementary_channel_data(
        const std::shared_ptr<models::Channel>& channel, VizFrame& vf, std::size_t primary_row_count);
    VEXO_SCENEBINDER_TESTED void _load_choropleth_geometry(VizFrame& vf, const models::Mark& mark,
                                                           const TablePtr& df_filtered);
    VEXO_SCENEBINDER_TESTED void _load_node_vectors(VizFrame& vf, const models::Mark& mark);
    VEXO_SCENEBINDER_NO_EXPORT void _load_extra_channel(VizFrame& vf,
                                                        const std::shared_ptr<models::Channel>& channel,
                                                        const std::string& attr_name,
                                                        const TablePtr& df_filtered);
    // The extra channels of one kind; nothing for a mark of another kind.
    VEXO_SCENEBINDER_TESTED void _load_candle_vectors(VizFrame& vf, const models::Mark& mark,
                                                      const TablePtr& df_filtered);
    VEXO_SCENEBINDER_NO_EXPORT void _load_line_band_vectors(VizFrame& vf, const models::Mark& mark,
                                                            const TablePtr& df_filtered);
    VEXO_SCENEBINDER_NO_EXPORT void _load_flow_vectors(VizFrame& vf, const models::Mark& mark,
                                                       const TablePtr& df_filtered);
    VEXO_SCENEBINDER_NO_EXPORT void _load_parallel_vectors(VizFrame& vf, const models::Mark& mark,
                                                           const TablePtr& df_filtered);
    VEXO_SCENEBINDER_TESTED void _load_partition_vectors(VizFrame& vf, const models::Mark& mark,
                                                         const TablePtr& df_filtered);
    VEXO_SCENEBINDER_NO_EXPORT void _load_quiverglyph_vectors(VizFrame& vf, const models::Mark& mark,
                                                              const TablePtr& df_filtered);

    // ---- Data
    VEXO_SCENEBINDER_TESTED void _cache_dataset(const std::string& key, TablePtr df);
    TablePtr _get_dataset(const models::Data& data_source, const std::optional<Json>& time = std::nullopt);
    [[nodiscard]] DataSourceResolution _resolve_data_source(const models::Mark& mark) const;
    // Empties the dataset cache.
    void clear_dataset_cache() {
        const LoaderUse use(*this);
        datasets_.clear();
    }

    // ---- Timesteps and frames
    // Builds on the host's thread and settles the scalings into the document.
    VEXO_SCENEBINDER_TESTED FrameListPtr _build_frames_for_timestep(const Json& time_step, std::int64_t seed);
    [[nodiscard]] VEXO_SCENEBINDER_TESTED std::shared_ptr<TimestepIndex> _detect_file_collection(
        const models::Mark& first_mark) const;
    VEXO_SCENEBINDER_TESTED std::vector<Json> _discover_timestep_values(
        const std::shared_ptr<models::Channel>& time_ch);
    std::vector<FrameListPtr> parseChartDocToFrames(
        const std::optional<std::string>& spec_file = std::nullopt);
    FrameListPtr materialize_timestep(const Json& timestep_value);
    VEXO_SCENEBINDER_NO_EXPORT void _schedule_prefetch(const Json& current_value);
    VEXO_SCENEBINDER_TESTED void _cache_put(const Json& key, FrameListPtr frames);
    // Hands a build of `value` to the prefetch pool, as _schedule_prefetch does.
    VEXO_SCENEBINDER_TESTED std::shared_ptr<PrefetchTask> _submit_prefetch(
        const Json& value, std::function<FrameListPtr()> work);

private:
    friend class LoaderUse;

    // The snapshot a build reads, taken now.
    [[nodiscard]] BuildContext context() const;
    // What a step the host calls reads.
    [[nodiscard]] StepInput input() const;

    std::shared_ptr<project::Project> project_;
    std::shared_ptr<models::ChartDoc> vs_;
    Json resulting_symbols_;
    std::optional<std::vector<FrameListPtr>> timesteps_;
    FrameListPtr currentFrame_;
    mutable DatasetStore datasets_;  // safe from any thread
    Timeline timeline_;
    FrameCache frame_cache_;  // least recently used first
    std::size_t max_cache_size_ = detail::DEFAULT_CACHE_SIZE;
    Prefetcher prefetcher_;
    // Set by each parse: the document's seed.
    std::optional<std::int64_t> _seed;
    std::vector<std::string> user_warnings_;
    std::vector<std::string> user_errors_;
    std::exception_ptr last_failure_;
    EngineFactory engine_factory_;
    // The thread whose build holds the loader (none between builds), and
    // how many LoaderUse of that thread hold it; the count is touched by
    // that thread alone.
    mutable std::atomic<std::thread::id> user_{};
    mutable std::size_t uses_ = 0;
};

// ------------------------------------------------------- loader helpers

// The small computations of the loader's per-frame steps, exposed for tests
// and for the builders that mirror them.
namespace scenebinder {

// Label text -> position (0.0, 1.0 ...), as the discrete steps build it.
using LabelMap = vexo::KeyedMap<std::string, double>;

// A scaling value as a number: integers (booleans as 1 or 0) and floating-
// point numbers as doubles; -1.0 for anything else ("UNDEFINED", null,
// texts, even numeric ones).
VEXO_SCENEBINDER_TESTED double _to_num(const Json& val);

// High minus low bound of a channel; 0.0 without a channel or a bound.
VEXO_SCENEBINDER_EXPORT double get_extent_from_channel(const models::Channel* channel);

// Second minus first element of a two-element array of numbers; 0.0 for
// null, another length or a null element.
VEXO_SCENEBINDER_EXPORT double get_extent_from_bounds(const Json& bounds);

// Whether the channel's field belongs to the primary data set (or to none).
VEXO_SCENEBINDER_TESTED bool _is_primary_channel(const models::Channel* channel,
                                                 std::int64_t primary_data_id);

// The text form discrete values sort by.
VEXO_SCENEBINDER_TESTED std::string _text_sort_key(const Json& x);

// The code of a value in a label map; 0.0 when its text is not there.
VEXO_SCENEBINDER_TESTED double _label_code(const Json& x, const LabelMap& l_map);

// A mark as the build journal names it: "Contour 'terrain' (id 1)".
VEXO_SCENEBINDER_EXPORT std::string mark_label(const models::Mark& mark);

// The seed of a document: 64-bit FNV-1a of the name's bytes, masked with
// 2147483647. The same name gives the same seed in every run and build.
VEXO_SCENEBINDER_EXPORT std::int64_t document_seed(std::string_view name);

// The most points one WKT or WKB geometry may have: a region of a million
// points is still drawn in seconds, and each point read costs about a
// hundred bytes as a mapping.
inline constexpr std::uint64_t kMaxGeometryPoints = 1'000'000;

// A GeoJSON-like geometry mapping ("type" and "coordinates", or
// "geometries" for a collection) of a WKB geometry given as bytes or as
// hexadecimal text, read through GEOS. ValueError when GEOS cannot read it,
// when its mapping would nest deeper than a JSON text may
// (loomwright::kMaxJsonDepth) or when it has more than kMaxGeometryPoints
// points, checked before GEOS reads it.
VEXO_SCENEBINDER_EXPORT Json wkb_to_mapping(std::string_view wkb);
VEXO_SCENEBINDER_EXPORT Json hex_wkb_to_mapping(std::string_view hex);

// The mapping of a geometry given as text, as the choropleth geometry
// column holds it: GeoJSON when the text starts with '{' (ReadError for
// bad JSON or JSON nested too deep), WKT when it starts with a letter
// (more than kMaxGeometryPoints points are refused before GEOS reads
// them), else hex WKB.
VEXO_SCENEBINDER_EXPORT Json geometry_text_to_mapping(std::string_view text);

}  // namespace scenebinder

}  // namespace vexo::builder
