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
#include "vexo/builder/loader/stepinput.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/text.hpp"
#include "vexo/xml/reader.hpp"

namespace vexo::builder {

namespace {

namespace fs = std::filesystem;

// The failure of one stage: handed to on_error when there is one, thrown
// otherwise with the caught error as its cause.
ParseResult fail(VizLoader& loader, const ErrorFn& on_error, const SpecInput& source, const std::string& message,
                 std::exception_ptr cause = nullptr) {
    if (on_error) return on_error(loader, source, message);
    if (cause) {
        try {
            std::rethrow_exception(cause);
        } catch (...) {
            std::throw_with_nested(RuntimeError(message));
        }
    }
    throw RuntimeError(message);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    return fmt::format("{}", fmt::join(items.begin(), items.end(), separator));
}

// "a", "a and b", "a, b and c".
std::string spoken_list(const std::vector<std::string>& items) {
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
                                            const std::vector<std::string>& missing) {
    if (auto unbound = unbound_mark_reason(doc, mark)) return mark_text(mark) + ": " + *unbound + ".";
    const DataSourceResolution resolution = resolve_data_source(StepInput{.doc = &doc}, mark);
    if (!resolution.data_source) return std::nullopt;
    const models::Data& data = *resolution.data_source;
    const std::string label = data.name.empty() ? format_int(data.id) : data.name;
    if (std::find(missing.begin(), missing.end(), label) != missing.end()) return std::nullopt;
    return mark_text(mark) + ": its data set '" + label + "' gave no rows.";
}

}  // namespace

std::optional<std::string> unbound_mark_reason(const models::ChartDoc& doc, const models::Mark& mark) {
    if (resolve_data_source(StepInput{.doc = &doc}, mark).data_source) return std::nullopt;
    std::vector<std::string> empty_slots;
    for (const auto& [slot, channel] : mark.get_all_resolved_channels()) {
        if (channel) empty_slots.push_back(slot);
    }
    if (empty_slots.empty()) return std::string("no channel is set");
    return "no channel names a data field (" + spoken_list(empty_slots) +
           (empty_slots.size() == 1 ? " holds" : " hold") + " the empty channel)";
}

std::string no_frames_message(const models::ChartDoc* doc, const std::vector<std::string>& missing) {
    std::string out = "No visualization frames generated.";
    if (doc != nullptr && doc->marks.empty()) out += " The specification has no marks.";
    if (doc != nullptr) {
        for (const auto& mark : doc->marks) {
            if (!mark) continue;
            if (const auto reason = frameless_reason(*doc, *mark, missing)) out += " " + *reason;
        }
    }
    if (!missing.empty()) out += " Missing sources: " + join(missing, ", ");
    return out;
}

ParseResult parse_and_load_frames(VizLoader& vizLoader, const SpecInput& spec, const BeforeParseFn& on_before_parse,
                                  const AfterFramesFn& on_after_frames, const ErrorFn& on_error) {
    std::string message;
    std::optional<std::string> spec_file;

    // The document.
    if (const auto* doc = std::get_if<std::shared_ptr<models::ChartDoc>>(&spec)) {
        vizLoader.set_document(*doc);
    } else if (const auto* text = std::get_if<std::string>(&spec); text && text->find("<chartDoc") != std::string::npos) {
        vizLoader.set_document(std::make_shared<models::ChartDoc>(xml::load_chartdoc(*text)));
    } else {
        spec_file = text ? *text : std::get<fs::path>(spec).string();
        if (on_before_parse) on_before_parse(*spec_file);
        try {
            vizLoader.set_document(std::make_shared<models::ChartDoc>(xml::load_chartdoc_file(*spec_file)));
        } catch (const std::exception& error) {
            return fail(vizLoader, on_error, *spec_file, std::string("Error reading spec: ") + error.what(),
                        std::current_exception());
        }
    }
    // What a failure of the frame stage names as its source.
    const SpecInput source = spec_file && !spec_file->empty() ? SpecInput(*spec_file) : spec;

    // The frames.
    try {
        vizLoader.set_timesteps(vizLoader.parseChartDocToFrames(spec_file));
    } catch (const std::exception& error) {
        return fail(vizLoader, on_error, source, std::string("Error building frames: ") + error.what(),
                    std::current_exception());
    }
    const std::vector<std::string> missing = vizLoader.missing_sources();
    const auto& timesteps = vizLoader.timesteps();
    if (!timesteps || timesteps->empty() || !timesteps->front() || timesteps->front()->empty()) {
        return fail(vizLoader, on_error, source, no_frames_message(vizLoader.document().get(), missing));
    }
    vizLoader.set_current_frame(timesteps->front());
    if (!vizLoader.current_frame()->front()) {
        return fail(vizLoader, on_error, source, "Missing 'mark' attribute in frame.");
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
            if (!on_error) driver_log().warning("on_after_frames failed: {}", error.what());
            return fail(vizLoader, on_error, *spec_file, failure, std::current_exception());
        }
    }
    return ParseResult{true, std::move(message), false, std::move(generated_file)};
}

ParseResult handle_error(VizLoader& vizLoader, const fs::path& file, const std::string& error_message,
                         bool showErrorNotification) {
    driver_log().debug("handle_error: {}", error_message);
    if (file.string().find("specificationsEnhanced_") == std::string::npos) reset_xml_file(file);
    if (vizLoader.project()) vizLoader.project()->close_project(false);
    return ParseResult{false, error_message, showErrorNotification, std::nullopt};
}

bool reset_xml_file(const fs::path& file_path) {
    if (file_path.filename() != "specifications.xml") return false;
    const fs::path folder = file_path.parent_path();
    const fs::path backup = beside(folder, "specificationsBeforeAI.xml");
    std::error_code error;
    if (!fs::is_regular_file(backup, error)) return false;
    if (fs::exists(file_path, error)) {
        // Only a specification written after the backup was taken is the
        // completion's; an older one is the user's own and stays.
        if (fs::last_write_time(file_path) < fs::last_write_time(backup)) return false;
    }
    copy_file_with_times(backup, file_path, /*replace=*/true);
    driver_log().info("Restored {} from {}", file_path.filename().string(), backup.filename().string());
    return true;
}

}  // namespace vexo::builder
