// The build driver: from the frames of one timestep to the figure lists
// the host displays.
//
//   State state;
//   auto lists = frames_to_figures(*loader.current_frame(), state, nullptr);
//   for (std::size_t i = 0; i < lists.vizObjects.size(); ++i) show(lists.vizObjects[i], lists.objectTypes[i]);
//
// One back end draws the whole figure. Every frame's mark kind has a row in
// the mark table (mark_table()), which names the construction module that
// draws it; the driver loads each module when a build needs its kind, and
// takes its back ends (the preferred one first) from the module. The back
// end of a build is the first of "deckgl", "vtk", "html", "echarts",
// "graph" that some frame's kind prefers; a geographic coordinate system
// forces "deckgl". A frame whose kind has no row, whose module is not
// installed, or whose module lacks that back end is skipped; so is a frame
// whose construction fails (its error goes to the journal's "errors").
//
// The other build entries live beside this one:
//   build_parse.hpp     parse_and_load_frames, handle_error, reset_xml_file
//   build_history.hpp   build_with_history and the workspace snapshots
//   build_timeline.hpp  switch_timestep, get_timeline_info
//   build_vtk.hpp       create_cube_axes_actor, create_scalar_bar
//   build_render.hpp    render, the one-call render (figures merged into one)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vtkSmartPointer.h>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/loader/prefetcher.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/build.h"

class vtkCubeAxesActor;
class vtkScalarBarActor;

