/*
 * Adds a frame's titles and reference marks to an existing ECharts option, and separately breaks
 * long titles into lines. apply_legend checks the backend and passes on to _apply_legend_echarts,
 * which edits the caller's Json in place: first a caption over the colour legend, then the title,
 * then the marks in the cartesian series. The two entry builders turn the frame's reference
 * records into mark entries, which are built once and copied into the series. Titles and labels go
 * through neutralize_text or neutralize_json on their way into the option. wrap_title works on its
 * own and measures in code points, not bytes.
 */
#include "vexo/builder/styling/keyhelpers.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/helpers.hpp"
#include "vexo/core/errors.hpp"
#include "vexo/core/ordered_map.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::keyhelpers {

namespace {

// ---- Characters of a UTF-8 text

// One character: its bytes in the text and its code point. A byte that
// starts no valid sequence is a character of its own (code point = byte).
struct Char {
    // A view into the caller's text, not a copy, so that text must outlive the Char and any Line
    // built from it.
    std::string_view bytes;
    char32_t code;
};

// The pieces laid end to end give back the input byte for byte, because each step advances by
// exactly the length it recorded; broken input is kept, not dropped.
std::vector<Char> characters(std::string_view text) {
    std::vector<Char> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = 1;
        char32_t code = lead;
        // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong
        // forms, and those above 0xF4 would pass 0x10FFFF. They all stay single characters, as
        // ASCII does.
        if (lead >= 0xC2 && lead <= 0xF4) {
            len = lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4);
            // The mask strips the length bits of the lead byte, and each continuation byte then
            // adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            code = lead & (lead < 0xE0 ? 0x1Fu : (lead < 0xF0 ? 0x0Fu : 0x07u));
            // A sequence cut off by the end of the text is ruled out here, before the loop reads
            // the bytes after the lead.
            bool valid = i + len <= text.size();
            for (std::size_t k = 1; valid && k < len; ++k) {
                const auto cont = static_cast<unsigned char>(text[i + k]);
                if ((cont & 0xC0u) != 0x80u) valid = false;
                code = (code << 6) | (cont & 0x3Fu);
            }
            // Two-byte forms need no check, as a lead of 0xC2 already gives at least 0x80. E0 80
            // 80 decodes to 0 and is refused here.
            if (valid && ((len == 3 && code < 0x800) || (len == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
                valid = false;  // overlong or out of range
            }
            // Only the lead byte is used up, so reading resumes at the very next byte: E2 followed
            // by "A" gives two characters, and the "A" is not lost.
            if (!valid) {
                len = 1;
                code = lead;
            }
        }
        out.push_back({text.substr(i, len), code});
        i += len;
    }
    return out;
}

// White space as the title splitter sees it: the Unicode space separators
// and the characters of the bidirectional classes WS, S and B.
bool is_space(char32_t c) {
    // No-break spaces (0xA0, 0x202F) split words here too, while the zero width space 0x200B lies
    // just past the 0x2000 range and does not.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

using Line = std::vector<std::string_view>;  // characters of one line

std::string join_chars(Line::const_iterator first, Line::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) out.append(*it);
    return out;
}

// ---- Json helpers

// The value under `key`, or `fallback` when the key is missing (a present
// null is kept).
Json get_or(const Json& object, const char* key, Json fallback) {
    // The result is a value of its own, so callers may go on changing the object they read from.
    auto it = object.find(key);
    return it == object.end() ? std::move(fallback) : *it;
}

// The value under a required key; KeyError naming it.
const Json& require(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw KeyError(std::string("'") + key + "'");
    return *it;
}

// Items of the reference lists must be objects.
const Json& as_record(const Json& item) {
    if (!item.is_object()) {
        throw AttributeError("a legend entry is a " + type_name_of(item) + ", not an object");
    }
    return item;
}

// The quoted form of a text in messages: single quotes, or double quotes
// when the text holds a single quote and no double quote.
std::string repr_text(std::string_view text) {
    // A text holding both kinds of quote stays in single quotes, with its single quotes escaped by
    // a backslash.
    const bool use_double =
        text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
    const char quote = use_double ? '"' : '\'';
    std::string out(1, quote);
    for (char c : text) {
        if (c == '\\' || c == quote) out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    out.push_back(quote);
    return out;
}

const OrderedMap<std::string, std::string>& echarts_style_map() {
    // Built on the first call and kept for the life of the program, so references and iterators
    // into it stay valid.
    static const OrderedMap<std::string, std::string> table = {
        {"DOTTED", "dotted"},
        {"DASHED", "dashed"},
        {"SOLID", "solid"},
    };
    return table;
}

bool is_cartesian(const Json& type) {
    // A type that is not text counts as not cartesian; testing it first also keeps get_ref below
    // from throwing on a mismatch.
    if (!type.is_string()) return false;
    const auto& types = detail::CARTESIAN_2D_SERIES_TYPES;
    return std::find(types.begin(), types.end(), type.get_ref<const std::string&>()) != types.end();
}

// The "data" of a series' markLine or markArea, as a list (empty when
// either is absent).
Json existing_data(const Json& series, const char* key) {
    auto mark = series.find(key);
    if (mark == series.end()) return Json::array();
    if (!mark->is_object()) {
        throw AttributeError("a legend mark is a " + type_name_of(*mark) + ", not an object");
    }
    auto data = mark->find("data");
    if (data == mark->end()) return Json::array();
    // Only a missing "data" counts as empty; a present null ends up here and throws.
    if (!data->is_array()) {
        throw TypeError("can only concatenate list (not \"" + type_name_of(*data) + "\") to list");
    }
    return *data;
}

}  // namespace

// Works in three passes: split into words, pack words greedily into lines, then cut lines that are
// still too long. With max_chars 10, "alpha beta gamma" packs "alpha beta" (5 + 1 + 4 = 10) and
// leaves "gamma" for the next line.
std::string wrap_title(std::string_view text, std::size_t max_chars, std::string_view sep) {
    // A cut takes max_chars - 1 characters plus a hyphen. With 1 it would take none and the loop
    // below would never end; with 0 the subtraction would wrap around.
    if (max_chars < 2) throw ValueError("max_chars must be at least 2");
    if (text.empty()) return std::string(text);
    const std::vector<Char> chars = characters(text);
    // A text that fits comes back with its white space untouched; only longer texts have their
    // runs collapsed to one space. A longer text of nothing but white space yields an empty
    // result.
    if (chars.size() <= max_chars) return std::string(text);

    // Words at runs of white space.
    std::vector<Line> words;
    Line current;
    for (const Char& c : chars) {
        if (is_space(c.code)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is cleared before the next word
            // is collected.
            current.clear();
        } else {
            current.push_back(c.bytes);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));

    // Greedy packing, one space between words.
    std::vector<Line> lines;
    for (Line& word : words) {
        // A word longer than max_chars can never satisfy this, nor can anything join it
        // afterwards, so every over-long line is a single word.
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= max_chars) {
            // The views in a line normally point into the text; this one points to a literal,
            // which lives as long as the program.
            lines.back().push_back(" ");
            lines.back().insert(lines.back().end(), word.begin(), word.end());
        } else {
            lines.push_back(std::move(word));
        }
    }

