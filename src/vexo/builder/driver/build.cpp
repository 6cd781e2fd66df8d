#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/loader/scenebinder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <limits>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>

#include <cxxabi.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <vtkCubeAxesActor.h>
#include <vtkScalarBarActor.h>

#include "vexo/_extras.hpp"
#include "vexo/builder/driver/build_files.hpp"
#include "vexo/builder/driver/driver_vtk_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/insights.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/core/pagefigures.hpp"
#include "vexo/core/parallel.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/channel.hpp"
#include "vexo/models/category_spread.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/field.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder {

namespace {

using construction::BackendObject;
using construction::ConstructionResult;
using construction::MarkModule;

// Why a step failed, for the journal: the error's text, or, when memory ran
// out (whose text names only the exception type), what ran out and the way
// out.
std::string failure_reason(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        return "not enough memory for it (" + std::string(error.what()) +
               "); give fewer rows, coarser settings or more memory";
    }
    return error.what();
}

std::string kind_name(const VizFrame& vf) {
    return vf.mark ? vf.mark->kind().name : std::string("(no mark)");
}

std::string text_of_list(const std::vector<std::string>& items) {
    return fmt::format("[{}]", fmt::join(items.begin(), items.end(), ", "));
}

// The table's rows whose kind some frame has, with their modules; a row
// whose module is not installed maps to null.
struct LoadedRow {
    const MarkTableRow* row = nullptr;
    const MarkModule* module = nullptr;  // null: the module is not installed
};

std::vector<LoadedRow> load_rows(const MarkTable& table, const FrameList& frames) {
    std::vector<LoadedRow> loaded;
    for (const MarkTableRow& row : table) {
        const bool used = std::any_of(frames.begin(), frames.end(), [&](const FramePtr& vf) {
            return vf && vf->mark && vf->mark->kind().name == row.kind;
        });
        if (!used) continue;
        LoadedRow entry{&row, nullptr};
        try {
            entry.module = &row.load();
        } catch (const ModuleNotFoundError& error) {
            driver_log().warning("generate_viz: construction module '{}' for '{}' is not installed: {}", row.module,
                             row.kind, error.what());
        }
        loaded.push_back(entry);
    }
    return loaded;
}

const LoadedRow* find_row(const std::vector<LoadedRow>& rows, const std::string& kind) {
    for (const LoadedRow& entry : rows) {
        if (entry.row->kind == kind) return &entry;
    }
    return nullptr;
}

// What one built frame adds to the lists and the journal; committed only
// when every step of the frame succeeded, so a failed frame adds nothing.
struct BuiltFrame {
    ConstructionResult result;
    std::string description_line;  // empty: the module has no description
    Json summary;
    vtkSmartPointer<vtkCubeAxesActor> axes;
    vtkSmartPointer<vtkScalarBarActor> scalar_bar;
    bool decorated = false;  // the kind adds entries to the axes and scalar-bar lists
};

// A continuous colour key over dates reads its values as dates: the
// colour values are nanoseconds since 1970 of the written wall time,
// shown as written whatever the viewer's time zone (label_key_as_times).
// A key its module labelled already keeps its own formatter.
void label_date_colour_keys(BackendObject& object, const VizFrame& vf) {
    if (vf.useDiscreteColor || vf.colorDataType != "DATETIME") return;
    Json* option = std::get_if<Json>(&object);
    if (option == nullptr || !option->is_object() || !option->contains("visualMap")) return;
    const auto label = [&](Json& key) {
        if (!key.is_object() || key.contains("formatter")) return;
        if (key.value("type", Json("continuous")) != "continuous") return;
        label_key_as_times(key);
    };
    Json& maps = (*option)["visualMap"];
    if (maps.is_array()) {
        for (Json& key : maps) label(key);
    } else {
        label(maps);
    }
}

// The text cut to at most `limit` bytes at a character boundary, with an
// ellipsis when anything was cut.
std::string cut_at_character(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "\u2026";
}

// How the loader's text of a frame drawn from part of its rows begins.
constexpr std::string_view kTooManyRows = "Your dataset contains too many rows.";

// What a figure left out of its data (rows, flows, slices, regions...), as
// the journal's warnings of its frame say it, for a page to say under the
// figure's title (so that a reader of the page sees it, not only a reader
// of the journal): at most three lines, each cut short past 200
// characters; the rest are counted. The figure itself stays as its module
// built it.
std::vector<std::string> left_out_notes(const std::vector<std::string>& warnings) {
    constexpr std::size_t kShown = 3;
    constexpr std::size_t kLength = 200;
    std::vector<std::string> notes;
    for (const std::string& warning : warnings) {
        if (warning.find(" left out") == std::string::npos) continue;
        if (std::find(notes.begin(), notes.end(), warning) != notes.end()) continue;
        notes.push_back(warning);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < notes.size() && i < kShown; ++i) out.push_back(cut_at_character(notes[i], kLength));
    if (notes.size() > kShown) {
        out.push_back(fmt::format("\u2026 and {} more notes of data left out (the build journal lists them)",
                                  notes.size() - kShown));
    }
    return out;
}

