// Generated documents: the seeded generator of generated_documents.hpp
// writes workspaces of one to nine marks; each is built as vexo-render
// --out builds it (its pages read back from what they draw) and as a host
// builds it (the option of each mark, at every timestep), and checked
// against invariants read from what is drawn:
//   drawn or named   every mark is drawn, or an error names it and the page
//                    lists it as not drawn;
//   timeline         a time channel on any mark gives the timeline of its
//                    field's values;
//   within axes      every series lies within the stated range of the axes
//                    it stands on, and on axes that are there;
//   own axes         the series a mark adds stand on that mark's axes;
//   fixed axes       each chart's axes stay the same over the timesteps and
//                    hold the data of every one;
//   own range        the range a host's option gives a mark's axis is never
//                    another mark's;
//   drawn by ECharts (a sample, in Node.js) each panel is drawn without an
//                    error, each series within the extent of its axes;
// and, the second test, what a page shows its reader:
//   scene holds every mark  each mark of a VTK scene is drawn by its props,
//                    in colours that show, or an error names it;
//   one colour       a category of a field that marks colour by is drawn in
//                    one colour across the marks of a page (a violin's
//                    shapes of its groups too), two categories never in one;
//   legend           box plots of two or more marks in one chart (a page's
//                    panel, a host's merged option) are named by their
//                    marks, each an entry of the legend in its boxes' colour;
//   labels, least size, tooltips  (the sample in Node.js) no two labels
//                    over each other, a figure of a box of its own at least
//                    160 pixels high in its panel as the page grows it,
//                    each item's tooltip, as ECharts shows it, holding the
//                    item's values, its rows headed by names the reader
//                    knows and a box of its quartiles told as one.
// Both tests read one run of the documents.
//
// VEXO_GENERATED_DOCUMENTS=N runs N documents instead of the suite's
// count (scripts/fuzz runs thousands); VEXO_GENERATED_FIRST_SEED=S starts
// at seed S; VEXO_GENERATED_KEEP=DIR keeps every document that breaks an
// invariant as a workspace in DIR/seed-<seed>.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkProp.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>
#include <vtkScalarsToColors.h>
#include <vtkAbstractVolumeMapper.h>
#include <vtkVolume.h>

#include "../node_script.hpp"
#include "drawn_pages.hpp"
#include "generated_documents.hpp"
#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/build_parse.hpp"
#include "vexo/builder/driver/build_render.hpp"
#include "vexo/builder/driver/figure_panels.hpp"
#include "vexo/builder/driver/build_timeline.hpp"
#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "workspace_test.hpp"

namespace {

namespace fs = std::filesystem;
using generated::Document;
using generated::Mark;
using generated::PageRun;
using generated::as_list;
using generated::panels_of;
using generated::run_pages;
using nlohmann::json;

// The suite's run: this many documents from this seed, about one in four
// of those with figure pages drawn by ECharts in Node.js.
constexpr std::uint64_t kFirstSeed = 1;
constexpr std::size_t kDocuments = 300;
constexpr std::size_t kDrawnEvery = 4;
// The threads that build the documents.
constexpr std::size_t kThreads = 4;

std::size_t documents_to_run() {
    const char* wanted = std::getenv("VEXO_GENERATED_DOCUMENTS");
    return wanted != nullptr && *wanted != '\0' ? static_cast<std::size_t>(std::stoull(wanted)) : kDocuments;
}

std::uint64_t first_seed() {
    const char* wanted = std::getenv("VEXO_GENERATED_FIRST_SEED");
    return wanted != nullptr && *wanted != '\0' ? std::stoull(wanted) : kFirstSeed;
}

// ------------------------------------------------------------ findings

struct Finding {
    std::string invariant;
    std::string detail;
};

struct Findings {
    std::vector<Finding> all;
    void add(std::string invariant, std::string detail) { all.push_back({std::move(invariant), std::move(detail)}); }
};

// What a host receives for a document: the figure lists of each timestep
// (of the one step of a document without timesteps, or of the first step
// alone where asked), with each step's frames.
struct HostStep {
    vexo::builder::FrameList frames;
    vexo::builder::FigureLists lists;
    json journal;
};

std::vector<HostStep> run_host(const fs::path& ws, bool first_step_only = false) {
    std::vector<HostStep> steps;
    vexo::builder::VizLoader loader;
    if (!vexo::builder::parse_and_load_frames(loader, (ws / "specifications.xml").string().c_str()).ok) return steps;
    const auto build = [&](const vexo::builder::FrameListPtr& frames) {
        if (!frames) return;
        HostStep step;
        step.frames = *frames;
        vexo::State state;
        step.lists = vexo::builder::frames_to_figures(step.frames, state, nullptr);
        step.journal = json::parse(state.get("scenejournal").dump());
        steps.push_back(std::move(step));
    };
    const auto timeline = vexo::builder::get_timeline_info(loader);
    if (!timeline || first_step_only) {
        build(loader.current_frame());
    } else {
        for (const vexo::Json& value : (*timeline)["values"]) build(vexo::builder::switch_timestep(loader, value));
    }
    loader.close(true);
    return steps;
}

// ------------------------------------------------------------ reading an option

bool on_plane(const json& series) {
    if (!series.is_object()) return false;
    const std::string type = series.value("type", "");
    if (series.contains("coordinateSystem") && series["coordinateSystem"] != "cartesian2d") return false;
    return type == "line" || type == "bar" || type == "scatter" || type == "boxplot" || type == "candlestick" ||
           (type == "custom" && series.contains("encode"));
}

std::size_t axis_index(const json& series, const char* key) {
    const auto found = series.find(key);
    return found != series.end() && found->is_number_integer() && found->get<std::int64_t>() >= 0 ? found->get<std::size_t>() : 0;
}

// The dimensions of a series' items of `size` values that place along x
// (0) or y (1): a box's five numbers and a candle's four after the x that
// a longer item leads with.
std::vector<std::size_t> dims_along(const json& series, int axis, std::size_t size, bool lying) {
    const std::string type = series.value("type", "");
    const std::size_t numbers = type == "boxplot" ? 5 : type == "candlestick" ? 4 : 0;
    // (Lying boxes place their numbers along x, their categories along y.)
    if (numbers > 0 && lying) axis = 1 - axis;
    if (numbers > 0) {
        const std::size_t first = size > numbers ? 1 : 0;
        std::vector<std::size_t> out;
        if (axis == 0 && first == 1) out.push_back(0);
        for (std::size_t d = first; axis == 1 && d < first + numbers; ++d) out.push_back(d);
        return out;
    }
    if (series.contains("encode") && series["encode"].is_object()) {
        const json encoded = series["encode"].value(axis == 0 ? "x" : "y", json());
        std::vector<std::size_t> out;
        for (const json& d : as_list(encoded)) {
            if (d.is_number_integer() && d.get<std::int64_t>() >= 0) out.push_back(d.get<std::size_t>());
        }
        if (!out.empty()) return out;
    }
    return {static_cast<std::size_t>(axis)};
}

// The finite numbers a series places along one of its axes (a bar's
// stacked on those below it; a plain number is an item's y, its x the
// item's place).
const json* axis_of(const json& panel, const char* key, std::size_t index);

// A chart's box plot that lies: its categories on the y axis it stands on.
bool lying(const json& chart, const json& series) {
    if (!series.is_object() || (series.value("type", "") != "boxplot" && series.value("type", "") != "candlestick")) return false;
    const json* y = axis_of(chart, "yAxis", axis_index(series, "yAxisIndex"));
    return y != nullptr && y->value("type", "value") == "category";
}

std::vector<double> values_along(const json& chart, const json& series, int axis) {
    const bool lies = lying(chart, series);
    std::vector<double> out;
    if (!series.contains("data") || !series["data"].is_array()) return out;
    for (const json& item : series["data"]) {
        const json& value = item.is_object() && item.contains("value") ? item["value"] : item;
        if (value.is_number()) {
            if (axis == 1) out.push_back(value.get<double>());
            continue;
        }
        if (!value.is_array()) continue;
        for (const std::size_t d : dims_along(series, axis, value.size(), lies)) {
            if (d < value.size() && value[d].is_number() && std::isfinite(value[d].get<double>())) {
                out.push_back(value[d].get<double>());
            }
        }
    }
    return out;
}

const json* axis_of(const json& panel, const char* key, std::size_t index) {
    if (!panel.contains(key)) return nullptr;
    const json& axes = panel[key];
    if (axes.is_array()) return index < axes.size() ? &axes[index] : nullptr;
    return index == 0 && axes.is_object() ? &axes : nullptr;
}

bool value_axis(const json& axis) {
    const std::string type = axis.value("type", "value");
    return type == "value" || type == "time" || type == "log";
}

std::optional<std::pair<double, double>> stated_range(const json& axis) {
    const json lo = axis.value("min", json()), hi = axis.value("max", json());
    if (!lo.is_number() || !hi.is_number()) return std::nullopt;
    return std::pair{lo.get<double>(), hi.get<double>()};
}

bool inside(double v, const std::pair<double, double>& range) {
    const double slack = 1e-9 * std::max({1.0, std::fabs(range.first), std::fabs(range.second)});
    return v >= range.first - slack && v <= range.second + slack;
}

// The sums of stacked bars: each stack's heights added up at each item.
std::map<std::pair<std::size_t, std::string>, std::vector<double>> stacked_tops(const json& panel) {
    std::map<std::pair<std::size_t, std::string>, std::vector<double>> tops;
    for (const json& series : as_list(panel.value("series", json()))) {
        if (!series.is_object() || series.value("type", "") != "bar" || !series.contains("stack")) continue;
        auto& sums = tops[{axis_index(series, "yAxisIndex"), series["stack"].dump()}];
        const json data = series.value("data", json::array());
        if (sums.size() < data.size()) sums.resize(data.size(), 0.0);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const json& item = data[i].is_object() && data[i].contains("value") ? data[i]["value"] : data[i];
            const json height = item.is_number() ? item : item.is_array() && item.size() > 1 ? item[1] : json();
            if (height.is_number()) sums[i] += height.get<double>();
        }
    }
    return tops;
}

