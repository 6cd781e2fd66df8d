// Region insights of a choropleth mark: coverage, then the extreme regions
// or the range of the values.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "loomwright/readers.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"
#include "vexo/builder/construction/regionglyph/regionglyph_internal.hpp"
#include "vexo/builder/frame/framekeys.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::regionglyph {

namespace internal {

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

std::optional<Json> region_shape(const Json& entry) {
    if (entry.is_object()) return entry.empty() ? std::nullopt : std::optional<Json>(entry);
    if (!entry.is_string()) return std::nullopt;
    const std::string& text = entry.get_ref<const std::string&>();
    if (text.empty() || text == "None" || text == "nan") return std::nullopt;
    try {
        Json shape = loomwright::read_json_value(text);  // bounded: the layer is copied and written by recursion
        if (!shape.is_object() || shape.empty()) return std::nullopt;
        return shape;
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace internal

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>&, const models::Mark*) {
    Json insights = Json::array();
    // Only the regions the map draws count: a row whose geometry is
    // missing or unreadable has no region on the map, whatever its value.
    const auto found = vf.extraData.find(std::string(framekeys::GEOMETRY));
    const Column* geometry = found == vf.extraData.end() ? nullptr : std::get_if<Column>(&found->second);
    const auto drawn = [&](std::size_t i) {
        return geometry != nullptr && i < geometry->size() && internal::region_shape(geometry->cell(i)).has_value();
    };
    std::vector<double> valid;
    const std::size_t total = vf.color.size();
    for (std::size_t i = 0; i < total; ++i) {
        const double v = internal::region_value(vf.color.cell(i));
        if (std::isfinite(v) && drawn(i)) valid.push_back(v);
    }
    if (valid.empty()) return insights;

    Json coverage = Json::object();
    coverage["type"] = "coverage";
    coverage["regions_with_data"] = static_cast<std::int64_t>(valid.size());
    coverage["total_regions"] = static_cast<std::int64_t>(total);
    coverage["pct"] = round_to(static_cast<double>(valid.size()) / static_cast<double>(total) * 100.0, 1);
    insights.push_back(std::move(coverage));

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
    range["mean"] = round_to(std::accumulate(valid.begin(), valid.end(), 0.0) / static_cast<double>(valid.size()), 4);
    insights.push_back(std::move(range));
    return insights;
}

}  // namespace vexo::builder::construction::regionglyph