// The field whose categories a figure tells apart by colour, for a page
// to give each category one colour in all its figures: a discrete colour
// channel's field, else a pie's categories (its x); empty for none.
// The texts of that field's categories as a figure names its series and
// slices by them: the colour categories, else a pie's x categories.
Json category_colour_names(const VizFrame& vf) {
    Json names = Json::array();
    if (vf.isDefinedColorField && vf.useDiscreteColor) {
        // Labels at the positions 0, 1, 2 ... in order (as the colouring
        // writes them) are their categories in order, their texts made side
        // by side; any other keys are read as color_labels reads them.
        std::vector<const Json*> in_order;
        in_order.reserve(vf.labelToColor.size());
        try {
            for (const auto& [key, value] : vf.labelToColor) {
                if (whole_number(key) != static_cast<std::int64_t>(in_order.size())) break;
                in_order.push_back(&value);
            }
        } catch (const TypeError&) {
        } catch (const ValueError&) {
        }
        if (!in_order.empty() && in_order.size() == vf.labelToColor.size()) {
            auto& texts = names.get_ref<Json::array_t&>();
            texts.resize(in_order.size());
            parallel_blocks(in_order.size(), 8192, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) texts[i] = neutralize_text(text_of(*in_order[i]));
            });
            return names;
        }
        if (const auto labels = vf.color_labels()) {
            for (const auto& [position, label] : *labels) names.push_back(neutralize_text(label));
        }
        return names;
    }
    for (const std::string& label : vf.xDiscreteLabels) names.push_back(neutralize_text(label));
    return names;
}

std::string category_colour_field(const VizFrame& vf, std::string_view kind) {
    if (!vf.mark) return {};
    const auto named = [](const std::shared_ptr<models::Channel>& channel) {
        return channel && channel->field() ? channel->field()->name : std::string();
    };
    if (vf.isDefinedColorField && vf.useDiscreteColor) return named(vf.mark->color_channel());
    if (kind == "Sector") return named(vf.mark->x_channel());
    return {};
}

BuiltFrame build_frame(VizFrame& vf, const std::string& kind, const MarkModule& module, State& state,
                       construction::ViewContext* renderer, const std::string& backend) {
    BuiltFrame built;
    std::vector<std::string> said_while_building;  // the journal's warnings of the construction
    {
        // A palette that gives fewer colours than the figure has categories
        // says so once in the journal (the colours it added, or that they
        // repeat).
        models::CategoryNoteScope colour_notes;
        const Json said_before = ensure_scenejournal(state).entry("warnings");
        const std::size_t before = said_before.is_array() ? said_before.size() : 0;
        const std::shared_ptr<PageFigures> page = state.object<PageFigures>(PAGE_FIGURES_KEY);
        if (page) page->begin(vf.mark ? vf.mark->name : std::string(), kind);
        built.result = module.construct(vf, state, renderer, backend);
        label_date_colour_keys(built.result.object, vf);
        std::vector<std::string> frame_warnings = vf.warnings;
        const Json said = ensure_scenejournal(state).entry("warnings");
        for (std::size_t i = before; said.is_array() && i < said.size(); ++i) {
            if (!said[i].is_string()) continue;
            frame_warnings.push_back(said[i].get<std::string>());
            said_while_building.push_back(said[i].get<std::string>());
        }
        if (page && (built.result.kind == construction::KIND_ECHARTS || built.result.kind == construction::KIND_MAP)) {
            // The construction's own notes of how it drew the figure (a
            // statistic over every row where the rest is drawn from a
            // sample) come after what was left out.
            std::vector<std::string> drawn = std::move(page->building().notes);
            page->building().notes = left_out_notes(frame_warnings);
            // A figure drawn from part of its rows says so under its title
            // first, as the journal says it.
            if (vf.samplingInfo.starts_with(kTooManyRows)) {
                page->building().notes.insert(page->building().notes.begin(), vf.samplingInfo);
            }
            for (std::string& note : drawn) page->building().notes.push_back(std::move(note));
            if (const std::string field = category_colour_field(vf, kind); !field.empty()) {
                page->building().extras["category_field"] = field;
                page->building().extras["category_names"] = category_colour_names(vf);
            }
        }
        for (std::string& note : colour_notes.take()) {
            const Json warnings = ensure_scenejournal(state).entry("warnings");
            const bool said = warnings.is_array() && std::find(warnings.begin(), warnings.end(), Json(note)) != warnings.end();
            if (!said) log_warning(state, std::move(note));
        }
    }

    std::string display_name = kind;
    if (module.describe) {
        construction::MarkDescription description = module.describe(vf, backend);
        display_name = description.display_name;
        std::vector<std::string> channels = describe_channels(vf);
        channels.insert(channels.end(), description.extras.begin(), description.extras.end());
        const std::string channel_text =
            channels.empty() ? std::string("(no channels)")
                             : fmt::format("{}", fmt::join(channels.begin(), channels.end(), ", "));
        built.description_line = "=== " + display_name + " (" + backend + ") ===\n" + channel_text;
    }

    // The insights never stop the build: a failure leaves the frame without
    // them and, like the warnings the computation raises about its input,
    // goes to the journal.
    Json insights = Json::array();
    if (module.insights) {
        builder::insights::WarningCollection warnings;
        std::string failure;
        try {
            Json computed = module.insights(vf, nullptr, vf.mark.get());
            if (!computed.is_null() && !computed.empty()) insights = std::move(computed);
            builder::insights::clear_negative_zeros(insights);
        } catch (const std::exception& error) {
            failure = "insights computation failed for " + kind + ": " + failure_reason(error);
            driver_log().warning("{}", failure);
        }
        for (std::string& warning : warnings.take()) log_warning(state, std::move(warning));
        if (!failure.empty()) log_warning(state, failure);
    }
    Json record = Json::object();
    record["mark_type"] = kind;
    record["point_count"] = static_cast<std::int64_t>(vf.x.size());
    record["insights"] = std::move(insights);
    built.summary = build_frame_summary(vf, record);
    built.summary["backend"] = backend;
    built.summary["display_name"] = display_name;

    const std::optional<std::string>& object_kind = built.result.kind;
    if (object_kind == construction::KIND_VTK) {
        const auto* vtk = std::get_if<construction::VtkMarkResult>(&built.result.object);
        if (vtk == nullptr) throw TypeError("a \"vtk\" result must carry a VtkMarkResult");
        if (!vtk->volume.has_value()) throw KeyError("'volume'");
        // A result without a mapper or an actor adds nothing to the scene:
        // the mark is not drawn, and the journal says so.
        const bool drawable = vtk->mapper || vtk->actor ||
                              std::any_of(vtk->extra_actors.begin(), vtk->extra_actors.end(),
                                          [](const auto& prop) { return static_cast<bool>(prop); });
        if (!drawable) {
            const std::string who = vf.mark ? scenebinder::mark_label(*vf.mark) : kind;
            log_error(state, who + " is not drawn: it gave the 3D scene nothing to draw" +
                                 (said_while_building.empty() ? std::string(" (its data may lack what it needs)")
                                                              : " (" + said_while_building.back() + ")"));
        }
        // VTK's part draws the cube axes and the scalar bar.
        detail::VtkDecorations decorations = detail::driver_vtk().decorate(*vtk, vf);
        built.axes = std::move(decorations.axes);
        built.scalar_bar = std::move(decorations.scalar_bar);
        built.decorated = true;
    } else if (object_kind == construction::KIND_MAP || object_kind == construction::KIND_ECHARTS ||
               object_kind == construction::KIND_GRAPH || object_kind == construction::KIND_HTML) {
        built.decorated = true;
    }
    return built;
}

