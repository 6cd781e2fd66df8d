#include "vexo/builder/styling/plotfuse.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vexo/builder/construction/violin_slots.hpp"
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
    std::array<std::size_t, AXIS_KEY_COUNT> axis_count{};
    // Where each of the option's own axis entries stands in the merged list.
    std::array<std::vector<std::size_t>, AXIS_KEY_COUNT> axis_at{};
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

// Keeps a series of an option on its own axes of one 2D axis key: `at`
// gives the merged position of each of the option's own entries; `single`
// says the merged key holds one axis.
void place_on_axis(Json& series, std::string_view field, const std::vector<std::size_t>& at, bool single) {
    if (at.empty()) return;  // the option had no such axis: nothing of its own to point at
    if (const auto local = local_index(series, field, at.size())) {
        series[std::string(field)] = single ? std::size_t{0} : at[*local];
    } else if (!series.contains(field) && !single && at.front() > 0 && on_cartesian_axes(series)) {
        series[std::string(field)] = at.front();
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
void place_series(Json& series, const Placement& at, const std::array<bool, AXIS_KEY_COUNT>& single) {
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
        place_on_axis(series, AXIS_INDEX_FIELDS[k], at.axis_at[k], single[k]);
    }
}

// ---- Axes that two figures share

// The type and name of a named 2D axis ("category" for an axis without a
// type, as ECharts takes an x axis); nullopt for an axis without a name.
std::optional<std::pair<std::string, std::string>> axis_identity(const Json& axis, bool is_x) {
    if (!axis.is_object()) return std::nullopt;
    const auto name = axis.find("name");
    if (name == axis.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return std::nullopt;
    const auto type = axis.find("type");
    std::string kind = type != axis.end() && type->is_string() ? type->get<std::string>() : is_x ? "category" : "value";
    return std::pair(std::move(kind), name->get<std::string>());
}

// A category's text, whatever form the axis or a series item gives it in.
std::string category_key(const Json& item) {
    const Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The series of one option drawn on its own axis `local` of one key.
template <typename Visit>
void each_series_on(Json& series_list, const Placement& at, std::size_t k, std::size_t local, Visit visit) {
    const std::string_view field = AXIS_INDEX_FIELDS[k];
    for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
        Json& series = series_list[s];
        if (!series.is_object() || !on_cartesian_axes(series)) continue;
        const auto own = series.contains(field) ? local_index(series, field, at.axis_count[k]) : std::optional<std::size_t>(0);
        if (own == local) visit(series);
    }
}

// Series types whose items stand on their categories by position, never
// naming one.
bool positional_items(const Json& series) {
    const std::string type = series.value("type", "");
    return type == "boxplot" || type == "candlestick";
}

// The categories of an axis: its own data, or else those its series name
// in the order they first name them.
std::vector<Json> categories_of(const Json& axis, Json& series_list, const Placement& at, std::size_t k,
                                std::size_t local) {
    std::vector<Json> out;
    if (axis.contains("data") && axis["data"].is_array()) {
        for (const Json& item : axis["data"]) out.push_back(item);
        return out;
    }
    std::vector<std::string> seen;
    const std::size_t dim = k;  // x is an item's first value, y its second
    each_series_on(series_list, at, k, local, [&](Json& series) {
        if (!series.contains("data") || !series["data"].is_array() || positional_items(series)) return;
        for (const Json& item : series["data"]) {
            const Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
            if (!value.is_array() || value.size() <= dim || !value[dim].is_string()) continue;
            const std::string key = value[dim].get<std::string>();
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            out.push_back(value[dim]);
        }
    });
    return out;
}

// Moves the items of a series from its own categories onto the shared
// ones (`shared`, their texts): `to` gives the shared position of each own
// category. An item that names its category keeps it; one that gives its
// category's position gets the shared position; such items then go in the
// shared order. Items that stand by their position are moved there, the
// shared categories the series has nothing for left empty.
// A smoothed line whose items the shared order puts in another order is
// drawn straight from item to item (its curve would bend between
// categories that are not neighbours in its own order); the result says
// whether it was.
bool move_onto_categories(Json& series, const std::vector<std::size_t>& to, const std::vector<std::string>& shared,
                          std::size_t dim) {
    const std::size_t count = shared.size();
    if (!series.contains("data") || !series["data"].is_array()) return false;
    Json& data = series["data"];
    const bool by_position = positional_items(series);
    bool placed = true;
    for (Json& item : data) {
        Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
        if (by_position || !value.is_array() || value.size() <= dim) {
            placed = false;
            continue;
        }
        if (value[dim].is_number_integer()) {
            const auto own = value[dim].get<std::int64_t>();
            if (own >= 0 && static_cast<std::size_t>(own) < to.size()) value[dim] = to[static_cast<std::size_t>(own)];
        }
    }
    if (placed) {
        // A line joins its items in their order: they go in the order of
        // the categories they stand on.
        const auto shared_place = [&](const Json& item) -> std::size_t {
            const Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
            if (dim >= value.size()) return count;
            if (value[dim].is_number_unsigned()) return value[dim].get<std::size_t>();
            const auto found = std::find(shared.begin(), shared.end(), category_key(value[dim]));
            return static_cast<std::size_t>(found - shared.begin());
        };
        std::vector<std::pair<std::size_t, Json>> keyed;
        for (Json& item : data) keyed.emplace_back(0, std::move(item));
        for (auto& [place, item] : keyed) place = shared_place(item);
        std::vector<std::size_t> order(keyed.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keyed[a].first < keyed[b].first; });
        data = Json::array();
        bool moved = false;
        for (std::size_t i = 0; i < order.size(); ++i) {
            moved = moved || order[i] != i;
            data.push_back(std::move(keyed[order[i]].second));
        }
        const auto smooth = series.find("smooth");
        if (!moved || series.value("type", "") != "line" || smooth == series.end() || !truthy(*smooth)) return false;
        *smooth = false;
        return true;
    }
    // Items beyond the categories known stand on none: the series stays.
    if (data.size() > to.size()) return false;
    // Up to the last category the series has something for.
    std::size_t length = 0;
    for (std::size_t i = 0; i < data.size(); ++i) length = std::max(length, to[i] + 1);
    // A category the series has nothing for is empty: "-" for boxes and
    // candles, which ECharts cannot draw from null.
    Json moved = Json::array();
    const Json empty = by_position ? Json("-") : Json(nullptr);
    for (std::size_t i = 0; i < std::min(length, count); ++i) moved.push_back(empty);
    for (std::size_t i = 0; i < data.size() && i < to.size(); ++i) moved[to[i]] = std::move(data[i]);
    data = std::move(moved);
    return false;
}

// The lower (or upper) end of axes drawn as one: the outermost stated
// number; no end when one of them leaves its end to the data.
void join_axis_end(Json& shared, const Json& other, const char* end, bool lower) {
    const auto mine = shared.find(end);
    if (mine == shared.end()) return;
    const auto theirs = other.find(end);
    if (theirs == other.end() || !mine->is_number() || !theirs->is_number()) {
        shared.erase(end);
        return;
    }
    const double a = mine->get<double>(), b = theirs->get<double>();
    if (lower ? b < a : b > a) *mine = *theirs;
}

// The unit a value axis's name gives in its last parentheses or brackets
// ("Air (\u00b0C)": "\u00b0C"); empty without one.
std::string named_unit(const Json& axis) {
    const std::string name = axis.is_object() && axis.value("name", Json("")).is_string() ? axis.value("name", "") : "";
    for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
        const std::size_t end = name.rfind(close);
        const std::size_t start = end == std::string::npos ? std::string::npos : name.rfind(open, end);
        if (start != std::string::npos && end == name.size() - 1 && end > start + 1) return name.substr(start + 1, end - start - 1);
    }
    return {};
}

