#include "vexo/builder/driver/build_history.hpp"

#include <cerrno>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/driver/build_files.hpp"
#include "vexo/core/beneath.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/project/project.hpp"
#include "vexo/xml/serializer.hpp"

namespace vexo::builder {

namespace {

namespace fs = std::filesystem;

bool path_taken(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Puts the pipeline copy of a history file back over the workspace's
// pipeline file, keeping the file it replaces.
void restore_pipeline(VizLoader& loader, const fs::path& workspace, const std::string& stamp,
                      std::chrono::system_clock::time_point now, const EngineFactory& factory,
                      const NoticeFn& notice) {
    const std::string copy_name = "loomwright_" + stamp + ".xml";
    const WriteFolder folder(workspace);
    std::optional<std::string> copy;
    try {
        copy = folder.read(copy_name);
    } catch (const FileError&) {
        // a link or a folder of that name is no copy of ours
    }
    if (!copy) {
        driver_log().warning("No matching loomwright backup found: {}", copy_name);
        return;
    }
    const fs::path target = beside(workspace, "loomwright.xml");
    std::optional<std::string> current;
    try {
        current = folder.read("loomwright.xml");
    } catch (const FileError&) {
        current = "";  // a link or another kind of file: kept like a differing file
    }
    if (current != copy) {
        // The restore's text as it stands; where the replaced file is kept
        // is told in an entry of its own beside it.
        std::string kept;
        if (folder.contains("loomwright.xml")) {
            kept = "The replaced loomwright.xml is kept as " +
                   keep_replaced(folder, "loomwright.xml", "loomwright_replaced_", now);
        }
        folder.write("loomwright.xml", *copy, {.keep_mode = true, .sync = true});
        const std::string told = "Restored loomwright.xml from " + copy_name;
        driver_log().info("{}", told);
        if (notice) notice(told);
        if (!kept.empty()) {
            driver_log().info("{}", kept);
            if (notice) notice(kept);
        }
    }
    // Without an engine the loader starts its own from the restored file;
    // the host's engine is the host's, whatever it reads.
    if (!loader.engine() || !loader.owns_engine()) return;
    const fs::path root = workspace.empty() ? fs::path(".") : workspace;
    std::shared_ptr<DataEngine> engine = (factory ? factory : make_loomwright_engine)(target.string(), root);
    try {
        engine->run();
    } catch (const std::exception& error) {
        driver_log().warning("Pipeline run after loomwright restore failed: {}", error.what());
    }
    loader.set_engine(std::move(engine), root);
}

fs::path default_project_root(const fs::path& workspace) {
    const fs::path parent = workspace.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

constexpr std::string_view kSnapshotPrefix = "specificationsEnhanced_";

// The length of the run of ASCII digits at the start of `text`.
std::size_t digit_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return n;
}

// A snapshot's name after its prefix: "<8 digits>_<6 digits>", an
// optional "_<number>", then ".xml".
struct SnapshotName {
    std::string_view time;    // "20240315_142530"
    std::string_view number;  // "2"; empty when there is none
    std::size_t length = 0;   // of the whole, ".xml" included
};

// The snapshot name that `text` begins with (after the prefix), its number
// at most `most_digits` digits long.
std::optional<SnapshotName> snapshot_name(std::string_view text, std::size_t most_digits) {
    if (text.size() < 15 || digit_run(text) != 8 || text[8] != '_' || digit_run(text.substr(9)) < 6) {
        return std::nullopt;
    }
    SnapshotName name{text.substr(0, 15), {}, 15};
    std::string_view rest = text.substr(15);
    if (rest.starts_with('_')) {
        const std::size_t digits = digit_run(rest.substr(1));
        if (digits == 0 || digits > most_digits) return std::nullopt;
        name.number = rest.substr(1, digits);
        rest.remove_prefix(1 + digits);
        name.length += 1 + digits;
    }
    if (!rest.starts_with(".xml")) return std::nullopt;
    name.length += 4;
    return name;
}

// The stamp of the newest snapshot in `workspace` ("20240315_142530_2"),
// by its time and then its number; nullopt when there is none.
std::optional<std::string> latest_snapshot(const fs::path& workspace) {
    std::optional<std::pair<std::string, int>> newest;
    std::error_code error;
    for (fs::directory_iterator it(workspace.empty() ? fs::path(".") : workspace, error), end; !error && it != end;
         it.increment(error)) {
        const std::string file = it->path().filename().string();
        const std::string_view text(file);
        if (!text.starts_with(kSnapshotPrefix)) continue;
        const auto name = snapshot_name(text.substr(kSnapshotPrefix.size()), 9);
        if (!name || kSnapshotPrefix.size() + name->length != text.size()) continue;
        std::pair<std::string, int> key{std::string(name->time),
                                        name->number.empty() ? 1 : std::stoi(std::string(name->number))};
        if (!newest || key > *newest) newest = std::move(key);
    }
    if (!newest) return std::nullopt;
    return numbered(newest->first, newest->second);
}

// True when the snapshot of `stamp` holds `text` and its pipeline copy the
// bytes `pipeline` of the workspace's pipeline file (or neither pipeline
// exists). A snapshot or copy that is a link or cannot be read is never the
// same.
bool same_as_snapshot(const fs::path& workspace, const std::string& stamp, const std::string& text,
                      const std::optional<std::string>& pipeline) {
    try {
        const WriteFolder folder(workspace.empty() ? fs::path(".") : workspace);
        if (folder.read("specificationsEnhanced_" + stamp + ".xml") != text) return false;
        return folder.read("loomwright_" + stamp + ".xml") == pipeline;
    } catch (const FileError&) {
        return false;
    }
}

// The workspace's pipeline file, opened once below the workspace folder;
// nullopt when there is none (or the name holds no regular file, a folder
// say). vexo::FileError naming it when it is a link that leads out of the
// workspace, or cannot be opened.
std::optional<OpenedFile> open_pipeline(const fs::path& pipeline) {
    try {
        return open_in_folder(pipeline);
    } catch (const FileError& error) {
        const int code = error.code().value();
        if (code == ENOENT || code == EINVAL) return std::nullopt;
        throw;
    }
}

}  // namespace

std::string history_stamp(const std::string& path_text) {
    const std::string_view text(path_text);
    for (std::size_t at = text.find(kSnapshotPrefix); at != std::string_view::npos;
         at = text.find(kSnapshotPrefix, at + 1)) {
        const auto name = snapshot_name(text.substr(at + kSnapshotPrefix.size()), std::string_view::npos);
        if (name) return std::string(text.substr(at + kSnapshotPrefix.size(), name->length - 4));
    }
    return std::string();
}

fs::path write_snapshot(const models::ChartDoc& doc, const fs::path& workspace,
                        std::chrono::system_clock::time_point now) {
    const std::string stamp = local_stamp(now);
    const std::string text = xml::to_xml_string(doc, true);
    // The pipeline is opened before anything is written: a link out of the
    // workspace ends the step with nothing written, and the copy is made
    // from this descriptor, whatever the name points to by then.
    const fs::path pipeline = beside(workspace, "loomwright.xml");
    const std::optional<OpenedFile> pipeline_file = open_pipeline(pipeline);
    std::optional<std::string> pipeline_bytes;
    if (pipeline_file) pipeline_bytes = read_rest(pipeline_file->fd.get(), pipeline);
    if (const auto latest = latest_snapshot(workspace)) {
        if (same_as_snapshot(workspace, *latest, text, pipeline_bytes)) {
            return beside(workspace, "specificationsEnhanced_" + *latest + ".xml");
        }
    }
    for (int attempt = 1;; ++attempt) {
        const std::string name = numbered(stamp, attempt);
        const fs::path snapshot = beside(workspace, "specificationsEnhanced_" + name + ".xml");
        const fs::path copy = beside(workspace, "loomwright_" + name + ".xml");
        if (path_taken(snapshot) || path_taken(copy)) continue;
        if (!create_new_file(snapshot, text, "snapshot")) continue;
        if (pipeline_file) copy_file_with_times(pipeline_file->fd.get(), pipeline, copy);
        return snapshot;
    }
}

ParseResult build_with_history(VizLoader& vizLoader, const fs::path& spec_path, const std::string& room_id,
                               const std::string& owner_id, const WorkspaceRootFn& workspace_root_fn,
                               const HistoryOptions& options) {
    const LoaderUse use(vizLoader);
    const fs::path workspace_path = spec_path.parent_path();
    const bool is_history_file = spec_path.string().find("specificationsEnhanced_") != std::string::npos;
    auto now = [&] { return options.clock ? options.clock() : std::chrono::system_clock::now(); };

    auto before_parse = [&](const std::string& path) {
        if (is_history_file) {
            const std::string stamp = history_stamp(path);
            if (!stamp.empty()) {
                restore_pipeline(vizLoader, workspace_path, stamp, now(), options.engine_factory, options.notice);
            }
        }
        const fs::path root =
            workspace_root_fn ? workspace_root_fn(owner_id, room_id) : default_project_root(workspace_path);
        vizLoader.set_project(project::Project::open_project("Project", owner_id, root));
    };
    auto after_frames = [&](VizLoader& loader, const std::string& path) -> std::optional<std::string> {
        if (is_history_file) return path;
        try {
            return write_snapshot(*loader.document(), workspace_path, now()).string();
        } catch (const fs::filesystem_error& error) {
            const int code = error.code().value();
            if (!options.snapshot_skipped || (code != EROFS && code != EACCES && code != EPERM)) throw;
            const fs::path shown = workspace_path.empty() ? fs::path(".") : workspace_path;
            options.snapshot_skipped(fmt::format(
                "the workspace {} cannot be written ({}): no snapshot of the specification was kept (a snapshot, "
                "specificationsEnhanced_<time>.xml with its loomwright_<time>.xml, is kept beside the "
                "specification where the workspace can be written); the figures are drawn all the same",
                shown.string(), error.code().message()));
            return std::nullopt;
        }
    };
    auto on_error = [&](VizLoader& loader, const SpecInput& source, const std::string& message) {
        const auto* text = std::get_if<std::string>(&source);
        return handle_error(loader, text ? fs::path(*text) : fs::path(), message, true, options.notice);
    };
    return parse_and_load_frames(vizLoader, spec_path.string(), before_parse, after_frames, on_error);
}

}  // namespace vexo::builder
