/*
 * Turns a specification into the loader's document and the frames of its first timestep, and
 * manages the backup of the live specification around a completion. Each stage of a build hands
 * its error to one failure helper, which stores it as the loader's last failure before it calls
 * the error callback or throws. A workspace build can use handle_error as that callback: it logs
 * the stored causes, tries to restore the backup and closes the project. Completion and restore
 * share three files in the workspace, and a recorded hash decides whether the live file is the
 * completion's own or the user's.
 */
#include "vexo/builder/driver/build_parse.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vexo/builder/driver/build_files.hpp"
#include "vexo/builder/loader/datasetstore.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/text.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::builder {

namespace {

namespace fs = std::filesystem;

// The failure of one stage, a BuildError with the caught error as its
// cause: kept as the loader's last failure, then handed to on_error when
// there is one, thrown otherwise.
ParseResult fail(VizLoader& loader, const ErrorFn& on_error, const SpecInput& source, BuildFailure failure,
                 const std::string& message, std::exception_ptr cause = nullptr,
                 std::vector<std::string> reasons = {}) {
    // The error is thrown and caught here only to get an exception_ptr that has the cause nested
    // in it: std::throw_with_nested attaches the exception being handled, so the cause must be
    // rethrown first. What it throws still derives from BuildError, so the outer handler catches
    // both forms.
    std::exception_ptr error;
    try {
        if (cause) {
            try {
                std::rethrow_exception(cause);
            } catch (...) {
                std::throw_with_nested(BuildError(failure, message, std::move(reasons)));
            }
        }
        throw BuildError(failure, message, std::move(reasons));
    } catch (const BuildError&) {
        error = std::current_exception();
    }
    // Stored before the callback runs, because the callback receives only the message;
    // handle_error reads the reasons and nested causes from last_failure().
    loader.set_last_failure(error);
    if (on_error) return on_error(loader, source, message);
    std::rethrow_exception(error);
}

// What explains missing data sets: the loader's own error (an engine that
// did not start), else the engine's error reading one of them; null when
// neither is known.
std::exception_ptr missing_data_cause(const VizLoader& loader, const std::vector<std::string>& missing) {
    // Only the first user error is used, and it wins over read errors. Below, the first missing
    // source that has a read error decides, in the order of the list.
    if (!loader.user_errors().empty()) return std::make_exception_ptr(RuntimeError(loader.user_errors().front()));
    const auto read_errors = loader.source_errors();
    for (const std::string& source : missing) {
        if (const auto it = read_errors.find(source); it != read_errors.end())
            return std::make_exception_ptr(RuntimeError(it->second));
    }
    return nullptr;
}

// Why the first timestep has no frame, as a code: a mark naming what is not
// there, data sets not served, or anything else.
BuildFailure no_frames_failure(const models::ChartDoc* doc, const std::vector<std::string>& missing) {
    if (doc != nullptr) {
        // The marks are checked before the missing list, so a document with both a dangling
        // reference and missing data is reported as dangling_reference.
        for (const auto& mark : doc->marks) {
            if (mark && unresolved_reference(*doc, *mark)) return BuildFailure::dangling_reference;
        }
    }
    return missing.empty() ? BuildFailure::no_frames : BuildFailure::missing_data;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    return fmt::format("{}", fmt::join(items.begin(), items.end(), separator));
}

// "a", "a and b", "a, b and c".
std::string spoken_list(const std::vector<std::string>& items) {
    // Lists of zero or one item return here, so the head built below has at least one item: x, y,
    // z gives the head "x, y" and then " and z".
    if (items.size() <= 1) return items.empty() ? std::string() : items.front();
    const std::vector<std::string> head(items.begin(), items.end() - 1);
    return join(head, ", ") + " and " + items.back();
}

std::string mark_text(const models::Mark& mark) {
    return mark.kind().name + " '" + mark.name + "'";
}

// Why a mark drew nothing, or nullopt when a missing data set explains it
// (the message lists those on their own).
std::optional<std::string> frameless_reason(const models::ChartDoc& doc, const models::Mark& mark,
                                            const std::vector<std::string>& missing,
                                            const std::vector<std::pair<std::int64_t, std::string>>& mark_errors) {
    // An error recorded for this mark's id wins over the reasons worked out below. A text that
    // already ends in "?" or "." is kept as it is, so no second stop is added.
    for (const auto& [id, text] : mark_errors) {
        if (id == mark.id) return text.ends_with('?') || text.ends_with('.') ? text : text + ".";
    }
    if (auto unbound = unbound_mark_reason(doc, mark)) return mark_text(mark) + ": " + *unbound + ".";
    // unbound_mark_reason found nothing to say because this same resolution gave a data source;
    // the test still guards the dereference that follows.
    const DataSourceResolution resolution = resolve_data_source(StepInput{.doc = &doc}, mark);
    if (!resolution.data_source) return std::nullopt;
    const models::Data& data = *resolution.data_source;
    // An unnamed data set goes by its id as text, so one with id 7 is looked up in the missing
    // list, and shown to the user, as '7'.
    const std::string label = data.name.empty() ? format_int(data.id) : data.name;
    if (std::find(missing.begin(), missing.end(), label) != missing.end()) return std::nullopt;
    return mark_text(mark) + ": its data set '" + label + "' gave no rows.";
}

}  // namespace

