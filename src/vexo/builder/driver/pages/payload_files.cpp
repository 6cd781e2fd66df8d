// graph.json and cards.html: the network and text-card payloads beside a page.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "vexo/builder/driver/pages/figurepages.hpp"
#include "vexo/core/escape.hpp"

namespace vexo::builder {

namespace fs = std::filesystem;

namespace {

// The class names here are the ones card_html and write_html_cards put on their elements, so a
// rename has to be made in both places. The text reaches the page as an argument of fmt::format,
// not as part of its format string, which is why its braces stand single.
constexpr std::string_view kCardStyle = R"CSS(body { margin: 16px; font-family: sans-serif; background: #ffffff; color: #222222; }
h1 { font-size: 20px; }
h2 { font-size: 16px; margin: 16px 0 8px; }
.groups { display: grid; grid-template-columns: repeat(auto-fill, minmax(340px, 1fr)); gap: 8px 32px; align-items: start; }
.group.wide { grid-column: 1 / -1; }
.cards { display: flex; flex-wrap: wrap; gap: 12px; }
.card { min-width: 160px; padding: 12px 16px; border-radius: 8px; background: #4c72b0; color: #ffffff; }
.label { font-weight: bold; }
.chip { display: inline-block; margin-top: 4px; padding: 1px 8px; border-radius: 10px; font-size: 12px; }
.value { font-size: 24px; margin-top: 6px; }
.title { font-size: 12px; }
.legend { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; margin: 0 0 8px; }
.legend-title { font-weight: bold; font-size: 13px; }
.badge { padding: 2px 10px; border-radius: 10px; font-size: 12px; }
.errors { margin: 8px 0 16px; padding: 8px 16px; border-radius: 8px; background: #fff3f3; color: #a00000; }
#vexo-status { position: fixed; right: 4px; bottom: 2px; font: 11px monospace; color: #999999; })CSS";

// A colour the engine wrote ("#4C72B0", "rgba(76, 114, 176, 0.8)"), or ""
// for anything else, so no text can leave a style attribute's value.
std::string safe_color(const Json& card, const char* key) {
    // Compiled once, on the first call. regex_match has to cover the whole text, so "#4C72B0"
    // passes while "#4C72B0; top: 0" gives "". Neither form admits a quote, a semicolon or an
    // angle bracket, and callers rely on that when they paste the result into a style unescaped.
    static const std::regex pattern(R"(#[0-9A-Fa-f]{3,8}|rgba?\([0-9.,% ]+\))");
    const auto found = card.find(key);
    if (found == card.end() || !found->is_string()) return "";
    const std::string text = found->get<std::string>();
    return std::regex_match(text, pattern) ? text : "";
}

// White or black, whichever has the larger contrast with a colour that
// safe_color passed (the web's contrast guidelines' luminance; a
// translucent colour as laid on white); white for one it cannot read.
std::string ink_on(const std::string& colour) {
    double rgb[3] = {0, 0, 0};
    double alpha = 1.0;
    if (colour.size() == 7 && colour[0] == '#') {
        // Two hex digits per channel, at offsets 1, 3 and 5: "#4C72B0" gives 76, 114 and 176.
        for (int c = 0; c < 3; ++c) rgb[c] = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16);
    } else if (std::sscanf(colour.c_str(), "rgba(%lf, %lf, %lf, %lf)", &rgb[0], &rgb[1], &rgb[2], &alpha) < 3 &&
               std::sscanf(colour.c_str(), "rgb(%lf, %lf, %lf)", &rgb[0], &rgb[1], &rgb[2]) < 3) {
        return "#FFFFFF";
    }
    // The pattern in safe_color checks characters, not ranges, so alpha is clamped here and the
    // channels below.
    alpha = std::clamp(alpha, 0.0, 1.0);
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    double luminance = 0.0;
    for (int c = 0; c < 3; ++c) {
        // Each channel is laid on white before it is made linear: 76 at alpha 0.8 becomes 76 * 0.8
        // + 255 * 0.2 = 111.8, or about 0.438 of full scale. The weights add up to 1, so luminance
        // stays between 0 and 1.
        const double v = (std::clamp(rgb[c], 0.0, 255.0) * alpha + 255.0 * (1.0 - alpha)) / 255.0;
        luminance += weights[c] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    // Contrast is (lighter + 0.05) / (darker + 0.05), with white at luminance 1 and black at 0.
    // "#4C72B0" has a luminance of about 0.167, giving about 4.8 against white and 4.3 against
    // black, so its ink is white. The choice turns to black just above 0.179, and a tie stays
    // white.
    const double on_white = 1.05 / (luminance + 0.05);
    const double on_black = (luminance + 0.05) / 0.05;
    return on_black > on_white ? "#000000" : "#FFFFFF";
}

// The escaped text of a card field: a text as it is, another value in its
// JSON form, "" when absent or null.
std::string field_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return "";
    // Escaping happens here, so callers insert the result as it is; escaping it again would show
    // the entities as text.
    return html_escape(found->is_string() ? found->get<std::string>() : found->dump());
}

// One card as a div. Its style is built from safe_color results alone and its texts come from
// field_text, so both go into the markup without further escaping. With no usable colour the style
// attribute is empty and the .card rule of kCardStyle applies.
std::string card_html(const Json& card) {
    std::string style;
    if (const std::string background = safe_color(card, "color"); !background.empty()) {
        style += "background: " + background + ";";
    }
    if (const std::string color = safe_color(card, "text_color"); !color.empty()) {
        style += " color: " + color + ";";
    }
    std::string html = fmt::format("<div class=\"card\" style=\"{}\">", style);
    // Presence decides here, so a null label still draws an empty div; z_title below is tested by
    // its text instead and leaves nothing behind when empty.
    if (card.contains("label")) html += fmt::format("<div class=\"label\">{}</div>", field_text(card, "label"));
    if (card.contains("sub_label")) {
        const std::string chip = safe_color(card, "sub_label_color");
        std::string chip_style;
        // The ink is chosen only together with a background of the chip's own. Without one the
        // chip shows the card's background and inherits its text colour.
        if (!chip.empty()) chip_style += "background: " + chip + "; color: " + ink_on(chip) + ";";
        html += fmt::format("<span class=\"chip\"{}>{}</span>",
                            chip_style.empty() ? "" : " style=\"" + chip_style + "\"", field_text(card, "sub_label"));
    }
    if (card.contains("formatted_value")) {
        html += fmt::format("<div class=\"value\">{}</div>", field_text(card, "formatted_value"));
    }
    if (!field_text(card, "z_title").empty()) {
        html += fmt::format("<div class=\"title\">{}</div>", field_text(card, "z_title"));
    }
    return html + "</div>\n";
}

}  // namespace

fs::path write_graph_payload(const WriteFolder& dir, const Json& payload) {
    write_json_file(dir, "graph.json", payload);
    return dir.path() / "graph.json";
}

fs::path write_graph_payload(const fs::path& dir, const Json& payload) {
    // The temporary folder lasts until the call returns, and the returned path is a value of its
    // own, so it outlives the folder.
    return write_graph_payload(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), payload);
}

fs::path write_html_cards(const fs::path& dir, const Json& groups, std::string_view title, const Json& errors,
                          const Json& page, const Json& keys) {
    return write_html_cards(WriteFolder(dir, WriteFolder::Missing::Create, WriteFolder::Owner::Own), groups, title, errors, page, keys);
}

// Gathers the whole page in memory and writes it once at the end. Errors, keys or groups that are
// not an array are left out, and the page is still written.
fs::path write_html_cards(const WriteFolder& dir, const Json& groups, std::string_view title, const Json& errors,
                          const Json& page, const Json& keys_in) {
    std::string body;
    // ---- The build's errors first, so a failed mark does not pass for an
    // empty one. Cards drawn beside errors are an incomplete page, as a
    // figure page whose list names marks not drawn; errors alone its error.
    std::string status = "ok";
    if (errors.is_array() && !errors.empty()) {
        body += "<section class=\"errors\">\n<h2>Errors</h2>\n<ul>\n";
        for (const Json& error : errors) {
            const std::string text = error.is_string() ? error.get<std::string>() : error.dump();
            // Only the first error gets in: after it the status begins with "error: " and no
            // longer equals "ok". It is kept raw here and escaped once, when the page is put
            // together.
            if (status == "ok") status = "error: " + text;
            body += fmt::format("<li>{}</li>\n", html_escape(text));
        }
        body += "</ul>\n</section>\n";
        // One group with a non-empty card list is enough. The is_object test comes before the
        // iterator is used, since a group that is no object has only end() to offer.
        const bool cards_drawn = groups.is_array() && std::any_of(groups.begin(), groups.end(), [](const Json& group) {
            const auto cards = group.is_object() ? group.find("cards") : group.end();
            return group.is_object() && cards != group.end() && cards->is_array() && !cards->empty();
        });
        if (cards_drawn) {
            // Replaces the first error's text: one error reads "incomplete: 1 mark is not drawn",
            // three read "incomplete: 3 marks are not drawn".
            status = fmt::format("incomplete: {} {} not drawn", errors.size(), errors.size() == 1 ? "mark is" : "marks are");
        }
    }
    // The keys to the card colours, then the groups of cards.
    const std::size_t after_errors = body.size();
    std::string keys;
    if (keys_in.is_array()) {
        for (const Json& key : keys_in) {
            const auto badges = key.is_object() ? key.find("legend") : key.end();
            if (!key.is_object() || badges == key.end() || !badges->is_array()) continue;
            keys += "<div class=\"legend\">";
            if (const std::string heading = field_text(key, "legend_title"); !heading.empty()) {
                keys += fmt::format("<span class=\"legend-title\">{}</span>", heading);
            }
            for (const Json& badge : *badges) {
                if (!badge.is_object()) continue;
                std::string style;
                if (const std::string color = safe_color(badge, "color"); !color.empty()) {
                    style += "background: " + color + "; color: " + ink_on(color) + ";";
                }
                keys += fmt::format("<span class=\"badge\" style=\"{}\">{}</span>", style,
                                    field_text(badge, "label"));
            }
            keys += "</div>\n";
        }
    }
    // The groups fill the page's width in columns; a group of more cards
    // than two side by side takes a row of its own.
    if (groups.is_array()) {
        body += "<div class=\"groups\">\n";
        for (const Json& group : groups) {
            if (!group.is_object()) continue;
            const auto cards = group.find("cards");
            // Three cards make a group wide, two do not. A group without a card list is still
            // drawn, with its heading and an empty row.
            const bool wide = cards != group.end() && cards->is_array() && cards->size() > 2;
            body += wide ? "<section class=\"group wide\">\n" : "<section class=\"group\">\n";
            if (const std::string label = field_text(group, "group_label"); !label.empty()) {
                body += fmt::format("<h2>{}</h2>\n", label);
            }
            body += "<div class=\"cards\">\n";
            if (cards != group.end() && cards->is_array()) {
                for (const Json& card : *cards) {
                    if (card.is_object()) body += card_html(card);
                }
            }
            body += "</div>\n</section>\n";
        }
        body += "</div>\n";
    }
    // The offset was taken before the groups were appended, so the keys land between errors and
    // groups. Nothing may change the length of the errors' part in between; without errors the
    // offset is 0.
    body.insert(after_errors, keys);
    const std::string escaped_title = html_escape(title);
    // The page's own colours (a theme's), after the default ones.
    std::string page_style;
    if (const std::string background = safe_color(page, "background"); !background.empty()) {
        page_style += "body { background: " + background + "; }\n";
    }
    if (const std::string text = safe_color(page, "text"); !text.empty()) {
        page_style += "body { color: " + text + "; }\n";
    }
    // The page style {4} follows the default {1} because, of two body rules of equal weight, the
    // later one wins.
    dir.write("cards.html", fmt::format("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                      "<title>{0}</title>\n<style>\n{1}\n{4}</style>\n</head>\n<body>\n<h1>{0}</h1>\n"
                                      "{2}<div id=\"vexo-status\">{3}</div>\n</body>\n</html>\n",
                                      escaped_title, kCardStyle, body, html_escape(status), page_style));
    return dir.path() / "cards.html";
}

}  // namespace vexo::builder
