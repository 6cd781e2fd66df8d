#include "vexo/builder/driver/figure_panels.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <cstdlib>
#include <map>
#include <set>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "vexo/builder/construction/smoothing_note.hpp"
#include "vexo/builder/construction/violin_slots.hpp"
#include "vexo/builder/driver/shared_chart.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/datetime.hpp"

namespace vexo::builder {

namespace {

// The characters of a line of the notes under a panel's title: a panel is
// at least 360 pixels wide, a character of a note about six.
constexpr std::size_t kPanelNoteWidth = 56;
// The keys a panel may gain from the page: a title, a legend, a grid,
// the notes under the title and what lays the chart out in its panel.
constexpr std::size_t kPanelKeys = 8;

// Series types drawn on cartesian axes (a series naming "cartesian2d" too).
constexpr std::string_view CARTESIAN_TYPES[] = {"line", "bar", "scatter", "effectScatter", "pictorialBar",
                                                 "boxplot", "candlestick", "heatmap", "custom"};

bool on_cartesian_axes(const Json& series) {
    if (!series.is_object()) return false;
    if (const auto system = series.find("coordinateSystem"); system != series.end()) return *system == "cartesian2d";
    const std::string type = series.value("type", "");
    return std::find(std::begin(CARTESIAN_TYPES), std::end(CARTESIAN_TYPES), type) != std::end(CARTESIAN_TYPES);
}

const Json* one_axis(const Json& figure, const char* key) {
    const auto found = figure.find(key);
    if (found == figure.end()) return nullptr;
    if (found->is_array()) return found->size() == 1 ? &(*found)[0] : nullptr;
    return found->is_object() ? &*found : nullptr;
}

// The number at `at` of a bar's item ([x, height] or {"value": [...]}).
const Json* item_number(const Json& item, std::size_t at) {
    const Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
    if (!value.is_array() || value.size() <= at || !value[at].is_number()) return nullptr;
    return &value[at];
}

// The outline of one group of bars overlaid on the others (a histogram of
// several groups, its bars laid over each other): a line in the group's
// colour along the top of every bar, from its left edge to its right,
// rising or falling at the edges between neighbours and broken at a bin
// without a value. The bars blend, and a short bar behind two taller ones
// is all but hidden; the outlines, drawn above all the bars, show each
// group's height at every bin. The line takes the group's name, so that
// its legend entry (drawn from the bars) shows and hides both, and the
// bars' axes; it gives the axis tooltip no second line and answers no
// pointer. The bins' edges lie halfway between their centres, the outer
// ones half a bin beyond them (at the axis's ends for a single bin: in a
// chart shared with other marks the axis reaches past the bins).
std::optional<Json> outline_of(const Json& bars, const Json& x_axis) {
    const Json& items = bars.value("data", Json::array());
    std::vector<double> centres;
    for (const Json& item : items) {
        const Json* x = item_number(item, 0);
        if (x == nullptr) return std::nullopt;
        centres.push_back(x->get<double>());
    }
    if (centres.empty() || !std::is_sorted(centres.begin(), centres.end())) return std::nullopt;
    const auto end_of = [&](const char* key, double fallback) {
        const auto found = x_axis.find(key);
        return found != x_axis.end() && found->is_number() ? found->get<double>() : fallback;
    };
    const std::size_t n = centres.size();
    const double step = n > 1 ? (centres[n - 1] - centres[0]) / static_cast<double>(n - 1) : 1.0;
    std::vector<double> edges{n > 1 ? centres.front() - step / 2 : end_of("min", centres.front() - step / 2)};
    for (std::size_t i = 1; i < n; ++i) edges.push_back((centres[i - 1] + centres[i]) / 2);
    edges.push_back(n > 1 ? centres.back() + step / 2 : end_of("max", centres.back() + step / 2));
    Json data = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
        const Json* height = item_number(items[i], 1);
        if (height == nullptr) {
            data.push_back(Json::array({edges[i], nullptr}));
            continue;
        }
        data.push_back(Json::array({edges[i], *height}));
        data.push_back(Json::array({edges[i + 1], *height}));
    }
    const Json color = bars.contains("itemStyle") && bars["itemStyle"].is_object() ? bars["itemStyle"].value("color", Json())
                                                                                   : Json();
    Json line = {{"type", "line"}, {"name", bars.value("name", Json(""))}, {"data", std::move(data)}, {"symbol", "none"}};
    line["lineStyle"] = {{"color", color}, {"width", 1.5}, {"opacity", 1}};
    line["itemStyle"] = {{"color", color}};
    line["silent"] = true;
    line["tooltip"] = {{"show", false}};
    line["z"] = 3;
    for (const char* index : {"xAxisIndex", "yAxisIndex"}) {
        if (bars.contains(index)) line[index] = bars[index];
    }
    return line;
}

// Bars of several groups laid over each other on a value axis get their
// outlines above them.
void outline_overlaid_bars(Json& figure) {
    const Json* x_axis = one_axis(figure, "xAxis");
    if (x_axis == nullptr || x_axis->value("type", "") != "value" || !figure.contains("series")) return;
    Json& series = figure["series"];
    if (!series.is_array()) return;
    std::vector<Json> outlines;
    for (const Json& one : series) {
        if (!one.is_object() || one.value("type", "") != "bar" || one.value("barGap", Json()) != "-100%") continue;
        if (auto outline = outline_of(one, *x_axis)) outlines.push_back(std::move(*outline));
    }
    if (outlines.size() < 2) return;
    for (Json& outline : outlines) series.push_back(std::move(outline));
}

// A panel's plot starts under its title and the lines below it, rather
// than at the whole figure's top margin (a third of a panel's height).
// (A margin of the figure's own stays.)
void fit_plot_in_panel(Json& panel, const Json& tokens) {
    if (!panel.contains("grid") || !panel["grid"].is_object()) return;
    Json& grid = panel["grid"];
    if (tokens.contains("figure_padding_top") && grid.value("top", Json()) == tokens["figure_padding_top"]) {
        std::size_t lines = 0;
        if (panel.contains("title") && panel["title"].is_object()) {
            const std::string subtext = panel["title"].value("subtext", std::string());
            if (!subtext.empty()) lines = 1 + static_cast<std::size_t>(std::count(subtext.begin(), subtext.end(), '\n'));
        }
        grid["top"] = 48 + 16 * lines;
    }
    // A grid that holds its turned labels inside its margins (ECharts'
    // containLabel) adds their room to a left margin the layout sized for
    // them as well, which left a narrow panel no plot: the page fits the
    // margin to the labels and names as drawn instead.
    if (grid.value("containLabel", false) == true) grid.erase("left");
    // Below the plot, the figure's margin holds its legend or slider; a
    // panel with neither leaves the room under its x axis to the page,
    // which fits it to the axis's labels and name as drawn.
    const auto legend = panel.find("legend");
    const bool has_legend = legend != panel.end() && legend->is_object() && legend->value("show", true) != false;
    bool has_slider = false;
    if (const auto zoom = panel.find("dataZoom"); zoom != panel.end() && zoom->is_array()) {
        has_slider = std::any_of(zoom->begin(), zoom->end(),
                                 [](const Json& z) { return z.is_object() && z.value("type", "") == "slider"; });
    }
    if (!has_legend && !has_slider && tokens.contains("figure_padding_bottom") &&
        grid.value("bottom", Json()) == tokens["figure_padding_bottom"]) {
        grid["bottom"] = 16;
    }
}

// The colour a series is drawn in, as its option states it; empty when
// it states none (or not as a text).
std::string series_colour(const Json& series) {
    for (const char* style : {"itemStyle", "lineStyle"}) {
        const auto found = series.find(style);
        if (found != series.end() && found->is_object() && found->contains("color") && (*found)["color"].is_string()) {
            return (*found)["color"].get<std::string>();
        }
    }
    return {};
}

// Figures of one colour each that share a chart are told apart by colour:
// a figure drawn in a colour an earlier one of the chart takes is drawn in
// the first colour of the theme's list that none of them takes; each y
// axis takes its figure's colour on its line and name.
void tell_apart(std::vector<Json>& figures, const Json& palette) {
    std::vector<std::string> taken;
    for (Json& figure : figures) {
        if (!figure.contains("series") || !figure["series"].is_array() || figure["series"].empty()) continue;
        std::string colour = series_colour(figure["series"][0]);
        const bool one_colour = !colour.empty() && std::all_of(figure["series"].begin(), figure["series"].end(),
                                                               [&](const Json& s) { return series_colour(s) == colour; });
        if (!one_colour) continue;
        if (std::find(taken.begin(), taken.end(), colour) != taken.end() && palette.is_array()) {
            for (const Json& candidate : palette) {
                if (!candidate.is_string()) continue;
                if (std::find(taken.begin(), taken.end(), candidate.get<std::string>()) != taken.end()) continue;
                colour = candidate.get<std::string>();
                for (Json& series : figure["series"]) {
                    for (const char* style : {"itemStyle", "lineStyle"}) {
                        if (series.contains(style) && series[style].is_object() && series[style].contains("color")) {
                            series[style]["color"] = colour;
                        }
                    }
                }
                break;
            }
        }
        taken.push_back(colour);
        if (figure.contains("yAxis") && figure["yAxis"].is_object()) {
            Json& axis = figure["yAxis"];
            axis["nameTextStyle"]["color"] = colour;
            axis["axisLine"]["lineStyle"]["color"] = colour;
        }
    }
}

// A pie of a panel of several leaves its panel's foot to its legend.
void fit_pie_in_panel(Json& panel) {
    const auto legend = panel.find("legend");
    if (legend == panel.end() || !legend->is_object() || legend->value("show", true) == false) return;
    bool pies = false;
    for (Json& series : panel["series"]) {
        if (!series.is_object() || series.value("type", "") != "pie") continue;
        pies = true;
        // In a panel the legend stands at its foot: the pie takes the
        // panel's whole height instead of the page's box.
        series.erase("top");
        series.erase("bottom");
        if (!series.contains("center")) series["center"] = Json::array({"50%", "46%"});
        const std::string radius = series.value("radius", Json("")).is_string() ? series["radius"].get<std::string>() : "";
        if (radius.ends_with("%")) series["radius"] = fmt::format("{}%", std::lround(std::atof(radius.c_str()) * 0.8));
    }
    if (pies) (*legend)["bottom"] = 4;
}

// Epoch milliseconds of a category written as a date or a date-time of
// UTC wall time ("2024", "2024-03", "2024-03-05", "2024-03-05 08:30",
// "2024-03-05T08:30:15"); nullopt for any other text. A year or a month
// stands for its first day.
std::optional<double> date_label_ms(const std::string& text) {
    const auto digits = [&](std::size_t from, std::size_t count) {
        return text.size() >= from + count && std::all_of(text.begin() + from, text.begin() + from + count, [](char c) {
                   return std::isdigit(static_cast<unsigned char>(c)) != 0;
               });
    };
    std::string iso = text;
    if (text.size() == 4 && digits(0, 4)) iso += "-01-01";
    else if (text.size() == 7 && digits(0, 4) && text[4] == '-' && digits(5, 2)) iso += "-01";
    else if (text.size() < 10 || !digits(0, 4) || text[4] != '-') return std::nullopt;
    const std::optional<std::int64_t> ns = parse_iso8601(iso);
    if (!ns) return std::nullopt;
    return static_cast<double>(*ns / 1'000'000);
}

// The dates of a figure's category x axis, one per category; empty when
// it has no categories or one of them is no date.
std::vector<double> date_categories(const Json& figure) {
    const Json* axis = one_axis(figure, "xAxis");
    if (axis == nullptr || axis->value("type", "category") != "category" || !axis->contains("data") ||
        !(*axis)["data"].is_array() || (*axis)["data"].empty())
        return {};
    std::vector<double> out;
    for (const Json& label : (*axis)["data"]) {
        const Json& text = label.is_object() ? label.value("value", Json()) : label;
        const auto ms = text.is_string() ? date_label_ms(text.get<std::string>()) : std::nullopt;
        if (!ms) return {};
        out.push_back(*ms);
    }
    return out;
}

// A figure over date categories drawn on a time axis instead, each item at
// its category's time: so it shares a chart with the figures drawn over the
// same dates on a time axis (a line, candles), as it shares one with those
// drawn over the same categories.
Json on_time_axis(const Json& figure, const std::vector<double>& dates) {
    Json out = figure;
    Json& axis = out["xAxis"].is_array() ? out["xAxis"][0] : out["xAxis"];
    std::vector<std::string> labels;
    for (const Json& label : axis["data"]) {
        const Json& text = label.is_object() ? label.value("value", Json()) : label;
        labels.push_back(text.get<std::string>());
    }
    axis["type"] = "time";
    axis.erase("data");
    if (axis.contains("axisLabel") && axis["axisLabel"].is_object()) {
        for (const char* key : {"interval", "rotate", "hideOverlap"}) axis["axisLabel"].erase(key);
    }
    axis.erase("boundaryGap");
    const auto time_of = [&](const Json& x, std::size_t place) -> Json {
        if (x.is_string()) {
            const auto found = std::find(labels.begin(), labels.end(), x.get<std::string>());
            return found == labels.end() ? Json() : Json(dates[static_cast<std::size_t>(found - labels.begin())]);
        }
        if (x.is_number()) {
            const double at = x.get<double>();
            return at >= 0 && at < static_cast<double>(dates.size()) && std::trunc(at) == at
                       ? Json(dates[static_cast<std::size_t>(at)])
                       : Json();
        }
        return place < dates.size() ? Json(dates[place]) : Json();
    };
    Json& series_list = out["series"];
    for (Json& series : series_list.is_array() ? series_list : out["series"]) {
        if (!series.is_object() || !series.contains("data") || !series["data"].is_array()) continue;
        Json& data = series["data"];
        for (std::size_t i = 0; i < data.size(); ++i) {
            Json& item = data[i];
            Json& value = item.is_object() && item.contains("value") ? item["value"] : item;
            if (value.is_array() && !value.empty()) {
                value[0] = time_of(value[0], i);
            } else {
                value = Json::array({time_of(Json(), i), value});
            }
        }
    }
    out["useUTC"] = true;
    return out;
}

// A candle chart's price axis, as the page names it: the option names it
// "Open: <open's title> / Close: <close's title>", which reads "Open: Open /
// Close: Close" over fields of those names. The page names it by the two
// titles ("Open price / Close price"), by one where they are one, and
// "Price" for fields named Open and Close.
void name_price_axis(Json& figure) {
    const auto series = figure.find("series");
    if (series == figure.end() || !series->is_array() ||
        !std::any_of(series->begin(), series->end(),
                     [](const Json& s) { return s.is_object() && s.value("type", "") == "candlestick"; }))
        return;
    Json* axis = figure.contains("yAxis") && figure["yAxis"].is_object() ? &figure["yAxis"] : nullptr;
    if (axis == nullptr || !axis->contains("name") || !(*axis)["name"].is_string()) return;
    const std::string name = (*axis)["name"].get<std::string>();
    constexpr std::string_view open = "Open: ", close = " / Close: ";
    const std::size_t middle = name.find(close);
    if (!name.starts_with(open) || middle == std::string::npos) return;
    const std::string a = name.substr(open.size(), middle - open.size()), b = name.substr(middle + close.size());
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    if (a.empty() || b.empty()) return;
    (*axis)["name"] = a == b ? a : lower(a) == "open" && lower(b) == "close" ? std::string("Price") : a + " / " + b;
}

// The y axes of a chart over a value (or time) x axis stand at the plot's
// edge: ECharts draws a y axis's line where x is 0, which put it across the
// middle of a histogram of values on both sides of zero.
void y_axes_at_the_edge(Json& panel) {
    const Json* x = one_axis(panel, "xAxis");
    if (x == nullptr || x->value("type", "category") == "category" || !panel.contains("yAxis")) return;
    Json& ys = panel["yAxis"];
    for (Json& y : ys.is_array() ? ys : Json::array()) {
        if (y.is_object()) y["axisLine"]["onZero"] = false;
    }
    if (ys.is_object()) ys["axisLine"]["onZero"] = false;
}

// Figures that share a chart keep their own tooltips: the chart takes the
// first figure's tooltip, so each figure's formatter and number format go
// onto its own series (a formatter written for one mark's items labels
// another's numbers wrongly, or leaves them out). A chart whose tooltip
// follows the axis calls one formatter for all its series: there only
// the number formats move.
void own_tooltips(std::vector<Json>& figures) {
    const Json first = figures.empty() ? Json() : figures.front().value("tooltip", Json());
    const bool by_item = !first.is_object() || first.value("trigger", Json("item")) != "axis";
    for (Json& figure : figures) {
        const Json tooltip = figure.value("tooltip", Json());
        if (!tooltip.is_object() || !figure.contains("series")) continue;
        Json own = Json::object();
        for (const char* key : {"formatter", "valueFormatter"}) {
            if (tooltip.contains(key) && (by_item || std::string_view(key) == "valueFormatter")) own[key] = tooltip[key];
        }
        if (own.empty()) continue;
        Json& series_list = figure["series"];
        if (!series_list.is_array()) continue;
        for (Json& series : series_list) {
            if (!series.is_object()) continue;
            Json& shown = series["tooltip"];
            if (shown.is_null()) shown = Json::object();
            if (!shown.is_object() || shown.value("show", Json(true)) == Json(false)) continue;
            for (const auto& [key, value] : own.items()) {
                if (!shown.contains(key)) shown[key] = value;
            }
        }
    }
    if (by_item && figures.front().contains("tooltip") && figures.front()["tooltip"].is_object()) {
        // (Moved onto the series: as the chart's, it would stand for every
        // series that has none of its own.)
        figures.front()["tooltip"].erase("formatter");
    }
}

// The colours an item or a series is drawn in (its styles' colours and
// border colours) that equal `from` become `to`.
void recolour(Json& object, const std::string& from, const std::string& to) {
    for (const char* style : {"itemStyle", "lineStyle", "areaStyle"}) {
        const auto found = object.find(style);
        if (found == object.end() || !found->is_object()) continue;
        for (const char* key : {"color", "borderColor"}) {
            if (found->contains(key) && (*found)[key] == Json(from)) (*found)[key] = to;
        }
    }
}

// The first of `own`, the colours of `list`, ECharts' colours and hues
// spread around the colour wheel that `taken` does not hold.
template <class Taken>
std::string untaken_colour(const std::string& own, const Json& list, const Json& echarts, const Taken& taken) {
    if (!taken(own)) return own;
    for (const Json* colours : {&list, &echarts}) {
        for (const Json& colour : *colours) {
            if (colour.is_string() && !taken(colour.get<std::string>())) return colour.get<std::string>();
        }
    }
    // Hues a golden angle apart, at a lightness that shows on light and
    // dark themes: as many as there can be categories before one is free.
    for (int k = 0; k < 4096; ++k) {
        const double hue = std::fmod(k * 137.50776405, 360.0) / 60.0;
        const double c = 0.55, x = c * (1 - std::fabs(std::fmod(hue, 2.0) - 1)), m = 0.25;
        const int sector = static_cast<int>(hue);
        const double r = sector == 0 || sector == 5 ? c : sector == 1 || sector == 4 ? x : 0;
        const double g = sector == 1 || sector == 2 ? c : sector == 0 || sector == 3 ? x : 0;
        const double b = sector == 3 || sector == 4 ? c : sector == 2 || sector == 5 ? x : 0;
        const auto byte = [&](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
        const std::string colour = fmt::format("#{:02X}{:02X}{:02X}", byte(r), byte(g), byte(b));
        if (!taken(colour)) return colour;
    }
    return own;
}

// The colour a series or an item states for itself, or empty.
std::string own_colour(const Json& object) {
    for (const char* style : {"itemStyle", "lineStyle"}) {
        const auto found = object.find(style);
        if (found != object.end() && found->is_object() && found->contains("color") && (*found)["color"].is_string()) {
            return (*found)["color"].get<std::string>();
        }
    }
    return {};
}

// The shapes of violins grouped by a colour field take the colours their
// groups' boxes take: they are the items of one series, each of the group
// its value's third number gives, whose boxes are the figure's box plot
// series in that order (one box plot series: the violins have no groups).
void recolour_violin_shapes(Json& figure, const std::map<std::string, std::string>& to) {
    std::vector<std::string> groups;
    for (const Json& series : figure["series"]) {
        if (series.is_object() && series.value("type", "") == "boxplot") groups.push_back(series.value("name", ""));
    }
    if (groups.size() < 2) return;
    for (Json& series : figure["series"]) {
        if (!series.is_object() || series.value("type", "") != "custom" ||
            series.value("name", "") != construction::VIOLIN_SERIES_NAME || !series.contains("data") || !series["data"].is_array())
            continue;
        for (Json& item : series["data"]) {
            if (!item.is_object() || !item.contains("value") || !item["value"].is_array() || item["value"].size() < 3) continue;
            const Json& group = item["value"][2];
            if (!group.is_number_unsigned() || group.get<std::size_t>() >= groups.size()) continue;
            const auto found = to.find(groups[group.get<std::size_t>()]);
            const std::string colour = own_colour(item);
            if (found != to.end() && !colour.empty()) recolour(item, colour, found->second);
        }
    }
}

// Each category of a field that figures tell apart by colour (a colour
// channel's categories, a pie's slices) is drawn in one colour in every
// figure of the page: the colour the first figure that draws it gives it.
// A category no figure before drew takes its own figure's colour where no
// other category of the field has it, else the first colour of the
// figure's list (or ECharts' own, or past both a hue of its own) that none
// has. Only the field's categories count: a series named by the figure
// itself ("distribution", an axis's title) takes no category's colour.
// The series named by a category, a pie's slices and the legend's entries
// take it. The figures that change are copied into `store`; the others
// stay as given.
std::vector<const Json*> one_colour_per_category(const std::vector<const Json*>& figures,
                                                 const std::vector<const PageFigure*>& pages, std::vector<Json>& store) {
    static const Json kEchartsColours = {"#5470c6", "#91cc75", "#fac858", "#ee6666", "#73c0de",
                                         "#3ba272", "#fc8452", "#9a60b4", "#ea7ccc"};
    std::vector<const Json*> out = figures;
    std::vector<std::string> field_of(figures.size());
    std::vector<std::set<std::string>> categories_of(figures.size());
    std::map<std::string, std::size_t> figures_of_field;
    for (std::size_t i = 0; i < figures.size() && i < pages.size(); ++i) {
        if (pages[i] == nullptr || figures[i] == nullptr) continue;
        const Json& field = pages[i]->extras.value("category_field", Json());
        if (!field.is_string()) continue;
        field_of[i] = field.get<std::string>();
        ++figures_of_field[field_of[i]];
    }
    // The categories of a field only one figure tells apart are not needed
    // (a treemap's units may be a hundred thousand).
    for (std::size_t i = 0; i < figures.size() && i < pages.size(); ++i) {
        if (field_of[i].empty() || figures_of_field[field_of[i]] < 2) continue;
        const auto names = pages[i]->extras.find("category_names");
        if (names == pages[i]->extras.end() || !names->is_array()) continue;
        for (const Json& name : *names) {
            if (name.is_string()) categories_of[i].insert(name.get<std::string>());
        }
    }
    store.reserve(figures.size());
    std::map<std::string, std::map<std::string, std::string>> colour_of;  // field -> category -> colour
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (field_of[i].empty() || figures_of_field[field_of[i]] < 2) continue;
        auto& colours = colour_of[field_of[i]];
        Json figure = *figures[i];
        // What this figure draws: each category's colour, in its order.
        std::vector<std::pair<std::string, std::string>> drawn;
        const auto note = [&](const Json& object) {
            const std::string name = object.is_object() && object.value("name", Json("")).is_string() ? object.value("name", "") : "";
            const std::string colour = object.is_object() ? own_colour(object) : std::string();
            if (name.empty() || colour.empty() || !categories_of[i].contains(name)) return;
            if (std::none_of(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first == name; })) drawn.emplace_back(name, colour);
        };
        const Json series_list = figure.value("series", Json::array());
        for (const Json& series : series_list.is_array() ? series_list : Json::array()) {
            if (!series.is_object()) continue;
            if (series.value("type", "") == "pie") {
                for (const Json& item : series.value("data", Json::array())) note(item);
            } else {
                note(series);
            }
        }
        std::map<std::string, std::string> to;  // category -> the colour it takes here
        const Json own = figure.value("color", Json());
        const Json& list = own.is_array() && !own.empty() ? own : kEchartsColours;
        const auto taken = [&](const std::string& colour) {
            return std::any_of(colours.begin(), colours.end(), [&](const auto& c) { return c.second == colour; });
        };
        for (const auto& [category, colour] : drawn) {
            if (!colours.contains(category)) colours[category] = untaken_colour(colour, list, kEchartsColours, taken);
            to[category] = colours[category];
        }
        const auto apply = [&](Json& object) {
            if (!object.is_object() || !object.value("name", Json("")).is_string()) return;
            const auto found = to.find(object.value("name", ""));
            const std::string colour = own_colour(object);
            if (found != to.end() && !colour.empty() && colour != found->second) recolour(object, colour, found->second);
        };
        bool changed = false;
        for (const auto& [category, colour] : drawn) changed = changed || to[category] != colour;
        if (!changed) continue;
        for (Json& series : figure["series"]) {
            if (!series.is_object()) continue;
            if (series.value("type", "") == "pie" && series.contains("data") && series["data"].is_array()) {
                for (Json& item : series["data"]) apply(item);
            } else {
                apply(series);
            }
        }
        if (figure.contains("legend") && figure["legend"].is_object() && figure["legend"].contains("data") &&
            figure["legend"]["data"].is_array()) {
            for (Json& entry : figure["legend"]["data"]) apply(entry);
        }
        recolour_violin_shapes(figure, to);
        store.push_back(std::move(figure));
        out[i] = &store.back();
    }
    return out;
}