// ------------------------------------------------------------ invariants

// The label of a mark in the build's words: "'bars 2' (id 2)".
std::string mark_words(const Mark& mark, std::size_t position) { return fmt::format("'{}' (id {})", mark.name, position + 1); }

std::vector<std::string> texts(const json& list) {
    std::vector<std::string> out;
    for (const json& item : as_list(list)) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return out;
}

bool any_holds(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(wanted) != std::string::npos; });
}

// Every mark is drawn, or an error names it (and the page lists it).
void drawn_or_named(const Document& doc, const PageRun& run, Findings& out) {
    std::vector<std::string> errors = texts(run.journal.value("errors", json::array()));
    if (!run.thrown.empty()) errors.push_back(run.thrown);
    const std::size_t frames = as_list(run.journal.value("frames", json::array())).size();
    std::size_t named = 0;
    for (std::size_t m = 0; m < doc.marks.size(); ++m) {
        if (!any_holds(errors, mark_words(doc.marks[m], m))) continue;
        ++named;
        if (!run.page.empty() && !any_holds(run.not_drawn, mark_words(doc.marks[m], m))) {
            out.add("drawn or named", fmt::format("{} is named not drawn, but {} does not list it", doc.marks[m].name, run.page));
        }
    }
    if (!run.thrown.empty() && named == 0) out.add("drawn or named", "the run failed naming no mark: " + run.thrown);
    else if (run.thrown.empty() && frames + named < doc.marks.size()) {
        out.add("drawn or named", fmt::format("{} of {} marks drawn and {} named not drawn", frames, doc.marks.size(), named));
    }
}

// A time channel on any mark gives a timeline of the time field's values.
void timeline_of_the_time_channel(const Document& doc, const PageRun& run, Findings& out) {
    if (doc.steps == 0 || !run.thrown.empty()) return;
    if (!run.timeline.is_object() || run.timeline.value("count", 0) != static_cast<int>(doc.steps)) {
        out.add("timeline", fmt::format("{} timesteps in the data, the timeline is {}", doc.steps, run.timeline.dump().substr(0, 60)));
    }
}

// Every series of a figure page within the stated range of the axes it
// stands on, on axes that are there, its categories among its axis's.
void within_axes(const json& payload, Findings& out) {
    for (const json& panel : panels_of(payload)) {
        const std::string title = panel.contains("title") && panel["title"].is_object() ? panel["title"].value("text", "") : "";
        const auto tops = stacked_tops(panel);
        for (const json& series : as_list(panel.value("series", json()))) {
            if (!on_plane(series)) continue;
            for (const int axis : {0, 1}) {
                const char* key = axis == 0 ? "xAxis" : "yAxis";
                const std::size_t index = axis_index(series, axis == 0 ? "xAxisIndex" : "yAxisIndex");
                const json* drawn_on = axis_of(panel, key, index);
                if (drawn_on == nullptr) {
                    out.add("within axes", fmt::format("{}: series '{}' stands on {} {}, which is not there", title,
                                                       series.value("name", ""), key, index));
                    continue;
                }
                if (!value_axis(*drawn_on)) {
                    const std::size_t slots = drawn_on->contains("data") ? (*drawn_on)["data"].size() : 0;
                    for (const double v : values_along(panel, series, axis)) {
                        if (slots > 0 && (v < 0 || v >= static_cast<double>(slots))) {
                            out.add("within axes", fmt::format("{}: series '{}' stands on category {} of {}", title,
                                                               series.value("name", ""), v, slots));
                            break;
                        }
                    }
                    continue;
                }
                const auto range = stated_range(*drawn_on);
                if (!range) continue;
                std::vector<double> values = values_along(panel, series, axis);
                if (axis == 1 && series.contains("stack")) {
                    const auto found = tops.find({index, series["stack"].dump()});
                    if (found != tops.end()) values.insert(values.end(), found->second.begin(), found->second.end());
                }
                for (const double v : values) {
                    if (inside(v, *range)) continue;
                    out.add("within axes", fmt::format("{}: series '{}' ({}) has {} outside its {} {} [{}, {}]", title,
                                                       series.value("name", ""), series.value("type", ""), v, key, index,
                                                       range->first, range->second));
                    break;
                }
            }
        }
    }
}

