// Text marks: the rows of one text mark's frame as groups of information
// cards (kind "html") for the host's card view, with the number and colour
// texts of the cards and the mark's panel.
//
// process_text resolves the frame into a table of "x", "y", "z", "color"
// (and "size") values, category codes of discrete axes replaced by their
// labels, and hands it to the card builder. It never lets an ordinary
// error escape: a failure is logged (channel "vexo.builder.construction"),
// recorded in the build journal's errors and answered with an empty
// result (no object, no kind), as is a frame without rows.
//
// Card groups: [{"group_label", "z_title", "cards": [{"color",
// "text_color", "label"?, "sub_label"?, "sub_label_color"?, "value"?,
// "formatted_value"?, "z_title", "is_text_only"? | "label"?}]}].
//
// The module exports its MarkModule through the C entry
// "vexo_labelglyph_mark_module" (see labelglyph_module()).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vexo/builder/construction/api.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"
#include "vexo/core/table.hpp"
#include "vexo/export/labelglyph.h"

namespace vexo::builder::construction::labelglyph {

// ---- Entry (labelglyph.cpp)

// The cards of the frame as ("html" kind), or an empty result when the
// frame has no rows or the cards cannot be built. The back end is only
// named in the first log line.
VEXO_LABELGLYPH_EXPORT ConstructionResult process_text(VizFrame& frame, State& state, ViewContext* renderer,
                                                       const std::string& backend);

// The text table: "x", "y", "z", "color" and, when the frame's size list
// is not empty, "size". The column of a discrete axis with labels holds
// the label of each code (the code's decimal digits when it is outside the
// labels). ValueError for lists of different lengths; a code that is not
// a whole number fails with whole_number's error.
VEXO_LABELGLYPH_TESTED std::shared_ptr<const Table> _resolve_text_df(const VizFrame& frame);

// ("Text card", no extras) for any frame and back end.
VEXO_LABELGLYPH_EXPORT MarkDescription describe_mark(const VizFrame& markFrame, const std::string& backend);

// The message journalled when a text mark's cards cannot be built
// (followed by the error's text).
VEXO_LABELGLYPH_EXPORT extern const std::string_view CARDS_FAILED_ERROR;

// ---- Cards (textcards.cpp)

// The card groups of the text table as ("html" kind): one card per row; one
// group per x label (first-seen order) when both x and y are shown, else
// one group with the empty label. An empty or absent table gives an empty
// list. An infinite colour or z value fails with OverflowError.
VEXO_LABELGLYPH_TESTED ConstructionResult _process_text_html(const VizFrame& frame,
                                                             const std::shared_ptr<const Table>& df, bool has_x,
                                                             bool has_y, bool has_z, bool has_color);

// ---- Number and colour texts (textformat.cpp)

// Fallback card colours (rgba) and sub-label chip colours (hex), in order.
VEXO_LABELGLYPH_EXPORT extern const std::array<std::string_view, 6> DEFAULT_CARD_COLORS;
VEXO_LABELGLYPH_EXPORT extern const std::array<std::string_view, 6> CHIP_PALETTE;

// A card number as text: whole values below 10^15 in magnitude as grouped
// integers ("1,234,567", negative zero "0"), others in fixed notation with
// `decimals` digits, ties to even on the exact double ("0.12" for 0.125,
// "-0.00" for -0.001). What is no number (and NaN, and a negative
// `decimals` for a fractional value) comes back as its own text.
// OverflowError for infinities.
VEXO_LABELGLYPH_TESTED std::string _format_number(const Json& value, std::int64_t decimals = 2,
                                                  bool use_thousands_separator = true);

// "rgba(R, G, B, A)" of a "#rgb"/"#rrggbb" colour or an "rgb..." text with
// three numbers; "rgba(100, 100, 100, A)" for anything else. Never fails.
VEXO_LABELGLYPH_TESTED std::string _get_rgba_from_color(const Json& color_str, const Json& opacity);

// ---- Panel (textpanel.cpp)

// What the panel needs of the host: the translation of a message key and
// the name of an icon of its icon set.
struct PanelHost {
    std::function<std::string(std::string_view key)> t;
    std::function<std::string(std::string_view icon)> icon;
};

// The panel of a text mark as a tree of host components, each
// {"component", "props", "children"}: a VCard (elevation 0) holding
// VExpansionPanels holding one VExpansionPanel (title "TextMarkNoteTitle",
// text "TextMarkNote", prepend_icon FORMAT_TEXT, all through the host),
// then a VDivider beside the card. `ctrl`, `state` and `markFrame` are not
// read. A failing host call passes on.
VEXO_LABELGLYPH_EXPORT Json text_widgets(const Json& ctrl, const State& state, const VizFrame& markFrame,
                                         const PanelHost& host);

// The module as the driver's mark table reaches it.
VEXO_LABELGLYPH_EXPORT const MarkModule& labelglyph_module();

}  // namespace vexo::builder::construction::labelglyph
