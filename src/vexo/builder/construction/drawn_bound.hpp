// What one figure draws in total: a setting bounded on its own (bins, the
// points of a density curve) multiplies a count the data sets (colour
// groups, boxes): the product is held to MAX_DRAWN_ITEMS, with a warning
// naming the setting, the groups and the bound (header only).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction {

// The most items (bars, cells, points of all series together) one figure
// draws.
inline constexpr std::size_t MAX_DRAWN_ITEMS = 1'000'000;

// `asked` items for each of `groups` groups (at least one of each), the
// count per group that keeps the total within MAX_DRAWN_ITEMS.
struct DrawnPerGroup {
    std::int64_t used = 1;
    std::string warning;  // empty when `asked` is used as it is
};

// `what` names the mark ("Histogram"), `setting` the setting and its unit
// ("bins"), `groups_of` what the groups are ("colour groups"), `items` what
// is drawn ("bars"), `each` how many items one unit of the setting draws
// in one group (a bar and the two ends of its outline: 3).
inline DrawnPerGroup drawn_per_group(std::string_view what, std::string_view setting, std::int64_t asked,
                                     std::size_t groups, std::string_view groups_of, std::string_view items,
                                     std::uint64_t each = 1) {
    DrawnPerGroup out;
    const auto per = static_cast<std::uint64_t>(std::max<std::int64_t>(asked, 1));
    const std::uint64_t n = std::max<std::size_t>(groups, 1) * std::max<std::uint64_t>(each, 1);
    if (per <= MAX_DRAWN_ITEMS / n) {
        out.used = static_cast<std::int64_t>(per);
        return out;
    }
    out.used = static_cast<std::int64_t>(std::max<std::uint64_t>(1, MAX_DRAWN_ITEMS / n));
    const std::uint64_t total = per > UINT64_MAX / n ? UINT64_MAX : per * n;
    out.warning = std::string(what) + ": " + format_int(static_cast<std::int64_t>(per)) + " " + std::string(setting) +
                  " × " + format_int(static_cast<std::int64_t>(std::max<std::size_t>(groups, 1))) + " " + std::string(groups_of) + " would draw " +
                  std::to_string(total) + " " + std::string(items) + ", more than the " +
                  std::to_string(MAX_DRAWN_ITEMS) + " a figure draws; " + format_int(out.used) + " " +
                  std::string(setting) + " used";
    return out;
}

// Two counts of the data that multiply (x labels × colour categories: each
// colour's series holds a slot for every label) and pass MAX_DRAWN_ITEMS
// together: ValueError naming both, the product and the bound, and
// `way_out`. One of either is drawn as it is.
inline void refuse_past_drawn_bound(std::string_view what, std::size_t a, std::string_view a_of, std::size_t b,
                                    std::string_view b_of, std::string_view items, std::string_view way_out) {
    if (a <= 1 || b <= 1 || a <= MAX_DRAWN_ITEMS / b) return;
    throw ValueError(std::string(what) + ": " + std::to_string(a) + " " + std::string(a_of) + " × " +
                     std::to_string(b) + " " + std::string(b_of) + " would draw " + std::to_string(a * b) + " " +
                     std::string(items) + ", more than the " + std::to_string(MAX_DRAWN_ITEMS) +
                     " a figure draws; " + std::string(way_out));
}

}  // namespace vexo::builder::construction