// The names a host's option gives its series (those a legend shows).
std::set<std::string> series_names(const json& option) {
    std::set<std::string> out;
    for (const json& series : as_list(option.value("series", json()))) {
        const std::string name = series.is_object() ? series.value("name", "") : "";
        if (!name.empty() && name.rfind("__", 0) != 0) out.insert(name);
    }
    return out;
}

// The series a mark adds on a page stand on one y axis, as the mark's own
// option draws them on one: each page series is the mark's whose name only
// that mark's series take.
void on_own_axes(const std::vector<json>& options, const json& payload, Findings& out) {
    std::vector<std::set<std::string>> names;
    for (const json& option : options) names.push_back(series_names(option));
    for (const json& panel : panels_of(payload)) {
        std::map<std::size_t, std::set<std::size_t>> y_axes_of;  // mark -> y axes its series stand on
        for (const json& series : as_list(panel.value("series", json()))) {
            if (!on_plane(series)) continue;
            const std::string name = series.value("name", "");
            std::vector<std::size_t> owners;
            for (std::size_t m = 0; m < names.size(); ++m) {
                if (names[m].contains(name)) owners.push_back(m);
            }
            if (owners.size() != 1) continue;
            y_axes_of[owners.front()].insert(axis_index(series, "yAxisIndex"));
        }
        for (const auto& [mark, axes] : y_axes_of) {
            std::set<std::size_t> own;
            for (const json& series : as_list(options[mark].value("series", json()))) {
                if (on_plane(series)) own.insert(axis_index(series, "yAxisIndex"));
            }
            if (axes.size() > std::max<std::size_t>(own.size(), 1)) {
                out.add("own axes", fmt::format("figure {}'s series stand on {} y axes of one chart, its option on {}", mark + 1,
                                                axes.size(), own.size()));
            }
        }
    }
}

// The colour an item or a series is drawn in, as the option states it.
std::string stated_colour(const json& object) {
    for (const char* style : {"itemStyle", "lineStyle"}) {
        const auto found = object.find(style);
        if (found != object.end() && found->is_object() && found->contains("color") && (*found)["color"].is_string()) {
            return (*found)["color"].get<std::string>();
        }
    }
    return {};
}

// Each category of a colour field is drawn in one colour across the marks
// of a page, and two categories of one field never in one colour.
void one_colour_per_category(const Document& doc, const json& payload, Findings& out) {
    std::map<std::string, std::set<std::string>> colours;  // category -> colours
    std::set<std::string> coloured_fields;
    for (const Mark& m : doc.marks) {
        if (const auto* s = m.slot("color"); s != nullptr && s->discrete) coloured_fields.insert(s->column);
    }
    std::set<std::string> wanted;
    for (const std::string& field : coloured_fields) {
        for (const auto& set : doc.sets) {
            if (const auto* c = set.find(field)) wanted.insert(c->cells.begin(), c->cells.end());
        }
    }
    for (const json& panel : panels_of(payload)) {
        const std::vector<json> all = as_list(panel.value("series", json()));
        for (std::size_t s = 0; s < all.size(); ++s) {
            const json& series = all[s];
            if (!series.is_object()) continue;
            const std::string name = series.value("name", "");
            // A violin's shapes, items of one series before its groups' box
            // plots, are each of the group their value's third number gives.
            if (series.value("type", "") == "custom") {
                std::vector<std::string> groups;
                for (std::size_t b = s + 1; b < all.size() && all[b].is_object() && all[b].value("type", "") == "boxplot"; ++b) {
                    groups.push_back(all[b].value("name", ""));
                }
                for (const json& item : groups.size() < 2 ? std::vector<json>{} : as_list(series.value("data", json()))) {
                    const json value = item.is_object() ? item.value("value", json()) : json();
                    if (!value.is_array() || value.size() < 3 || !value[2].is_number_unsigned() ||
                        value[2].get<std::size_t>() >= groups.size())
                        continue;
                    const std::string& group = groups[value[2].get<std::size_t>()];
                    if (const std::string c = stated_colour(item); !c.empty() && wanted.contains(group)) colours[group].insert(c);
                }
            }
            if (wanted.contains(name)) {
                if (const std::string c = stated_colour(series); !c.empty()) colours[name].insert(c);
            }
            if (series.value("type", "") != "pie") continue;
            for (const json& item : as_list(series.value("data", json()))) {
                const std::string item_name = item.is_object() ? item.value("name", "") : "";
                if (!wanted.contains(item_name)) continue;
                if (const std::string c = stated_colour(item); !c.empty()) colours[item_name].insert(c);
            }
        }
    }
    for (const auto& [category, drawn] : colours) {
        if (drawn.size() > 1) {
            out.add("one colour", fmt::format("category '{}' is drawn in {} colours", category, drawn.size()));
        }
    }
    for (const std::string& field : coloured_fields) {
        std::map<std::string, std::string> taken;  // colour -> category of this field
        for (const auto& set : doc.sets) {
            const auto* c = set.find(field);
            if (c == nullptr) continue;
            for (const std::string& category : std::set<std::string>(c->cells.begin(), c->cells.end())) {
                if (!colours.contains(category)) continue;
                for (const std::string& colour : colours[category]) {
                    const auto [at, fresh] = taken.emplace(colour, category);
                    if (!fresh && at->second != category) {
                        out.add("one colour", fmt::format("categories '{}' and '{}' of {} share the colour {}", at->second,
                                                          category, field, colour));
                    }
                }
            }
        }
    }
}

// The marks of a chart and their options: their names and what each draws.
using ChartMarks = std::vector<std::pair<std::string, json>>;

std::size_t boxplots_of(const json& option) {
    std::size_t n = 0;
    for (const json& series : as_list(option.value("series", json()))) n += series.is_object() && series.value("type", "") == "boxplot";
    return n;
}

