// Legend helpers of ECharts figures: wrapping of long titles, the mark
// lines and mark areas of a frame's reference lines and shapes, and the
// finishing touches of an option (colour-channel caption, figure title and
// subtitle, reference marks in every cartesian series).
//
// Nothing here keeps state; options change in place on the caller's thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/keyhelpers.h"

namespace vexo::builder::keyhelpers {

namespace detail {
// Series types that receive reference lines and areas.
inline constexpr std::array<std::string_view, 8> CARTESIAN_2D_SERIES_TYPES = {
    "bar", "line", "scatter", "effectScatter", "candlestick", "heatmap", "pictorialBar", "themeRiver"};

// Id of the colour-channel caption among an option's "graphic" elements.
inline constexpr std::string_view COLOR_TITLE_ID = "__legend_color_title__";
}  // namespace detail

// Breaks a title into lines of at most `max_chars` characters (Unicode code
// points), joined by `sep`. A title of at most `max_chars` characters comes
// back unchanged. Longer titles are split into words at runs of white space
// and packed greedily with single spaces; a word longer than a line is cut
// into pieces of `max_chars` - 1 characters plus "-", its tail on a line of
// its own. ValueError when `max_chars` is below 2.
VEXO_KEYHELPERS_EXPORT std::string wrap_title(std::string_view text, std::size_t max_chars = 15,
                                              std::string_view sep = "\n");

// The ECharts markLine items of the frame's reference lines on axis "X"
// ("xAxis") or "Y" ("yAxis"), in order; lines on other axes are left out.
// Missing "style", "label" and "color" fall back to "DOTTED", "" and
// "#888888". KeyError when a kept line has no "value".
VEXO_KEYHELPERS_TESTED Json _echarts_markline_entries(const VizFrame& frame);

// The ECharts markArea items of the frame's reference shapes: one pair of
// corners per shape, outlined in the shape's colour with a transparent
// fill. KeyError when a corner coordinate is missing.
VEXO_KEYHELPERS_TESTED Json _echarts_markarea_entries(const VizFrame& frame);

// Keyword arguments of apply_legend.
struct ApplyLegendOptions {
    bool is_3d = false;  // has no effect
    // The figure's back end: unset or "echarts".
    std::optional<std::string> backend = std::nullopt;
};

// Finishes an ECharts option from its frame, in place: the caption of the
// colour channel (once per option), the figure title and subtitle, and the
// reference lines and areas in every cartesian series. ValueError
// "apply_legend only supports 'echarts', got 'vtk'" for another back end,
// before anything changes.
VEXO_KEYHELPERS_EXPORT void apply_legend(Json& target, const VizFrame& frame,
                                         const ApplyLegendOptions& options = {});

// The ECharts work of apply_legend.
void _apply_legend_echarts(Json& option, const VizFrame& frame);

}  // namespace vexo::builder::keyhelpers