    // Over-long lines (single words) are cut with hyphens.
    std::string out;
    bool first = true;
    const auto emit = [&](std::string piece) {
        if (!first) out.append(sep);
        first = false;
        out += piece;
    };
    for (const Line& line : lines) {
        auto rest = line.begin();
        // A word of exactly max_chars stays whole. With max_chars 5, "abcdefg" becomes "abcd-" and
        // "efg"; at least two characters remain after any cut.
        while (static_cast<std::size_t>(line.end() - rest) > max_chars) {
            const auto cut = rest + static_cast<std::ptrdiff_t>(max_chars - 1);
            emit(join_chars(rest, cut) + "-");
            rest = cut;
        }
        emit(join_chars(rest, line.end()));
    }
    return out;
}

Json _echarts_markline_entries(const VizFrame& frame) {
    Json out = Json::array();
    const auto& styles = echarts_style_map();
    for (const Json& item : frame.referenceLines) {
        const Json& line = as_record(item);
        const Json axis = get_or(line, "axis", nullptr);
        // Style names match in upper case only; an unknown name or a value that is not text keeps
        // "dotted".
        const Json style = get_or(line, "style", "DOTTED");
        std::string line_type = "dotted";
        if (style.is_string()) {
            auto found = styles.find(style.get<std::string>());
            if (found != styles.end()) line_type = found->second;
        }
        const Json label = get_or(line, "label", "");
        const Json color = get_or(line, "color", "#888888");

        Json entry = Json::object();
        entry["lineStyle"] = Json::object();
        entry["lineStyle"]["type"] = line_type;
        entry["lineStyle"]["color"] = color;
        entry["label"] = Json::object();
        entry["label"]["show"] = truthy(label);
        entry["label"]["formatter"] = neutralize_json(label);
        entry["label"]["color"] = color;
        // The value is required only inside these two branches, so a line with another axis, or
        // none, is skipped even when it has no value.
        if (axis == "X") {
            entry["xAxis"] = require(line, "value");
        } else if (axis == "Y") {
            entry["yAxis"] = require(line, "value");
        } else {
            continue;  // lines on other axes have no ECharts mark line
        }
        out.push_back(std::move(entry));
    }
    return out;
}

