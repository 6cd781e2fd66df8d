// The loader object: its settings, its frame cache, the parse, the
// timestep switch, and the per-frame steps over its own document, engine
// and index; and the small helpers of the scene loader.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace scenebinder_impl {

// Turns a chart document into frames, one timestep at a time, and keeps recently used timesteps in
// a bounded cache. A parse starts a new data generation, clears the old results, rebuilds the
// timeline and builds the first timestep. A timestep switch then takes its frames from a finished
// background build, from the cache or from a fresh build, and queues the neighbours. The per-frame
// steps forward to free functions, giving them the loader's document, engine, index and data sets.
// Entry points that change shared state hold a LoaderUse, which keeps a second thread out.
logging::Logger& log() {
    static logging::Logger& logger = logging::get_logger("vexo.builder");
    return logger;
}

Column zeros(std::size_t n) { return Column::float64_zeros(n); }

// Picks one format for the whole list, so that its texts match: the time of day is left out only
// when each value is a multiple of 86400e9 ns. A value of 9.0e13 leaves a remainder of 3.6e12 ns,
// one hour, and switches all the texts to the long form. A NaN does the same, since its remainder
// compares unequal to zero; an empty list counts as whole days.
std::vector<std::string> date_texts(const std::vector<double>& nanoseconds) {
    constexpr double kDayNs = 86400.0 * 1e9;
    const bool whole_days = std::all_of(nanoseconds.begin(), nanoseconds.end(),
                                        [](double v) { return std::fmod(v, kDayNs) == 0.0; });
    return ns_to_str(nanoseconds, whole_days ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S");
}

}  // namespace scenebinder_impl

using scenebinder_impl::log;

// ------------------------------------------------------------ the loader

BuildError::BuildError(BuildFailure failure, const std::string& message, std::vector<std::string> reasons)
    : RuntimeError(message), failure_(failure), reasons_(std::move(reasons)) {}
BuildError::~BuildError() = default;

// Claims the loader for the calling thread by swapping an empty thread id for its own. When the
// swap fails, holder receives the id found there; if that is this thread, the use is nested, as
// when a parse calls the frame builder, and only the count rises. When the constructor throws, no
// destructor runs, so the other thread's count stays untouched.
LoaderUse::LoaderUse(const VizLoader& loader) : loader_(loader) {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id holder{};
    if (loader_.user_.compare_exchange_strong(holder, self) || holder == self) {
        ++loader_.uses_;
        return;
    }
    throw BuildError(BuildFailure::loader_in_use,
                     "the VizLoader is building on another thread: a loader serves one thread at a time; give "
                     "each thread a VizLoader of its own, or hand this one over once its build has returned");
}

LoaderUse::~LoaderUse() {
    // Only the outermost use gives the loader up. The count is lowered before the id is cleared,
    // because uses_ belongs to the thread whose id is stored.
    if (--loader_.uses_ == 0) loader_.user_.store(std::thread::id{});
}

VizLoader::VizLoader() : engine_factory_(make_loomwright_engine) {}

VizLoader::~VizLoader() = default;

// Gathers what a build needs, so that it can run apart from the loader's later changes of
// generation or timeline. The data sets are passed by address, though, so a context must not
// outlive its loader.
BuildContext VizLoader::context() const {
    BuildContext ctx;
    ctx.doc = vs_;
    ctx.engine = datasets_.engine();
    ctx.index = timeline_.index();
    ctx.datasets = &datasets_;
    ctx.generation = datasets_.generation();
    if (vs_) ctx.scalings = SpaceScalings::of(vs_->space);
    return ctx;
}

// Gives plain pointers for the length of one call; those to the document, the engine and the index
// are null while the loader has none.
StepInput VizLoader::input() const {
    return StepInput{vs_.get(), datasets_.engine().get(), timeline_.index().get(),
                     &datasets_, datasets_.generation()};
}

