/*
 * Checks that a workspace can be opened and turns what the loader reports about a build into
 * journal entries and errors. The path checks only ask the file system for a status, while the
 * journal functions question a loader that has already built its frames about its errors, missing
 * data sets and document. journal_build_outcome writes its error entries before it throws, so a
 * run that ends there still has its reasons in the journal. journal_frameless_marks covers the
 * marks that no loader error explains, and adds errors without ending the run itself.
 */
#include "vexo/builder/driver/workspace.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/render_warnings.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

#include <fmt/format.h>

namespace vexo::builder {

WorkspaceError::WorkspaceError(const std::string& message) : Error(message) {}
WorkspaceError::~WorkspaceError() = default;

void require_workspace(const std::filesystem::path& workspace) {
    // With an error_code the query reports failure instead of throwing filesystem_error, so a path
    // that cannot be examined also ends in the WorkspaceError below.
    std::error_code error;
    if (!std::filesystem::is_directory(workspace, error))
        throw WorkspaceError("workspace not found: " + workspace.string());
}

void require_file(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // status follows symbolic links: a link to a regular file passes, and a dangling link is
    // reported as no file. The one result answers every question below without asking the file
    // system again.
    const fs::file_status status = fs::status(path, error);
    if (fs::is_regular_file(status)) return;
    if (!fs::exists(status)) throw WorkspaceError("no file " + path.string());
    const char* kind = fs::is_directory(status) ? "a folder"
                       : fs::is_fifo(status)    ? "a FIFO"
                       : fs::is_socket(status)  ? "a socket"
                                                : "a device";
    throw WorkspaceError(path.string() + " is " + kind + ", not a file: make it the file it names");
}

std::filesystem::path specification_file(const std::filesystem::path& workspace) {
    std::error_code error;
    // Whatever is not a regular file, a missing path included, is treated as a folder; the
    // returned path is not checked for existence here.
    return std::filesystem::is_regular_file(workspace, error) ? workspace : workspace / "specifications.xml";
}

std::optional<std::string> first_read_error(const VizLoader& loader) {
    const auto read_errors = loader.source_errors();
    // Walking the missing sources rather than the error map keeps the loader's order and passes
    // over a read error whose source is not missing.
    for (const std::string& source : loader.missing_sources()) {
        if (const auto it = read_errors.find(source); it != read_errors.end()) return it->second;
    }
    return std::nullopt;
}

std::size_t journal_mark_errors(State& state, const VizLoader& loader, std::size_t from) {
    const auto errors = loader.mark_errors();
    // With `from` 2 and five errors this logs entries 2, 3 and 4 and returns 5, the `from` for a
    // next call; a `from` at or past the end logs nothing.
    for (std::size_t i = from; i < errors.size(); ++i) log_error(state, errors[i].second);
    return errors.size();
}

void journal_build_outcome(State& state, VizLoader& loader) {
    for (const std::string& error : loader.user_errors()) log_error(state, error);
    journal_mark_errors(state, loader, 0);
    for (const std::string& warning : loader.user_warnings()) log_warning(state, warning);
    const std::vector<std::string> missing = loader.missing_sources();
    // A data set the engine failed to read is missing too; its error is
    // what the user needs, more than that the data set is missing.
    const auto read_errors = loader.source_errors();
    for (const std::string& source : missing) {
        log_error(state, "Data source " + source + " not found in loomwright");
        if (const auto it = read_errors.find(source); it != read_errors.end()) log_error(state, it->second);
    }
    // Throwing starts only here, once the entries above are journaled. Mark errors do not end the
    // run by themselves, and the render warnings are reached only when none of these checks
    // throws.
    if (!loader.user_errors().empty()) throw WorkspaceError(loader.user_errors().front());
    if (const auto read_error = first_read_error(loader)) throw WorkspaceError(*read_error);
    if (!missing.empty()) throw WorkspaceError("the pipeline does not serve the data set " + missing.front());
    const auto& doc = loader.document();
    if (!doc || doc->marks.empty()) throw WorkspaceError("the specification defines no marks");
    for (const std::string& warning : render_warnings(loader)) log_warning(state, warning);
}

namespace {

// An unnamed data set goes by its id, so id 7 gives "7"; the same text is looked up among the
// loader's missing sources.
std::string data_label(const models::Data& data) {
    return data.name.empty() ? std::to_string(data.id) : data.name;
}

// Why a mark the loader gave no frame is not drawn; nullopt when an error
// says so already (the loader's reason, or a data set the engine did not
// serve).
std::optional<std::string> frameless_reason(VizLoader& loader, const models::Mark& mark, const Json& timestep) {
    const auto errors = loader.mark_errors();
    if (std::any_of(errors.begin(), errors.end(), [&](const auto& entry) { return entry.first == mark.id; }))
        return std::nullopt;
    const std::string label = scenebinder::mark_label(mark);
    const DataSourceResolution resolution = loader._resolve_data_source(mark);
    // This case has to come first, because the code further down dereferences the data source.
    if (!resolution.data_source) {
        const auto reason = unbound_mark_reason(*loader.document(), mark);
        return label + " is not drawn: " + reason.value_or("no channel names a data field") +
               " \u2014 bind its x (and y) slot to a channel that names a field of a data set";
    }
    if (resolution.is_direct_format) return label + " is not drawn: it gave no figure";
    const models::Data& primary = *resolution.data_source;
    const std::vector<std::string> missing = loader.missing_sources();
    if (std::find(missing.begin(), missing.end(), data_label(primary)) != missing.end()) return std::nullopt;
    // The table the timestep shown reads: one file of a collection, or the
    // whole data set.
    std::optional<Json> time;
    // Only an index over files sets `time`, to the timestep's position in the collection. contains
    // is asked before index_of, so a timestep outside the index leaves `time` empty.
    const auto& index = loader.timestep_index();
    if (index && index->source_type() == "file" && index->contains(timestep)) {
        time = Json(index->collection_position(index->index_of(timestep)));
    }
    TablePtr table;
    try {
        table = loader._get_dataset(primary, time);
    } catch (const std::exception&) {
        return std::nullopt;  // the data set's own error is said
    }
    if (!table) return std::nullopt;
    if (table->num_rows() == 0) {
        return fmt::format("{} is not drawn: its data set '{}' has no rows", label, data_label(primary));
    }
    // The rows are not compared with the timestep here: the conclusion follows from the mark
    // having no frame although its table has rows and the time column.
    const auto time_channel = mark.time_channel();
    if (time_channel && time_channel->field() && table->has_column(time_channel->field()->name) &&
        !timestep.is_null()) {
        // dump would put quotes around a string, so a string is taken as it is; a number such as 3
        // is dumped as 3.
        const std::string shown = timestep.is_string() ? timestep.get<std::string>() : timestep.dump();
        return fmt::format("{} is not drawn: none of the {} rows of its data set '{}' is at the timestep shown ({}) "
                           "\u2014 show one of its timesteps with --timestep",
                           label, table->num_rows(), data_label(primary), shown);
    }
    return label + " is not drawn: it gave no frame";
}

}  // namespace

std::size_t journal_frameless_marks(State& state, VizLoader& loader, const FrameList& frames, const Json& timestep) {
    const auto& doc = loader.document();
    if (!doc) return 0;
    std::size_t said = 0;
    for (const auto& mark : doc->marks) {
        if (!mark) continue;
        // Frames and marks are matched by id, and one frame is enough to count a mark as drawn.
        const bool framed = std::any_of(frames.begin(), frames.end(), [&](const FramePtr& vf) {
            return vf && vf->mark && vf->mark->id == mark->id;
        });
        if (framed) continue;
        // A mark without a reason is neither logged nor counted: of three frameless marks, one
        // already named by a loader error, two are journaled and 2 is returned.
        if (const auto reason = frameless_reason(loader, *mark, timestep)) {
            log_error(state, *reason);
            ++said;
        }
    }
    return said;
}

}  // namespace vexo::builder