// Resolves against the document alone, with no other step input. Once that finds no data source,
// the channels that are set are the ones reported as holding the empty channel.
std::optional<std::string> unbound_mark_reason(const models::ChartDoc& doc, const models::Mark& mark) {
    if (resolve_data_source(StepInput{.doc = &doc}, mark).data_source) return std::nullopt;
    std::vector<std::string> empty_slots;
    for (const auto& [slot, channel] : mark.get_all_resolved_channels()) {
        if (channel) empty_slots.push_back(slot);
    }
    if (empty_slots.empty()) return std::string("no channel is set");
    // The verb follows the count: a lone x gives "(x holds the empty channel)", two or more slots
    // give "hold".
    return "no channel names a data field (" + spoken_list(empty_slots) +
           (empty_slots.size() == 1 ? " holds" : " hold") + " the empty channel)";
}

// A null document is accepted and only drops the sentence about marks. With no marks and a, b
// missing, the text is "No visualization frames generated. The specification has no marks. Missing
// sources: a, b".
std::string no_frames_message(const models::ChartDoc* doc, const std::vector<std::string>& missing) {
    std::string out = "No visualization frames generated.";
    if (doc != nullptr && doc->marks.empty()) out += " The specification has no marks.";
    if (!missing.empty()) out += " Missing sources: " + join(missing, ", ");
    return out;
}

std::vector<std::string> no_frames_reasons(const models::ChartDoc* doc, const std::vector<std::string>& missing,
                                           const std::vector<std::pair<std::int64_t, std::string>>& mark_errors) {
    std::vector<std::string> out;
    if (doc == nullptr) return out;
    for (const auto& mark : doc->marks) {
        if (!mark) continue;
        // A mark whose data set is missing yields nullopt and adds no entry, so the result can be
        // shorter than the list of marks.
        if (auto reason = frameless_reason(*doc, *mark, missing, mark_errors)) out.push_back(std::move(*reason));
    }
    return out;
}

