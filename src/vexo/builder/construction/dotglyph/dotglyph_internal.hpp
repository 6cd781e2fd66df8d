// Pieces shared by the point builders (not exported).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "vexo/builder/frame/scenepane.hpp"
#include "vexo/core/json.hpp"
#include "vexo/core/state.hpp"

namespace vexo::builder::construction::dotglyph::internal {

// A point setting ("point.pointSize", "point.pointOpacity"): the stored
// number, or 1.0 when the state holds nothing, null or a false value.
double point_setting(const State& state, std::string_view key);

// One cell as a double: numbers by value, booleans 1 or 0, texts parsed
// (blanks around allowed); NaN for null and everything else.
double cell_number(const Json& cell);

// A column's cells through cell_number; an empty column reads as
// `rows` NaN values when `rows` is given.
std::vector<double> numbers_of(const Column& column, std::size_t rows = 0);

// ValueError "the value lists of the frame differ in length" unless y, z, colour
// and size each hold `rows` values or none.
void require_rows(const VizFrame& frame, std::size_t rows);

// The colour scale of a continuous colour option: "visualMap" (the colour
// value is item entry `dimension`; "show" true when asked) and the
// caption in "graphic" when the frame has a colour title.
void add_color_scale(Json& option, const VizFrame& frame, const Json& tokens, int dimension, bool with_show);

// How many codes a colour column holds when its values are whole numbers
// from 0 (missing values aside) up to about twice its length: the highest
// plus one (0 without a value); nullopt for any other column.
std::optional<std::size_t> whole_code_count(const std::vector<double>& color);

// Row order with the rows sorted by colour value, missing values last
// (stable).
std::vector<std::size_t> color_order(const std::vector<double>& color, bool sort);

// Whether the text names a title: neither empty nor "EMPTY".
bool has_title(const std::string& title);

// The hex texts of n colours sampled from the frame's palette (none
// without a palette).
std::vector<std::string> palette_hex(const VizFrame& frame, std::int64_t n);
// The colours of n categories (ColorPalette::category_colors), as hex texts.
std::vector<std::string> category_hex(const VizFrame& frame, std::int64_t n);

}  // namespace vexo::builder::construction::dotglyph::internal
