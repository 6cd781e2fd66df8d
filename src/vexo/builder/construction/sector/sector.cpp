// The sector entry, the slice table, the pie, donut and polar bar charts,
// and the module's C entry.
#include "vexo/builder/construction/sector/sector.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "vexo/builder/construction/category_colors.hpp"
#include "vexo/builder/construction/cell_labels.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/builder/styling/keyhelpers.hpp"
#include "vexo/builder/themes/theme.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::sector {

namespace {

bool is_donut(const VizFrame& frame) {
    if (!frame.mark) return false;
    const Json settings = frame.mark->extra_xml_attrs();
    const auto found = settings.find("donut");
    // Only a stated true draws a donut: the unset text "UNDEFINED" is a pie.
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

// The legend's title stands this far above the legend, on a line of
// about this height (the colour key's caption).
constexpr double kLegendTitleRise = 30.0;
constexpr double kLegendTitleLine = 18.0;

// max(n, 1) slice colours: slice i takes colour i modulo their number.
std::vector<std::string> slice_colors(const VizFrame& frame, const State& state, std::size_t n) {
    return category_colors(frame, state, static_cast<std::int64_t>(n));
}

std::string label_of_code(const Json& v, const std::vector<std::string>& labels) {
    if (v.is_null()) return "nan";
    std::int64_t idx = 0;
    try {
        idx = whole_number(v);
    } catch (const TypeError&) {
        return v.is_string() ? v.get<std::string>() : text_of(v);
    } catch (const ValueError&) {
        return v.is_string() ? v.get<std::string>() : text_of(v);
    }
    if (idx >= 0 && static_cast<std::size_t>(idx) < labels.size()) return labels[static_cast<std::size_t>(idx)];
    return format_int(idx);
}

}  // namespace

// ---- Slice table

namespace {

// The labels of the cells of an x column: a discrete axis's label of each
// code, else the cell's text.
std::vector<std::string> x_labels_of(const VizFrame& frame, const Column& x) {
    std::vector<std::string> out;
    out.reserve(x.size());
    const bool discrete = frame.isXDiscrete && !frame.xDiscreteLabels.empty();
    for (std::size_t row = 0; row < x.size(); ++row) {
        out.push_back(discrete ? label_of_code(x.cell(row), frame.xDiscreteLabels) : x.text(row));
    }
    return out;
}

}  // namespace

std::vector<std::string> _resolve_x_labels(const VizFrame& frame) {
    return x_labels_of(frame, frame.x);
}

SliceTable _prepare_sector_df(const VizFrame& frame) {
    const bool sum_form = frame.yExtent != 0.0;
    SliceTable table;
    table.value_title = sum_form ? frame.yTitle : std::string("Count");
    // x and y are the rows of one table, whichever form reads y.
    if (frame.y.size() != frame.x.size()) throw ValueError("the value lists of the frame differ in length");
    const std::vector<double> y = sum_form ? frame.y.to_numeric() : std::vector<double>();
    // One slice per label, in byte order of the labels: each distinct cell
    // labelled once, a row added to the slice of its label's rank.
    const auto [codes, labels] =
        labels_by_cell<std::string>(frame.x, [&](const Column& cells) { return x_labels_of(frame, cells); });
    const auto [rank, code_of_rank] = label_ranks(labels, [](const std::string& label) { return &label; });
    struct Slice {
        double sum = 0.0;
        std::int64_t count = 0;
        std::size_t first_row = 0;
    };
    std::vector<Slice> slices(code_of_rank.size());
    for (std::size_t row = 0; row < codes.size(); ++row) {
        Slice& slice = slices[rank[codes[row]]];
        if (slice.count++ == 0) slice.first_row = row;
        if (sum_form && !std::isnan(y[row])) slice.sum += y[row];
    }
    for (std::size_t r = 0; r < slices.size(); ++r) {
        table.raw_pairs.emplace_back(labels[code_of_rank[r]], sum_form ? Json(slices[r].sum) : Json(slices[r].count));
    }
    // The order the x channel states: by amount (DECREASING, INCREASING) or
    // by label in natural order; unstated, a polar bar chart's directions,
    // hours or months go round in the order the data give them, a pie's
    // slices by label.
    const std::shared_ptr<models::Channel> x = frame.mark ? frame.mark->x_channel() : nullptr;
    const models::Ordering ordering = x ? x->ordering : models::Ordering::UNDEFINED;
    auto& pairs = table.raw_pairs;
    const auto amount = [](const Json& value) { return value.get<double>(); };
    if (ordering == models::Ordering::DECREASING || ordering == models::Ordering::INCREASING) {
        const bool up = ordering == models::Ordering::INCREASING;
        std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
            return up ? amount(a.second) < amount(b.second) : amount(a.second) > amount(b.second);
        });
    } else if (ordering == models::Ordering::NATURAL) {
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return natural_key(a.first) < natural_key(b.first); });
    } else if (frame.zExtent > 0) {
        // In the order of each slice's first row: the slices stand in rank
        // order here, so a slice's rank is its place.
        std::vector<std::size_t> by_first(pairs.size());
        std::iota(by_first.begin(), by_first.end(), std::size_t{0});
        std::stable_sort(by_first.begin(), by_first.end(),
                         [&](std::size_t a, std::size_t b) { return slices[a].first_row < slices[b].first_row; });
        std::vector<std::pair<std::string, Json>> sorted;
        sorted.reserve(pairs.size());
        for (const std::size_t r : by_first) sorted.push_back(std::move(pairs[r]));
        pairs = std::move(sorted);
    }
    return table;
}

