// The information cards of a text mark and their groups.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexo/builder/construction/labelglyph/labelglyph.hpp"
#include "vexo/builder/construction/labelglyph/labelglyph_internal.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/table.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/color.hpp"
#include "vexo/core/keyed_hash.hpp"

namespace vexo::builder::construction::labelglyph {

namespace {

// A cell of the row, or nothing when the table has no such column.
std::optional<Json> cell_of(const Table& df, std::size_t row, std::string_view name) {
    if (!df.has_column(name)) return std::nullopt;
    return df.cell(row, name);
}

// The text a card shows for an x or y value ("" for a missing column).
std::string label_text(const Table& df, std::size_t row, std::string_view name) {
    const std::optional<Json> cell = cell_of(df, row, name);
    return cell ? text_of(*cell) : std::string();
}

// One colour per colour category (at least one), as hex texts; empty when
// the frame has no palette or it cannot be sampled.
std::vector<std::string> card_palette(const VizFrame& frame) {
    std::vector<std::string> out;
    if (!frame.cp) return out;
    try {
        const auto k = static_cast<std::int64_t>(std::max<std::size_t>(1, frame.labelToColor.size()));
        for (const auto& color : frame.cp->category_colors(k)) out.push_back(color.getHexValue());
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

// The palette colour of a colour value: the entry at its whole number,
// floor-modulo the palette's size; none when the value is no whole number.
// An infinite value fails (OverflowError).
std::string palette_color(const std::vector<std::string>& palette, const Json& value) {
    std::int64_t index = 0;
    try {
        index = whole_number(value);
    } catch (const ValueError&) {
        return "";
    } catch (const TypeError&) {
        return "";
    }
    return palette[static_cast<std::size_t>(floor_mod(index, static_cast<std::int64_t>(palette.size())))];
}

// The relative luminance of a "#rrggbb" or "rgb[a](r, g, b[, a])" colour
// (the web's contrast guidelines' definition; a translucent one as laid on
// white); none for another text.
std::optional<double> luminance(const std::string& colour) {
    double rgb[3] = {0, 0, 0};
    double alpha = 1.0;
    if (colour.size() == 7 && colour[0] == '#' &&
        colour.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        for (int c = 0; c < 3; ++c) rgb[c] = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16);
    } else if (std::sscanf(colour.c_str(), "rgba(%lf, %lf, %lf, %lf)", &rgb[0], &rgb[1], &rgb[2], &alpha) < 3 &&
               std::sscanf(colour.c_str(), "rgb(%lf, %lf, %lf)", &rgb[0], &rgb[1], &rgb[2]) < 3) {
        return std::nullopt;
    }
    alpha = std::clamp(alpha, 0.0, 1.0);
    double out = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
        const double v = (std::clamp(rgb[c], 0.0, 255.0) * alpha + 255.0 * (1.0 - alpha)) / 255.0;
        out += weights[c] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return out;
}

// The text colour that reads best on a background: white or black,
// whichever has the larger contrast with it (at least 4.5 : 1 on any
// background); white when the background's colour cannot be read.
std::string text_color_on(const std::string& background) {
    const std::optional<double> l = luminance(background);
    if (!l) return "#FFFFFF";
    const double on_white = 1.05 / (*l + 0.05);
    const double dark = *luminance("#000000");
    const double on_dark = (*l + 0.05) / (dark + 0.05);
    return on_dark > on_white ? "#000000" : "#FFFFFF";
}

// The numbers of the cards written in one form: with two decimals when any
// of them has a fraction (or is too large to be written whole), else as
// whole numbers; thousands grouped. A value that rounds to zero is "0"
// or "0.00", never "-0.00".
std::string shared_form(double x, bool with_decimals) {
    if (!with_decimals) return _format_number(x);
    std::string text = format_grouped(x, 2, ",");
    if (text == "-0.00") text = "0.00";
    return text;
}

// A date-time value (epoch nanoseconds) as a card shows it: the date, with
// the time of day when it has one ("1953-01-20", "2024-03-01 08:30").
std::string date_time_text(double nanoseconds) {
    if (!std::isfinite(nanoseconds) || std::fabs(nanoseconds) > 9.2e18) return _format_number(nanoseconds);
    std::string text = datetime_text(static_cast<std::int64_t>(std::llround(nanoseconds)));
    if (text.size() != 19) return text;
    if (text.ends_with(" 00:00:00")) return text.substr(0, 10);
    return text.ends_with(":00") ? text.substr(0, 16) : text;
}

}  // namespace

ConstructionResult _process_text_html(const VizFrame& frame, const std::shared_ptr<const Table>& df, bool has_x,
                                      bool has_y, bool has_z, bool has_color) {
    Json groups_out = Json::array();
    if (!df || df->num_rows() == 0 || df->num_columns() == 0) {
        return ConstructionResult{std::move(groups_out), std::string(KIND_HTML), {}, {}};
    }
    const Table& table = *df;
    const std::size_t rows = table.num_rows();

    const std::vector<std::string> palette = has_color ? card_palette(frame) : std::vector<std::string>{};
    const std::string z_title =
        has_z && !frame.zTitle.empty() && frame.zTitle != "EMPTY" ? frame.zTitle : std::string();

    vexo::KeyedMap<std::string, std::string> chip_colors;
    if (has_y) {
        std::size_t distinct = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            const std::string text = label_text(table, row, "y");
            if (chip_colors.contains(text)) continue;
            chip_colors.emplace(text, std::string(CHIP_PALETTE[distinct % CHIP_PALETTE.size()]));
            ++distinct;
        }
    }