void VizLoader::close(bool wait) {
    // Closing counts as a use, so it throws BuildError while another thread is building.
    const LoaderUse use(*this);
    prefetcher_.shutdown(wait);
    if (project_) project_->close_project(false);
}

// ----------------------------------------------------------------- caches

void VizLoader::_cache_put(const Json& key, FrameListPtr frames) {
    frame_cache_.insert_or_assign(key, std::move(frames));
    // Replacing the frames of a known key need not change its place, so the entry is moved
    // explicitly; the front is then the least recently used one.
    frame_cache_.move_to_end(key);
    while (frame_cache_.size() > max_cache_size_) {
        // Copied, because erasing the entry destroys the key that a reference would point to, and
        // the log line still needs it.
        const Json oldest = frame_cache_.begin()->first;
        frame_cache_.erase(oldest);
        log().debug("Evicted timestep {} from frame cache", text_of(oldest));
    }
}

void VizLoader::_cache_dataset(const std::string& key, TablePtr df) {
    datasets_.put(key, std::move(df), datasets_.generation());
}

// ------------------------------------------------------------------ data

void VizLoader::_ensure_loomwright(const std::string& spec_file) {
    // An engine failure is recorded for the user instead of thrown, so the parse carries on to its
    // next steps.
    if (auto error = datasets_.ensure_engine(spec_file, engine_factory_)) user_errors_.push_back(std::move(*error));
}

std::optional<EngineInput> VizLoader::_find_loomwright_input(const models::Data& data_source) const {
    return find_engine_input(datasets_.engine().get(), data_source);
}

DataSourceResolution VizLoader::_resolve_data_source(const models::Mark& mark) const {
    return resolve_data_source(input(), mark);
}

TablePtr VizLoader::_get_dataset(const models::Data& data_source, const std::optional<Json>& time) {
    return input().get_dataset(data_source, time);
}

// ----------------------------------------------------------------- names

std::string VizLoader::_get_data_type_str(models::DataType data_type) {
    return std::string(to_text(data_type));
}

std::string VizLoader::_get_data_type_str(const Json&) {
    return "UNDEFINED";
}

std::string VizLoader::_format_label(const std::optional<std::string>& label) {
    return format_label(label);
}

void VizLoader::computeMarkName(VizFrame& vf, const models::Mark& mark) {
    vf.markType = mark.class_name();
}

// ------------------------------------------------------- per-frame steps

void VizLoader::computeLegend(VizFrame& vf, const models::Mark& mark) const {
    compute_legend(vs_.get(), vf, mark);
}

void VizLoader::computeScales(VizFrame& vf, const models::Mark& mark) {
    const LoaderUse use(*this);
    // Without a document the scale step starts from default scalings, and nothing is settled
    // afterwards.
    SpaceScalings scalings = vs_ ? SpaceScalings::of(vs_->space) : SpaceScalings{};
    compute_scales(vf, mark, scalings);
    if (vs_) settle_scalings(vs_->space, vf);
}

TablePtr VizLoader::computeVectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered,
                                   std::int64_t primary_data_id) {
    return compute_vectors(input(), vf, mark, df_filtered, primary_data_id, /*colouring_follows=*/false);
}

bool VizLoader::computeColoring(VizFrame& vf, const TablePtr& df_filtered, const models::Mark& mark,
                                std::int64_t primary_data_id) {
    return compute_coloring(input(), vf, df_filtered, mark, primary_data_id);
}

std::optional<Column> VizLoader::_load_supplementary_channel_data(const std::shared_ptr<models::Channel>& channel,
                                                                  VizFrame& vf, std::size_t primary_row_count) {
    return load_supplementary_channel(input(), channel, vf, primary_row_count);
}

void VizLoader::computeAdditionnalVectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    compute_extras(input(), vf, mark, df_filtered);
}

void VizLoader::_load_extra_channel(VizFrame& vf, const std::shared_ptr<models::Channel>& channel,
                                    const std::string& attr_name, const TablePtr& df_filtered) {
    load_extra_channel(input(), vf, channel, attr_name, df_filtered);
}

