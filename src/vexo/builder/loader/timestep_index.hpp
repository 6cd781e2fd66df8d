// The timeline of a specification: the ordered timestep values the scene
// loader builds frames for, their labels, and, for a temporal collection of
// data files, the file of each timestep.
//
// An index is built once and then only read, so one index may be read from
// several threads at once.
//
// Two sources:
//   "column"  the distinct values of a time column (integers, numbers, texts
//             or datetimes in nanoseconds), with the column's name;
//   "file"    one data file per timestep. `file_map` gives the file of a
//             timestep value, and `collection_positions` the position of
//             that file in the collection, which is what the data-pipeline
//             engine takes as the `time` of a data set of the collection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/export/timestep_index.h"

namespace vexo::builder {

// Hash of timestep values that agrees with Json equality: numbers hash by
// value (1 and 1.0 are one value), texts by their characters.
struct VEXO_TIMESTEP_INDEX_EXPORT TimestepKeyHash {
    std::size_t operator()(const Json& value) const;
};

// Timestep value -> data file.
using TimestepFileMap = OrderedMap<Json, std::string, TimestepKeyHash>;

// Keyword arguments of the TimestepIndex constructor.
struct TimestepIndexInit {
    std::vector<Json> values;         // at least one, in timeline order
    std::vector<std::string> labels;  // one per value
    std::string source_type = "column";
    TimestepFileMap file_map = {};                          // "file" indexes
    std::optional<std::string> time_column = std::nullopt;  // "column" indexes
    // Collection position of each timestep; empty means 0, 1, 2 ... in order.
    std::vector<std::int64_t> collection_positions = {};
};

// A temporal collection of data files, in timestep order.
struct TemporalCollectionInfo {
    std::vector<std::string> ordered_paths;
    std::vector<std::string> labels;
    std::string time_mode = "index";  // "time_based" or anything else (by position)
    std::optional<std::chrono::nanoseconds> time_delta = std::nullopt;
};

class VEXO_TIMESTEP_INDEX_EXPORT TimestepIndex {
public:
    // ValueError when `values` is empty, when `labels` or a non-empty
    // `collection_positions` differ from it in length.
    explicit TimestepIndex(TimestepIndexInit init);

    // An index of source type "file" over a collection. With the time mode
    // "time_based" and a positive time_delta, the values are the elapsed
    // seconds since the first file (0.0, delta, 2 delta ... as floating-
    // point numbers); otherwise the positions 0 ... n-1. Labels are the
    // collection's labels, each value maps to its file, and the collection
    // positions are 0 ... n-1. ValueError for an empty collection, labels
    // of another length, or "time_based" with a missing or non-positive
    // delta.
    static TimestepIndex from_collection(const TemporalCollectionInfo& info);

    [[nodiscard]] std::size_t count() const { return values_.size(); }
    [[nodiscard]] const std::vector<Json>& values() const { return values_; }
    [[nodiscard]] const std::vector<std::string>& labels() const { return labels_; }
    [[nodiscard]] const std::string& source_type() const { return source_type_; }
    [[nodiscard]] const std::optional<std::string>& time_column() const { return time_column_; }
    [[nodiscard]] const TimestepFileMap& file_map() const { return file_map_; }

    // Position of a value (its first occurrence); ValueError
    // "timestep <text> is not in the index" for a value the index lacks.
    [[nodiscard]] std::size_t index_of(const Json& value) const;
    // Whether the index holds the value.
    [[nodiscard]] bool contains(const Json& value) const;

    // The file of the timestep at a position: the file_map entry of its
    // value; nullopt when it has none. IndexError past the end.
    [[nodiscard]] std::optional<std::string> file_for(std::size_t position) const;

    // The position in the file collection of the timestep at a position.
    // IndexError past the end.
    [[nodiscard]] std::int64_t collection_position(std::size_t position) const;

private:
    std::vector<Json> values_;
    std::vector<std::string> labels_;
    std::string source_type_;
    TimestepFileMap file_map_;
    std::optional<std::string> time_column_;
    std::vector<std::int64_t> collection_positions_;
    std::unordered_map<Json, std::size_t, TimestepKeyHash> positions_;
};

// A duration text: one or more numbers with units ("1h", "90 min",
// "1h 30m", "1.5 hours", "250ms"; units ns, us, ms, s, m/min, h, d, w and
// their long names, any case), a clock text ("01:30", "01:30:00.5") or an
// ISO 8601 duration ("PT1H30M", "P1D", "P1DT12H"); a bare number counts as
// seconds. ValueError "invalid duration: '<text>'" for anything else or a
// negative duration.
VEXO_TIMESTEP_INDEX_EXPORT std::chrono::nanoseconds parse_duration(std::string_view text);

}  // namespace vexo::builder