// Box plots of two or more marks in one chart name the marks: each mark
// whose boxes hold all its values (one box plot series, no colour groups)
// has its boxes named by it and an entry of the chart's shown legend, by
// its name and in its boxes' colour. `groups` are the marks that share a
// chart, `charts` a page's panels or the option a host's render merges.
void legend_names_the_marks(const std::vector<ChartMarks>& groups, const std::vector<json>& charts, const std::string& where,
                            Findings& out) {
    for (const ChartMarks& group : groups) {
        if (std::count_if(group.begin(), group.end(), [](const auto& m) { return boxplots_of(m.second) > 0; }) < 2) continue;
        for (const auto& [name, option] : group) {
            if (name.empty() || boxplots_of(option) != 1) continue;
            const json* chart = nullptr;
            std::string colour;
            for (const json& candidate : charts) {
                for (const json& series : as_list(candidate.value("series", json()))) {
                    if (chart == nullptr && series.is_object() && series.value("type", "") == "boxplot" && series.value("name", "") == name) {
                        chart = &candidate;
                        colour = stated_colour(series);
                    }
                }
            }
            if (chart == nullptr) {
                out.add("legend", fmt::format("{}: no boxes are named by their mark '{}'", where, name));
                continue;
            }
            const json legend = chart->value("legend", json());
            if (!legend.is_object() || legend.value("show", true) == false) {
                out.add("legend", fmt::format("{}: the chart of '{}' beside other boxes shows no legend", where, name));
                continue;
            }
            const std::vector<json> entries = as_list(legend.value("data", json()));
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const json& e) {
                return e == json(name) || (e.is_object() && e.value("name", "") == name);
            });
            if (entry == entries.end()) {
                out.add("legend", fmt::format("{}: the legend {} does not name '{}'", where, legend.value("data", json()).dump(), name));
            } else if (stated_colour(*entry) != colour) {
                out.add("legend", fmt::format("{}: the legend's entry of '{}' is {}, its boxes are {}", where, name, entry->dump(), colour));
            }
        }
    }
}

// The extent of each value axis of a page over its series ("<panel>/<key>
// <index>" -> stated range, or else the data's extent).
struct AxisSeen {
    std::optional<std::pair<double, double>> stated;
    double lo = INFINITY, hi = -INFINITY;
};

std::map<std::string, AxisSeen> axes_seen(const json& payload) {
    std::map<std::string, AxisSeen> out;
    const std::vector<json> panels = panels_of(payload);
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const json& panel = panels[p];
        const std::string title = panel.contains("title") && panel["title"].is_object() ? panel["title"].value("text", "") : "";
        for (const char* key : {"xAxis", "yAxis"}) {
            const std::vector<json> axes = as_list(panel.value(key, json()));
            for (std::size_t i = 0; i < axes.size(); ++i) {
                if (!axes[i].is_object() || !value_axis(axes[i])) continue;
                AxisSeen& seen = out[fmt::format("{}#{}/{} {}", title, p, key, i)];
                seen.stated = stated_range(axes[i]);
                for (const json& series : as_list(panel.value("series", json()))) {
                    if (!on_plane(series) || axis_index(series, key[0] == 'x' ? "xAxisIndex" : "yAxisIndex") != i) continue;
                    for (const double v : values_along(panel, series, key[0] == 'x' ? 0 : 1)) {
                        seen.lo = std::min(seen.lo, v);
                        seen.hi = std::max(seen.hi, v);
                    }
                }
            }
        }
    }
    return out;
}

// The axes of a page stay the same over the timesteps and hold every
// step's data: each is stated, alike at every step, or its data's extent is.
void fixed_over_steps(const std::vector<PageRun>& steps, Findings& out) {
    std::map<std::string, std::vector<AxisSeen>> by_axis;
    for (const PageRun& step : steps) {
        if (!step.payload) return;
        for (auto& [name, seen] : axes_seen(*step.payload)) by_axis[name].push_back(seen);
    }
    for (const auto& [name, seen] : by_axis) {
        if (seen.size() != steps.size()) continue;  // a panel of some steps only: its notes say why
        double lo = INFINITY, hi = -INFINITY;
        for (const AxisSeen& s : seen) {
            lo = std::min(lo, s.lo);
            hi = std::max(hi, s.hi);
        }
        const bool stated_alike = std::all_of(seen.begin(), seen.end(), [&](const AxisSeen& s) {
            return s.stated && seen.front().stated && *s.stated == *seen.front().stated;
        });
        if (stated_alike) {
            if (lo <= hi && !(inside(lo, *seen.front().stated) && inside(hi, *seen.front().stated))) {
                out.add("fixed axes", fmt::format("{} is [{}, {}] at every step, its data over the steps run {} to {}", name,
                                                  seen.front().stated->first, seen.front().stated->second, lo, hi));
            }
            continue;
        }
        const bool data_alike = std::all_of(seen.begin(), seen.end(), [&](const AxisSeen& s) {
            return !s.stated && s.lo == seen.front().lo && s.hi == seen.front().hi;
        });
        if (!data_alike) out.add("fixed axes", fmt::format("{} changes from step to step", name));
    }
}

// The range a host's option states for a mark's axis lies about the mark's
// own data over every step (its bars' zero, its channels' stated bounds and
// a margin of a tenth of the span each side): never another mark's range.
void own_range(const Document& doc, const std::vector<HostStep>& steps, Findings& out) {
    if (steps.size() < 2) return;
    std::map<std::pair<std::int64_t, std::string>, std::pair<double, double>> own;  // (mark id, axis) -> hull
    std::map<std::pair<std::int64_t, std::string>, std::pair<double, double>> stated;
    // Candles reach half their closest spacing past their first and last
    // time, at the step that spaces them widest.
    std::map<std::pair<std::int64_t, std::string>, double> candle_room;
    for (const HostStep& step : steps) {
        for (std::size_t i = 0; i < step.lists.vizObjects.size() && i < step.frames.size(); ++i) {
            const auto* option = std::get_if<vexo::Json>(&step.lists.vizObjects[i]);
            if (option == nullptr || !option->is_object() || !step.frames[i] || !step.frames[i]->mark) continue;
            const json o = json::parse(option->dump());
            const std::int64_t id = step.frames[i]->mark->id;
            for (const char* key : {"xAxis", "yAxis"}) {
                const json* axis = axis_of(o, key, 0);
                if (axis == nullptr || !value_axis(*axis)) continue;
                auto& hull = own.try_emplace({id, key}, INFINITY, -INFINITY).first->second;
                for (const json& series : as_list(o.value("series", json()))) {
                    if (!on_plane(series) || axis_index(series, key[0] == 'x' ? "xAxisIndex" : "yAxisIndex") != 0) continue;
                    std::vector<double> along = values_along(o, series, key[0] == 'x' ? 0 : 1);
                    for (const double v : along) {
                        hull.first = std::min(hull.first, v);
                        hull.second = std::max(hull.second, v);
                    }
                    if (series.value("type", "") == "candlestick" && key[0] == 'x') {
                        std::sort(along.begin(), along.end());
                        double closest = INFINITY;
                        for (std::size_t k = 1; k < along.size(); ++k) {
                            if (along[k] > along[k - 1]) closest = std::min(closest, along[k] - along[k - 1]);
                        }
                        if (std::isfinite(closest)) {
                            double& room = candle_room[{id, key}];
                            room = std::max(room, closest / 2);
                        }
                    }
                    if (series.value("type", "") == "bar" && key[0] == 'y') {
                        hull.first = std::min(hull.first, 0.0);
                        hull.second = std::max(hull.second, 0.0);
                    }
                }
                if (const auto range = stated_range(*axis)) stated[{id, key}] = *range;
            }
        }
    }
    for (const auto& [which, range] : stated) {
        const auto hull = own.at(which);
        if (!(hull.first <= hull.second)) continue;
        const Mark& mark = doc.marks.at(static_cast<std::size_t>(which.first - 1));
        // The stated bounds of the mark's own channel on this axis.
        double lo = hull.first, hi = hull.second;
        if (const auto* slot = mark.slot(which.second == "xAxis" ? "x" : "y")) {
            const auto [a, b] = generated::stated_range(*doc.sets[slot->set].find(slot->column));
            if (doc.sets[slot->set].find(slot->column)->type != "STRING") {
                lo = std::min(lo, std::stod(a));
                hi = std::max(hi, std::stod(b));
            }
        }
        const auto room = candle_room.find(which);
        const double margin = std::max(0.1 * std::max(hi - lo, 1e-9), room != candle_room.end() ? room->second : 0.0);
        if (range.first < lo - margin || range.second > hi + margin) {
            out.add("own range", fmt::format("{} ({}): its {} is stated [{}, {}], its own data run {} to {}", mark.name, mark.kind,
                                             which.second, range.first, range.second, lo, hi));
        }
    }
}