void VizLoader::_load_node_vectors(VizFrame& vf, const models::Mark& mark) {
    load_node_lists(input(), vf, mark);
}

void VizLoader::_load_choropleth_geometry(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_choropleth_geometry(input(), vf, mark, df_filtered);
}

namespace {

// The extra channels of a mark of kind K; nothing for another kind.
template <class K>
void load_kind(const StepInput& in, VizFrame& vf, const models::Mark& mark, const TablePtr& df) {
    // The pointer cast gives null for another kind instead of throwing, so a wrapper called with
    // the wrong mark leaves the frame as it is. Classes derived from K pass too.
    if (dynamic_cast<const K*>(&mark) != nullptr) load_kind_channels(in, vf, mark, df);
}

}  // namespace

void VizLoader::_load_candle_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_kind<models::Candle>(input(), vf, mark, df_filtered);
}
void VizLoader::_load_line_band_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_kind<models::LineMark>(input(), vf, mark, df_filtered);
}
void VizLoader::_load_flow_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_kind<models::Flow>(input(), vf, mark, df_filtered);
}
void VizLoader::_load_parallel_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_kind<models::Parallel>(input(), vf, mark, df_filtered);
}
void VizLoader::_load_partition_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_kind<models::Partition>(input(), vf, mark, df_filtered);
}
void VizLoader::_load_quiverglyph_vectors(VizFrame& vf, const models::Mark& mark, const TablePtr& df_filtered) {
    load_kind<models::VectorField>(input(), vf, mark, df_filtered);
}

// ------------------------------------------------------------- timeline

std::shared_ptr<TimestepIndex> VizLoader::_detect_file_collection(const models::Mark& first_mark) const {
    return detect_file_collection(input(), first_mark);
}

std::vector<Json> VizLoader::_discover_timestep_values(const std::shared_ptr<models::Channel>& time_ch) {
    return discover_timestep_values(input(), time_ch).values;
}

// ----------------------------------------------------------------- parse

std::vector<FrameListPtr> VizLoader::parseChartDocToFrames(const std::optional<std::string>& spec_file) {
    const LoaderUse use(*this);
    log().info("Parsing ChartDoc to frames (VizLoader)...");
    // A new generation: what builds of earlier parses would still store is
    // dropped from here on.
    datasets_.begin_generation();
    // Emptied before the engine is loaded, since that step may already add an error for this
    // parse.
    user_warnings_.clear();
    user_errors_.clear();
    frame_cache_.clear();
    // A build that is already running cannot be stopped, but without its future its frames can no
    // longer reach the new cache.
    prefetcher_.cancel_all();

    if (spec_file && !spec_file->empty()) _ensure_loomwright(*spec_file);

    // By now the old cache and futures are gone, so a document without marks leaves no frames of
    // the previous parse behind.
    if (!vs_ || vs_->marks.empty()) {
        log().error("No marks defined in ChartDoc. Aborting");
        return {};
    }
    if (datasets_.engine()) read_geometry_as_text(*datasets_.engine(), *vs_);

    // A timeline problem comes back as a warning text; the parse continues with the index that was
    // rebuilt.
    if (auto warning = timeline_.rebuild(input(), timeline_mark(*vs_))) {
        user_warnings_.push_back(std::move(*warning));
    }

    const std::int64_t seed = scenebinder::document_seed(vs_->getName());
    // Kept so that later timestep switches and background builds use the same seed as this first
    // timestep.
    _seed = seed;
    // front() needs at least one value, so the rebuilt index must never be empty, even for a
    // document without a time channel.
    const Json first_value = timeline_.index()->values().front();
    FrameListPtr first_frames = _build_frames_for_timestep(first_value, seed);
    // Collected after the first build, so that warnings from the tables it reads can be included.
    for (std::string& warning : datasets_.read_warnings()) user_warnings_.push_back(std::move(warning));
    _cache_put(first_value, first_frames);
    // Only the first timestep is built here; the others come from materialize_timestep(), which
    // also starts the prefetching.
    return {first_frames};
}

