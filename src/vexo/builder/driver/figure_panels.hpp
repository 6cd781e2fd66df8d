// The panels of figure.html: the ECharts figures of one build laid out for
// a reader (the host receives them as the build made them).
//
// Figures drawn over one x field (their one x axis of one type and name, on
// cartesian axes alone) share a panel: they are merged (mergeEcharts), so
// that they stand on one axis in one order. Every other figure is a panel
// of its own, with its own axes, title, legend and colour key. Under each
// panel's title stand the notes of what its figures left out of their
// data. Of a page of several panels each is titled by the names of its
// marks (else its own title); a page of one panel keeps the figure's
// title. Each panel then takes the theme's layout (apply_figure_layout).
#pragma once

#include <string>
#include <vector>

#include "vexo/core/json.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// `figures` are the ECharts options in the build's order, `pages` what the
// page adds to each (null where nothing: the same length, or empty). What
// the build journal should hear of the panels (a smoothed line drawn
// without smoothing in another mark's order) goes to `journal`.
VEXO_WORKSPACE_EXPORT std::vector<Json> figure_panels(const std::vector<const Json*>& figures, const std::vector<const PageFigure*>& pages,
                                                      const Json& tokens, std::vector<std::string>* journal = nullptr);
// The same of figures the caller gives up: each is moved into its panel
// (a treemap's hundred thousand nodes are not copied), and `figures` is
// left with null in their place.
VEXO_WORKSPACE_EXPORT std::vector<Json> figure_panels(std::vector<Json>&& figures, const std::vector<const PageFigure*>& pages,
                                                      const Json& tokens, std::vector<std::string>* journal = nullptr);

// The x field a figure is drawn over ("type\nname" of its one x axis), or
// empty when it has none to share (no x axis, several, no name, a 3D
// figure, or a series on other coordinates: a pie, a sankey).
VEXO_WORKSPACE_EXPORT std::string shared_x_of(const Json& figure);

}  // namespace vexo::builder