Json _echarts_markarea_entries(const VizFrame& frame) {
    Json out = Json::array();
    for (const Json& item : frame.referenceShapes) {
        const Json& shape = as_record(item);
        const Json color = get_or(shape, "color", "#888888");
        const Json label = get_or(shape, "label", "");

        // A mark area is a pair of opposite corners. The first corner carries the style and label
        // for the whole area, the second only its position.
        Json first = Json::object();
        first["xAxis"] = require(shape, "x0");
        first["yAxis"] = require(shape, "y0");
        first["itemStyle"] = Json::object();
        // With a transparent fill only the border is drawn, and the data under the area stays
        // visible.
        first["itemStyle"]["color"] = "transparent";
        first["itemStyle"]["borderColor"] = color;
        first["itemStyle"]["borderWidth"] = 1;
        first["label"] = Json::object();
        first["label"]["show"] = truthy(label);
        first["label"]["formatter"] = neutralize_json(label);
        first["label"]["color"] = color;

        Json second = Json::object();
        second["xAxis"] = require(shape, "x1");
        second["yAxis"] = require(shape, "y1");

        out.push_back(Json::array({std::move(first), std::move(second)}));
    }
    return out;
}

void apply_legend(Json& target, const VizFrame& frame, const ApplyLegendOptions& options) {
    // No backend means echarts. The check comes before any edit, so a refused call leaves the
    // target as it was.
    if (options.backend.has_value() && *options.backend != "echarts") {
        throw ValueError("apply_legend only supports 'echarts', got " + repr_text(*options.backend));
    }
    _apply_legend_echarts(target, frame);
}

