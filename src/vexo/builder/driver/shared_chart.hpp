// The figures of several marks drawn in one chart (the option a host's
// render merges, a panel of a page) are told apart by their marks:
//
//   name_series_by_mark(figures, {"boxes", "violins"});
//   Json chart = mergeEcharts(figures);
//   legend_of_shared_chart(chart, figures, tokens["figure_margin_bottom"]);
//
// name_series_by_mark: in a chart of two or more figures, the series a
// box or violin figure draws for all its values (not for a colour field's
// groups) take its mark's name, in place of the figure's own ("distribution",
// the values' title), and so does a violin's series of shapes. A legend
// entry, an axis tooltip's row and a series toggled from the legend then
// name the mark as the document writes it. A figure whose name is empty
// keeps its series' names.
//
// legend_of_shared_chart: the chart's legend. The first shown legend of
// the figures, listing the entries of every shown legend (a legend that
// lists none lists its figure's named series); without one, where the
// figures came to share a value axis or where box plots of two or more
// figures stand side by side, a legend of the chart's named series. Each
// entry of a box plot's series states its colour: ECharts draws a box
// plot's legend icon in its border's colour, which is the text's here.
#pragma once

#include <string>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/export/build.h"

namespace vexo::builder {

VEXO_BUILD_EXPORT void name_series_by_mark(std::vector<Json>& figures, const std::vector<std::string>& mark_names);

VEXO_BUILD_EXPORT void legend_of_shared_chart(Json& chart, const std::vector<Json>& figures, const Json& bottom);

}  // namespace vexo::builder