namespace vexo::builder {

// ------------------------------------------------------------ mark table

// One row of the mark table: a mark kind and how to reach its module.
// `load` returns the module, or throws ModuleNotFoundError when the
// module is not installed (the row is then skipped with a journal warning).
struct MarkTableRow {
    std::string kind;    // class name of the mark ("PointMark")
    std::string module;  // name of the construction module ("dotglyph")
    std::function<const construction::MarkModule&()> load;
};
using MarkTable = std::vector<MarkTableRow>;

// The eighteen rows, in order: PointMark, Node, UniGridMark, Contour,
// LineMark, BarMark, Histogram, Voxel, BoxViolin, Sector, Surface, Text,
// Choropleth, Candle, Flow, Parallel, Partition, VectorField. Each loads
// libvexo_<module>.so through vexo::load_module and calls its entry
// "vexo_<module>_mark_module". MeshCellMark and the plain Mark have no row.
VEXO_BUILD_EXPORT const MarkTable& mark_table();

// The module of a row, through its entry in the library `module`.
// ModuleNotFoundError when the library is not installed; ImportError when it
// has no entry; ValueError when the module draws another kind.
VEXO_BUILD_EXPORT const construction::MarkModule& load_mark_module(const std::string& module,
                                                                   const std::string& kind);

// The back end of a build: the first of "deckgl", "vtk", "html", "echarts",
// "graph" in `preferred`, or nullopt; "deckgl" whenever `coordinate_systems`
// holds "GEO".
VEXO_BUILD_EXPORT std::optional<std::string> choose_backend(const std::vector<std::string>& preferred,
                                                            const std::vector<std::string>& coordinate_systems);

// ------------------------------------------------------------ figure lists

// The six lists of a build, one entry per built mark in each, in frame
// order: entries at one position belong to one mark. `axes` holds the cube
// axes of a "vtk" mark, `scalar_bars` the scalar bar of a "vtk" mark that is
// not a volume (null when its mapper has no lookup table); every other
// entry of those two lists is null, as are the handlers a mark lacks and
// the kind of a result that names none.
struct FigureLists {
    std::vector<construction::BackendObject> vizObjects;
    std::vector<vtkSmartPointer<vtkCubeAxesActor>> axes;
    std::vector<vtkSmartPointer<vtkScalarBarActor>> scalar_bars;
    std::vector<std::optional<std::string>> objectTypes;
    std::vector<construction::ClickHandler> click_handlers;
    std::vector<construction::HoverHandler> hover_handlers;
};

// Turns the frames of one timestep into figures (see the file comment).
// Writes into the build journal of `state` ("scenejournal"): the frames'
// sampling notes ("messages") and warnings ("warnings"), then per built
// frame a description line ("messages") and a summary ("frames"); per
// skipped frame a warning, and per failed frame or null entry an error
// ("errors").
// `renderer` goes unchanged to every construction entry. `table` replaces
// mark_table() (hosts and tests with modules of their own).
// While the state holds a PageFigures (vexo/core/pagefigures.hpp, under
// PAGE_FIGURES_KEY: a build written as pages), every built figure gets an
// entry there, in the order of the lists: its mark's name and kind, and
// for an ECharts figure the notes of what it left out (the frame's
// warnings that say " left out", at most three, each cut past 200
// characters, the rest counted), for its page to say under its title. The
// figures themselves never carry those notes.
// Throws ImportError (with the install hint) when "vtk" is chosen without
// VTK, and what the theme palettes or the shared axis ranges raise.
VEXO_BUILD_EXPORT FigureLists frames_to_figures(FrameList& frame, State& state,
                                                construction::ViewContext* renderer,
                                                const MarkTable* table = nullptr);

// The state a host's panel sends for builds without one. A panel the user
// has not touched sends nothing, so only the settings a frame's mark
// states start their controls' keys: a key of a widget descriptor ("key"
// and "default", or "keys" and "defaults") that names "<tag>.<field>" of a
// field the mark holds a value in (neither null nor "UNDEFINED") takes the
// descriptor's starting value, unless the state holds the key already
// (values set on the command line win). Every other key is left to the
// builds' own fallbacks. Descriptors come from the module's
// `frame_widgets` for the frame, else from its `widgets`. A module that is
// not installed, or whose descriptors fail, is passed over with a journal
// warning. `table` replaces mark_table(). Returns every key the
// descriptors offer as {"default": starting value} with the control's
// "min" and "max" when it has numeric ones (the first mark's control when
// two marks offer one key).
// Marks of one kind share their controls' keys, so the state holds the
// first such mark's settings; what each of them would have seeded alone
// is kept with the state (as a host object), and frames_to_figures builds
// each on those while a key still holds the value seeding left it (a key
// changed since is the host's, for every mark of the kind).
VEXO_BUILD_EXPORT Json seed_widget_state(const FrameList& frame, State& state, const MarkTable* table = nullptr);

// Hands what seed_widget_state kept of each mark's own settings on to
// another state built from this one (the state of another timestep).
VEXO_BUILD_EXPORT void carry_seeded_settings(const State& from, State& to);

// A value the user gave for `key` (a --set value): every mark of the
// kind is built with it from now on, even where it equals what seeding
// left.
VEXO_BUILD_EXPORT void release_seeded_setting(State& state, const std::string& key);

// ------------------------------------------------------------ frame helpers

// The channels a frame shows, as texts: 'x: "<title>"', 'y: ...', 'z: ...'
// for the axes whose extent is above 0, then 'color: "<title>"' when the
// frame has a colour field; " (discrete)" follows a discrete one.
VEXO_BUILD_EXPORT std::vector<std::string> describe_channels(const VizFrame& markFrame);

// Gives every frame whose mark's colour channel links a theme-driven
// placeholder palette a new palette of the state's theme as its `cp`. The
// channel and its palette keep the placeholder. A frame with a colour field
// whose channel links no palette at all gets the theme's qualitative
// palette (discrete colour) or sequential one as its `cp` in the same way.
VEXO_BUILD_TESTED void _resolve_sentinel_palettes(FrameList& frame, const State& state);

// When some frame's mark has a time channel bound to a field (not "EMPTY"
// nor "UNDEFINED"), gives the x, y (and, for a 3D frame, z) axes of each
// ECharts option in `vizObjects` the range of its own mark's channel on
// that axis: the channel's bounds widened to its frame's values (in
// milliseconds for dates), the zero of a bar chart's value axis, and the
// margin the axis leaves past its data ("boundaryGap" "5%"), whose end
// labels are then not shown. A mark's axes never take another mark's range:
// over timesteps each mark keeps its own. An axis with a discrete channel,
// a category axis, an axis without a channel or with a list of axes keeps
// its range. `built_from[k]` is the position in `frame` of the frame that
// `vizObjects[k]` was built from (without it, the same position).
VEXO_BUILD_EXPORT void share_axis_ranges(const FrameList& frame,
                                         std::vector<construction::BackendObject>& vizObjects,
                                         const std::vector<std::size_t>& built_from);
VEXO_BUILD_EXPORT void share_axis_ranges(const FrameList& frame,
                                         std::vector<construction::BackendObject>& vizObjects);

}  // namespace vexo::builder
