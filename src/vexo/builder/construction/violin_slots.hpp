// How a violin's drawing function learns its place among the boxplot
// series of its chart (header only). ECharts lays a category's boxplot
// series out side by side; a violin stands in the slot of its inner box.
// A violin's function holds VIOLIN_SLOTS_JS: alone in its chart its
// violins take the slots of their own subgroups. A chart that holds other
// boxplot series (a box mark beside the violins) writes violin_slots_js
// in its place: `all` slots in a category, the violins' from `before` on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vexo::builder::construction {

// The name of a violin figure's series of shapes, which no legend lists;
// a chart that the violins share with other marks names it by its mark.
inline constexpr std::string_view VIOLIN_SERIES_NAME = "__violin__";

inline constexpr std::string_view VIOLIN_SLOTS_JS = "var slotsBefore=0,slotsAll=0;";

inline std::string violin_slots_js(std::size_t before, std::size_t all) {
    return fmt::format("var slotsBefore={},slotsAll={};", before, all);
}

}  // namespace vexo::builder::construction
