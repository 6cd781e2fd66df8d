// The loader object, its caches, the prefetch pool, the engine start and
// the data access of the scene loader.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/loader/scenebinder_internal.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace scenebinder_impl {

logging::Logger& log() {
    static logging::Logger& logger = logging::get_logger("vexo.builder");
    return logger;
}

TablePtr answer_to_table(const EngineAnswer& answer) {
    if (std::holds_alternative<std::monostate>(answer)) return nullptr;
    if (const auto* table = std::get_if<TablePtr>(&answer)) return *table;
    const Json& json = std::get<Json>(answer);
    if (json.is_object()) return Table::from_records(Json::array({json}));
    if (json.is_array()) return Table::from_records(json);
    throw TypeError(fmt::format("cannot make a table of the JSON value {}", json.dump()));
}

Column zeros(std::size_t n) {
    std::vector<double> values;
    parallel_resize(values, n);
    return Column::float64(std::move(values));
}

}  // namespace scenebinder_impl

using scenebinder_impl::log;

// ----------------------------------------------------------------- engine

DataEngine::~DataEngine() = default;

// ---------------------------------------------------------- prefetch pool

CancelledError::CancelledError(const std::string& message) : RuntimeError(message) {}
CancelledError::~CancelledError() = default;

PrefetchTask::PrefetchTask(std::function<FrameListPtr()> work) : work_(std::move(work)) {}

PrefetchTask::Status PrefetchTask::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool PrefetchTask::done() const {
    const Status s = status();
    return s == Status::Finished || s == Status::Failed || s == Status::Cancelled;
}

bool PrefetchTask::running() const {
    return status() == Status::Running;
}

bool PrefetchTask::cancelled() const {
    return status() == Status::Cancelled;
}

bool PrefetchTask::cancel() {
    std::lock_guard lock(mutex_);
    if (status_ == Status::Pending) {
        status_ = Status::Cancelled;
        work_ = nullptr;
        ended_.notify_all();
        return true;
    }
    return status_ == Status::Cancelled;
}

void PrefetchTask::wait() const {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return status_ != Status::Pending && status_ != Status::Running; });
}

FrameListPtr PrefetchTask::result() const {
    wait();
    std::lock_guard lock(mutex_);
    if (status_ == Status::Cancelled) throw CancelledError("the background build was cancelled");
    if (failure_) std::rethrow_exception(failure_);
    return frames_;
}

void PrefetchTask::run() {
    std::function<FrameListPtr()> work;
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::Pending) return;
        status_ = Status::Running;
        work = std::move(work_);
    }
    FrameListPtr frames;
    std::exception_ptr failure;
    try {
        frames = work();
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    frames_ = std::move(frames);
    failure_ = failure;
    status_ = failure ? Status::Failed : Status::Finished;
    ended_.notify_all();
}

PrefetchPool::PrefetchPool(std::string thread_name_prefix)
    : thread_name_(std::move(thread_name_prefix) + "_0") {
    worker_ = std::thread([this] {
        // Thread names are at most 15 bytes on Linux.
        const std::string name = thread_name_.substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
        loop();
    });
}

PrefetchPool::~PrefetchPool() {
    join();
}

std::shared_ptr<PrefetchTask> PrefetchPool::submit(std::function<FrameListPtr()> work) {
    auto task = std::make_shared<PrefetchTask>(std::move(work));
    {
        std::lock_guard lock(mutex_);
        if (shutdown_) throw RuntimeError("cannot schedule new futures after shutdown");
        queue_.push_back(task);
    }
    wake_.notify_one();
    return task;
}

void PrefetchPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
    }
    wake_.notify_all();
}

void PrefetchPool::join() {
    shutdown();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void PrefetchPool::loop() {
    for (;;) {
        std::shared_ptr<PrefetchTask> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return shutdown_ || !queue_.empty(); });
            if (queue_.empty()) return;  // shut down and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task->run();
    }
}

// -------------------------------------------------------- document lock

std::mutex& document_lock(const models::ChartDoc* doc) {
    // Striped: documents share a small set of locks by address.
    static std::array<std::mutex, 64> locks;
    const auto address = reinterpret_cast<std::uintptr_t>(doc);
    return locks[(address >> 4) % locks.size()];
}

// ------------------------------------------------------------ the loader

VizLoader::VizLoader() : engine_factory(make_loomwright_engine) {}