std::optional<std::pair<double, double>> axis_extent(const Json& axis, const Json& option, std::size_t index, const char* key,
                                                     bool bars_from_zero = true);

// Whether two value axes over one x read values of one kind: the same
// unit named, or, where not both name one, ranges that overlap and lie
// within an order of magnitude of each other (temperatures of -1 to 1 and
// of 0 to 2 share an axis; rain of 40 to 98 beside temperatures of 2 to 19,
// or a temperature beside a revenue, keep two).
bool one_unit(const Json& a, const Json& a_option, std::size_t a_index, const Json& b, const Json& b_option,
              std::size_t b_index) {
    if (!a.is_object() || !b.is_object()) return false;
    if (a.value("type", "value") != "value" || b.value("type", "value") != "value") return false;
    const std::string ua = named_unit(a), ub = named_unit(b);
    if (!ua.empty() && !ub.empty()) return ua == ub;
    // The ranges both axes state (fixed over timesteps, so the answer is
    // the same at every step), else what their values span, a bar chart's
    // zero aside.
    const auto stated = [](const Json& axis) {
        return axis.contains("min") && axis["min"].is_number() && axis.contains("max") && axis["max"].is_number();
    };
    const bool both = stated(a) && stated(b);
    const auto ra = axis_extent(a, a_option, a_index, "yAxis", both), rb = axis_extent(b, b_option, b_index, "yAxis", both);
    if (!ra || !rb) return false;
    // Ranges (not single values) that overlap by a quarter of the narrower at least.
    const double narrower = std::min(ra->second - ra->first, rb->second - rb->first);
    const double overlap = std::min(ra->second, rb->second) - std::max(ra->first, rb->first);
    if (!(narrower > 0 && overlap >= 0.25 * narrower)) return false;
    const double ma = std::max(std::fabs(ra->first), std::fabs(ra->second));
    const double mb = std::max(std::fabs(rb->first), std::fabs(rb->second));
    if (ma == 0 || mb == 0) return true;
    return std::max(ma, mb) / std::min(ma, mb) < 10.0;
}

