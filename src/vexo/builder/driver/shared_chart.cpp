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

// The first shown legend of the figures, listing the entries of every
// shown legend (a legend that lists none lists its figure's named series);
// none when none is shown.
std::optional<Json> first_shown_legend(const std::vector<Json>& figures) {
    std::optional<Json> legend;
    Json entries = Json::array();
    for (const Json& figure : figures) {
        const auto own = figure.find("legend");
        if (own == figure.end() || !shown(*own)) continue;
        if (!legend) legend = *own;
        if (own->contains("data") && (*own)["data"].is_array()) {
            for (const Json& entry : (*own)["data"]) entries.push_back(entry);
        } else if (figure.contains("series") && figure["series"].is_array()) {
            for (const Json& series : figure["series"]) {
                const std::string name = series.is_object() ? series.value("name", "") : "";
                if (!name.empty() && name.rfind("__", 0) != 0) entries.push_back(name);
            }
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
    std::optional<Json> legend = first_shown_legend(figures);
    if (!legend) {
        const std::size_t y_axes = !chart.contains("yAxis") ? figures.size() : chart["yAxis"].is_array() ? chart["yAxis"].size() : 1;
        const bool boxes_beside = std::count_if(figures.begin(), figures.end(),
                                                [](const Json& figure) { return boxplots_of(figure) > 0; }) > 1;
        if (y_axes >= figures.size() && !boxes_beside) return;
        Json names = Json::array();
        for (const Json& series : chart.value("series", Json::array())) {
            const std::string name = series.is_object() ? series.value("name", "") : "";
            if (!name.empty() && name.rfind("__", 0) != 0 && std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(name);
            }
        }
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
