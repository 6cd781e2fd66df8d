// What the steps of a build read: the document, the engine, the timestep
// index and the shared dataset store, borrowed from a build's snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "vexo/builder/loader/dataengine.hpp"
#include "vexo/builder/loader/timestep_index.hpp"
#include "vexo/export/scenebinder.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

class DatasetStore;

namespace detail {
// Bound of the frame cache of a new loader (timesteps).
inline constexpr std::size_t DEFAULT_CACHE_SIZE = 10;
// Bound of the dataset cache of a new loader (tables).
inline constexpr std::size_t DEFAULT_DATASET_CACHE_SIZE = 20;
// Row count above which a frame's table is sampled, and the sample's size.
inline constexpr std::size_t SAMPLE_COUNT = 1'000'000;
}  // namespace detail

// Steps only read the document; the pointers may be null (no document, no
// engine, no index). `datasets` is safe to use from any thread.
struct VEXO_SCENEBINDER_EXPORT StepInput {
    const models::ChartDoc* doc = nullptr;
    DataEngine* engine = nullptr;
    const TimestepIndex* index = nullptr;
    DatasetStore* datasets = nullptr;
    // The parse generation the build belongs to: what a build of an earlier
    // parse would store is dropped.
    std::uint64_t generation = 0;

    // A data set through the dataset store (cached under this generation).
    [[nodiscard]] TablePtr get_dataset(const models::Data& data_source,
                                       const std::optional<Json>& time = std::nullopt) const;
    // Lists a data set the engine did not serve.
    void add_missing_source(const std::string& label) const;
    // Records why a mark is not drawn (the first reason per mark).
    void add_mark_error(std::int64_t mark_id, const std::string& text) const;
};

}  // namespace vexo::builder