// ---------------------------------------------------------- frame builder

FrameListPtr VizLoader::_build_frames_for_timestep(const Json& time_step, std::int64_t seed) {
    const LoaderUse use(*this);
    FrameListPtr frames = build_frames(context(), time_step, seed);
    // Each frame settled on the scalings of the one before it: the last
    // frame's are the document's from now on.
    if (vs_ && !frames->empty()) settle_scalings(vs_->space, *frames->back());
    return frames;
}

// ------------------------------------------------------ timestep switch

FrameListPtr VizLoader::materialize_timestep(const Json& timestep_value) {
    const LoaderUse use(*this);
    if (const std::shared_ptr<PrefetchTask> task = prefetcher_.take(timestep_value)) {
        // Asking done() first keeps result() from blocking. A build still running is not waited
        // for, and the timestep comes from the cache or is built here.
        if (task->done()) {
            try {
                FrameListPtr frames = task->result();
                if (frames) {
                    _cache_put(timestep_value, frames);
                    _schedule_prefetch(timestep_value);
                    return frames;
                }
            } catch (...) {
                // A failed background build is built again below.
            }
        }
        // An unfinished build runs on; its result is never used.
    }
    if (frame_cache_.contains(timestep_value)) {
        frame_cache_.move_to_end(timestep_value);
        log().debug("Cache hit for timestep {}", text_of(timestep_value));
        _schedule_prefetch(timestep_value);
        return frame_cache_.at(timestep_value);
    }
    // After a parse the seed depends on the document's name alone. Without one it is the clock in
    // seconds, so separate calls can get different seeds.
    const std::int64_t seed = _seed ? *_seed
                                    : std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    FrameListPtr frames = _build_frames_for_timestep(timestep_value, seed);
    _cache_put(timestep_value, frames);
    _schedule_prefetch(timestep_value);
    return frames;
}

void VizLoader::_schedule_prefetch(const Json& current_value) {
    const std::shared_ptr<const TimestepIndex> index = timeline_.index();
    // A single timestep has no neighbours, so no pool is started for it.
    if (!index || index->count() <= 1) return;
    const std::int64_t seed = _seed.value_or(0);
    prefetcher_.schedule(
        *index, current_value, [this](const Json& value) { return frame_cache_.contains(value); },
        [this](const Json& value, FrameListPtr frames) { _cache_put(value, std::move(frames)); },
        [this, seed](const Json& value) -> std::function<FrameListPtr()> {
            // The context is captured here, on the calling thread, and so carries the generation
            // current at submission. The worker calls build_frames() directly, not
            // _build_frames_for_timestep(): that one would claim the loader from a second thread
            // and settle the document's scalings from a timestep nobody has asked for yet.
            return [ctx = context(), value, seed] { return build_frames(ctx, value, seed); };
        });
}

std::shared_ptr<PrefetchTask> VizLoader::_submit_prefetch(const Json& value, std::function<FrameListPtr()> work) {
    return prefetcher_.submit(value, std::move(work));
}

// ---------------------------------------------------------------- helpers

namespace scenebinder {

std::string mark_label(const models::Mark& mark) {
    return fmt::format("{} '{}' (id {})", mark.class_name(), mark.name, mark.id);
}

// Hashes the name with 64-bit FNV-1a and keeps the low 31 bits, so the seed is the same in each
// run and lies between 0 and 2147483647. For the name "a" the low 32 bits are 2248273036; dropping
// the top one gives 100789388.
std::int64_t document_seed(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        // Without the cast, a byte of 128 or more would be negative where char is signed, and its
        // sign extension would flip the upper bits too, giving other seeds for non-ASCII names on
        // such platforms.
        hash ^= static_cast<unsigned char>(c);
        // The product is meant to overflow: unsigned arithmetic wraps modulo 2^64, as the hash
        // requires.
        hash *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(hash & 2147483647ULL);
}

}  // namespace scenebinder

}  // namespace vexo::builder
