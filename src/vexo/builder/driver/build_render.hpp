// The one-call render: a specification in, one displayable result out.
//
//   State state;
//   auto result = render(std::string("/ws/specifications.xml"), nullptr, &state);
//   if (const Json* option = std::get_if<Json>(&result)) show(*option);
//
// It makes a scene loader of its own, parses and builds the first
// timestep's frames (parse_and_load_frames without callbacks, so every
// failure of that stage is raised), builds the figures (frames_to_figures
// without a renderer) and reduces them to one result, by the first rule
// that holds:
//   - every figure kind is "echarts" (or no kind is known): the figures
//     merged into one option (mergeEcharts), laid out with the state's theme;
//   - some figure is of kind "map": a deck (deckbuilder.hpp) of the map
//     figures alone, its view fitted to their records' "position" entries;
//   - otherwise the first figure object as it was built;
//   - no figure at all: an empty result (std::monostate), unless marks were
//     there to build and every construction failed: then BuildError with
//     the code `construction` and the journal's errors.
// A failure of the parse stage is its BuildError (its code tells a null
// document, an unreadable file or text, missing data, a dangling
// reference... apart), with its cause nested; the state's journal gets
// each of build_error_texts (the failure, why each mark is not drawn, the
// cause: an engine that did not start, the engine's error reading a data
// set) and the loader's own errors as errors of their own.
// A theme that does not exist is journalled as a warning (the state's
// journal), and the default theme is used.
#pragma once

#include <memory>
#include <string>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/dataengine.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/build.h"

namespace vexo::builder {

// `loomwright`: an engine for the loader to use instead of starting one
// from the pipeline file beside the specification (it stays the caller's).
// `state`: the build's state; a new one when null (its journal is then
// lost). The state's "PlotTheme" is set to `theme` only when absent.
// `table` replaces the mark table, as for frames_to_figures.
VEXO_BUILD_EXPORT construction::BackendObject render(const SpecInput& spec,
                                                      std::shared_ptr<DataEngine> loomwright = nullptr,
                                                      State* state = nullptr,
                                                      const std::string& theme = "deep_blue",
                                                      const MarkTable* table = nullptr);
// A path or XML text as a string literal (render("ws/specifications.xml"));
// a null pointer is the no-document failure.
VEXO_BUILD_EXPORT construction::BackendObject render(const char* spec,
                                                      std::shared_ptr<DataEngine> loomwright = nullptr,
                                                      State* state = nullptr,
                                                      const std::string& theme = "deep_blue",
                                                      const MarkTable* table = nullptr);

}  // namespace vexo::builder