// The range an axis shows: its stated ends, else what the option's series
// draw on it.
std::optional<std::pair<double, double>> axis_extent(const Json& axis, const Json& option, std::size_t index, const char* key,
                                                     bool bars_from_zero) {
    const Json lo = axis.value("min", Json()), hi = axis.value("max", Json());
    if (bars_from_zero && lo.is_number() && hi.is_number()) return std::pair(lo.get<double>(), hi.get<double>());
    for (const AxisExtent& e : series_extents(option, bars_from_zero)) {
        if (!bars_from_zero && e.key == key && e.index == index) return std::pair(e.lo, e.hi);
        if (e.key == key && e.index == index) {
            return std::pair(lo.is_number() ? lo.get<double>() : e.lo, hi.is_number() ? hi.get<double>() : e.hi);
        }
    }
    return std::nullopt;
}

// Value axes drawn beside one another over one x axis whose ranges span
// zero show it at one height: each axis that shows its zero lower than
// another is taken further down, its ticks on whole steps first.
void align_zeros(Json& merged, const std::vector<std::size_t>& ys) {
    struct Side {
        std::size_t y;
        double lo, hi;
    };
    std::vector<Side> spanning;
    if (!merged["yAxis"].is_array()) return;
    for (const std::size_t y : ys) {
        if (y >= merged["yAxis"].size() || !merged["yAxis"][y].is_object()) continue;
        Json& axis = merged["yAxis"][y];
        const auto range = axis_extent(axis, merged, y, "yAxis");
        if (!range || !(range->first < 0 && range->second > 0)) continue;
        double lo = range->first, hi = range->second;
        if (!axis.contains("min") || !axis.contains("max")) {
            const double step = nice_tick_interval(hi - lo);
            if (std::isfinite(step) && step > 0) {
                lo = std::floor(lo / step) * step;
                hi = std::ceil(hi / step) * step;
            }
        }
        spanning.push_back({y, lo, hi});
    }
    if (spanning.size() < 2) return;
    double below = 0;  // the share of the height below zero that every axis takes
    for (const Side& s : spanning) below = std::max(below, -s.lo / (s.hi - s.lo));
    for (const Side& s : spanning) {
        Json& axis = merged["yAxis"][s.y];
        axis["min"] = std::min(s.lo, -below * s.hi / (1 - below));
        axis["max"] = s.hi;
    }
}