// Bars that share a chart with candles (a day's volume under its price)
// stand behind them, faint, so that neither hides the other.
void behind_candles(Json& panel) {
    if (!panel.is_object() || !panel.contains("series") || !panel["series"].is_array()) return;
    const Json& all = panel["series"];
    const bool candles = std::any_of(all.begin(), all.end(), [](const Json& one) {
        return one.is_object() && one.value("type", "") == "candlestick";
    });
    if (!candles) return;
    for (Json& series : panel["series"]) {
        if (!series.is_object() || series.value("type", "") != "bar") continue;
        series["z"] = 1;
        if (!series.contains("itemStyle") || !series["itemStyle"].is_object()) series["itemStyle"] = Json::object();
        const Json stated = series["itemStyle"].value("opacity", Json(1.0));
        series["itemStyle"]["opacity"] = std::min(stated.is_number() ? stated.get<double>() : 1.0, 0.35);
    }
}

}  // namespace

std::string shared_x_of(const Json& figure) {
    if (!figure.is_object() || figure.contains("xAxis3D") || !figure.contains("series")) return {};
    const Json* x_axis = one_axis(figure, "xAxis");
    if (x_axis == nullptr || !x_axis->contains("name") || !(*x_axis)["name"].is_string()) return {};
    const std::string name = (*x_axis)["name"].get<std::string>();
    const Json series = figure["series"].is_array() ? figure["series"] : Json::array({figure["series"]});
    if (name.empty() || series.empty() || !std::all_of(series.begin(), series.end(), on_cartesian_axes)) return {};
    return x_axis->value("type", "category") + "\n" + name;
}