// Whether an axis entry (an object or a list of them) is a time axis.
bool has_time_axis(const Json& axes) {
    if (axes.is_array()) return std::any_of(axes.begin(), axes.end(), has_time_axis);
    if (!axes.is_object()) return false;
    const auto type = axes.find("type");
    return type != axes.end() && *type == "time";
}

// Date-times are UTC epoch milliseconds of the time as written (a time
// without a zone is read as UTC), and the tooltips print them in UTC. An
// option with a time axis tells ECharts to read them so too (its axis
// labels, pointers and zoom labels), so that the chart shows the times as
// written whatever the time zone of the browser that opens it; ECharts'
// own default is the browser's zone.
void read_times_as_utc(Json& option) {
    if (!option.is_object()) return;
    for (const char* key : {"xAxis", "yAxis", "xAxis3D", "yAxis3D", "zAxis3D", "singleAxis", "radiusAxis", "angleAxis"}) {
        const auto axes = option.find(key);
        if (axes != option.end() && has_time_axis(*axes)) {
            option["useUTC"] = true;
            return;
        }
    }
}

void commit(BuiltFrame& built, State& state, FigureLists& lists) {
    if (!built.description_line.empty()) log_message(state, built.description_line);
    if (built.result.kind == construction::KIND_ECHARTS) {
        if (auto* option = std::get_if<Json>(&built.result.object)) read_times_as_utc(*option);
    }
    log_frame(state, std::move(built.summary));
    if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) page->keep();
    lists.vizObjects.push_back(std::move(built.result.object));
    lists.objectTypes.push_back(std::move(built.result.kind));
    lists.axes.push_back(std::move(built.axes));
    lists.scalar_bars.push_back(std::move(built.scalar_bar));
    lists.click_handlers.push_back(std::move(built.result.on_click));
    lists.hover_handlers.push_back(std::move(built.result.on_hover));
}

// The error's type and text, the trace line of a failed mark.
std::string error_trace(const std::exception& error) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status),
                                                std::free);
    return std::string(status == 0 && name ? name.get() : typeid(error).name()) + ": " + error.what();
}

}  // namespace

// ------------------------------------------------------------ mark table

