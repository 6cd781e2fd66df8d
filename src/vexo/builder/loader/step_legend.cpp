// The axis titles of a frame and the document's legend texts and records.
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vexo/builder/helpers.hpp"
#include "vexo/builder/loader/framesteps.hpp"

namespace vexo::builder {

namespace {

// Fills a frame's slot titles, figure texts and legend records from a mark and its document. The
// titles come first and need only the mark: each channel's label goes through format_label, which
// calls upper_first for the capital. The rest needs a legend in the document, whose four lists
// become JSON records that replace the frame's lists whole. Label and legend texts pass
// neutralize_text, and finished records neutralize_json, before the frame stores them.
std::string upper_first(const std::string& text) {
    if (text.empty()) return text;
    std::int32_t i = 0;
    UChar32 c = 0;
    // Moves i past the first code point, so i is then the byte offset of the untouched remainder.
    // Malformed UTF-8 gives a negative c, and the text comes back unchanged.
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    if (c < 0) return text;
    UChar source[2];
    std::int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    // Upper case can be longer than its source: "ß" becomes "SS", so "ßa" gives "SSa". A result
    // that overflows the buffer sets a failing status, and the original text is returned.
    UChar upper[16];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t upper_length = u_strToUpper(upper, 16, source, source_length, "", &status);
    if (U_FAILURE(status)) return text;
    char utf8[64];
    std::int32_t utf8_length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8_length, upper, upper_length, &status);
    if (U_FAILURE(status)) return text;
    return std::string(utf8, static_cast<std::size_t>(utf8_length)) +
           text.substr(static_cast<std::size_t>(i));
}

}  // namespace

// --------------------------------------------------------------- names

std::string format_label(const std::optional<std::string>& label) {
    if (!label || label->empty()) return "";
    std::string text = *label;
    // Runs before the capital is set: "unit_price" becomes "unit price", then "Unit price". With a
    // leading underscore the first character is a space, so "_id" gives " id".
    std::replace(text.begin(), text.end(), '_', ' ');
    return upper_first(text);
}

// -------------------------------------------------------------- legend

void compute_legend(const models::ChartDoc* doc, VizFrame& vf, const models::Mark& mark) {
    const auto title = [](const std::shared_ptr<models::Channel>& channel) -> std::string {
        // An unbound slot gets this literal, while a bound channel without a label gets
        // format_label's empty string.
        if (!channel || !channel->field()) return "EMPTY";
        return neutralize_text(format_label(channel->label));
    };
    vf.xTitle = title(mark.x_channel());
    vf.yTitle = title(mark.y_channel());
    vf.zTitle = title(mark.z_channel());
    vf.sizeTitle = title(mark.size_channel());
    vf.colorTitle = title(mark.color_channel());
    // Without a legend the titles above are still set, and the figure texts and lists keep what
    // the frame already held.
    if (doc == nullptr || !doc->legend) return;
    const models::Legend& lg = *doc->legend;
    vf.figureTitle = neutralize_text(lg.title);
    vf.figureDescription = neutralize_text(lg.description);

    std::vector<Json> lines;
    // An absent list counts as empty, so the frame's list is cleared rather than left as it was.
    for (const auto& item : lg.referenceLines().value_or(std::vector<models::ReferenceLine>{})) {
        Json r = Json::object();
        r["axis"] = std::string(to_text(item.axis));
        r["value"] = item.value;
        r["label"] = item.label;
        r["style"] = std::string(to_text(item.style));
        r["color"] = item.color;
        // Neutralized last, once all the record's fields are in place.
        lines.push_back(neutralize_json(std::move(r)));
    }
    vf.referenceLines = std::move(lines);

    std::vector<Json> shapes;
    for (const auto& item : lg.referenceShapes().value_or(std::vector<models::ReferenceShape>{})) {
        Json r = Json::object();
        r["type"] = std::string(to_text(item.type));
        r["x0"] = item.x0;
        r["y0"] = item.y0;
        r["x1"] = item.x1;
        r["y1"] = item.y1;
        r["label"] = item.label;
        r["color"] = item.color;
        r["opacity"] = item.opacity;
        shapes.push_back(neutralize_json(std::move(r)));
    }
    vf.referenceShapes = std::move(shapes);

    std::vector<Json> relative;
    for (const auto& item : lg.relativeLines().value_or(std::vector<models::RelativeLine>{})) {
        Json r = Json::object();
        r["x0"] = item.x0;
        r["y0"] = item.y0;
        r["x1"] = item.x1;
        r["y1"] = item.y1;
        r["label"] = item.label;
        r["style"] = std::string(to_text(item.style));
        r["color"] = item.color;
        relative.push_back(neutralize_json(std::move(r)));
    }
    vf.relativeLines = std::move(relative);

    std::vector<Json> notes;
    for (const auto& item : lg.annotations.value_or(std::vector<models::TextAnnotation>{})) {
        Json r = Json::object();
        r["text"] = item.text;
        r["x"] = item.x;
        r["y"] = item.y;
        // An unset z or showarrow is written as null, so every note carries the same keys.
        r["z"] = item.z ? Json(*item.z) : Json(nullptr);
        r["showarrow"] = item.showarrow ? Json(*item.showarrow) : Json(nullptr);
        notes.push_back(neutralize_json(std::move(r)));
    }
    vf.annotations = std::move(notes);
}

}  // namespace vexo::builder