    // A date-time value is shown as a date; text (a value drawn as
    // categories), a flag and a number that is not finite as they read.
    const bool z_is_time = frame.zDataType == "DATETIME";
    bool with_decimals = false;
    if (has_z && !z_is_time) {
        for (std::size_t row = 0; row < rows; ++row) {
            const std::optional<Json> cell = cell_of(table, row, "z");
            const std::optional<double> number = internal::card_number(cell.value_or(Json(0)));
            if (number && std::isfinite(*number) && (*number != std::trunc(*number) || std::fabs(*number) >= 1e15)) {
                with_decimals = true;
            }
        }
    }

    Json all_cards = Json::array();
    for (std::size_t row = 0; row < rows; ++row) {
        std::string color;
        if (!palette.empty() && has_color) {
            if (const std::optional<Json> value = cell_of(table, row, "color")) color = palette_color(palette, *value);
        }
        Json card = Json::object();
        card["color"] = !color.empty() ? color : std::string(DEFAULT_CARD_COLORS[row % DEFAULT_CARD_COLORS.size()]);
        card["text_color"] = text_color_on(card["color"].get<std::string>());
        if (has_x) card["label"] = label_text(table, row, "x");
        if (has_y) {
            const std::string sub_label = label_text(table, row, "y");
            card["sub_label"] = sub_label;
            card["sub_label_color"] = chip_colors.at(sub_label);
        }
        if (has_z) {
            const Json cell = cell_of(table, row, "z").value_or(Json(nullptr));
            const std::optional<double> number =
                cell.is_boolean() ? std::nullopt : internal::card_number(cell);
            if (cell.is_null()) {
                card["value"] = nullptr;
                card["formatted_value"] = "N/A";
            } else if (!number) {
                card["value"] = cell;
                // A flag as its file wrote it (TRUE, False), through the column.
                card["formatted_value"] = cell.is_string() ? cell.get<std::string>() : table.column("z").text(row);
            } else if (z_is_time) {
                card["value"] = *number;
                card["formatted_value"] = date_time_text(*number);
            } else {
                card["value"] = *number;
                card["formatted_value"] = std::isfinite(*number) ? shared_form(*number, with_decimals)
                                                                 : _format_number(*number);
            }
        }
        card["z_title"] = z_title;
        if (!has_x && !has_y && !has_z) card["is_text_only"] = true;
        if (!has_x && !has_y && has_z) card["label"] = z_title;
        if (has_x && !has_y && !has_z) card["is_text_only"] = true;
        all_cards.push_back(std::move(card));
    }

    if (has_x && has_y) {
        OrderedMap<std::string, Json> groups;
        for (Json& card : all_cards) {
            const std::string key = card.at("label").get<std::string>();
            if (groups.find(key) == groups.end()) {
                groups[key] = {{"group_label", key}, {"z_title", z_title}, {"cards", Json::array()}};
            }
            groups[key]["cards"].push_back(std::move(card));
        }
        for (auto& [key, group] : groups) groups_out.push_back(std::move(group));
    } else {
        groups_out.push_back({{"group_label", ""}, {"z_title", z_title}, {"cards", std::move(all_cards)}});
    }
    return ConstructionResult{std::move(groups_out), std::string(KIND_HTML), {}, {}};
}

}  // namespace vexo::builder::construction::labelglyph
