// The loader's data access: engine start, engine inputs, data source
// resolution and the dataset cache.
#include "vexo/builder/loader/datasetstore.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "loomwright/loomwright.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

using scenebinder_impl::log;

// Brings the data engine's tables to the mark builds and keeps the reasons when none comes. A
// build reaches the store through its StepInput, which adds the engine and generation it was
// started with; a lookup tries the cache, asks the engine by id and then by name, turns the answer
// into a Table and caches it. Tables and reports carry that generation, and those of an earlier
// parse are dropped when they arrive. The cache has one lock and the reports share another, and
// neither is held during an engine call. Separately, a mark's channels are resolved to its data
// set, or to a file read directly.
DataEngine::~DataEngine() = default;

std::optional<std::filesystem::path> DataEngine::workspace_folder() const {
    return std::nullopt;
}

bool DataEngine::read_as_text(const std::string& /*identifier*/, const std::string& /*column*/) {
    return false;
}

std::vector<std::string> DataEngine::take_warnings() {
    return {};
}

namespace scenebinder_impl {

// Null means that nothing was served. A lone object is wrapped first, so {"a": 1} is read like the
// list [{"a": 1}]. Any other JSON value, null included, throws, which DatasetStore::get turns into
// a logged warning and no table.
TablePtr answer_to_table(const EngineAnswer& answer) {
    if (std::holds_alternative<std::monostate>(answer)) return nullptr;
    if (const auto* table = std::get_if<TablePtr>(&answer)) return *table;
    const Json& json = std::get<Json>(answer);
    if (json.is_object()) return Table::from_records(Json::array({json}));
    if (json.is_array()) return Table::from_records(json);
    throw TypeError(fmt::format("cannot make a table of the JSON value {}", json.dump()));
}

}  // namespace scenebinder_impl

// ------------------------------------------------------------ step input

TablePtr StepInput::get_dataset(const models::Data& data_source, const std::optional<Json>& time) const {
    // Without a store every data set counts as not served, and the two reports below do nothing.
    if (datasets == nullptr) return nullptr;
    return datasets->get(engine, generation, data_source, time);
}

void StepInput::add_missing_source(const std::string& label) const {
    // The step's own generation goes along, not the store's current one, so that a report from an
    // outdated build can be recognised and dropped.
    if (datasets != nullptr) datasets->add_missing(label, generation);
}

void StepInput::add_mark_error(std::int64_t mark_id, const std::string& text) const {
    if (datasets != nullptr) datasets->add_mark_error(mark_id, text, generation);
}

// ----------------------------------------------------------- engine start