namespace {

// The panels of `given`; with `owned` (the figures themselves, which
// `given` point to), each figure that goes into a panel unchanged is moved
// there (one recoloured for the page is its copy).
std::vector<Json> panels_of(const std::vector<const Json*>& given, std::vector<Json>* owned,
                            const std::vector<const PageFigure*>& pages, const Json& tokens,
                            std::vector<std::string>* journal) {
    const auto page_of = [&](std::size_t i) { return i < pages.size() ? pages[i] : nullptr; };
    std::vector<Json> recoloured;
    const std::vector<const Json*> figures = one_colour_per_category(given, pages, recoloured);
    const auto figure = [&](std::size_t i) -> Json {
        return owned != nullptr && figures[i] == given[i] ? std::move((*owned)[i]) : *figures[i];
    };
    // The figures of each panel, in the order of their first figure.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::string> keys;
    // A figure over date categories joins the figures over the same dates
    // on a time axis; it is moved onto theirs when they are merged.
    std::vector<std::string> figure_keys;
    for (const Json* figure : figures) figure_keys.push_back(shared_x_of(*figure));
    std::vector<std::vector<double>> as_times(figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (figure_keys[i].rfind("category\n", 0) != 0) continue;
        const std::string time_key = "time\n" + figure_keys[i].substr(std::string("category\n").size());
        if (std::find(figure_keys.begin(), figure_keys.end(), time_key) == figure_keys.end()) continue;
        as_times[i] = date_categories(*figures[i]);
        if (!as_times[i].empty()) figure_keys[i] = time_key;
    }
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::string& key = figure_keys[i];
        const auto found = key.empty() ? keys.end() : std::find(keys.begin(), keys.end(), key);
        if (found != keys.end()) {
            groups[static_cast<std::size_t>(found - keys.begin())].push_back(i);
            continue;
        }
        keys.push_back(key);
        groups.push_back({i});
    }
    std::vector<Json> panels;
    for (const std::vector<std::size_t>& group : groups) {
        Json panel;
        if (group.size() == 1) {
            panel = figure(group.front());
            name_price_axis(panel);
        } else {
            std::vector<Json> merged;
            for (const std::size_t i : group) {
                merged.push_back(as_times[i].empty() ? figure(i) : on_time_axis(*figures[i], as_times[i]));
                name_price_axis(merged.back());
            }
            // The colours the chart draws its series in: the option's own,
            // else ECharts' own.
            static const Json kEchartsColours = {"#5470c6", "#91cc75", "#fac858", "#ee6666", "#73c0de",
                                                 "#3ba272", "#fc8452", "#9a60b4", "#ea7ccc"};
            const Json own = merged.front().value("color", Json());
            tell_apart(merged, own.is_array() && !own.empty() ? own : kEchartsColours);
            own_tooltips(merged);
            std::vector<std::string> mark_names;
            for (const std::size_t i : group) mark_names.push_back(page_of(i) != nullptr ? page_of(i)->mark_name : std::string());
            name_series_by_mark(merged, mark_names);
            std::vector<std::size_t> unsmoothed;
            panel = mergeEcharts(merged, &unsmoothed);
            behind_candles(panel);
            legend_of_shared_chart(panel, merged, tokens.value("figure_margin_bottom", Json()));
            // A line drawn without the smoothing it asked for says so, once
            // per mark, in the journal and under the panel's title.
            std::vector<std::size_t> told;
            for (const std::size_t at : unsmoothed) {
                std::size_t first = 0, m = 0;
                for (; m < merged.size(); ++m) {
                    const Json& own = merged[m].value("series", Json::array());
                    const std::size_t count = own.is_array() ? own.size() : own.is_null() ? 0 : 1;
                    if (at < first + count) break;
                    first += count;
                }
                if (m == merged.size() || std::find(told.begin(), told.end(), m) != told.end()) continue;
                told.push_back(m);
                const PageFigure* page = page_of(group[m]);
                const std::string who = page != nullptr && !page->mark_name.empty()
                                            ? fmt::format("{} '{}'", page->mark_kind.empty() ? "The line" : page->mark_kind, page->mark_name)
                                            : std::string("A line");
                const std::string note = unsmoothed_line_note(who);
                if (journal != nullptr) journal->push_back(note);
                construction::note_under_title(panel, groups.size() > 1 ? construction::wrap_words(note, kPanelNoteWidth) : note);
            }
        }
        if (!panel.is_object()) continue;
        // Room for the keys the panel gains (a title, its layout) before
        // they are added: growing its entries would copy its series.
        json_object_reserve(panel, panel.size() + kPanelKeys);
        if (groups.size() > 1 && panel.contains("series") && panel["series"].is_array()) fit_pie_in_panel(panel);
        outline_overlaid_bars(panel);
        y_axes_at_the_edge(panel);
        std::string names;
        for (const std::size_t i : group) {
            const PageFigure* page = page_of(i);
            if (page == nullptr || page->mark_name.empty()) continue;
            names += (names.empty() ? "" : " \u00b7 ") + page->mark_name;
        }
        if (groups.size() > 1 && !names.empty()) {
            if (!panel.contains("title") || !panel["title"].is_object()) panel["title"] = Json::object();
            panel["title"]["text"] = neutralize_text(names);
        }
        for (const std::size_t i : group) {
            if (const PageFigure* page = page_of(i)) {
                for (const std::string& note : page->notes) {
                    construction::note_under_title(panel, groups.size() > 1 ? construction::wrap_words(note, kPanelNoteWidth) : note);
                }
            }
        }
        themes::apply_figure_layout(panel, tokens);
        if (groups.size() > 1) fit_plot_in_panel(panel, tokens);
        panels.push_back(std::move(panel));
    }
    return panels;
}

}  // namespace

std::vector<Json> figure_panels(const std::vector<const Json*>& figures, const std::vector<const PageFigure*>& pages,
                                const Json& tokens, std::vector<std::string>* journal) {
    return panels_of(figures, nullptr, pages, tokens, journal);
}

std::vector<Json> figure_panels(std::vector<Json>&& figures, const std::vector<const PageFigure*>& pages,
                                const Json& tokens, std::vector<std::string>* journal) {
    std::vector<const Json*> pointers;
    pointers.reserve(figures.size());
    for (const Json& figure : figures) pointers.push_back(&figure);
    return panels_of(pointers, &figures, pages, tokens, journal);
}

}  // namespace vexo::builder