const construction::MarkModule& load_mark_module(const std::string& module, const std::string& kind) {
    const SharedLibrary library = load_module(module);
    // A library that offers no mark entry is not a construction module
    // (yet): the kind is treated as not installed.
    construction::MarkModuleEntry* entry = nullptr;
    try {
        entry = library.function<construction::MarkModuleEntry>("vexo_" + module + "_mark_module");
    } catch (const ModuleNotFoundError&) {
        throw;
    } catch (const ImportError& error) {
        throw ModuleNotFoundError(error.what());
    }
    const construction::MarkModule* found = entry();
    if (found == nullptr || found->kind != kind) {
        throw ValueError("construction module '" + module + "' does not draw '" + kind + "'");
    }
    return *found;
}

const MarkTable& mark_table() {
    static const MarkTable table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"PointMark", "dotglyph"},     {"Node", "graphglyph"},       {"UniGridMark", "latticeglyph"},
            {"Contour", "isoglyph"},       {"LineMark", "traceglyph"},   {"BarMark", "columnglyph"},
            {"Histogram", "binglyph"},     {"Voxel", "voxel"},           {"BoxViolin", "whiskerglyph"},
            {"Sector", "sector"},          {"Surface", "sheetglyph"},    {"Text", "labelglyph"},
            {"Choropleth", "regionglyph"}, {"Candle", "ohlcglyph"},      {"Flow", "ribbonglyph"},
            {"Parallel", "polyaxisglyph"}, {"Partition", "nestglyph"},   {"VectorField", "quiverglyph"},
        };
        MarkTable out;
        for (const auto& [kind, module] : rows) {
            out.push_back(MarkTableRow{kind, module, [kind = std::string(kind), module = std::string(module)]()
                                                         -> const construction::MarkModule& {
                                           return load_mark_module(module, kind);
                                       }});
        }
        return out;
    }();
    return table;
}

std::optional<std::string> choose_backend(const std::vector<std::string>& preferred,
                                          const std::vector<std::string>& coordinate_systems) {
    if (std::find(coordinate_systems.begin(), coordinate_systems.end(), "GEO") != coordinate_systems.end()) {
        return std::string(construction::BACKEND_DECKGL);
    }
    for (std::string_view backend : {construction::BACKEND_DECKGL, construction::BACKEND_VTK,
                                     construction::BACKEND_HTML, construction::BACKEND_ECHARTS,
                                     construction::BACKEND_GRAPH}) {
        if (std::find(preferred.begin(), preferred.end(), backend) != preferred.end()) return std::string(backend);
    }
    return std::nullopt;
}

// ------------------------------------------------------------ widget state

namespace {

// Whether `key` names a setting that the mark states: "<tag>.<field>" of a
// field of the mark that holds a value (neither null nor "UNDEFINED").
bool mark_states(const models::Mark& mark, const std::string& key) {
    const std::string prefix = mark._tag + ".";
    if (!key.starts_with(prefix)) return false;
    const std::string field = key.substr(prefix.size());
    if (!mark.has_field(field)) return false;
    const Json value = mark.get(field);
    return !value.is_null() && !(value.is_string() && value.get<std::string>() == models::UNDEFINED_TEXT);
}

// What a control tells of a key: its starting value and, for a control
// with a numeric "min" and "max", its range.
Json control_entry(const Json& start, const Json* control) {
    Json entry = {{"default", start}};
    if (control != nullptr) {
        const auto min = control->find("min");
        const auto max = control->find("max");
        if (min != control->end() && max != control->end() && min->is_number() && max->is_number()) {
            entry["min"] = *min;
            entry["max"] = *max;
        }
    }
    return entry;
}

// Every control of a descriptor list (nested groups included), walked
// without recursion: each key goes into `offered`, and the state takes the
// starting value of a key the mark states a setting for, unless it holds
// one already.
void seed_from_descriptors(const Json& descriptors, const models::Mark& mark, State& state, Json& offered) {
    const auto seed = [&](const std::string& key, const Json& start, const Json* control) {
        const Json range = control_entry(start, control);
        if (!offered.contains(key)) offered[key] = range;
        if (state.contains(key) || !mark_states(mark, key)) return;
        state.set(key, start);
        // A stated number its control cannot show is told, as a --set value is.
        if (start.is_number() && range.contains("min")) {
            const double number = start.get<double>();
            const double low = range.at("min").get<double>();
            const double high = range.at("max").get<double>();
            if (!(number >= low && number <= high)) {
                log_warning(state, "Mark '" + mark.name + "': " + key.substr(mark._tag.size() + 1) + " " +
                                       format_g(number) + " is outside the range of its control, " +
                                       format_g(low) + " to " + format_g(high));
            }
        }
    };
    std::vector<const Json*> pending{&descriptors};
    while (!pending.empty()) {
        const Json& item = *pending.back();
        pending.pop_back();
        if (item.is_object()) {
            const auto key = item.find("key");
            const auto start = item.find("default");
            if (key != item.end() && key->is_string() && start != item.end()) {
                seed(key->get<std::string>(), *start, &item);
            }
            const auto keys = item.find("keys");
            const auto starts = item.find("defaults");
            if (keys != item.end() && keys->is_array() && starts != item.end() && starts->is_object()) {
                for (const Json& name : *keys) {
                    if (!name.is_string()) continue;
                    const auto value = starts->find(name.get<std::string>());
                    if (value != starts->end()) seed(name.get<std::string>(), *value, nullptr);
                }
            }
        }
        if (item.is_structured()) {
            for (const Json& child : item) {
                if (child.is_structured()) pending.push_back(&child);
            }
        }
    }
}

// The keys of one kind's controls are shared by every mark of the kind
// ("vector.use_arrows"), so the state seeded for several marks holds the
// first one's settings. What each mark would have seeded alone is kept
// here, beside the values the seeding left, so that each mark is built on
// its own settings (frames_to_figures) where nobody has changed the key
// since.
struct SeededMarkSettings {
    Json left = Json::object();  // key -> the value seeding left in the state
    std::vector<std::pair<std::weak_ptr<const models::Mark>, Json>> own;  // mark -> {key: value} it seeds alone

