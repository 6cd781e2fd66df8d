// The axes of a page of several timesteps held over every step: a person
// who steps through the pages (vexo-render --timestep) sees each mark's
// chart on the same axes at every step, each axis holding that mark's data
// of every step and no other mark's.
//
//   fix_axes_over_steps(loader, *timeline, shown, state, lists);
//
// The figures of every timestep are built (as the shown one was, with the
// state's settings, in a State of their own); each value or time axis of
// each ECharts figure then takes the extent of what that figure's mark
// draws on it over all the steps (its stated ends, its series' values, a bar
// chart's zero), rounded out to whole ticks where the figure left the axis
// to its data. Category axes keep their categories. A mark is known at
// each step by its name, kind and place among the marks of that name and
// kind. At most kMaxAxisSteps timesteps are built; past them the axes hold
// those steps' data and the result says so.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

inline constexpr std::size_t kMaxAxisSteps = 400;

// `timeline` is get_timeline_info's; `lists` the shown step's figures as
// built with `page` (their PageFigures). Returns the warning to journal when
// the timeline has more than kMaxAxisSteps steps.
VEXO_WORKSPACE_EXPORT std::optional<std::string> fix_axes_over_steps(VizLoader& loader, const Json& timeline,
                                                                     const State& state, const PageFigures& page,
                                                                     FigureLists& lists);

}  // namespace vexo::builder
