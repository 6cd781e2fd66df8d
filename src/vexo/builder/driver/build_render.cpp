/*
 * Takes a specification through parsing, figure building and reduction to a single object for
 * display. The const char* form only wraps its argument and hands over to the main render, which
 * runs the stages in a fixed order: engine, frames, theme, figures, merge. The state carries the
 * theme and the journal between them, and the theme is settled before frames_to_figures receives
 * that state. The two result lists, objects and kinds, are then read side by side to choose
 * between a merged chart, a deck and the first figure.
 */
#include "vexo/builder/driver/build_render.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "vexo/builder/driver/build.hpp"
#include "vexo/builder/driver/deckbuilder.hpp"
#include "vexo/builder/driver/shared_chart.hpp"
#include "vexo/builder/frame/scenejournal.hpp"
#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/builder/styling/plotfuse.hpp"
#include "vexo/builder/themes/theme.hpp"

namespace vexo::builder {

namespace {

// A figure without a kind takes no part in the test.
bool all_echarts(const std::vector<std::optional<std::string>>& kinds) {
    // An empty list passes as well, so figures with no recorded kinds go down the chart branch.
    return std::all_of(kinds.begin(), kinds.end(), [](const auto& k) { return !k || *k == "echarts"; });
}

bool any_map(const std::vector<std::optional<std::string>>& kinds) {
    return std::any_of(kinds.begin(), kinds.end(), [](const auto& k) { return k && *k == "map"; });
}

// The map figures, paired with their kinds position by position (pairing
// stops at the end of the shorter list).
Json map_layers(const std::vector<construction::BackendObject>& objects,
                const std::vector<std::optional<std::string>>& kinds) {
    Json layers = Json::array();
    const std::size_t n = std::min(objects.size(), kinds.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!kinds[i] || *kinds[i] != "map") continue;
        if (const Json* layer = std::get_if<Json>(&objects[i])) layers.push_back(*layer);
    }
    return layers;
}

// The journal's errors so far (an empty array without a journal).
Json journal_errors(const State& state) {
    const Json journal = state.get("scenejournal");
    if (journal.is_object() && journal.contains("errors") && journal["errors"].is_array()) return journal["errors"];
    return Json::array();
}

}  // namespace

construction::BackendObject render(const char* spec, std::shared_ptr<DataEngine> loomwright, State* state,
                                   const std::string& theme, const MarkTable* table) {
    // std::string cannot be built from a null pointer, so null becomes an empty ChartDoc pointer
    // and is left to the parse stage to report.
    const SpecInput input = spec == nullptr ? SpecInput(std::shared_ptr<models::ChartDoc>())
                                            : SpecInput(std::string(spec));
    return render(input, std::move(loomwright), state, theme, table);
}

construction::BackendObject render(const SpecInput& spec, std::shared_ptr<DataEngine> loomwright, State* state,
                                   const std::string& theme, const MarkTable* table) {
    VizLoader loader;
    // The engine goes in before parsing, because the frames are built in that same call.
    if (loomwright) loader.set_engine(std::move(loomwright));
    try {
        parse_and_load_frames(loader, spec);
    } catch (const BuildError& error) {
        // The failure, why its marks are not drawn and its cause (an engine
        // that did not start, a data set the engine could not read), each
        // an entry of its own in the journal.
        if (state != nullptr) {
            std::vector<std::string> texts = build_error_texts(error);
            for (const std::string& text : loader.user_errors()) {
                // The search runs over the growing list, so a loader text is added once even when
                // the loader repeats it: texts A and B with loader errors B, C and C give A, B, C.
                if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
            }
            for (const std::string& text : texts) log_error(*state, text);
        }
        // A bare throw passes on the same exception object, with its nested cause.
        throw;
    }

    State own_state;
    State& st = state != nullptr ? *state : own_state;
    if (!st.contains("PlotTheme")) st.set("PlotTheme", theme);
    const Json asked_theme = st.get("PlotTheme");
    // An empty or non-string theme raises no warning; only a name missing from the palette map
    // does.
    if (asked_theme.is_string() && !asked_theme.get<std::string>().empty() &&
        !themes::theme_palette_map().contains(asked_theme.get<std::string>())) {
        std::string names;
        for (const auto& [name, palettes] : themes::theme_palette_map()) names += (names.empty() ? "" : ", ") + name;
        log_warning(st, "Theme '" + asked_theme.get<std::string>() + "': there is no such theme (" + names +
                            "); the default theme is used");
    }

    FrameList frames = loader.current_frame() ? *loader.current_frame() : FrameList{};
    // A caller's state may already hold errors from earlier builds, so only those past this count
    // belong to this one. With 2 before and 3 after, the message below quotes entry 2 alone.
    const std::size_t errors_before = journal_errors(st).size();
    FigureLists lists = frames_to_figures(frames, st, nullptr, table);
    auto& objects = lists.vizObjects;
    const auto& kinds = lists.objectTypes;
    if (objects.empty()) {
        const Json errors = journal_errors(st);
        if (errors.size() > errors_before) {
            std::string text = "No figure was built:";
            for (std::size_t i = errors_before; i < errors.size(); ++i)
                text += " " + (errors[i].is_string() ? errors[i].get<std::string>() : errors[i].dump());
            throw BuildError(BuildFailure::construction, text);
        }
        return std::monostate{};
    }

    if (all_echarts(kinds)) {
        std::vector<Json> options;
        options.reserve(objects.size());
        for (const auto& object : objects) {
            const Json* option = std::get_if<Json>(&object);
            // A null takes the place of an object that is not Json, which keeps options in step
            // with objects and mark_names.
            options.push_back(option != nullptr ? *option : Json(nullptr));
        }
        // The figures are the frames' when every frame gave one (a frame
        // that failed or was passed over gives none): each then names its
        // series in the merged chart by its mark.
        if (objects.size() == frames.size()) {
            std::vector<std::string> mark_names;
            for (const auto& frame : frames) mark_names.push_back(frame && frame->mark ? frame->mark->name : std::string());
            name_series_by_mark(options, mark_names);
        }
        std::vector<std::size_t> unsmoothed;
        Json merged = mergeEcharts(options, &unsmoothed);
        const Json& tokens = themes::get_echarts_theme_tokens(st);
        legend_of_shared_chart(merged, options, tokens.value("figure_margin_bottom", Json()));
        // Each entry is an index into the merged series, not into options, so the name is read
        // from the merged chart.
        for (const std::size_t at : unsmoothed) {
            const Json& series = merged["series"][at];
            const std::string name = series.value("name", Json("")).is_string() ? series["name"].get<std::string>() : "";
            log_message(st, unsmoothed_line_note(name.empty() ? std::string("A line") : "The line '" + name + "'"));
        }
        themes::apply_figure_layout(merged, tokens);
        return merged;
    }
    if (any_map(kinds)) {
        // The view is worked out in a statement of its own, since the next line moves the layers
        // away.
        Json layers = map_layers(objects, kinds);
        Json view = deck::fit_layers_view(layers);
        return deck::make_deck(std::move(layers), std::move(view));
    }
    // objects is a reference into lists, so the return would copy without the explicit move.
    return std::move(objects.front());
}

}  // namespace vexo::builder