// ------------------------------------------------------------ VTK scenes

// The props of the host's scene that draw a mark's geometry: its actor,
// the actor of its mapper, its extra actors (streamline tubes, particles).
std::vector<vtkProp*> props_of(const vexo::builder::construction::VtkMarkResult& result, vtkRenderer& scene) {
    std::vector<vtkProp*> out;
    vtkPropCollection* props = scene.GetViewProps();
    props->InitTraversal();
    for (vtkProp* prop = props->GetNextProp(); prop != nullptr; prop = props->GetNextProp()) {
        vtkActor* actor = vtkActor::SafeDownCast(prop);
        vtkVolume* volume = vtkVolume::SafeDownCast(prop);
        const bool own = (result.actor && prop == result.actor.Get()) ||
                         (actor != nullptr && result.mapper && actor->GetMapper() == result.mapper.Get()) ||
                         (volume != nullptr && result.mapper &&
                          static_cast<vtkAbstractMapper*>(volume->GetMapper()) == result.mapper.Get()) ||
                         std::any_of(result.extra_actors.begin(), result.extra_actors.end(),
                                     [&](const auto& extra) { return extra.Get() == prop; });
        if (own) out.push_back(prop);
    }
    return out;
}

// An actor that colours its points through a lookup table shows them: the
// table gives a colour other than black somewhere over its range (a table
// without colours draws every point black, unseen on the background).
bool colours_show(vtkProp* prop) {
    vtkActor* actor = vtkActor::SafeDownCast(prop);
    if (actor == nullptr || actor->GetMapper() == nullptr || !actor->GetMapper()->GetScalarVisibility()) return true;
    vtkScalarsToColors* table = actor->GetMapper()->GetLookupTable();
    if (table == nullptr) return true;
    const double* range = actor->GetMapper()->GetScalarRange();
    for (const double t : {0.0, 0.5, 1.0}) {
        double rgb[3];
        table->GetColor(range[0] + t * (range[1] - range[0]), rgb);
        if (rgb[0] + rgb[1] + rgb[2] > 0.0) return true;
    }
    return false;
}

// Every mark built is drawn by props of the scene, in colours that show;
// one that is not is named by an error of the journal.
void scene_holds_every_mark(const HostStep& step, Findings& out) {
    const auto scene = vexo::builder::figure_scene(step.lists);
    if (!scene) return;
    const std::vector<std::string> errors = texts(step.journal.value("errors", json::array()));
    for (std::size_t i = 0; i < step.lists.vizObjects.size() && i < step.frames.size(); ++i) {
        const auto* result = std::get_if<vexo::builder::construction::VtkMarkResult>(&step.lists.vizObjects[i]);
        if (result == nullptr || !step.frames[i]->mark) continue;
        const std::string& name = step.frames[i]->mark->name;
        if (any_holds(errors, "'" + name + "'")) continue;
        const std::vector<vtkProp*> drawn = props_of(*result, *scene);
        if (drawn.empty()) {
            out.add("scene holds every mark", name + " is built but not in the scene, and no error names it");
        } else if (std::none_of(drawn.begin(), drawn.end(), colours_show)) {
            out.add("scene holds every mark", name + " is drawn black: its lookup table gives no colour over its range");
        }
    }
}

// ------------------------------------------------------------ ECharts in Node.js