// The stages run in a fixed order, and the first failure returns through fail, so no later stage
// or callback sees a half-finished build. Whatever on_error returns is handed back unchanged.
ParseResult parse_and_load_frames(VizLoader& vizLoader, const SpecInput& spec, const BeforeParseFn& on_before_parse,
                                  const AfterFramesFn& on_after_frames, const ErrorFn& on_error) {
    // Held for the whole build; another thread's build refuses this one
    // before anything, the error callback included, is touched.
    const LoaderUse use(vizLoader);
    std::string message;
    // Set only when the specification names a file. If it stays empty, failures name the
    // specification as passed and on_after_frames does not run.
    std::optional<std::string> spec_file;
    // Clears the failure of an earlier build, so that after a success last_failure() does not
    // report an old error.
    vizLoader.set_last_failure(nullptr);

    // The document.
    if (const auto* doc = std::get_if<std::shared_ptr<models::ChartDoc>>(&spec)) {
        if (!*doc) {
            return fail(vizLoader, on_error, spec, BuildFailure::no_document,
                        "The specification is a null document: pass a ChartDoc, its XML text or the path of "
                        "its file.");
        }
        vizLoader.set_document(*doc);
    } else if (const auto* text = std::get_if<std::string>(&spec); text && text->find("<chartDoc") != std::string::npos) {
        try {
            vizLoader.set_document(std::make_shared<models::ChartDoc>(xml::load_chartdoc(*text)));
        } catch (const std::exception& error) {
            return fail(vizLoader, on_error, spec, BuildFailure::unreadable_specification,
                        std::string("Error reading spec: ") + error.what(), std::current_exception());
        }
    } else {
        // A null text here means the variant holds a path, since the document case was handled
        // above; that is why std::get cannot throw.
        spec_file = text ? *text : std::get<fs::path>(spec).string();
        // Runs before the file is read, so a callback can still change the files the build depends
        // on. It stands outside the try block, so its errors reach the caller without becoming a
        // last failure.
        if (on_before_parse) on_before_parse(*spec_file);
        try {
            vizLoader.set_document(std::make_shared<models::ChartDoc>(xml::load_chartdoc_file(*spec_file)));
        } catch (const std::exception& error) {
            // Passes the path text rather than spec, so on_error receives a string even when the
            // caller gave a filesystem path.
            return fail(vizLoader, on_error, *spec_file, BuildFailure::unreadable_specification,
                        std::string("Error reading spec: ") + error.what(), std::current_exception());
        }
    }
    // What a failure of the frame stage names as its source.
    const SpecInput source = spec_file && !spec_file->empty() ? SpecInput(*spec_file) : spec;

    // The frames.
    try {
        vizLoader.set_timesteps(vizLoader.parseChartDocToFrames(spec_file));
    } catch (const std::exception& error) {
        return fail(vizLoader, on_error, source, BuildFailure::frame_build,
                    std::string("Error building frames: ") + error.what(), std::current_exception());
    }
    const std::vector<std::string> missing = vizLoader.missing_sources();
    const auto& timesteps = vizLoader.timesteps();
    // The tests go from the outside in, each guarding the next dereference. Only the first
    // timestep is examined; an empty later one does not fail the build.
    if (!timesteps || timesteps->empty() || !timesteps->front() || timesteps->front()->empty()) {
        const models::ChartDoc* doc = vizLoader.document().get();
        return fail(vizLoader, on_error, source, no_frames_failure(doc, missing), no_frames_message(doc, missing),
                    missing_data_cause(vizLoader, missing), no_frames_reasons(doc, missing, vizLoader.mark_errors()));
    }
    // Made current before on_after_frames runs, so that step finds the new frames in the loader;
    // the null test below also reads them through current_frame().
    vizLoader.set_current_frame(timesteps->front());
    if (!vizLoader.current_frame()->front()) {
        return fail(vizLoader, on_error, source, BuildFailure::no_mark, "Missing 'mark' attribute in frame.");
    }

    // The build message.
    if (!missing.empty()) message += " missing_sources:" + join(missing, ",");
    const std::vector<std::string>& warnings = vizLoader.user_warnings();
    if (!warnings.empty()) message += " " + join(warnings, " ");

    // The after-frames step, for file specifications.
    std::optional<std::string> generated_file;
    if (on_after_frames && spec_file && !spec_file->empty()) {
        try {
            generated_file = on_after_frames(vizLoader, *spec_file);
        } catch (const std::exception& error) {
            const std::string failure = std::string("Post-frame callback failed: ") + error.what();
            // Logged here only when there is no callback; otherwise reporting is left to on_error.
            // The document and frames already set in the loader are not rolled back.
            if (!on_error) driver_log().warning("on_after_frames failed: {}", error.what());
            return fail(vizLoader, on_error, *spec_file, BuildFailure::after_frames, failure, std::current_exception());
        }
    }
    return ParseResult{true, std::move(message), false, std::move(generated_file)};
}

ParseResult parse_and_load_frames(VizLoader& vizLoader, const char* spec, const BeforeParseFn& on_before_parse,
                                  const AfterFramesFn& on_after_frames, const ErrorFn& on_error) {
    if (spec == nullptr) {
        // Building a std::string from a null pointer is undefined behaviour, so null is passed on
        // as an empty document pointer and ends in the no_document failure.
        return parse_and_load_frames(vizLoader, std::shared_ptr<models::ChartDoc>(), on_before_parse,
                                     on_after_frames, on_error);
    }
    return parse_and_load_frames(vizLoader, SpecInput(std::string(spec)), on_before_parse, on_after_frames,
                                 on_error);
}

