// The figures of a workspace, written where a person can open them:
//
//   FigureRunOptions options{.theme = "dark", .progress = print_line};
//   auto written = write_workspace_figures("/ws", "/out", options);
//
// The workspace's specification is built with its history (a snapshot and a
// pipeline copy go beside it, see build_history.hpp); the widget settings
// and the theme go into the build's state first. The figures of the chosen
// timestep (the first unless one is named) are written into the output
// folder by their kind:
//   echarts  figure.html  the figures merged into one option, laid out with the theme
//   map      map.html     the map layers in one deck
//   vtk      scene.png    the VTK scene with its cube axes and scalar bars
//   graph    graph.html   the first network drawn in a force layout
//            graph.json   its payload
//   html     cards.html   the information cards, with the build's errors above
//                         them; also written, errors alone, when a text mark
//                         built no cards because the build failed
// and always journal.json (the build journal) and timeline.json (the
// timeline, or null for a build without one).
//
// The output folder is opened once (a symbolic link there is refused) and
// every file is written whole through it (vexo::WriteFolder). It must be
// the running user's own folder, closed to others' writes, or one the run
// makes; so must vendor/ in it: a folder of another user's, or one that
// others can write into, is refused with an error naming it and its owner
// before anything is written (another user could swap a page library or a
// page in it). The run record
// ".vexo-render.json" in the folder lists the files above that the run
// wrote, with the stamp each had then; each run, also one that fails,
// removes the files the earlier record lists and it does not write again
// (regular files, unchanged since), so no figure of an earlier run passes
// for the current one. A file of one of those names that the earlier run did
// not write, or that was changed since, is the user's: it is never removed,
// and before a run writes over it, it is kept beside as
// "<name>.kept-<date_time><suffix>", with a notice. No other file of the
// folder is touched, and vendor/ (the page libraries) stays. A record, or a
// file it lists, that belongs to another user is not the user's run's: it
// is neither trusted nor removed.
//
// One run at a time writes into a folder: a run holds the lock file
// ".vexo-render.lock" of the folder (mode 0600, the user's own) while it
// writes. A lock file of another user's says that the folder is that
// user's, and the run is refused with an error naming them. A run record
// that cannot be written after the figures were is an error of the
// journal; the result still lists what was written.
//
// A restore the build makes in the workspace (see handle_error and
// build_with_history), or refuses to make, is told through
// FigureRunOptions::notice and is a warning of the journal.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "vexo/builder/driver/build.hpp"
#include "vexo/core/json.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// The names of the files a run may write at the top of the output folder,
// in the order a run writes them (the run record lists the ones it wrote).
VEXO_WORKSPACE_EXPORT std::span<const std::string_view> run_file_names();

struct FigureRunOptions {
    std::string theme = {};                                  // "PlotTheme" of the build; empty: the default
    std::vector<std::pair<std::string, Json>> settings = {};  // widget settings, by state key
    std::optional<Json> timestep = std::nullopt;             // the timestep to show
    std::function<void(std::string_view stage)> progress = {};  // one call per stage
    std::function<void(std::string_view text)> notice = {};     // restores in the workspace, as they happen
    // Each file of the output folder as soon as it is written: what a run
    // that fails later wrote is known too.
    std::function<void(const std::filesystem::path& file)> written = {};
    int png_width = 1200;
    int png_height = 900;
};

struct FigureRunResult {
    std::vector<std::filesystem::path> written;  // in the order written
    Json journal;                                // the build journal
    // What the run built (its state, loader, frames and figures, less the
    // ECharts figures, which figure.html's panels took), freed with the
    // last copy of the result. A program that ends once the files
    // are written may keep it to the end and leave the freeing to the
    // system (vexo-render does).
    std::shared_ptr<const void> built;
};

// WorkspaceError for a workspace that cannot be built (its message is the
// cause), and, before anything is written, for an output folder that is
// the workspace or a folder of it holding files the workspace reads; what
// the writers and the driver raise passes on.
VEXO_WORKSPACE_EXPORT FigureRunResult write_workspace_figures(const std::filesystem::path& workspace,
                                                              const std::filesystem::path& out_dir,
                                                              const FigureRunOptions& options = {});

// A --set value: JSON when the text is a JSON number, boolean, null, array
// or object; otherwise the text itself. ValueError for an array or object
// nested deeper than the data readers take (loomwright::kMaxJsonDepth).
VEXO_WORKSPACE_EXPORT Json setting_value(std::string_view text);

// The backgrounds of the scene figure_scene makes (scene.png): black, or a
// middle grey against which both ends of a full colour scale stand out
// (the dark violet of viridis and the dark blue of plasma by more than
// 3 : 1, their yellow by more than 3.5 : 1); the white axes read on both.
inline constexpr std::array<double, 3> SCENE_BACKGROUND = {0.46, 0.46, 0.46};

// Of black and SCENE_BACKGROUND, the background against which the ends of
// the scene's colour bars stand out most (the larger of the two least
// contrasts, WCAG, of a bar's end colours with it); black without a bar.
VEXO_WORKSPACE_EXPORT std::array<double, 3> scene_background(const FigureLists& lists);

// One VTK scene of every "vtk" figure of a build with its cube axes (on the
// scene's camera) and scalar bar, on scene_background(lists), the camera
// reset to show it all; null when the build has no VTK figure; the camera
// looks from above and aside.
// A figure without an actor is drawn
// through its mapper: an actor of the host's for a geometry mapper, a
// volume (with the figure's volume property and transform) for a volume
// mapper. A volume drawn alone has its cube axes around the volume (its
// frame has no x, y and z bounds). scene.png is this scene's picture.
VEXO_WORKSPACE_EXPORT vtkSmartPointer<vtkRenderer> figure_scene(const FigureLists& lists);

// The same scene in a host's own renderer, so that its view shows what
// scene.png shows: the props of every "vtk" figure (an actor or a volume
// made for a result that hands over its mapper alone), the cube axes
// (fitted around a volume drawn alone, on the renderer's active camera)
// and the scalar bars are added (each in a place of its own, see
// place_scalar_bars; those past kMaxSceneScalarBars left out), and the
// figures whose bars are titled alike (marks coloured by one field, but
// volumes) colour over one range, the union of theirs, under one bar; the
// active camera frames them as
// figure_scene's does. Nothing else of the renderer changes (no render
// pass, background or light is set). Returns whether there was a "vtk"
// figure; without one the renderer is left as it was.
VEXO_WORKSPACE_EXPORT bool add_figure_scene(vtkRenderer& renderer, const FigureLists& lists);

// The warning that names the scalar bars of "vtk" figures the scene has no
// room for (past kMaxSceneScalarBars, by title; bars titled alike count
// once), or none when all fit.
VEXO_WORKSPACE_EXPORT std::optional<std::string> scalar_bars_left_out(const FigureLists& lists);

}  // namespace vexo::builder
