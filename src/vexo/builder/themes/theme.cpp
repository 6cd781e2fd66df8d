#include "vexo/builder/themes/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vexo/core/errors.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/palettes/presets.hpp"

namespace vexo::builder::themes {

namespace {

using models::ColorPaletteCategory;
using models::ColorPaletteName;

constexpr const char* PAPER_BG = "#fef8ef";
constexpr const char* PAPER_GRID = "rgba(140,120,90,0.55)";
constexpr const char* PAPER_AXIS = "#4a3728";
constexpr const char* PAPER_FONT = "Lora, 'Source Serif Pro', Georgia, 'Times New Roman', serif";
constexpr const char* ECHARTS_FONT = "Inter Tight, Open Sans, sans-serif";

// The keys of a theme's own entries, in order; each theme below lists its
// values in this order.
constexpr std::size_t N_THEME_KEYS = 20;
constexpr std::array<const char*, N_THEME_KEYS> THEME_KEYS = {
    "font_family", "font_size_base", "font_size_axis_name", "font_size_title", "font_size_subtitle",
    "background",  "text_primary",   "text_secondary",      "axis_line",       "axis_label",
    "axis_name",   "split_line",     "title_text",          "subtitle_text",   "legend_text",
    "tooltip_bg",  "tooltip_text",   "tooltip_border",      "visualmap_text",  "grid_border",
};
using ThemeValues = std::array<Json, N_THEME_KEYS>;

// Grid paddings and margin, shared by every theme.
Json layout_tokens() {
    Json out = Json::object();
    out["figure_padding_top"] = 120;
    out["figure_padding_right"] = "12%";
    out["figure_padding_bottom"] = 110;
    out["figure_padding_left"] = "5%";
    out["figure_margin_bottom"] = 70;
    return out;
}

// Geometry of the colour scale and its title, shared by every theme.
Json visualmap_geometry() {
    Json out = Json::object();
    out["visualmap_right"] = 20;
    out["visualmap_top"] = "middle";
    out["visualmap_align"] = "right";
    out["visualmap_item_width"] = 28;
    out["visualmap_item_height"] = 400;
    out["visualmap_precision"] = 2;
    out["visualmap_n_stops"] = 32;
    out["visualmap_title_right"] = 18;
    out["visualmap_title_top"] = "middle";
    out["visualmap_title_rotation"] = -1.5707963267948966;
    out["visualmap_title_font_size"] = 12;
    out["visualmap_title_font_weight"] = "600";
    return out;
}

Json make_theme(const ThemeValues& values, const Json& layout, const Json& geometry) {
    Json out = Json::object();
    for (std::size_t i = 0; i < N_THEME_KEYS; ++i) out[THEME_KEYS[i]] = values[i];
    for (const auto& [key, value] : layout.items()) out[key] = value;
    for (const auto& [key, value] : geometry.items()) out[key] = value;
    return out;
}

Json build_theme_table() {
    const Json layout = layout_tokens();
    const Json geometry = visualmap_geometry();
    Json table = Json::object();
    // clang-format off
    table["deep_blue"] = make_theme({
        ECHARTS_FONT, 11, 12, 16, 11,
        "transparent", "#EEF1FA", "#B9B8CE", "#B9B8CE", "#B9B8CE",
        "#B9B8CE", "#484753", "#EEF1FA", "#B9B8CE", "#B9B8CE",
        "#373765", "#ffffff", "rgba(180, 180, 200, 0.4)", "#B9B8CE", "#484753",
    }, layout, geometry);
    table["white"] = make_theme({
        ECHARTS_FONT, 11, 12, 16, 11,
        "#ffffff", "#1a1a1a", "#555555", "rgba(0,0,0,0.18)", "#555555",
        "#333333", "#d0d0d0", "#1a1a1a", "#6b7280", "#444444",
        "rgba(50,50,50,0.85)", "#ffffff", "rgba(0,0,0,0.08)", "#555555", "#e5e5e5",
    }, layout, geometry);
    table["paper"] = make_theme({
        PAPER_FONT, 13, 13, 18, 12,
        PAPER_BG, "#2a1f14", PAPER_AXIS, PAPER_AXIS, "#6b5744",
        PAPER_AXIS, PAPER_GRID, "#2a1f14", "#6b5744", PAPER_AXIS,
        "rgba(50,35,20,0.88)", "#f5ead8", "rgba(180,160,130,0.4)", PAPER_AXIS, PAPER_GRID,
    }, layout, geometry);
    table["grey"] = make_theme({
        ECHARTS_FONT, 11, 12, 16, 11,
        "#333", "#eeeeee", "#aaaaaa", "#eeeeee", "#eeeeee",
        "#eeeeee", "#aaaaaa", "#eeeeee", "#aaaaaa", "#eeeeee",
        "rgba(20,20,20,0.9)", "#eeeeee", "rgba(200,200,200,0.3)", "#eeeeee", "#aaaaaa",
    }, layout, geometry);
    table["dark"] = make_theme({
        ECHARTS_FONT, 11, 12, 16, 11,
        "#111111", "#e8e8e8", "#9a9a9a", "#555555", "#9a9a9a",
        "#c4c4c4", "#3a3a3a", "#f4f4f4", "#9a9a9a", "#c4c4c4",
        "rgba(30,30,30,0.92)", "#f4f4f4", "rgba(120,120,120,0.4)", "#c4c4c4", "#2a2a2a",
    }, layout, geometry);
    // clang-format on
    return table;
}

// A token by key; KeyError naming it when the theme lacks it.
const Json& token(const ThemeTokens& tokens, const char* key) {
    if (!tokens.is_object()) throw TypeError("theme tokens must be an object");
    auto it = tokens.find(key);
    if (it == tokens.end()) throw KeyError(std::string("'") + key + "'");
    return *it;
}

// Numeric addition of two token values: integers stay integers, any
// floating-point operand makes a float, booleans count as 0 and 1.
Json add_numbers(const Json& a, const Json& b) {
    const auto integral = [](const Json& v) { return v.is_number_integer() || v.is_boolean(); };
    const auto as_int = [](const Json& v) -> std::int64_t {
        return v.is_boolean() ? (v.get<bool>() ? 1 : 0) : v.get<std::int64_t>();
    };
    if (integral(a) && integral(b)) return as_int(a) + as_int(b);
    if ((a.is_number() || a.is_boolean()) && (b.is_number() || b.is_boolean())) {
        const auto as_double = [&](const Json& v) {
            return v.is_number_float() ? v.get<double>() : static_cast<double>(as_int(v));
        };
        return as_double(a) + as_double(b);
    }
    throw TypeError("cannot add a value of type '" + type_name_of(a) + "' to one of type '" + type_name_of(b) +
                    "'");
}

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void set_default(Json& object, const char* key, Json value) {
    if (!object.contains(key)) object[key] = std::move(value);
}

}  // namespace

const Json& echarts_theme_tokens() {
    static const Json table = build_theme_table();
    return table;
}

std::string theme_name(const State* state) {
    const std::string fallback(detail::DEFAULT_THEME);
    if (state == nullptr) return fallback;
    const Json value = state->get("PlotTheme");
    if (!truthy(value) || !value.is_string()) return fallback;
    std::string name = value.get<std::string>();
    return echarts_theme_tokens().contains(name) ? name : fallback;
}

const ThemeTokens& get_echarts_theme_tokens(const State* state) {
    return echarts_theme_tokens()[theme_name(state)];
}

const OrderedMap<std::string, ThemePaletteEntry>& theme_palette_map() {
    static const OrderedMap<std::string, ThemePaletteEntry> table = [] {
        using C = ColorPaletteCategory;
        using N = ColorPaletteName;
        OrderedMap<std::string, ThemePaletteEntry> out;
        out.insert_or_assign("deep_blue", {{C::QUALITATIVE, N::VAPORWAVE}, {C::SEQUENTIAL, N::VIRIDIS_STD}});
        out.insert_or_assign("white",
                             {{C::QUALITATIVE, N::ECHARTS_MACARONS}, {C::SEQUENTIAL, N::VIRIDIS_PLASMA}});
        out.insert_or_assign(
            "paper", {{C::QUALITATIVE, N::ECHARTS_VINTAGE}, {C::SEQUENTIAL, N::SUNSET_SUNRISE_DIVERGING}});
        out.insert_or_assign("dark", {{C::QUALITATIVE, N::ECHARTS_DARK}, {C::SEQUENTIAL, N::VIRIDIS_PLASMA}});
        out.insert_or_assign("grey", {{C::QUALITATIVE, N::ECHARTS_GREY}, {C::SEQUENTIAL, N::VIRIDIS_STD}});
        return out;
    }();
    return table;
}

bool is_theme_auto_palette(const models::ColorPalette* palette) {
    if (palette == nullptr) return false;
    const auto& names = detail::SENTINEL_PALETTE_NAMES;
    return std::find(names.begin(), names.end(), palette->name) != names.end();
}

std::shared_ptr<models::ColorPalette> resolve_theme_palette(const State* state,
                                                            models::ColorPaletteCategory kind) {
    const auto& table = theme_palette_map();
    const ThemePaletteEntry& palettes = table.at(theme_name(state));
    auto chosen = palettes.find(kind);
    const ColorPaletteName name =
        chosen != palettes.end() ? chosen->second : palettes.at(ColorPaletteCategory::QUALITATIVE);
    const ColorPaletteCategory category = palettes::palette_registry().at(name).category;
    return std::make_shared<models::ColorPalette>(
        models::ColorPalette::Init{.id = 1, .name = name, .type = category});
}

namespace {

// The width of the first category label of an axis as drawn: about 6.5
// pixels a character in ECharts' 12 pixel font, for at most the 30
// characters that a turned label is cut to.
double first_label_width(const Json& axis) {
    const auto data = axis.find("data");
    if (data == axis.end() || !data->is_array() || data->empty()) return 0.0;
    const Json& first = data->front();
    const std::string text = first.is_string() ? first.get<std::string>()
                             : first.is_object() && first.contains("value") ? first["value"].dump()
                                                                           : first.dump();
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return 6.5 * static_cast<double>(std::min<std::size_t>(characters, 30));
}

// Whether an axis's labels are turned (a "rotate" other than 0).
bool turned_labels(const Json* axis) {
    if (axis == nullptr || !axis->is_object()) return false;
    const auto label = axis->find("axisLabel");
    if (label == axis->end() || !label->is_object()) return false;
    const auto rotate = label->find("rotate");
    return rotate != label->end() && rotate->is_number() && rotate->get<double>() != 0;
}

// How far from its axis line an axis's name in the middle reaches: its gap,
// its line and a margin; none for an axis without such a name. With
// `past_labels`, from the outer edge of its tick labels, which the name's
// gap clears by 18 pixels (their 8 from the line and 10 beyond them).
std::optional<double> axis_name_room(const Json* axis, bool past_labels) {
    if (axis == nullptr || !axis->is_object()) return std::nullopt;
    const auto text_of = [&](const char* key) {
        const auto found = axis->find(key);
        return found != axis->end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const auto gap = axis->find("nameGap");
    if (text_of("nameLocation") != "middle" || text_of("name").empty() || gap == axis->end() || !gap->is_number()) {
        return std::nullopt;
    }
    double font = 14.0;
    if (const auto style = axis->find("nameTextStyle"); style != axis->end() && style->is_object()) {
        if (const auto size = style->find("fontSize"); size != style->end() && size->is_number()) {
            font = size->get<double>();
        }
    }
    return (past_labels ? std::min(18.0, gap->get<double>()) : gap->get<double>()) + font * 1.3 + 8.0;
}

// The legend's distance from the foot of the page.
double legend_foot(const ThemeTokens& tokens) {
    const Json margin = token(tokens, "figure_margin_bottom");
    return margin.is_number() ? margin.get<double>() : 70.0;
}

}  // namespace

// The keys apply_figure_layout may add to an option.
constexpr std::size_t kLayoutKeys = 4;

void apply_figure_layout(Json& option, const ThemeTokens& tokens) {
    if (!option.is_object()) {
        throw AttributeError("the option is a " + type_name_of(option) + ", not an object");
    }
    // Room for the keys added below first: growing the option's entries
    // by an insertion would copy its series, data and all.
    json_object_reserve(option, option.size() + kLayoutKeys);
    const Json pad_top = token(tokens, "figure_padding_top");
    const Json pad_right = token(tokens, "figure_padding_right");
    const Json pad_bottom = token(tokens, "figure_padding_bottom");

    // A legend shows unless its "show" is exactly false; a list of legends
    // or any other non-object counts as none.
    const Json* legend = member(option, "legend");
    const bool has_legend =
        legend != nullptr && legend->is_object() &&
        !(legend->contains("show") && (*legend)["show"].is_boolean() && !(*legend)["show"].get<bool>());

    // A colour scale counts unless every one of them is hidden ("show"
    // exactly false): a hidden one takes no room.
    const Json* visual_map = member(option, "visualMap");
    const auto hidden = [](const Json& scale) {
        return scale.is_object() && scale.contains("show") && scale["show"].is_boolean() && !scale["show"].get<bool>();
    };
    bool has_visual_map = visual_map != nullptr && truthy(*visual_map);
    if (has_visual_map && visual_map->is_array()) {
        has_visual_map = std::any_of(visual_map->begin(), visual_map->end(), [&](const Json& s) { return !hidden(s); });
    } else if (has_visual_map) {
        has_visual_map = !hidden(*visual_map);
    }

    // A slider counts only as an object item of a "dataZoom" list.
    bool has_slider = false;
    if (const Json* zoom = member(option, "dataZoom"); zoom != nullptr && truthy(*zoom)) {
        if (zoom->is_number() || zoom->is_boolean()) {
            throw TypeError("the option's dataZoom is a " + type_name_of(*zoom) + ", not a list");
        }
        if (zoom->is_array()) {
            for (const Json& item : *zoom) {
                if (!item.is_object()) continue;
                auto type = item.find("type");
                if (type != item.end() && *type == "slider") {
                    has_slider = true;
                    break;
                }
            }
        }
    }

    if (const Json* grid = member(option, "grid"); grid != nullptr && !grid->is_object()) {
        throw AttributeError("the option's grid is a " + type_name_of(*grid) + ", not an object");
    }
    if (!option.contains("grid")) option["grid"] = Json::object();
    Json& grid = option["grid"];

    set_default(grid, "borderColor", token(tokens, "grid_border"));
    set_default(grid, "borderWidth", 1);
    set_default(grid, "top", pad_top);
    Json bottom = pad_bottom;
    if (has_legend || has_slider) {
        bottom = add_numbers(add_numbers(token(tokens, "figure_margin_bottom"), pad_bottom),
                             Json(has_slider ? 30 : 0));
    }
    // The name in the middle of the (first) x axis lies its gap below the
    // axis line, past the tick labels: where the gap, the name's line and
    // the legend (with its title) below them take more than the default
    // bottom margin, the grid leaves room for all of them.
    // Turned x labels reach down and to the left of their ticks, the first
    // of them past the y axis: the grid then holds its labels inside its
    // margins (ECharts' containLabel), which leave room for the names
    // beyond the labels.
    const Json* x_axis = member(option, "xAxis");
    if (x_axis != nullptr && x_axis->is_array()) x_axis = x_axis->empty() ? nullptr : &(*x_axis)[0];
    const Json* y_axis = member(option, "yAxis");
    if (y_axis != nullptr && y_axis->is_array()) y_axis = y_axis->empty() ? nullptr : &(*y_axis)[0];
    const bool turned = turned_labels(x_axis);
    if (turned) set_default(grid, "containLabel", true);
    if (auto name_room = axis_name_room(x_axis, turned); name_room && bottom.is_number()) {
        // The legend's title is centred 30 pixels above the legend's foot.
        const double under = has_legend ? legend_foot(tokens) + 30.0 + 8.0 : 12.0;
        const double needed = std::ceil(*name_room + under + (has_slider ? 30.0 : 0.0));
        if (needed > bottom.get<double>() || turned) bottom = static_cast<std::int64_t>(needed);
    }
    set_default(grid, "bottom", std::move(bottom));
    if (has_visual_map) set_default(grid, "right", pad_right);

    // The name in the middle of the (first) y axis lies its gap beyond the
    // axis line: where the gap and the name's line take more than the
    // default left margin (a tenth of the 800 pixels wide page), the grid
    // leaves room for both.
    double left = 0.0;
    if (const auto name_room = axis_name_room(y_axis, turned)) left = std::ceil(*name_room);
    // ECharts holds the height of turned labels inside the grid, not their
    // reach to the left: the first label, turned 45 degrees from its tick,
    // reaches about its width times cos 45 degrees past the y axis.
    if (turned) left = std::max(left, std::ceil(first_label_width(*x_axis) * 0.7071 + 12.0));
    if (left > 80.0 || (turned && left > 0)) set_default(grid, "left", static_cast<std::int64_t>(left));

    if (has_legend) set_default(option["legend"], "type", "scroll");

    // A value axis labels whole numbers below ten thousand without a
    // thousands separator, so an axis of years reads 1990, not 1,990;
    // larger numbers keep it, and numbers of any magnitude stay short. An
    // axis with its own formatter keeps that. Every kind of axis an
    // ECharts figure has takes it (a 3D axis without a type is a value
    // axis).
    for (const char* key : {"xAxis", "yAxis", "xAxis3D", "yAxis3D", "zAxis3D", "radiusAxis", "angleAxis",
                            "singleAxis", "parallelAxis"}) {
        const auto found = option.find(key);
        if (found == option.end()) continue;
        const bool typeless_is_value = std::string_view(key).ends_with("3D") || std::string_view(key) == "parallelAxis";
        const auto label_values = [typeless_is_value](Json& axis) {
            if (!axis.is_object()) return;
            const Json type = axis.value("type", Json());
            if (!(type == "value" || (type.is_null() && typeless_is_value))) return;
            Json& label = axis["axisLabel"];
            if (label.is_null()) label = Json::object();
            if (label.is_object() && !label.contains("formatter"))
                label["formatter"] = std::string(ECHARTS_AXIS_NUMBER_FORMATTER_JS);
        };
        if (found->is_array()) {
            for (Json& axis : *found) label_values(axis);
        } else {
            label_values(*found);
        }
    }

    // A continuous colour key labels its numbers by the same rules (ECharts
    // would write every value to the key's decimals: a year as 2014.00).
    // A key with its own formatter (dates) keeps it.
    if (const auto keys = option.find("visualMap"); keys != option.end()) {
        const auto label_key = [](Json& key) {
            if (!key.is_object() || key.value("type", Json()) != "continuous" || key.contains("formatter")) return;
            key["formatter"] = echarts_key_formatter_of(key);
        };
        if (keys->is_array()) {
            for (Json& key : *keys) label_key(key);
        } else {
            label_key(*keys);
        }
    }
}

std::string echarts_key_formatter_of(const Json& key) {
    const Json precision = key.value("precision", Json(0));
    const int decimals = precision.is_number() ? static_cast<int>(std::clamp(precision.get<double>(), 0.0, 20.0)) : 0;
    const Json low = key.value("min", Json());
    const Json high = key.value("max", Json());
    return low.is_number() && high.is_number()
               ? echarts_key_number_formatter_js(decimals, low.get<double>(), high.get<double>())
               : echarts_key_number_formatter_js(decimals);
}

std::string echarts_key_number_formatter_js(int precision) {
    return std::string(
               R"js(__JSFN__var v = params;if (typeof v !== 'number' || !isFinite(v)) return v == null ? '' : String(v);)js"
               R"js(if (Number.isInteger(v) && Math.abs(v) < 10000) return String(v);)js"
               R"js(var a = Math.abs(v);if (v !== 0 && (a >= 1e15 || a < 1e-4)) {)js"
               R"js(  var t = (+v.toPrecision(15)).toExponential().split('e');)js"
               R"js(  return t[0] + 'e' + (t[1].charAt(0) === '+' ? t[1].slice(1) : t[1]);})js") +
           "return echarts.format.addCommas(v.toFixed(" + std::to_string(std::clamp(precision, 0, 20)) + "));";
}

std::string echarts_key_number_formatter_js(int precision, double low, double high) {
    const double span = high - low;
    if (!std::isfinite(span) || !(span > 0.0)) return echarts_key_number_formatter_js(precision);
    // Two significant digits of a quarter of the span tell the key's
    // values apart; a value nearer 0 than a billionth of the span is 0
    // (the end of a contour's or surface's colour bar at 1.3e-24, rounding
    // left over from the smoothing).
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(span / 4.0))), 0, 20);
    return std::string(
               R"js(__JSFN__var v = params;if (typeof v !== 'number' || !isFinite(v)) return v == null ? '' : String(v);)js") +
           "if (Math.abs(v) < " + format_g(span * 1e-9, 3) + ") v = 0;" +
           R"js(if (Number.isInteger(v) && Math.abs(v) < 10000) return String(v);)js"
           R"js(var a = Math.abs(v);if (v !== 0 && (a >= 1e15 || a < 1e-4)) {)js"
           R"js(  var t = (+v.toPrecision(3)).toExponential().split('e');)js"
           R"js(  return t[0] + 'e' + (t[1].charAt(0) === '+' ? t[1].slice(1) : t[1]);})js"
           "return echarts.format.addCommas(v.toFixed(" + std::to_string(decimals) + "));";
}

}  // namespace vexo::builder::themes