    const Json* own_of(const models::Mark* mark) const {
        for (const auto& [who, values] : own) {
            if (who.lock().get() == mark) return &values;
        }
        return nullptr;
    }
};

constexpr std::string_view SEEDED_MARK_SETTINGS_KEY = "vexo.seededMarkSettings";

// Seeds the state from one frame's controls; false when they could not be read.
bool seed_frame(const VizFrame& vf, const LoadedRow& entry, State& state, Json& offered) {
    try {
        if (entry.module->frame_widgets) {
            seed_from_descriptors(entry.module->frame_widgets(state, vf), *vf.mark, state, offered);
        } else if (entry.module->widgets) {
            seed_from_descriptors(entry.module->widgets(state), *vf.mark, state, offered);
        }
        return true;
    } catch (const std::exception& error) {
        log_warning(state, "The settings of mark '" + vf.mark->name + "' could not be read from its controls (" +
                               error.what() + "): it is built with the defaults");
        return false;
    }
}

// The settings under the mark's own tag that seeding `vf` alone adds to
// a state holding `before`.
Json seeded_alone(const VizFrame& vf, const LoadedRow& entry, const Json& before) {
    State alone;
    for (const auto& [key, value] : before.items()) alone.set(key, value);
    Json ignored = Json::object();
    Json out = Json::object();
    if (!seed_frame(vf, entry, alone, ignored)) return out;
    const std::string prefix = vf.mark->_tag + ".";
    for (const std::string& key : alone.keys()) {
        if (key.starts_with(prefix) && !before.contains(key)) out[key] = alone.get(key);
    }
    return out;
}

// Sets each seeded key of the frame's kind to what its mark seeds alone
// (or takes out one that only another mark seeded) while the key holds
// what seeding left; returns what to put back.
std::vector<std::pair<std::string, std::optional<Json>>> take_own_settings(State& state, const VizFrame& vf) {
    std::vector<std::pair<std::string, std::optional<Json>>> restore;
    const auto record = state.object<const SeededMarkSettings>(SEEDED_MARK_SETTINGS_KEY);
    if (!record || !vf.mark) return restore;
    const Json* own = record->own_of(vf.mark.get());
    if (own == nullptr) return restore;
    const std::string prefix = vf.mark->_tag + ".";
    for (const auto& [key, left] : record->left.items()) {
        if (!key.starts_with(prefix)) continue;
        const std::optional<Json> now = state.find(key);
        if (!now || *now != left) continue;  // changed since: the host's, for every mark
        const auto mine = own->find(key);
        if (mine != own->end() && *mine == *now) continue;
        restore.emplace_back(key, now);
        if (mine != own->end()) {
            state.set(key, *mine);
        } else {
            state.erase(key);
        }
    }
    return restore;
}

void put_back(State& state, const std::vector<std::pair<std::string, std::optional<Json>>>& restore) {
    for (const auto& [key, value] : restore) {
        if (value) {
            state.set(key, *value);
        } else {
            state.erase(key);
        }
    }
}

}  // namespace

void carry_seeded_settings(const State& from, State& to) {
    if (auto record = from.object<const SeededMarkSettings>(SEEDED_MARK_SETTINGS_KEY)) {
        to.set_object(SEEDED_MARK_SETTINGS_KEY, std::move(record));
    }
}

void release_seeded_setting(State& state, const std::string& key) {
    const auto record = state.object<const SeededMarkSettings>(SEEDED_MARK_SETTINGS_KEY);
    if (!record || !record->left.contains(key)) return;
    auto released = std::make_shared<SeededMarkSettings>(*record);
    released->left.erase(key);
    state.set_object(SEEDED_MARK_SETTINGS_KEY, std::shared_ptr<const SeededMarkSettings>(std::move(released)));
}

