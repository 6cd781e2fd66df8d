// Pieces shared by the box and the violin builders (not exported).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vexo/builder/construction/whiskerglyph/whiskerglyph.hpp"
#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"

namespace vexo::builder::construction::whiskerglyph::internal {

// What both figures start from: the theme tokens, the frame's rows, the
// value and category columns with their titles (the category title empty
// when there is none), the orientation and whether colour repeats the
// category field.
struct Preparation {
    const Json* tokens = nullptr;
    BoxTable df;
    std::string continuous_channel;
    std::string cont_title;
    std::optional<std::string> discrete_channel;
    std::string disc_title;
    bool horizontal = false;
    bool same_field_color = false;
};

// The preparation of a frame, or nullopt when its axes cannot be drawn.
std::optional<Preparation> prepare(const VizFrame& frame, const State& state);

// The cell's text (cell_text) without a copy for a text cell: a reference
// to the cell's own text, else to `scratch`, which receives the text.
const std::string& text_ref(const Json& cell, std::string& scratch);

// One cell as a double: numbers by value, booleans 1 or 0, texts parsed;
// NaN for everything else.
double cell_number(const Json& cell);

// The hex texts of max(n, 1) colours sampled from the frame's palette;
// none without a palette or when the palette has no colours.
std::vector<std::string> palette_colors(const VizFrame& frame, std::size_t n);

// The distinct cell texts, in order of first appearance.
std::vector<std::string> distinct_texts(const std::vector<Json>& cells);

// Whether the cells hold more than one distinct value that is not missing.
bool has_several_values(const std::vector<Json>& cells);

// Linear interpolation between closest ranks at (n - 1) * p / 100 of
// sorted, non-empty values.
double percentile_sorted(const std::vector<double>& sorted, double p);

// The rows of the table stably sorted by the natural key of the column's
// cell texts.
void sort_naturally(BoxTable& df, const std::string& column);

// The title of the colour channel, or the empty text for "EMPTY".
std::string color_title_or_empty(const VizFrame& frame);

// The category axis over the categories and the value axis (labels not
// rotated) over the values of the table's column, placed as "xAxis" and
// "yAxis" of the option by orientation; each name clears its axis's labels.
void place_axes(Json& option, const Json& tokens, const std::string& disc_title, const std::string& cont_title,
                const std::vector<std::string>& axis_cats, bool horizontal, const BoxTable& df,
                const std::string& value_column);

// `"<text>"`: a title between double quotes.
std::string quoted_title(const std::string& title);

}  // namespace vexo::builder::construction::whiskerglyph::internal