namespace {

// Adds the message of `error` and of each error nested in it that `texts`
// do not hold already.
void add_nested(std::vector<std::string>& texts, const std::exception& error) {
    const std::string text = error.what();
    // A substring test, because stage messages embed their cause: "Error reading spec: bad tag"
    // already holds "bad tag", so that cause is not listed again.
    const bool held = std::any_of(texts.begin(), texts.end(),
                                  [&](const std::string& t) { return t.find(text) != std::string::npos; });
    if (!held && !text.empty()) texts.push_back(text);
    try {
        // Goes deeper even when this text was already held, since an inner cause may still say
        // something new. It does nothing when no error is nested, which ends the recursion.
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        add_nested(texts, cause);
    } catch (...) {
        // A cause that is no std::exception has no message to add.
    }
}

}  // namespace

std::vector<std::string> build_error_texts(const BuildError& error) {
    // The message and the reasons go in unfiltered; only the nested causes are checked against
    // what is already there.
    std::vector<std::string> texts{error.what()};
    texts.insert(texts.end(), error.reasons().begin(), error.reasons().end());
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        add_nested(texts, cause);
    } catch (...) {
        // as above
    }
    return texts;
}

ParseResult handle_error(VizLoader& vizLoader, const fs::path& file, const std::string& error_message,
                         bool showErrorNotification, const NoticeFn& notice) {
    // When this runs as the on_error callback, parse_and_load_frames still holds its own LoaderUse
    // on the same thread, so the two uses must be able to nest.
    const LoaderUse use(vizLoader);
    driver_log().debug("handle_error: {}", error_message);
    // What the message does not say: the marks' reasons and the nested causes.
    if (const std::exception_ptr& failure = vizLoader.last_failure()) {
        try {
            // Rethrowing is the way to reach the concrete type behind an exception_ptr; the texts
            // need a BuildError.
            std::rethrow_exception(failure);
        } catch (const BuildError& error) {
            for (const std::string& text : build_error_texts(error)) {
                if (text != error_message) driver_log().debug("handle_error: {}", text);
            }
        } catch (...) {
            // a failure of another kind has no texts beyond its message
        }
    }
    // The search covers the whole path, so a folder with this text in its name also prevents the
    // restore.
    if (file.string().find("specificationsEnhanced_") == std::string::npos) reset_xml_file(file, notice);
    if (vizLoader.project()) vizLoader.project()->close_project(false);
    return ParseResult{false, error_message, showErrorNotification, std::nullopt};
}

namespace {

constexpr const char* kSpecification = "specifications.xml";
constexpr const char* kBackup = "specificationsBeforeAI.xml";
constexpr const char* kRecord = "specificationsBeforeAI.sha256";

// The recorded SHA-256, or "" when there is none (or it is no file).
std::string recorded_hash(const WriteFolder& folder) {
    try {
        // The record is written with a trailing newline, and the hashes are compared exactly, so
        // trailing line ends and spaces are trimmed.
        std::string text = folder.read(kRecord).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return text;
    } catch (const FileError&) {
        // An unreadable record counts as no record. Both callers then treat the live file as the
        // user's: a completion backs it up, and a restore refuses to replace it if it differs from
        // the backup.
        return "";
    }
}

}  // namespace