// ---- Charts

std::string total_text(const Json& total) {
    if (total.is_number_integer()) return text_of(total);
    // A whole total is written with all its digits (1234567, not
    // 1.23457e+06), as far as a double holds whole numbers exactly.
    const double value = total.get<double>();
    constexpr double EXACT_WHOLE = 9007199254740992.0;  // 2^53
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < EXACT_WHOLE) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    return format_g(value, 6);
}

std::string css_font_list(std::string_view families) {
    static constexpr std::string_view GENERIC[] = {"serif",        "sans-serif", "monospace", "cursive",
                                                   "fantasy",      "system-ui",  "ui-serif",  "ui-sans-serif",
                                                   "ui-monospace", "math",       "emoji"};
    std::vector<std::string> out;
    const auto add = [&out](std::string name) {
        const auto first = name.find_first_not_of(" \t");
        if (first == std::string::npos) return;
        name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
        // A name quoted in the list already keeps its own quotes.
        if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') &&
            name.back() == name.front()) {
            name = name.substr(1, name.size() - 2);
        }
        const bool generic = std::find(std::begin(GENERIC), std::end(GENERIC), name) != std::end(GENERIC);
        std::string entry;
        if (generic) {
            entry = name;
        } else {
            entry = "'";
            for (const char c : name) {
                if (c == '\'' || c == '\\') entry += '\\';
                entry += c;
            }
            entry += "'";
        }
        if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(std::move(entry));
    };
    std::size_t start = 0;
    while (start <= families.size()) {
        const std::size_t comma = families.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? families.size() : comma;
        add(std::string(families.substr(start, end - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    add("Open Sans");
    add("sans-serif");
    std::string text;
    for (const std::string& entry : out) text += (text.empty() ? "" : ", ") + entry;
    return text;
}

namespace {

// Whether a pie draws a slice of this amount: a finite amount that is not
// negative.
bool drawable_slice(const Json& amount) {
    return amount.is_number() && std::isfinite(amount.get<double>()) && amount.get<double>() >= 0.0;
}

}  // namespace

ConstructionResult _process_pie_echarts(const VizFrame& frame, const State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const SliceTable table = _prepare_sector_df(frame);
    const bool donut = is_donut(frame);
    const std::vector<std::string> colors = slice_colors(frame, state, table.raw_pairs.size());

    Json data = Json::array();
    for (std::size_t i = 0; i < table.raw_pairs.size(); ++i) {
        // A slice that cannot be drawn (a negative or no amount) is neither
        // in the series nor in its legend; each slice keeps its colour.
        if (!drawable_slice(table.raw_pairs[i].second)) continue;
        data.push_back({{"name", neutralize_text(table.raw_pairs[i].first)},
                        {"value", table.raw_pairs[i].second},
                        {"itemStyle", {{"color", colors[i % colors.size()]}}}});
    }
    const std::string title_text = std::string(donut ? "Donut chart : " : "Pie chart : ") + frame.xTitle;
    const std::string slice_word = frame.xTitle.empty() ? std::string("slice") : frame.xTitle;
    Json series = {{"type", "pie"},
                   {"name", frame.xTitle.empty() ? std::string("slices") : neutralize_text(frame.xTitle)},
                   {"radius", donut ? Json::array({"40%", "70%"}) : Json("60%")},
                   {"avoidLabelOverlap", true},
                   // Slices whose amounts sum to 0 are drawn as nothing, not
                   // as equal shares.
                   {"stillShowZeroSum", false},
                   {"data", data},
                   {"label",
                    {{"show", true},
                     {"formatter", "{b}: {d}%"},
                     {"fontSize", 12},
                     {"color", tokens.at("text_primary")},
                     {"fontFamily", tokens.at("font_family")}}},
                   {"labelLine", {{"show", true}}},
                   {"emphasis",
                    {{"itemStyle", {{"shadowBlur", 10}, {"shadowOffsetX", 0}, {"shadowColor", "rgba(0, 0, 0, 0.5)"}}}}}};

    // Without a share to draw, the slices' labels would name nothing.
    const bool any_share = std::any_of(data.begin(), data.end(),
                                       [](const Json& item) { return item["value"].get<double>() > 0.0; });
    if (!any_share) {
        series["label"]["show"] = false;
        series["labelLine"]["show"] = false;
    }

    Json option = echarts_option_head(tokens, title_text, {.renderer = "svg"});
    // The value as the data hold it (a template would print a sum's last
    // binary digit: 0.30000000000000004).
    option["tooltip"] = echarts_tooltip(
        tokens, "item",
        std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) + "return '<b>'+" +
            js_string(html_escape(slice_word)) +
            "+':</b> '+_escHtml(params.name)+'<br/><b>Value:</b> '+_fmtNum(params.value)+' ('+"
            "_fmtNum(params.percent)+'%)';");
    option["legend"] = {{"show", true},
                        {"orient", "horizontal"},
                        {"bottom", tokens.at("figure_margin_bottom")},
                        {"textStyle", legend_text_style(tokens)}};
    option["color"] = colors;
    option["series"] = Json::array({std::move(series)});
    if (donut) {
        Json total = 0;
        for (const Json& item : data) {
            const Json& value = item["value"];
            total = total.is_number_integer() && value.is_number_integer()
                        ? Json(total.get<std::int64_t>() + value.get<std::int64_t>())
                        : Json(total.get<double>() + value.get<double>());
        }
        const std::string font = "14px " + css_font_list(text_of(tokens.at("font_family")));
        option["graphic"] = Json::array({{{"type", "text"},
                                          {"left", "center"},
                                          {"top", "center"},
                                          {"style",
                                           {{"text", "Total: " + total_text(total)},
                                            {"fill", tokens.at("text_primary")},
                                            {"font", font},
                                            {"textAlign", "center"}}}}});
    }
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    // The pie, its labels outside it, stands in a box that ends above the
    // legend at the foot and the legend's title above that (else the
    // lowest slices' labels are written over them); the box leaves as much
    // room at the top, so that its centre, and a donut's total, stay in
    // the middle of the page.
    if (option["legend"].value("show", true) != false) {
        const Json foot = tokens.at("figure_margin_bottom");
        const double room = (foot.is_number() ? foot.get<double>() : 70.0) + kLegendTitleRise + kLegendTitleLine;
        Json& pie = option["series"][0];
        pie["top"] = room;
        pie["bottom"] = room;
    }
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

ConstructionResult _process_polar_bar_echarts(const VizFrame& frame, const State& state) {
    const Json& tokens = themes::get_echarts_theme_tokens(state);
    const SliceTable table = _prepare_sector_df(frame);
    const std::vector<std::string> colors = slice_colors(frame, state, table.raw_pairs.size());
    Json labels = Json::array();
    Json data = Json::array();
    for (std::size_t i = 0; i < table.raw_pairs.size(); ++i) {
        labels.push_back(neutralize_text(table.raw_pairs[i].first));
        data.push_back({{"value", table.raw_pairs[i].second}, {"itemStyle", {{"color", colors[i % colors.size()]}}}});
    }
    const std::string slice_word = frame.xTitle.empty() ? std::string("slice") : frame.xTitle;
    const Json axis_label = {{"color", tokens.at("axis_label")}, {"fontFamily", tokens.at("font_family")}};

    Json option = echarts_option_head(tokens, "Polar bar chart : " + table.value_title + " by " + frame.xTitle, {.renderer = "svg"});
    option["tooltip"] = echarts_tooltip(tokens, "item",
                                         std::string(JSFN_PREFIX) + std::string(JS_TOOLTIP_HELPERS) +
                                             "return '<b>'+" + js_string(html_escape(slice_word)) +
                                             "+':</b> '+_escHtml(params.name)+'<br/><b>'+" +
                                             js_string(html_escape(table.value_title)) +
                                             "+':</b> '+_fmtNum(params.value);");
    option["polar"] = {{"radius", Json::array({30, "80%"})}};
    // The first category's band starts at the start angle and runs
    // clockwise: it is centred at the top (the N of a wind rose north) when
    // the start lies half a band before it.
    const std::size_t bands = labels.size();
    const Json start = bands == 0 ? Json(90) : Json(90.0 + 180.0 / static_cast<double>(bands));
    option["angleAxis"] = {{"type", "category"}, {"data", std::move(labels)}, {"startAngle", start}, {"axisLabel", axis_label}};
    option["radiusAxis"] = {{"name", neutralize_text(table.value_title)},
                            {"nameTextStyle",
                             {{"color", tokens.at("axis_name")},
                              {"fontFamily", tokens.at("font_family")},
                              {"fontSize", tokens.at("font_size_axis_name")}}},
                            {"axisLabel", axis_label}};
    option["legend"] = {{"show", false}};
    option["series"] = Json::array({{{"type", "bar"},
                                     {"coordinateSystem", "polar"},
                                     {"name", neutralize_text(table.value_title)},
                                     {"data", std::move(data)},
                                     {"emphasis",
                                      {{"focus", "series"},
                                       {"itemStyle", {{"shadowBlur", 10}, {"shadowColor", "rgba(0, 0, 0, 0.5)"}}}}}}});
    keyhelpers::apply_legend(option, frame, {.backend = "echarts"});
    return {std::move(option), std::string(KIND_ECHARTS), nullptr, nullptr};
}

// ---- Entry, description, widgets

ConstructionResult process_sector(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                  const std::string& backend) {
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Sector mark does not support backend " + quoted_text(backend) + " \u2014 use 'echarts'");
    }
    if (frame.zExtent > 0) return _process_polar_bar_echarts(frame, state);
    ConstructionResult result = _process_pie_echarts(frame, state);
    std::vector<std::string> left_out;
    bool any_share = false;  // a slice with an amount above 0
    for (const auto& [name, amount] : _prepare_sector_df(frame).raw_pairs) {
        if (!drawable_slice(amount)) {
            left_out.push_back(quoted_text(name) + " (" + text_of(amount) + ")");
        } else if (amount.get<double>() > 0.0) {
            any_share = true;
        }
    }
    const std::string who = frame.mark ? frame.mark->class_name() + " " + quoted_text(frame.mark->name) +
                                             " (id " + std::to_string(frame.mark->id) + ")"
                                       : std::string("Sector mark");
    if (!left_out.empty()) {
        std::string listed;
        for (const std::string& item : left_out) listed += (listed.empty() ? "" : ", ") + item;
        log_warning(state, who + ": " + std::to_string(left_out.size()) +
                               (left_out.size() == 1 ? " slice is" : " slices are") +
                               " left out of the figure and its legend, a pie cannot draw a negative amount: " +
                               listed);
    }
    // Without an amount above 0 there is no share to draw: nothing asked
    // for is drawn.
    if (!any_share) {
        log_error(state, who + " is not drawn as a " + (is_donut(frame) ? "donut" : "pie") +
                             ": no slice has an amount above 0");
    }
    return result;
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    if (markFrame.zExtent > 0) return {"Polar bar chart", {}};
    return {is_donut(markFrame) ? "Donut chart" : "Pie chart", {}};
}

namespace {

Json info_descriptors() {
    return Json::array({{{"type", "info"}, {"title", "SectorNoteTitle"}, {"text", "SectorNote"}}});
}

}  // namespace

Json sector_widget_descriptors(const State& /*state*/, const VizFrame& /*markFrame*/) {
    return info_descriptors();
}

const MarkModule& sector_module() {
    static const MarkModule module{
        .kind = "Sector",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_sector,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State&) { return info_descriptors(); },
    };
    return module;
}

}  // namespace vexo::builder::construction::sector

VEXO_MARK_MODULE_ENTRY(sector, ::vexo::builder::construction::sector::sector_module())
