#include "vexo/builder/styling/plotfuse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder {

namespace {

constexpr std::size_t AXIS_KEY_COUNT = detail::ECHARTS_AXIS_KEYS.size();

// Series types that draw on the cartesian axes unless they name another
// coordinate system.
constexpr std::array<std::string_view, 9> CARTESIAN_SERIES_TYPES = {
    "line", "bar", "scatter", "effectScatter", "pictorialBar", "boxplot", "candlestick", "heatmap", "custom"};

// The series field that refers to an entry of a 2D axis key; 3D axes have none.
constexpr std::array<std::string_view, AXIS_KEY_COUNT> AXIS_INDEX_FIELDS = {"xAxisIndex", "yAxisIndex", "",
                                                                            "", ""};

// Where the entries of one merged option landed in the merged lists.
struct Placement {
    std::size_t series_begin = 0;
    std::size_t series_count = 0;
    std::size_t dataset_begin = 0;
    std::size_t dataset_count = 0;
    std::array<std::size_t, AXIS_KEY_COUNT> axis_begin{};
    std::array<std::size_t, AXIS_KEY_COUNT> axis_count{};
};

// A list: null gives [], a list itself, anything else a list of that value.
Json as_list(Json value) {
    if (value.is_null()) return Json::array();
    if (value.is_array()) return value;
    Json out = Json::array();
    out.push_back(std::move(value));
    return out;
}

// Removes the key from the object and returns its value; null when absent.
Json pop(Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return nullptr;
    Json value = std::move(*it);
    object.erase(it);
    return value;
}

// The list under the key of `merged`, created empty (last) when absent.
Json& list_at(Json& merged, std::string_view key) {
    const auto it = merged.find(key);
    if (it != merged.end()) return *it;
    return merged[std::string(key)] = Json::array();
}

void extend(Json& list, Json&& items) {
    for (auto& item : items) list.push_back(std::move(item));
}

Json shifted(const Json& number, std::size_t offset) {
    if (number.is_number_float()) return number.get<double>() + static_cast<double>(offset);
    if (number.is_number_unsigned()) return number.get<std::uint64_t>() + offset;
    if (number.is_number_integer()) return number.get<std::int64_t>() + static_cast<std::int64_t>(offset);
    throw TypeError("mergeEcharts: a visual map's seriesIndex must be a number or a list of numbers, got " +
                    type_name_of(number));
}

// Points a visual map of one option at that option's series in the merged list.
void point_visual_map(Json& visual, std::size_t series_offset, std::size_t series_count) {
    if (!visual.is_object()) {
        throw TypeError("mergeEcharts: a visual map must be a dict, got " + type_name_of(visual));
    }
    const auto it = visual.find("seriesIndex");
    if (it == visual.end()) {
        Json indices = Json::array();
        for (std::size_t i = 0; i < series_count; ++i) indices.push_back(series_offset + i);
        visual["seriesIndex"] = std::move(indices);
    } else if (it->is_array()) {
        Json indices = Json::array();
        for (const Json& index : *it) indices.push_back(shifted(index, series_offset));
        *it = std::move(indices);
    } else {
        *it = shifted(*it, series_offset);
    }
}

// An index field's value when it is a whole number inside [0, count).
std::optional<std::size_t> local_index(const Json& object, std::string_view field, std::size_t count) {
    const auto it = object.find(field);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value < count ? std::optional<std::size_t>(value) : std::nullopt;
    }
    const auto value = it->get<std::int64_t>();
    if (value < 0 || static_cast<std::uint64_t>(value) >= count) return std::nullopt;
    return static_cast<std::size_t>(value);
}

bool on_cartesian_axes(const Json& series) {
    const auto system = series.find("coordinateSystem");
    if (system != series.end())
        return system->is_string() && system->get_ref<const std::string&>() == "cartesian2d";
    const auto type = series.find("type");
    if (type == series.end() || !type->is_string()) return false;
    const auto& name = type->get_ref<const std::string&>();
    return std::find(CARTESIAN_SERIES_TYPES.begin(), CARTESIAN_SERIES_TYPES.end(), name) !=
           CARTESIAN_SERIES_TYPES.end();
}

// Keeps a series of an option on its own axes of one 2D axis key.
void place_on_axis(Json& series, std::string_view field, std::size_t begin, std::size_t count,
                   bool collapsed) {
    if (count == 0) return;  // the option had no such axis: nothing of its own to point at
    if (const auto local = local_index(series, field, count)) {
        series[std::string(field)] = collapsed ? std::size_t{0} : begin + *local;
    } else if (!series.contains(field) && !collapsed && begin > 0 && on_cartesian_axes(series)) {
        series[std::string(field)] = begin;
    }
}

// Keeps the derived data sets of an option on its own data sets.
void place_datasets(Json& datasets, const Placement& at) {
    if (at.dataset_begin == 0) return;
    for (std::size_t d = at.dataset_begin; d < at.dataset_begin + at.dataset_count; ++d) {
        Json& dataset = datasets[d];
        if (!dataset.is_object()) continue;
        if (const auto local = local_index(dataset, "fromDatasetIndex", at.dataset_count)) {
            dataset["fromDatasetIndex"] = at.dataset_begin + *local;
        }
    }
}