Json seed_widget_state(const FrameList& frame, State& state, const MarkTable* table) {
    ensure_scenejournal(state);
    Json offered = Json::object();
    const std::vector<LoadedRow> rows = load_rows(table != nullptr ? *table : mark_table(), frame);
    const Json before = state.snapshot();
    auto record = std::make_shared<SeededMarkSettings>();
    std::vector<std::string> tags;
    for (const FramePtr& vf : frame) {
        if (vf && vf->mark) tags.push_back(vf->mark->_tag);
    }
    for (const FramePtr& vf : frame) {
        if (!vf || !vf->mark) continue;
        const LoadedRow* entry = find_row(rows, kind_name(*vf));
        if (entry == nullptr || entry->module == nullptr) continue;
        seed_frame(*vf, *entry, state, offered);
        // Only where another mark shares the kind's keys can its settings differ.
        if (std::count(tags.begin(), tags.end(), vf->mark->_tag) > 1) {
            record->own.emplace_back(vf->mark, seeded_alone(*vf, *entry, before));
        }
    }
    if (!record->own.empty()) {
        for (const std::string& key : state.keys()) {
            if (!before.contains(key)) record->left[key] = state.get(key);
        }
        state.set_object(SEEDED_MARK_SETTINGS_KEY, std::shared_ptr<const SeededMarkSettings>(std::move(record)));
    }
    return offered;
}

// ------------------------------------------------------------ figure lists

FigureLists frames_to_figures(FrameList& frame, State& state, construction::ViewContext* renderer,
                              const MarkTable* table) {
    ensure_scenejournal(state);
    _resolve_sentinel_palettes(frame, state);
    const std::vector<LoadedRow> rows = load_rows(table != nullptr ? *table : mark_table(), frame);

    FigureLists lists;
    std::vector<std::string> mark_preferred_backends;
    std::vector<std::string> coord_system;

    // First pass: the frames' own notes, and what the choice needs.
    for (const FramePtr& vf : frame) {
        if (!vf) continue;
        if (!vf->samplingInfo.empty()) log_message(state, vf->samplingInfo);
        for (const std::string& warning : vf->warnings) log_warning(state, warning);
        const LoadedRow* entry = find_row(rows, kind_name(*vf));
        if (entry == nullptr || entry->module == nullptr || entry->module->backends.empty()) continue;
        mark_preferred_backends.push_back(entry->module->backends.front());
        coord_system.push_back(vf->coordinateSystem.empty() ? std::string("CARTESIAN") : vf->coordinateSystem);
    }

    // The choice.
    std::vector<std::string> preferred_set;
    for (const std::string& backend : mark_preferred_backends) {
        if (std::find(preferred_set.begin(), preferred_set.end(), backend) == preferred_set.end()) {
            preferred_set.push_back(backend);
        }
    }
    std::vector<std::string> systems;
    for (const std::string& system : coord_system) {
        if (std::find(systems.begin(), systems.end(), system) == systems.end()) systems.push_back(system);
    }
    const std::optional<std::string> chosen_backend = choose_backend(preferred_set, systems);
    // The driver's VTK part (VTK's renderers) is loaded before anything is
    // built when a build chooses VTK, so that a missing VTK fails early.
    if (chosen_backend == construction::BACKEND_VTK) (void)detail::driver_vtk();
    driver_log().debug("generate_viz: chosen_backend={}, backends={}, coord_system={}",
                   chosen_backend.value_or("None"), text_of_list(preferred_set), text_of_list(systems));

    // Second pass: construction. A null entry has nothing to build: it is
    // named in the journal, and the others are built. (The frame each
    // figure was built from, for the axis ranges of an animation.)
    std::vector<std::size_t> built_from;
    for (std::size_t position = 0; position < frame.size(); ++position) {
        const FramePtr& vf = frame[position];
        if (!vf) {
            log_error(state, "Entry " + std::to_string(position) +
                                 " of the frame list is null: there is no frame to build, so it was skipped.");
            continue;
        }
        const std::string kind = kind_name(*vf);
        const LoadedRow* entry = find_row(rows, kind);
        if (entry == nullptr) {
            driver_log().warning("generate_viz: unknown mark type '{}' — skipping", kind);
            // The journal is left as it is; a page lists the mark as not drawn.
            if (!vf->mark) continue;  // no mark, nothing the user wrote
            if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) {
                page->skip(scenebinder::mark_label(*vf->mark) + " is not drawn: vexo has no figure for marks of type '" +
                           kind + "'; draw the data with another kind of mark");
            }
            continue;
        }
        if (entry->module == nullptr) {
            log_warning(state, "The construction module '" + entry->row->module + "' for mark type '" + kind +
                                   "' is not installed. Skipping this mark.");
            if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) {
                page->skip((vf->mark ? scenebinder::mark_label(*vf->mark) : kind) + " is not drawn: the module that draws it ('" +
                           entry->row->module + "') is not installed; install vexo whole (cmake --install)");
            }
            continue;
        }
        const MarkModule& module = *entry->module;
        const std::string backend = chosen_backend.value_or("");
        if (std::find(module.backends.begin(), module.backends.end(), backend) == module.backends.end()) {
            driver_log().warning("generate_viz: backend '{}' not supported for '{}' (supported: {}) — skipping", backend,
                             kind, text_of_list(module.backends));
            log_warning(state, "The chosen backend '" + backend + "' is not supported for mark type '" + kind +
                                   "'. Skipping this mark.");
            if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) {
                page->skip((vf->mark ? scenebinder::mark_label(*vf->mark) : kind) + " is not drawn: the document's marks are drawn with " +
                           (backend == construction::BACKEND_DECKGL ? std::string("deck.gl, on a map (GEO coordinates)")
                            : backend == construction::BACKEND_VTK  ? std::string("VTK, in a 3D scene")
                                                                    : "the '" + backend + "' back end") +
                           ", where this kind of mark has no figure (it is drawn with " + fmt::format("{}", fmt::join(module.backends, " or ")) +
                           "); draw it in a document of its own");
            }
            continue;
        }
        // The mark on its own settings where it shares its kind's keys.
        const auto restore = take_own_settings(state, *vf);
        try {
            const Json errors_before = ensure_scenejournal(state).entry("errors");
            BuiltFrame built = build_frame(*vf, kind, module, state, renderer, backend);
            put_back(state, restore);
            // A module that built nothing and said no error has left the
            // mark undrawn without a word: the page says so.
            const bool nothing = !built.result.kind || std::holds_alternative<std::monostate>(built.result.object);
            const Json errors_after = ensure_scenejournal(state).entry("errors");
            if (nothing && errors_after.size() == errors_before.size()) {
                if (const auto page = state.object<PageFigures>(PAGE_FIGURES_KEY)) {
                    page->skip((vf->mark ? scenebinder::mark_label(*vf->mark) : kind) +
                               " is not drawn: its module built no figure of its data");
                }
            }
            commit(built, state, lists);
            built_from.push_back(position);
        } catch (const std::exception& error) {
            put_back(state, restore);
            const std::string reason = failure_reason(error);
            driver_log().error("frames_to_figures failed for mark {}: {}\n{}", kind, reason, error_trace(error));
            // The error ends naming the mark, not only its kind: a document
            // may hold several marks of one kind.
            log_error(state, "Building the mark of type '" + kind + "' failed: " + reason + " — the mark was skipped" +
                                 (vf->mark ? ": " + scenebinder::mark_label(*vf->mark) + "." : std::string(".")));
        }
    }

    share_axis_ranges(frame, lists.vizObjects, built_from);
    return lists;
}

