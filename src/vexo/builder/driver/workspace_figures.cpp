#include "vexo/builder/driver/workspace_figures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>
#include <variant>

#include "loomwright/errors.hpp"
#include "loomwright/loomwright.hpp"
#include "loomwright/readers.hpp"
#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_files.hpp"
#include "vexo/builder/driver/figure_panels.hpp"
#include "vexo/builder/driver/step_axes.hpp"
#include "vexo/builder/driver/build_history.hpp"
#include "vexo/builder/loader/markrefs.hpp"
#include "vexo/builder/driver/build_timeline.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/pages/scene_png.hpp"
#include "vexo/builder/driver/workspace.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/files.hpp"
#include "vexo/core/paths.hpp"
#include "vexo/core/jsontext.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/chartdoc.hpp"
#include "vexo/models/color.hpp"

namespace vexo::builder {

namespace {

namespace fs = std::filesystem;
using construction::BackendObject;
using construction::VtkMarkResult;

// The kind of value a control takes, as a word; "" when any value will do.
std::string value_kind(const Json& start) {
    if (start.is_boolean()) return "true or false";
    if (start.is_number()) return "a number";
    if (start.is_string()) return "a text";
    return "";
}

// The clipping planes a document states (<space><clippingPlanes>)
// start the clipping control's keys ("space.clipping.xPlane" ...), unless
// --set gave them; when no mark of the figure offers that control (only
// volumes and 3D vector fields are clipped), each stated plane is warned of.
void seed_clipping_state(const models::ChartDoc& doc, const Json& offered, State& state) {
    if (!doc.space.clippingPlanes) return;
    const models::ClippingPlanes& planes = *doc.space.clippingPlanes;
    std::vector<std::pair<std::string, Json>> stated;
    if (!planes.mode.empty() && planes.mode != "axis") stated.emplace_back("mode", planes.mode);
    for (const auto& [name, value] : {std::pair{"xPlane", &planes.xPlane}, std::pair{"yPlane", &planes.yPlane},
                                      std::pair{"zPlane", &planes.zPlane}, std::pair{"cameraDepth", &planes.cameraDepth}}) {
        if (const auto number = value->get()) stated.emplace_back(name, *number);
    }
    for (const auto& [name, value] : stated) {
        const std::string key = "space.clipping." + name;
        if (!offered.contains(key)) {
            log_warning(state, "clippingPlanes " + name + "=\"" + (value.is_string() ? value.get<std::string>() : text_of(value)) +
                                   "\" has no effect: no mark of this figure is clipped (volumes and 3D vector fields are)");
            continue;
        }
        if (!state.contains(key)) state.set(key, value);
    }
}

// Says which --theme and --set options cannot take effect, or may not do
// what was meant: a theme that does not exist, a key that no control of the
// built marks offers, a value of another kind than the control's (the
// control's starting value is used instead) and a number outside the
// control's range (passed on to the mark, which bounds it). The settings are set again after
// the controls were opened, since opening a panel may set its keys.
void check_settings(const FigureRunOptions& options, const Json& offered, State& state) {
    if (!options.theme.empty() && !themes::theme_palette_map().contains(options.theme)) {
        std::string names;
        std::vector<std::string> themes;
        for (const auto& [name, palettes] : themes::theme_palette_map()) {
            names += (names.empty() ? "" : ", ") + name;
            themes.push_back(name);
        }
        const auto near = closest_name(options.theme, themes);
        log_warning(state, "--theme " + options.theme + ": there is no such theme (" + names +
                               "); the default theme is used" + (near ? "; did you mean " + *near + "?" : ""));
    }
    std::vector<std::string> keys;
    for (auto it = offered.begin(); it != offered.end(); ++it) keys.push_back(it.key());
    for (const auto& [key, value] : options.settings) {
        state.set(key, value);
        release_seeded_setting(state, key);  // a value the user gave is every mark's
        const auto found = offered.find(key);
        if (found == offered.end()) {
            const auto near = closest_name(key, keys);
            log_warning(state, "--set " + key + ": none of the workspace's marks has this setting, so it has no effect" +
                                   (near ? "; did you mean " + *near + "?" : ""));
            continue;
        }
        const Json& start = found->at("default");
        const std::string given = key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
        const std::string wanted = value_kind(start);
        if (!wanted.empty() && value_kind(value) != wanted) {
            state.set(key, start);
            log_warning(state, "--set " + given + ": the setting takes " + wanted + "; its starting value " +
                                   start.dump() + " is used");
            continue;
        }
        if (value.is_number() && found->contains("min") && found->contains("max")) {
            const double number = value.get<double>();
            if (!(number >= found->at("min").get<double>() && number <= found->at("max").get<double>())) {
                log_warning(state, "--set " + given + ": outside the range of its control, " +
                                       format_g(found->at("min").get<double>()) + " to " +
                                       format_g(found->at("max").get<double>()) +
                                       "; the value is passed on to the mark, which limits it where it asks for more work "
                                       "than a figure can draw, and says so");
            }
        }
    }
}

void stage(const FigureRunOptions& options, std::string_view text) {
    if (options.progress) options.progress(text);
}

// The keys to the colours of a build's text cards, one per text mark whose
// cards a discrete colour channel colours: its categories, each in the
// colour its cards have (the palette sampled once per category, a code's
// colour at the code modulo the palette's size), under the channel's title.
// They go to the cards page beside the mark's groups, which stay as the
// mark built them.
Json card_colour_keys(const FrameList& frames) {
    Json keys = Json::array();
    for (const FramePtr& vf : frames) {
        if (!vf || !vf->mark || vf->mark->class_name() != "Text") continue;
        if (vf->colorTitle.empty() || vf->colorTitle == "EMPTY" || !vf->cp || vf->labelToColor.empty()) continue;
        std::vector<std::string> palette;
        try {
            for (const auto& color : vf->cp->category_colors(static_cast<std::int64_t>(vf->labelToColor.size())))
                palette.push_back(color.getHexValue());
        } catch (const std::exception&) {
            continue;  // the cards keep their fallback colours: nothing to key
        }
        if (palette.empty()) continue;
        Json badges = Json::array();
        for (const auto& [code, label] : vf->labelToColor) {
            std::int64_t index = 0;
            try {
                index = whole_number(code);
            } catch (const std::exception&) {
                continue;
            }
            const auto at = static_cast<std::size_t>(floor_mod(index, static_cast<std::int64_t>(palette.size())));
            badges.push_back({{"label", label.is_string() ? label.get<std::string>() : label.dump()},
                              {"color", palette[at]}});
        }
        if (!badges.empty()) keys.push_back({{"legend_title", vf->colorTitle}, {"legend", std::move(badges)}});
    }
    return keys;
}

// (Of lists read only, or of lists whose objects are to be taken.)
template <class Lists>
auto json_objects_in(Lists& lists, std::string_view kind) {
    std::vector<decltype(std::get_if<Json>(&lists.vizObjects[0]))> out;
    for (std::size_t i = 0; i < lists.vizObjects.size() && i < lists.objectTypes.size(); ++i) {
        if (!lists.objectTypes[i] || *lists.objectTypes[i] != kind) continue;
        if (auto* object = std::get_if<Json>(&lists.vizObjects[i])) out.push_back(object);
    }
    return out;
}

std::vector<const Json*> json_objects(const FigureLists& lists, std::string_view kind) {
    return json_objects_in(lists, kind);
}

// What the page adds to each of those objects (null where the store has
// no entry), in the same order.
std::vector<const PageFigure*> page_figures_of(const FigureLists& lists, std::string_view kind, const PageFigures& page) {
    std::vector<const PageFigure*> out;
    for (std::size_t i = 0; i < lists.vizObjects.size() && i < lists.objectTypes.size(); ++i) {
        if (!lists.objectTypes[i] || *lists.objectTypes[i] != kind || !std::holds_alternative<Json>(lists.vizObjects[i])) continue;
        out.push_back(i < page.figures().size() ? &page.figures()[i] : nullptr);
    }
    return out;
}

// The network payload as graph.html draws it: each node with the size the
// build left to the page, where it has one.
Json graph_page_payload(const Json& payload, const PageFigure* page) {
    Json drawn = payload;
    if (page == nullptr) return drawn;
    // A large network whose nodes have no colours of their own is drawn in
    // the colours of its parts: its page has the part of every node.
    const Json* graph = payload.is_object() && payload.contains("graph_object") ? &payload["graph_object"] : nullptr;
    const auto count = [&](const char* key) {
        return graph != nullptr && graph->is_object() && graph->contains(key) && (*graph)[key].is_array()
                   ? (*graph)[key].size()
                   : std::size_t{0};
    };
    if (page->extras.value("node_colours", true) == false && count("nodes") + count("links") > kLargeNetworkItems) {
        drawn["node_parts"] = graph_parts(payload);
    }
    if (!page->extras.contains("node_sizes")) return drawn;
    const Json& sizes = page->extras["node_sizes"];
    Json* nodes = drawn.contains("graph_object") && drawn["graph_object"].is_object() && drawn["graph_object"].contains("nodes")
                      ? &drawn["graph_object"]["nodes"]
                      : nullptr;
    if (nodes == nullptr || !nodes->is_array()) return drawn;
    for (std::size_t i = 0; i < nodes->size() && i < sizes.size(); ++i) {
        if (sizes[i].is_number() && (*nodes)[i].is_object()) (*nodes)[i]["symbolSize"] = sizes[i];
    }
    return drawn;
}

}  // namespace

Json setting_value(std::string_view text) {
    Json parsed;
    try {
        parsed = loomwright::read_json_value(text);
    } catch (const loomwright::JsonDepthError&) {
        // Taken as text, it would pass for a setting the user never gave.
        throw ValueError(fmt::format("the value nests deeper than {} levels", loomwright::kMaxJsonDepth));
    } catch (const loomwright::ReadError&) {
        return Json(std::string(text));
    }
    if (parsed.is_string()) return Json(std::string(text));
    return parsed;
}

namespace {

// The run record in the output folder: {"written": [names], "stamps":
// {name: stamp}}, the files of the folder that the last run wrote and the
// stamp each had when it was written (WriteFolder::stamp). Only the names
// below are ever read from it, so a record that lists anything else removes
// nothing else; and a file whose stamp changed since (edited, or put there
// by someone else) is not ours any more.
// While a run writes, the record is rewritten before each file is placed:
// "stamps" then holds the files of the run before that are still there and
// those this run placed, "placed" the names of the latter, and "placing"
// the names about to be placed, whose stamps are not known yet. A run that
// ends (written or failed) seals the record without "placing"; one that is
// stopped on the way leaves the record that names each file it placed, so
// the next run knows those as vexo's and says that the folder holds files
// of two runs.
constexpr const char* kRunRecord = ".vexo-render.json";
// The file whose lock a run holds while it writes into the folder.
constexpr const char* kRunLock = ".vexo-render.lock";
constexpr std::array<std::string_view, 8> kRunFiles = {"figure.html", "map.html",  "graph.html",   "graph.json",
                                                       "cards.html",  "scene.png", "journal.json", "timeline.json"};
// The page libraries a run copies into vendor/ (the pages' bundle lists).
constexpr std::array<std::string_view, 4> kVendorFiles = {"echarts.min.js", "echarts-gl.min.js",
                                                          "deck.gl.min.js", "deck.gl-json.min.js"};

using RunFiles = std::map<std::string, std::string>;  // name -> stamp

// What the record of the last run says: its files, and when it was stopped
// before it ended, which of them it placed.
struct EarlierRun {
    RunFiles files;
    bool unfinished = false;
    std::vector<std::string> placed;
};

bool is_run_file(const std::string& name) {
    return std::find(kRunFiles.begin(), kRunFiles.end(), name) != kRunFiles.end();
}

// The names of a record's list `key` that are run files, in its order.
std::vector<std::string> run_file_list(const Json& record, const char* key) {
    std::vector<std::string> names;
    if (!record.contains(key) || !record[key].is_array()) return names;
    for (const Json& name : record[key]) {
        if (name.is_string() && is_run_file(name.get<std::string>())) names.push_back(name.get<std::string>());
    }
    return names;
}

EarlierRun recorded_run(const WriteFolder& out) {
    EarlierRun run;
    RunFiles& files = run.files;
    std::optional<std::string> text;
    uid_t owner = 0;
    try {
        text = out.read(kRunRecord, &owner);
    } catch (const FileError&) {
        return run;  // a link or a folder of that name is no record of ours
    }
    // Another user's record (planted in a shared folder) lists nothing of
    // this user's runs.
    if (!text || owner != ::geteuid()) return run;
    Json record;
    try {
        record = loomwright::read_json_value(*text);  // bounded: a forged record is no deeper than data
    } catch (const loomwright::ReadError&) {
        return run;
    }
    if (!record.is_object() || !record.contains("stamps") || !record["stamps"].is_object()) return run;
    for (const auto& [name, stamp] : record["stamps"].items()) {
        if (stamp.is_string() && is_run_file(name) && out.owner(name) == ::geteuid()) {
            files.emplace(name, stamp.get<std::string>());
        }
    }
    // A run stopped while it placed these: what is there now under their
    // names is its own (what stood there before and was not vexo's was kept
    // before the run recorded the name).
    if (record.contains("placing")) {
        run.unfinished = true;
        run.placed = run_file_list(record, "placed");
        for (const std::string& name : run_file_list(record, "placing")) {
            const auto stamp = out.stamp(name);
            if (!stamp || out.owner(name) != ::geteuid()) continue;
            if (const auto found = files.find(name); found != files.end() && found->second == *stamp) continue;
            files[name] = *stamp;
            if (std::find(run.placed.begin(), run.placed.end(), name) == run.placed.end()) run.placed.push_back(name);
        }
    }
    return run;
}

// What the next run says of a folder that a stopped run left: which of its
// files that run placed and which are of the run before it.
std::optional<std::string> unfinished_run_notice(const WriteFolder& out, const EarlierRun& earlier) {
    if (!earlier.unfinished) return std::nullopt;
    const auto listed = [&](bool placed) {
        std::string names;
        for (const auto& [name, stamp] : earlier.files) {
            const bool by_it = std::find(earlier.placed.begin(), earlier.placed.end(), name) != earlier.placed.end();
            if (by_it == placed) names += (names.empty() ? "" : ", ") + name;
        }
        return names.empty() ? std::string("none") : names;
    };
    return fmt::format("the last vexo-render run into {} was stopped before it ended: the folder held files of "
                       "two runs, that run's ({}) beside the run's before it ({}); this run writes its own files "
                       "and removes the others",
                       out.path().string(), listed(true), listed(false));
}

// "Timestep 2 of 3: day1 (vexo-render --timestep LABEL shows another)",
// the words under the title of a figure that shows one timestep of its
// timeline (get_timeline_info's).
std::string timestep_note(const Json& timeline, const Json& shown) {
    const Json& values = timeline["values"];
    const Json& labels = timeline["labels"];
    const auto text = [](const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != shown) continue;
        const std::string label = i < labels.size() ? text(labels[i]) : text(values[i]);
        return fmt::format("Timestep {} of {}: {} (vexo-render --timestep LABEL shows another)", i + 1, values.size(),
                           label);
    }
    return {};
}

// Takes the output folder for this run alone, or says who has it. A run
// killed while it wrote a file left that file's temporary behind, under a
// name no run writes again: it goes now. The folder is the user's own and
// closed to others' writes (WriteFolder::Owner::Own), and so must be the
// page libraries' folder vendor/ when it is there: one made by another
// user, or that others can write into, is refused before anything is
// written, lock file included.
void hold_folder(WriteFolder& out) {
    const std::optional<WriteFolder> vendor = out.existing_folder("vendor");
    const WriteFolder::Lock lock = out.lock(kRunLock);
    if (lock.outcome == WriteFolder::Lock::Outcome::Busy) {
        throw FileError(fmt::format("cannot write into {}: another vexo-render run is writing into it; wait for "
                                    "that run to end, or give another --out folder",
                                    out.path().string()),
                        out.path(), std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    if (lock.outcome == WriteFolder::Lock::Outcome::Foreign) {
        const std::string who = user_text(lock.owner);
        throw FileError(fmt::format("cannot write into {}: the folder is another user's, its lock file {} "
                                    "belongs to {}; give an --out folder of your own",
                                    out.path().string(), (out.path() / kRunLock).string(), who),
                        out.path(), std::make_error_code(std::errc::permission_denied));
    }
    for (const std::string_view name : kRunFiles) (void)out.remove_temporaries(std::string(name));
    (void)out.remove_temporaries(kRunRecord);
    // The page libraries are written into vendor/ the same way.
    if (vendor) {
        for (const std::string_view name : kVendorFiles) (void)vendor->remove_temporaries(std::string(name));
    }
}

// Before a run file is written: a file of that name that vexo-render did not
// write (or that was changed since) is kept under a new name, which the
// returned notice gives; nothing when there is no such file.
std::optional<std::string> keep_foreign(const WriteFolder& out, const RunFiles& earlier, const std::string& name) {
    // No regular file of that name: nothing, or a link or folder, which is
    // replaced, never followed or kept.
    const std::optional<std::string> stamp = out.stamp(name);
    if (!stamp) return std::nullopt;
    // The file an earlier run wrote, unchanged since.
    if (const auto found = earlier.find(name); found != earlier.end() && found->second == *stamp) return std::nullopt;
    const fs::path file(name);
    const std::string kept = keep_replaced(out, name, file.stem().string() + ".kept-",
                                           std::chrono::system_clock::now(), file.extension().string());
    return (out.path() / name).string() + " was not written by vexo-render: kept as " +
           (out.path() / kept).string() + " before writing the new one";
}

// Removes what the earlier run wrote and this one did not write again (a
// regular file only, unchanged since: a link, a folder or an edited file
// stays), then records this run's files, or drops the record when it wrote
// none.
void settle_run(const WriteFolder& out, const RunFiles& earlier, const std::vector<std::string>& now) {
    for (const auto& [name, stamp] : earlier) {
        if (std::find(now.begin(), now.end(), name) == now.end() && out.stamp(name) == stamp &&
            out.owner(name) == ::geteuid()) {
            out.remove_file(name);
        }
    }
    if (now.empty()) {
        out.remove_file(kRunRecord);
        return;
    }
    Json record = Json::object();
    record["written"] = now;
    Json stamps = Json::object();
    for (const std::string& name : now) {
        if (auto stamp = out.stamp(name)) stamps[name] = *stamp;
    }
    record["stamps"] = std::move(stamps);
    write_json_file(out, kRunRecord, record);
}

// Before this run places the files `placing` (after it placed `placed`):
// the record names them, and the files of the run before that are still
// there as they were, so that a run stopped at any point leaves a record
// of every file in the folder that is vexo's.
void record_placing(const WriteFolder& out, const RunFiles& earlier, const std::vector<std::string>& placed,
                    const std::vector<std::string>& placing) {
    const auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    Json stamps = Json::object();
    Json written = Json::array();
    for (const auto& [name, stamp] : earlier) {
        // A name about to be placed keeps its stamp: until it is placed,
        // the file there is still the run's before.
        if (among(placed, name) || out.stamp(name) != stamp) continue;
        stamps[name] = stamp;
        written.push_back(name);
    }
    for (const std::string& name : placed) {
        if (auto stamp = out.stamp(name)) {
            stamps[name] = *stamp;
            written.push_back(name);
        }
    }
    Json record = Json::object();
    record["written"] = std::move(written);
    record["stamps"] = std::move(stamps);
    record["placed"] = placed;
    record["placing"] = placing;
    write_json_file(out, kRunRecord, record);
}

// What a run builds and holds until its figures are written; the result
// hands it on (FigureRunResult::built).
struct RunObjects {
    State state;
    VizLoader loader;
    FrameList frame_list;
    FigureLists lists;
    // The figures as their page was written from them.
    std::vector<Json> panels;
};

FigureRunResult write_figures(const fs::path& workspace, const fs::path& out_dir, const FigureRunOptions& options,
                              std::optional<WriteFolder>& out, const EarlierRun& last_run,
                              std::vector<std::string>& written) {
    const RunFiles& earlier = last_run.files;
    require_workspace(workspace);
    const fs::path spec = specification_file(workspace);
    require_file(spec);

    auto built = std::make_shared<RunObjects>();
    State& state = built->state;
    ensure_scenejournal(state);
    if (!options.theme.empty()) state.set("PlotTheme", options.theme);
    for (const auto& [key, value] : options.settings) state.set(key, value);

    stage(options, "building the frames of " + spec.string());
    VizLoader& loader = built->loader;
    // What the build restores in the workspace (or refuses to) is told as
    // it happens and kept for the journal.
    std::vector<std::string> notices;
    HistoryOptions history;
    history.notice = [&](const std::string& text) {
        notices.push_back(text);
        if (options.notice) options.notice(text);
    };
    // A read-only workspace (a shared data folder, a container's volume)
    // is drawn all the same: the snapshot is its record, not the figure.
    // Said once, among the journal's warnings (which reach stderr too).
    history.snapshot_skipped = [&](const std::string& text) { notices.push_back(text); };
    const ParseResult parsed = build_with_history(loader, spec, "vexo-render", "vexo-render", {}, history);
    if (!parsed.ok) {
        // The loader's own error (a pipeline file that is missing or
        // cannot be read) and a data set the engine could not read say
        // more than the build's message ("No visualization frames
        // generated. Missing sources: ..."), so they go first.
        if (!loader.user_errors().empty()) throw WorkspaceError(loader.user_errors().front());
        if (const auto read_error = first_read_error(loader)) throw WorkspaceError(*read_error);
        std::string message = parsed.message;
        if (parsed.message.starts_with("No visualization frames generated.")) {
            for (const std::string& reason :
                 no_frames_reasons(loader.document().get(), loader.missing_sources(), loader.mark_errors()))
                message += " " + reason;
        }
        throw WorkspaceError(message);
    }
    for (const std::string& text : notices) log_warning(state, text);
    journal_build_outcome(state, loader);
    const std::size_t mark_errors = loader.mark_errors().size();

    FrameListPtr frames = loader.current_frame();
    // The timestep the pages show: the one asked for, else the first.
    const auto timeline = get_timeline_info(loader);
    Json shown_timestep = timeline ? (*timeline)["values"].front() : Json(nullptr);
    if (options.timestep) {
        const std::string asked = options.timestep->is_string() ? options.timestep->get<std::string>()
                                                                 : options.timestep->dump();
        if (!timeline) {
            log_warning(state, "--timestep " + asked +
                                   ": the workspace has no timesteps, so the option has no effect");
        } else {
            // A label of the timeline stands for its value ("day1" for the
            // timestep it names); a value is taken as it is.
            Json wanted = *options.timestep;
            const Json& labels = (*timeline)["labels"];
            const Json& values = (*timeline)["values"];
            const auto is_value = [&](const Json& v) { return std::find(values.begin(), values.end(), v) != values.end(); };
            if (wanted.is_string() && !is_value(wanted)) {
                for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) {
                    if (labels[i] == wanted) {
                        wanted = values[i];
                        break;
                    }
                }
            }
            if (!is_value(wanted)) {
                std::string known;
                for (std::size_t i = 0; i < labels.size() && i < values.size(); ++i) {
                    const std::string value = values[i].is_string() ? values[i].get<std::string>() : values[i].dump();
                    const std::string label = labels[i].is_string() ? labels[i].get<std::string>() : labels[i].dump();
                    known += (known.empty() ? "" : ", ") + label + " (" + value + ")";
                }
                throw WorkspaceError("--timestep " + asked +
                                     ": the workspace has no such timestep; its timesteps, by label (value), are " +
                                     known);
            }
            stage(options, "switching to timestep " + wanted.dump());
            frames = switch_timestep(loader, wanted);
            if (!frames) throw WorkspaceError("no timestep " + options.timestep->dump());
            shown_timestep = wanted;
        }
    }
    // A mark that the timestep shown cannot draw says why as well.
    if (options.timestep) journal_mark_errors(state, loader, mark_errors);
    FrameList& frame_list = built->frame_list;
    if (frames) frame_list = *frames;
    // A mark without a frame for any other reason (bound to no data field,
    // a data set without rows, no row at this timestep) is not drawn either.
    journal_frameless_marks(state, loader, frame_list, shown_timestep);

    // Without a host's panel, the marks' own settings and the
    // specification's clipping planes start the controls' keys; --set
    // values are in the state already and stay.
    const Json offered = seed_widget_state(frame_list, state);
    if (loader.document()) seed_clipping_state(*loader.document(), offered, state);
    check_settings(options, offered, state);
    stage(options, "building the figures");
    // The figures are built for pages: their builders leave long data
    // arrays to this store, and the page writer writes them from the
    // columns. Nothing built after this build may leave one there.
    const auto deferred = std::make_shared<DeferredArrays>();
    state.set_object(DEFERRED_ARRAYS_KEY, deferred);
    // What the pages add to each figure for their reader is kept beside
    // the figures.
    const auto page_figures = std::make_shared<PageFigures>();
    state.set_object(PAGE_FIGURES_KEY, page_figures);
    FigureLists& lists = built->lists = frames_to_figures(frame_list, state, nullptr);
    state.erase_object(DEFERRED_ARRAYS_KEY);
    state.erase_object(PAGE_FIGURES_KEY);
    // Over timesteps each mark's chart keeps its axes, holding its data of
    // every step.
    if (timeline && !json_objects(lists, "echarts").empty()) {
        stage(options, "fixing the axes over the timesteps");
        if (auto warning = fix_axes_over_steps(loader, *timeline, state, *page_figures, lists)) log_warning(state, *warning);
    }
    // A mark passed over is a mark not drawn: an error of the run, listed
    // on its page with the others.
    for (const std::string& text : page_figures->skipped()) log_error(state, text);
    // graph.html draws one network, the first node mark's: any other is
    // not drawn.
    if (const auto networks = page_figures_of(lists, "graph", *page_figures); networks.size() > 1) {
        const auto named = [](const PageFigure* page) {
            return page != nullptr && !page->mark_name.empty() ? "'" + page->mark_name + "'" : std::string("a network");
        };
        for (std::size_t i = 1; i < networks.size(); ++i) {
            log_error(state, fmt::format("{} mark {} is not drawn: graph.html draws one network, the first ({}); "
                                         "draw each network in a document of its own",
                                         networks[i] != nullptr ? networks[i]->mark_kind : std::string("Node"),
                                         named(networks[i]), named(networks.front())));
        }
    }

    // What could not be drawn, for the pages to list: each error of the
    // build names what it left out and why.
    std::vector<std::string> not_drawn;
    if (const Json errors = SceneJournal(state, std::string(SCENEJOURNAL_KEY)).entry("errors"); errors.is_array()) {
        for (const Json& error : errors) not_drawn.push_back(error.is_string() ? error.get<std::string>() : error.dump());
    }

    if (!out) {
        WriteFolder made(out_dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own);
        hold_folder(made);  // another run's folder: nothing of it is tidied away
        out.emplace(std::move(made));
    }
    const WriteFolder& dir = *out;
    const std::string title = loader.document() ? loader.document()->name : std::string("vexo");
    // Pages whose figure draws no title of its own (maps, networks, cards)
    // are titled as the figure's legend is, when it has a title.
    std::string page_title = title;
    if (const auto& document = loader.document(); document && document->legend && !document->legend->title.empty()) {
        page_title = document->legend->title;
    }
    FigureRunResult result;
    if (auto notice = unfinished_run_notice(dir, last_run)) {
        log_warning(state, *notice);
        if (options.notice) options.notice(*notice);
    }
    // A file of the folder that this run is about to replace and that an
    // earlier run did not write is kept first, and the journal says where;
    // then the run record names the files about to be placed.
    const auto before_writing = [&](std::initializer_list<std::string> names) {
        for (const std::string& name : names) {
            if (auto notice = keep_foreign(dir, earlier, name)) {
                log_warning(state, *notice);
                if (options.notice) options.notice(*notice);
            }
        }
        try {
            record_placing(dir, earlier, written, names);
        } catch (const std::exception&) {
            // A record that cannot be written now cannot be sealed either:
            // the run ends with that error (write_workspace_figures).
        }
    };
    const auto wrote = [&](const fs::path& path) {
        result.written.push_back(path);
        written.push_back(path.filename().string());
        if (options.written) options.written(path);
    };

    const std::string step_note = timeline ? timestep_note(*timeline, shown_timestep) : std::string();
    if (const auto echarts = json_objects(lists, "echarts"); !echarts.empty()) {
        stage(options, "writing figure.html");
        before_writing({"figure.html"});
        // Figures over one x field in one chart, the others in panels of
        // their own.
        std::vector<std::string> panel_notes;
        // The figures are given up to their panels: nothing reads them
        // once the page is written, and a copy of a large one (a treemap's
        // nodes) took longer than its page.
        const std::vector<const PageFigure*> echarts_pages = page_figures_of(lists, "echarts", *page_figures);
        std::vector<Json> figures;
        figures.reserve(echarts.size());
        for (Json* figure : json_objects_in(lists, "echarts")) figures.push_back(std::move(*figure));
        std::vector<Json> panels =
            figure_panels(std::move(figures), echarts_pages, themes::get_echarts_theme_tokens(state), &panel_notes);
        for (const std::string& note : panel_notes) log_message(state, note);
        // What the page could not draw is an error of the run, listed on the page.
        for (const Json& panel : panels) {
            for (std::string& text : undrawable_parts(panel)) {
                log_error(state, text);
                not_drawn.push_back(std::move(text));
            }
        }
        // A figure of several timesteps names the one it shows (as the map
        // and the network pages do).
        for (Json& panel : panels) construction::note_under_title(panel, step_note);
        if (panels.size() <= 1) {
            // The figure is read in place: a copy of a large one (a
            // treemap's nodes) and its freeing took a sixth of the run.
            static const Json kNoFigure = Json::object();
            const Json& shown = panels.empty() ? kNoFigure : panels.front();
            wrote(write_echarts_page(dir, shown, title, default_page_assets(), deferred.get(), not_drawn));
        } else {
            wrote(write_echarts_panels_page(dir, panels, page_title, default_page_assets(), deferred.get(), not_drawn));
        }
        // Kept with what the run built, freed with it (or, at the end of
        // the program, not at all).
        built->panels = std::move(panels);
    }
    if (const auto layers = json_objects(lists, "map"); !layers.empty()) {
        stage(options, "writing map.html");
        before_writing({"map.html"});
        Json all = Json::array();
        for (const Json* layer : layers) all.push_back(*layer);
        // What the layers left out of their data, said under the page's
        // title as a figure page says it under its chart's.
        Json style = page_style_of(themes::get_echarts_theme_tokens(state));
        Json notes = Json::array();
        if (!step_note.empty()) notes.push_back(step_note);
        for (const PageFigure* page : page_figures_of(lists, "map", *page_figures)) {
            if (page == nullptr) continue;
            for (const std::string& note : page->notes) notes.push_back(note);
        }
        if (!notes.empty()) style["notes"] = std::move(notes);
        wrote(write_deck_page(dir, all, page_title, nullptr, default_page_assets(), not_drawn, style, deferred.get()));
    }
    if (const auto graphs = json_objects(lists, "graph"); !graphs.empty()) {
        stage(options, "writing graph.html and graph.json");
        before_writing({"graph.html", "graph.json"});
        // The network is laid out before its page is written; a large one
        // says how far its layout has come on the progress line.
        const GraphPlaces places = graph_places(*graphs.front(), [&](std::string_view text) { stage(options, text); });
        const std::vector<const PageFigure*> graph_pages = page_figures_of(lists, "graph", *page_figures);
        Json drawn = graph_page_payload(*graphs.front(), graph_pages.empty() ? nullptr : graph_pages.front());
        if (!step_note.empty()) drawn["page_notes"] = Json::array({step_note});
        wrote(write_graph_page(dir, drawn, page_title, default_page_assets(), &places,
                               page_style_of(themes::get_echarts_theme_tokens(state)), not_drawn));
        wrote(write_graph_payload(dir, *graphs.front()));
    }
    // ---- cards.html: also for text marks that built no cards because the
    // build failed, with the journal's errors, so a failure never shows as
    // an empty page.
    const bool has_text_frame = std::any_of(frame_list.begin(), frame_list.end(), [](const FramePtr& vf) {
        return vf && vf->mark && vf->mark->class_name() == "Text";
    });
    const Json build_errors = SceneJournal(state, std::string(SCENEJOURNAL_KEY)).entry("errors");
    const bool failed = build_errors.is_array() && !build_errors.empty();
    if (const auto cards = json_objects(lists, "html"); !cards.empty() || (has_text_frame && failed)) {
        stage(options, "writing cards.html");
        before_writing({"cards.html"});
        Json groups = Json::array();
        for (const Json* group : cards) {
            if (group->is_array()) {
                for (const Json& g : *group) groups.push_back(g);
            } else {
                groups.push_back(*group);
            }
        }
        // The cards page takes the theme's background and text colours (the
        // host's deep blue for a transparent one, as the chart pages do).
        const Json& tokens = themes::get_echarts_theme_tokens(state);
        Json page = Json::object();
        if (tokens.contains("background") && tokens["background"].is_string()) {
            page["background"] = tokens["background"] == "transparent" ? Json("#100c2a") : tokens["background"];
        }
        if (tokens.contains("text_primary")) page["text"] = tokens["text_primary"];
        wrote(write_html_cards(dir, groups, page_title, failed ? build_errors : Json::array(), page,
                               card_colour_keys(frame_list)));
    }
    if (const auto notice = scalar_bars_left_out(lists)) log_warning(state, *notice);
    if (auto renderer = figure_scene(lists)) {
        stage(options, "rendering scene.png");
        before_writing({"scene.png"});
        wrote(write_vtk_png(dir, renderer, options.png_width, options.png_height));
        // VTK draws the scene in colours of its own: a theme colours only
        // the pages.
        if (!options.theme.empty() && themes::theme_palette_map().contains(options.theme) &&
            written.size() == 1) {
            log_warning(state, "--theme " + options.theme +
                                   " has no effect on a VTK scene: scene.png is drawn in VTK's own colours (a theme "
                                   "colours figure.html, map.html, graph.html and cards.html)");
        }
    }
    loader.close(/*wait=*/true);

    stage(options, "writing journal.json and timeline.json");
    before_writing({"journal.json", "timeline.json"});
    result.journal = state.get(std::string(SCENEJOURNAL_KEY));
    write_json_file(dir, "journal.json", result.journal);
    wrote(dir.path() / "journal.json");
    write_json_file(dir, "timeline.json", get_timeline_info(loader).value_or(Json(nullptr)));
    wrote(dir.path() / "timeline.json");
    result.built = std::move(built);
    return result;
}

// The files a workspace reads: its specification, its pipeline file, and
// each input's location and temporal entries (paths as the pipeline joins
// them; a pipeline that cannot be read names none, and the build says why).
std::vector<fs::path> workspace_files(const fs::path& workspace) {
    std::vector<fs::path> files = {specification_file(workspace), workspace / "loomwright.xml"};
    try {
        const loomwright::PipelineSpec pipeline =
            loomwright::read_pipeline((workspace / "loomwright.xml").string(), fs::absolute(workspace));
        for (const loomwright::Input& input : pipeline.inputs) {
            files.emplace_back(input.location);
            if (const std::string* entries = input.option("temporalFiles")) {
                const std::string folder = fs::path(input.location).parent_path().string();
                for (const std::string& entry : split_entries(*entries)) {
                    files.emplace_back(join_lexically(folder, entry));
                }
            }
        }
    } catch (const std::exception&) {
    }
    return files;
}

// Refuses an output folder that is the workspace, or a folder that holds
// (at any depth) a file the workspace reads: the pages, vendor/ and
// journal.json would be written among the data, replacing a file of the
// same name. Folders are told apart by what they are (device and inode),
// never by the path that leads to them, so neither a link, "..", nor a
// second path to the same folder (a bind mount) gets round it. A folder
// inside the workspace that holds none of its files is taken.
void refuse_output_among_workspace_files(const fs::path& workspace, const WriteFolder& out) {
    const std::vector<FileIdentity> ws = folder_ancestry(workspace);
    const std::vector<FileIdentity> chain = out.ancestry();
    if (ws.empty() || chain.empty()) return;  // a workspace that cannot be opened is the build's to name
    const FileIdentity here = chain.front();
    std::string own = fs::absolute(workspace).lexically_normal().string();
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    const std::string way_out =
        fmt::format("give --out a folder that holds none of the workspace's files, outside it (such as {}-figures)",
                    own);
    if (here == ws.front()) {
        throw WorkspaceError(fmt::format(
            "the output folder {} is the workspace {}: the pages, vendor/ and journal.json would be written among "
            "its files, and a file of the same name replaced; nothing is written; {}",
            out.path().string(), workspace.string(), way_out));
    }
    for (const fs::path& file : workspace_files(workspace)) {
        // A location that is a folder (an image series) holds its files too.
        std::vector<FileIdentity> above = folder_ancestry(file);
        if (above.empty()) above = folder_ancestry(file.parent_path());
        for (const FileIdentity& folder : above) {
            if (folder == here) {
                throw WorkspaceError(fmt::format(
                    "the output folder {} holds files of the workspace {} ({}): the pages, vendor/ and "
                    "journal.json would be written among them, and a file of the same name replaced; nothing is "
                    "written; {}",
                    out.path().string(), workspace.string(), file.string(), way_out));
            }
            if (folder == ws.front()) break;
        }
    }
}

}  // namespace

std::span<const std::string_view> run_file_names() {
    return kRunFiles;
}

FigureRunResult write_workspace_figures(const fs::path& workspace, const fs::path& out_dir,
                                        const FigureRunOptions& options) {
    // The output folder is opened once, before the build: a link there is
    // refused before any work, and every file goes through this descriptor.
    // An empty path (an unset variable in a script) would be the current
    // folder, taken without being named.
    if (out_dir.empty()) {
        throw WorkspaceError("the output folder is an empty path; name the folder to write into (\".\" for the "
                             "current one)");
    }
    std::optional<WriteFolder> out = WriteFolder::open_existing(out_dir, WriteFolder::Owner::Own);
    // A folder that does not exist yet holds none of the workspace's files.
    if (out) refuse_output_among_workspace_files(workspace, *out);
    // One run at a time writes into a folder: two at once would each take
    // the other's pages for files of someone else's and leave a mixture
    // of both runs under one record.
    if (out) hold_folder(*out);
    const EarlierRun earlier = out ? recorded_run(*out) : EarlierRun{};
    std::vector<std::string> written;
    try {
        FigureRunResult result = write_figures(workspace, out_dir, options, out, earlier, written);
        try {
            settle_run(*out, earlier.files, written);
        } catch (const std::exception& error) {
            // The figures are written: the result says so, and the journal
            // has the error (the run ends with a failure status).
            Json& errors = result.journal["errors"];
            if (!errors.is_array()) errors = Json::array();
            errors.push_back(fmt::format("the run record {} could not be written ({}); the next run into this "
                                         "folder will take this run's files for someone else's",
                                         (out_dir / kRunRecord).string(), error.what()));
            // The journal written into the folder says so too: it is
            // written again, whole, over the one written before.
            try {
                write_json_file(*out, "journal.json", result.journal);
            } catch (const std::exception&) {
                // The result still holds the error, and the run fails.
            }
        }
        return result;
    } catch (...) {
        // A failed run leaves no figure of an earlier run that could pass
        // for its own.
        // The run's own error is what the caller needs: a failure to tidy
        // up after it does not replace it.
        if (out) {
            try {
                settle_run(*out, earlier.files, written);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

}  // namespace vexo::builder
