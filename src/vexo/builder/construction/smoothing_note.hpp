// How a figure that smooths its data by default says so: a sentence of
// what was smoothed, by how much, and which setting turns it off, written
// into the build journal and under the figure's title (header only: a
// module that includes it links vexo_helpers and vexo_scenejournal).
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexo/builder/construction/finite_span.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/helpers.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/text.hpp"

namespace vexo::builder::construction {

// The smallest and largest finite value; nullopt when there is none.
inline std::optional<std::pair<double, double>> finite_range(const std::vector<double>& values) {
    FiniteSpan span;
    for (const double v : values) span.take(v);
    return span.span();
}

// A number as a short text: whole from 100 on ("1234567"), else three
// significant digits ("0.45", "2.5"); "-0" is written "0".
inline std::string short_number(double value) {
    if (value == 0.0) return "0";
    if (std::isfinite(value) && std::fabs(value) >= 100.0 && std::fabs(value) < 1e15) {
        const std::string text = format_fixed(value, 0);
        return text == "-0" ? "0" : text;
    }
    return format_g(value, 3);
}

// The text in lines of at most `width` characters, broken at blanks (a
// longer word keeps a line of its own); a line break of its own stays.
inline std::string wrap_words(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        if (text[start] == '\n') {
            out += '\n';
            line = 0;
            ++start;
            continue;
        }
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (line > 0 && line + 1 + word.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        start = end < text.size() && text[end] == '\n' ? end : end + 1;
    }
    return out;
}

// "values of 94–195 are drawn as 117–141" from the ranges before and after
// the smoothing; empty when either has no finite value.
inline std::string range_change(const std::vector<double>& before, const std::vector<double>& after,
                                const std::string& what) {
    const auto from = finite_range(before);
    const auto to = finite_range(after);
    if (!from || !to) return "";
    return what + " of " + short_number(from->first) + "\u2013" + short_number(from->second) +
           " are drawn as " + short_number(to->first) + "\u2013" + short_number(to->second);
}

// Writes `note` under the option's title as its subtext (in lines that fit
// the figure), after what the subtext already holds.
inline void note_under_title(Json& option, const std::string& note) {
    if (note.empty()) return;
    if (!option.contains("title") || !option["title"].is_object()) option["title"] = Json::object();
    Json& title = option["title"];
    const auto found = title.find("subtext");
    const std::string before = found != title.end() && found->is_string() ? found->get<std::string>() : "";
    const std::string lines = wrap_words(note, 120);
    title["subtext"] = neutralize_text(before.empty() ? lines : before + "\n" + lines);
    // Lines apart: ECharts sets several lines of a subtext on top of each
    // other without a line height.
    Json& style = title["subtextStyle"];
    if (!style.is_object()) style = Json::object();
    if (!style.contains("lineHeight")) style["lineHeight"] = 16;
}

// Writes `note` into the journal as a message and under the option's title
// (note_under_title).
inline void tell_smoothing(Json& option, State& state, const std::string& note) {
    if (note.empty()) return;
    log_message(state, note);
    note_under_title(option, note);
}

}  // namespace vexo::builder::construction