// The script that draws each panel with ECharts (its functions revived as
// the page revives them) at the size the page gives it, and prints one
// line per finding: "<doc> <invariant>: <detail>".
std::string drawing_script(const fs::path& modules, const fs::path& panels_file) {
    // The page's own bundle, a global as on the page (the engine's functions
    // call it); what ECharts says on console.error fails the page.
    return "const echarts = require(" + json((modules / "echarts/dist/echarts.min.js").string()).dump() + ");\n" +
           "global.echarts = echarts;\n" +
           "const all = JSON.parse(require('fs').readFileSync(" + json(panels_file.string()).dump() + ", 'utf8'));\n" +
           vexo::testing::TOOLTIPS_IN_NODE +
           vexo::builder::panel_box_missing_js() + R"JS(
const revive = (v) => {
  if (typeof v === 'string') return v.startsWith('__JSFN__') ? new Function('params', 'api', v.slice(8)) : v;
  if (v !== null && typeof v === 'object') for (const k of Object.keys(v)) v[k] = revive(v[k]);
  return v;
};
// The page's grid of panels: the columns that give a panel the most room,
// rows at least 320 pixels high.
const cell = (width, height, n) => {
  height -= 32;
  let best = 1, room = -1;
  for (let c = 1; c <= n; ++c) {
    if (c > 1 && width / c < 360) break;
    const r = Math.min(width / c * 2 / 3, height / Math.ceil(n / c));
    if (r > room + 0.5) { room = r; best = c; }
  }
  return n === 1 ? [width, height + 32] : [Math.floor(width / best), Math.max(320, Math.floor(height / Math.ceil(n / best)))];
};
const rectOf = (el) => { const b = el.getBoundingRect().clone(); const m = el.getComputedTransform(); if (m) b.applyTransform(m); return b; };
const lines = [];
let where = '';
tooltipsReady(echarts);
console.error = (...args) => lines.push(where + ' drawn by ECharts: console.error ' + args.join(' '));
for (const doc of all) {
  const [w, h] = cell(doc.width, doc.height, doc.panels.length);
  doc.panels.forEach((panel, p) => {
    where = doc.seed + ' panel ' + p;
    let chart;
    try {
      chart = echarts.init(null, null, {renderer: 'svg', ssr: true, width: w, height: h});
      panel.animation = false;
      if (panel.tooltip && typeof panel.tooltip === 'object') panel.tooltip.renderMode = 'richText';
      chart.setOption(revive(panel));
      chart.renderToSVGString();
      // (The page's panel grows by what its figure's box lacks.)
      const missing = doc.panels.length > 1 ? panelBoxMissing(chart) : 0;
      if (missing > 0) {
        chart.resize({width: w, height: Math.ceil(h + missing)});
        chart.renderToSVGString();
      }
    } catch (e) {
      lines.push(where + ' drawn by ECharts: throws ' + e.message);
      try { if (chart) chart.dispose(); } catch (e) {}
      return;
    }
    const model = chart.getModel();
    model.eachSeries((series) => {
      const cs = series.coordinateSystem;
      if (!cs || cs.type !== 'cartesian2d') return;
      const data = series.getData();
      ['x', 'y'].forEach((dim) => {
        const axis = cs.getAxis(dim);
        if (axis.type === 'category') return;
        const [lo, hi] = axis.scale.getExtent();
        const dims = data.mapDimensionsAll(dim);
        for (const d of dims) {
          const [a, b] = data.getDataExtent(d);
          if (!isFinite(a) || !isFinite(b)) continue;
          const slack = 1e-9 * Math.max(1, Math.abs(lo), Math.abs(hi));
          if (a < lo - slack || b > hi + slack) {
            lines.push(where + ' drawn by ECharts: series ' + JSON.stringify(series.name) + ' runs ' + a + '..' + b +
                       ' on its ' + dim + ' axis of ' + lo + '..' + hi);
            return;
          }
        }
      });
    });
    {
      // No two labels over each other.
      const boxes = [];
      chart.getZr().storage.getDisplayList(true).forEach((el) => {
        const text = el.type === 'text' ? el : null;
        if (!text || text.ignore || text.invisible || !text.style || !text.style.text) return;
        if (text.style.opacity === 0) return;
        boxes.push([rectOf(text), String(text.style.text)]);
      });
      let overlaps = 0, example = '';
      for (let i = 0; i < boxes.length && overlaps < 50; ++i) for (let j = i + 1; j < boxes.length; ++j) {
        const a = boxes[i][0], b = boxes[j][0];
        const wide = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
        const high = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
        if (wide > 2 && high > 2) { if (!overlaps) example = boxes[i][1] + ' / ' + boxes[j][1]; ++overlaps; }
      }
      if (overlaps) lines.push(where + ' labels: ' + overlaps + ' pairs over each other, as ' + JSON.stringify(example));
      // A plot at least 160 pixels high.
      model.eachSeries((series) => {
        const view = chart.getViewOfSeriesModel(series);
        if (!view || !view.group || ['treemap', 'sankey', 'sunburst', 'pie', 'graph'].indexOf(series.subType) < 0) return;
        const box = rectOf(view.group);
        if (box.height < 160) lines.push(where + ' least size: the ' + series.subType + ' is ' + Math.round(box.height) + ' px high');
      });
      // Tooltips read the values: the tooltip ECharts shows for an item
      // (its formatter called as ECharts calls it, with the item's or the
      // axis's parameters) holds each number the item places on a value
      // axis, or in a chart without axes, as a text that reads back to it.
      {
        // A box plot's item whose whiskers end at its quartiles.
        const collapsed = (series, i) => {
          if (series.subType !== 'boxplot') return false;
          const raw = series.getRawValue(i);
          const v = (Array.isArray(raw) ? raw : []).slice(-5);
          return v.length === 5 && v[0] === v[1] && v[3] === v[4] && v[1] < v[3];
        };
        const trigger = (series) => (series.get(['tooltip', 'trigger']) || (model.getComponent('tooltip') || {get: () => 'item'}).get('trigger'));
        model.eachSeries((series) => {
          if (series.get(['tooltip', 'show']) === false) return;
          const data = series.getData();
          const cs = series.coordinateSystem;
          // The dimensions of a category or time axis show as names and
          // dates; an axis tooltip heads its items with the value of the
          // axis it follows, which need only tell the item from its
          // neighbours along that axis.
          const skipped = new Set();
          let along = -1, values = [];
          if (cs && cs.type === 'cartesian2d') {
            ['x', 'y'].forEach((dim) => {
              if (cs.getAxis(dim).type !== 'value') data.mapDimensionsAll(dim).forEach((d) => skipped.add(data.getDimensionIndex(d)));
            });
            // (A drawing of its own reads what its encoding places on no
            // axis for its drawing alone: a violin its subgroup's place.)
            if (series.subType === 'custom' && series.get('encode')) {
              const placed = new Set(['x', 'y'].flatMap((dim) => data.mapDimensionsAll(dim).map((d) => data.getDimensionIndex(d))));
              data.dimensions.forEach((d) => { const at = data.getDimensionIndex(d); if (!placed.has(at)) skipped.add(at); });
            }
            const base = cs.getBaseAxis();
            // (A histogram's bar stands at its bin's middle, no value of the data.)
            if (series.subType === 'bar' && base.type === 'value') {
              data.mapDimensionsAll(base.dim).forEach((d) => skipped.add(data.getDimensionIndex(d)));
            } else if (trigger(series) === 'axis' && base.type === 'value') {
              along = data.getDimensionIndex(data.mapDimension(base.dim));
              values = [...new Set(Array.from({length: data.count()}, (_, k) => data.get(data.mapDimension(base.dim), k)))]
                           .filter(isFinite).sort((a, b) => a - b);
            }
          }
          const apart = (v) => {
            const k = values.indexOf(v);
            const gaps = [k > 0 ? v - values[k - 1] : Infinity, k >= 0 && k + 1 < values.length ? values[k + 1] - v : Infinity];
            return Math.min(...gaps) / 2;
          };
          for (let i = 0; i < Math.min(data.count(), 3); ++i) {
            const raw = series.getRawValue(i);
            const numbers = (Array.isArray(raw) ? raw : [raw])
                .map((v, d) => [v, d]).filter(([v, d]) => !skipped.has(d) && typeof v === 'number' && isFinite(v) && v !== 0);
            if (!numbers.length) continue;
            const shown = tooltipText(chart, series.seriesIndex, i);
            if (!shown) continue;
            const plain = shown.replace(/<[^>]*>/g, ' ').replace(/\{[^|{}]*\|/g, ' ');
            // A row is headed by a name the reader knows, never the
            // engine's own ("__violin__").
            const inner = /__\w+__/.test(plain);
            if (inner) {
              lines.push(where + ' tooltips: series ' + JSON.stringify(series.name) + ' item ' + i + ' shows an inner name: ' +
                         JSON.stringify(plain.slice(0, 160)));
            }
            // A box whose whiskers lie on its box (a violin's inner box)
            // says what it shows, its quartiles: no "min" or "max" of it,
            // beside those of the boxes drawn in full (in an axis tooltip).
            if (collapsed(series, i)) {
              const full = trigger(series) !== 'axis' ? 0 : model.getSeries().filter((s) => s !== series && s.subType === 'boxplot' &&
                                                                                         s.getData().count() > i && !collapsed(s, i)).length;
              const told = (plain.match(/\b(min|max)\b/g) || []).length / 2;
              if (told > full) {
                lines.push(where + ' tooltips: series ' + JSON.stringify(series.name) + ' item ' + i +
                           ' is a box of its quartiles, its tooltip says ' + JSON.stringify(plain.slice(0, 160)));
                break;
              }
            }
            if (inner) break;
            // A line or band drawn from the data (a contour's) is read as
            // the level its name gives.
            if (series.subType !== 'boxplot' && /\d/.test(series.name) && shown.includes(series.name)) continue;
            const found = (plain.replace(/(\d)[,\u00a0](?=\d{3})/g, '$1')
                               .match(/-?\d+(\.\d+)?(e[-+]?\d+)?/gi) || []).map(Number);
            const reads = ([v, d]) => found.some((f) => f === v || Math.abs(f - v) <= 1e-12 * Math.abs(v) ||
                                                        (d === along && Math.abs(f - v) < apart(v)));
            const missing = numbers.find((n) => !reads(n));
            if (missing !== undefined) {
              lines.push(where + ' tooltips: series ' + JSON.stringify(series.name) + ' item ' + i + ' shows ' +
                         JSON.stringify(shown.slice(0, 120)) + ' for ' + missing[0]);
              break;
            }
          }
        });
      }
    }
    try { chart.dispose(); } catch (e) {}
  });
}
// (The charts' timers would keep Node.js running: it ends once the lines are out.)
lines.push('drawn ' + all.length);
process.stdout.write(lines.join('\n') + '\n', () => process.exit(0));
)JS";
}

