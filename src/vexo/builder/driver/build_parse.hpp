// The first stage of every build: a specification (a ChartDoc, XML text or
// the path of an XML file) becomes the scene loader's document and the
// frames of its first timestep.
//
//   ParseResult r = parse_and_load_frames(loader, "/ws/specifications.xml");
//   if (r.ok) auto lists = frames_to_figures(*loader.current_frame(), state, nullptr);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexo/builder/loader/build_error.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/export/build.h"
#include "vexo/models/chartdoc.hpp"

namespace vexo::builder {

// BuildFailure and BuildError, the error a build entry raises when it
// fails without an error callback, are in vexo/builder/loader/build_error.hpp.

// The texts a failed build leaves for the user, in order: its message, its
// reasons, then the message of each nested cause that these texts do not
// hold already.
VEXO_BUILD_EXPORT std::vector<std::string> build_error_texts(const BuildError& error);

// The outcome of the parse stage, of an error callback and of handle_error.
struct ParseResult {
    bool ok = false;
    // On success the build message: " missing_sources:" and the missing
    // data sources joined by ",", then " " and the loader's user warnings
    // joined by " " (each part only when there is something to say); empty
    // for a clean build. On failure the error message.
    std::string message;
    bool notify = false;  // whether the host should show the failure
    std::optional<std::string> generated_file;
    bool operator==(const ParseResult&) const = default;
};

// A specification as the host hands it over. A text that contains
// "<chartDoc" is XML text; any other text, and a path, names a file.
using SpecInput = std::variant<std::shared_ptr<models::ChartDoc>, std::string, std::filesystem::path>;

// Called with the path text before a file specification is read.
using BeforeParseFn = std::function<void(const std::string& spec_file)>;
// Called after the frames of a file specification were built; its result
// becomes ParseResult::generated_file.
using AfterFramesFn = std::function<std::optional<std::string>(VizLoader& loader, const std::string& spec_file)>;
// Receives the first failure: the loader, its source (the path text for a
// file, otherwise the specification as passed) and the message. Its result
// is the stage's result.
using ErrorFn = std::function<ParseResult(VizLoader& loader, const SpecInput& source, const std::string& message)>;

// Why a mark cannot be drawn for want of data: "no channel is set" or "no
// channel names a data field (x, y and z hold the empty channel)"; nullopt
// when one of its channels names a field of a data set.
VEXO_BUILD_EXPORT std::optional<std::string> unbound_mark_reason(const models::ChartDoc& doc,
                                                                 const models::Mark& mark);

// "No visualization frames generated.", then " The specification has no
// marks." for a document without marks, and " Missing sources: a, b" when
// data sets were missing. Why each mark is not drawn is no part of it:
// no_frames_reasons gives those texts, entries of their own.
VEXO_BUILD_EXPORT std::string no_frames_message(const models::ChartDoc* doc, const std::vector<std::string>& missing);

// Why each mark of a document that gave no frame is not drawn, one text
// per mark: the loader's reason (`mark_errors`, by mark id) with a full
// stop, else, when its data set is not among the missing ones (those say
// it themselves), "<Kind> '<name>': <unbound_mark_reason>." or
// "<Kind> '<name>': its data set '<data>' gave no rows.".
VEXO_BUILD_EXPORT std::vector<std::string> no_frames_reasons(
    const models::ChartDoc* doc, const std::vector<std::string>& missing,
    const std::vector<std::pair<std::int64_t, std::string>>& mark_errors);

// Makes `spec` the loader's document, builds the frames of its first
// timestep, makes them the loader's current frames, then runs
// on_after_frames (file specifications only). Failures, with their messages
// and codes:
//   "The specification is a null document..." a null ChartDoc  no_document
//   "Error reading spec: <error>"            the file cannot be read, or
//                                            the XML text is malformed
//                                            unreadable_specification
//   "Error building frames: <error>"         the frame build throws   frame_build
//   "No visualization frames generated."     no frames (as no_frames_message
//                                            says; the marks' reasons are the
//                                            error's reasons, and the loader's
//                                            error or the engine's read error
//                                            its nested cause)
//                                            dangling_reference, missing_data
//                                            or no_frames, in this order
//   "Missing 'mark' attribute in frame."     the first frame is null   no_mark
//   "Post-frame callback failed: <error>"    on_after_frames throws   after_frames
// each become the loader's last_failure() (a BuildError, its cause nested)
// and go to on_error, whose result is returned; without on_error each
// throws that BuildError with its message and code (a failing on_after_frames is also
// logged as "on_after_frames failed: <error>"), so a build is never
// reported as a success when its after-frames step failed. Not caught:
// errors of on_before_parse and of on_error.
VEXO_BUILD_EXPORT ParseResult parse_and_load_frames(VizLoader& vizLoader, const SpecInput& spec,
                                                    const BeforeParseFn& on_before_parse = {},
                                                    const AfterFramesFn& on_after_frames = {},
                                                    const ErrorFn& on_error = {});
// A path or XML text as a string literal; a null pointer is the
// no-document failure.
VEXO_BUILD_EXPORT ParseResult parse_and_load_frames(VizLoader& vizLoader, const char* spec,
                                                    const BeforeParseFn& on_before_parse = {},
                                                    const AfterFramesFn& on_after_frames = {},
                                                    const ErrorFn& on_error = {});

// Receives one text for the user about a file of the workspace: what a
// restore put back and where the file it replaced is kept, or why a file
// was not restored.
using NoticeFn = std::function<void(const std::string& text)>;

// The error callback of a workspace build: logs "handle_error: <message>"
// at debug level (and so each text of the loader's last failure beyond
// the message: its reasons and nested causes), restores the workspace's specification from its
// pre-completion backup (reset_xml_file, which tells `notice`; not for a
// snapshot, whose path contains "specificationsEnhanced_"), closes the
// loader's project (when it has one) with close_project(false) and returns
// {false, error_message, showErrorNotification, nullopt}.
VEXO_BUILD_EXPORT ParseResult handle_error(VizLoader& vizLoader, const std::filesystem::path& file,
                                           const std::string& error_message, bool showErrorNotification = true,
                                           const NoticeFn& notice = {});

// The files of a completion in a workspace folder:
//   specifications.xml              the live specification
//   specificationsBeforeAI.xml      the specification as it was before the completion (the backup)
//   specificationsBeforeAI.sha256   the SHA-256 (64 lowercase hex digits) of the
//                                   specifications.xml that the completion wrote
//   specifications_replaced_<stamp>.xml, specificationsBeforeAI_replaced_<stamp>.xml
//                                   files a restore or a completion replaced
// <stamp> as in build_history.hpp, with "_2", "_3"... when taken.

// Writes `text` as the specifications.xml of a completion beside
// `spec_file` (that workspace's "specifications.xml") and records its
// SHA-256 in "specificationsBeforeAI.sha256". The specification it replaces
// becomes the backup, unless it is the completion's own earlier result (the
// one recorded), in which case the backup stays; a backup that is replaced
// is kept as "specificationsBeforeAI_replaced_<stamp>.xml". Every file is
// written whole through the workspace folder held open (vexo::WriteFolder);
// FileError when one cannot be. Returns the texts that say what was kept.
VEXO_BUILD_EXPORT std::vector<std::string> write_completed_specification(
    const std::filesystem::path& spec_file, std::string_view text,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Puts the backup "specificationsBeforeAI.xml" back as "specifications.xml"
// beside it when `file_path` is that workspace's "specifications.xml" and
// the file there is the completion's: missing, or holding exactly what the
// completion wrote (its SHA-256 is the one recorded). A specification that
// differs from the record is the user's and stays; so does one that differs
// from the backup when there is no record (a completion that recorded
// nothing). The file a restore replaces is kept as
// "specifications_replaced_<stamp>.xml" first; the record is then dropped
// (the restored file is not the completion's) and the backup stays. Every
// restore is logged at INFO and every refusal as a WARNING on
// "vexo.builder", and each is told to `notice`. No other file is ever
// replaced; a link is never followed. Returns whether it restored.
VEXO_BUILD_EXPORT bool reset_xml_file(const std::filesystem::path& file_path, const NoticeFn& notice = {},
                                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace vexo::builder
