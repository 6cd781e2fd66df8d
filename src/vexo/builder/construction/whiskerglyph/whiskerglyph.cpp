// The box and violin entry, its description and widget, and the module's C
// entry.
#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"

#include <variant>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph_internal.hpp"
#include "vexo/builder/frame/scenejournal.hpp"

#include "vexo/core/errors.hpp"
#include "vexo/core/escape.hpp"
#include "vexo/core/text.hpp"
#include "vexo/models/mark.hpp"

namespace vexo::builder::construction::whiskerglyph {

bool mark_flag(const VizFrame& frame, std::string_view name) {
    if (!frame.mark) return false;
    const Json settings = frame.mark->extra_xml_attrs();
    const auto found = settings.find(std::string(name));
    // Only a stated true turns the switch on: the unset text "UNDEFINED" is off.
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

ConstructionResult process_whiskerglyph(VizFrame& frame, State& state, ViewContext* /*renderer*/,
                                        const std::string& backend) {
    if (backend != BACKEND_ECHARTS) {
        throw ValueError("Box mark does not support backend " + quoted_text(backend) + " \u2014 use 'echarts'");
    }
    const bool violin = mark_flag(frame, "violin");
    ConstructionResult result = violin ? _process_violin_echarts(frame, state) : _process_box_echarts(frame, state);
    // A mark that draws nothing is an error of the build, which names the
    // mark as the specification has it and says why.
    if (std::holds_alternative<std::monostate>(result.object)) {
        const std::string reason =
            internal::resolve_axes(frame) ? "no category holds a value" : internal::undrawn_reason(frame);
        const std::string who = frame.mark ? frame.mark->class_name() + " " + quoted_text(frame.mark->name) +
                                                 " (id " + std::to_string(frame.mark->id) + ")"
                                           : std::string("Box mark");
        log_error(state, who + " is not drawn as a " + (violin ? "violin plot: " : "box plot: ") + reason);
    }
    return result;
}

MarkDescription describe_mark(const VizFrame& markFrame, const std::string& /*backend*/) {
    MarkDescription description;
    description.display_name = mark_flag(markFrame, "violin") ? "Violin plot" : "Box plot";
    if (mark_flag(markFrame, "horizontal")) description.extras.push_back("orientation: horizontal");
    return description;
}

namespace {

Json info_descriptors() {
    return Json::array({{{"type", "info"}, {"title", "BoxViolinNoteTitle"}, {"text", "BoxViolinNote"}}});
}

}  // namespace

Json box_widget_descriptors(const State& /*state*/, const VizFrame& /*markFrame*/) {
    return info_descriptors();
}

const MarkModule& whiskerglyph_module() {
    static const MarkModule module{
        .kind = "BoxViolin",
        .backends = {std::string(BACKEND_ECHARTS)},
        .construct = process_whiskerglyph,
        .describe = describe_mark,
        .insights = compute_insights,
        .widgets = [](const State&) { return info_descriptors(); },
    };
    return module;
}

}  // namespace vexo::builder::construction::whiskerglyph

VEXO_MARK_MODULE_ENTRY(whiskerglyph, ::vexo::builder::construction::whiskerglyph::whiskerglyph_module())
