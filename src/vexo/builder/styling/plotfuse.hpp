// Merging the ECharts options of one build into a single option, so that all
// marks of the build are drawn in one ECharts chart.
//
// The merge walks the options in order and skips empty ones (null, false, 0,
// "", [], {}). Per key of an option:
//   - "series", "visualMap", "dataset": concatenated into one list each;
//   - "xAxis", "yAxis", "xAxis3D", "yAxis3D", "zAxis3D": collected from every
//     option (a list contributes its elements); the result holds one value
//     when all collected entries are equal by value (key order and 1 versus
//     1.0 do not matter, see vexo::json_equal), else the list of them all,
//     but for the 2D axes of one type and one name (marks over one field):
//     those are one axis, the first's. A shared category axis holds the
//     first axis's categories in its order, then those the others add (an
//     axis without "data" has the categories its series name), and the
//     items of every series on it are moved onto them: an item that names
//     its category stays, one that gives its category's number gets the
//     shared number, items that stand by position (values, boxes) move to
//     their category's place, null where they have none ("-" for boxes and
//     candles). A smoothed line
//     whose items that puts in another order is drawn without smoothing
//     ("smooth" false): a curve through them would bend between categories
//     that are not neighbours in its own order. A shared value
//     or time axis spans the stated ends of all (no end where one leaves
//     its end to the data), and is fitted to its data ("scale") only when
//     all of them are. Value y axes of other names over one x axis are
//     one axis too, named by their names joined with " \u00b7 ", where
//     their values are of one unit: their names end in one unit in
//     parentheses or brackets ("Air (\u00b0C)", "Sea (\u00b0C)"), or, where
//     not both name one, their values (a bar chart's zero aside) overlap by
//     a quarter of the narrower range and lie within an order of magnitude
//     of each other. Of the y axes drawn over one shared x axis the
//     first stays where it is, the others (their values of another field)
//     stand at the right ("position" "right"), the third and later 64
//     pixels further out each ("offset"); of those that span zero each
//     takes the ends ("min", "max", on whole ticks) that show zero at one
//     height;
//   - the 15 singleton keys ("title", "tooltip", "legend", "toolbox", "grid",
//     "grid3D", "polar", "radiusAxis", "angleAxis", "parallel",
//     "parallelAxis", "backgroundColor", "textStyle", "animation",
//     "animationDuration") and every other key: the first option's value.
//
// Indices that point into the merged lists are moved with them, so every
// series keeps drawing with its own figure's axes, data set and colour scale:
//   - a visual map's "seriesIndex" (a number or a list of numbers) is shifted
//     by the count of series merged before its option; a visual map without
//     one is given the series of its own option;
//   - a series' "datasetIndex" and a data set's "fromDatasetIndex" are
//     shifted by the count of data sets merged before their option; a
//     series without "data" and without "datasetIndex" reads its figure's
//     first data set, so it is given that index explicitly;
//   - "xAxisIndex" and "yAxisIndex" of series on cartesian axes: when the
//     collected axes differ, the position of their own axis in the merged
//     list (given explicitly when absent and non-zero); when they collapse
//     into one axis, an index into the option's own axes becomes 0. An
//     index outside the option's own entries is left as is.
// 3D axes all belong to the one "grid3D" kept, so no 3D index moves.
//
// Box plots of several options (a box mark beside a violin) stand side by
// side in each category, as ECharts lays out boxplot series: a violin's
// drawing function is told the slots of its inner boxes among all the
// chart's boxplot series, and an option whose boxes take the colour of an
// earlier option's boxes draws in the first colour of the palette ("color",
// then ECharts' default one) that no earlier option's boxes take.
//
// A list of exactly one option comes back as an unchanged copy of it (its
// visual maps and indices untouched); no option at all gives {}. The result
// shares nothing with the caller's options, which are never modified. The
// result's keys come in this order: "series", "visualMap", "dataset", then
// the first option's singleton keys in table order and its other keys in
// its own order, then the keys that later options add, then the axis keys.
// An empty "visualMap" or "dataset" is left out; "series" is always there.
//
// Errors: TypeError for options that are not a list, for a non-empty option
// that is not an object, for a visual map that is not an object and for a
// "seriesIndex" that is not a number or a list of numbers. The merge then
// returns nothing; the caller's options stay unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/plotfuse.h"

namespace vexo::builder {

namespace detail {

// Keys whose values are concatenated.
inline constexpr std::array<std::string_view, 3> ECHARTS_ARRAY_KEYS = {"series", "visualMap", "dataset"};

// Keys whose values are collected and de-duplicated.
inline constexpr std::array<std::string_view, 5> ECHARTS_AXIS_KEYS = {"xAxis", "yAxis", "xAxis3D", "yAxis3D",
                                                                      "zAxis3D"};

// Keys taken from the first option that has them.
inline constexpr std::array<std::string_view, 15> ECHARTS_SINGLETON_KEYS = {
    "title",        "tooltip",         "legend",     "toolbox",   "grid",
    "grid3D",       "polar",           "radiusAxis", "angleAxis", "parallel",
    "parallelAxis", "backgroundColor", "textStyle",  "animation", "animationDuration"};

}  // namespace detail

// The options merged into one (see the file comment). `options` is null or a
// list of ECharts option objects.
VEXO_PLOTFUSE_EXPORT Json mergeEcharts(const Json& options);
VEXO_PLOTFUSE_EXPORT Json mergeEcharts(const std::vector<Json>& options);
// The same, and the positions in the merged "series" of the smoothed lines
// that a shared category axis put in another order, which are drawn without
// smoothing (appended to `unsmoothed`).
VEXO_PLOTFUSE_EXPORT Json mergeEcharts(const std::vector<Json>& options, std::vector<std::size_t>* unsmoothed);

// What the journal and the page say of such a line: "<who> is drawn
// without smoothing: ...".
VEXO_PLOTFUSE_EXPORT std::string unsmoothed_line_note(std::string_view who);

// The extent of what an option draws along one of its axes: the axis key
// ("xAxis", "yAxis", "xAxis3D", "yAxis3D", "zAxis3D"), the axis's place in
// that key's list, and the least and greatest finite value its series
// place on it (a bar chart's zero on its value axis and the tops of stacked
// bars included; a box's five numbers, a candle's four, along x where they
// lie over a category y axis; a series' "encode" followed).
struct AxisExtent {
    std::string key;
    std::size_t index = 0;
    double lo = 0;
    double hi = 0;
};
// The interval of about five ticks over a span, as ECharts takes it: 1, 2
// or 5 times a power of ten.
VEXO_PLOTFUSE_EXPORT double nice_tick_interval(double span);

// One entry per axis that some series of the option places values on (a
// category axis only when its items name positions), in key order.
VEXO_PLOTFUSE_EXPORT std::vector<AxisExtent> series_extents(const Json& option);
// The same; without `bars_from_zero`, a bar chart's zero only where its bars reach it.
VEXO_PLOTFUSE_EXPORT std::vector<AxisExtent> series_extents(const Json& option, bool bars_from_zero);

// The merged figure of a build: mergeEcharts(vizObjects) when `backend` is
// "echarts"; for any other back end ValueError
// "merge_figures: unsupported backend '<backend>'".
VEXO_PLOTFUSE_EXPORT Json merge_figures(const Json& vizObjects, std::string_view backend);
VEXO_PLOTFUSE_EXPORT Json merge_figures(const std::vector<Json>& vizObjects, std::string_view backend);

}  // namespace vexo::builder
