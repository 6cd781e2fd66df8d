#include "vexo/builder/driver/shared_chart.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "vexo/builder/construction/violin_slots.hpp"
#include "vexo/builder/helpers.hpp"

namespace vexo::builder {

namespace {

bool is_boxplot(const Json& series) { return series.is_object() && series.value("type", "") == "boxplot"; }

std::size_t boxplots_of(const Json& figure) {
    const Json& series = figure.is_object() ? figure.value("series", Json::array()) : Json::array();
    return series.is_array() ? static_cast<std::size_t>(std::count_if(series.begin(), series.end(), is_boxplot)) : 0;
}

bool shown(const Json& legend) { return legend.is_object() && legend.value("show", true) != false; }

std::string entry_name(const Json& entry) {
    if (entry.is_string()) return entry.get<std::string>();
    return entry.is_object() && entry.value("name", Json("")).is_string() ? entry.value("name", "") : std::string();
}

// An entry once, the first of its name.
void add_entry(Json& entries, Json entry) {
    const std::string name = entry_name(entry);
    if (std::none_of(entries.begin(), entries.end(), [&](const Json& e) { return entry_name(e) == name; })) {
        entries.push_back(std::move(entry));
    }
}

// The figure's named series (a box plot's alone, with `boxes_only`).
void add_series_names(Json& entries, const Json& figure, bool boxes_only) {
    if (!figure.contains("series") || !figure["series"].is_array()) return;
    for (const Json& series : figure["series"]) {
        const std::string name = series.is_object() ? series.value("name", "") : "";
        if (!name.empty() && name.rfind("__", 0) != 0 && (!boxes_only || is_boxplot(series))) add_entry(entries, name);
    }
}

// The first shown legend of the figures, listing the entries of every
// shown legend (a legend that lists none lists its figure's named series);
// none when none is shown. Beside other figures' boxes, the boxes of a
// figure that shows no legend are listed too: they are named by its mark.
std::optional<Json> first_shown_legend(const std::vector<Json>& figures, bool boxes_beside) {
    std::optional<Json> legend;
    Json entries = Json::array();
    for (const Json& figure : figures) {
        const auto own = figure.find("legend");
        if (own == figure.end() || !shown(*own)) {
            if (boxes_beside) add_series_names(entries, figure, true);
            continue;
        }
        if (!legend) legend = *own;
        if (own->contains("data") && (*own)["data"].is_array()) {
            for (const Json& entry : (*own)["data"]) add_entry(entries, entry);
        } else {
            add_series_names(entries, figure, false);
        }
    }
    if (legend) (*legend)["data"] = std::move(entries);
    return legend;
}

// The legend's entries of box plots state their series' colour.
void entries_show_box_colours(Json& chart) {
    Json& legend = chart["legend"];
    if (!legend.contains("data") || !legend["data"].is_array() || !chart.contains("series") || !chart["series"].is_array()) return;
    for (Json& entry : legend["data"]) {
        if (!entry.is_string()) continue;
        for (const Json& series : chart["series"]) {
            if (!is_boxplot(series) || series.value("name", "") != entry.get<std::string>()) continue;
            const auto style = series.find("itemStyle");
            if (style == series.end() || !style->is_object() || !style->contains("color") || !(*style)["color"].is_string()) break;
            entry = Json{{"name", entry.get<std::string>()}, {"itemStyle", {{"color", (*style)["color"]}}}};
            break;
        }
    }
}

}  // namespace

void name_series_by_mark(std::vector<Json>& figures, const std::vector<std::string>& mark_names) {
    if (figures.size() < 2) return;
    for (std::size_t i = 0; i < figures.size() && i < mark_names.size(); ++i) {
        Json& figure = figures[i];
        if (mark_names[i].empty() || !figure.is_object() || !figure.contains("series") || !figure["series"].is_array()) continue;
        const std::string name = neutralize_text(mark_names[i]);
        // One box plot series holds the boxes of all the figure's values;
        // several are the groups of its colour field, named by them.
        const bool all_values = boxplots_of(figure) == 1;
        for (Json& series : figure["series"]) {
            if (!series.is_object()) continue;
            const bool shapes = series.value("type", "") == "custom" && series.value("name", "") == construction::VIOLIN_SERIES_NAME;
            if (shapes || (all_values && is_boxplot(series))) series["name"] = name;
        }
    }
}

void legend_of_shared_chart(Json& chart, const std::vector<Json>& figures, const Json& bottom) {
    if (!chart.is_object() || figures.size() < 2) return;
    const bool boxes_beside =
        std::count_if(figures.begin(), figures.end(), [](const Json& figure) { return boxplots_of(figure) > 0; }) > 1;
    std::optional<Json> legend = first_shown_legend(figures, boxes_beside);
    if (!legend) {
        const std::size_t y_axes = !chart.contains("yAxis") ? figures.size() : chart["yAxis"].is_array() ? chart["yAxis"].size() : 1;
        if (y_axes >= figures.size() && !boxes_beside) return;
        Json names = Json::array();
        add_series_names(names, chart, false);
        if (names.size() < 2) return;
        Json own = figures.front().value("legend", Json::object());
        legend = own.is_object() ? own : Json::object();
        (*legend)["show"] = true;
        (*legend)["data"] = std::move(names);
        if (!legend->contains("bottom") && !bottom.is_null()) (*legend)["bottom"] = bottom;
    }
    chart["legend"] = std::move(*legend);
    entries_show_box_colours(chart);
}

}  // namespace vexo::builder
