// The build of a workspace's specification file, with its history: every
// successful build of the live specification leaves a timestamped snapshot
// of the loaded specification and a copy of the workspace's pipeline file
// beside it; building a snapshot puts its pipeline copy back first.
//
// Files, all in the folder of the specification (the workspace):
//   specificationsEnhanced_<stamp>.xml   snapshot of a build (a history file)
//   loomwright.xml                       the data pipeline of the workspace
//   loomwright_<stamp>.xml               the pipeline copy of that snapshot
//   loomwright_replaced_<stamp>.xml      the pipeline a restore replaced
// <stamp> is the local time "%Y%m%d_%H%M%S"; when a file of that stamp
// exists already, "_2", "_3" ... follow it, so snapshots never replace one
// another. A history file is any file whose path contains
// "specificationsEnhanced_"; building one writes no new snapshot.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/export/build.h"

namespace vexo::builder {

// The project root of a build, from (owner, room).
using WorkspaceRootFn = std::function<std::filesystem::path(const std::string& owner_id, const std::string& room_id)>;

struct HistoryOptions {
    // Makes the engine that reloads a restored pipeline file when the loader
    // has one already; make_loomwright_engine when empty.
    EngineFactory engine_factory = {};
    // The clock of the snapshot stamps.
    std::function<std::chrono::system_clock::time_point()> clock = {};
    // Told what a restore put back in the workspace and where the replaced
    // file is kept, or why the specification was not restored.
    NoticeFn notice = {};
    // When set, a workspace that cannot be written (a read-only mount,
    // another user's folder: the snapshot's creation fails with EROFS,
    // EACCES or EPERM) keeps no snapshot and the build goes on: this is
    // told why, once, and the build's generated file is none. Unset, that
    // failure fails the build, as any other.
    NoticeFn snapshot_skipped = {};
};

// Builds `spec_path` through parse_and_load_frames with three steps:
//   before the read: for a history file named
//     "specificationsEnhanced_<stamp>.xml", copies "loomwright_<stamp>.xml"
//     over "loomwright.xml" when they differ (keeping the replaced file as
//     "loomwright_replaced_<now>.xml"; the file is written whole through
//     the workspace folder, no link followed) and logs "Restored
//     loomwright.xml from <copy's name>" at INFO, then "The replaced
//     loomwright.xml is kept as <name>" when there was one, telling
//     options.notice each; then a loader that holds an engine gets a
//     new one over the restored file (a failing run is logged as the
//     WARNING "Pipeline run after loomwright restore failed: <error>");
//     without the copy it logs the WARNING "No matching loomwright backup
//     found: <copy's name>". Then, on every build, opens the project
//     ("Project", owner_id, root) and attaches it to the loader; the root is
//     workspace_root_fn(owner_id, room_id), or the folder above the
//     workspace ("." when there is none).
//   after the frames: for the live specification, writes the snapshot and
//     the pipeline copy (when the workspace has a pipeline file) and
//     returns the snapshot's path; for a history file returns its own path.
//   on failure: handle_error, which tells options.notice; the result
//     carries the message, vizLoader.last_failure() the BuildError with
//     its code, reasons and nested cause.
// Failures of the first step (a copy that cannot be made, a project that
// cannot be opened) are thrown to the caller.
VEXO_BUILD_EXPORT ParseResult build_with_history(VizLoader& vizLoader, const std::filesystem::path& spec_path,
                                                 const std::string& room_id, const std::string& owner_id,
                                                 const WorkspaceRootFn& workspace_root_fn = {},
                                                 const HistoryOptions& options = {});

// The stamp of a history file's name, with its "_<n>" suffix if any
// ("specificationsEnhanced_20240315_142530_2.xml" -> "20240315_142530_2");
// empty when the path holds no such name.
VEXO_BUILD_EXPORT std::string history_stamp(const std::string& path_text);

// Writes the snapshot of `doc` for the local time `now` into `workspace`
// and, when the workspace holds "loomwright.xml", its copy under the same
// stamp; neither replaces an existing file. Returns the snapshot's path.
// When the newest snapshot of the workspace already holds the same
// specification text and its pipeline copy the same bytes as the pipeline
// file, nothing is written and that snapshot's path is returned. The
// pipeline file is opened once below the workspace before anything is
// written, and copied from that descriptor: a link that leads out of the
// workspace throws vexo::FileError naming it, and nothing is written.
VEXO_BUILD_EXPORT std::filesystem::path write_snapshot(const models::ChartDoc& doc,
                                                       const std::filesystem::path& workspace,
                                                       std::chrono::system_clock::time_point now);

}  // namespace vexo::builder