VizLoader::~VizLoader() {
    if (_prefetch_executor) _prefetch_executor->join();
    for (auto& pool : retired_pools_) pool->join();
}

VizLoader::Context VizLoader::context() const {
    return Context{vs, loomwright, timestep_index, generation_.load()};
}

std::vector<std::string> VizLoader::missing_sources() const {
    std::lock_guard lock(missing_mutex_);
    return missing_sources_;
}

void VizLoader::add_missing_source(const Context& ctx, const std::string& label) {
    std::lock_guard lock(missing_mutex_);
    if (ctx.generation != generation_.load()) return;  // a build of an earlier parse
    if (std::find(missing_sources_.begin(), missing_sources_.end(), label) == missing_sources_.end()) {
        missing_sources_.push_back(label);
    }
}

void VizLoader::close(bool wait) {
    if (_prefetch_executor) {
        _prefetch_executor->shutdown();
        retired_pools_.push_back(std::move(_prefetch_executor));
        _prefetch_executor = nullptr;
    }
    if (wait) {
        for (auto& pool : retired_pools_) pool->join();
    }
    if (project) project->close_project(false);
}

void VizLoader::_cache_put(const Json& key, FrameListPtr frames) {
    frame_cache.insert_or_assign(key, std::move(frames));
    frame_cache.move_to_end(key);
    while (frame_cache.size() > max_cache_size) {
        const Json oldest = frame_cache.begin()->first;
        frame_cache.erase(oldest);
        log().debug("Evicted timestep {} from frame cache", text_of(oldest));
    }
}

void VizLoader::_cache_dataset(const std::string& key, TablePtr df) {
    cache_dataset(key, std::move(df), generation_.load());
}

void VizLoader::cache_dataset(const std::string& key, TablePtr df, std::uint64_t generation) {
    std::lock_guard lock(_cache_lock);
    if (generation != generation_.load()) return;  // a build of an earlier parse
    _dataset_cache.insert_or_assign(key, std::move(df));
    _dataset_cache.move_to_end(key);
    while (_dataset_cache.size() > _dataset_cache_max) _dataset_cache.erase(_dataset_cache.begin()->first);
}

// ----------------------------------------------------------- engine start

void VizLoader::_ensure_loomwright(const std::string& spec_file) {
    if (loomwright) return;
    log().info("Initializing Loomwright from VizLoader...");
    try {
        const std::filesystem::path spec_path(spec_file);
        std::filesystem::path workspace_path = spec_path.parent_path();
        if (workspace_path.empty()) workspace_path = ".";
        const std::filesystem::path pipeline = workspace_path / "loomwright.xml";
        // The specification itself is never a pipeline: without the
        // pipeline file the workspace has no engine.
        if (!std::filesystem::exists(pipeline)) {
            throw RuntimeError(fmt::format("the workspace {} has no pipeline file \"loomwright.xml\"",
                                           workspace_path.string()));
        }
        log().info("Loading Loomwright spec from: {}", pipeline.string());
        if (!engine_factory) throw ImportError("No module named 'loomwright'");
        loomwright = engine_factory(pipeline.string(), workspace_path);
        if (!loomwright) throw RuntimeError("the engine factory made no engine");
        loomwright->run();
        log().info("Loomwright initialized successfully.");
    } catch (const std::exception& e) {
        std::string message = fmt::format("Failed to initialize Loomwright: {}", e.what());
        log().error(message);
        user_errors.push_back(std::move(message));
    }
}

std::optional<EngineInput> VizLoader::_find_loomwright_input(const models::Data& data_source) const {
    return find_input(context(), data_source);
}

std::optional<EngineInput> VizLoader::find_input(const Context& ctx, const models::Data& ds) const {
    if (!ctx.engine) return std::nullopt;
    const std::vector<EngineInput> inputs = ctx.engine->inputs();
    const std::string id_text = format_int(ds.id);
    for (const EngineInput& input : inputs) {
        if (text_of(input.id) == id_text) return input;
    }
    // Every data set record has a name: the second pass always runs.
    const Json name(ds.name);
    for (const EngineInput& input : ctx.engine->inputs()) {
        if (input.label == name) return input;
    }
    return std::nullopt;
}

// ------------------------------------------------ data source resolution