namespace {

// A workspace folder as engines are told apart by: absolute and without
// "." or ".." (links are not followed: the folder is what was named).
std::filesystem::path folder_identity(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    // When the absolute path cannot be had, the folder is compared as it was given instead of
    // failing.
    std::filesystem::path normal = (error ? folder : absolute).lexically_normal();
    // A normalised path can end in a separator, which would make one folder look like two. With
    // the current folder /w, "." becomes "/w/." and then "/w/", and its parent path is "/w", the
    // same as for a folder given as "/w".
    return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

void DatasetStore::set_engine(std::shared_ptr<DataEngine> engine, std::optional<std::filesystem::path> workspace) {
    engine_ = std::move(engine);
    // Cleared first, so that a host's engine, which comes without a workspace, leaves this empty.
    // ensure_engine tells the two kinds of engine apart by that alone.
    engine_workspace_.reset();
    if (engine_ && workspace) engine_workspace_ = folder_identity(*workspace);
}

std::optional<std::string> DatasetStore::ensure_engine(const std::string& spec_file,
                                                       const EngineFactory& factory) {
    const std::filesystem::path spec_path(spec_file);
    std::filesystem::path workspace_path = spec_path.parent_path();
    // A bare file name such as "specifications.xml" has an empty parent path, which stands for the
    // current folder.
    if (workspace_path.empty()) workspace_path = ".";
    // A host's engine is kept whatever folder the specification is in; the store's own engine only
    // while the folder stays the same.
    if (engine_ && (!engine_workspace_ || *engine_workspace_ == folder_identity(workspace_path))) return std::nullopt;
    if (engine_) {
        log().info("Leaving the engine of {} for that of {}", engine_workspace_->string(),
                   folder_identity(workspace_path).string());
        // Dropped before the new start is tried: if the pipeline file is missing or the factory
        // fails, the store is left with no engine rather than with that of the other workspace.
        set_engine(nullptr);
    }
    log().info("Initializing Loomwright from VizLoader...");
    try {
        const std::filesystem::path pipeline = workspace_path / "loomwright.xml";
        // The specification itself is never a pipeline: without the
        // pipeline file the workspace has no engine.
        if (!std::filesystem::exists(pipeline)) {
            throw RuntimeError(fmt::format(
                "the workspace {} has no pipeline file \"loomwright.xml\": write one beside specifications.xml "
                "that names each data file in an <input> element (docs/workspace.md)",
                workspace_path.string()));
        }
        log().info("Loading Loomwright spec from: {}", pipeline.string());
        // Calling an empty std::function would throw bad_function_call, whose text says nothing
        // useful to the user.
        if (!factory) throw ImportError("No module named 'loomwright'");
        std::shared_ptr<DataEngine> engine = factory(pipeline.string(), workspace_path);
        if (!engine) throw RuntimeError("the engine factory made no engine");
        set_engine(engine, workspace_path);
        engine->run();
        log().info("Loomwright initialized successfully.");
    } catch (const std::exception& e) {
        // Failures derived from std::exception, those thrown above included, leave here as text
        // and not as an exception, so the caller has to look at the result.
        std::string message = fmt::format("Failed to initialize Loomwright: {}", e.what());
        log().error(message);
        return message;
    }
    return std::nullopt;
}

std::optional<EngineInput> find_engine_input(DataEngine* engine, const models::Data& ds) {
    if (engine == nullptr) return std::nullopt;
    const std::vector<EngineInput> inputs = engine->inputs();
    // Ids are compared as text because an input may declare its id as a text or as an integer.
    const std::string id_text = format_int(ds.id);
    // All ids are tried before any label. For data set 3 named "points", an input with id 3 wins
    // over an earlier input with id 9 labelled "points".
    for (const EngineInput& input : inputs) {
        if (text_of(input.id) == id_text) return input;
    }
    // Every data set record has a name: the second pass always runs.
    const Json name(ds.name);
    for (const EngineInput& input : inputs) {
        if (input.label == name) return input;
    }
    return std::nullopt;
}

// ------------------------------------------------ data source resolution

namespace {

std::shared_ptr<models::Data> qualifying_data(const std::shared_ptr<models::Channel>& channel) {
    if (!channel || !channel->field()) return nullptr;
    auto data = channel->field()->data();
    // An id of zero or below counts as not bound to a data set, so the search goes on to the next
    // channel.
    if (!data || data->id <= 0) return nullptr;
    return data;
}

}  // namespace

DataSourceResolution resolve_data_source(const StepInput& in, const models::Mark& mark) {
    DataSourceResolution out;
    // The order decides when channels disagree: with x bound to data set 4 and y to data set 2,
    // the mark is fed by 4.
    for (const auto& channel :
         {mark.x_channel(), mark.y_channel(), mark.z_channel(), mark.color_channel(), mark.size_channel()}) {
        if (auto data = qualifying_data(channel)) {
            out.data_source = std::move(data);
            break;
        }
    }
    if (!out.data_source) {
        for (const auto& [slot, channel] : mark.get_all_resolved_channels()) {
            if (auto data = qualifying_data(channel)) {
                out.data_source = std::move(data);
                break;
            }
        }
    }
    if (!out.data_source && mark.class_name() == "Voxel" && in.doc != nullptr && !in.doc->getDatas().empty()) {
        out.data_source = in.doc->getDatas().front();
    }
    if (out.data_source) {
        // Without an engine no input is found, and the mark is then treated as one fed by a table.
        if (auto input = find_engine_input(in.engine, *out.data_source)) {
            if (loomwright::is_direct_read_format(input->format)) {
                if (!input->location) {
                    // build_frames does not catch this, so it ends the whole build and not just
                    // this mark.
                    throw AttributeError(
                        fmt::format("the engine input {} has no location", text_of(input->id)));
                }
                out.is_direct_format = true;
                out.file_path = input->location;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------- dataset cache

void DatasetStore::begin_generation() {
    {
        std::lock_guard lock(missing_mutex_);
        // Raised under the lock that the reports check it under: a late report either gets in
        // before the lists are emptied, and goes with them, or sees the new number and is dropped.
        generation_.fetch_add(1);
        missing_.clear();
        read_errors_.clear();
        read_warnings_.clear();
        mark_errors_.clear();
    }
    // Must come after the number is raised. A put that passed its check just before is wiped here,
    // and one that comes later fails the check; the other way round, an old table could stay in
    // the new cache.
    clear();
}

void DatasetStore::clear() {
    std::lock_guard lock(cache_mutex_);
    cache_.clear();
}

TablePtr DatasetStore::get(DataEngine* engine, std::uint64_t generation, const models::Data& ds,
                           const std::optional<Json>& time) {
    const std::string id_text = format_int(ds.id);
    // Data set 3 is cached under "3", and at time 2 under "3:t2", so a whole table and its
    // timesteps never replace each other.
    const std::string key = time ? id_text + ":t" + text_of(*time) : id_text;
    {
        std::lock_guard lock(cache_mutex_);
        if (cache_.contains(key)) {
            // A hit becomes the most recent entry. The caller shares ownership of the table, which
            // stays valid if the entry is evicted later.
            cache_.move_to_end(key);
            return cache_.at(key);
        }
    }
    // Tested after the cache, so tables already cached are still served without an engine.
    if (engine == nullptr) return nullptr;

    // The engine is asked without holding the lock. When it serves nothing
    // because it failed, its first error is kept for the user. Warnings of
    // what this thread was served elsewhere are kept as they are, those of
    // this data set with its label.
    add_read_warnings(engine->take_warnings(), generation);
    EngineAnswer answer;
    std::optional<std::string> failure;
    try {
        answer = engine->get_dataset(id_text, time);
    } catch (const std::exception& e) {
        log().error("Failed to load dataset ID '{}': {}", id_text, e.what());
        failure = e.what();
        answer = std::monostate{};
    }
    const auto absent = [](const EngineAnswer& a) {
        if (std::holds_alternative<std::monostate>(a)) return true;
        // A null table is as good as no answer, so the name is tried for it too. A JSON null is an
        // answer, and fails later in the conversion.
        if (const auto* t = std::get_if<TablePtr>(&a)) return *t == nullptr;
        return false;
    };
    // The name is tried both when the id is unknown and when asking by id failed. If this call
    // throws as well, the answer is still the absent one from before.
    if (absent(answer)) {
        try {
            answer = engine->get_dataset(ds.name, time);
        } catch (const std::exception& e) {
            log().error("Failed to load dataset Name '{}': {}", ds.name, e.what());
            if (!failure) failure = e.what();
        }
    }
    const std::string label = ds.name.empty() ? id_text : ds.name;
    std::vector<std::string> warnings = engine->take_warnings();
    for (std::string& warning : warnings) warning = fmt::format("the data set {}: {}", label, warning);
    add_read_warnings(std::move(warnings), generation);
    if (absent(answer)) {
        // An error is recorded only when neither way gave data: a failure by id followed by
        // success by name stays in the log. A data set that the engine just does not know leaves
        // no error here.
        if (failure) {
            add_read_error(label, fmt::format("the data set {} cannot be read: {}", label, *failure),
                           generation);
        }
        // Absence is not cached, so the next call asks the engine again.
        return nullptr;
    }

    TablePtr df;
    try {
        df = scenebinder_impl::answer_to_table(answer);
    } catch (const std::exception& e) {
        log().warning("Failed to convert JSON data to DataFrame for source {}: {}", id_text, e.what());
        return nullptr;
    }
    // Two threads that miss the same key may both ask the engine, and the later one replaces the
    // entry. An outdated build still gets its table back, though it is not stored.
    put(key, df, generation);
    return df;
}

void DatasetStore::put(const std::string& key, TablePtr df, std::uint64_t generation) {
    std::lock_guard lock(cache_mutex_);
    if (generation != generation_.load()) return;  // a build of an earlier parse
    cache_.insert_or_assign(key, std::move(df));
    cache_.move_to_end(key);
    // With room for two and keys 1 and 2 stored in that order, a hit on 1 leaves 2 in front, so
    // storing 3 evicts 2. A lowered capacity can evict several at once, and a capacity of 0 evicts
    // even the table just stored.
    const std::size_t capacity = capacity_.load();
    while (cache_.size() > capacity) cache_.erase(cache_.begin()->first);
}

TablePtr DatasetStore::peek(const std::string& key) const {
    std::lock_guard lock(cache_mutex_);
    const auto it = cache_.find(key);
    return it == cache_.end() ? nullptr : it->second;
}

std::vector<std::string> DatasetStore::keys() const {
    std::lock_guard lock(cache_mutex_);
    std::vector<std::string> out;
    out.reserve(cache_.size());
    for (const auto& [key, table] : cache_) out.push_back(key);
    return out;
}

void DatasetStore::add_missing(const std::string& label, std::uint64_t generation) {
    std::lock_guard lock(missing_mutex_);
    if (generation != generation_.load()) return;  // a build of an earlier parse
    if (std::find(missing_.begin(), missing_.end(), label) == missing_.end()) missing_.push_back(label);
}

std::vector<std::string> DatasetStore::missing() const {
    std::lock_guard lock(missing_mutex_);
    // Returned as a copy made under the lock, so the caller can go through it while other threads
    // add to the list.
    return missing_;
}

void DatasetStore::add_read_error(const std::string& label, const std::string& error,
                                  std::uint64_t generation) {
    std::lock_guard lock(missing_mutex_);
    if (generation != generation_.load()) return;
    // The test is needed because insert_or_assign would replace the first error by the later one.
    if (!read_errors_.contains(label)) read_errors_.insert_or_assign(label, error);
}

void DatasetStore::add_read_warnings(std::vector<std::string> warnings, std::uint64_t generation) {
    if (warnings.empty()) return;
    std::lock_guard lock(missing_mutex_);
    if (generation != generation_.load()) return;
    for (std::string& warning : warnings) {
        // The whole text is compared, label included, so the same warning about two data sets is
        // kept for both.
        if (std::find(read_warnings_.begin(), read_warnings_.end(), warning) == read_warnings_.end()) {
            read_warnings_.push_back(std::move(warning));
        }
    }
}

void DatasetStore::add_mark_error(std::int64_t mark_id, const std::string& text, std::uint64_t generation) {
    std::lock_guard lock(missing_mutex_);
    if (generation != generation_.load()) return;
    const bool known = std::any_of(mark_errors_.begin(), mark_errors_.end(),
                                   [&](const auto& entry) { return entry.first == mark_id; });
    // One reason per mark for the whole generation: a different reason at a later timestep is not
    // added.
    if (!known) mark_errors_.emplace_back(mark_id, text);
}

std::vector<std::pair<std::int64_t, std::string>> DatasetStore::mark_errors() const {
    std::lock_guard lock(missing_mutex_);
    return mark_errors_;
}

OrderedMap<std::string, std::string> DatasetStore::read_errors() const {
    std::lock_guard lock(missing_mutex_);
    return read_errors_;
}

std::vector<std::string> DatasetStore::read_warnings() const {
    std::lock_guard lock(missing_mutex_);
    return read_warnings_;
}

}  // namespace vexo::builder