// The colour a series draws in (its itemStyle's), or "".
std::string series_colour(const Json& series) {
    const auto style = series.find("itemStyle");
    if (style == series.end() || !style->is_object()) return "";
    const auto colour = style->find("color");
    return colour != style->end() && colour->is_string() ? colour->get<std::string>() : "";
}

// Every colour `from` of a series and of its items becomes `to`; colours
// of another value (a colour field's) stay.
void recolour(Json& series, const std::string& from, const std::string& to) {
    const auto swap = [&](Json& holder) {
        if (!holder.is_object()) return;
        const auto style = holder.find("itemStyle");
        if (style == holder.end() || !style->is_object()) return;
        const auto colour = style->find("color");
        if (colour != style->end() && colour->is_string() && colour->get<std::string>() == from) *colour = to;
    };
    swap(series);
    const auto data = series.find("data");
    if (data == series.end() || !data->is_array()) return;
    for (Json& item : *data) swap(item);
}

// Box plots of several marks in one chart (a box mark beside a violin):
// ECharts lays every boxplot series of a category out side by side, so
// each mark's boxes stand in slots of their own; a violin's shape is told
// the slots of its inner boxes, so that it stands round them. A mark whose
// boxes take the colour an earlier mark's take draws in the palette's
// next colour that no earlier mark's boxes take (the option's palette,
// then ECharts' default one); a mark coloured by a field keeps the field's
// colours.
void boxes_side_by_side(Json& merged, const std::vector<Placement>& placements) {
    Json& series_list = merged["series"];
    std::size_t all = 0;
    std::size_t marks = 0;
    for (const Placement& at : placements) {
        std::size_t own = 0;
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
            if (series_list[s].is_object() && series_list[s].value("type", "") == "boxplot") ++own;
        }
        all += own;
        if (own > 0) ++marks;
    }
    if (marks < 2) return;
    std::vector<std::string> palette;
    if (const auto colours = merged.find("color"); colours != merged.end() && colours->is_array()) {
        for (const Json& c : *colours) {
            if (c.is_string()) palette.push_back(c.get<std::string>());
        }
    }
    // Past the option's own palette, ECharts' default one.
    for (const char* c : {"#5470c6", "#91cc75", "#fac858", "#ee6666", "#73c0de", "#3ba272", "#fc8452", "#9a60b4", "#ea7ccc"}) {
        if (std::find(palette.begin(), palette.end(), c) == palette.end()) palette.emplace_back(c);
    }
    std::vector<std::string> taken;
    std::size_t before = 0;
    for (const Placement& at : placements) {
        std::optional<std::size_t> first_box;
        std::size_t own = 0;
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
            if (!series_list[s].is_object() || series_list[s].value("type", "") != "boxplot") continue;
            if (!first_box) first_box = s;
            ++own;
        }
        if (!first_box) continue;
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
            Json& series = series_list[s];
            if (!series.is_object() || series.value("type", "") != "custom") continue;
            const auto render = series.find("renderItem");
            if (render == series.end() || !render->is_string()) continue;
            std::string text = render->get<std::string>();
            const auto slots = text.find(construction::VIOLIN_SLOTS_JS);
            if (slots == std::string::npos) continue;
            text.replace(slots, construction::VIOLIN_SLOTS_JS.size(), construction::violin_slots_js(before, all));
            *render = std::move(text);
        }
        before += own;
        // The colours the mark draws in: a mark coloured by a field (a
        // colour a category) keeps its colours, which are that field's.
        std::vector<std::string> drawn;
        const auto note = [&drawn](const Json& holder) {
            const std::string c = series_colour(holder);
            if (!c.empty() && std::find(drawn.begin(), drawn.end(), c) == drawn.end()) drawn.push_back(c);
        };
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
            note(series_list[s]);
            if (const auto data = series_list[s].find("data"); data != series_list[s].end() && data->is_array()) {
                for (const Json& item : *data) {
                    if (item.is_object()) note(item);
                }
            }
        }
        const std::string colour = series_colour(series_list[*first_box]);
        const bool taken_before = std::find(taken.begin(), taken.end(), colour) != taken.end();
        for (const std::string& c : drawn) {
            if (std::find(taken.begin(), taken.end(), c) == taken.end()) taken.push_back(c);
        }
        if (colour.empty() || drawn.size() != 1 || !taken_before) continue;
        const auto free = std::find_if(palette.begin(), palette.end(), [&](const std::string& c) {
            return std::find(taken.begin(), taken.end(), c) == taken.end();
        });
        if (free == palette.end()) continue;
        const std::string fresh = *free;
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) recolour(series_list[s], colour, fresh);
        taken.push_back(fresh);
    }
}

