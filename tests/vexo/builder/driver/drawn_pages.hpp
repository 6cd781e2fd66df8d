// The pages vexo-render --out writes for a generated document, read back:
// its journal, its timeline, the page and what it draws.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "generated_documents.hpp"
#include "vexo/builder/driver/workspace_figures.hpp"

namespace generated {

using nlohmann::json;

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string unescape_html(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), plain);
        }
    }
    return text;
}

// What vexo-render --out writes for a document: the journal, the timeline,
// the page and what it draws.
struct PageRun {
    std::string thrown;
    json journal = json::object();
    json timeline;
    std::string page;                  // figure.html, map.html or cards.html; empty without one
    std::string html;
    std::optional<json> payload;       // the option, the panels or the deck the page draws
    std::vector<std::string> not_drawn;  // the page's list of marks not drawn
};

inline PageRun run_pages(const fs::path& ws, const fs::path& out, const Document& doc, std::optional<json> timestep = {},
                         std::vector<std::pair<std::string, vexo::Json>> settings = {}) {
    PageRun run;
    vexo::builder::FigureRunOptions options;
    options.settings = std::move(settings);
    options.png_width = doc.width;
    options.png_height = doc.height;
    if (timestep) options.timestep = vexo::Json::parse(timestep->dump());
    try {
        const auto result = vexo::builder::write_workspace_figures(ws, out, options);
        run.journal = json::parse(result.journal.dump());
    } catch (const std::exception& error) {
        run.thrown = error.what();
    }
    if (fs::is_regular_file(out / "timeline.json")) run.timeline = json::parse(read_text(out / "timeline.json"));
    for (const char* page : {"figure.html", "map.html", "cards.html"}) {
        if (!fs::is_regular_file(out / page)) continue;
        run.page = page;
        run.html = read_text(out / page);
        const std::string open = R"(<script type="application/json" id="vexo-payload">)";
        if (const std::size_t from = run.html.find(open); from != std::string::npos) {
            const std::size_t to = run.html.find("</script>", from);
            run.payload = json::parse(run.html.substr(from + open.size(), to - from - open.size()));
        }
        // (The cards page lists them among its errors.)
        const std::string list = run.page == "cards.html" ? R"(<section class="errors">)" : R"(<ul id="vexo-not-drawn">)";
        if (const std::size_t from = run.html.find(list); from != std::string::npos) {
            const std::size_t to = run.html.find("</ul>", from);
            for (std::size_t at = run.html.find("<li>", from); at != std::string::npos && at < to;
                 at = run.html.find("<li>", at + 4)) {
                run.not_drawn.push_back(unescape_html(run.html.substr(at + 4, run.html.find("</li>", at) - at - 4)));
            }
        }
        break;
    }
    return run;
}

inline std::vector<json> as_list(const json& value) {
    if (value.is_array()) return {value.begin(), value.end()};
    if (value.is_null()) return {};
    return {value};
}

inline std::vector<json> panels_of(const json& payload) {
    if (payload.contains("panels") && payload["panels"].is_array()) return as_list(payload["panels"]);
    return {payload};
}

}  // namespace generated