namespace {

// Formats whose files a mark's builder reads itself.
const std::array<std::string_view, 12>& direct_formats() {
    static const std::array<std::string_view, 12> formats = {"MHD",  "DICOM", "DCM", "IMAGE", "PNG",  "JPG",
                                                             "JPEG", "TIFF",  "TIF", "BMP",   "WEBP", "GIF"};
    return formats;
}

std::shared_ptr<models::Data> qualifying_data(const std::shared_ptr<models::Channel>& channel) {
    if (!channel || !channel->field()) return nullptr;
    auto data = channel->field()->data();
    if (!data || data->id <= 0) return nullptr;
    return data;
}

std::string upper_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

DataSourceResolution VizLoader::_resolve_data_source(const models::Mark& mark) const {
    return resolve(context(), mark);
}

DataSourceResolution VizLoader::resolve(const Context& ctx, const models::Mark& mark) const {
    DataSourceResolution out;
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
    if (!out.data_source && mark.class_name() == "Voxel" && ctx.vs && !ctx.vs->getDatas().empty()) {
        out.data_source = ctx.vs->getDatas().front();
    }
    if (out.data_source) {
        if (auto input = find_input(ctx, *out.data_source)) {
            const std::string format = upper_ascii(input->format);
            const auto& formats = direct_formats();
            if (std::find(formats.begin(), formats.end(), format) != formats.end()) {
                if (!input->location) {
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

// ---------------------------------------------------------- dataset access

TablePtr VizLoader::_get_dataset(const models::Data& data_source, const std::optional<Json>& time) {
    return get_dataset(context(), data_source, time);
}

TablePtr VizLoader::get_dataset(const Context& ctx, const models::Data& ds, const std::optional<Json>& time) {
    const std::string id_text = format_int(ds.id);
    const std::string key = time ? id_text + ":t" + text_of(*time) : id_text;
    {
        std::lock_guard lock(_cache_lock);
        if (_dataset_cache.contains(key)) {
            _dataset_cache.move_to_end(key);
            return _dataset_cache.at(key);
        }
    }
    if (!ctx.engine) return nullptr;

    // The engine is asked without holding the lock.
    EngineAnswer answer;
    try {
        answer = ctx.engine->get_dataset(id_text, time);
    } catch (const std::exception& e) {
        log().error("Failed to load dataset ID '{}': {}", id_text, e.what());
        answer = std::monostate{};
    }
    const auto absent = [](const EngineAnswer& a) {
        if (std::holds_alternative<std::monostate>(a)) return true;
        if (const auto* t = std::get_if<TablePtr>(&a)) return *t == nullptr;
        return false;
    };
    if (absent(answer)) {
        try {
            answer = ctx.engine->get_dataset(ds.name, time);
        } catch (const std::exception& e) {
            log().error("Failed to load dataset Name '{}': {}", ds.name, e.what());
            return nullptr;
        }
    }
    if (absent(answer)) return nullptr;

    TablePtr df;
    try {
        df = scenebinder_impl::answer_to_table(answer);
    } catch (const std::exception& e) {
        log().warning("Failed to convert JSON data to DataFrame for source {}: {}", id_text, e.what());
        return nullptr;
    }
    cache_dataset(key, df, ctx.generation);
    return df;
}

// ---------------------------------------------------------------- helpers

namespace scenebinder {

std::int64_t document_seed(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(hash & 2147483647ULL);
}

std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
}

namespace {

struct LexicalPath {
    bool absolute = false;
    std::vector<std::string> parts;
};

LexicalPath split_path(std::string_view path) {
    LexicalPath out;
    out.absolute = !path.empty() && path.front() == '/';
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") out.parts.emplace_back(part);
        start = slash + 1;
    }
    return out;
}

std::string render(const LexicalPath& path) {
    std::string out = path.absolute ? "/" : "";
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        if (i > 0) out += '/';
        out += path.parts[i];
    }
    if (out.empty()) out = ".";
    return out;
}

}  // namespace

std::string parent_text(std::string_view path) {
    LexicalPath p = split_path(path);
    if (!p.parts.empty()) p.parts.pop_back();
    return render(p);
}

std::string join_lexically(std::string_view base, std::string_view entry) {
    const LexicalPath e = split_path(entry);
    if (e.absolute) return render(e);
    LexicalPath out = split_path(base);
    out.parts.insert(out.parts.end(), e.parts.begin(), e.parts.end());
    return render(out);
}

std::string path_stem(std::string_view path) {
    const LexicalPath p = split_path(path);
    if (p.parts.empty()) return "";
    const std::string& name = p.parts.back();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

}  // namespace scenebinder

}  // namespace vexo::builder