void require_echarts(std::string_view backend) {
    if (backend != "echarts")
        throw ValueError("merge_figures: unsupported backend '" + std::string(backend) + "'");
}

}  // namespace

Json mergeEcharts(const std::vector<Json>& options) { return mergeEcharts(options, nullptr); }

Json mergeEcharts(const std::vector<Json>& options, std::vector<std::size_t>* unsmoothed) {
    if (options.empty()) return Json::object();
    if (options.size() == 1) return options.front();

    Json merged = Json::object();
    std::size_t series_offset = 0;
    std::array<std::vector<Json>, AXIS_KEY_COUNT> axis_accum;
    std::vector<Placement> placements;
    std::vector<const Json*> sources;  // the option of each placement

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
        sources.push_back(&entry);
    }

    // Each key's entries: one when all are equal; else each entry in its
    // own place, but the x (or y) axes of the same type and name are one
    // shared axis, so that marks over one field draw on one scale.
    std::array<bool, AXIS_KEY_COUNT> single{};
    for (std::size_t k = 0; k < AXIS_KEY_COUNT; ++k) {
        // (Fetched anew: a key put into the result moves its values.)
        Json& series_list = merged["series"];
        auto& entries = axis_accum[k];
        if (entries.empty()) continue;
        const std::string key(detail::ECHARTS_AXIS_KEYS[k]);
        // The option and own position of each entry, in the order collected.
        std::vector<std::pair<std::size_t, std::size_t>> owners;
        for (std::size_t o = 0; o < placements.size(); ++o) {
            for (std::size_t i = 0; i < placements[o].axis_count[k]; ++i) owners.emplace_back(o, i);
        }
        single[k] = std::all_of(entries.begin(), entries.end(),
                                [&](const Json& entry) { return json_equal(entry, entries.front()); });
        if (single[k]) {
            for (Placement& at : placements) at.axis_at[k].assign(at.axis_count[k], 0);
            merged[key] = std::move(entries.front());
            continue;
        }
        std::vector<Json> kept;
        std::vector<std::vector<std::size_t>> sharing;  // per kept axis, the entries drawn on it
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto identity = AXIS_INDEX_FIELDS[k].empty() ? std::nullopt : axis_identity(entries[e], k == 0);
            std::size_t place = kept.size();
            for (std::size_t j = 0; identity && j < kept.size(); ++j) {
                if (axis_identity(entries[sharing[j].front()], k == 0) == identity) place = j;
                if (place != kept.size()) break;
            }
            // Value axes of one unit over one x axis are one axis.
            for (std::size_t j = 0; k == 1 && place == kept.size() && j < kept.size(); ++j) {
                const auto [o, local] = owners[e];
                const auto [first_o, first_local] = owners[sharing[j].front()];
                const auto x_of = [&](std::size_t at) {
                    return placements[at].axis_at[0].empty() ? std::optional<std::size_t>() : placements[at].axis_at[0].front();
                };
                if (x_of(o) != x_of(first_o)) continue;
                if (one_unit(entries[sharing[j].front()], *sources[first_o], first_local, entries[e], *sources[o], local)) {
                    place = j;
                    Json& shared = kept[j];
                    const std::string name = shared.value("name", Json("")).is_string() ? shared.value("name", "") : "";
                    const std::string other = entries[e].value("name", Json("")).is_string() ? entries[e].value("name", "") : "";
                    if (!other.empty() && name.find(other) == std::string::npos) shared["name"] = name.empty() ? other : name + " \u00b7 " + other;
                }
            }
            if (place == kept.size()) {
                kept.push_back(entries[e]);
                sharing.emplace_back();
            }
            sharing[place].push_back(e);
            placements[owners[e].first].axis_at[k].push_back(place);
        }
        for (std::size_t j = 0; j < kept.size(); ++j) {
            if (sharing[j].size() < 2) continue;
            Json& shared = kept[j];
            if (shared.value("type", k == 0 ? "category" : "value") == "category") {
                // One order: the first axis's categories, then those the
                // others add, each series' items moved onto them.
                std::vector<Json> all;
                std::vector<std::string> keys;
                std::vector<std::vector<std::size_t>> to(sharing[j].size());
                for (std::size_t m = 0; m < sharing[j].size(); ++m) {
                    const auto [o, local] = owners[sharing[j][m]];
                    for (const Json& category : categories_of(entries[sharing[j][m]], series_list, placements[o], k, local)) {
                        const std::string text = category_key(category);
                        auto found = std::find(keys.begin(), keys.end(), text);
                        if (found == keys.end()) {
                            keys.push_back(text);
                            all.push_back(category);
                            found = keys.end() - 1;
                        }
                        to[m].push_back(static_cast<std::size_t>(found - keys.begin()));
                    }
                }
                shared["data"] = Json(all);
                for (std::size_t m = 0; m < sharing[j].size(); ++m) {
                    const auto [o, local] = owners[sharing[j][m]];
                    each_series_on(series_list, placements[o], k, local, [&](Json& series) {
                        if (move_onto_categories(series, to[m], keys, k) && unsmoothed != nullptr) {
                            unsmoothed->push_back(static_cast<std::size_t>(&series - series_list.get_ref<Json::array_t&>().data()));
                        }
                    });
                }
            } else {
                for (std::size_t m = 1; m < sharing[j].size(); ++m) {
                    const Json& other = entries[sharing[j][m]];
                    join_axis_end(shared, other, "min", true);
                    join_axis_end(shared, other, "max", false);
                    // Fitted to the data only when every one of them is
                    // (bars stand on zero).
                    if (shared.value("scale", Json(false)) == true && other.value("scale", Json(false)) != true) {
                        shared.erase("scale");
                    }
                }
            }
        }
        single[k] = kept.size() == 1;
        if (single[k]) {
            merged[key] = std::move(kept.front());
        } else {
            merged[key] = Json(std::move(kept));
        }
    }

    // Marks drawn over one shared x axis whose values differ in kind (their
    // y axes differ) read them on axes of their own: the first at the left,
    // the others at the right, each further out.
    if (!single[1] && merged.contains("yAxis")) {
        std::vector<std::vector<std::size_t>> beside;  // per shared x axis, the y axes drawn over it
        const Json& series_list = merged["series"];
        for (const Placement& at : placements) {
            for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
                const Json& series = series_list[s];
                if (!series.is_object() || !on_cartesian_axes(series) || at.axis_at[0].empty() || at.axis_at[1].empty()) continue;
                const auto own_x = series.contains("xAxisIndex") ? local_index(series, "xAxisIndex", at.axis_count[0]) : std::optional<std::size_t>(0);
                const auto own_y = series.contains("yAxisIndex") ? local_index(series, "yAxisIndex", at.axis_count[1]) : std::optional<std::size_t>(0);
                if (!own_x || !own_y) continue;
                const std::size_t x = single[0] ? 0 : at.axis_at[0][*own_x], y = at.axis_at[1][*own_y];
                if (beside.size() <= x) beside.resize(x + 1);
                if (std::find(beside[x].begin(), beside[x].end(), y) == beside[x].end()) beside[x].push_back(y);
            }
        }
        Json& y_axes = merged["yAxis"];
        for (const std::vector<std::size_t>& ys : beside) {
            for (std::size_t m = 1; m < ys.size(); ++m) {
                Json& axis = y_axes[ys[m]];
                if (!axis.is_object() || axis.contains("position")) continue;
                axis["position"] = "right";
                if (m > 1) axis["offset"] = 64 * (m - 1);
            }
        }
        // (The series are placed on their merged axes first.)
        const bool beside_one_x = std::any_of(beside.begin(), beside.end(), [](const auto& ys) { return ys.size() > 1; });
        Json placed = beside_one_x ? merged : Json();
        for (const Placement& at : placements) {
            for (std::size_t s = at.series_begin; beside_one_x && s < at.series_begin + at.series_count; ++s) {
                place_series(placed["series"][s], at, single);
            }
        }
        for (const std::vector<std::size_t>& ys : beside) {
            if (ys.size() < 2) continue;
            align_zeros(placed, ys);
            for (const std::size_t y : ys) {
                if (!placed["yAxis"].is_array() || y >= placed["yAxis"].size() || !placed["yAxis"][y].is_object()) continue;
                for (const char* end : {"min", "max"}) {
                    if (placed["yAxis"][y].contains(end)) merged["yAxis"][y][end] = placed["yAxis"][y][end];
                }
            }
        }
    }

    for (const Placement& at : placements) {
        if (at.dataset_count > 0) place_datasets(merged["dataset"], at);
        for (std::size_t s = at.series_begin; s < at.series_begin + at.series_count; ++s) {
            place_series(merged["series"][s], at, single);
        }
    }

    boxes_side_by_side(merged, placements);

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

