// What the workspace workflows share: where a workspace keeps its
// specification, and the error a workspace that cannot be opened raises.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "vexo/builder/loader/prefetcher.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// A workspace, or the input it holds, that cannot be used: a missing folder
// or file, a pipeline that does not serve a data set, a specification
// without marks.
class VEXO_WORKSPACE_EXPORT WorkspaceError : public Error {
public:
    explicit WorkspaceError(const std::string& message);
    ~WorkspaceError() override;
};

// WorkspaceError "workspace not found: <path>" unless the path names a folder.
VEXO_WORKSPACE_EXPORT void require_workspace(const std::filesystem::path& workspace);

// WorkspaceError unless the path names a regular file: "no file <path>"
// when nothing is there, "<path> is a folder, not a file: ..." (a FIFO, a
// socket, a device) when something else is.
VEXO_WORKSPACE_EXPORT void require_file(const std::filesystem::path& path);

// WORKSPACE/specifications.xml, or WORKSPACE itself when it names a file.
VEXO_WORKSPACE_EXPORT std::filesystem::path specification_file(const std::filesystem::path& workspace);

class VizLoader;

// The engine's error for the first data set the loader missed because it
// could not read it; nullopt when every missing data set is simply not
// served.
VEXO_WORKSPACE_EXPORT std::optional<std::string> first_read_error(const VizLoader& loader);

// Journals the loader's reasons why marks are not drawn, from the
// `from`-th on (those of a later timestep come after the first's); returns
// how many there are now.
VEXO_WORKSPACE_EXPORT std::size_t journal_mark_errors(State& state, const VizLoader& loader, std::size_t from);

// What the loader reports after a workspace's frames were built, into the
// state's build journal: its errors, the marks it did not draw and why
// (journal_mark_errors), its warnings, the data sets it missed
// (with the engine's error where it failed to read one), then the warnings
// of render_warnings. Ends the run with a WorkspaceError naming the first
// loader error, else the first read error, else the first data set the
// pipeline does not serve, or a specification without marks.
VEXO_WORKSPACE_EXPORT void journal_build_outcome(State& state, VizLoader& loader);

// Every mark of the loader's document that `frames` (the frames of the
// timestep shown, `timestep`) hold no frame of, and that no error names
// yet (the loader's reasons, a data set the engine did not serve), is not
// drawn: one journal error each, "<mark> is not drawn: <why>", for a mark
// bound to no data field (with the way to bind it), a data set without
// rows, no row at the timestep shown, or else no frame. Returns how many.
VEXO_WORKSPACE_EXPORT std::size_t journal_frameless_marks(State& state, VizLoader& loader, const FrameList& frames,
                                                          const Json& timestep);

}  // namespace vexo::builder