// ------------------------------------------------------------ frame helpers

std::vector<std::string> describe_channels(const VizFrame& markFrame) {
    std::vector<std::string> out;
    auto item = [&](std::string_view prefix, const std::string& title, bool discrete) {
        std::string text = std::string(prefix) + "\"" + title + "\"";
        if (discrete) text += " (discrete)";
        out.push_back(std::move(text));
    };
    if (markFrame.xExtent > 0) item("x: ", markFrame.xTitle, markFrame.isXDiscrete);
    if (markFrame.yExtent > 0) item("y: ", markFrame.yTitle, markFrame.isYDiscrete);
    if (markFrame.zExtent > 0) item("z: ", markFrame.zTitle, markFrame.isZDiscrete);
    if (markFrame.isDefinedColorField) item("color: ", markFrame.colorTitle, markFrame.useDiscreteColor);
    return out;
}

void _resolve_sentinel_palettes(FrameList& frame, const State& state) {
    for (const FramePtr& vf : frame) {
        if (!vf || !vf->mark) continue;
        const auto channel = std::dynamic_pointer_cast<models::ColorChannel>(vf->mark->color_channel());
        if (!channel) continue;
        const std::shared_ptr<models::ColorPalette>& palette = channel->getPalette();
        // A colour field without a palette would give the figure a scale
        // without colours: it takes the theme's palette of its kind.
        if (!palette && vf->isDefinedColorField) {
            vf->cp = themes::resolve_theme_palette(state, vf->useDiscreteColor
                                                              ? models::ColorPaletteCategory::QUALITATIVE
                                                              : models::ColorPaletteCategory::SEQUENTIAL);
            continue;
        }
        if (!themes::is_theme_auto_palette(palette)) continue;
        // A new palette object: the specification's placeholder stays as it is.
        vf->cp = themes::resolve_theme_palette(state, palette->type);
    }
}

