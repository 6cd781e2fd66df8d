// Region insights of a choropleth mark: coverage, then the extreme regions
// or the range of the values.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "loomwright/readers.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph_internal.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::regionglyph {

namespace internal {

// Null gives NaN rather than an error, so compute_insights can drop such a row with isfinite while
// the layer still passes it on to the palette. A text such as "2.5" counts as 2.5. A text that
// does not parse throws, and neither caller catches it, so one such cell ends the whole pass over
// the rows.
double region_value(const Json& cell) {
    if (cell.is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (cell.is_boolean()) return cell.get<bool>() ? 1.0 : 0.0;
    if (cell.is_number()) return cell.get<double>();
    if (cell.is_string()) {
        if (const auto parsed = parse_float(cell.get<std::string>())) return *parsed;
        throw ValueError("this text is not a number: " + cell.dump());
    }
    throw TypeError("a colour value must be a number, not " + type_name_of(cell));
}

namespace {

// Why the map cannot place the position `p`; "" when it can.
std::string position_problem(const Json& p) {
    // Only the first two numbers are read; further entries such as a height are neither checked
    // nor a reason to refuse.
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) {
        return "a position is not two numbers";
    }
    const double lon = p[0].get<double>();
    const double lat = p[1].get<double>();
    // Longitude has no range test, so 190 passes; only NaN and the infinities are refused.
    if (!std::isfinite(lon)) return "its longitude " + format_g(lon) + " is not a finite number";
    // The test is written as a negated range because NaN fails both comparisons and is refused
    // along with 90.5 or -91.
    if (!(lat >= -90.0 && lat <= 90.0)) return "its latitude " + format_g(lat) + " is outside -90 to 90";
    return {};
}

// Why the map cannot place every position of GeoJSON coordinates; "".
std::string coordinates_problem(const Json& coordinates) {
    if (!coordinates.is_array()) return "its coordinates are not a list";
    // The first element decides the nesting level. [10, 50] starts with a number and is checked as
    // one position, while [[10, 50], [11, 95]] starts with a list, so each part is checked in turn
    // and the second is refused for its latitude 95. An empty list has no position to refuse and
    // passes.
    if (!coordinates.empty() && !coordinates.front().is_array()) return position_problem(coordinates);
    for (const Json& part : coordinates) {
        if (std::string problem = coordinates_problem(part); !problem.empty()) return problem;
    }
    return {};
}

// The same for a geometry, a feature or a collection of either.
std::string shape_problem(const Json& shape) {
    // A null or other non-mapping passes here without a problem, so a feature whose "geometry" is
    // null is not refused.
    if (!shape.is_object()) return {};
    if (const auto found = shape.find("coordinates"); found != shape.end()) {
        if (std::string problem = coordinates_problem(*found); !problem.empty()) return problem;
    }
    for (const char* key : {"geometry"}) {
        if (const auto found = shape.find(key); found != shape.end()) {
            if (std::string problem = shape_problem(*found); !problem.empty()) return problem;
        }
    }
    // Members of a collection go through the same check, and the first problem found refuses the
    // whole entry, not just that member.
    for (const char* key : {"geometries", "features"}) {
        const auto found = shape.find(key);
        if (found == shape.end() || !found->is_array()) continue;
        for (const Json& part : *found) {
            if (std::string problem = shape_problem(part); !problem.empty()) return problem;
        }
    }
    return {};
}

}  // namespace

// The result points either at `entry` or at `parsed` and owns nothing, so both must outlive every
// use of it. Callers compare it with the address of `parsed` to learn which of the two holds the
// shape.
const Json* region_shape_of(const Json& entry, Json& parsed, std::string* problem) {
    const auto none = [&](std::string why) -> const Json* {
        if (problem != nullptr) *problem = std::move(why);
        return nullptr;
    };
    // Clearing first means an old reason cannot survive in a reused string. An empty reason with a
    // null result is what process_choropleth_deckgl takes as a row to leave out without a warning.
    if (problem != nullptr) problem->clear();
    if (entry.is_object()) {
        if (entry.empty()) return none("its geometry is an empty mapping");
        if (std::string why = shape_problem(entry); !why.empty()) return none(std::move(why));
        return &entry;
    }
    if (!entry.is_string()) return nullptr;
    const std::string& text = entry.get_ref<const std::string&>();
    // These texts stand for a missing geometry and give no reason. The comparison is exact, so
    // "none" or " nan" goes on to the JSON reader.
    if (text.empty() || text == "None" || text == "nan") return nullptr;
    try {
        parsed = loomwright::read_json_value(text);  // bounded: the layer is copied and written by recursion
    } catch (const Error&) {
        return none("its geometry is not GeoJSON");
    }
    if (!parsed.is_object() || parsed.empty()) return none("its geometry is not a GeoJSON mapping");
    // `why` is a reason about the content, so a text that parsed well can still give none;
    // `parsed` then keeps the refused mapping.
    if (std::string why = shape_problem(parsed); !why.empty()) return none(std::move(why));
    return &parsed;
}

std::optional<Json> region_shape(const Json& entry, std::string* problem) {
    Json parsed;
    const Json* shape = region_shape_of(entry, parsed, problem);
    if (shape == nullptr) return std::nullopt;
    // `parsed` is local to this function, so the shape has to leave by value; a mapping from the
    // caller's `entry` is copied instead.
    if (shape == &parsed) return parsed;
    return *shape;
}

}  // namespace internal

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>&, const models::Mark*) {
    Json insights = Json::array();
    // Only the regions the map draws count: a row whose geometry is
    // missing or unreadable has no region on the map, whatever its value.
    const auto found = vf.extraData.find(std::string(framekeys::GEOMETRY));
    // An entry of extraData that holds something other than a Column also gives null here. No row
    // then counts as drawn and the result is the empty list.
    const Column* geometry = found == vf.extraData.end() ? nullptr : std::get_if<Column>(&found->second);
    // Each entry is looked at where it is: a region may hold a million
    // positions, and a copy of it costs as much again.
    const std::span<const Json> entries =
        geometry != nullptr && geometry->type() == ColumnType::Object ? geometry->object_values() : std::span<const Json>();
    const auto drawn = [&](std::size_t i) {
        // The colour column may be longer than the geometry column; rows past its end have no
        // region.
        if (geometry == nullptr || i >= geometry->size()) return false;
        Json parsed;
        if (i < entries.size()) return internal::region_shape_of(entries[i], parsed) != nullptr;
        // Columns that are not of Object type have no span to look into, so the cell is fetched.
        // Only the null test uses the returned pointer, which must not be kept past this
        // statement.
        return internal::region_shape_of(geometry->cell(i), parsed) != nullptr;
    };
    std::vector<double> valid;
    const std::size_t total = vf.color.size();
    for (std::size_t i = 0; i < total; ++i) {
        const double v = internal::region_value(vf.color.cell(i));
        // The value is tested first, so the geometry, possibly a long text to parse, is only
        // looked at for rows that have a finite value.
        if (std::isfinite(v) && drawn(i)) valid.push_back(v);
    }
    // Past this point there is at least one value, which the divisions by `total` and by
    // valid.size() and the dereferenced extreme iterators rely on.
    if (valid.empty()) return insights;

    Json coverage = Json::object();
    coverage["type"] = "coverage";
    coverage["regions_with_data"] = static_cast<std::int64_t>(valid.size());
    coverage["total_regions"] = static_cast<std::int64_t>(total);
    // The share is taken of all colour rows, including those without a drawable geometry: 2 valid
    // rows of 3 give 66.7.
    coverage["pct"] = round_to(static_cast<double>(valid.size()) / static_cast<double>(total) * 100.0, 1);
    insights.push_back(std::move(coverage));

    // With equal values, both searches give the first one in row order.
    const auto max_it = std::max_element(valid.begin(), valid.end());
    const auto min_it = std::min_element(valid.begin(), valid.end());
    const std::vector<std::string>& labels = vf.xDiscreteLabels;
    if (vf.useDiscreteColor && !labels.empty()) {
        const auto max_pos = static_cast<std::size_t>(max_it - valid.begin());
        const auto min_pos = static_cast<std::size_t>(min_it - valid.begin());
        if (max_pos < labels.size() && min_pos < labels.size()) {
            Json extremes = Json::object();
            extremes["type"] = "extremes";
            extremes["max_region"] = labels[max_pos];
            extremes["max_value"] = round_to(*max_it, 4);
            extremes["min_region"] = labels[min_pos];
            extremes["min_value"] = round_to(*min_it, 4);
            insights.push_back(std::move(extremes));
        }
        return insights;
    }
    Json range = Json::object();
    range["type"] = "value_range";
    range["min"] = round_to(*min_it, 4);
    range["max"] = round_to(*max_it, 4);
    // The mean covers the same drawn, finite values as the bounds: 1, 2 and 4 give 7 / 3, rounded
    // to 2.3333.
    range["mean"] = round_to(std::accumulate(valid.begin(), valid.end(), 0.0) / static_cast<double>(valid.size()), 4);
    insights.push_back(std::move(range));
    return insights;
}

}  // namespace vexo::builder::construction::regionglyph
