// Pieces shared by the contour builders (not exported).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include "vexo/core/json.hpp"
#include "vexo/export/isoglyph.h"

namespace vexo::builder::construction::isoglyph::internal {

// The points whose x, y and value are all finite, in input order.
struct FinitePoints {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> values;
};
FinitePoints finite_points(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& values);

// The palette entry for a position t in [0, 1] of the value range: index
// t × (n − 1) rounded half to even, limited to the palette.
const std::string& palette_at(const std::vector<std::string>& palette, double t);

// A colour text inside a single-quoted JavaScript string: hex colours stay
// as they are; quotes, backslashes, "<", ">", "&" and control characters
// are escaped.
std::string js_quoted_body(std::string_view text);

// round_to(value, 4) of a finite value, through to_chars.
VEXO_ISOGLYPH_EXPORT double round4(double value);

// Appends format_float(value), the shortest round-trip text of a JSON
// float, and format_float(round4(value)), without making strings on the
// way for the usual magnitudes. Exported for their tests.
VEXO_ISOGLYPH_EXPORT void append_float(std::string& out, double value);
VEXO_ISOGLYPH_EXPORT void append_round4(std::string& out, double value);

// The renderItem text of a custom series: on its first call of a render
// pass it maps every [x, y] of the shapes (the JSON list that write_shapes
// appends, held in the JavaScript variable `var`) to pixels and returns a
// group of one shape_type per list, with the given style entries and
// group_tail after the group's children.
std::string shapes_render_item(std::string_view var, const std::function<void(std::string&)>& write_shapes,
                               std::string_view shape_type, const std::string& style,
                               const std::string& group_tail);

// The custom series that draws precomputed shapes (keys in ECharts'
// order; its tooltip shows the series name, escaped in the browser). The
// name comes neutralised (neutralize_text).
Json shape_series(std::string name, Json first_point, std::string render_item);

}  // namespace vexo::builder::construction::isoglyph::internal
