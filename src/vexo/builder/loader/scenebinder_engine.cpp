// The loader's engine over the loomwright data-pipeline engine.
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "loomwright/loomwright.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

namespace vexo::builder {

namespace {

// Adapts a loomwright engine to the loader's DataEngine interface. Calls are forwarded to the
// wrapped engine, and get_dataset also files the warnings that came with the table under the
// calling thread's id. take_warnings then hands a thread its own pile and empties it, so it must
// run on the same thread that called get_dataset. The two functions at the end build the adapter,
// one from a pipeline file and one around an engine that already exists.
class LoomwrightEngine final : public DataEngine {
public:
    explicit LoomwrightEngine(std::shared_ptr<loomwright::Loomwright> engine) : engine_(std::move(engine)) {}

    void run() override { engine_->run(); }

    [[nodiscard]] std::vector<EngineInput> inputs() const override {
        std::vector<EngineInput> out;
        const auto& declared = engine_->spec().inputs;
        out.reserve(declared.size());
        for (const loomwright::Input& input : declared) {
            EngineInput e;
            e.id = input.id;
            e.label = input.label;
            e.name = input.name;
            e.format = input.format;
            e.location = input.location;
            e.options = input.options;
            out.push_back(std::move(e));
        }
        return out;
    }

    EngineAnswer get_dataset(const std::string& identifier, const std::optional<Json>& time) override {
        loomwright::Served served = engine_->serve(identifier, time);
        if (!served.warnings.empty()) {
            // Taken only after serve() has returned, so a slow read on one thread does not hold up
            // another thread that wants its warnings.
            const std::lock_guard lock(warnings_mutex_);
            auto& mine = warnings_[std::this_thread::get_id()];
            for (std::string& warning : served.warnings) mine.push_back(std::move(warning));
        }
        // An empty table pointer becomes the monostate alternative, so callers test the kind of
        // answer and do not meet a null table.
        if (!served.table) return std::monostate{};
        return served.table;
    }

    bool read_as_text(const std::string& identifier, const std::string& column) override {
        return engine_->read_as_text(identifier, column);
    }

    std::vector<std::string> take_warnings() override {
        const std::lock_guard lock(warnings_mutex_);
        const auto it = warnings_.find(std::this_thread::get_id());
        if (it == warnings_.end()) return {};
        std::vector<std::string> mine = std::move(it->second);
        // Dropping the entry keeps the map from growing with every thread that ever read, and a
        // later thread given the same id starts with no old warnings.
        warnings_.erase(it);
        return mine;
    }

    [[nodiscard]] std::optional<std::filesystem::path> workspace_folder() const override {
        return engine_->workspace_path();
    }

private:
    std::shared_ptr<loomwright::Loomwright> engine_;
    std::mutex warnings_mutex_;
    // By thread: the loader asks for the warnings of what it was just served.
    std::unordered_map<std::thread::id, std::vector<std::string>> warnings_;
};

}  // namespace

std::shared_ptr<DataEngine> make_loomwright_engine(const std::string& pipeline_file,
                                                   const std::filesystem::path& workspace_path) {
    return wrap_loomwright(std::make_shared<loomwright::Loomwright>(pipeline_file, workspace_path));
}

std::shared_ptr<DataEngine> wrap_loomwright(std::shared_ptr<loomwright::Loomwright> engine) {
    // The adapter's methods dereference the engine without a check, so null is refused here.
    if (!engine) throw ValueError("wrap_loomwright needs an engine");
    return std::make_shared<LoomwrightEngine>(std::move(engine));
}

}  // namespace vexo::builder
