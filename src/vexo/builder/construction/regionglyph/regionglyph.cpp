// The choropleth entry, its description and panel, and the module's C entry.
#include "vexo/builder/construction/regionglyph/regionglyph.hpp"

#include "vexo/builder/frame/journalbridge.hpp"

namespace vexo::builder::construction::regionglyph {

namespace jb = journalbridge;

// An unsupported back end is not an error: the warning is logged and the same deck.gl layer is
// built, so callers must be ready for a map result whatever they asked for.
ConstructionResult process_choropleth(VizFrame& frame, State& state, ViewContext*, const std::string& backend) {
    jb::logger().logp(jb::levels().INFO, "Processing Choropleth mark with backend: " + backend);
    if (backend != BACKEND_DECKGL) {
        jb::logger().logp(jb::levels().WARNING,
                          "Backend '" + backend + "' not supported for Choropleth. Falling back to deckgl.");
    }
    return process_choropleth_deckgl(frame, state);
}

MarkDescription describe_mark(const VizFrame&, const std::string&) {
    return MarkDescription{.display_name = "Choropleth map", .extras = {}};
}

// Neither argument is read, which is why the module's `widgets` entry can pass an empty VizFrame.
Json choropleth_widget_descriptors(const State&, const VizFrame&) {
    return Json::array({{{"type", "info"}, {"title", "ChoroplethNoteTitle"}, {"text", "ChoroplethNote"}}});
}

const MarkModule& regionglyph_module() {
    // Built on the first call and kept until the program ends, so the returned reference and its
    // function pointers stay valid for the caller.
    static const MarkModule module{
        .kind = "Choropleth",
        .backends = {std::string(BACKEND_DECKGL)},
        .construct = process_choropleth,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State& state) { return choropleth_widget_descriptors(state, VizFrame{}); },
    };
    return module;
}

}  // namespace vexo::builder::construction::regionglyph

// The macro is used outside the namespaces, hence the name qualified from the global one.
VEXO_MARK_MODULE_ENTRY(regionglyph, ::vexo::builder::construction::regionglyph::regionglyph_module())