struct Drawn {
    std::uint64_t seed;
    int width;
    int height;
    std::vector<json> panels;
};

// Runs the drawing script over the documents; the findings of each, by
// seed; nullopt without Node.js or ECharts.
std::optional<std::map<std::uint64_t, Findings>> draw_in_node(const std::vector<Drawn>& docs, const fs::path& dir) {
    const auto modules = vexo::testing::echarts_modules(VEXO_JS_MODULES_DIR);
    if (!modules) return std::nullopt;
    json all = json::array();
    for (const Drawn& d : docs) all.push_back({{"seed", d.seed}, {"width", d.width}, {"height", d.height}, {"panels", d.panels}});
    const fs::path file = dir / "panels.json";
    std::ofstream(file) << all.dump();
    const std::optional<std::string> output = vexo::testing::node_output(drawing_script(*modules, file));
    if (!output) return std::nullopt;
    std::map<std::uint64_t, Findings> out;
    std::istringstream lines(*output);
    bool finished = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("drawn ", 0) == 0) {
            finished = true;
            continue;
        }
        const std::size_t space = line.find(' '), colon = line.find(": ");
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || space == std::string::npos ||
            colon == std::string::npos) {
            if (!line.empty()) ADD_FAILURE() << "the drawing script says: " << line;
            continue;
        }
        const std::uint64_t seed = std::stoull(line.substr(0, space));
        const std::string head = line.substr(space + 1, colon - space - 1);  // "panel N <invariant>"
        const std::size_t name_at = head.find(' ', head.find(' ') + 1);
        out[seed].add(head.substr(name_at + 1), head.substr(0, name_at) + ": " + line.substr(colon + 2));
    }
    EXPECT_TRUE(finished) << "the drawing script did not finish: " << output->substr(0, 2000);
    return out;
}

// ------------------------------------------------------------ the test

