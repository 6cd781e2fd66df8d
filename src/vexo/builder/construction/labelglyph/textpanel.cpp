// The panel of a text mark: a card with one expandable note, and a divider.
#include "vexo/builder/construction/labelglyph/labelglyph.hpp"

namespace vexo::builder::construction::labelglyph {

namespace {

Json component(std::string_view name, Json props, Json children = Json::array()) {
    return {{"component", name}, {"props", std::move(props)}, {"children", std::move(children)}};
}

}  // namespace

Json text_widgets(const Json&, const State&, const VizFrame&, const PanelHost& host) {
    // Translated at every call, so a change of language shows at once.
    const std::string title = host.t("TextMarkNoteTitle");
    const std::string text = host.t("TextMarkNote");
    const std::string icon = host.icon("FORMAT_TEXT");
    Json note = component("VExpansionPanel", {{"title", title}, {"text", text}, {"prepend_icon", icon}});
    Json panels = component("VExpansionPanels", Json::object(), Json::array({std::move(note)}));
    Json card = component("VCard", {{"elevation", 0}}, Json::array({std::move(panels)}));
    return Json::array({std::move(card), component("VDivider", Json::object())});
}

}  // namespace vexo::builder::construction::labelglyph