std::vector<std::string> write_completed_specification(const fs::path& spec_file, std::string_view text,
                                                       std::chrono::system_clock::time_point now) {
    const WriteFolder folder(spec_file.parent_path());
    std::vector<std::string> told;
    const std::optional<std::string> current = folder.read(kSpecification);
    // On a first completion there is no record, so the hash differs and the live file becomes the
    // backup. On a second one over an untouched result the hashes match and the original backup
    // stays. If the user edited the file in between, the edited text becomes the new backup.
    if (current && sha256_hex(*current) != recorded_hash(folder)) {
        // The specification is the user's: it becomes the backup.
        if (folder.contains(kBackup) && folder.read(kBackup) != current) {
            const std::string kept = keep_replaced(folder, kBackup, "specificationsBeforeAI_replaced_", now);
            told.push_back(fmt::format("the earlier {} is kept as {}", kBackup, kept));
        }
        folder.write(kBackup, *current, {.keep_mode = true, .sync = true});
        told.push_back(fmt::format("{} is kept as {}", kSpecification, kBackup));
    }
    // Written after the backup, so the old text is already stored when the live file is replaced.
    // The record comes last because it describes the file written here.
    folder.write(kSpecification, text, {.keep_mode = true, .sync = true});
    folder.write(kRecord, sha256_hex(text) + "\n", {.sync = true});
    // Logged only after all writes have succeeded; a FileError above leaves without announcing
    // anything.
    for (const std::string& line : told) driver_log().info("{}", line);
    return told;
}

bool reset_xml_file(const fs::path& file_path, const NoticeFn& notice, std::chrono::system_clock::time_point now) {
    // Only the exact file name qualifies, so a failed build of any other file leaves the
    // workspace's live specification alone.
    if (file_path.filename() != kSpecification) return false;
    const auto tell = [&](int level, const std::string& text) {
        driver_log().log(level, text);
        if (notice) notice(text);
    };
    std::optional<WriteFolder> folder;
    try {
        folder = WriteFolder::open_existing(file_path.parent_path());
    } catch (const FileError& error) {
        // A workspace that cannot be written into (a link, say): said only
        // when there is a backup that would have been restored.
        std::error_code ignored;
        // symlink_status does not follow links, so a backup that is itself a link, even a broken
        // one, still counts as present and the refusal is told.
        if (fs::exists(fs::symlink_status(beside(file_path.parent_path(), kBackup), ignored))) {
            tell(logging::WARNING, fmt::format("{} was not restored: {}", kSpecification, error.what()));
        }
        return false;
    }
    if (!folder) return false;
    std::optional<std::string> backup;
    try {
        backup = folder->read(kBackup);
    } catch (const FileError& error) {
        tell(logging::WARNING, fmt::format("{} was not restored: {}", kSpecification, error.what()));
        return false;
    }
    // No backup means there is nothing to restore, which is not worth a warning; a backup that
    // exists but cannot be read was reported above.
    if (!backup) return false;

    std::optional<std::string> current;
    try {
        current = folder->read(kSpecification);
    } catch (const FileError& error) {
        tell(logging::WARNING, fmt::format("{} was not restored from {}: {}", kSpecification, kBackup, error.what()));
        return false;
    }
    std::string kept;
    if (current) {
        // Tested before the record, so a file already equal to the backup ends quietly even when
        // no record exists.
        if (*current == *backup) return false;  // nothing to put back
        const std::string recorded = recorded_hash(*folder);
        if (recorded.empty()) {
            tell(logging::WARNING,
                 fmt::format("{} was not restored from {}: it differs from the backup, and there is no record "
                             "({}) that the completion wrote it, so it may hold your own changes",
                             kSpecification, kBackup, kRecord));
            return false;
        }
        // Any edit since the completion changes the hash, so a mismatch means replacing the file
        // would lose that edit.
        if (sha256_hex(*current) != recorded) {
            tell(logging::WARNING, fmt::format("{} was not restored from {}: it was changed after the completion "
                                               "wrote it, so it holds your own changes",
                                               kSpecification, kBackup));
            return false;
        }
        // Reached only after every refusal, so a restore that is turned down leaves no stray copy.
        // A missing specification skips this block, keeps the name empty and is restored directly.
        kept = keep_replaced(*folder, kSpecification, "specifications_replaced_", now);
    }
    folder->write(kSpecification, *backup, {.keep_mode = true, .sync = true});
    // Dropped only once the backup is in place. If the restored file is edited later, the next
    // call finds no record and refuses to overwrite it.
    folder->remove_file(kRecord);
    tell(logging::INFO, kept.empty()
                            ? fmt::format("Restored {} from {}", kSpecification, kBackup)
                            : fmt::format("Restored {} from {}; the replaced file is kept as {}", kSpecification,
                                          kBackup, kept));
    return true;
}

}  // namespace vexo::builder
