// Insights of a uniform-grid frame, from its scattered points: the hottest
// and the coldest point, the dynamic range of the colour values and the
// quadrant that gathers most points.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "vexo/builder/construction/latticeglyph/latticeglyph.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/models/mark.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction::latticeglyph {

namespace {

// The middle value (the mean of the two middle ones for an even count),
// found by selection rather than a sort (which reorders them). Not for an
// empty list.
double median_of(std::vector<double>& values) {
    const std::size_t m = values.size() / 2;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(m);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    // The value below the middle: the largest of those before it.
    return 0.5 * (*std::max_element(values.begin(), middle) + *middle);
}

Json spot(const char* type, double x, double y, double value) {
    return {{"type", type}, {"x", round_to(x, 4)}, {"y", round_to(y, 4)}, {"value", round_to(value, 4)}};
}

}  // namespace

Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& /*df*/,
                      const models::Mark* mark) {
    Json out = Json::array();
    // The frame's values read in place; a frame without colour values
    // reads zeros.
    const NumericView color_values(vf.color);
    const std::vector<double> no_color = color_values.empty() ? std::vector<double>(vf.x.size(), 0.0)
                                                              : std::vector<double>();
    const std::span<const double> color = color_values.empty() ? std::span<const double>(no_color)
                                                               : color_values.values();
    // The finite colours' range, and whether every one is 0.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    std::size_t finite_count = 0;
    bool all_zero = true;
    for (const double c : color_values) {
        if (!std::isfinite(c)) continue;
        ++finite_count;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
        all_zero = all_zero && c == 0.0;
    }
    // Without a colour channel the figure shows how densely the points lie
    // (the values stand at 0 or are missing): the insights speak of counts.
    const bool density = !vf.isDefinedColorField && all_zero;
    if (finite_count == 0 && !density) return out;
    const NumericView x(vf.x);
    const NumericView y(vf.y);
    if (x.size() != color.size() || y.size() != color.size())
        throw ValueError("the value lists of the frame differ in length");

    const auto valid = [&](std::size_t i) {
        return std::isfinite(x[i]) && std::isfinite(y[i]) && (density || std::isfinite(color[i]));
    };
    std::size_t valid_count = 0;
    std::size_t first_valid = color.size();
    for (std::size_t i = 0; i < color.size(); ++i) {
        if (!valid(i)) continue;
        if (valid_count++ == 0) first_valid = i;
    }
    if (density) {
        // On a map: the densest place as the heat layer weighs the points at
        // the view it opens at, with its count (the key's densest count).
        // There is no coldspot: the least dense place is empty ground.
        if (vf.coordinateSystem == "GEO" && valid_count > 0) {
            std::vector<double> lon;
            std::vector<double> lat;
            lon.reserve(valid_count);
            lat.reserve(valid_count);
            for (std::size_t i = 0; i < color.size(); ++i) {
                if (!valid(i)) continue;
                lon.push_back(x[i]);
                lat.push_back(y[i]);
            }
            const Json settings = mark ? mark->extra_xml_attrs() : Json::object();
            const Json radius = number_member_or(settings, "radius", DEFAULT_RADIUS);
            const double radius_pixels =
                std::trunc(std::clamp(radius.is_number() ? radius.get<double>() : DEFAULT_RADIUS, RADIUS_MIN,
                                      RADIUS_MAX) * 2.0);
            const MapDensityPeak peak = _map_density_peak(lon, lat, radius_pixels, _map_opening_zoom(lon, lat));
            out.push_back({{"type", "hotspot"},
                           {"x", round_to(peak.longitude, 4)},
                           {"y", round_to(peak.latitude, 4)},
                           {"value", round_to(peak.count, 4)},
                           {"unit", _map_density_title(radius_pixels)}});
        } else if (vf.coordinateSystem != "GEO" && vf.zExtent == 0.0 && valid_count > 0) {
            // On a flat heat map: the cell that holds the most points.
            const HeatmapCell cell = _heatmap_densest_cell(vf);
            if (cell.count > 0.0) {
                out.push_back({{"type", "hotspot"},
                               {"x", round_to(cell.x, 4)},
                               {"y", round_to(cell.y, 4)},
                               {"value", round_to(cell.count, 4)},
                               {"unit", "Points per cell"}});
            }
        }
    } else if (valid_count > 0) {
        std::size_t hot = first_valid;
        std::size_t cold = first_valid;
        for (std::size_t i = first_valid; i < color.size(); ++i) {
            if (!valid(i)) continue;
            if (color[i] > color[hot]) hot = i;
            if (color[i] < color[cold]) cold = i;
        }
        out.push_back(spot("hotspot", x[hot], y[hot], color[hot]));
        out.push_back(spot("coldspot", x[cold], y[cold], color[cold]));
    }

    if (finite_count > 0 && lo != 0.0) {
        out.push_back({{"type", "dynamic_range"},
                       {"min", round_to(lo, 4)},
                       {"max", round_to(hi, 4)},
                       {"ratio", round_to(hi / lo, 2)}});
    }

    if (valid_count > 10) {
        // The medians of the valid rows' x and y, each by a task of its own
        // on a copy of its values.
        double medians[2] = {0.0, 0.0};
        parallel_for(2, [&](std::size_t axis) {
            const NumericView& of = axis == 0 ? x : y;
            std::vector<double> values;
            values.reserve(valid_count);
            for (std::size_t i = 0; i < color.size(); ++i) {
                if (valid(i)) values.push_back(of[i]);
            }
            medians[axis] = median_of(values);
        });
        const double mx = medians[0];
        const double my = medians[1];
        static const std::array<const char*, 4> names = {"top-right", "bottom-right", "top-left",
                                                         "bottom-left"};
        std::array<std::size_t, 4> counts{};
        std::array<std::size_t, 4> first_seen{};
        first_seen.fill(valid_count);
        for (std::size_t i = 0, k = 0; i < color.size(); ++i) {
            if (!valid(i)) continue;
            const std::size_t q = (x[i] >= mx ? 0 : 2) + (y[i] >= my ? 0 : 1);
            if (counts[q]++ == 0) first_seen[q] = k;
            ++k;
        }
        std::size_t best = 0;
        for (std::size_t q = 1; q < 4; ++q) {
            if (counts[q] > counts[best] || (counts[q] == counts[best] && first_seen[q] < first_seen[best]))
                best = q;
        }
        const double share = static_cast<double>(counts[best]) / static_cast<double>(valid_count);
        if (share > 0.35) {
            out.push_back({{"type", "spatial_concentration"},
                           {"quadrant", names[best]},
                           {"pct", round_to(share * 100.0, 1)}});
        }
    }
    return out;
}

}  // namespace vexo::builder::construction::latticeglyph
