// Test support for the scene loader: a scripted data-pipeline engine and a
// small builder of specifications.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"

namespace scenebinder_test {

using namespace vexo::builder;
using vexo::Column;
using vexo::Json;
using vexo::Table;
using vexo::TableBuilder;
namespace models = vexo::models;

// A table from named columns.
inline TablePtr table(std::vector<std::pair<std::string, Column>> columns) {
    TableBuilder builder;
    for (auto& [name, column] : columns) builder.add(name, std::move(column));
    return builder.build();
}

inline std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// One get_dataset call as the engine saw it.
struct EngineCall {
    std::string identifier;
    std::optional<Json> time;
    std::thread::id thread;
    std::string thread_name;
};

// An engine that serves scripted answers: by identifier, then by
// "identifier:t<time>" when a time is given. Identifiers listed in `fail`
// throw. `on_call` runs inside every call (on the caller's thread).
class FakeEngine : public DataEngine {
public:
    std::vector<EngineInput> declared;
    std::map<std::string, EngineAnswer> answers;
    std::map<std::string, std::string> fail;  // identifier -> error text
    std::function<void(const EngineCall&)> on_call;
    bool fail_run = false;
    int runs = 0;

    void run() override {
        ++runs;
        if (fail_run) throw vexo::RuntimeError("pipeline run failed");
    }
    [[nodiscard]] std::vector<EngineInput> inputs() const override { return declared; }
    EngineAnswer get_dataset(const std::string& identifier, const std::optional<Json>& time) override {
        EngineCall call{identifier, time, std::this_thread::get_id(), thread_name()};
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        if (on_call) on_call(call);
        if (const auto f = fail.find(identifier); f != fail.end()) throw vexo::RuntimeError(f->second);
        if (time) {
            const auto timed = answers.find(identifier + ":t" + vexo::text_of(*time));
            if (timed != answers.end()) return timed->second;
        }
        const auto it = answers.find(identifier);
        return it == answers.end() ? EngineAnswer{} : it->second;
    }
    std::vector<EngineCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<EngineCall> calls_;
};

// A gate that blocks threads until it is opened.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `n` threads have reached wait().
    void await_waiters(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

struct ChannelSpec {
    std::string label = "UNDEFINED";
    std::optional<bool> discrete = std::nullopt;
    std::optional<double> bound_min = std::nullopt;
    std::optional<double> bound_max = std::nullopt;
    std::optional<std::int64_t> palette = std::nullopt;
};

// Builds a specification: data sets with fields, channels bound to fields,
// marks. resolve() links the references.
class DocBuilder {
public:
    std::shared_ptr<models::ChartDoc> doc = std::make_shared<models::ChartDoc>(models::ChartDoc::defaults());

    // A data set; fields are added with field().
    std::shared_ptr<models::RawData> data(std::int64_t id, const std::string& name) {
        auto d = std::make_shared<models::RawData>(models::RawData::Init{.id = id, .name = name});
        doc->datas.push_back(d);
        return d;
    }

    // A field of data set `data_id`; its id is its position + 1.
    std::shared_ptr<models::Field> field(std::int64_t data_id, const std::string& name,
                                         models::DataType type = models::DataType::FLOAT,
                                         std::optional<models::Number> min = std::nullopt,
                                         std::optional<models::Number> max = std::nullopt) {
        for (auto& d : doc->datas) {
            if (d->id != data_id) continue;
            auto f = std::make_shared<models::Field>(
                models::Field::Init{.id = static_cast<std::int64_t>(d->fields.size()) + 1,
                                    .name = name,
                                    .data_type = type,
                                    .field_min = min,
                                    .field_max = max});
            d->fields.push_back(f);
            return f;
        }
        throw vexo::KeyError("no data set " + std::to_string(data_id));
    }

    // A numeric channel bound to a field (by data id and field name); its id.
    std::int64_t numeric(std::int64_t data_id, const std::string& field_name, ChannelSpec spec = {}) {
        auto c = std::make_shared<models::NumericChannel>(models::NumericChannel::Init{.id = next_id_++});
        bind(*c, data_id, field_name, spec);
        doc->channels.numeric_channels.push_back(c);
        return c->id;
    }

    std::int64_t color(std::int64_t data_id, const std::string& field_name, ChannelSpec spec = {}) {
        auto c = std::make_shared<models::ColorChannel>(models::ColorChannel::Init{.id = next_id_++});
        bind(*c, data_id, field_name, spec);
        if (spec.palette) c->set_colorPaletteId(*spec.palette);
        doc->channels.color_channels.push_back(c);
        return c->id;
    }

    template <class MarkT>
    std::shared_ptr<MarkT> mark(typename MarkT::Init init) {
        if (!init.id.given()) init.id = static_cast<std::int64_t>(doc->marks.size()) + 1;
        if (!init.name.given()) init.name = "m" + std::to_string(doc->marks.size() + 1);
        auto m = std::make_shared<MarkT>(init);
        doc->marks.push_back(m);
        return m;
    }

    std::shared_ptr<models::ChartDoc> resolve() {
        doc->resolve_references();
        return doc;
    }

    std::shared_ptr<models::Channel> channel(std::int64_t id) const { return doc->channels.find_any(id); }

private:
    void bind(models::Channel& c, std::int64_t data_id, const std::string& field_name,
              const ChannelSpec& spec) {
        c.set_label(spec.label);
        if (spec.discrete) c.set_discrete(*spec.discrete);
        if (spec.bound_min) c.set_boundMin(*spec.bound_min);
        if (spec.bound_max) c.set_boundMax(*spec.bound_max);
        c.set_dataId(data_id);
        for (auto& d : doc->datas) {
            if (d->id != data_id) continue;
            for (auto& f : d->fields) {
                if (f->name == field_name) c.set_fieldId(f->id);
            }
        }
    }

    std::int64_t next_id_ = 1;
};

// The values of a column as doubles.
inline std::vector<double> numbers(const Column& column) {
    return column.to_numeric();
}

// Whether the loader's dataset cache holds a key.
inline bool has_dataset(const VizLoader& loader, const std::string& key) {
    const auto keys = loader.dataset_cache_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

inline std::vector<std::string> texts(const Column& column) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < column.size(); ++i) out.push_back(column.text(i));
    return out;
}

}  // namespace scenebinder_test
