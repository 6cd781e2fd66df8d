// Sector marks: one value per category as an ECharts pie, donut or polar
// bar chart, from one slice table, with the mark's description, its
// information widget and its insights.
//
// A frame with a positive z extent becomes a polar bar chart; otherwise the
// mark's donut flag (read as a truth value: an unset flag holds
// "UNDEFINED", which counts as set) chooses the donut over the pie. Only
// the "echarts" back end is offered; no sector figure has click or hover
// handlers.
//
// The module exports its MarkModule through the C entry
// "vexo_sector_mark_module" (see sector_module()).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/sector.h"

namespace vexo::builder::construction::sector {

// ---- Slice table

// The label of every row: on a discrete x axis with labels the label of
// the row's whole-number code (a code outside the labels its decimal text,
// NaN "nan"; OverflowError for an infinite code), otherwise the text of
// the x value (whole numbers "3", floating-point values "2.5", "3.0").
VEXO_SECTOR_TESTED std::vector<std::string> _resolve_x_labels(const VizFrame& frame);

// One slice per distinct label, in the order the x channel states
// (DECREASING or INCREASING by amount, NATURAL by label in natural order)
// or, unstated, for a polar bar chart (a z extent above 0) in the order
// of the labels' first rows and for a pie ascending by label text in byte
// order; with the sum of its y values (NaN skipped; a double) when the y extent
// is not 0, else its row count (an integer, titled "Count"). ValueError
// when x and y differ in length, in either form.
struct SliceTable {
    std::vector<std::pair<std::string, Json>> raw_pairs;
    std::string value_title;
};
VEXO_SECTOR_TESTED SliceTable _prepare_sector_df(const VizFrame& frame);

// ---- Charts

// The pie or donut option (the donut's total in its hole), as ("echarts"
// kind).
VEXO_SECTOR_TESTED ConstructionResult _process_pie_echarts(const VizFrame& frame, const State& state);

// The polar bar option: one bar per slice around the circle.
VEXO_SECTOR_TESTED ConstructionResult _process_polar_bar_echarts(const VizFrame& frame, const State& state);

// The donut total as text: a whole number (an integer, or a double that
// holds one exactly) with all its digits ("1234567"); otherwise six
// significant digits, positional for decimal exponents -4 to 5, else
// exponent form, trailing zeros dropped ("0.3", "1.23457e+06", "nan").
VEXO_SECTOR_EXPORT std::string total_text(const Json& total);

// A CSS font-family list from a theme's list of names ("Inter Tight, Open
// Sans, sans-serif"): each family name quoted on its own, generic families
// bare, ending in 'Open Sans' and sans-serif unless the list holds them.
VEXO_SECTOR_EXPORT std::string css_font_list(std::string_view families);

// ---- Entry, description, widgets

// "echarts" only (else ValueError "Sector mark does not support backend
// 'vtk' — use 'echarts'"); the polar bar chart when the z extent is above
// 0, else the pie or donut.
VEXO_SECTOR_EXPORT ConstructionResult process_sector(VizFrame& frame, State& state, ViewContext* renderer,
                                                     const std::string& backend);

// ("Polar bar chart" | "Donut chart" | "Pie chart", no extra lines).
VEXO_SECTOR_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// One information descriptor {"type": "info", "title": "SectorNoteTitle",
// "text": "SectorNote"}.
VEXO_SECTOR_EXPORT Json sector_widget_descriptors(const State& state, const VizFrame& markFrame);

// ---- Insights

// "dominance" (the largest slice and its share), "fragmentation" (slices
// under 5 % and their combined share, only when there are some) and
// "balance" (normalised entropy and its grade), over the slices of the x
// labels; empty without labels or with a total not above 0. Slices whose
// value is negative are left out, with an insights warning naming them.
// ValueError for an x or (summing) y value that is no number, or a y whose
// length differs from x's.
VEXO_SECTOR_EXPORT Json compute_insights(const VizFrame& vf, const std::shared_ptr<const Table>& df,
                                         const models::Mark* mark);

// The module as the driver's mark table reaches it.
VEXO_SECTOR_EXPORT const MarkModule& sector_module();

}  // namespace vexo::builder::construction::sector