// Stage 3 returns early when there is nothing to mark, so a step that must run for every option
// belongs before it.
void _apply_legend_echarts(Json& option, const VizFrame& frame) {
    if (!option.is_object()) {
        throw AttributeError("the option is a " + type_name_of(option) + ", not an object");
    }

    // Stage 1: the caption of the colour channel, above a shown legend.
    const std::string& color_title = frame.colorTitle;
    if (!color_title.empty() && color_title != "EMPTY") {
        const Json legend = get_or(option, "legend", nullptr);
        // The legend must state "show" itself; without that key it counts as not shown and gets no
        // caption.
        const bool shown = legend.is_object() && legend.contains("show") && truthy(legend.at("show"));
        if (shown) {
            const Json graphic = get_or(option, "graphic", nullptr);
            bool present = false;
            if (truthy(graphic)) {
                if (graphic.is_number() || graphic.is_boolean()) {
                    throw TypeError("the option's graphic is a " + type_name_of(graphic) + ", not a list");
                }
                if (graphic.is_array()) {
                    // The fixed id marks a caption added earlier, so a second run over the same
                    // option does not add another.
                    present = std::any_of(graphic.begin(), graphic.end(), [](const Json& element) {
                        if (!element.is_object()) return false;
                        auto id = element.find("id");
                        return id != element.end() && id->is_string() &&
                               id->get_ref<const std::string&>() == detail::COLOR_TITLE_ID;
                    });
                }
            }
            if (!present) {
                // The distance counts from the lower edge, so adding 30 lifts the caption: the
                // default 70 gives 100, and 12.5 gives 42.5. A text such as "10%" cannot be added
                // to and falls back to 70. Integers stay integers.
                Json bottom = get_or(legend, "bottom", 70);
                if (!bottom.is_number()) bottom = 70;
                Json caption_bottom = bottom.is_number_float() ? Json(bottom.get<double>() + 30.0)
                                                               : Json(bottom.get<std::int64_t>() + 30);
                const Json text_style = get_or(legend, "textStyle", Json::object());
                if (!text_style.is_object()) {
                    throw AttributeError("a text style is a " + type_name_of(text_style) + ", not an object");
                }

                Json element = Json::object();
                element["id"] = std::string(detail::COLOR_TITLE_ID);
                element["type"] = "text";
                element["bottom"] = std::move(caption_bottom);
                element["left"] = "center";
                Json style = Json::object();
                style["text"] = neutralize_text(color_title);
                style["fill"] = get_or(text_style, "color", "#B9B8CE");
                style["fontFamily"] = get_or(text_style, "fontFamily", "Inter Tight, Open Sans, sans-serif");
                style["fontSize"] = get_or(text_style, "fontSize", 11);
                style["fontWeight"] = "600";
                style["textAlign"] = "right";
                element["style"] = std::move(style);

                if (!option.contains("graphic")) option["graphic"] = Json::array();
                Json& elements = option["graphic"];
                if (!elements.is_array()) {
                    throw AttributeError("the graphic elements are a " + type_name_of(elements) + ", not a list");
                }
                elements.push_back(std::move(element));
            }
        }
    }

    // Stage 2: the figure title and subtitle.
    if (!option.contains("title") || !option["title"].is_object()) option["title"] = Json::object();
    // Empty frame texts write nothing, so a text or subtext already in the option survives.
    Json& title = option["title"];
    if (!frame.figureTitle.empty()) title["text"] = neutralize_text(frame.figureTitle);
    if (!frame.figureDescription.empty()) title["subtext"] = neutralize_text(frame.figureDescription);

    // Stage 3: reference lines and areas in every cartesian series.
    if (!option.contains("series") || option["series"].is_null()) return;
    Json& raw_series = option["series"];
    if (raw_series.is_array() && raw_series.empty()) return;
    // Both lists are built before any series is touched, so a bad reference record throws while
    // the series are still unchanged.
    const Json mark_lines = _echarts_markline_entries(frame);
    const Json mark_areas = _echarts_markarea_entries(frame);
    if (mark_lines.empty() && mark_areas.empty()) return;

    const auto finish = [&](Json& series) {
        if (!series.is_object()) return;
        auto type = series.find("type");
        // Series without a cartesian type are passed over silently, since the entries are placed
        // by xAxis and yAxis values.
        if (type == series.end() || !is_cartesian(*type)) return;
        if (!mark_lines.empty()) {
            Json data = existing_data(series, "markLine");
            // Marks the series already had come first. The new entries are copied, not moved,
            // because the same lists serve every series.
            data.insert(data.end(), mark_lines.begin(), mark_lines.end());
            Json mark = Json::object();
            mark["silent"] = true;
            // Removes the symbols ECharts otherwise draws at the ends of a mark line.
            mark["symbol"] = "none";
            mark["data"] = std::move(data);
            // The whole mark is replaced: of an earlier markLine only the data list, copied above,
            // carries over.
            series["markLine"] = std::move(mark);
        }
        if (!mark_areas.empty()) {
            Json data = existing_data(series, "markArea");
            data.insert(data.end(), mark_areas.begin(), mark_areas.end());
            Json mark = Json::object();
            mark["silent"] = true;
            mark["data"] = std::move(data);
            series["markArea"] = std::move(mark);
        }
    };
    // A lone series object is handled like a list of one; other kinds of value fall through finish
    // unchanged.
    if (raw_series.is_array()) {
        for (Json& series : raw_series) finish(series);
    } else {
        finish(raw_series);
    }
}

}  // namespace vexo::builder::keyhelpers