namespace {

// The dimensions of a series' items of `size` values that place along one
// of its axes (0 x, 1 y, 2 z). A box of six values and a candle of five
// lead with their x; `lying` ones (over a category y axis) with their y,
// their numbers along x.
std::vector<std::size_t> dims_along(const Json& series, std::size_t axis, std::size_t size, bool lying) {
    const std::string type = series.value("type", "");
    for (const auto& [kind, numbers] : {std::pair{"boxplot", std::size_t{5}}, std::pair{"candlestick", std::size_t{4}}}) {
        if (type != kind) continue;
        if (lying && axis < 2) axis = 1 - axis;
        const std::size_t first = size > numbers ? 1 : 0;
        if (axis == 0) return first == 1 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{};
        std::vector<std::size_t> out;
        for (std::size_t d = first; axis == 1 && d < first + numbers; ++d) out.push_back(d);
        return out;
    }
    const auto encode = series.find("encode");
    if (encode != series.end() && encode->is_object()) {
        const auto along = encode->find(std::string(1, "xyz"[axis]));
        if (along != encode->end()) {
            std::vector<std::size_t> out;
            for (const Json& d : along->is_array() ? *along : Json::array({*along})) {
                if (d.is_number_integer() && d.get<std::int64_t>() >= 0) out.push_back(d.get<std::size_t>());
            }
            return out;
        }
    }
    return {axis};
}

bool on_3d_axes(const Json& series) {
    const auto system = series.find("coordinateSystem");
    if (system != series.end()) return system->is_string() && system->get_ref<const std::string&>() == "cartesian3D";
    const std::string type = series.value("type", "");
    return type == "scatter3D" || type == "line3D" || type == "bar3D" || type == "surface";
}

}  // namespace

