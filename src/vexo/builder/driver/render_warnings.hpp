// What a render would otherwise leave unsaid: palettes that resolve to
// nothing and settings that do nothing. The render goes on, but the user
// is told, one warning each, naming the mark. (A mark whose data leaves it
// without a frame is not drawn: journal_frameless_marks says so as an
// error.)
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexo/builder/loader/scenebinder.hpp"
#include "vexo/export/workspace.h"

namespace vexo::builder {

// The warnings for the loader's document after a parse, mark by mark:
//   - a colour or shape channel that names a palette the specification
//     does not define (the default palette is used).
// A channel, data set, field or column that a mark names and that is not
// there is no warning: the loader does not draw that mark and says why
// (VizLoader::mark_errors). Data sets the engine does not serve are no
// concern here.
//   - a setting that no construction reads (unread_settings), stated.
VEXO_WORKSPACE_EXPORT std::vector<std::string> render_warnings(VizLoader& loader);

// A setting the schema offers and no construction reads: the schema type
// that holds the attribute, the attribute, and what becomes of it, the end
// of the warning "<who>: <attribute>=\"<value>\" has no effect: <effect>"
// that a specification stating it gets.
struct UnreadSetting {
    std::string_view type;
    std::string_view attribute;
    std::string_view effect;
};

// Every such setting, in the schema's order.
VEXO_WORKSPACE_EXPORT std::span<const UnreadSetting> unread_settings();

// The warnings of render_warnings for the settings of a document (its
// references resolved) that no construction reads, in their order.
VEXO_WORKSPACE_EXPORT std::vector<std::string> unread_warnings(const models::ChartDoc& doc);

}  // namespace vexo::builder
