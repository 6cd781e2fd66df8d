// Script texts of the vector-field figures.
//
// PROBE_ARROW_RENDER_ITEM_JS is the renderItem of the ECharts custom series
// that draw the probes of a 2D vector field: the body of a function of
// (params, api) behind the "__JSFN__" marker, one arrow per datum
// [x, y, dx, dy, ...]. It is the engine's own text and carries no data.
//
// The text holds the placeholder "__SCALE__", the arrow length factor of the
// figure in data units per vector unit; a figure puts the text into an
// option only through probe_arrow_render_item_js, which fills it in. In
// screen pixels the arrow runs from (x, y) to (x + dx·s, y + dy·s); one
// shorter than 1 pixel draws nothing; the head is 0.25 of the length long
// and 0.15 of it wide on each side of the shaft, whose line (2.5 pixels)
// stops at the middle of the head's base; both take the datum's colour.
#pragma once

#include <string>
#include <string_view>

#include "vexo/export/quiverglyph.h"

namespace vexo::builder::construction::quiverglyph {

// The placeholder of the arrow length factor.
inline constexpr std::string_view PROBE_ARROW_SCALE_PLACEHOLDER = "__SCALE__";

// clang-format off
inline constexpr std::string_view PROBE_ARROW_RENDER_ITEM_JS =
    R"js(__JSFN__var x  = api.value(0);var y  = api.value(1);var dx = api.value(2);)js"
    R"js(var dy = api.value(3);var s  = __SCALE__;var base = api.coord([x, y]);)js"
    R"js(var tip  = api.coord([x + dx * s, y + dy * s]);var sx = tip[0] - base[0];)js"
    R"js(var sy = tip[1] - base[1];var len = Math.sqrt(sx * sx + sy * sy);)js"
    R"js(if (len < 1) return null;var nx = sx / len;var ny = sy / len;)js"
    R"js(var headLen = len * 0.25;var headW   = len * 0.15;var hx = tip[0] - nx * headLen;)js"
    R"js(var hy = tip[1] - ny * headLen;var c = api.visual('color');return {  type: 'group',)js"
    R"js(  children: [    {type: 'line', shape: {x1: base[0], y1: base[1], x2: hx, y2: hy},)js"
    R"js(     style: {lineWidth: 2.5, stroke: c}},    {type: 'polygon', shape: {points: [)js"
    R"js(      [tip[0], tip[1]],      [hx - ny * headW, hy + nx * headW],)js"
    R"js(      [hx + ny * headW, hy - nx * headW]    ]}, style: {fill: c}},  ],};)js";
// clang-format on

// PROBE_ARROW_RENDER_ITEM_JS with every "__SCALE__" replaced by the shortest
// text that reads back as `scale` ("0.5", "2.0", "1e-05"). ValueError
// "arrow scale must be finite" for NaN and infinities, which would leave
// the function without a number.
VEXO_QUIVERGLYPH_EXPORT std::string probe_arrow_render_item_js(double scale);

}  // namespace vexo::builder::construction::quiverglyph
