// Colours for categories that stay apart: a qualitative palette's own
// colours first, all of them in the palette's own order (the pairs or the
// sequence its author chose), then colours made to differ most from all
// those taken, up to the number the eye still tells apart; only past that
// do categories share colours, cycling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vexo/models/color_value.hpp"
#include <vector>

#include "vexo/export/color.h"

namespace vexo::models {

using ColorList = std::vector<Color>;

// The most colours categories get before they share: past this, colour i
// is colour i modulo the distinct ones.
inline constexpr std::size_t kMaxDistinctCategoryColors = 256;

struct CategorySpread {
    ColorList colors;                 // n colours, category i's at i
    std::size_t palette_distinct = 0;  // the palette's own colours taken: min(n, its length)
    std::size_t distinct = 0;          // distinct colours handed out (<= n)
};

// The CIE76 colour difference (Euclidean distance in CIELAB, D65) of two
// colours, alpha ignored.
VEXO_COLOR_EXPORT double color_difference(const Color& x, const Color& y);

// n colours for n categories from the base colours of a qualitative
// palette (see the header comment). Empty for n <= 0 or no base colours.
VEXO_COLOR_EXPORT CategorySpread spread_category_colors(const ColorList& base, std::int64_t n);

// What a figure's journal says of colouring n categories from a palette
// (named `palette`) whose spread is `spread`: empty when every category
// takes one of the palette's own colours.
VEXO_COLOR_EXPORT std::string category_spread_note(const std::string& palette, const CategorySpread& spread,
                                                   std::int64_t n);

// Collects the notes (category_spread_note) of the category colourings made
// on its thread while it lives; the build driver wraps each figure's
// construction in one and writes what it takes to the build journal.
// Scopes nest: a note goes to the innermost live one of its thread, and
// without one it is dropped. Not copyable or movable.
class VEXO_COLOR_EXPORT CategoryNoteScope {
public:
    CategoryNoteScope();
    ~CategoryNoteScope();
    CategoryNoteScope(const CategoryNoteScope&) = delete;
    CategoryNoteScope& operator=(const CategoryNoteScope&) = delete;

    void add(std::string note);
    // The notes so far, each once, in order; the scope is empty afterwards.
    std::vector<std::string> take();

private:
    CategoryNoteScope* outer_;
    std::vector<std::string> notes_;
};

// Hands a note to the thread's innermost CategoryNoteScope, if any.
VEXO_COLOR_EXPORT void note_category_spread(std::string note);

}  // namespace vexo::models