namespace {

// The stated end of a margin ("5%") an axis leaves past its data at one
// end, as a share of the span; 0 without one.
double axis_margin(const Json& axis, std::size_t end) {
    const auto gap = axis.find("boundaryGap");
    if (gap == axis.end() || !gap->is_array() || gap->size() != 2 || !(*gap)[end].is_string()) return 0.0;
    const std::string& text = (*gap)[end].get_ref<const std::string&>();
    const std::optional<double> percent = text.ends_with('%') ? parse_float(text.substr(0, text.size() - 1)) : std::nullopt;
    return percent && *percent > 0 && std::isfinite(*percent) ? *percent / 100.0 : 0.0;
}

// The axes of one frame's option fixed to the range of its own mark's
// channels: their bounds, widened to the frame's values.
void fix_own_axes(const VizFrame& vf, Json& option) {
    // The figure's own axes say whether it is drawn in 3D: a z channel
    // alone does not (a candle's close is its z).
    const bool is_3d = option.contains("xAxis3D") || option.contains("yAxis3D") || option.contains("zAxis3D");
    // Bars stand on 0: their value axis (y, or x for bars lying along it) holds it.
    const auto series = option.find("series");
    const bool bars = series != option.end() && series->is_array() &&
                      std::any_of(series->begin(), series->end(), [](const Json& s) {
                          return s.is_object() && s.value("type", "") == "bar";
                      });
    const bool candles = series != option.end() && series->is_array() &&
                         std::any_of(series->begin(), series->end(), [](const Json& s) {
                             return s.is_object() && s.value("type", "") == "candlestick";
                         });
    const auto y_axis = option.find("yAxis");
    const bool lying = y_axis != option.end() && y_axis->is_object() && y_axis->value("type", "") == "category";
    for (const std::string axis_name : {"x", "y", "z"}) {
        const auto ch = vf.mark->channel(axis_name + "_channel");
        // A discrete channel is fixed only where its figure draws it on a
        // time axis (a candle's days).
        if (!ch) continue;
        const auto bounds = ch->bounds();
        if (!bounds) continue;
        double low = std::min((*bounds)[0], (*bounds)[1]);
        double high = std::max((*bounds)[0], (*bounds)[1]);
        // Declared bounds that leave values of the timestep out are widened
        // to them. Times are held in nanoseconds and declared, as the time
        // axes take them, in milliseconds.
        const double unit = vf.axis(axis_name).dataType == "DATETIME" ? static_cast<double>(NS_TO_MS) : 1.0;
        double step_low = std::numeric_limits<double>::infinity();
        double step_high = -std::numeric_limits<double>::infinity();
        for (const double v : vf.values_of(axis_name).to_numeric()) {
            if (!std::isfinite(v)) continue;
            step_low = std::min(step_low, v / unit);
            step_high = std::max(step_high, v / unit);
        }
        low = std::min(low, step_low);
        high = std::max(high, step_high);
        std::string key;
        if (is_3d) {
            key = axis_name + "Axis3D";
        } else if (axis_name != "z") {
            key = axis_name + "Axis";
        } else {
            continue;
        }
        auto found = option.find(key);
        if (found == option.end() || !found->is_object()) continue;
        // A category axis has slots, not a range: its categories are the
        // figure's own.
        if (found->value("type", "") == "category" || (ch->isDiscrete() && found->value("type", "") != "time")) continue;
        // Candles reach half their spacing past their first and last time
        // (their figure's own ends): that room stays past the range, so the
        // end candles are not cut in half.
        double room_below = 0.0, room_above = 0.0;
        if (candles && !is_3d && axis_name == "x" && step_low <= step_high) {
            const auto own_end = [&](const char* end) {
                const auto it = found->find(end);
                return it != found->end() && it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
            };
            if (const auto own = own_end("min"); own && *own < step_low) room_below = step_low - *own;
            if (const auto own = own_end("max"); own && *own > step_high) room_above = *own - step_high;
        }
        if (bars && !is_3d && axis_name == (lying ? "x" : "y")) {
            low = std::min(low, 0.0);
            high = std::max(high, 0.0);
        }
        // An axis that leaves a margin past its data ("5%" each side, as a
        // scatter's does) keeps it past the range.
        const double span = high - low;
        if (span > 0 && std::isfinite(span)) {
            const double below = low - axis_margin(*found, 0) * span, above = high + axis_margin(*found, 1) * span;
            if (std::isfinite(below) && std::isfinite(above)) {
                if (below < low) (*found)["axisLabel"]["showMinLabel"] = false;
                if (above > high) (*found)["axisLabel"]["showMaxLabel"] = false;
                low = below;
                high = above;
            }
        }
        (*found)["min"] = low - room_below;
        (*found)["max"] = high + room_above;
    }
}

}  // namespace

void share_axis_ranges(const FrameList& frame, std::vector<BackendObject>& vizObjects,
                       const std::vector<std::size_t>& built_from) {
    const bool is_animated = std::any_of(frame.begin(), frame.end(), [](const FramePtr& vf) {
        if (!vf || !vf->mark) return false;
        const auto time = vf->mark->time_channel();
        if (!time || !time->field()) return false;
        const std::string& name = time->field()->name;
        return name != "EMPTY" && name != "UNDEFINED";
    });
    if (!is_animated) return;
    for (std::size_t k = 0; k < vizObjects.size(); ++k) {
        const std::size_t at = k < built_from.size() ? built_from[k] : k;
        if (at >= frame.size() || !frame[at] || !frame[at]->mark) continue;
        Json* option = std::get_if<Json>(&vizObjects[k]);
        if (option == nullptr || !option->is_object()) continue;
        fix_own_axes(*frame[at], *option);
    }
}

void share_axis_ranges(const FrameList& frame, std::vector<BackendObject>& vizObjects) {
    share_axis_ranges(frame, vizObjects, {});
}

}  // namespace vexo::builder