// Keeps a series of an option on its own data sets and 2D axes.
void place_series(Json& series, const Placement& at, const std::array<bool, AXIS_KEY_COUNT>& collapsed) {
    if (!series.is_object()) return;
    if (at.dataset_count > 0 && at.dataset_begin > 0) {
        if (const auto local = local_index(series, "datasetIndex", at.dataset_count)) {
            series["datasetIndex"] = at.dataset_begin + *local;
        } else if (!series.contains("datasetIndex") && !series.contains("data")) {
            series["datasetIndex"] = at.dataset_begin;
        }
    }
    for (std::size_t k = 0; k < AXIS_KEY_COUNT; ++k) {
        if (AXIS_INDEX_FIELDS[k].empty()) continue;
        place_on_axis(series, AXIS_INDEX_FIELDS[k], at.axis_begin[k], at.axis_count[k], collapsed[k]);
    }
}

void require_echarts(std::string_view backend) {
    if (backend != "echarts")
        throw ValueError("merge_figures: unsupported backend '" + std::string(backend) + "'");
}

}  // namespace

Json mergeEcharts(const std::vector<Json>& options) {
    if (options.empty()) return Json::object();
    if (options.size() == 1) return options.front();

    Json merged = Json::object();
    std::size_t series_offset = 0;
    std::array<std::vector<Json>, AXIS_KEY_COUNT> axis_accum;
    std::vector<Placement> placements;

    for (const Json& entry : options) {
        if (!truthy(entry)) continue;
        if (!entry.is_object())
            throw TypeError("mergeEcharts: an option must be a dict, got " + type_name_of(entry));
        Json copy = entry;
        Placement at;

        Json series_list = as_list(pop(copy, "series"));
        Json opt_visual = as_list(pop(copy, "visualMap"));
        for (Json& visual : opt_visual) point_visual_map(visual, series_offset, series_list.size());
        at.series_begin = series_offset;
        at.series_count = series_list.size();
        extend(list_at(merged, "series"), std::move(series_list));
        extend(list_at(merged, "visualMap"), std::move(opt_visual));

        for (std::size_t k = 0; k < AXIS_KEY_COUNT; ++k) {
            Json axes = as_list(pop(copy, detail::ECHARTS_AXIS_KEYS[k]));
            at.axis_begin[k] = axis_accum[k].size();
            at.axis_count[k] = axes.size();
            for (auto& axis : axes) axis_accum[k].push_back(std::move(axis));
        }

        Json datasets = as_list(pop(copy, "dataset"));
        at.dataset_count = datasets.size();
        if (!datasets.empty()) {
            Json& merged_datasets = list_at(merged, "dataset");
            at.dataset_begin = merged_datasets.size();
            extend(merged_datasets, std::move(datasets));
        }

        for (const std::string_view key : detail::ECHARTS_SINGLETON_KEYS) {
            if (copy.contains(key) && !merged.contains(key)) merged[std::string(key)] = pop(copy, key);
        }
        for (auto& [key, value] : copy.items()) {
            if (!merged.contains(key)) merged[key] = std::move(value);
        }

        series_offset += at.series_count;
        placements.push_back(at);
    }

    std::array<bool, AXIS_KEY_COUNT> collapsed{};
    for (std::size_t k = 0; k < AXIS_KEY_COUNT; ++k) {
        auto& entries = axis_accum[k];
        if (entries.empty()) continue;
        const std::string key(detail::ECHARTS_AXIS_KEYS[k]);
        collapsed[k] = std::all_of(entries.begin(), entries.end(),
                                   [&](const Json& entry) { return json_equal(entry, entries.front()); });
        if (collapsed[k]) {
            merged[key] = std::move(entries.front());
        } else {
            Json list = Json::array();
            for (auto& entry : entries) list.push_back(std::move(entry));
            merged[key] = std::move(list);
        }
    }

    for (const Placement& at : placements) {
        if (at.dataset_count > 0) place_datasets(merged["dataset"], at);
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
            place_series(merged["series"][s], at, collapsed);
        }
    }

    // The concatenated lists other than the series go when they end up empty.
    for (const std::string_view key : detail::ECHARTS_ARRAY_KEYS) {
        if (key == "series") continue;
        const auto it = merged.find(key);
        if (it != merged.end() && !truthy(*it)) merged.erase(it);
    }
    const auto series = merged.find("series");
    if (series == merged.end() || !truthy(*series)) merged["series"] = Json::array();
    return merged;
}

Json mergeEcharts(const Json& options) {
    if (options.is_null()) return Json::object();
    if (!options.is_array()) {
        throw TypeError("mergeEcharts: options must be a list of ECharts options, got " +
                        type_name_of(options));
    }
    return mergeEcharts(options.get_ref<const Json::array_t&>());
}

Json merge_figures(const std::vector<Json>& vizObjects, std::string_view backend) {
    require_echarts(backend);
    return mergeEcharts(vizObjects);
}

Json merge_figures(const Json& vizObjects, std::string_view backend) {
    require_echarts(backend);
    return mergeEcharts(vizObjects);
}

}  // namespace vexo::builder