// The documents are built in a time zone that is not UTC, as a person's
// machine runs: nothing drawn may depend on it. The zone of the process
// comes back afterwards.
class InZone {
public:
    explicit InZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) was_ = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~InZone() {
        if (was_) ::setenv("TZ", was_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    InZone(const InZone&) = delete;
    InZone& operator=(const InZone&) = delete;

private:
    std::optional<std::string> was_;
};

bool draws_in_vtk(const Document& doc) {
    return std::any_of(doc.marks.begin(), doc.marks.end(), [](const Mark& m) { return m.element == "vector"; });
}

// The invariants of what a page shows its reader (the second test's); the
// first test's are the others.
bool reads_as_its_data(const std::string& invariant) {
    static const std::set<std::string> reading = {"scene holds every mark", "one colour", "legend", "labels", "least size",
                                                  "tooltips"};
    return reading.contains(invariant);
}

// Every invariant of one document but those ECharts in Node.js checks: a
// VTK scene is read from the host's lists (its picture needs a display),
// a page from what vexo-render --out writes and a host's build of every
// timestep; a sample of the figure pages is set aside for Node.js.
void check_document(const Document& doc, const fs::path& root, const fs::path& ws, Findings& findings, std::vector<Drawn>& to_draw,
                    bool drawn_in_node) {
    if (draws_in_vtk(doc)) {
        const std::vector<HostStep> steps = run_host(ws, true);
        if (!steps.empty()) scene_holds_every_mark(steps.front(), findings);
        return;
    }
    const PageRun run = run_pages(ws, root / "out", doc);
    drawn_or_named(doc, run, findings);
    timeline_of_the_time_channel(doc, run, findings);
    const std::vector<HostStep> host = run_host(ws);
    if (run.payload && run.page == "figure.html") {
        within_axes(*run.payload, findings);
        one_colour_per_category(doc, *run.payload, findings);
        if (!host.empty()) {
            std::vector<json> options;
            for (const auto& object : host.front().lists.vizObjects) {
                const auto* option = std::get_if<vexo::Json>(&object);
                options.push_back(option != nullptr ? json::parse(option->dump()) : json());
            }
            on_own_axes(options, *run.payload, findings);
            // The figures of the marks, in the document's order where every
            // mark gave one.
            const HostStep& first = host.front();
            ChartMarks marks;
            for (std::size_t i = 0; i < options.size(); ++i) {
                const bool named = first.lists.vizObjects.size() == first.frames.size() && first.frames[i] && first.frames[i]->mark;
                marks.emplace_back(named ? first.frames[i]->mark->name : std::string(), options[i]);
            }
            std::map<std::string, ChartMarks> by_x;
            for (const auto& mark : marks) {
                const std::string key = vexo::builder::shared_x_of(vexo::Json::parse(mark.second.dump()));
                if (!key.empty()) by_x[key].push_back(mark);
            }
            std::vector<ChartMarks> groups;
            for (auto& [key, group] : by_x) groups.push_back(std::move(group));
            legend_names_the_marks(groups, panels_of(*run.payload), "the page", findings);
            // A host's render merges every figure into one chart.
            const bool all_options = std::all_of(options.begin(), options.end(), [](const json& o) { return o.is_object(); });
            if (all_options && std::count_if(options.begin(), options.end(), [](const json& o) { return boxplots_of(o) > 0; }) > 1) {
                try {
                    vexo::State state;
                    const auto merged = vexo::builder::render(ws / "specifications.xml", nullptr, &state);
                    if (const auto* option = std::get_if<vexo::Json>(&merged)) {
                        legend_names_the_marks({marks}, {json::parse(option->dump())}, "the host's option", findings);
                    }
                } catch (const std::exception& error) {
                    findings.add("legend", std::string("the host's render throws: ") + error.what());
                }
            }
        }
        if (drawn_in_node) to_draw.push_back({doc.seed, doc.width, doc.height, panels_of(*run.payload)});
    }
    if (run.timeline.is_object() && run.timeline.value("count", 0) > 1 && run.page == "figure.html") {
        std::vector<PageRun> steps;
        for (const json& value : run.timeline["values"]) {
            steps.push_back(run_pages(ws, root / ("out-" + value.dump()), doc, value));
            within_axes(steps.back().payload.value_or(json::object()), findings);
        }
        fixed_over_steps(steps, findings);
    }
    own_range(doc, host, findings);
}

// The findings of a run, by seed: the document's summary and what it broke.
using Found = std::map<std::uint64_t, std::pair<std::string, Findings>>;

class GeneratedDocuments : public WorkspaceTest {
protected:
    // The documents of this run are built and checked once for both tests:
    // each is written as a workspace under the first test's folder and
    // checked, then ECharts in Node.js draws the panels set aside.
    const Found& found() {
        static const Found all = [this] {
            std::vector<std::uint64_t> seeds(documents_to_run());
            for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i] = first_seed() + i;
            return run_documents(workspace_, seeds, [](std::uint64_t seed) { return seed % kDrawnEvery == 0; });
        }();
        return all;
    }

    // The documents of `seeds`, those that `drawn` picks also drawn by
    // ECharts in Node.js.
    static Found run_documents(const fs::path& dir, const std::vector<std::uint64_t>& seeds,
                               const std::function<bool(std::uint64_t)>& drawn) {
        const InZone zone("America/New_York");
        const std::size_t count = seeds.size();
        // Documents are built on a few threads at once, each with loaders
        // of its own, as a service that builds on several threads does.
        std::vector<Document> docs(count);
        std::vector<Findings> findings(count);
        std::vector<std::vector<Drawn>> drawn_by(count);
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++) {
                docs[i] = generated::generate_document(seeds[i]);
                const fs::path root = dir / std::to_string(seeds[i]), ws = root / "ws";
                generated::write_document(docs[i], ws);
                check_document(docs[i], root, ws, findings[i], drawn_by[i], drawn(seeds[i]));
                fs::remove_all(root);
            }
        };
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < kThreads; ++t) threads.emplace_back(work);
        for (std::thread& thread : threads) thread.join();
        Found found;
        std::vector<Drawn> to_draw;
        for (std::size_t i = 0; i < count; ++i) {
            for (Drawn& d : drawn_by[i]) to_draw.push_back(std::move(d));
            if (findings[i].all.empty()) continue;
            keep(docs[i]);
            found.emplace(seeds[i], std::pair{docs[i].summary(), std::move(findings[i])});
        }
        if (const auto drawn = draw_in_node(to_draw, dir)) {
            for (const auto& [seed, seen] : *drawn) {
                const Document& doc = docs.at(static_cast<std::size_t>(
                    std::find(seeds.begin(), seeds.end(), seed) - seeds.begin()));
                auto& entry = found.try_emplace(seed, doc.summary(), Findings{}).first->second;
                for (const Finding& f : seen.all) entry.second.all.push_back(f);
                keep(doc);
            }
        }
        return found;
    }

    // The findings of the invariants `wanted` picks, by seed, and a
    // summary per invariant; a failure lists a few documents of each
    // invariant broken.
    static void report(const Found& all, const std::function<bool(const std::string&)>& wanted,
                       std::size_t documents = documents_to_run()) {
        Found found;
        for (const auto& [seed, entry] : all) {
            Findings kept;
            for (const Finding& f : entry.second.all) {
                if (wanted(f.invariant)) kept.all.push_back(f);
            }
            if (!kept.all.empty()) found.emplace(seed, std::pair{entry.first, std::move(kept)});
        }
        std::map<std::string, std::vector<std::uint64_t>> by_invariant;
        for (const auto& [seed, entry] : found) {
            std::set<std::string> broken;
            for (const Finding& f : entry.second.all) broken.insert(f.invariant);
            for (const std::string& invariant : broken) by_invariant[invariant].push_back(seed);
        }
        std::string text = fmt::format("{} of {} documents break an invariant\n", found.size(), documents);
        for (const auto& [invariant, seeds] : by_invariant) {
            text += fmt::format("  {}: {} documents\n", invariant, seeds.size());
            for (std::size_t i = 0; i < seeds.size() && i < 3; ++i) {
                const auto& [summary, findings] = found.at(seeds[i]);
                text += "    " + summary + "\n";
                for (const Finding& f : findings.all) {
                    if (f.invariant == invariant) text += "      " + f.detail.substr(0, 300) + "\n";
                }
            }
        }
        if (!found.empty()) ADD_FAILURE() << text;
    }

    static void keep(const Document& doc) {
        const char* keep = std::getenv("VEXO_GENERATED_KEEP");
        if (keep != nullptr && *keep != '\0') generated::write_document(doc, fs::path(keep) / fmt::format("seed-{}", doc.seed));
    }
};

// Every mark drawn or named, the timeline of any mark's time channel, the
// series within and on their own axes, the axes fixed over the timesteps,
// a host's ranges its own mark's, each panel drawn by ECharts.
TEST_F(GeneratedDocuments, EveryDocumentIsDrawnAsItsMarksAre) {
    report(found(), [](const std::string& invariant) { return !reads_as_its_data(invariant); });
}

// What a page shows its reader: a VTK scene that holds every mark (or a
// journal error naming the mark it leaves out) in colours that show, one
// colour per category across the marks of a page, no two labels over each
// other, a panel at least its kind's least size and tooltips that read the
// values (drawn by ECharts in Node.js).
TEST_F(GeneratedDocuments, EveryDrawnPageReadsAsItsData) {
    report(found(), reads_as_its_data);
}

// Documents the long run found breaking an invariant, each checked against
// all of them and drawn by ECharts in Node.js: violins coloured by a field
// beside a figure whose own series name (a box's "distribution", an axis's
// title) took one of the field's colours, so that two categories came to
// share one; violins in a chart shared with bars, whose tooltip follows
// the axis and showed only the violin's highest value (and rows headed
// "__violin__", an inner box told as min and max); lying boxes beside a
// line or a contour over timesteps, whose shared x axis changed from step
// to step; lying violins of a colour field's groups whose shapes kept
// their colours where the page gave the groups others.
TEST_F(GeneratedDocuments, FoundDocumentsKeepEveryInvariant) {
    const std::vector<std::uint64_t> seeds = {2845, 3190, 3438, 1208, 1340, 1800, 2737, 2837, 2891, 1272, 1656};
    const Found found = run_documents(workspace_ / "found", seeds, [](std::uint64_t) { return true; });
    report(found, [](const std::string&) { return true; }, seeds.size());
}

}  // namespace
