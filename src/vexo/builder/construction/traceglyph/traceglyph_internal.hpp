// Pieces shared by the line builders (not exported).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"

namespace vexo::builder::construction::traceglyph::internal {

// Whether the text names a title: neither empty nor "EMPTY".
bool has_title(const std::string& title);

// The hex texts of the colours of n categories from the frame's palette
// (ColorPalette::category_colors); a frame
// without a palette, or a palette that gives no colour, gives the one
// colour FALLBACK_LINE_COLOR instead (never an empty list).
std::vector<std::string> palette_or_fallback(const VizFrame& frame, std::int64_t n);

// Where rows of a path drawn in the rows' order were left out (the
// frame's "gap_row" and "gap_row_color"): each gap lies before a row of
// the frame and belongs to one colour group, or to every group when its
// colour is none or names no group of `groups`.
class RowGaps {
public:
    RowGaps(const VizFrame& frame, const std::vector<std::string>& groups);
    // Whether rows of `group` (nullptr: a path of every row) were left out
    // between rows `from` and `to` (from < to): a gap before a row after
    // `from` and up to `to`.
    [[nodiscard]] bool between(std::size_t from, std::size_t to, const std::string* group) const;

private:
    struct Gap {
        std::size_t before;
        std::optional<std::string> group;
    };
    std::vector<Gap> gaps_;  // by `before`
};

}  // namespace vexo::builder::construction::traceglyph::internal