double nice_tick_interval(double span) {
    const double rough = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double unit = rough / power;
    return (unit < 1.5 ? 1.0 : unit < 3.5 ? 2.0 : unit < 7.5 ? 5.0 : 10.0) * power;
}

std::vector<AxisExtent> series_extents(const Json& option) { return series_extents(option, true); }

std::vector<AxisExtent> series_extents(const Json& option, bool bars_from_zero) {
    std::vector<AxisExtent> out;
    if (!option.is_object()) return out;
    const auto series_list = option.find("series");
    if (series_list == option.end()) return out;
    const Json all = as_list(*series_list);
    const auto y_axes = option.find("yAxis");
    const auto take = [&](const std::string& key, std::size_t index, double v) {
        if (!std::isfinite(v)) return;
        for (AxisExtent& e : out) {
            if (e.key == key && e.index == index) {
                e.lo = std::min(e.lo, v);
                e.hi = std::max(e.hi, v);
                return;
            }
        }
        out.push_back({key, index, v, v});
    };
    // Stacked bars: the running tops of each stack at each item.
    std::vector<std::pair<std::string, std::vector<double>>> stacks;
    for (const Json& series : all) {
        if (!series.is_object() || !series.contains("data") || !series["data"].is_array()) continue;
        const bool three_d = on_3d_axes(series);
        if (!three_d && !on_cartesian_axes(series)) continue;
        const bool bars = series.value("type", "") == "bar";
        std::size_t at[2] = {0, 0};
        if (!three_d) {
            for (std::size_t k = 0; k < 2; ++k) {
                const auto index = series.find(AXIS_INDEX_FIELDS[k]);
                if (index != series.end() && index->is_number_integer() && index->get<std::int64_t>() >= 0) {
                    at[k] = index->get<std::size_t>();
                }
            }
        }
        const auto key_of = [&](std::size_t axis) {
            return three_d ? std::string(1, "xyz"[axis]) + "Axis3D" : std::string(1, "xy"[axis]) + "Axis";
        };
        // Bars lying along x (over a category y axis) stand on zero of x;
        // lying boxes and candles place their numbers along x.
        const std::string type = series.value("type", "");
        bool lying = false;
        if ((bars || type == "boxplot" || type == "candlestick") && !three_d && y_axes != option.end()) {
            const Json axes = as_list(*y_axes);
            lying = at[1] < axes.size() && axes[at[1]].is_object() && axes[at[1]].value("type", "") == "category";
        }
        const std::size_t value_axis = lying ? 0 : 1;
        std::vector<double>* tops = nullptr;
        if (bars && series.contains("stack")) {
            const std::string stack = series["stack"].dump() + "/" + std::to_string(at[value_axis]);
            auto found = std::find_if(stacks.begin(), stacks.end(), [&](const auto& s) { return s.first == stack; });
            if (found == stacks.end()) found = stacks.insert(stacks.end(), {stack, {}});
            tops = &found->second;
        }
        if (bars && bars_from_zero) take(key_of(value_axis), at[value_axis], 0.0);
        const std::size_t axes_count = three_d ? 3 : 2;
        const Json& data = series["data"];
        for (std::size_t i = 0; i < data.size(); ++i) {
            const Json& item = data[i];
            const Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
            if (value.is_number()) {
                double v = value.get<double>();
                if (tops != nullptr) {
                    if (tops->size() <= i) tops->resize(i + 1, 0.0);
                    v = (*tops)[i] += v;
                }
                take(key_of(value_axis), at[value_axis], v);
                continue;
            }
            if (!value.is_array()) continue;
            for (std::size_t axis = 0; axis < axes_count; ++axis) {
                for (const std::size_t d : dims_along(series, axis, value.size(), lying)) {
                    if (d >= value.size() || !value[d].is_number()) continue;
                    double v = value[d].get<double>();
                    if (tops != nullptr && axis == value_axis) {
                        if (tops->size() <= i) tops->resize(i + 1, 0.0);
                        v = (*tops)[i] += v;
                    }
                    take(key_of(axis), three_d ? 0 : at[axis], v);
                }
            }
        }
    }
    return out;
}

std::string unsmoothed_line_note(std::string_view who) {
    return std::string(who) +
           " is drawn without smoothing: the x axis it shares with another mark takes that mark's order of the "
           "categories, and a smoothed line would bend between categories that are not neighbours in its own order "
           "(order the other mark's categories NATURAL to draw the line smoothed)";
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
